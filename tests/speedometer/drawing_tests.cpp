#include "allocation_counter.h"
#include "plugin_memory.h"
#include "speedometer_fixture.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace speedometer_host;

struct Box {
    float left, top, right, bottom;
};
struct Cell {
    float x0, y0, x1, y1;  // texels of the 1024 x 512 atlas
};
struct Rgba {
    std::uint8_t r, g, b, a;
};

constexpr float kAtlasWidth = 1024.0f;
constexpr float kAtlasHeight = 512.0f;

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kNeutralGear{255, 25, 120, 255};
constexpr Rgba kCyan{0, 255, 255, 255};

constexpr Cell kDialCell{0, 0, 291, 291};
constexpr Cell kNeedleCell{658, 0, 674, 118};
constexpr Cell kHubCell{582, 0, 658, 76};
constexpr Cell kGearRingCell{582, 76, 640, 134};
// Both digit rows read 1 2 3 4 5 6 7 8 9 0: the small glyphs 44 texels wide from x = 582
// in y 134 to 190, the large ones 100 wide from x = 0 in y 291 to 451.
constexpr float kLargeGlyphLeft[10] = {900, 0, 100, 200, 300, 400, 500, 600, 700, 800};
Cell smallGlyphCell(float left) { return {left, 134, left + 44, 190}; }
Cell largeGlyphCell(std::uint32_t digit) {
    return {kLargeGlyphLeft[digit], 291, kLargeGlyphLeft[digit] + 100, 451};
}

Scene sceneAt(float speed, std::int32_t width = 1920, std::int32_t height = 1080, std::uint8_t gear = 4) {
    Scene scene;
    scene.screenWidth = width;
    scene.screenHeight = height;
    scene.velocity = {0.0f, speed, 0.0f};
    scene.gear = gear;
    return scene;
}

// The quads of a frame in the order they are drawn; the sector strip follows the dial.
enum Piece { kDial, kNeedle, kHub, kGearRing, kGearDigit, kDigit0, kDigit1, kDigit2, kPieces };

// Where the pieces land, worked out by hand from the layout's distances in 1080-line units
// from the right and bottom edges: dial 354, 330 to 64, 40; needle 217, 330 to 201, 214; hub
// 247, 223 to 171, 147; gear ring 238, 214 to 180, 156; gear digit 28 x 36 at 223, 203;
// readout digits 63 x 100.8 at 217, 143, spaced 52; the dial's centre at 209, 185 and the
// ring's radius 145. Each distance is scaled by the shorter screen side / 1080 and
// truncated to whole pixels on its own.
struct ScreenLayout {
    std::int32_t width, height;
    Box pieces[kPieces];  // the needle upright, before it is turned
    float centreX, centreY, radius;
};

const ScreenLayout kScreens[] = {
    {1920, 1080,
     {{1566, 750, 1856, 1040},
      {1703, 750, 1719, 866},
      {1673, 857, 1749, 933},
      {1682, 866, 1740, 924},
      {1697, 877, 1725, 913},
      {1703, 937, 1766, 1037},
      {1755, 937, 1818, 1037},
      {1807, 937, 1870, 1037}},
     1711, 895, 145},
    // Two thirds, truncated: 354 to 236, 64 to 42, 217 to 144, 143 to 95, 100.8 to 67, 52 to 34.
    {1280, 720,
     {{1044, 500, 1238, 694},
      {1136, 500, 1146, 578},
      {1116, 572, 1166, 622},
      {1122, 578, 1160, 616},
      {1132, 585, 1150, 609},
      {1136, 625, 1178, 692},
      {1170, 625, 1212, 692},
      {1204, 625, 1246, 692}},
     1141, 597, 96},
    // Taller than wide: the width sets the scale, 1:1 here, from the edges at 1080 and 1920.
    {1080, 1920,
     {{726, 1590, 1016, 1880},
      {863, 1590, 879, 1706},
      {833, 1697, 909, 1773},
      {842, 1706, 900, 1764},
      {857, 1717, 885, 1753},
      {863, 1777, 926, 1877},
      {915, 1777, 978, 1877},
      {967, 1777, 1030, 1877}},
     871, 1735, 145},
};

std::string screenName(const ScreenLayout& screen) {
    return std::to_string(screen.width) + "x" + std::to_string(screen.height);
}

void expectSameFloat(float actual, float expected, const char* field) {
    EXPECT_EQ(floatBits(actual), floatBits(expected)) << field << ": " << actual << " expected " << expected;
}

void expectSameVertices(const std::vector<ScreenVertex>& actual, const std::vector<ScreenVertex>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t j = 0; j < actual.size(); ++j) {
        SCOPED_TRACE(testing::Message() << "vertex " << j);
        expectSameFloat(actual[j].x, expected[j].x, "x");
        expectSameFloat(actual[j].y, expected[j].y, "y");
        expectSameFloat(actual[j].z, expected[j].z, "z");
        expectSameFloat(actual[j].rhw, expected[j].rhw, "rhw");
        EXPECT_EQ(actual[j].colour, expected[j].colour) << std::hex << "colour";
        expectSameFloat(actual[j].u, expected[j].u, "u");
        expectSameFloat(actual[j].v, expected[j].v, "v");
    }
}

