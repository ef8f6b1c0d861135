// The drawn atlas: the committed image is what the tool draws, and every piece sits in
// its cell the way the plug-in samples it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "atlas_art.h"
#include "atlas_layout.h"
#include "committed_atlas.h"
#include "png_file.h"

namespace tools {

using namespace formats;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::uint8_t alphaAt(int x, int y) { return committedAtlas().at(x, y)[3]; }

bool insideCell(const AtlasCell& cell, int x, int y) { return x >= cell.x0 && x < cell.x1 && y >= cell.y0 && y < cell.y1; }

TEST(Atlas, CommittedImageIsWhatTheToolDraws) {
    RgbaImage drawn;
    std::string error;
    ASSERT_TRUE(drawSpeedometerAtlas(ATLAS_FONT, drawn, error)) << error;
    const RgbaImage& committed = committedAtlas();
    ASSERT_EQ(committed.width, kAtlasWidth);
    ASSERT_EQ(committed.height, kAtlasHeight);
    ASSERT_EQ(drawn.texels.size(), committed.texels.size());
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < drawn.texels.size(); ++i) {
        if (drawn.texels[i] != committed.texels[i] && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first difference at texel (" << first / 4 % kAtlasWidth << ", "
                             << first / 4 / kAtlasWidth << "); regenerate with the atlas target";
}

TEST(Atlas, EveryCellKeepsATransparentMarginAndHoldsAPiece) {
    for (const AtlasCell& cell : allAtlasCells()) {
        SCOPED_TRACE(cell.name);
        int marginTexels = 0, solid = 0;
        for (int y = cell.y0; y < cell.y1; ++y) {
            for (int x = cell.x0; x < cell.x1; ++x) {
                const bool margin = x < cell.x0 + kCellMargin || x >= cell.x1 - kCellMargin ||
                                    y < cell.y0 + kCellMargin || y >= cell.y1 - kCellMargin;
                if (margin && alphaAt(x, y) != 0) ++marginTexels;
                if (alphaAt(x, y) >= 128) ++solid;
            }
        }
        EXPECT_EQ(marginTexels, 0);
        EXPECT_GT(solid, cell.width() * cell.height() / 20);
    }
}

TEST(Atlas, NothingLiesOutsideTheCells) {
    const std::vector<AtlasCell> cells = allAtlasCells();
    int stray = 0;
    for (int y = 0; y < kAtlasHeight; ++y)
        for (int x = 0; x < kAtlasWidth; ++x)
            if (alphaAt(x, y) != 0 &&
                std::none_of(cells.begin(), cells.end(), [&](const AtlasCell& c) { return insideCell(c, x, y); }))
                ++stray;
    EXPECT_EQ(stray, 0);
}

int inkOf(const AtlasCell& cell) {
    int ink = 0;
    for (int y = cell.y0; y < cell.y1; ++y)
        for (int x = cell.x0; x < cell.x1; ++x) ink += committedAtlas().at(x, y)[0] * alphaAt(x, y) / 255;
    return ink;
}

// Grey only, so the vertex colour alone gives them their colour, with white cores. In
// DejaVu Sans Bold "7" is the digit with the least white and "8" the one with the most;
// finding them in their slots pins the order 1 2 3 4 5 6 7 8 9 0 along each row.
TEST(Atlas, DigitsAreWhiteGlyphsInRowOrder) {
    for (AtlasCell (*cellOf)(int) : {smallDigitCell, largeDigitCell}) {
        int least = -1, most = -1, leastInk = 0, mostInk = 0;
        for (int digit = 0; digit <= 9; ++digit) {
            const AtlasCell cell = cellOf(digit);
            SCOPED_TRACE(cell.name);
            int coloured = 0, white = 0;
            for (int y = cell.y0; y < cell.y1; ++y) {
                for (int x = cell.x0; x < cell.x1; ++x) {
                    const std::uint8_t* t = committedAtlas().at(x, y);
                    if (t[3] == 0) continue;
                    coloured += t[0] != t[1] || t[1] != t[2];
                    white += t[0] == 255 && t[3] == 255;
                }
            }
            EXPECT_EQ(coloured, 0);
            EXPECT_GT(white, cell.width() * cell.height() / 20);
            const int ink = inkOf(cell);
            if (least < 0 || ink < leastInk) least = digit, leastInk = ink;
            if (most < 0 || ink > mostInk) most = digit, mostInk = ink;
        }
        EXPECT_EQ(least, 7);
        EXPECT_EQ(most, 8);
    }
}

// The plug-in turns the needle's quad about a point on the cell's vertical centre line,
// below the cell, so the needle must run along that line, tip at the top.
TEST(Atlas, NeedleRunsUpTheCentreLineOfItsCell) {
    const AtlasCell& cell = kNeedleCell;
    int tipRow = -1;
    for (int y = cell.y0; y < cell.y1 && tipRow < 0; ++y)
        for (int x = cell.x0; x < cell.x1; ++x)
            if (alphaAt(x, y) != 0) tipRow = y - cell.y0;
    EXPECT_GE(tipRow, kCellMargin);
    EXPECT_LE(tipRow, kCellMargin + 1);

    for (int y = cell.y0 + 8; y < cell.y1 - kCellMargin; ++y) {
        SCOPED_TRACE(y);
        for (int i = 0; i < cell.width() / 2; ++i)
            EXPECT_NEAR(alphaAt(cell.x0 + i, y), alphaAt(cell.x1 - 1 - i, y), 1);
        // Solid on the centre line all the way from the shoulders to the root.
        EXPECT_EQ(alphaAt(cell.x0 + cell.width() / 2, y), 255);
    }
}

// The ring's band is centred in its cell at the radius of the dial's track, at every
// angle, and bright.
TEST(Atlas, RingIsABrightBandCentredInItsCell) {
    const AtlasCell& ring = kRingCell;
    const AtlasCell& dial = kDialCell;
    for (int angle = 0; angle < 360; angle += 15) {
        SCOPED_TRACE(angle);
        const double c = std::cos(angle * kPi / 180), s = std::sin(angle * kPi / 180);
        auto ringAlpha = [&](double r) {
            return alphaAt(int(std::floor(ring.centreX() + r * c)), int(std::floor(ring.centreY() + r * s)));
        };
        EXPECT_EQ(ringAlpha(0), 0);
        EXPECT_EQ(ringAlpha(120), 0);
        EXPECT_EQ(ringAlpha(142), 0);
        EXPECT_EQ(ringAlpha(133), 255);
        const std::uint8_t* core =
            committedAtlas().at(int(std::floor(ring.centreX() + 133 * c)), int(std::floor(ring.centreY() + 133 * s)));
        EXPECT_GE(std::max({core[0], core[1], core[2]}), 220);

        // The dial behind it is opaque there too, so the band lies over the dial.
        EXPECT_GT(alphaAt(int(std::floor(dial.centreX() + 133 * c)), int(std::floor(dial.centreY() + 133 * s))), 200);
    }
}

}  // namespace
}  // namespace tools
