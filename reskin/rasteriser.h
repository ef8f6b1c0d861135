#pragma once
// Draws a recorded frame the way Direct3D 9's fixed pipeline draws pre-transformed 2D
// vertices with the game's 2D render state: no culling, no depth test; texture stage 0
// modulates texture and vertex colour (colour and alpha); bilinear filtering, clamped
// addressing, no mip levels; blending source alpha over inverse source alpha into an
// 8-bit target. Portable C++17 without dependencies.
//
// Rasterisation rules of Direct3D 9: a pixel (px, py) is sampled at the point (px, py)
// itself (pixel centres on integer coordinates), with the top-left fill rule, so two
// triangles sharing an edge never both draw a pixel on it. Colour and texture coordinates
// are interpolated perspective-correctly with rhw. Texel centres lie at (i + 0.5) / size.

#include "rgba_image.h"
#include "screen_frame.h"

namespace reskin {

// The opaque colour of the screen before the first draw. The target keeps no alpha of its
// own, like an X8R8G8B8 back buffer.
struct Background {
    std::uint8_t r = 0, g = 0, b = 0;
};

// Draws every primitive of `frame` over an opaque `background` of the frame's size.
// Draws with "texture none" use the vertex colour alone.
formats::RgbaImage rasteriseFrame(const formats::ScreenFrame& frame, const formats::RgbaImage& atlas,
                                  Background background);

// Draws into `target` (any size); for backgrounds of one's own.
void rasteriseDraws(const formats::ScreenFrame& frame, const formats::RgbaImage& atlas, formats::RgbaImage& target);

// Bilinear, clamped sample of `texture` at (u, v); channels 0..255 as floats.
void sampleBilinear(const formats::RgbaImage& texture, float u, float v, float rgba[4]);

}  // namespace reskin