void expectBox(const Box& actual, const Box& expected) {
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

// The colour and rectangle records live on the plug-in's stack: each shared-quad fill must
// be handed the ones just filled.
void expectFillsUseTheirRecords(const std::vector<HostCall>& calls) {
    std::uint32_t colourRecord = 0, rectangleRecord = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const HostCall& call = calls[i];
        if (call.routine == Routine::ColourFill) colourRecord = call.object;
        if (call.routine == Routine::RectangleFill) rectangleRecord = call.object;
        if (call.routine != Routine::SharedQuadFill) continue;
        SCOPED_TRACE(testing::Message() << "call " << i);
        ASSERT_EQ(call.arguments.size(), 13u);
        EXPECT_EQ(call.arguments[0], rectangleRecord);
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(call.arguments[k], colourRecord) << "colour " << k;
    }
}

std::vector<std::uint32_t> textureCoordinates(const HostCall& sharedQuadFill) {
    return std::vector<std::uint32_t>(sharedQuadFill.arguments.begin() + 5, sharedQuadFill.arguments.end());
}

// Two recorded frames ask the host for the same things, call by call and bit for bit. Where
// the stack records lie may differ from run to run, and where the sector's buffer lies from
// load to load (a case of its own holds that buffer to one place).
void expectSameFrame(const std::vector<HostCall>& actual, const std::vector<HostCall>& reference) {
    expectFillsUseTheirRecords(actual);
    ASSERT_EQ(actual.size(), reference.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const HostCall& a = actual[i];
        const HostCall& e = reference[i];
        SCOPED_TRACE(testing::Message() << "call " << i << " (" << routineName(e.routine) << ")");
        ASSERT_EQ(a.routine, e.routine);
        switch (a.routine) {
            case Routine::ColourFill:
            case Routine::RectangleFill:
                EXPECT_EQ(a.arguments, e.arguments);
                break;
            case Routine::SharedQuadFill:
                ASSERT_EQ(e.arguments.size(), 13u);
                EXPECT_EQ(textureCoordinates(a), textureCoordinates(e)) << "u/v";
                break;
            case Routine::DrawPrimitive:
                ASSERT_EQ(a.arguments.size(), 3u);
                ASSERT_EQ(e.arguments.size(), 3u);
                EXPECT_EQ(a.arguments[0], e.arguments[0]) << "type";
                if (e.arguments[0] == kTriangleFan) {
                    EXPECT_EQ(a.arguments[1], e.arguments[1]) << std::hex << "vertices";
                }
                EXPECT_EQ(a.arguments[2], e.arguments[2]) << "count";
                EXPECT_EQ(a.raster, e.raster) << std::hex << "raster";
                expectSameVertices(a.vertices, e.vertices);
                break;
            default:
                EXPECT_EQ(a.object, e.object) << std::hex;
                EXPECT_EQ(a.arguments, e.arguments);
                EXPECT_EQ(a.text, e.text);
                break;
        }
    }
}

// The quads of a drawn frame: colour, rectangle, fill and draw calls of each, in order.
struct DrawnQuad {
    std::vector<std::uint32_t> colour;
    Box box;
    std::vector<float> uv;  // u0, v0, u1, v0, u0, v1, u1, v1
    std::vector<ScreenVertex> vertices;
};

std::vector<DrawnQuad> drawnQuads() {
    std::vector<DrawnQuad> quads;
    const auto& calls = hostCalls();
    for (std::size_t i = 0; i + 3 < calls.size(); ++i) {
        if (calls[i].routine != Routine::ColourFill) continue;
        DrawnQuad q;
        q.colour = calls[i].arguments;
        const auto& r = calls[i + 1].arguments;
        q.box = {bitsFloat(r[0]), bitsFloat(r[1]), bitsFloat(r[2]), bitsFloat(r[3])};
        for (int k = 5; k < 13; ++k) q.uv.push_back(bitsFloat(calls[i + 2].arguments[k]));
        q.vertices = calls[i + 3].vertices;
        quads.push_back(q);
    }
    return quads;
}

const Primitive* strip(const std::vector<Primitive>& primitives) {
    for (const Primitive& p : primitives) {
        if (p.type == kTriangleStrip) return &p;
    }
    return nullptr;
}

// A whole frame was drawn: every piece and the sector.
void expectAFullFrame(const ScreenLayout& screen) {
    const auto quads = drawnQuads();
    ASSERT_EQ(quads.size(), std::size_t{kPieces});
    EXPECT_NE(strip(drawnPrimitives()), nullptr);
    expectBox(quads[kDial].box, screen.pieces[kDial]);
}

double radians(double degrees) { return degrees * 3.14159265358979323846 / 180.0; }

std::vector<double> rimsUpTo(double lastStep, double end) {
    std::vector<double> angles;
    for (double a = 110; a <= lastStep; a += 6) angles.push_back(a);
    angles.push_back(end);
    return angles;
}

