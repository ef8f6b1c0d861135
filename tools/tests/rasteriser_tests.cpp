// Recorded frames and the rasteriser that turns them into pictures.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "png_file.h"
#include "rasteriser.h"
#include "screen_frame.h"

namespace reskin {

using namespace formats;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The third and fourth members stay at 0 and 1, the same values the hand-written vertex lines
// below carry between y and the four colour bytes.
ScreenVertex vertex(float x, float y, std::uint32_t colour, float u = 0, float v = 0) {
    return {x, y, 0.0f, 1.0f, colour, u, v};
}

// The vertices are taken by value and moved into the frame, so a test can pass a braced list
// without a second copy of it.
ScreenFrame oneDraw(int width, int height, int type, std::vector<ScreenVertex> vertices, bool textured) {
    ScreenFrame frame;
    frame.width = width;
    frame.height = height;
    frame.draws.push_back({type, textured, std::move(vertices)});
    return frame;
}

// ---- Frame files ----------------------------------------------------------------------

TEST(FrameFile, WritesAndReadsBackTheSameValues) {
    ScreenFrame frame;
    frame.width = 1280;
    frame.height = 720;
    // These values are hard to carry through text: 0.1 and a third have no exact binary form, 1e-7
    // needs an exponent or many decimals, and -0.0 differs from 0 in its sign bit alone.
    frame.draws.push_back({kPrimitiveTriangleFan, true,
                           {vertex(1044.0f, 500.0f, packColour(255, 25, 120, 255), 0.2841796875f, 0.568359375f),
                            vertex(0.1f, 1.0f / 3.0f, packColour(1, 2, 3, 30), -0.0f, 1e-7f)}});
    frame.draws.push_back({kPrimitiveTriangleStrip, false, {vertex(-5.5f, 1e6f, 0xFFFFFFFF)}});

    ScreenFrame back;
    std::string error;
    ASSERT_TRUE(parseScreenFrame(writeScreenFrame(frame), back, error)) << error;
    EXPECT_EQ(back.width, 1280);
    EXPECT_EQ(back.height, 720);
    ASSERT_EQ(back.draws.size(), 2u);
    // The vertices are compared as bytes, since == would take -0.0 and 0.0 for equal and let a
    // lost sign or its like pass. Counts are asserted first, so that the indexing stays in range.
    for (std::size_t d = 0; d < 2; ++d) {
        EXPECT_EQ(back.draws[d].type, frame.draws[d].type);
        EXPECT_EQ(back.draws[d].textured, frame.draws[d].textured);
        ASSERT_EQ(back.draws[d].vertices.size(), frame.draws[d].vertices.size());
        for (std::size_t i = 0; i < frame.draws[d].vertices.size(); ++i)
            EXPECT_EQ(std::memcmp(&back.draws[d].vertices[i], &frame.draws[d].vertices[i], sizeof(ScreenVertex)), 0);
    }
}

// The colour is copied into bytes instead of being shifted apart: the order of the four bytes in
// memory is what counts, and a shift would give the same answer on hosts of either byte order.
TEST(FrameFile, ColourBytesAreInTheHostsMemoryOrder) {
    ScreenFrame frame;
    std::string error;
    ASSERT_TRUE(parseScreenFrame("screen 4 4\ndraw 5 1\n0 0 0 1 10 20 30 40 0 0\n", frame, error)) << error;
    const std::uint32_t colour = frame.draws.at(0).vertices.at(0).colour;
    std::uint8_t bytes[4];
    std::memcpy(bytes, &colour, 4);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[1], 20);
    EXPECT_EQ(bytes[2], 30);
    EXPECT_EQ(bytes[3], 40);
}

struct BadFrame {
    const char* text;
    const char* where;  // start of the error
};

class MalformedFrame : public ::testing::TestWithParam<BadFrame> {};

// The width of 7 is a marker: a refused text must leave the caller's frame untouched, so it has to
// be there afterwards. The error is matched by its start alone, which leaves the wording after the
// line number free.
TEST_P(MalformedFrame, IsRefusedWithItsLine) {
    ScreenFrame frame;
    frame.width = 7;
    std::string error;
    EXPECT_FALSE(parseScreenFrame(GetParam().text, frame, error));
    EXPECT_EQ(error.rfind(GetParam().where, 0), 0u) << error;
    EXPECT_EQ(frame.width, 7);
}

INSTANTIATE_TEST_SUITE_P(
    FrameFile, MalformedFrame,
    ::testing::Values(BadFrame{"", "line 0"}, BadFrame{"# only a comment\n", "line 1"},
                      BadFrame{"draw 5 0\n", "line 1"}, BadFrame{"screen 0 10\n", "line 1"},
                      BadFrame{"screen 10 10 10\n", "line 1"},
                      BadFrame{"screen 10 10\ndraw 6 0\n", "line 2"},
                      BadFrame{"screen 10 10\ndraw 5\n", "line 2"},
                      BadFrame{"screen 10 10\ndraw 5 2\n0 0 0 1 255 255 255 255 0 0\n", "line 3"},
                      BadFrame{"screen 10 10\n\ndraw 5 1\n0 0 0 1 255 255 255 0 0\n", "line 4"},
                      BadFrame{"screen 10 10\ndraw 5 1\n0 0 0 1 256 255 255 255 0 0\n", "line 3"},
                      BadFrame{"screen 10 10\ndraw 5 1\n0 0 0 1 255 255 255 255 0 0 9\n", "line 3"},
                      BadFrame{"screen 10 10\ntexture maybe\n", "line 2"},
                      BadFrame{"screen 10 10\nquad 1 2\n", "line 2"}));

