// What a reskinner runs: `speedometer_atlas pack` and `preview` on atlases of their own,
// through the real tool.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "committed_atlas.h"
#include "png_file.h"
#include "texture_dictionary.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

ToolRun runTool(const std::string& command, const fs::path& input, const fs::path& output) {
    const std::string line = std::string(SPEEDOMETER_ATLAS_TOOL) + " " + command + " '" + input.string() + "' '" +
                             output.string() + "' 2>&1";
    ToolRun run;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return run;
    char chunk[256];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, count);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string fileContent(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Reskin : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::path(::testing::TempDir()) / (std::string("reskin-") + test->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

// ---- PNG files of every colour type -----------------------------------------------------

enum class Kind { Rgba, GreyAlpha, PaletteWithTransparency, Rgb, Grey, PaletteOpaque };

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Rgba: return "RGBA";
    case Kind::GreyAlpha: return "grey with alpha";
    case Kind::PaletteWithTransparency: return "palette with tRNS";
    case Kind::Rgb: return "RGB";
    case Kind::Grey: return "grey";
    case Kind::PaletteOpaque: return "palette without tRNS";
    }
    return "?";
}

// A pattern with a fully transparent quarter where the kind has alpha: palette entry 0 is
// transparent black, 1 opaque white, 2 opaque red.
void writeFixture(const fs::path& path, Kind kind, int width, int height) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(width);
    png.height = png_uint_32(height);
    std::vector<std::uint8_t> colourMap;
    int channels = 1;
    switch (kind) {
    case Kind::Rgba: png.format = PNG_FORMAT_RGBA; channels = 4; break;
    case Kind::GreyAlpha: png.format = PNG_FORMAT_GA; channels = 2; break;
    case Kind::Rgb: png.format = PNG_FORMAT_RGB; channels = 3; break;
    case Kind::Grey: png.format = PNG_FORMAT_GRAY; break;
    case Kind::PaletteWithTransparency:
        png.format = PNG_FORMAT_RGBA_COLORMAP;
        colourMap = {0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255};
        png.colormap_entries = 3;
        break;
    case Kind::PaletteOpaque:
        png.format = PNG_FORMAT_RGB_COLORMAP;
        colourMap = {0, 0, 0, 255, 255, 255, 255, 0, 0};
        png.colormap_entries = 3;
        break;
    }
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool clear = x < width / 2 && y < height / 2;
            const std::uint8_t index = clear ? 0 : std::uint8_t(1 + (x + y) % 2);
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * channels];
            if (!colourMap.empty()) {
                p[0] = index;
                continue;
            }
            for (int c = 0; c < channels; ++c) p[c] = std::uint8_t(x * 7 + y * 3 + c * 50);
            if (channels == 2 || channels == 4) p[channels - 1] = clear ? 0 : 255;
        }
    }
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0,
                                        colourMap.empty() ? nullptr : colourMap.data()))
        << png.message;
}

// ---- Refused atlases --------------------------------------------------------------------

struct RefusedCase {
    Kind kind;
    int width, height;
    const char* says;  // part of the message
};

TEST_F(Reskin, PackAndPreviewRefuseAWrongSizeOrNoAlphaAndWriteNothing) {
    const RefusedCase cases[] = {
        {Kind::Rgb, 1024, 512, "has no alpha channel"},
        {Kind::Grey, 1024, 512, "has no alpha channel"},
        {Kind::PaletteOpaque, 1024, 512, "has no alpha channel"},
        {Kind::Rgba, 1023, 512, "is 1023 x 512 texels; the atlas must be 1024 x 512"},
        {Kind::Rgba, 1024, 1024, "is 1024 x 1024 texels; the atlas must be 1024 x 512"},
        {Kind::Rgba, 512, 256, "is 512 x 256 texels"},
        {Kind::Rgb, 800, 600, "is 800 x 600 texels"},
    };
    const fs::path input = folder / "atlas.png";
    const fs::path absent = folder / "absent.out";
    const fs::path existing = folder / "existing.out";
    const std::string earlier = "an earlier file";
    for (const RefusedCase& c : cases) {
        for (const char* command : {"pack", "preview"}) {
            SCOPED_TRACE(std::string(command) + " of " + kindName(c.kind) + " " + std::to_string(c.width) + " x " +
                         std::to_string(c.height));
            writeFixture(input, c.kind, c.width, c.height);
            std::ofstream(existing, std::ios::binary) << earlier;

            for (const fs::path& output : {absent, existing}) {
                const ToolRun run = runTool(command, input, output);
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
                EXPECT_NE(run.output.find("Nothing was written"), std::string::npos) << run.output;
            }
            EXPECT_FALSE(fs::exists(absent)) << "an output file was created";
            EXPECT_TRUE(fileContent(existing) == earlier) << "an existing output file was changed";
        }
    }
}