// A strip of the ring cell about the dial's centre: the centre, then each rim point followed
// by the centre again, the rim points at `rimAngles` on the ring's radius.
void expectSector(const std::vector<ScreenVertex>& vertices, const ScreenLayout& screen,
                  const std::vector<double>& rimAngles) {
    ASSERT_EQ(vertices.size(), 1 + 2 * rimAngles.size());
    for (std::size_t k = 0; k < vertices.size(); k += 2) {
        SCOPED_TRACE(testing::Message() << "vertex " << k);
        const ScreenVertex& centre = vertices[k];
        EXPECT_EQ(centre.x, screen.centreX);
        EXPECT_EQ(centre.y, screen.centreY);
        EXPECT_EQ(centre.z, 0.0f);
        EXPECT_EQ(centre.rhw, 1.0f);
        EXPECT_EQ(centre.colour, 0xFFFFFFFFu);
        EXPECT_EQ(centre.u, 436.5f / 1024.0f);  // the ring cell's middle
        EXPECT_EQ(centre.v, 145.5f / 512.0f);
    }
    const double cx = screen.centreX, cy = screen.centreY, r = screen.radius;
    for (std::size_t k = 0; k < rimAngles.size(); ++k) {
        SCOPED_TRACE(rimAngles[k]);
        const ScreenVertex& rim = vertices[1 + 2 * k];
        const double cosine = std::cos(radians(rimAngles[k]));
        const double sine = std::sin(radians(rimAngles[k]));
        EXPECT_NEAR(rim.x, cx + cosine * r, 2e-4);
        EXPECT_NEAR(rim.y, cy + sine * r, 2e-4);
        EXPECT_NEAR(rim.u, ((cosine * 0.5 + 0.5) * 291 + 291) / 1024, 1e-6);
        EXPECT_NEAR(rim.v, (sine * 0.5 + 0.5) * 291 / 512, 1e-6);
        EXPECT_EQ(rim.z, 0.0f);
        EXPECT_EQ(rim.rhw, 1.0f);
        EXPECT_EQ(rim.colour, 0xFFFFFFFFu);
    }
}

// How a piece is drawn: its box, its colour and its atlas cell upright on the box.
struct PieceLook {
    Box box;
    Rgba colour;
    Cell cell;
};

// A box corner with its texture coordinates, in the order the shared-quad fill takes them:
// left-top, right-top, left-bottom, right-bottom.
struct Corner {
    float x, y, u, v;
};

std::array<Corner, 4> cornersOf(const PieceLook& piece) {
    const Box& b = piece.box;
    const float u0 = piece.cell.x0 / kAtlasWidth, u1 = piece.cell.x1 / kAtlasWidth;
    const float v0 = piece.cell.y0 / kAtlasHeight, v1 = piece.cell.y1 / kAtlasHeight;
    return {{{b.left, b.top, u0, v0}, {b.right, b.top, u1, v0}, {b.left, b.bottom, u0, v1},
             {b.right, b.bottom, u1, v1}}};
}

// One piece's four calls: its colour, its box, the fill with its cell's corners, and a fan of
// the shared quad under the bound atlas. Where the vertices lie is left to the caller, as
// the needle's are turned.
void expectPieceCalls(const HostCall* calls, const PieceLook& piece) {
    const Rgba& c = piece.colour;
    EXPECT_EQ(calls[0].arguments, (std::vector<std::uint32_t>{c.r, c.g, c.b, c.a})) << "colour";
    const auto& r = calls[1].arguments;
    ASSERT_EQ(r.size(), 4u);
    expectBox({bitsFloat(r[0]), bitsFloat(r[1]), bitsFloat(r[2]), bitsFloat(r[3])}, piece.box);
    const auto corners = cornersOf(piece);
    std::vector<std::uint32_t> uv;
    for (const Corner& corner : corners) {
        uv.push_back(floatBits(corner.u));
        uv.push_back(floatBits(corner.v));
    }
    ASSERT_EQ(calls[2].arguments.size(), 13u);
    EXPECT_EQ(textureCoordinates(calls[2]), uv) << "u/v";
    const HostCall& draw = calls[3];
    EXPECT_EQ(draw.arguments, (std::vector<std::uint32_t>{kTriangleFan, kSharedQuad, 4}));
    EXPECT_EQ(draw.raster, kRaster) << std::hex;
    ASSERT_EQ(draw.vertices.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "corner " << k);
        const ScreenVertex& v = draw.vertices[kQuadRecordOfCorner[k]];
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.rhw, 1.0f);
        EXPECT_EQ(v.colour, packColour(c.r, c.g, c.b, c.a)) << std::hex;
        EXPECT_EQ(v.u, corners[k].u);
        EXPECT_EQ(v.v, corners[k].v);
    }
}

void expectUpright(const std::vector<ScreenVertex>& vertices, const PieceLook& piece) {
    ASSERT_EQ(vertices.size(), 4u);
    const auto corners = cornersOf(piece);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "corner " << k);
        EXPECT_EQ(vertices[kQuadRecordOfCorner[k]].x, corners[k].x);
        EXPECT_EQ(vertices[kQuadRecordOfCorner[k]].y, corners[k].y);
    }
}

