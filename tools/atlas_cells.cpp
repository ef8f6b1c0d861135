#include "atlas_cells.h"

#include <cmath>

#include "atlas_layout.h"

namespace tools {

using formats::AtlasCell;
using formats::RgbaImage;

int needlePivotX() { return formats::kNeedleCell.x0 + formats::kNeedleCell.width() / 2; }

int needlePivotY() { return formats::kNeedleCell.y1 + int(formats::kNeedlePivotBelowCell); }

unsigned char checkerGrey(int x, int y) {
    return ((x / kCheckerSquare + y / kCheckerSquare) % 2) ? kCheckerDark : kCheckerLight;
}

namespace {

void paint(RgbaImage& image, int x, int y, const unsigned char colour[3]) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    std::uint8_t* texel = image.at(x, y);
    for (int channel = 0; channel < 3; ++channel) texel[channel] = colour[channel];
}

void outline(RgbaImage& image, const AtlasCell& cell) {
    for (int x = cell.x0; x < cell.x1; ++x) paint(image, x, cell.y0, kCellOutline), paint(image, x, cell.y1 - 1, kCellOutline);
    for (int y = cell.y0; y < cell.y1; ++y) paint(image, cell.x0, y, kCellOutline), paint(image, cell.x1 - 1, y, kCellOutline);
}

}  // namespace

RgbaImage markAtlasCells(const RgbaImage& atlas) {
    RgbaImage picture(atlas.width, atlas.height);
    for (int y = 0; y < atlas.height; ++y) {
        for (int x = 0; x < atlas.width; ++x) {
            const std::uint8_t* texel = atlas.at(x, y);
            std::uint8_t* out = picture.at(x, y);
            const int alpha = texel[3], grey = checkerGrey(x, y);
            for (int channel = 0; channel < 3; ++channel)
                out[channel] = std::uint8_t((texel[channel] * alpha + grey * (255 - alpha) + 127) / 255);
            out[3] = 255;
        }
    }
    for (const AtlasCell& cell : formats::allAtlasCells()) outline(picture, cell);
    for (int d = -kPivotMarkArm; d <= kPivotMarkArm; ++d) {
        paint(picture, needlePivotX() + d, needlePivotY(), kPivotMark);
        paint(picture, needlePivotX(), needlePivotY() + d, kPivotMark);
    }
    return picture;
}

}  // namespace tools
