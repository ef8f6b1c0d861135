// Frames of the real speedometer.asi, drawn with the shipped texture dictionary's atlas the
// way the host's fixed pipeline draws them: the needle shows along its angle and the
// readout's glyphs sit in their boxes at their alpha.

#include "frame_recording.h"
#include "rasteriser.h"
#include "simulated_host.h"
#include "texture_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct PictureCase {
    const char* name;
    std::int32_t width, height;
    float speed;
    std::uint8_t gear;
    double needleAngle;  // degrees, clockwise on screen from +x
    unsigned readout;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

const PictureCase kCases[] = {
    {"Standing", 1920, 1080, 0.0f, 0, 120.0, 0},
    {"HalfSpeed", 1920, 1080, 0.5f, 3, 220.0, 87},
    {"FullSpeed", 1920, 1080, 1.2f, 3, 360.0, 210},
    {"HalfSpeedAt1280x720", 1280, 720, 0.5f, 3, 220.0, 87},
};

constexpr reskin::Background kBackground{128, 128, 128};  // the pictures' mid grey
constexpr double kPi = 3.14159265358979323846;

// Atlas texels of the pieces looked for.
constexpr float kNeedleLeft = 658, kNeedleRight = 674, kNeedleBottom = 118;
constexpr float kLargeDigitTop = 291, kLargeDigitBottom = 451, kLargeDigitWidth = 100;

// Where the layout, in units of a screen 1080 lines high from the right and bottom edges,
// puts the pieces on this screen.
class Layout {
public:
    explicit Layout(const PictureCase& c) : width_(c.width), height_(c.height) {}

    float ui(float v) const {
        const std::int32_t m = width_ > height_ ? height_ : width_;
        return static_cast<float>(static_cast<std::int32_t>(static_cast<float>(m) * v / 1080.0f));
    }
    float centreX() const { return static_cast<float>(width_) - ui(209); }
    float centreY() const { return static_cast<float>(height_) - ui(185); }
    float radius() const { return ui(145); }        // the needle box's top edge from the pivot
    float needleNearEnd() const { return ui(29); }  // its bottom edge from the pivot
    float needleHalfWidth() const { return ui(8); }

    struct Box {
        float left, top, width, height;
        bool holds(int x, int y) const { return x >= left && x < left + width && y >= top && y < top + height; }
    };
    Box digitBox(int k) const {
        const float left = static_cast<float>(width_) - ui(217), step = ui(52);
        const float lefts[3] = {left, left + step, left + (step + step)};
        return {lefts[k], static_cast<float>(height_) - ui(143), ui(63), ui(100.8f)};
    }

private:
    std::int32_t width_, height_;
};

const formats::RgbaImage& shippedAtlas() {
    static const formats::RgbaImage atlas = [] {
        formats::DictionaryTexture texture;
        std::string error;
        if (!formats::readTextureDictionaryFile(sim::binaryFolder() + SPEEDOMETER_TXD_FROM_BINARIES, texture, error))
            ADD_FAILURE() << "the shipped texture dictionary: " << error;
        return texture.image;
    }();
    return atlas;
}

// Draws that sample only the atlas texels [x0, x1] x [y0, y1].
bool drawsFrom(const formats::ScreenDraw& draw, float x0, float y0, float x1, float y1) {
    constexpr float kSlack = 0.01f;
    if (!draw.textured) return false;
    for (const formats::ScreenVertex& v : draw.vertices) {
        const float x = v.u * 1024.0f, y = v.v * 512.0f;
        if (x < x0 - kSlack || x > x1 + kSlack || y < y0 - kSlack || y > y1 + kSlack) return false;
    }
    return true;
}

using DrawTest = std::function<bool(const formats::ScreenDraw&)>;

std::size_t countDraws(const formats::ScreenFrame& frame, const DrawTest& test) {
    return static_cast<std::size_t>(std::count_if(frame.draws.begin(), frame.draws.end(), test));
}

formats::ScreenFrame without(formats::ScreenFrame frame, const DrawTest& test) {
    frame.draws.erase(std::remove_if(frame.draws.begin(), frame.draws.end(), test), frame.draws.end());
    return frame;
}

formats::RgbaImage draw(const formats::ScreenFrame& frame) {
    return reskin::rasteriseFrame(frame, shippedAtlas(), kBackground);
}

int largestChannelDifference(const std::uint8_t* a, const std::uint8_t* b) {
    int largest = 0;
    for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(a[c]) - int(b[c])));
    return largest;
}

class SpeedometerPicture : public ::testing::TestWithParam<PictureCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(shippedAtlas().width, 1024);
        ASSERT_EQ(shippedAtlas().height, 512);
        const PictureCase& c = GetParam();
        std::string error;
        ASSERT_TRUE(previews::recordFrame({c.width, c.height, c.speed, c.gear}, frame, error)) << error;
    }

    formats::ScreenFrame frame;
};