// The needle's cell points up, at 270 degrees; pointing at `degrees`, every corner is turned
// clockwise on screen (y grows downwards) about the dial's centre by degrees - 270.
void expectTurned(const std::vector<ScreenVertex>& vertices, const ScreenLayout& screen,
                  const PieceLook& upright, double degrees) {
    ASSERT_EQ(vertices.size(), 4u);
    const double turn = radians(degrees - 270);
    const double cx = screen.centreX, cy = screen.centreY;
    const auto corners = cornersOf(upright);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "corner " << k);
        const double dx = corners[k].x - cx, dy = corners[k].y - cy;
        const ScreenVertex& v = vertices[kQuadRecordOfCorner[k]];
        EXPECT_NEAR(v.x, cx + dx * std::cos(turn) - dy * std::sin(turn), 1e-3);
        EXPECT_NEAR(v.y, cy + dx * std::sin(turn) + dy * std::cos(turn), 1e-3);
    }
}

struct GearCase {
    std::uint8_t gear;
    Rgba colour;
    float glyphLeft;  // small row reads 1 2 3 4 5 6 7 8 9 0 from x = 582, 44 texels each
};

// What a speed shows: where the needle points, the sector's rim points and the readout.
struct SpeedLook {
    float speed;
    double pointsAt;                // degrees clockwise from the right
    std::vector<double> rimAngles;  // empty: no sector
    std::uint32_t digits[3];
    std::uint32_t alphas[3];
};

std::array<PieceLook, kPieces> piecesOf(const ScreenLayout& screen, const SpeedLook& speed,
                                        const GearCase& gear) {
    const Box* box = screen.pieces;
    std::array<PieceLook, kPieces> pieces = {{
        {box[kDial], kWhite, kDialCell},
        {box[kNeedle], kWhite, kNeedleCell},
        {box[kHub], kWhite, kHubCell},
        {box[kGearRing], gear.colour, kGearRingCell},
        {box[kGearDigit], gear.colour, smallGlyphCell(gear.glyphLeft)},
    }};
    for (int k = 0; k < 3; ++k) {
        const Rgba digitColour{255, 255, 255, static_cast<std::uint8_t>(speed.alphas[k])};
        pieces[kDigit0 + k] = {box[kDigit0 + k], digitColour, largeGlyphCell(speed.digits[k])};
    }
    return pieces;
}

// A drawn frame: the vehicle and its speed, the atlas bound, each piece as a colour, a
// rectangle, the shared-quad fill and a fan, the sector strip after the dial while moving,
// and the binding cleared.
std::vector<Routine> frameRoutines(bool withSector) {
    std::vector<Routine> routines{Routine::HostFrameDraw, Routine::VehicleQuery, Routine::VectorLength,
                                  Routine::RenderState};
    for (int piece = 0; piece < kPieces; ++piece) {
        routines.insert(routines.end(), {Routine::ColourFill, Routine::RectangleFill,
                                         Routine::SharedQuadFill, Routine::DrawPrimitive});
        if (piece == kDial && withSector) routines.push_back(Routine::DrawPrimitive);
    }
    routines.push_back(Routine::RenderState);
    return routines;
}

void expectFrameShows(const std::vector<HostCall>& calls, const ScreenLayout& screen,
                      const SpeedLook& speed, const GearCase& gear) {
    const bool withSector = !speed.rimAngles.empty();
    std::vector<Routine> routines;
    for (const HostCall& call : calls) routines.push_back(call.routine);
    ASSERT_EQ(routines, frameRoutines(withSector));

    EXPECT_EQ(calls[1].arguments, (std::vector<std::uint32_t>{0xFFFFFFFF, 1})) << "the vehicle to draw for";
    EXPECT_EQ(calls[2].object, kVehicle + kVelocityOffset) << std::hex << "the speed: its velocity's length";
    const std::uint32_t rasterState = kTextureRasterState;
    EXPECT_EQ(calls[3].object, kEngine) << std::hex;
    EXPECT_EQ(calls[3].arguments, (std::vector<std::uint32_t>{rasterState, kRaster})) << "the atlas bound";
    EXPECT_EQ(calls.back().object, kEngine) << std::hex;
    EXPECT_EQ(calls.back().arguments, (std::vector<std::uint32_t>{rasterState, 0})) << "and cleared";
    expectFillsUseTheirRecords(calls);

    const auto pieces = piecesOf(screen, speed, gear);
    std::size_t next = 4;
    for (int piece = 0; piece < kPieces; ++piece) {
        SCOPED_TRACE(testing::Message() << "piece " << piece);
        const HostCall* quad = &calls[next];
        expectPieceCalls(quad, pieces[piece]);
        if (piece == kNeedle) {
            expectTurned(quad[3].vertices, screen, pieces[piece], speed.pointsAt);
        } else {
            expectUpright(quad[3].vertices, pieces[piece]);
        }
        next += 4;
        if (piece == kDial && withSector) {
            const HostCall& sector = calls[next++];
            SCOPED_TRACE("sector");
            EXPECT_EQ(sector.arguments[0], std::uint32_t{kTriangleStrip});
            EXPECT_EQ(sector.arguments[2], sector.vertices.size());
            EXPECT_EQ(sector.raster, kRaster) << std::hex;
            expectSector(sector.vertices, screen, speed.rimAngles);
        }
    }
}

using Drawing = SpeedometerPlugin;

