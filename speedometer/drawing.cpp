/*
 * Draws the speedometer over the game's picture through host routines and host memory at fixed
 * addresses. draw_speedometer reads the player's vehicle, derives the needle angle and readout
 * from the capped speed, and paints from back to front: dial, speed ring, needle, hub, gear ring
 * and digits. Quads pass through one vertex buffer owned by the host, and the ring through
 * sector_vertices, so a shape must be drawn before the next is filled. The atlas texture and the
 * sine and cosine tables have to be ready beforehand; without a texture nothing is drawn.
 */
#include "drawing.h"

#include "lifecycle.h"

#include "host_interface.h"

#include <cmath>

namespace speedometer {

namespace {

// These addresses are absolute: they fit one layout of the host executable, loaded at its usual
// base. A wrong one is not detected and calls or reads whatever lies there.
constexpr std::uintptr_t kVectorLength = 0x4082C0;     // this-call on three floats, float result
constexpr std::uintptr_t kColourFill = 0x7170C0;       // this-call (r, g, b, a)
constexpr std::uintptr_t kRectangleFill = 0x4041C0;    // this-call (left, top, right, bottom)
constexpr std::uintptr_t kSharedQuadFill = 0x727710;   // (rectangle, 4 colours, 4 u/v pairs)
constexpr std::uintptr_t kSharedQuad = 0xC80468;       // four ScreenVertex records
constexpr std::uintptr_t kDrawPrimitive = 0x734E90;    // (type, vertices, count)
constexpr std::uintptr_t kRenderEngine = 0xC97B24;     // pointer to the engine instance
constexpr std::uint32_t kRenderStateSetterOffset = 0x20;  // (state, value) in the engine

constexpr std::int32_t kTextureRasterState = 1;
constexpr std::int32_t kTriangleStrip = 4;
constexpr std::int32_t kTriangleFan = 5;
constexpr std::int32_t kQuadVertexCount = 4;

// Byte offsets from the start of the vehicle: three floats whose length is the speed, and a single
// byte for the gear.
constexpr std::uint32_t kVelocityOffset = 0x44;
constexpr std::uint32_t kGearOffset = 0x4B4;

constexpr float kAtlasWidth = 1024.0f;
constexpr float kAtlasHeight = 512.0f;
constexpr float kLinesPerScreen = 1080.0f;
// The cap bounds everything derived from the speed: the needle ends at 1.2 * 200 + 120 = 360
// degrees and the readout at 1.2 * 175 = 210.
constexpr float kSpeedCap = 1.2f;  // 0x3F99999A
constexpr float kNeedleDegreesPerSpeed = 200.0f;
constexpr float kNeedleRestAngle = 120.0f;
constexpr float kReadoutPerSpeed = 175.0f;
// Ten degrees before the needle's rest angle, so the filled ring begins a little behind the
// needle.
constexpr float kSectorStartAngle = 110.0f;
constexpr float kSectorStepDegrees = 6.0f;
// Sixty steps of 6 degrees make a full circle. A sector then takes up to 1 + 60 * 2 + 2 = 123
// vertices, which kSectorVertexCapacity must hold.
constexpr int kMaxSectorSteps = 60;
// The needle cell points up; a quarter turn more makes it point at the needle angle.
constexpr float kNeedleCellTurn = 90.0f;
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;

constexpr Colour kWhite{255, 255, 255, 255};
constexpr std::uint8_t kSolidAlpha = 255;
constexpr std::uint8_t kFaintAlpha = 30;
constexpr std::uint32_t kHighestGearDigit = 9;

// Layout boxes as distances from the right (left, right) and bottom (top, bottom) edges.
constexpr Box kDialFromEdges{354, 330, 64, 40};
// 16 wide and 116 high, with its middle at (217 + 201) / 2 = 209, straight above the centre. Its
// lower end stays 29 short of the centre, so the needle swings round a point outside its own box.
constexpr Box kNeedleFromEdges{217, 330, 201, 214};
constexpr Box kHubFromEdges{247, 223, 171, 147};
constexpr Box kGearRingFromEdges{238, 214, 180, 156};
// Dial, hub and gear ring share this centre: for the hub, (247 + 171) / 2 = 209 and (223 + 147) /
// 2 = 185. Moving it means moving their boxes too.
constexpr float kCentreFromRight = 209;
constexpr float kCentreFromBottom = 185;
// Half the dial's width of 290, so that the ring's picture lies exactly over the dial's.
constexpr float kRingRadius = 145;
constexpr float kGearDigitFromRight = 223;
constexpr float kGearDigitFromBottom = 203;
constexpr float kGearDigitWidth = 28;
constexpr float kGearDigitHeight = 36;
constexpr float kReadoutFromRight = 217;
constexpr float kReadoutFromBottom = 143;
constexpr float kSpeedDigitWidth = 63;
// A digit cell is 100 by 160; 63 by 100.8 keeps that shape.
constexpr float kSpeedDigitHeight = 100.8f;
// Less than the digit width of 63, so neighbouring digit boxes overlap by 11.
constexpr float kSpeedDigitStep = 52;

constexpr AtlasCell kDialCell{0, 0, 291, 291};
constexpr AtlasCell kRingCell{291, 0, 582, 291};
constexpr AtlasCell kHubCell{582, 0, 658, 76};
constexpr AtlasCell kNeedleCell{658, 0, 674, 118};
constexpr AtlasCell kGearRingCell{582, 76, 640, 134};

// Digit rows read 1 2 3 4 5 6 7 8 9 0 from their left end.
constexpr float kSmallDigitRowLeft = 582, kSmallDigitZeroLeft = 978;
constexpr float kSmallDigitWidth = 44, kSmallDigitTop = 134, kSmallDigitBottom = 190;
constexpr float kLargeDigitRowLeft = 0, kLargeDigitZeroLeft = 900;
constexpr float kLargeDigitWidth = 100, kLargeDigitTop = 291, kLargeDigitBottom = 451;

// Kinds that get no speedometer.
constexpr std::array<std::int32_t, 5> kKindsWithoutSpeedometer{3, 4, 5, 6, 10};

// The host's 16-byte rectangle record, filled by the host.
struct HostRectangle {
    float fields[4];
};

// This memory belongs to the host, and the next fill overwrites it.
ScreenVertex* shared_quad() noexcept { return reinterpret_cast<ScreenVertex*>(kSharedQuad); }

void set_render_state(std::int32_t state, std::uintptr_t value) noexcept {
    // The engine pointer and its setter are looked up on each call rather than remembered, so a
    // change of either is followed.
    const auto engine = host::plainRead<std::uintptr_t>(kRenderEngine);
    const auto setter = host::plainRead<std::uintptr_t>(engine + kRenderStateSetterOffset);
    host::CdeclRoutine<std::int32_t(std::int32_t, std::uintptr_t)>{setter}(state, value);
}

void draw_primitive(std::int32_t type, ScreenVertex* vertices, std::int32_t count) noexcept {
    host::CdeclRoutine<std::int32_t(std::int32_t, ScreenVertex*, std::int32_t)>{kDrawPrimitive}(
        type, vertices, count);
}

// The colour, rectangle and shared-quad steps of draw_atlas_quad, without the draw.
void fill_shared_quad(const Box& box, Colour colour, const AtlasCell& cell) noexcept {
    Colour hostColour;
    host::ThiscallRoutine<void(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>{
        kColourFill}(&hostColour, colour.r, colour.g, colour.b, colour.a);
    HostRectangle rectangle;
    host::ThiscallRoutine<void(float, float, float, float)>{kRectangleFill}(
        &rectangle, box.left, box.top, box.right, box.bottom);
    // From atlas pixels to fractions of the atlas: the hub cell's 582 to 658 becomes about 0.568
    // to 0.643. The pairs are passed as top left, top right, bottom left, bottom right.
    const float u0 = cell.x0 / kAtlasWidth, u1 = cell.x1 / kAtlasWidth;
    const float v0 = cell.y0 / kAtlasHeight, v1 = cell.y1 / kAtlasHeight;
    host::CdeclRoutine<void(const HostRectangle*, const Colour*, const Colour*, const Colour*,
                            const Colour*, float, float, float, float, float, float, float,
                            float)>{kSharedQuadFill}(&rectangle, &hostColour, &hostColour,
                                                     &hostColour, &hostColour, u0, v0, u1, v0,
                                                     u0, v1, u1, v1);
}

void draw_shared_quad() noexcept { draw_primitive(kTriangleFan, shared_quad(), kQuadVertexCount); }

float screen_width() noexcept { return static_cast<float>(host::plainRead<std::int32_t>(kScreenWidth)); }
float screen_height() noexcept { return static_cast<float>(host::plainRead<std::int32_t>(kScreenHeight)); }

// Each distance is scaled on its own: a width is never a scaled difference.
Box box_from_edges(const Box& distances) noexcept {
    // At 1920 x 1080 the dial's distances 354, 330, 64 and 40 give left 1566, top 750, right 1856
    // and bottom 1040.
    const float width = screen_width(), height = screen_height();
    return Box{width - ui_scale(distances.left), height - ui_scale(distances.top),
               width - ui_scale(distances.right), height - ui_scale(distances.bottom)};
}

Box box_of_size(float left, float top, float width, float height) noexcept {
    return Box{left, top, left + width, top + height};
}

std::uint32_t table_index(float degrees) noexcept {
    // Drops the fraction, so 359.9 reads entry 359. Angles must not be negative, as converting
    // those to unsigned is undefined; the modulo brings larger ones back into the table.
    return static_cast<std::uint32_t>(degrees) % kTableDegrees;
}

bool has_speedometer(std::int32_t kind) noexcept {
    for (const std::int32_t excluded : kKindsWithoutSpeedometer) {
        if (kind == excluded) return false;
    }
    return true;
}

}  // namespace

// Reused by each sector and kept out of the stack; two sectors cannot be built at once.
std::array<ScreenVertex, kSectorVertexCapacity> sector_vertices{};

float ui_scale(float v) noexcept {
    const std::int32_t width = host::plainRead<std::int32_t>(kScreenWidth);
    const std::int32_t height = host::plainRead<std::int32_t>(kScreenHeight);
    // The shorter side sets the scale, so the gauge keeps its shape on wide and on tall screens.
    // On 1280 x 720 a length of 145 becomes 720 * 145 / 1080 = 96.67, cut to 96 whole pixels.
    const std::int32_t m = width > height ? height : width;
    return static_cast<float>(static_cast<std::int32_t>(static_cast<float>(m) * v / kLinesPerScreen));
}

float shown_speed(float speed) noexcept { return speed > kSpeedCap ? kSpeedCap : speed; }

float needle_angle(float shown) noexcept { return shown * kNeedleDegreesPerSpeed + kNeedleRestAngle; }

std::uint32_t speed_readout(float shown) noexcept {
    // The fraction is cut, not rounded: 0.5 * 175 = 87.5 shows as 87.
    return static_cast<std::uint32_t>(shown * kReadoutPerSpeed);
}

Colour gear_colour(std::uint8_t gear) noexcept {
    // The tint colours both the gear ring and the digit: a pinkish red for gear 0, cyan for the
    // others.
    return gear == 0 ? Colour{255, 25, 120, 255} : Colour{0, 255, 255, 255};
}

void draw_atlas_quad(const Box& box, Colour colour, const AtlasCell& cell) noexcept {
    fill_shared_quad(box, colour, cell);
    draw_shared_quad();
}

// Uncovers part of a round picture between two angles. Each rim point takes its texture position
// from the same cosine and sine as its screen position, so the picture stays still while the
// visible part grows. Degrees run clockwise from the right, because y grows downwards.
void draw_textured_sector(float atlas_width, float atlas_height, float cell_x, float cell_y,
                          float cell_width, float cell_height, float centre_x, float centre_y,
                          float radius_x, float radius_y, float start, float end) noexcept {
    const float u_origin = cell_x / atlas_width;
    const float v_origin = cell_y / atlas_height;
    // White vertices leave the texture's own colours unchanged, and the texture point is the
    // middle of the cell.
    const ScreenVertex centre{centre_x,
                              centre_y,
                              0.0f,
                              1.0f,
                              kOpaqueWhite,
                              cell_width * 0.5f / atlas_width + u_origin,
                              cell_height * 0.5f / atlas_height + v_origin};
    const auto rim = [&](float degrees) noexcept {
        const std::uint32_t i = table_index(degrees);
        const float c = cos_table[i], s = sin_table[i];
        // Cosine and sine run from -1 to 1; halving and adding 0.5 maps them to 0 to 1 across the
        // cell.
        return ScreenVertex{centre_x + c * radius_x,
                            centre_y + s * radius_y,
                            0.0f,
                            1.0f,
                            kOpaqueWhite,
                            (c * 0.5f + 0.5f) * cell_width / atlas_width + u_origin,
                            (s * 0.5f + 0.5f) * cell_height / atlas_height + v_origin};
    };

    std::size_t count = 0;
    sector_vertices[count++] = centre;
    float degrees = start;
    for (int step = 0; step < kMaxSectorSteps; ++step) {
        // With the centre between rim points, a strip yields one wedge (rim, centre, next rim) and
        // then a triangle of no area that uses the centre twice.
        sector_vertices[count++] = rim(degrees);
        sector_vertices[count++] = centre;
        degrees += kSectorStepDegrees;
        // The last rim point is put at `end` itself, not at the step beyond it. At speed 0.5 the
        // end is 220: 19 steps place points from 110 to 218, the next would be 224, and 220 closes
        // the sector with 41 vertices in all.
        if (degrees >= end) {
            sector_vertices[count++] = rim(end);
            sector_vertices[count++] = centre;
            break;
        }
    }
    draw_primitive(kTriangleStrip, sector_vertices.data(), static_cast<std::int32_t>(count));
}

// Turns the host's shared quad in place, clockwise on the screen. It has to run after
// fill_shared_quad and before draw_shared_quad.
void rotate_quad(float centre_x, float centre_y, float angle) noexcept {
    // fmod keeps the sign of its input, so a negative remainder is lifted into 0 to 360 before the
    // unsigned table lookup.
    float turn = static_cast<float>(std::fmod(static_cast<double>(angle), 360.0));
    if (turn < 0.0f) turn += 360.0f;
    // The tables are read at the opposite angle, which flips the sign of the sine; the signs in
    // the two formulas below rely on it. A turn of 90 carries a point straight above the centre to
    // its right.
    const std::uint32_t i = table_index(360.0f - turn);
    const float c = cos_table[i], s = sin_table[i];
    ScreenVertex* quad = shared_quad();
    for (std::int32_t k = 0; k < kQuadVertexCount; ++k) {
        // Both offsets are taken before either coordinate is overwritten, since each new
        // coordinate needs the two old ones.
        const float dx = quad[k].x - centre_x;
        const float dy = quad[k].y - centre_y;
        quad[k].x = dx * c + centre_x + dy * s;
        quad[k].y = centre_y - dx * s + dy * c;
    }
}

void draw_speed_digit(std::uint32_t digit, std::uint8_t alpha, float left, float top,
                      float width, float height) noexcept {
    // The zero sits after the 9, so digit 3 starts at 0 + 100 * 2 = 200 and digit 0 at 900. Digits
    // above 9 would run off the row.
    const float x0 = digit == 0 ? kLargeDigitZeroLeft
                                : kLargeDigitRowLeft + kLargeDigitWidth * static_cast<float>(digit - 1);
    draw_atlas_quad(box_of_size(left, top, width, height), Colour{255, 255, 255, alpha},
                    AtlasCell{x0, kLargeDigitTop, x0 + kLargeDigitWidth, kLargeDigitBottom});
}

void draw_speed_number(std::uint32_t n, float left, float top, float width, float height,
                       float step) noexcept {
    // Fills three places: 87 gives 0, 8, 7 with a faint leading zero, and 0 gives three faint
    // zeros. Above 999 just the last three digits would show, but the speed cap keeps the readout
    // at 210 or less.
    const std::uint32_t digits[3] = {n / 100 % 10, n / 10 % 10, n % 10};
    const bool solid[3] = {n >= 100, n >= 10, n >= 1};
    const float lefts[3] = {left, left + step, left + (step + step)};
    for (int k = 0; k < 3; ++k) {
        draw_speed_digit(digits[k], solid[k] ? kSolidAlpha : kFaintAlpha, lefts[k], top, width,
                         height);
    }
}

void draw_gear_digit(std::uint32_t digit, Colour colour, float left, float top, float width,
                     float height) noexcept {
    // The row works like that of the speed digits: digit 2 starts at 582 + 44 = 626, digit 0 at
    // 978.
    const float x0 = digit == 0 ? kSmallDigitZeroLeft
                                : kSmallDigitRowLeft + kSmallDigitWidth * static_cast<float>(digit - 1);
    draw_atlas_quad(box_of_size(left, top, width, height), Colour{colour.r, colour.g, colour.b, 255},
                    AtlasCell{x0, kSmallDigitTop, x0 + kSmallDigitWidth, kSmallDigitBottom});
}

void draw_speedometer() noexcept {
    const std::uintptr_t texture = loaded_resources.atlas_texture;
    // These early returns come before the render state is touched, so they have nothing to
    // restore.
    if (texture == 0) return;
    const auto vehicle = host::CdeclRoutine<std::uintptr_t(std::int32_t, std::int32_t)>{
        kPlayerVehicleQuery}(-1, 1);
    if (vehicle == 0) return;
    if (!has_speedometer(host::plainRead<std::int32_t>(vehicle + host::kVehicleKindCodeOffset))) return;

    const float speed = host::ThiscallRoutine<float()>{kVectorLength}(vehicle + kVelocityOffset);
    const float shown = shown_speed(speed);
    const float angle = needle_angle(shown);
    const std::uint32_t readout = speed_readout(shown);
    const std::uint8_t gear = host::plainRead<std::uint8_t>(vehicle + kGearOffset);
    const Colour gear_tint = gear_colour(gear);
    const float width = screen_width(), height = screen_height();

    // The word at the start of the texture is what the render state takes, not the texture's
    // address.
    set_render_state(kTextureRasterState, host::plainRead<std::uintptr_t>(texture));

    draw_atlas_quad(box_from_edges(kDialFromEdges), kWhite, kDialCell);

    // At rest the needle angle is 120 and the sector starts at 110, so without this test a
    // standing vehicle would show a 10-degree slice of the ring.
    if (shown > 0.0f) {
        draw_textured_sector(kAtlasWidth, kAtlasHeight, kRingCell.x0, kRingCell.y0,
                             kRingCell.x1 - kRingCell.x0, kRingCell.y1 - kRingCell.y0,
                             width - ui_scale(kCentreFromRight), height - ui_scale(kCentreFromBottom),
                             ui_scale(kRingRadius), ui_scale(kRingRadius), kSectorStartAngle, angle);
    }

    // Filled and drawn in separate steps, unlike the other quads, because the corners must be
    // turned in between. At rest the turn is 120 + 90 = 210 degrees, which points the needle to
    // the lower left.
    fill_shared_quad(box_from_edges(kNeedleFromEdges), kWhite, kNeedleCell);
    rotate_quad(width - ui_scale(kCentreFromRight), height - ui_scale(kCentreFromBottom),
                shown * kNeedleDegreesPerSpeed + kNeedleRestAngle + kNeedleCellTurn);
    draw_shared_quad();

    // Painted after the needle to cover its inner end: the hub reaches 38 from the centre, the
    // needle starts at 29.
    draw_atlas_quad(box_from_edges(kHubFromEdges), kWhite, kHubCell);
    draw_atlas_quad(box_from_edges(kGearRingFromEdges), gear_tint, kGearRingCell);
    // Gears above 9 show as 9, since the row has no further digits; the tint still comes from the
    // real gear.
    draw_gear_digit(gear < kHighestGearDigit ? gear : kHighestGearDigit, gear_tint,
                    width - ui_scale(kGearDigitFromRight), height - ui_scale(kGearDigitFromBottom),
                    ui_scale(kGearDigitWidth), ui_scale(kGearDigitHeight));
    draw_speed_number(readout, width - ui_scale(kReadoutFromRight),
                      height - ui_scale(kReadoutFromBottom), ui_scale(kSpeedDigitWidth),
                      ui_scale(kSpeedDigitHeight), ui_scale(kSpeedDigitStep));

    // Clears the texture, so the atlas does not stay set for whatever is drawn next.
    set_render_state(kTextureRasterState, 0);
}

}  // namespace speedometer