TEST_F(Reskin, PackRefusesAFileThatIsNotAPng) {
    const fs::path input = folder / "atlas.png";
    std::ofstream(input, std::ios::binary) << "not a picture";
    const ToolRun run = runTool("pack", input, folder / "out.txd");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find(input.string()), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(folder / "out.txd"));
}

// ---- Accepted atlases ---------------------------------------------------------------------

// Every kind with transparency packs, and the dictionary holds the image as RGBA with its
// transparent texels at alpha 0.
TEST_F(Reskin, PackTakesEveryKindWithTransparency) {
    for (const Kind kind : {Kind::Rgba, Kind::GreyAlpha, Kind::PaletteWithTransparency}) {
        SCOPED_TRACE(kindName(kind));
        const fs::path input = folder / "atlas.png";
        const fs::path output = folder / "speedometer.txd";
        writeFixture(input, kind, 1024, 512);
        const ToolRun run = runTool("pack", input, output);
        ASSERT_EQ(run.exitCode, 0) << run.output;

        RgbaImage expected;
        std::string error;
        ASSERT_TRUE(readPng(input.string(), expected, error)) << error;
        DictionaryTexture texture;
        ASSERT_TRUE(readTextureDictionaryFile(output.string(), texture, error)) << error;
        EXPECT_TRUE(texture.image.texels == expected.texels);
        EXPECT_EQ(texture.image.at(0, 0)[3], 0) << "the transparent quarter";
        EXPECT_EQ(texture.image.at(1023, 511)[3], 255);
        fs::remove(output);
    }
}

// ---- Preview ------------------------------------------------------------------------------

RgbaImage preview(const fs::path& atlas, const fs::path& picture) {
    const ToolRun run = runTool("preview", atlas, picture);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    RgbaImage image;
    std::string error;
    EXPECT_TRUE(readPng(picture.string(), image, error)) << error;
    return image;
}

// With the committed atlas the preview is the README's picture of that frame.
TEST_F(Reskin, PreviewOfTheCommittedAtlasIsTheReadMesDialPicture) {
    const fs::path picture = folder / "preview.png";
    preview(SPEEDOMETER_ATLAS_PNG, picture);
    EXPECT_TRUE(fileContent(picture) == fileContent(DIAL_PICTURE_PNG))
        << picture << " differs from " << DIAL_PICTURE_PNG;
}

// A dial face painted red shows on the dial's pixels, and nowhere else.
TEST_F(Reskin, PreviewShowsARecolouredDialFaceOnTheDialOnly) {
    // Where the frame draws the dial quad, in the preview's corner (1536, 720) of the screen.
    constexpr int kDialLeft = 1566 - 1536, kDialTop = 750 - 720, kDialSize = 290;
    constexpr int kDialCellSize = 291;

    RgbaImage recoloured = committedAtlas();
    ASSERT_EQ(recoloured.width, 1024);
    for (int y = 0; y < kDialCellSize; ++y) {
        for (int x = 0; x < kDialCellSize; ++x) {
            std::uint8_t* texel = recoloured.at(x, y);
            texel[0] = 255, texel[1] = 0, texel[2] = 0;
        }
    }
    const fs::path recolouredPng = folder / "red-dial.png";
    std::string error;
    ASSERT_TRUE(writePng(recolouredPng.string(), recoloured, true, error)) << error;

    const RgbaImage before = preview(SPEEDOMETER_ATLAS_PNG, folder / "before.png");
    const RgbaImage after = preview(recolouredPng, folder / "after.png");
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);

    int redderOnTheDial = 0, changedOffTheDial = 0;
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            const std::uint8_t* b = before.at(x, y);
            const std::uint8_t* a = after.at(x, y);
            const bool changed = std::memcmp(a, b, 3) != 0;
            const bool onDial = x >= kDialLeft && x <= kDialLeft + kDialSize && y >= kDialTop &&
                                y <= kDialTop + kDialSize;
            if (!onDial) changedOffTheDial += changed;
            else if (changed && a[0] >= b[0] && a[1] <= b[1]) ++redderOnTheDial;
        }
    }
    EXPECT_EQ(changedOffTheDial, 0);
    // Most of the face's disc (pi * 145^2, about 66,000 pixels) shows through the pieces above it.
    EXPECT_GT(redderOnTheDial, 40000);
}

}  // namespace
}  // namespace tools