TEST_F(Drawing, FramesMatchTheLayoutFieldByField) {
    // Each needle angle here is a whole degree, so the turned needle lies where the exact
    // angle puts it. Readouts are speed x 175 truncated: 0.3 gives 52.5.
    const std::vector<SpeedLook> speeds = {
        {0.0f, 120, {}, {0, 0, 0}, {30, 30, 30}},
        {0.05f, 130, {110, 116, 122, 128, 130}, {0, 0, 8}, {30, 30, 255}},
        {0.3f, 180, rimsUpTo(176, 180), {0, 5, 2}, {30, 255, 255}},
        {0.5f, 220, rimsUpTo(218, 220), {0, 8, 7}, {30, 255, 255}},
        {1.0f, 320, rimsUpTo(314, 320), {1, 7, 5}, {255, 255, 255}},
        {1.2f, 360, rimsUpTo(356, 360), {2, 1, 0}, {255, 255, 255}},
        {2.0f, 360, rimsUpTo(356, 360), {2, 1, 0}, {255, 255, 255}},
    };
    const std::vector<GearCase> gears = {{0, kNeutralGear, 978}, {4, kCyan, 714}, {12, kCyan, 934}};
    for (const ScreenLayout& screen : kScreens) {
        for (const SpeedLook& speed : speeds) {
            for (const GearCase& gear : gears) {
                SCOPED_TRACE(testing::Message() << screenName(screen) << " speed " << speed.speed
                                                << " gear " << int{gear.gear});
                load(sceneAt(speed.speed, screen.width, screen.height, gear.gear));
                startRender();
                expectHostResumes(runFrame(), kFrameDrawSite + 5, kFrameDrawResult);
                expectFrameShows(hostCalls(), screen, speed, gear);
                EXPECT_EQ(textureRaster(), 0u) << "render state 1 cleared at the end";
                if (HasFailure()) return;
            }
        }
    }
}

TEST_F(Drawing, TheDialStaysInTheLowerRightCornerOnEveryScreen) {
    for (const ScreenLayout& screen : kScreens) {
        SCOPED_TRACE(screenName(screen));
        const Box& dial = screen.pieces[kDial];
        load(sceneAt(0.5f, screen.width, screen.height));
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        const auto quads = drawnQuads();
        ASSERT_EQ(quads.size(), std::size_t{kPieces});
        expectBox(quads[kDial].box, dial);
        // The dial cell upright on the box: top-left texel at the top-left corner.
        const auto& v = quads[kDial].vertices;
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].x, dial.left);
        EXPECT_EQ(v[0].y, dial.top);
        EXPECT_EQ(v[0].u, 0.0f);
        EXPECT_EQ(v[0].v, 0.0f);
        EXPECT_EQ(v[2].x, dial.right);
        EXPECT_EQ(v[2].y, dial.bottom);
        EXPECT_EQ(v[2].u, 291.0f / 1024.0f);
        EXPECT_EQ(v[2].v, 291.0f / 512.0f);
    }
}

TEST_F(Drawing, EveryPieceHasItsBoxOnEveryScreen) {
    for (const ScreenLayout& screen : kScreens) {
        SCOPED_TRACE(screenName(screen));
        load(sceneAt(0.5f, screen.width, screen.height));
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        const auto quads = drawnQuads();
        ASSERT_EQ(quads.size(), std::size_t{kPieces});
        for (int piece = 0; piece < kPieces; ++piece) {
            SCOPED_TRACE(piece);
            expectBox(quads[piece].box, screen.pieces[piece]);
        }
    }
}

struct SectorCase {
    float speed;
    std::vector<double> rimAngles;  // empty: no sector
};

TEST_F(Drawing, TheSectorFillsFrom110DegreesUpToTheNeedle) {
    const std::vector<SectorCase> cases = {
        {0.0f, {}},
        {0.05f, {110, 116, 122, 128, 130}},
        {0.5f, rimsUpTo(218, 220)},
        {1.0f, rimsUpTo(314, 320)},
        {2.0f, rimsUpTo(356, 360)},
    };
    for (const SectorCase& c : cases) {
        SCOPED_TRACE(c.speed);
        load(sceneAt(c.speed));
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        const auto primitives = drawnPrimitives();
        const Primitive* sector = strip(primitives);
        if (c.rimAngles.empty()) {
            EXPECT_EQ(sector, nullptr);
            EXPECT_EQ(primitives.size(), std::size_t{kPieces});
            continue;
        }
        ASSERT_NE(sector, nullptr);
        EXPECT_EQ(sector->raster, kRaster);
        expectSector(sector->vertices, kScreens[0], c.rimAngles);
    }
}

TEST_F(Drawing, TheTableEntriesAt0And180DegreesShowWithTheirResidues) {
    // 2.0 ends the sector at 360, read at entry 0: exactly one radius to the right.
    load(sceneAt(2.0f));
    startRender();
    ASSERT_FALSE(runFrame().faulted);
    const auto full = drawnPrimitives();
    const Primitive* sector = strip(full);
    ASSERT_NE(sector, nullptr);
    ASSERT_EQ(sector->vertices.size(), 87u);
    const ScreenVertex& atZero = sector->vertices[85];
    EXPECT_EQ(atZero.x, 1711.0f + 145.0f);
    EXPECT_EQ(atZero.y, 895.0f);
    EXPECT_EQ(atZero.u, 582.0f / 1024.0f);
    EXPECT_EQ(atZero.v, 145.5f / 512.0f);

    // 0.3 ends it at 180: the sine's residue moves v off the cell's middle row.
    load(sceneAt(0.3f));
    startRender();
    ASSERT_FALSE(runFrame().faulted);
    const auto half = drawnPrimitives();
    sector = strip(half);
    ASSERT_NE(sector, nullptr);
    ASSERT_EQ(sector->vertices.size(), 27u);
    const ScreenVertex& at180 = sector->vertices[25];
    EXPECT_EQ(at180.x, 1711.0f - 145.0f);
    EXPECT_EQ(at180.u, 291.0f / 1024.0f);
    const float withResidue = (kSin180 * 0.5f + 0.5f) * 291.0f / 512.0f + 0.0f / 512.0f;
    ASSERT_NE(withResidue, 145.5f / 512.0f);
    EXPECT_EQ(floatBits(at180.v), floatBits(withResidue)) << at180.v;
}

