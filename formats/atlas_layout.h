#pragma once
// Where the speedometer finds its pieces in its 1024 x 512 atlas, in texels. The plug-in
// addresses the cells by fixed texture coordinates (texel / 1024, texel / 512), so these
// numbers are the contract between the plug-in and the image a reskinner edits.

#include <array>
#include <string>
#include <vector>

#include "rgba_image.h"

namespace formats {

constexpr int kAtlasWidth = 1024;
constexpr int kAtlasHeight = 512;

// The transparency an atlas needs: at least one texel of alpha 0. The plug-in draws every
// piece as its whole cell, so an atlas without one, or with partial alpha everywhere, shows
// each piece as a box. The reskin tool packs no atlas that fails it, and the check-up
// judges a packed texture by the same rule.
inline bool hasFullyTransparentTexel(const RgbaImage& atlas) {
    for (std::size_t alpha = 3; alpha < atlas.texels.size(); alpha += 4)
        if (atlas.texels[alpha] == 0) return true;
    return false;
}

// x0, y0 inclusive; x1, y1 exclusive.
struct AtlasCell {
    std::string name;
    int x0, y0, x1, y1;

    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    double centreX() const { return (x0 + x1) * 0.5; }
    double centreY() const { return (y0 + y1) * 0.5; }
};

inline const AtlasCell kDialCell{"dial", 0, 0, 291, 291};
inline const AtlasCell kRingCell{"ring", 291, 0, 582, 291};  // drawn as a sector, rim = cell edge
inline const AtlasCell kHubCell{"hub", 582, 0, 658, 76};
inline const AtlasCell kNeedleCell{"needle", 658, 0, 674, 118};  // points up
inline const AtlasCell kGearRingCell{"gear ring", 582, 76, 640, 134};

// The digit rows read 1 2 3 4 5 6 7 8 9 0 from their left end.
constexpr int kSmallDigitWidth = 44, kSmallDigitHeight = 56, kSmallDigitTop = 134, kSmallDigitLeft = 582;
constexpr int kLargeDigitWidth = 100, kLargeDigitHeight = 160, kLargeDigitTop = 291, kLargeDigitLeft = 0;

inline AtlasCell smallDigitCell(int digit) {
    const int slot = digit == 0 ? 9 : digit - 1;
    const int x0 = kSmallDigitLeft + kSmallDigitWidth * slot;
    return {"small digit " + std::to_string(digit), x0, kSmallDigitTop, x0 + kSmallDigitWidth,
            kSmallDigitTop + kSmallDigitHeight};
}

inline AtlasCell largeDigitCell(int digit) {
    const int slot = digit == 0 ? 9 : digit - 1;
    const int x0 = kLargeDigitLeft + kLargeDigitWidth * slot;
    return {"large digit " + std::to_string(digit), x0, kLargeDigitTop, x0 + kLargeDigitWidth,
            kLargeDigitTop + kLargeDigitHeight};
}

inline std::vector<AtlasCell> allAtlasCells() {
    std::vector<AtlasCell> cells{kDialCell, kRingCell, kHubCell, kNeedleCell, kGearRingCell};
    for (int digit = 0; digit <= 9; ++digit) cells.push_back(smallDigitCell(digit));
    for (int digit = 0; digit <= 9; ++digit) cells.push_back(largeDigitCell(digit));
    return cells;
}

// The needle's quad on screen is 16 x 116 units whose bottom edge lies 29 units above the
// point it turns about, so in the cell the pivot is on the vertical centre line, below
// the cell: 118 / 116 texels per unit.
constexpr double kNeedlePivotBelowCell = 29.0 * 118.0 / 116.0;

// Where the needle points at a speed readout (the readout is the shown speed x 175, the
// needle angle the shown speed x 200 + 120): 120 degrees at 0, 360 at 210.
constexpr int kReadoutMaximum = 210;
constexpr double needleAngleForReadout(double readout) { return 120.0 + readout * 200.0 / 175.0; }

}  // namespace formats