// ---- Rasterising ------------------------------------------------------------------------

// Half-transparent white over black: a pixel drawn once is 128, twice 192.
constexpr std::uint32_t kHalfWhite = packColour(255, 255, 255, 128);

// Pixels are sampled at their integer coordinates, and a shared edge belongs to one
// triangle only: a 4 x 3 quad from (1, 1) covers exactly pixels x 1..4, y 1..3, once, in
// each of the three primitive types.
TEST(Rasteriser, QuadCoversItsPixelsExactlyOnceInEveryPrimitiveType) {
    // The strip lists its corners in another order than the fan, because its second triangle
    // reuses the last two vertices of the first. The strip is therefore split from rt to lb, while
    // the fan and the list are split from lt to rb, so both diagonals are tried.
    const ScreenVertex lt = vertex(1, 1, kHalfWhite), rt = vertex(5, 1, kHalfWhite), rb = vertex(5, 4, kHalfWhite),
                       lb = vertex(1, 4, kHalfWhite);
    const ScreenFrame frames[] = {
        oneDraw(8, 6, kPrimitiveTriangleFan, {lt, rt, rb, lb}, false),
        oneDraw(8, 6, kPrimitiveTriangleStrip, {lt, rt, lb, rb}, false),
        oneDraw(8, 6, kPrimitiveTriangleList, {lt, rt, rb, lt, rb, lb}, false),
    };
    for (const ScreenFrame& frame : frames) {
        SCOPED_TRACE(frame.draws[0].type);
        const RgbaImage picture = rasteriseFrame(frame, RgbaImage(), Background{0, 0, 0});
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= 1 && x < 5 && y >= 1 && y < 4;
                // A gap along the diagonal would show as 0 and a pixel drawn by both triangles as
                // 192. The left and top edges belong to the quad, the right and bottom ones do
                // not: x = 5 and y = 4 must stay black.
                EXPECT_EQ(picture.at(x, y)[0], inside ? 128 : 0) << x << ", " << y;
                EXPECT_EQ(picture.at(x, y)[3], 255);
            }
        }
    }
}

