#pragma once
// A recorded frame of immediate-mode 2D drawing: the screen size and, in drawing order,
// every primitive handed to the host's 2D primitive routine, with the texture that was
// bound when it was drawn. Portable C++17 without dependencies.
//
// Frame file (text, one statement a line, numbers separated by white space; empty lines
// and lines starting with '#' are ignored):
//
//   screen <width> <height>          first statement, exactly once; pixels
//   texture atlas | texture none     texture for the draws that follow (atlas at the start)
//   draw <type> <count>              a primitive in RenderWare's numbering: 3 triangle
//                                    list, 4 triangle strip, 5 triangle fan; then <count>
//                                    vertex lines:
//   <x> <y> <z> <rhw> <r> <g> <b> <a> <u> <v>
//
// x, y are pixels (y down), z and rhw as in the host's vertex (z is not used: no depth
// test), r g b a the vertex colour's red, green, blue and alpha (0..255), u, v texture
// coordinates. Floats are written with nine significant digits, so they read back to the
// same single-precision values.
//
//   # dial at 1920 x 1080
//   screen 1920 1080
//   texture atlas
//   draw 5 4
//   1566 750 0 1 255 255 255 255 0 0
//   1856 750 0 1 255 255 255 255 0.284179688 0
//   1856 1040 0 1 255 255 255 255 0.284179688 0.568359375
//   1566 1040 0 1 255 255 255 255 0 0.568359375

#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// A vertex of a frame, laid out like the host's 28-byte immediate-mode 2D vertex; only
// the colour word differs: the host's reads 0xAARRGGBB, this one r, g, b, a in memory.
struct ScreenVertex {
    float x, y, z, rhw;
    std::uint32_t colour;  // bytes r, g, b, a in memory order
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 28, "the host's vertex is 28 bytes");

// The colour word whose bytes in memory read r, g, b, a.
constexpr std::uint32_t packColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24);
}
constexpr std::uint8_t colourByte(std::uint32_t colour, int index) { return std::uint8_t(colour >> (8 * index)); }

constexpr int kPrimitiveTriangleList = 3;
constexpr int kPrimitiveTriangleStrip = 4;
constexpr int kPrimitiveTriangleFan = 5;

struct ScreenDraw {
    int type = kPrimitiveTriangleFan;
    bool textured = true;  // the atlas was bound
    std::vector<ScreenVertex> vertices;
};

struct ScreenFrame {
    int width = 0;
    int height = 0;
    std::vector<ScreenDraw> draws;
};

std::string writeScreenFrame(const ScreenFrame& frame);

// Fails with the line number and a reason on anything but the format above.
bool parseScreenFrame(const std::string& text, ScreenFrame& frame, std::string& error);

bool readScreenFrameFile(const std::string& path, ScreenFrame& frame, std::string& error);

}  // namespace formats