// The pixels the needle changes all lie in a band along the needle angle, from the needle
// box's near end to its far end; their centroid and the farthest of them (the tip) lie on
// the band's centre line.
TEST_P(SpeedometerPicture, NeedleLiesAlongItsAngle) {
    const PictureCase& c = GetParam();
    const Layout layout(c);
    const DrawTest isNeedle = [](const formats::ScreenDraw& d) {
        return drawsFrom(d, kNeedleLeft, 0, kNeedleRight, kNeedleBottom);
    };
    ASSERT_EQ(countDraws(frame, isNeedle), 1u);
    const formats::RgbaImage picture = draw(frame);
    const formats::RgbaImage bare = draw(without(frame, isNeedle));

    const double angle = c.needleAngle * kPi / 180.0;
    const double dx = std::cos(angle), dy = std::sin(angle);
    const double cx = layout.centreX(), cy = layout.centreY(), reach = layout.radius() + 4.0;
    int changed = 0;
    double sumAlong = 0.0, sumAcross = 0.0;  // of the changed pixels, from the centre
    double nearest = reach, farthest = -reach, widest = 0.0, tipAcross = 0.0;
    for (int y = std::max(0, int(cy - reach)); y <= std::min(c.height - 1, int(cy + reach)); ++y) {
        for (int x = std::max(0, int(cx - reach)); x <= std::min(c.width - 1, int(cx + reach)); ++x) {
            if (largestChannelDifference(picture.at(x, y), bare.at(x, y)) <= 8) continue;
            ++changed;
            const double along = (x - cx) * dx + (y - cy) * dy;
            const double across = (y - cy) * dx - (x - cx) * dy;
            sumAlong += along;
            sumAcross += across;
            nearest = std::min(nearest, along);
            widest = std::max(widest, std::abs(across));
            if (along > farthest) {
                farthest = along;
                tipAcross = across;
            }
        }
    }
    EXPECT_GE(changed, int(layout.radius()));
    EXPECT_LE(widest, layout.needleHalfWidth() + 1.5);
    EXPECT_GE(nearest, layout.needleNearEnd() - 1.5);
    EXPECT_LE(farthest, layout.radius() + 1.5);
    // The needle is symmetric about its centre line, so its pixels' centroid lies on it.
    EXPECT_NEAR(std::atan2(sumAcross, sumAlong) * 180.0 / kPi, 0.0, 0.25) << "degrees off the needle angle";
    EXPECT_GE(farthest, layout.radius() * 0.85) << "the tip";
    EXPECT_LE(std::abs(tipAcross), 1.5) << "the tip, off the needle angle's line";
}

// In each digit box the expected glyph shows: where its cell is opaque, the glyph's texels
// over what lay below at the digit's alpha (faint 30 for leading zeros, else solid); where
// the cell is clear, exactly what lay below.
TEST_P(SpeedometerPicture, ReadoutDigitsSitInTheirBoxes) {
    const PictureCase& c = GetParam();
    const Layout layout(c);
    const DrawTest isReadout = [](const formats::ScreenDraw& d) {
        return drawsFrom(d, 0, kLargeDigitTop, 10 * kLargeDigitWidth, kLargeDigitBottom);
    };
    ASSERT_EQ(countDraws(frame, isReadout), 3u);
    const formats::RgbaImage picture = draw(frame);
    const formats::RgbaImage below = draw(without(frame, isReadout));
    const formats::RgbaImage& atlas = shippedAtlas();

    const unsigned digits[3] = {c.readout / 100 % 10, c.readout / 10 % 10, c.readout % 10};
    const int alphas[3] = {c.readout >= 100 ? 255 : 30, c.readout >= 10 ? 255 : 30, c.readout >= 1 ? 255 : 30};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("digit box " + std::to_string(k) + ", digit " + std::to_string(digits[k]));
        const Layout::Box box = layout.digitBox(k);
        const float cellLeft = digits[k] == 0 ? 900.0f : kLargeDigitWidth * float(digits[k] - 1);
        int ink = 0, clear = 0, wrongInk = 0, wrongClear = 0;
        for (int y = int(std::ceil(box.top)); y < box.top + box.height; ++y) {
            for (int x = int(std::ceil(box.left)); x < box.left + box.width; ++x) {
                bool shared = false;
                for (int other = 0; other < 3; ++other) shared = shared || (other != k && layout.digitBox(other).holds(x, y));
                if (shared) continue;
                const float tx = cellLeft + (float(x) - box.left) / box.width * kLargeDigitWidth;
                const float ty = kLargeDigitTop + (float(y) - box.top) / box.height * (kLargeDigitBottom - kLargeDigitTop);
                // Every texel the filter can reach from here, with a texel to spare.
                int opaque = 0, transparent = 0, reached = 0;
                for (int j = int(std::floor(ty - 0.5f)) - 1; j <= int(std::floor(ty - 0.5f)) + 2; ++j)
                    for (int i = int(std::floor(tx - 0.5f)) - 1; i <= int(std::floor(tx - 0.5f)) + 2; ++i) {
                        const std::uint8_t a = atlas.at(std::clamp(i, 0, atlas.width - 1),
                                                        std::clamp(j, 0, atlas.height - 1))[3];
                        ++reached;
                        opaque += a == 255;
                        transparent += a == 0;
                    }
                const std::uint8_t* shown = picture.at(x, y);
                const std::uint8_t* under = below.at(x, y);
                if (opaque == reached) {
                    ++ink;
                    float texel[4];
                    reskin::sampleBilinear(atlas, tx / 1024.0f, ty / 512.0f, texel);
                    bool matches = true;
                    for (int ch = 0; ch < 3; ++ch) {
                        const double expected = under[ch] + (texel[ch] - under[ch]) * alphas[k] / 255.0;
                        matches = matches && std::abs(shown[ch] - expected) <= 3.0;
                    }
                    wrongInk += !matches;
                } else if (transparent == reached) {
                    ++clear;
                    wrongClear += largestChannelDifference(shown, under) != 0;
                }
            }
        }
        EXPECT_GE(ink, 20);
        EXPECT_GE(clear, 20);
        EXPECT_EQ(wrongInk, 0) << "of " << ink << " pixels inside the glyph";
        EXPECT_EQ(wrongClear, 0) << "of " << clear << " pixels outside the glyph";
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, SpeedometerPicture, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

}  // namespace