// Edges half-way between pixels: a quad from 0.5 to 2.5 covers pixels 1 and 2.
TEST(Rasteriser, SamplesPixelsAtIntegerCoordinates) {
    // Pixel 0 lies at coordinate 0, left of the edge at 0.5, and pixel 2 lies inside the edge at
    // 2.5. Sampling at pixel centres would put samples right on the edges and could cover other
    // pixels.
    const RgbaImage picture = rasteriseFrame(
        oneDraw(4, 4, kPrimitiveTriangleFan,
                {vertex(0.5f, 0.5f, 0xFFFFFFFF), vertex(2.5f, 0.5f, 0xFFFFFFFF), vertex(2.5f, 2.5f, 0xFFFFFFFF),
                 vertex(0.5f, 2.5f, 0xFFFFFFFF)},
                false),
        RgbaImage(), Background{0, 0, 0});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(picture.at(x, y)[1], (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? 255 : 0) << x << ", " << y;
}

// Texture times vertex colour, then blended by the product of the alphas:
// texel (200, 100, 50, 255) x vertex (255, 128, 0, 128) = (200, 50.2, 0) at alpha 0.502,
// over (10, 20, 30).
TEST(Rasteriser, ModulatesTheTextureByVertexColourAndBlendsBySourceAlpha) {
    // With a single texel each texture coordinate gives the same colour, so the result depends on
    // the arithmetic alone and not on the filtering.
    RgbaImage texture(1, 1);
    const std::uint8_t texel[4] = {200, 100, 50, 255};
    std::copy(texel, texel + 4, texture.at(0, 0));
    const std::uint32_t colour = packColour(255, 128, 0, 128);
    const RgbaImage picture = rasteriseFrame(
        oneDraw(3, 3, kPrimitiveTriangleFan,
                {vertex(0, 0, colour, 0, 0), vertex(3, 0, colour, 1, 0), vertex(3, 3, colour, 1, 1),
                 vertex(0, 3, colour, 0, 1)},
                true),
        texture, Background{10, 20, 30});
    // With alpha 128 / 255 = 0.502, red is 200 x 0.502 + 10 x 0.498 = 105.4, green 50.2 x 0.502 +
    // 20 x 0.498 = 35.2 and blue 30 x 0.498 = 14.9, each rounded to the nearest whole number.
    EXPECT_EQ(picture.at(1, 1)[0], 105);
    EXPECT_EQ(picture.at(1, 1)[1], 35);
    EXPECT_EQ(picture.at(1, 1)[2], 15);
}

// Texel centres at (i + 0.5) / width; beyond the outer centres the edge texel repeats.
TEST(Rasteriser, SamplesBilinearlyWithClampedAddressing) {
    RgbaImage texture(2, 1);
    std::fill(texture.texels.begin(), texture.texels.end(), 255);
    // Three channels are cleared and alpha stays 255, which makes the left texel opaque black
    // beside an opaque white one. At u = 0.375 the position is 0.375 x 2 - 0.5 = 0.25 of the way
    // from black to white, hence 63.75.
    std::fill(texture.at(0, 0), texture.at(0, 0) + 3, 0);
    const struct {
        float u;
        float expected;
    } cases[] = {{-3.0f, 0}, {0.0f, 0}, {0.25f, 0}, {0.375f, 63.75f}, {0.5f, 127.5f}, {0.75f, 255}, {1.0f, 255}, {9.0f, 255}};
    for (const auto& c : cases) {
        float rgba[4];
        sampleBilinear(texture, c.u, 0.5f, rgba);
        EXPECT_FLOAT_EQ(rgba[0], c.expected) << c.u;
        EXPECT_FLOAT_EQ(rgba[3], 255) << c.u;
    }
}

TEST(Rasteriser, IgnoresTrianglesOffScreenOrWithoutArea) {
    // The last triangle mixes huge coordinates with a NaN. Turning such values into int pixel
    // bounds is undefined in C++, so the rasteriser has to drop the triangle before it does that.
    const ScreenFrame frame = oneDraw(
        4, 4, kPrimitiveTriangleList,
        {vertex(-10, -10, 0xFFFFFFFF), vertex(-5, -10, 0xFFFFFFFF), vertex(-5, -5, 0xFFFFFFFF),  // off screen
         vertex(0, 0, 0xFFFFFFFF), vertex(2, 2, 0xFFFFFFFF), vertex(4, 4, 0xFFFFFFFF),           // a line
         vertex(1e30f, 0, 0xFFFFFFFF), vertex(NAN, 1, 0xFFFFFFFF), vertex(0, 1e30f, 0xFFFFFFFF)},
        false);
    const RgbaImage picture = rasteriseFrame(frame, RgbaImage(), Background{0, 0, 0});
    for (std::size_t i = 0; i < picture.texels.size(); i += 4) EXPECT_EQ(picture.texels[i], 0);
}

// ---- A hand-made frame: the dial and the needle at 220 degrees, with the real atlas ---------

bool isNeedleRed(const std::uint8_t* pixel) { return pixel[0] >= 150 && pixel[0] >= pixel[1] + 100; }

TEST(Rasteriser, PutsTheNeedleTipOfAHandMadeFrameWhereTheNeedlePoints) {
    ScreenFrame frame;
    RgbaImage atlas;
    std::string error;
    ASSERT_TRUE(readScreenFrameFile(TEST_FRAMES_DIR "/dial_and_needle.frame", frame, error)) << error;
    ASSERT_TRUE(readPng(SPEEDOMETER_ATLAS_PNG, atlas, error)) << error;
    const RgbaImage picture = rasteriseFrame(frame, atlas, Background{92, 104, 112});

    // Centre (W-209, H-185); the needle's tip lies 145 units out less the cell's top margin.
    const double cx = 1711, cy = 895, angle = 220 * kPi / 180;
    // Screen y grows downwards, so 220 degrees points up and to the left. The second vector is the
    // first after a quarter turn. At distance 120 and offset 0 the sample is (1711 - 91.9, 895 -
    // 77.1), which rounds to pixel (1619, 818).
    const double along[2] = {std::cos(angle), std::sin(angle)}, across[2] = {-along[1], along[0]};
    auto at = [&](double distance, double offset) {
        return picture.at(int(std::lround(cx + distance * along[0] + offset * across[0])),
                          int(std::lround(cy + distance * along[1] + offset * across[1])));
    };
    // The samples on the axis prove the needle's length and those 7 pixels to either side bound
    // its width. Together they also pin the angle: at distance 136 an error of 3 degrees already
    // moves the needle about 7 pixels sideways.
    for (double distance : {32.0, 60.0, 92.0, 120.0, 136.0}) {
        SCOPED_TRACE(distance);
        EXPECT_TRUE(isNeedleRed(at(distance, 0)));
        EXPECT_FALSE(isNeedleRed(at(distance, 7)));
        EXPECT_FALSE(isNeedleRed(at(distance, -7)));
    }
    // The cell keeps three clear texels above the tip, so the red ends near 142 and a sample at
    // 145 is already past it.
    for (double distance : {145.0, 150.0, 160.0}) EXPECT_FALSE(isNeedleRed(at(distance, 0))) << distance;

    // Nothing red on the opposite side, where a needle turned the wrong way would be.
    for (double distance : {60.0, 120.0}) EXPECT_FALSE(isNeedleRed(at(-distance, 0))) << distance;
}

}  // namespace
}  // namespace reskin