TEST_F(Drawing, TheTestsOwnTablesCarryTheSinglePrecisionResidues) {
    const TrigTables& t = expectedTables();
    EXPECT_EQ(t.sin[0], 0.0f);
    EXPECT_EQ(t.cos[0], 1.0f);
    EXPECT_EQ(t.sin[90], 1.0f);
    EXPECT_EQ(floatBits(t.cos[90]), floatBits(kCos90));
    EXPECT_EQ(floatBits(t.sin[180]), floatBits(kSin180));
    EXPECT_EQ(t.cos[180], -1.0f);
}

struct NeedleCase {
    float speed;
    double pointsAt;  // degrees, clockwise from the right
};

TEST_F(Drawing, TheNeedlePointsAtTheNeedleAngle) {
    const std::vector<NeedleCase> cases = {{0.0f, 120}, {0.05f, 130}, {0.3f, 180}, {0.5f, 220},
                                           {1.0f, 320}, {2.0f, 360}};
    const double cx = 1711, cy = 895;
    for (const NeedleCase& c : cases) {
        SCOPED_TRACE(c.speed);
        load(sceneAt(c.speed));
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        const auto quads = drawnQuads();
        ASSERT_EQ(quads.size(), std::size_t{kPieces});
        const auto& v = quads[kNeedle].vertices;
        ASSERT_EQ(v.size(), 4u);
        // Records 0 and 1 hold the cell's top (the tip), 2 and 3 its root.
        const double tipX = (v[0].x + v[1].x) / 2 - cx, tipY = (v[0].y + v[1].y) / 2 - cy;
        const double expectedX = 145 * std::cos(radians(c.pointsAt));
        const double expectedY = 145 * std::sin(radians(c.pointsAt));
        EXPECT_NEAR(tipX, expectedX, 1e-3);
        EXPECT_NEAR(tipY, expectedY, 1e-3);
        const double rootX = (v[2].x + v[3].x) / 2 - cx, rootY = (v[2].y + v[3].y) / 2 - cy;
        // The cell's bottom edge lies 29 short of the pivot, under the hub.
        EXPECT_NEAR(rootX, 29 * std::cos(radians(c.pointsAt)), 1e-3);
        EXPECT_NEAR(rootY, 29 * std::sin(radians(c.pointsAt)), 1e-3);
        EXPECT_NEAR(std::hypot(v[0].x - v[1].x, v[0].y - v[1].y), 16, 1e-3) << "turned, not stretched";
        EXPECT_EQ(v[0].u, 658.0f / 1024.0f);
        EXPECT_EQ(v[0].v, 0.0f);
        EXPECT_EQ(v[2].v, 118.0f / 512.0f);
        EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    }
}


struct ReadoutCase {
    float speed;
    std::uint32_t digits[3];
    std::uint32_t alphas[3];
};

TEST_F(Drawing, TheReadoutShowsThreeDigitsWithFaintLeadingZeros) {
    // The readout is speed x 175 truncated. The speeds around 10 and 100, where a digit turns
    // solid, put speed x 175 a tenth or more away from a whole number (0.054 gives 9.45,
    // 0.06 gives 10.5, 0.066 11.55, 0.568 99.4, 0.572 100.1), beyond any rounding.
    const std::vector<ReadoutCase> cases = {
        {0.0f, {0, 0, 0}, {30, 30, 30}},       {0.05f, {0, 0, 8}, {30, 30, 255}},
        {0.054f, {0, 0, 9}, {30, 30, 255}},    {0.06f, {0, 1, 0}, {30, 255, 255}},
        {0.066f, {0, 1, 1}, {30, 255, 255}},   {0.5f, {0, 8, 7}, {30, 255, 255}},
        {0.568f, {0, 9, 9}, {30, 255, 255}},   {0.572f, {1, 0, 0}, {255, 255, 255}},
        {1.0f, {1, 7, 5}, {255, 255, 255}},    {2.0f, {2, 1, 0}, {255, 255, 255}},
    };
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.speed);
        load(sceneAt(c.speed));
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        const auto quads = drawnQuads();
        ASSERT_EQ(quads.size(), std::size_t{kPieces});
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const DrawnQuad& q = quads[kDigit0 + k];
            EXPECT_EQ(q.colour, (std::vector<std::uint32_t>{255, 255, 255, c.alphas[k]}));
            const float left = kLargeGlyphLeft[c.digits[k]];
            EXPECT_EQ(q.uv, (std::vector<float>{left / 1024, 0.568359375f, (left + 100) / 1024, 0.568359375f,
                                                left / 1024, 0.880859375f, (left + 100) / 1024, 0.880859375f}));
            EXPECT_EQ(q.vertices[0].colour, packColour(255, 255, 255, static_cast<std::uint8_t>(c.alphas[k])));
        }
    }
}


