#pragma once
// The speedometer in the lower-right corner: dial face, a ring sector filled up to the
// needle, the needle, the hub, the gear ring and digit and a three-digit readout, all cells
// of one 1024 x 512 atlas drawn through the host's 2D routines. Sizes are in units of a
// screen 1080 lines high, measured from the right and bottom edges.

#include <array>
#include <cstddef>
#include <cstdint>

namespace speedometer {

// The player's vehicle or null, cdecl (int, int): drawing asks with (-1, 1), the text
// shift with (-1, 0).
constexpr std::uintptr_t kPlayerVehicleQuery = 0x56E0D0;

// Screen size in pixels, 32-bit signed.
constexpr std::uintptr_t kScreenWidth = 0xC17044;
constexpr std::uintptr_t kScreenHeight = 0xC17048;

// The host's immediate-mode 2D vertex.
struct ScreenVertex {
    float x;  // pixels
    float y;
    float z;
    float rhw;
    std::uint32_t colour;  // packed
    float u;
    float v;
};
static_assert(sizeof(ScreenVertex) == 28);

// Four bytes r, g, b, a, as the host's colour record holds them.
struct Colour {
    std::uint8_t r, g, b, a;
};

// A screen box in pixels.
struct Box {
    float left, top, right, bottom;
};

// An atlas cell in texels, (x0, y0) its top-left and (x1, y1) its bottom-right corner.
struct AtlasCell {
    float x0, y0, x1, y1;
};

// Centre, 60 stepped rim/centre pairs and one closing pair.
constexpr std::size_t kSectorVertexCapacity = 123;
// Refilled by every sector drawing; the frame allocates nothing.
extern std::array<ScreenVertex, kSectorVertexCapacity> sector_vertices;

// v in 1080-line units to whole pixels: float(m) * v / 1080, truncated toward zero, where
// m is the screen height when the screen is wider than high, else its width.
float ui_scale(float v) noexcept;

// The vehicle's speed capped at 1.2.
float shown_speed(float speed) noexcept;
// shown_speed * 200 + 120 degrees: 120 at rest, 360 from 1.2 on.
float needle_angle(float shown) noexcept;
// shown_speed * 175 truncated toward zero: 0 to 210.
std::uint32_t speed_readout(float shown) noexcept;
// Magenta-red (255, 25, 120) in neutral (gear byte 0), cyan in every other gear.
Colour gear_colour(std::uint8_t gear) noexcept;

// The host's colour and rectangle records, the shared quad filled with the box corners,
// the colour at all four corners and the cell upright on the box, then one triangle fan.
void draw_atlas_quad(const Box& box, Colour colour, const AtlasCell& cell) noexcept;

// A pie slice of the circular image in the cell (tx, ty, tw, th texels of a Tw x Th atlas)
// around (cx, cy) with radii rx, ry, from start to end degrees clockwise on screen, drawn
// as one triangle strip of sector_vertices: rim points every 6 degrees from start and one
// at end, each followed by the centre. Angles are looked up at whole degrees.
void draw_textured_sector(float atlas_width, float atlas_height, float cell_x, float cell_y,
                          float cell_width, float cell_height, float centre_x, float centre_y,
                          float radius_x, float radius_y, float start, float end) noexcept;

// Turns the host's shared quad clockwise about (cx, cy) by angle rounded up to the next
// whole degree, reading the tables at the negative angle; only x and y change.
void rotate_quad(float centre_x, float centre_y, float angle) noexcept;

// The large glyph of digit d in white with the given alpha.
void draw_speed_digit(std::uint32_t digit, std::uint8_t alpha, float left, float top,
                      float width, float height) noexcept;
// Three digits at left, left + step, left + 2 step; leading zeros are faint, and so is the
// last digit when n is 0.
void draw_speed_number(std::uint32_t n, float left, float top, float width, float height,
                       float step) noexcept;
// The small glyph of digit d in the colour's r, g, b, opaque.
void draw_gear_digit(std::uint32_t digit, Colour colour, float left, float top, float width,
                     float height) noexcept;

// The frame handler: draws the whole speedometer with one texture bind while the player
// drives a vehicle of a kind that has one. Draws nothing, and touches no render state,
// without an atlas texture, without a vehicle, or for the kinds 3, 4, 5, 6 and 10.
void draw_speedometer() noexcept;

}  // namespace speedometer
