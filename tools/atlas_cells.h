#pragma once
// A picture of the atlas with its cells marked, for the reskin kit: the atlas over a grey
// checkerboard (so that what is transparent shows as such), each cell of atlas_layout.h
// outlined on its outermost texels, and a cross where the needle turns.

#include "rgba_image.h"

namespace tools {

constexpr int kCheckerSquare = 16;
constexpr unsigned char kCheckerLight = 0x99, kCheckerDark = 0x66;
constexpr unsigned char kCellOutline[3] = {255, 0, 255};
constexpr unsigned char kPivotMark[3] = {0, 255, 255};
constexpr int kPivotMarkArm = 6;  // texels each way from the pivot

// The texel nearest the point the needle turns about.
int needlePivotX();
int needlePivotY();

// The checkerboard's grey at a texel.
unsigned char checkerGrey(int x, int y);

// The marked picture of `atlas` (1024 x 512), opaque, the same size.
formats::RgbaImage markAtlasCells(const formats::RgbaImage& atlas);

}  // namespace tools