TEST_F(Drawing, TheGearRingAndDigitShowTheGear) {
    const std::vector<GearCase> cases = {{0, kNeutralGear, 978}, {1, kCyan, 582}, {4, kCyan, 714},
                                         {9, kCyan, 934},        {12, kCyan, 934}, {255, kCyan, 934}};
    for (const GearCase& c : cases) {
        SCOPED_TRACE(int{c.gear});
        load(sceneAt(0.5f, 1920, 1080, c.gear));
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        const auto quads = drawnQuads();
        ASSERT_EQ(quads.size(), std::size_t{kPieces});
        const std::vector<std::uint32_t> colour{c.colour.r, c.colour.g, c.colour.b, 255};
        EXPECT_EQ(quads[kGearRing].colour, colour);
        EXPECT_EQ(quads[kGearDigit].colour, colour);
        EXPECT_EQ(quads[kGearRing].uv, (std::vector<float>{582.0f / 1024, 76.0f / 512, 640.0f / 1024,
                                                           76.0f / 512, 582.0f / 1024, 134.0f / 512,
                                                           640.0f / 1024, 134.0f / 512}));
        EXPECT_EQ(quads[kGearDigit].uv[0], c.glyphLeft * 0.0009765625f);
        EXPECT_EQ(quads[kGearDigit].uv[2], (c.glyphLeft + 44) * 0.0009765625f);
        EXPECT_EQ(quads[kGearDigit].uv[1], 0.26171875f);
        EXPECT_EQ(quads[kGearDigit].uv[5], 0.37109375f);
    }
}

TEST_F(Drawing, NoVehicleOrAKindWithoutASpeedometerDrawsNothing) {
    std::vector<Scene> scenes;
    Scene onFoot = sceneAt(0.5f);
    onFoot.inVehicle = false;
    scenes.push_back(onFoot);
    for (const std::int32_t kind : {3, 4, 5, 6, 10}) {
        Scene scene = sceneAt(0.5f);
        scene.kind = kind;
        scenes.push_back(scene);
    }
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(testing::Message() << "in vehicle " << scene.inVehicle << " kind " << scene.kind);
        load(scene);
        startRender();
        expectHostResumes(runFrame(), kFrameDrawSite + 5, kFrameDrawResult);
        ASSERT_EQ(hostCalls().size(), 2u);
        EXPECT_EQ(hostCalls()[0].routine, Routine::HostFrameDraw);
        EXPECT_EQ(hostCalls()[1].routine, Routine::VehicleQuery);
        EXPECT_EQ(hostCalls()[1].arguments, (std::vector<std::uint32_t>{0xFFFFFFFF, 1}));
        EXPECT_EQ(textureRaster(), kHostsOwnRaster) << "render state untouched";
    }
}


TEST_F(Drawing, EveryOtherKindGetsASpeedometer) {
    // Kind 0 is the kind every other case here draws for.
    load(sceneAt(0.5f));
    startRender();
    ASSERT_FALSE(runFrame().faulted);
    expectAFullFrame(kScreens[0]);
    const std::vector<HostCall> plainKind = hostCalls();
    for (const std::int32_t kind : {0, 1, 2, 7, 8, 9, 11, -3, 0x10003}) {
        SCOPED_TRACE(kind);
        Scene scene = sceneAt(0.5f);
        scene.kind = kind;
        load(scene);
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        expectAFullFrame(kScreens[0]);
        expectSameFrame(hostCalls(), plainKind);
    }
}

TEST_F(Drawing, OneBindCoversEveryPieceAndTheSectorUsesOneStaticBuffer) {
    load(sceneAt(1.0f));
    startRender();
    const plugin_memory::ImageRange image = plugin_memory::imageOf(module());
    std::uintptr_t buffer = 0;
    for (const float speed : {1.0f, 0.05f, 2.0f}) {
        setScene(sceneAt(speed));
        clearHostCalls();
        ASSERT_FALSE(runFrame().faulted);
        std::size_t binds = 0;
        for (const HostCall& call : hostCalls()) binds += call.routine == Routine::RenderState;
        EXPECT_EQ(binds, 2u) << "bind and clear";
        const auto primitives = drawnPrimitives();
        const Primitive* sector = strip(primitives);
        ASSERT_NE(sector, nullptr);
        EXPECT_TRUE(image.contains(sector->address)) << "the plug-in's static storage";
        if (buffer == 0) buffer = sector->address;
        EXPECT_EQ(sector->address, buffer);
        for (const Primitive& p : primitives) {
            if (p.type == kTriangleFan) {
                EXPECT_EQ(p.address, kSharedQuad);
            }
            EXPECT_EQ(p.raster, kRaster);
        }
    }
}


