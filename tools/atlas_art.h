#pragma once
// Draws the speedometer's atlas with cairo and the DejaVu Sans Bold font: every piece
// anti-aliased, inside its cell (atlas_layout.h) with at least three transparent texels
// to each cell edge, so that bilinear filtering never pulls in a neighbour. Digits are
// white with a dark outline, since the plug-in tints them by vertex colour. The result
// is straight alpha; fully transparent texels take the colour of the piece beside them,
// so filtering at an edge blends towards the piece's own colour instead of black.
//
// The same cairo, pixman and FreeType give the same texels on every run.

#include <string>

#include "rgba_image.h"

namespace tools {

// Texels every cell keeps free along each of its edges.
constexpr int kCellMargin = 3;

bool drawSpeedometerAtlas(const std::string& fontPath, formats::RgbaImage& atlas, std::string& error);

}  // namespace tools