TEST_F(Drawing, DrawingReadsTheTablesBuiltAtTheRenderStart) {
    load(sceneAt(2.0f));  // sector ends at entry 0, needle turned at entry 270
    startRender();
    ASSERT_FALSE(runFrame().faulted);
    const std::vector<HostCall> asBuilt = hostCalls();
    const TrigTables& t = expectedTables();
    const auto sinAt = plugin_memory::findFloats(module(), std::vector<float>(t.sin.begin(), t.sin.end()));
    const auto cosAt = plugin_memory::findFloats(module(), std::vector<float>(t.cos.begin(), t.cos.end()));
    ASSERT_EQ(sinAt.size(), 1u);
    ASSERT_EQ(cosAt.size(), 1u);
    sim::poke(cosAt[0] + 4 * 0, 0.25f);
    sim::poke(sinAt[0] + 4 * 0, 0.5f);
    sim::poke(cosAt[0] + 4 * 270, 0.5f);
    sim::poke(sinAt[0] + 4 * 270, -0.75f);

    clearHostCalls();
    ASSERT_FALSE(runFrame().faulted);
    const auto primitives = drawnPrimitives();
    const Primitive* sector = strip(primitives);
    ASSERT_NE(sector, nullptr);
    ASSERT_EQ(sector->vertices.size(), 87u);
    // The last rim point, at 360, from entry 0: c = 0.25 and s = 0.5 of the radius 145 off the
    // centre (1711, 895), and (c + 1) / 2 and (s + 1) / 2 across the ring cell, 291 texels
    // square from x = 291: u = (291 + 0.625 x 291) / 1024, v = 0.75 x 291 / 512.
    const ScreenVertex& rim = sector->vertices[85];
    EXPECT_EQ(rim.x, 1747.25f);
    EXPECT_EQ(rim.y, 967.5f);
    EXPECT_EQ(rim.u, 472.875f / 1024.0f);
    EXPECT_EQ(rim.v, 218.25f / 512.0f);
    // A turn by a reads c = cos(-a) and s = sin(-a) and moves a corner (dx, dy) off the
    // centre to (dx c + dy s, dy c - dx s). The needle at 2.0 turns by 450, read at entry 270:
    // c = 0.5, s = -0.75 now. Its upright corners lie 8 either side of the centre line and
    // 145 (tip) or 29 (root) above the centre.
    const std::array<std::array<float, 2>, 4> turnedCorners = {{
        {1815.75f, 816.5f},  // left-top: (-8, -145) to (104.75, -78.5)
        {1823.75f, 828.5f},  // right-top: (8, -145) to (112.75, -66.5)
        {1728.75f, 874.5f},  // left-bottom: (-8, -29) to (17.75, -20.5)
        {1736.75f, 886.5f},  // right-bottom: (8, -29) to (25.75, -8.5)
    }};
    const auto quads = drawnQuads();
    ASSERT_EQ(quads.size(), std::size_t{kPieces});
    ASSERT_EQ(quads[kNeedle].vertices.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "corner " << k);
        const ScreenVertex& v = quads[kNeedle].vertices[kQuadRecordOfCorner[k]];
        EXPECT_EQ(v.x, turnedCorners[k][0]);
        EXPECT_EQ(v.y, turnedCorners[k][1]);
    }

    // The next render start builds them afresh.
    startRender();
    ASSERT_FALSE(runFrame().faulted);
    expectSameFrame(hostCalls(), asBuilt);
}

TEST_F(Drawing, AFrameAllocatesNothing) {
    load(sceneAt(0.5f));
    startRender();
    sim::AllocationCounter counter(module());
    ASSERT_GT(counter.redirectedImports(), 0u);
    for (const float speed : {0.0f, 0.05f, 0.5f, 1.0f, 2.0f}) {
        setScene(sceneAt(speed));
        ASSERT_FALSE(runFrame().faulted);
        ASSERT_FALSE(printText(1, 100.0f, 100.0f, 0).faulted);
        ASSERT_FALSE(printText(2, 100.0f, 100.0f, 0).faulted);
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.releases(), 0u);
}


TEST_F(Drawing, FramesDrawTheSameWhateverTheHostsStackAlignment) {
    load(sceneAt(1.0f));
    startRender();
    std::vector<HostCall> firstFrame;
    for (const std::uint32_t offset : {0u, 4u, 8u, 12u}) {
        SCOPED_TRACE(offset);
        clearHostCalls();
        expectHostResumes(runFrame(offset), kFrameDrawSite + 5, kFrameDrawResult, offset);
        expectAFullFrame(kScreens[0]);
        if (firstFrame.empty()) {
            firstFrame = hostCalls();
        } else {
            expectSameFrame(hostCalls(), firstFrame);
        }
    }
}

void switchEngineAfterTheBind(const HostCall& call) {
    if (call.routine == Routine::RenderState) useEngine(kOtherEngine);
}

TEST_F(Drawing, TheRenderStateSetterIsLookedUpForEachCall) {
    load(sceneAt(0.5f));
    startRender();
    setCallHook(&switchEngineAfterTheBind);
    ASSERT_FALSE(runFrame().faulted);
    setCallHook(nullptr);
    std::vector<std::uint32_t> engines;
    for (const HostCall& call : hostCalls()) {
        if (call.routine == Routine::RenderState) engines.push_back(call.object);
    }
    EXPECT_EQ(engines, (std::vector<std::uint32_t>{kEngine, kOtherEngine}));
}

}  // namespace
