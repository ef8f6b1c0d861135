// What a reskinner runs: `speedometer_atlas pack` and `preview` on atlases of their own,
// through the real tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include "atlas_layout.h"
#include "committed_atlas.h"
#include "output_file.h"
#include "png_file.h"
#include "png_fixture.h"
#include "work_folder.h"
#include "texture_dictionary.h"

namespace reskin {

using namespace formats;

namespace {

namespace fs = std::filesystem;

// The exit code stays at -1 when the tool could not be started or did not exit by itself, so no
// test can take such a run for one of the tool's own codes.
struct ToolRun {
    int exitCode = -1;
    std::string printed;  // stdout
    std::string errors;   // stderr
    std::string all() const { return printed + errors; }
};

// Inside single quotes the shell takes each character as it stands except the quote itself. A
// quote therefore closes the text, adds an escaped quote and opens the text again: it's becomes
// 'it'\''s'.
std::string quoted(const std::string& word) {
    std::string text = "'";
    for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Runs the tool with `arguments`, in `folder` when one is given.
ToolRun runToolIn(const fs::path& folder, const std::vector<std::string>& arguments) {
    const fs::path errors = tool_tests::processFile("speedometer_atlas-errors");
    std::string line = folder.empty() ? "" : "cd " + quoted(folder.string()) + " && ";
    line += SPEEDOMETER_ATLAS_TOOL;
    for (const std::string& argument : arguments) line += " " + quoted(argument);
    line += " 2>" + quoted(errors.string());
    ToolRun run;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return run;
    char chunk[256];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.printed.append(chunk, count);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    {
        std::ifstream in(errors, std::ios::binary);
        run.errors.assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::remove(errors);
    return run;
}

// The empty folder leaves out the cd, and the tool then runs in the test program's own working
// directory.
ToolRun runTool(const std::vector<std::string>& arguments) { return runToolIn({}, arguments); }

ToolRun runTool(const std::string& command, const fs::path& input, const fs::path& output) {
    return runTool({command, input.string(), output.string()});
}

// A file that cannot be opened gives an empty string, the same as an empty file. Tests that
// compare two contents must first make sure one of them is not empty, or two absent files would
// pass as equal.
std::string fileContent(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Reskin : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = tool_tests::newWorkFolder(std::string("reskin-") + test->name());
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

// ---- PNG files of every colour type -----------------------------------------------------

enum class Kind { Rgba, GreyAlpha, PaletteWithTransparency, Rgb, Grey, PaletteOpaque, GreyWithTransparentGrey };

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Rgba: return "RGBA";
    case Kind::GreyAlpha: return "grey with alpha";
    case Kind::PaletteWithTransparency: return "palette with tRNS";
    case Kind::Rgb: return "RGB";
    case Kind::Grey: return "grey";
    case Kind::PaletteOpaque: return "palette without tRNS";
    case Kind::GreyWithTransparentGrey: return "grey with a tRNS grey";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind is not named in it.
    return "?";
}

// Where a kind with alpha gets texels of alpha 0 (or, with Half, alpha 128 everywhere);
// every other texel has alpha 255.
enum class Clear { Quarter, OneTexel, LastTexel, None, Half };

// A pattern, transparent where `clear` says if the kind has alpha: palette entry 0 is
// transparent black (half transparent with Half), 1 opaque white, 2 opaque red; a grey
// image with a tRNS grey has grey 0 transparent. Returns the texels the file holds.
RgbaImage writeFixture(const fs::path& path, Kind kind, int width, int height, Clear clearTexels = Clear::Quarter) {
    png_fixture::Picture png;
    png.width = width;
    png.height = height;
    RgbaImage texels(width, height);
    const std::uint8_t clearAlpha = clearTexels == Clear::Half ? 128 : 0;
    switch (kind) {
    case Kind::Rgba: png.colourType = png_fixture::Rgba; break;
    case Kind::GreyAlpha: png.colourType = png_fixture::GreyAlpha; break;
    case Kind::Rgb: png.colourType = png_fixture::Rgb; break;
    case Kind::Grey: png.colourType = png_fixture::Grey; break;
    case Kind::GreyWithTransparentGrey:
        png.colourType = png_fixture::Grey;
        png.transparency = {0, 0};
        break;
    case Kind::PaletteWithTransparency:
        png.colourType = png_fixture::Palette;
        png.palette = {0, 0, 0, 255, 255, 255, 255, 0, 0};
        png.transparency = {clearAlpha};  // entries beyond it are opaque
        break;
    case Kind::PaletteOpaque:
        png.colourType = png_fixture::Palette;
        png.palette = {0, 0, 0, 255, 255, 255, 255, 0, 0};
        break;
    }
    const bool hasAlpha = kind == Kind::Rgba || kind == Kind::GreyAlpha || kind == Kind::PaletteWithTransparency ||
                          kind == Kind::GreyWithTransparentGrey;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool clear = clearTexels == Clear::Quarter    ? x < width / 2 && y < height / 2
                               : clearTexels == Clear::OneTexel ? x == 0 && y == 0
                               : clearTexels == Clear::LastTexel ? x == width - 1 && y == height - 1
                                                                : clearTexels == Clear::Half;
            std::uint8_t* texel = texels.at(x, y);
            if (png.colourType == png_fixture::Palette) {
                const std::uint8_t index = clear ? 0 : std::uint8_t(1 + (x + y) % 2);
                png.samples.push_back(index);
                for (int c = 0; c < 3; ++c) texel[c] = png.palette[index * 3 + c];
                texel[3] = index == 0 && hasAlpha ? clearAlpha : 255;
                continue;
            }
            const int colours = png.colourType == png_fixture::Rgb || png.colourType == png_fixture::Rgba ? 3 : 1;
            for (int c = 0; c < colours; ++c) {
                // Grey 0 is the tRNS grey: only clear texels have it.
                std::uint8_t value = std::uint8_t(x * 7 + y * 3 + c * 50);
                if (kind == Kind::GreyWithTransparentGrey) value = clear ? 0 : std::uint8_t(1 + value % 255);
                png.samples.push_back(value);
                for (int channel = c; channel < (colours == 1 ? 3 : c + 1); ++channel) texel[channel] = value;
            }
            texel[3] = clear && hasAlpha ? clearAlpha : 255;
            if (png.colourType == png_fixture::GreyAlpha || png.colourType == png_fixture::Rgba)
                png.samples.push_back(texel[3]);
        }
    }
    EXPECT_TRUE(png_fixture::write(path.string(), png)) << path;
    return texels;
}

// ---- Refused atlases --------------------------------------------------------------------

struct RefusedCase {
    Kind kind;
    int width, height;
    Clear clear;
    const char* says;  // part of the message
};

TEST_F(Reskin, PackAndPreviewRefuseAWrongSizeOrNoTransparencyAndWriteNothing) {
    constexpr const char* kAllOpaque = "has an alpha channel but not one fully transparent texel, so every piece "
                                       "would be drawn as an opaque box";
    const RefusedCase cases[] = {
        {Kind::Rgb, 1024, 512, Clear::Quarter, "has no alpha channel"},
        {Kind::Grey, 1024, 512, Clear::Quarter, "has no alpha channel"},
        {Kind::PaletteOpaque, 1024, 512, Clear::Quarter, "has no alpha channel"},
        {Kind::Rgba, 1024, 512, Clear::None, kAllOpaque},
        {Kind::GreyAlpha, 1024, 512, Clear::None, kAllOpaque},
        {Kind::PaletteWithTransparency, 1024, 512, Clear::None, kAllOpaque},  // the clear entry unused
        // Half transparent is not transparent: each piece would still be drawn as a box.
        {Kind::Rgba, 1024, 512, Clear::Half, kAllOpaque},
        {Kind::GreyAlpha, 1024, 512, Clear::Half, kAllOpaque},
        {Kind::PaletteWithTransparency, 1024, 512, Clear::Half, kAllOpaque},
        {Kind::Rgba, 1023, 512, Clear::Quarter, "is 1023 x 512 texels; the atlas must be 1024 x 512"},
        {Kind::Rgba, 1024, 1024, Clear::Quarter, "is 1024 x 1024 texels, too large; the atlas must be 1024 x 512"},
        {Kind::Rgba, 512, 256, Clear::Quarter, "is 512 x 256 texels"},
        {Kind::Rgb, 800, 600, Clear::Quarter, "is 800 x 600 texels"},
    };
    const fs::path input = folder / "atlas.png";
    const fs::path absent = folder / "absent.out";
    const fs::path existing = folder / "existing.out";
    const std::string earlier = "an earlier file";
    for (const RefusedCase& c : cases) {
        for (const char* command : {"pack", "preview"}) {
            SCOPED_TRACE(std::string(command) + " of " + kindName(c.kind) + " " + std::to_string(c.width) + " x " +
                         std::to_string(c.height));
            writeFixture(input, c.kind, c.width, c.height, c.clear);
            std::ofstream(existing, std::ios::binary) << earlier;

            for (const fs::path& output : {absent, existing}) {
                const ToolRun run = runTool(command, input, output);
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_NE(run.all().find(c.says), std::string::npos) << run.all();
                EXPECT_NE(run.all().find("Nothing was written"), std::string::npos) << run.all();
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
    // The message has to name the file as it was given on the command line, so a user who passes
    // several paths can tell which one was meant.
    EXPECT_NE(run.all().find(input.string()), std::string::npos) << run.all();
    EXPECT_FALSE(fs::exists(folder / "out.txd"));
}

// ---- Accepted atlases ---------------------------------------------------------------------

// Every kind with transparency packs, down to a single transparent texel, and the
// dictionary holds the image as RGBA with its transparent texels at alpha 0.
TEST_F(Reskin, PackTakesEveryKindWithTransparency) {
    const std::pair<Kind, Clear> cases[] = {
        {Kind::Rgba, Clear::Quarter},
        {Kind::GreyAlpha, Clear::Quarter},
        {Kind::PaletteWithTransparency, Clear::Quarter},
        {Kind::GreyWithTransparentGrey, Clear::Quarter},
        {Kind::Rgba, Clear::OneTexel},
        {Kind::Rgba, Clear::LastTexel},  // the rule looks at every texel, the last one too
    };
    for (const auto& [kind, clear] : cases) {
        SCOPED_TRACE(std::string(kindName(kind)) + (clear == Clear::OneTexel    ? ", one transparent texel"
                                                    : clear == Clear::LastTexel ? ", only the last texel transparent"
                                                                                : ""));
        const fs::path input = folder / "atlas.png";
        const fs::path output = folder / "speedometer.txd";
        const RgbaImage expected = writeFixture(input, kind, 1024, 512, clear);
        const ToolRun run = runTool("pack", input, output);
        ASSERT_EQ(run.exitCode, 0) << run.all();

        std::string error;
        DictionaryTexture texture;
        ASSERT_TRUE(readTextureDictionaryFile(output.string(), texture, error)) << error;
        EXPECT_TRUE(texture.image.texels == expected.texels);
        const bool last = clear == Clear::LastTexel;
        EXPECT_EQ(texture.image.at(last ? 1023 : 0, last ? 511 : 0)[3], 0) << "the transparent texel";
        EXPECT_EQ(texture.image.at(last ? 0 : 1023, last ? 0 : 511)[3], 255);
        fs::remove(output);
    }
}

// Declared ahead of its definition because the gamma test below already uses it. The default for
// the options stands here and may not be repeated at the definition.
RgbaImage preview(const fs::path& atlas, const fs::path& picture, const std::vector<std::string>& options = {});

// The committed atlas as another kind of PNG, the way an image editor may save it: grey
// is its red channel, 16 bits are each value times 257.
png_fixture::Picture pictureOf(const RgbaImage& image, png_fixture::ColourType type, int bitDepth) {
    png_fixture::Picture png;
    png.width = image.width;
    png.height = image.height;
    png.colourType = type;
    png.bitDepth = bitDepth;
    // The factor 257 maps 0 to 0 and 255 to 65535, and repeats the byte in both halves: 100
    // becomes 25700, which is 0x6464. A reader that scales correctly gets the same byte back.
    const int scale = bitDepth == 16 ? 257 : 1;
    for (std::size_t i = 0; i < image.texels.size(); i += 4) {
        const std::uint8_t* t = &image.texels[i];
        // Any type other than Rgba takes the second branch and gets two samples per texel, so the
        // function suits Rgba and GreyAlpha and no other colour type.
        if (type == png_fixture::Rgba) png.samples.insert(png.samples.end(), {std::uint16_t(t[0] * scale),
                     std::uint16_t(t[1] * scale), std::uint16_t(t[2] * scale), std::uint16_t(t[3] * scale)});
        else png.samples.insert(png.samples.end(), {std::uint16_t(t[0] * scale), std::uint16_t(t[3] * scale)});
    }
    return png;
}

// The image is taken by value, so the caller's atlas stays as it is. Red is copied into green and
// blue and alpha is kept, which matches the samples pictureOf writes for a grey image.
RgbaImage greyOf(RgbaImage image) {
    for (std::size_t i = 0; i < image.texels.size(); i += 4) image.texels[i + 1] = image.texels[i + 2] = image.texels[i];
    return image;
}

// The committed atlas in at most 256 colours, as a palette with a tRNS chunk: two bits of
// each of red, green, blue and alpha, so alpha 0 stays 0.
png_fixture::Picture paletteOf(const RgbaImage& image, RgbaImage& expected) {
    png_fixture::Picture png;
    png.width = image.width;
    png.height = image.height;
    png.colourType = png_fixture::Palette;
    // The palette holds each combination of four levels in four channels, with red in the highest
    // two bits of the index and alpha in the lowest two. Multiplying by 85 spreads the levels 0 to
    // 3 over 0, 85, 170 and 255.
    for (int index = 0; index < 256; ++index) {
        for (int shift : {6, 4, 2}) png.palette.push_back(std::uint8_t(((index >> shift) & 3) * 85));
        png.transparency.push_back(std::uint8_t((index & 3) * 85));
    }
    expected = RgbaImage(image.width, image.height);
    for (std::size_t i = 0; i < image.texels.size(); i += 4) {
        const std::uint8_t* t = &image.texels[i];
        // The top two bits of each channel make the index. Texel (200, 100, 50, 255) gives levels
        // 3, 1, 0 and 3, so index 192 + 16 + 0 + 3 = 211, which the palette turns into (255, 85,
        // 0) with alpha 255.
        const int index = (t[0] >> 6) << 6 | (t[1] >> 6) << 4 | (t[2] >> 6) << 2 | (t[3] >> 6);
        png.samples.push_back(std::uint16_t(index));
        for (int c = 0; c < 3; ++c) expected.texels[i + std::size_t(c)] = png.palette[std::size_t(index) * 3 + std::size_t(c)];
        // The expected image takes its alpha from the same table as the file. Alpha below 64 falls
        // to 0, so the picture keeps fully transparent texels and is not refused.
        expected.texels[i + 3] = png.transparency[std::size_t(index)];
    }
    return png;
}

// Whatever kind of PNG holds them, the tool packs the texel values themselves: no gamma or
// colour conversion, 16 bits scaled to 8. The committed atlas at 16 bits with a gAMA chunk
// packs to exactly the shipped dictionary and previews to exactly the README's dial.
TEST_F(Reskin, PackTakesTheTexelValuesTheFileHolds) {
    const RgbaImage& atlas = committedAtlas();
    png_fixture::Picture sixteenBit = pictureOf(atlas, png_fixture::Rgba, 16);
    sixteenBit.gamma = 45455;  // 1 / 2.2, as editors write it
    RgbaImage paletteTexels;
    const png_fixture::Picture palette = paletteOf(atlas, paletteTexels);
    struct Case {
        const char* name;
        png_fixture::Picture png;
        RgbaImage texels;
    };
    // The first case must stay first: the comparison with the shipped file below picks it out by
    // its address, and it is the one whose texels are exactly the committed atlas.
    const Case cases[] = {
        {"16-bit RGBA with gAMA", sixteenBit, atlas},
        {"grey with alpha", pictureOf(atlas, png_fixture::GreyAlpha, 8), greyOf(atlas)},
        {"16-bit grey with alpha", pictureOf(atlas, png_fixture::GreyAlpha, 16), greyOf(atlas)},
        {"palette with tRNS", palette, paletteTexels},
    };
    const std::string shipped = fileContent(PACKED_TXD);
    // Without this check an absent file would read as an empty string, and the message about a
    // difference would then hide the real cause.
    ASSERT_FALSE(shipped.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = folder / "atlas.png";
        const fs::path output = folder / "speedometer.txd";
        ASSERT_TRUE(png_fixture::write(input.string(), c.png));
        const ToolRun run = runTool("pack", input, output);
        ASSERT_EQ(run.exitCode, 0) << run.all();
        // The expected bytes come from the dictionary writer called in this process on the texels
        // as they should be. Whatever differs is then due to how the tool read the PNG or passed
        // it on.
        const std::vector<std::uint8_t> expected = writeTextureDictionary("speedometer", c.texels);
        EXPECT_TRUE(fileContent(output) == std::string(expected.begin(), expected.end()));
        if (&c == &cases[0]) {
            EXPECT_TRUE(fileContent(output) == shipped) << "not the shipped speedometer.txd";
            const fs::path picture = folder / "preview.png";
            // The returned image is not needed. The helper itself checks the exit code and that
            // the picture can be read, and the files are then compared byte for byte.
            preview(input, picture);
            EXPECT_TRUE(fileContent(picture) == fileContent(fs::path(DOCS_PICTURES) / "dial-speed-0.5-gear-3.png"));
        }
    }
}

// The nearest value is the sample divided by 257 and rounded. 128 / 257 is just under a half and
// gives 0, 129 just over and gives 1; 25828 and 25829 lie on either side of 100.5. Taking the high
// byte would turn 0xFF00 into 255, but 65280 / 257 is 254.01.
TEST(PngReading, SixteenBitSamplesGoToTheNearestEightBitValue) {
    const std::uint16_t samples[] = {0, 128, 129, 25700, 25828, 25829, 0xFF00, 0xFFFF};
    const std::uint8_t nearest[] = {0, 0, 1, 100, 100, 101, 254, 255};
    png_fixture::Picture png;
    png.width = 8;
    png.height = 1;
    png.colourType = png_fixture::GreyAlpha;
    png.bitDepth = 16;
    for (const std::uint16_t sample : samples) png.samples.insert(png.samples.end(), {sample, 0xFFFF});
    const std::vector<std::uint8_t> bytes = png_fixture::encode(png);
    RgbaImage image;
    bool hasTransparency = false;
    std::string reason;
    ASSERT_TRUE(decodePng(bytes.data(), bytes.size(), image, hasTransparency, reason)) << reason;
    // Each alpha sample here is 65535, so the flag tells that the file has an alpha channel, not
    // that some texel is transparent. The refusal of an image with an opaque alpha channel is a
    // separate matter.
    EXPECT_TRUE(hasTransparency);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(image.at(x, 0)[0], nearest[x]) << "sample " << samples[x];
}

// ---- What cannot be read or written -------------------------------------------------------

struct MessageCase {
    std::vector<std::string> arguments;  // {f} stands for the test's folder
    std::string says;                    // the whole message, {f} likewise
};

TEST_F(Reskin, AnInputThatCannotBeReadOrAnOutputThatCannotBeWrittenIsNamedWithWhatToDo) {
    constexpr const char* kPngAdvice =
        " Open it in an image editor and save it as a PNG picture, keeping its transparency. Nothing was written.";
    const std::string atlas = fileContent(SPEEDOMETER_ATLAS_PNG);
    std::ofstream(folder / "photo.png", std::ios::binary) << "\xFF\xD8\xFF\xE0" << std::string(600, 'j');
    std::ofstream(folder / "cut.png", std::ios::binary) << atlas.substr(0, atlas.size() / 2);
    std::ofstream(folder / "atlas.png", std::ios::binary) << atlas;
    fs::create_directories(folder / "sub");
    // A picture far too large: the header of a 16384 x 16384 16-bit RGBA PNG, then the
    // start of its data.
    const std::string hugeHeader("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x40\0\0\0\x40\0\x10\x06\0\0\0", 29);
    std::ofstream(folder / "huge.png", std::ios::binary) << hugeHeader << std::string(4 + 12, '\0');
    {
        // Over 64 MB, without taking the disk: a sparse file.
        std::ofstream(folder / "big.png", std::ios::binary) << atlas;
        fs::resize_file(folder / "big.png", 65u * 1024u * 1024u);
    }
    const std::string notDictionary = "it is not a texture dictionary this tool can unpack (not a texture dictionary)."
                                      " Name a speedometer.txd that came with the plug-ins or that this tool packed."
                                      " Nothing was written.";
    const MessageCase cases[] = {
        {{"pack", "{f}/photo.png", "{f}/out.txd"},
         std::string("Cannot read {f}/photo.png: it is a JPEG picture, not a PNG picture.") + kPngAdvice},
        {{"preview", "{f}/photo.png", "{f}/out.png"},
         std::string("Cannot read {f}/photo.png: it is a JPEG picture, not a PNG picture.") + kPngAdvice},
        {{"pack", "{f}/cut.png", "{f}/out.txd"},
         std::string("Cannot read {f}/cut.png: the PNG picture is damaged or cut short.") + kPngAdvice},
        {{"pack", "{f}/absent.png", "{f}/out.txd"},
         "Cannot read {f}/absent.png: there is no such file. Check the name and the folder of the file. "
         "Nothing was written."},
        {{"pack", "{f}/sub", "{f}/out.txd"},
         "Cannot read {f}/sub: it is a folder. Name a file in it instead. Nothing was written."},
        {{"unpack", "{f}/atlas.png", "{f}/out.png"}, "Cannot read {f}/atlas.png: " + notDictionary},
        {{"pack", "{f}/huge.png", "{f}/out.txd"},
         "{f}/huge.png is 16384 x 16384 texels, too large; the atlas must be 1024 x 512, because the plug-in finds "
         "every piece at a fixed texel position. Start from a copy of the shipped atlas.png (or unpack the shipped "
         "speedometer.txd) and keep its size. Nothing was written."},
        {{"pack", "{f}/big.png", "{f}/out.txd"},
         "Cannot read {f}/big.png: it is larger than 64 MB, far too large for an atlas or a texture dictionary. An "
         "atlas of 1024 x 512 takes a few MB at most as a PNG picture, and speedometer.txd about 2 MB: save the "
         "picture again as a PNG of 1024 x 512, without layers or anything else in it. Nothing was written."},
        {{"pack", "{f}/atlas.png", "/dev/full"},
         "Cannot write /dev/full: the disk is full. Close any program that has the file open, or write it into a "
         "folder of your own (such as Documents) and copy it into place from there: a game under Program Files "
         "takes administrator rights to copy into. /dev/full may be incomplete now: write it again."},
    };
    const auto filled = [&](std::string text) {
        for (std::size_t at; (at = text.find("{f}")) != std::string::npos;) text.replace(at, 3, folder.string());
        return text;
    };
    for (const MessageCase& c : cases) {
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) arguments.push_back(filled(argument));
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, filled(c.says) + "\n");
        EXPECT_TRUE(run.printed.empty()) << run.printed;
        EXPECT_FALSE(fs::exists(folder / "out.txd") || fs::exists(folder / "out.png"));
    }
}

TEST(FileIdentity, TheSameFileHasTheSameDeviceAndTheSameInode) {
    struct Case {
        FileIdentity a, b;
        bool same;
    };
    // The large device number has 1 in its low 32 bits, so it would equal device 1 if it were cut
    // to 32 bits on the way. Each pair is compared both ways round, as the answer may not depend
    // on the order.
    const Case cases[] = {
        {{1, 5}, {1, 5}, true},
        {{1, 5}, {2, 5}, false},  // the same inode number on another file system
        {{1, 5}, {1, 6}, false},
        {{0x8000000000000001u, 5}, {1, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a.device) + ":" + std::to_string(c.a.inode) + " and " +
                     std::to_string(c.b.device) + ":" + std::to_string(c.b.inode));
        EXPECT_EQ(sameFile(c.a, c.b), c.same);
        EXPECT_EQ(sameFile(c.b, c.a), c.same);
    }
}

// ---- The file written ---------------------------------------------------------------------

// The three commands that read one file and write another, with an input of each kind.
struct Command {
    const char* name;
    const char* inputName;
};
// The names mix upper and lower case on purpose: the test of another spelling turns them into
// upper case, which has to give a different name.
const Command kReadingCommands[] = {{"pack", "Atlas.png"}, {"unpack", "Speedometer.txd"}, {"preview", "Atlas.png"}};

// The input of `command` at folder/inputName: the committed atlas, or its dictionary.
void writeInput(const fs::path& folder, const Command& command) {
    const fs::path path = folder / command.inputName;
    std::string error;
    // A failed ASSERT leaves this helper and not the test that called it. A caller that depends on
    // the file has to check for itself, as the overwrite test does by asserting that the content
    // is not empty.
    if (std::string(command.name) == "unpack")
        ASSERT_TRUE(writeOutputFile(path.string(), writeTextureDictionary("speedometer", committedAtlas()), error))
            << error;
    else
        ASSERT_TRUE(writePng(path.string(), committedAtlas(), true, error)) << error;
}

std::string upperCase(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Whether the folder's file system finds `name` by another case too.
bool foldsCase(const fs::path& folder, const std::string& name) { return fs::exists(folder / upperCase(name)); }

// The input named however a reskinner might name it, run in the input's folder: {in} is the
// input's name, {IN} the same in upper case, {abs} its absolute path.
struct SameFileCase {
    const char* spelling;
    const char* input;
    const char* output;
};

std::string spelled(std::string pattern, const fs::path& folder, const std::string& name) {
    // Just the file name is put in upper case, not the path before it, so the test asks about the
    // case of one name in one folder.
    const std::pair<std::string, std::string> words[] = {
        {"{in}", name}, {"{IN}", upperCase(name)}, {"{abs}", (folder / name).string()}};
    for (const auto& [word, text] : words)
        for (std::size_t at; (at = pattern.find(word)) != std::string::npos;) pattern.replace(at, word.size(), text);
    return pattern;
}

TEST_F(Reskin, EveryCommandRefusesToWriteOverItsInputHoweverItIsNamed) {
    const SameFileCase cases[] = {
        {"the same name", "{in}", "{in}"},
        {"./", "{in}", "./{in}"},
        {"the absolute path", "{in}", "{abs}"},
        {"a folder and ..", "{in}", "sub/../{in}"},
        {"a doubled slash", "{in}", ".//{in}"},
        {"a symlink to the input", "{in}", "symlink"},
        {"the input through a symlink", "symlink", "{in}"},
        {"a hard link to the input", "{in}", "hardlink"},
        {"a symlink to the input's folder", "{in}", "here/{in}"},
        {"another case, where the file system ignores case", "{in}", "{IN}"},
    };
    // Each command works in a folder of its own, with the two symlinks, the hard link and the
    // empty folder around its input. A file changed under one command cannot disturb the next.
    for (const Command& command : kReadingCommands) {
        const fs::path work = folder / command.name;
        fs::create_directories(work / "sub");
        writeInput(work, command);
        // The target is a bare name, which the system resolves from the folder that holds the
        // link, not from the test's working directory. In the same way, the link named here points
        // at its own folder, so here/Atlas.png is the input itself.
        fs::create_symlink(command.inputName, work / "symlink");
        fs::create_hard_link(work / command.inputName, work / "hardlink");
        fs::create_directory_symlink(".", work / "here");
        const std::string before = fileContent(work / command.inputName);
        ASSERT_FALSE(before.empty());

        for (const SameFileCase& c : cases) {
            SCOPED_TRACE(std::string(command.name) + ", " + c.spelling);
            const std::string output = spelled(c.output, work, command.inputName);
            // Where the file system tells case apart, the upper-case name belongs to no file. The
            // command would then rightly succeed and create it, so the case is passed over there.
            if (std::string(c.output) == "{IN}" && !foldsCase(work, command.inputName)) continue;
            const ToolRun run = runToolIn(work, {command.name, spelled(c.input, work, command.inputName), output});
            EXPECT_EQ(run.exitCode, 1) << run.all();
            // The message must repeat the output just as it was typed, with its dots and slashes,
            // and not in a resolved form that the user would not recognise.
            EXPECT_NE(run.errors.find("Cannot write " + output + ": it is "), std::string::npos) << run.errors;
            EXPECT_NE(run.errors.find("and writing it would replace it. Name another file to write."),
                      std::string::npos)
                << run.errors;
            EXPECT_NE(run.errors.find("Nothing was written"), std::string::npos) << run.errors;
            EXPECT_TRUE(run.printed.empty()) << run.printed;
            // Checked after each spelling, not once at the end, so that the trace names the
            // spelling that did the damage.
            EXPECT_TRUE(fileContent(work / command.inputName) == before) << "the input was changed";
        }
        // Equal content alone would not show a tool that writes a new file and renames it over the
        // old name. The name would then lead to a new inode, and the count of links at it would
        // fall from 2 to 1.
        EXPECT_EQ(fs::hard_link_count(work / command.inputName), 2u) << "the hard link was replaced";
        EXPECT_TRUE(fs::is_symlink(work / "symlink")) << "the symlink was replaced";
    }
}

// A different file of the same content is no refusal: files are told apart by identity.
TEST_F(Reskin, ACopyOfTheInputIsAnotherFile) {
    // The copy has the same bytes as the input but an inode of its own, so the command may
    // overwrite it. A check that compared contents would refuse here.
    for (const Command& command : kReadingCommands) {
        SCOPED_TRACE(command.name);
        const fs::path work = folder / command.name;
        fs::create_directories(work);
        writeInput(work, command);
        fs::copy_file(work / command.inputName, work / "copy");
        const ToolRun run = runToolIn(work, {command.name, command.inputName, "copy"});
        EXPECT_EQ(run.exitCode, 0) << run.all();
    }
}

struct OutputFolderCase {
    const char* output;  // in the test's folder, where "Atlas.png" is a file
    const char* says;
    const char* notCreated;  // a path that must not exist afterwards, or nothing
};

TEST_F(Reskin, AnOutputInAMissingFolderOrOnAFolderIsRefused) {
    // For a nested path the message names the whole parent folder, missing/deeper, while the check
    // afterwards looks at the topmost one. If the tool created folders on its way, missing would
    // exist. Atlas.png/out tries a parent that exists but is a file.
    const OutputFolderCase cases[] = {
        {"missing/out", "Cannot write missing/out: the folder missing does not exist. Create the folder first", "missing"},
        {"missing/deeper/out", "Cannot write missing/deeper/out: the folder missing/deeper does not exist", "missing"},
        {"Atlas.png/out", "Cannot write Atlas.png/out: Atlas.png is not a folder.", nullptr},
        {".", "Cannot write .: it is a folder. Name the file to write", nullptr},
        {"sub", "Cannot write sub: it is a folder", nullptr},
    };
    for (const Command& command : kReadingCommands) {
        const fs::path work = folder / command.name;
        fs::create_directories(work / "sub");
        writeInput(work, command);
        // The unpack command reads Speedometer.txd, so without this second call its folder would
        // have no Atlas.png and the case of a file used as a folder would meet a path that does
        // not exist.
        writeInput(work, {"pack", "Atlas.png"});
        for (const OutputFolderCase& c : cases) {
            SCOPED_TRACE(std::string(command.name) + " into " + c.output);
            const ToolRun run = runToolIn(work, {command.name, command.inputName, c.output});
            EXPECT_EQ(run.exitCode, 1) << run.all();
            EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
            EXPECT_NE(run.errors.find("Nothing was written"), std::string::npos) << run.errors;
            // The pointer is null where the path named in the case exists beforehand and must go
            // on existing, so there is nothing whose absence could be checked.
            if (c.notCreated) {
                EXPECT_FALSE(fs::exists(work / c.notCreated));
            }
        }
        // Given the folder sub as output, a tool might put a file of its own choosing into it. The
        // folder has to stay empty instead.
        EXPECT_TRUE(fs::is_empty(work / "sub"));
    }
}

struct WrittenCase {
    std::vector<std::string> arguments;  // {output} stands for the file written
    const char* what;                    // what the line says was written
};

// One line on stdout names the file and its size, and says whether a file was there before;
// nothing goes to stderr.
TEST_F(Reskin, EveryCommandSaysWhatItWroteInOneLine) {
    const fs::path atlas = folder / "Atlas.png";
    const fs::path dictionary = folder / "Speedometer.txd";
    writeInput(folder, {"pack", "Atlas.png"});
    writeInput(folder, {"unpack", "Speedometer.txd"});
    const WrittenCase cases[] = {
        {{"draw", "{output}"}, "the atlas, 1024 x 512 texels"},
        {{"pack", atlas.string(), "{output}"}, "the texture dictionary of " },
        {{"unpack", dictionary.string(), "{output}"}, "the atlas of "},
        {{"preview", atlas.string(), "{output}"}, "the dial at speed 0.5 in gear 3 with "},
        {{"preview", atlas.string(), "{output}", "--speed", "1.20", "--gear", "0"}, "the dial at speed 1.2 in gear 0 with "},
    };
    for (const WrittenCase& c : cases) for (const bool earlier : {false, true}) {
        const fs::path output = folder / ("written-by-" + c.arguments[0]);
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments)
            if (argument == "{output}") argument = output.string();
        SCOPED_TRACE(arguments[0] + (earlier ? ", over an earlier file" : ""));
        if (earlier) std::ofstream(output) << "an earlier file";  // replaced: it is no input

        const ToolRun run = runTool(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.all();
        EXPECT_TRUE(run.errors.empty()) << run.errors;
        const std::string line = (earlier ? "Replaced " : "Wrote ") + output.string() + ": " + c.what;
        EXPECT_EQ(run.printed.compare(0, line.size(), line), 0) << run.printed;
        const std::string end = ", " + std::to_string(fs::file_size(output)) + " bytes.\n";
        EXPECT_TRUE(run.printed.size() > end.size() &&
                    run.printed.compare(run.printed.size() - end.size(), end.size(), end) == 0)
            << run.printed << " does not end in " << end;
        EXPECT_EQ(std::count(run.printed.begin(), run.printed.end(), '\n'), 1) << run.printed;
        fs::remove(output);
    }
}

// ---- The drop form ---------------------------------------------------------------------

// The names of the files in `folder`, sorted: what a run left there.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::string line;
    for (const char c : text) {
        if (c != '\n') line += c;
        else result.push_back(line), line.clear();
    }
    return result;
}

// A picture dropped onto the tool, however its name is written: the dictionary and the
// preview beside it, a line for each, and last where the dictionary goes.
TEST_F(Reskin, ADroppedPictureGivesTheDictionaryAndThePreviewBesideIt) {
    for (const char* name : {"my atlas.png", "ATLAS.PNG", "Skin.Png"}) {
        SCOPED_TRACE(name);
        const fs::path work = tool_tests::newWorkFolder(folder.string() + "/drop");
        const fs::path atlas = work / name;
        fs::copy_file(SPEEDOMETER_ATLAS_PNG, atlas);
        const ToolRun run = runTool({atlas.string()});
        ASSERT_EQ(run.exitCode, 0) << run.all();
        EXPECT_TRUE(run.errors.empty()) << run.errors;
        const std::string stem = fs::path(name).stem().string();
        const fs::path dictionary = work / "speedometer.txd", picture = work / (stem + "-preview.png");
        const std::vector<std::string> printed = lines(run.printed);
        ASSERT_EQ(printed.size(), 3u) << run.printed;
        EXPECT_EQ(printed[0].rfind("Wrote " + dictionary.string() + ": the texture dictionary of " + atlas.string() +
                                       ", 1024 x 512 texels, 2097320 bytes.",
                                   0),
                  0u)
            << printed[0];
        EXPECT_EQ(printed[1].rfind("Wrote " + picture.string() + ": the dial at speed 0.5 in gear 3 with ", 0), 0u)
            << printed[1];
        EXPECT_EQ(printed[2], "Look at " + picture.string() + "; once the dial looks right, copy speedometer.txd into "
                              "the models folder of the game, beside the other .txd files there.");
        EXPECT_TRUE(fileContent(dictionary) == fileContent(PACKED_TXD));
        EXPECT_TRUE(fileContent(picture) == fileContent(fs::path(DOCS_PICTURES) / "dial-speed-0.5-gear-3.png"));
        std::vector<std::string> written{name, "speedometer.txd", stem + "-preview.png"};
        std::sort(written.begin(), written.end());
        EXPECT_EQ(filesIn(work), written);
    }
}

// The files a drop is refused for, in the words that say what to do.
TEST_F(Reskin, ADropThatIsNoOnePictureSaysWhatToDo) {
    for (const char* name : {"atlas.png", "second.png", "skin.psd", "photo.JPG"})
        fs::copy_file(SPEEDOMETER_ATLAS_PNG, folder / name);
    const std::string f = folder.string() + "/";
    struct Case {
        std::vector<std::string> arguments;
        std::string says;  // the first line
    };
    const Case cases[] = {
        {{f + "skin.psd"}, "Cannot use " + f + "skin.psd: it is a Photoshop file, and the tool packs PNG pictures. "
                           "Open it in your image editor, save it as PNG with transparency (keeping the size, 1024 x "
                           "512), and drop the .png file. Nothing was written."},
        {{f + "photo.JPG"}, "Cannot use " + f + "photo.JPG: it is a JPEG picture, and the tool packs PNG pictures."},
        {{f + "atlas.png", f + "second.png"},
         "Cannot use 2 files at once: drop one picture at a time (or one speedometer.txd). Nothing was written."},
        {{f + "atlas.png", f + "second.png", f + "skin.psd"}, "Cannot use 3 files at once: drop one picture at a time"},
        {{}, "usage: speedometer_atlas "},
    };
    const std::vector<std::string> before = filesIn(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arguments.size()) + " arguments");
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << run.all();
        EXPECT_EQ(run.errors.rfind(c.says, 0), 0u) << run.errors;
        EXPECT_TRUE(run.printed.empty()) << run.printed;
        EXPECT_EQ(filesIn(folder), before);
    }
}

// A picture, edited and dropped again: the speedometer.txd of the earlier drop is replaced,
// and the output says so. One this tool did not write from that picture (someone else's
// skin, unpacked and painted over; a dictionary of another tool) is kept under a backup name
// that the output gives, and a backup is never replaced.
TEST_F(Reskin, ADropKeepsAnEarlierDictionaryItDidNotWriteFromThatPicture) {
    const fs::path atlas = folder / "speedometer.png";
    const fs::path dictionary = folder / "speedometer.txd";
    const std::string theirs = fileContent(PACKED_TXD);
    std::ofstream(dictionary, std::ios::binary) << theirs;

    // Someone else's skin: unpacked, painted over, dropped.
    ASSERT_EQ(runTool({dictionary.string()}).exitCode, 0);
    RgbaImage painted = committedAtlas();
    for (int x = 0; x < 291; ++x) painted.at(x, 145)[0] ^= 0xFF;
    std::string error;
    ASSERT_TRUE(writePng(atlas.string(), painted, true, error)) << error;
    const ToolRun first = runTool({atlas.string()});
    ASSERT_EQ(first.exitCode, 0) << first.all();
    const fs::path backup = folder / "speedometer-backup.txd";
    EXPECT_EQ(lines(first.printed).at(0), "Kept the earlier " + dictionary.string() + " as " + backup.string() +
                                              ": it was not packed from speedometer.png by this tool.");
    EXPECT_EQ(lines(first.printed).at(1).rfind("Wrote " + dictionary.string() + ": ", 0), 0u) << first.printed;
    EXPECT_TRUE(fileContent(backup) == theirs);
    const std::vector<std::uint8_t> paintedDictionary = writeTextureDictionary("speedometer", painted);
    EXPECT_TRUE(fileContent(dictionary) == std::string(paintedDictionary.begin(), paintedDictionary.end()));

    // Painted again and dropped again: the drop's own dictionary goes, said so.
    for (int x = 0; x < 291; ++x) painted.at(x, 146)[1] ^= 0xFF;
    ASSERT_TRUE(writePng(atlas.string(), painted, true, error)) << error;
    const ToolRun again = runTool({atlas.string()});
    ASSERT_EQ(again.exitCode, 0) << again.all();
    EXPECT_EQ(lines(again.printed).at(0).rfind("Replaced " + dictionary.string() + ": the texture dictionary of ", 0),
              0u)
        << again.printed;
    EXPECT_EQ(lines(again.printed).at(1).rfind("Replaced " + (folder / "speedometer-preview.png").string(), 0), 0u)
        << again.printed;
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"speedometer-backup.txd", "speedometer-preview.png",
                                                         "speedometer.png", "speedometer.txd"}));

    // A dictionary from elsewhere dropped beside it, the preview still there: kept too, and
    // the first backup stays as it was.
    const std::string other = "a texture dictionary of another tool";
    std::ofstream(dictionary, std::ios::binary) << other;
    const ToolRun third = runTool({atlas.string()});
    ASSERT_EQ(third.exitCode, 0) << third.all();
    const fs::path second = folder / "speedometer-backup-2.txd";
    EXPECT_EQ(lines(third.printed).at(0), "Kept the earlier " + dictionary.string() + " as " + second.string() +
                                              ": it was not packed from speedometer.png by this tool.");
    EXPECT_EQ(fileContent(second), other);
    EXPECT_TRUE(fileContent(backup) == theirs);
}

// A drop whose preview cannot be written writes neither file: the dictionary beside the
// picture, there or not, is as it was, and no other file is left.
TEST_F(Reskin, ADropWhosePreviewCannotBeWrittenWritesNothing) {
    const std::string earlier = "an earlier texture dictionary";
    for (const bool earlierDictionary : {false, true}) {
        for (const char* blocker : {"read-only", "folder"}) {
            SCOPED_TRACE(std::string("preview is a ") + blocker + (earlierDictionary ? ", earlier dictionary" : ""));
            const fs::path work = tool_tests::newWorkFolder(folder.string() + "/blocked");
            const fs::path atlas = work / "atlas.png", picture = work / "atlas-preview.png";
            fs::copy_file(SPEEDOMETER_ATLAS_PNG, atlas);
            if (earlierDictionary) std::ofstream(work / "speedometer.txd", std::ios::binary) << earlier;
            if (std::string(blocker) == "folder") fs::create_directory(picture);
            else {
                std::ofstream(picture, std::ios::binary) << "an earlier preview";
                fs::permissions(picture, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            }
            const std::vector<std::string> before = filesIn(work);

            const ToolRun run = runTool({atlas.string()});
            EXPECT_EQ(run.exitCode, 1) << run.all();
            EXPECT_TRUE(run.printed.empty()) << run.printed;
            const std::string reason = std::string(blocker) == "folder"
                                           ? "it is a folder. Name the file to write, in it or elsewhere."
                                           : "your account may not write there, or the file is read-only. Close any "
                                             "program that has the file open, or move the picture into a folder of "
                                             "your own (such as Documents) and drop it again.";
            EXPECT_EQ(run.errors, "Cannot write " + picture.string() + ": " + reason + " Nothing was written.\n");
            EXPECT_EQ(filesIn(work), before);
            if (earlierDictionary) {
                EXPECT_EQ(fileContent(work / "speedometer.txd"), earlier);
            }
            if (std::string(blocker) != "folder") {
                EXPECT_EQ(fileContent(picture), "an earlier preview");
                fs::permissions(picture, fs::perms::owner_write, fs::perm_options::add);
            }
        }
    }
}

// ---- The picture of the cells ---------------------------------------------------------------

// The kit's picture of the atlas: every cell outlined on its outermost texels, a cross where
// the needle turns, and elsewhere the atlas over a grey checkerboard.
TEST_F(Reskin, TheCellsPictureOutlinesEveryCellAndMarksThePivot) {
    const fs::path picture = folder / "atlas-cells.png";
    const ToolRun run = runTool({"cells", SPEEDOMETER_ATLAS_PNG, picture.string()});
    ASSERT_EQ(run.exitCode, 0) << run.all();
    RgbaImage cells;
    std::string error;
    ASSERT_TRUE(readPng(picture.string(), cells, error)) << error;
    ASSERT_EQ(cells.width, kAtlasWidth);
    ASSERT_EQ(cells.height, kAtlasHeight);
    const auto is = [&](int x, int y, int r, int g, int b) {
        const std::uint8_t* p = cells.at(x, y);
        return p[0] == r && p[1] == g && p[2] == b;
    };
    for (const AtlasCell& cell : allAtlasCells()) {
        SCOPED_TRACE(cell.name);
        for (const auto& [x, y] : {std::pair{cell.x0, cell.y0}, {cell.x1 - 1, cell.y0}, {cell.x0, cell.y1 - 1},
                                   {cell.x1 - 1, cell.y1 - 1}, {(cell.x0 + cell.x1) / 2, cell.y0}})
            EXPECT_TRUE(is(x, y, 255, 0, 255)) << x << ", " << y;
    }
    // The needle turns 29.5 texels below its cell, on the cell's centre line.
    for (const auto& [x, y] : {std::pair{666, 147}, {660, 147}, {672, 147}, {666, 141}, {666, 153}})
        EXPECT_TRUE(is(x, y, 0, 255, 255)) << x << ", " << y;
    // Inside a cell and outside every one: the atlas over the checkerboard.
    const RgbaImage& atlas = committedAtlas();
    for (const auto& [x, y] : {std::pair{145, 145}, {300, 145}, {1010, 300}, {700, 250}, {40, 380}}) {
        const std::uint8_t* texel = atlas.at(x, y);
        const int grey = (x / 16 + y / 16) % 2 ? 0x66 : 0x99;
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(cells.at(x, y)[channel], (texel[channel] * texel[3] + grey * (255 - texel[3])) / 255.0, 1.0)
                << x << ", " << y << ", channel " << channel;
    }
}

// ---- A full disk ----------------------------------------------------------------------------

// Whether this system lets a test mount a small disk of its own, in a user and mount
// namespace of its own.
bool smallDisksPossible() {
    static const bool possible = std::system("unshare -rm true >/dev/null 2>&1") == 0;
    return possible;
}

// Runs `script` as root of a user and mount namespace of its own (unshare -rm), where it
// may mount what it likes, seen by nothing else; its output is the run's printed text and
// `errors` (the file its script sends the tool's standard error to) its errors.
ToolRun runInMountNamespace(const std::string& script, const fs::path& errors) {
    ToolRun run;
    FILE* pipe = popen(("unshare -rm sh -c " + quoted(script)).c_str(), "r");
    if (!pipe) return run;
    char chunk[256];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.printed.append(chunk, count);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = fileContent(errors);
    return run;
}

// Runs the tool with `arguments` ({disk} standing for the disk's folder) on a disk of
// `kilobytes` holding a copy of the files in `seed`; what the disk holds afterwards is
// copied into `result`. The disk is `work`/disk, seen only by the run.
ToolRun runOnSmallDisk(const fs::path& work, const fs::path& seed, std::size_t kilobytes,
                       const std::vector<std::string>& arguments, const fs::path& result) {
    const fs::path disk = work / "disk";
    fs::create_directories(disk);
    fs::create_directories(result);
    std::string tool = SPEEDOMETER_ATLAS_TOOL;
    for (std::string argument : arguments) {
        for (std::size_t at; (at = argument.find("{disk}")) != std::string::npos;) argument.replace(at, 6, disk.string());
        tool += " " + reskin::quoted(argument);
    }
    const fs::path errors = work / "errors.txt";
    const std::string script = "mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k none " +
                               quoted(disk.string()) + " || exit 99; cp -a " + quoted(seed.string() + "/.") + " " +
                               quoted(disk.string()) + " || exit 99; " + tool + " 2>" + quoted(errors.string()) +
                               "; code=$?; cp -a " + quoted(disk.string() + "/.") + " " + quoted(result.string()) +
                               "; exit $code";
    ToolRun run = runInMountNamespace(script, errors);
    std::string diskPath = disk.string();
    for (std::size_t at; (at = run.errors.find(diskPath)) != std::string::npos;) run.errors.replace(at, diskPath.size(), "{disk}");
    for (std::size_t at; (at = run.printed.find(diskPath)) != std::string::npos;) run.printed.replace(at, diskPath.size(), "{disk}");
    return run;
}

// Kilobytes of a small disk that the files take, in whole pages.
std::size_t diskKilobytes(std::uintmax_t bytes) { return std::size_t((bytes + 4095) / 4096 * 4); }

struct FullDiskCase {
    const char* what;
    std::vector<std::string> arguments;
    std::size_t roomLeft;  // kilobytes free once the seed is copied in
    int exitCode;
    std::vector<std::string> filesAfter;
    const char* says;  // the whole of stderr, or nothing
};

// On a disk too full for the new files, every earlier file stays byte for byte what it was,
// nothing partial is left, and the message says the disk is full.
TEST_F(Reskin, AFullDiskLeavesEveryEarlierFileAsItWas) {
    if (!smallDisksPossible()) GTEST_SKIP() << "no user and mount namespaces here (unshare -rm)";
    const fs::path seed = folder / "seed";
    fs::create_directories(seed);
    fs::copy_file(SPEEDOMETER_ATLAS_PNG, seed / "atlas.png");
    const std::string theirs(600 * 1024, '\x5A');  // someone else's dictionary, smaller than ours
    std::ofstream(seed / "speedometer.txd", std::ios::binary) << theirs;
    const std::size_t seedKilobytes = diskKilobytes(fs::file_size(seed / "atlas.png")) + diskKilobytes(theirs.size());
    const std::size_t dictionaryKilobytes = diskKilobytes(2097320);
    const std::string writeAdvice =
        " Close any program that has the file open, or write it into a folder of your own (such as Documents) and "
        "copy it into place from there: a game under Program Files takes administrator rights to copy into. Nothing "
        "was written.\n";
    const std::string dropAdvice = " Close any program that has the file open, or move the picture into a folder of "
                                   "your own (such as Documents) and drop it again. Nothing was written.\n";
    const std::vector<std::string> seedFiles{"atlas.png", "speedometer.txd"};
    const FullDiskCase cases[] = {
        {"pack over a dictionary", {"pack", "{disk}/atlas.png", "{disk}/speedometer.txd"}, 256, 1, seedFiles,
         "Cannot write {disk}/speedometer.txd: the disk is full."},
        {"a drop: the dictionary fits, the preview does not", {"{disk}/atlas.png"}, dictionaryKilobytes + 40, 1,
         seedFiles, "Cannot write {disk}/atlas-preview.png: the disk is full."},
        {"a drop with room for both", {"{disk}/atlas.png"}, dictionaryKilobytes + 200, 0,
         {"atlas-preview.png", "atlas.png", "speedometer-backup.txd", "speedometer.txd"}, nullptr},
    };
    for (const FullDiskCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path work = tool_tests::newWorkFolder(folder.string() + "/full");
        const ToolRun run = runOnSmallDisk(work, seed, seedKilobytes + c.roomLeft, c.arguments, work / "after");
        ASSERT_NE(run.exitCode, 99) << "the small disk could not be made";
        EXPECT_EQ(run.exitCode, c.exitCode) << run.all();
        if (c.says) {
            const bool dropped = c.arguments.size() == 1;
            EXPECT_EQ(run.errors, c.says + (dropped ? dropAdvice : writeAdvice));
            EXPECT_TRUE(run.printed.empty()) << run.printed;
            EXPECT_TRUE(fileContent(work / "after" / "speedometer.txd") == theirs) << "the earlier dictionary changed";
        } else {
            EXPECT_TRUE(fileContent(work / "after" / "speedometer-backup.txd") == theirs);
        }
        EXPECT_EQ(filesIn(work / "after"), c.filesAfter);
        EXPECT_TRUE(fileContent(work / "after" / "atlas.png") == fileContent(SPEEDOMETER_ATLAS_PNG));
    }
}

// Runs the tool with `arguments` where `target` is a mount point (`source` bound onto it),
// which no rename can take away: a place that passes every check before the write and
// still cannot be replaced, as a file held open is on Windows.
ToolRun runWithPinnedFile(const fs::path& source, const fs::path& target, const std::vector<std::string>& arguments,
                          const fs::path& errors) {
    std::string tool = SPEEDOMETER_ATLAS_TOOL;
    for (const std::string& argument : arguments) tool += " " + quoted(argument);
    const std::string script = "mount --bind " + quoted(source.string()) + " " + quoted(target.string()) +
                               " || exit 99; " + tool + " 2>" + quoted(errors.string());
    ToolRun run = runInMountNamespace(script, errors);
    fs::remove(errors);
    return run;
}

// The dictionary already in place when the preview cannot take its place: it goes, and the
// earlier one comes back, kept or not.
TEST_F(Reskin, ADropWhosePreviewCannotTakeItsPlacePutsTheEarlierDictionaryBack) {
    if (!smallDisksPossible()) GTEST_SKIP() << "no user and mount namespaces here (unshare -rm)";
    for (const bool earlierDictionary : {false, true}) {
        SCOPED_TRACE(earlierDictionary ? "an earlier dictionary" : "no dictionary");
        const fs::path work = tool_tests::newWorkFolder(folder.string() + "/pinned");
        const fs::path atlas = work / "atlas.png", picture = work / "atlas-preview.png";
        fs::copy_file(SPEEDOMETER_ATLAS_PNG, atlas);
        std::ofstream(picture, std::ios::binary) << "an earlier preview";
        if (earlierDictionary) std::ofstream(work / "speedometer.txd", std::ios::binary) << "their dictionary";
        const fs::path source = folder / "pinned-preview";
        std::ofstream(source, std::ios::binary) << "what the mount shows";
        const std::vector<std::string> before = filesIn(work);

        const ToolRun run = runWithPinnedFile(source, picture, {atlas.string()}, folder / "errors.txt");
        ASSERT_NE(run.exitCode, 99) << "the mount could not be made";
        EXPECT_EQ(run.exitCode, 1) << run.all();
        EXPECT_TRUE(run.printed.empty()) << run.printed;
        EXPECT_EQ(run.errors, "Cannot write " + picture.string() +
                                  ": another program has it open. Close any program that has the file open, or move "
                                  "the picture into a folder of your own (such as Documents) and drop it again. "
                                  "Nothing was written.\n");
        EXPECT_EQ(filesIn(work), before);
        EXPECT_EQ(fileContent(picture), "an earlier preview");
        if (earlierDictionary) {
            EXPECT_EQ(fileContent(work / "speedometer.txd"), "their dictionary");
        }
    }
}

// ---- Preview ------------------------------------------------------------------------------

RgbaImage preview(const fs::path& atlas, const fs::path& picture, const std::vector<std::string>& options) {
    // The helper returns an image, so it records failures with EXPECT and carries on. After a
    // failed run the image can be empty, which is why tests that index pixels first assert its
    // size.
    std::vector<std::string> arguments{"preview", atlas.string(), picture.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ToolRun run = runTool(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    RgbaImage image;
    std::string error;
    EXPECT_TRUE(readPng(picture.string(), image, error)) << error;
    return image;
}

struct PictureCase {
    std::vector<std::string> options;
    const char* picture;  // of docs/
};

// With the committed atlas each state's preview is the README's picture of it, whichever
// way its numbers are spelled; by default that of speed 0.5 in third gear.
TEST_F(Reskin, PreviewOfTheCommittedAtlasIsTheReadMesPictureOfTheState) {
    // Options may come in either order, and those left out fall back to speed 0.5 and gear 3. The
    // cases .50 and 1.20 show that a frame is found by the number and not by the text.
    const PictureCase cases[] = {
        {{}, "dial-speed-0.5-gear-3.png"},
        {{"--speed", "0.5", "--gear", "3"}, "dial-speed-0.5-gear-3.png"},
        {{"--gear", "3", "--speed", ".50"}, "dial-speed-0.5-gear-3.png"},
        {{"--speed", "0"}, "dial-speed-0-gear-3.png"},
        {{"--speed", "1.2"}, "dial-speed-1.2-gear-3.png"},
        {{"--gear", "0"}, "dial-speed-0.5-gear-0.png"},
        {{"--speed", "0", "--gear", "0"}, "dial-speed-0-gear-0.png"},
        {{"--speed", "1.20", "--gear", "0"}, "dial-speed-1.2-gear-0.png"},
    };
    for (const PictureCase& c : cases) {
        std::string options;
        for (const std::string& option : c.options) options += option + " ";
        SCOPED_TRACE(options);
        const fs::path picture = folder / "preview.png";
        preview(SPEEDOMETER_ATLAS_PNG, picture, c.options);
        const fs::path expected = fs::path(DOCS_PICTURES) / c.picture;
        // Whole PNG files are compared, not decoded pixels, so a change in how the PNG is
        // compressed fails this test even when the picture looks the same.
        EXPECT_TRUE(fileContent(picture) == fileContent(expected)) << picture << " differs from " << expected;
    }
}

// An atlas that shows which cell lands where: every large digit a flat colour of its own,
// the small digits flat greys of their own, the gear ring white, everything else clear.
constexpr std::uint8_t largeDigitRed(int digit) { return std::uint8_t(30 + 20 * digit); }
// Green and blue are the same for all large digits, so red alone tells which one was drawn. Reds
// run from 30 to 210 in steps of 20, far apart against the tolerance of 1, and no large digit can
// be taken for a grey one.
constexpr std::uint8_t kLargeDigitGreen = 200, kLargeDigitBlue = 40;
constexpr std::uint8_t smallDigitGrey(int digit) { return std::uint8_t(40 + 20 * digit); }

RgbaImage cellCodedAtlas() {
    RgbaImage atlas(kAtlasWidth, kAtlasHeight);
    const auto fill = [&](const AtlasCell& cell, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // The fill runs to the very edges of the cell, margin included. A sample taken anywhere
        // well inside the cell then mixes equal texels and gives the flat colour unchanged,
        // whatever the scale.
        for (int y = cell.y0; y < cell.y1; ++y)
            for (int x = cell.x0; x < cell.x1; ++x) {
                std::uint8_t* texel = atlas.at(x, y);
                texel[0] = r, texel[1] = g, texel[2] = b, texel[3] = 255;
            }
    };
    for (int digit = 0; digit <= 9; ++digit) {
        fill(largeDigitCell(digit), largeDigitRed(digit), kLargeDigitGreen, kLargeDigitBlue);
        fill(smallDigitCell(digit), smallDigitGrey(digit), smallDigitGrey(digit), smallDigitGrey(digit));
    }
    fill(kGearRingCell, 255, 255, 255);
    return atlas;
}

// The readout runs from left to right, so {2, 1, 0} is 210. A faint digit is a leading zero. The
// last number is the digit in the gear ring, and the colour tints both the ring and that digit.
struct StateCase {
    const char* speed;
    const char* gear;
    int readout[3];
    bool faint[3];
    const std::uint8_t* gearColour;
    int gearDigit;
};

// The gear ring's tint in neutral and in every other gear.
constexpr std::uint8_t kNeutral[3] = {255, 25, 120}, kInGear[3] = {0, 255, 255};

// What the plug-in draws in each state, read from the preview of the cell-coded atlas: the
// three readout digits and their alpha, the gear ring's colour and the gear digit.
TEST_F(Reskin, PreviewShowsTheReadoutAndGearOfTheStateAskedFor) {
    // The readouts agree with the speed times 175 cut to a whole number: 0.5 gives 87.5 and shows
    // 087, 0.95 gives 166.25 and shows 166. Leading zeros are faint, so at speed 0 all three are.
    const StateCase cases[] = {
        {"0", "0", {0, 0, 0}, {true, true, true}, kNeutral, 0},
        {"1.2", "0", {2, 1, 0}, {false, false, false}, kNeutral, 0},
        {"1.2", "3", {2, 1, 0}, {false, false, false}, kInGear, 3},
        {"0.5", "1", {0, 8, 7}, {true, false, false}, kInGear, 1},
        {"0.95", "6", {1, 6, 6}, {false, false, false}, kInGear, 6},
        {"0.1", "2", {0, 1, 7}, {true, false, false}, kInGear, 2},
    };
    // Pixels of the 384 x 360 preview (the screen's corner from 1536, 720): the middle of
    // each readout box, a point of the gear ring left of its digit, the gear digit's middle.
    constexpr int kReadoutX[3] = {198, 250, 302}, kReadoutY = 267;
    // The ring and the digit are sampled at the same height, 25 pixels apart. The ring's point has
    // to lie clear of the digit, or it would show the digit's grey instead of the pure tint.
    constexpr int kGearRingX = 150, kGearDigitX = 175, kGearY = 175;
    // The dial's cell is clear in the coded atlas, so a faint digit blends with this grey
    // background and with nothing else.
    constexpr double kBackground = 128, kFaintAlpha = 30.0 / 255.0;

    const fs::path atlas = folder / "coded.png";
    std::string error;
    ASSERT_TRUE(writePng(atlas.string(), cellCodedAtlas(), true, error)) << error;
    for (const StateCase& c : cases) {
        SCOPED_TRACE(std::string("speed ") + c.speed + ", gear " + c.gear);
        const RgbaImage picture = preview(atlas, folder / "preview.png", {"--speed", c.speed, "--gear", c.gear});
        ASSERT_EQ(picture.width, 384);
        for (int k = 0; k < 3; ++k) {
            const std::uint8_t* pixel = picture.at(kReadoutX[k], kReadoutY);
            const double solid[3] = {double(largeDigitRed(c.readout[k])), kLargeDigitGreen, kLargeDigitBlue};
            for (int channel = 0; channel < 3; ++channel) {
                // A faint digit is laid over the background by its alpha. For digit 0 the red is
                // 128 + (30 - 128) x 30 / 255 = 116.5, while a solid digit shows its own colour.
                // The tolerance of 1 leaves room for rounding.
                const double expected =
                    c.faint[k] ? kBackground + (solid[channel] - kBackground) * kFaintAlpha : solid[channel];
                EXPECT_NEAR(pixel[channel], expected, 1.0) << "readout digit " << k << ", channel " << channel;
            }
        }
        const std::uint8_t* ring = picture.at(kGearRingX, kGearY);
        const std::uint8_t* digit = picture.at(kGearDigitX, kGearY);
        for (int channel = 0; channel < 3; ++channel) {
            // The ring's cell is white, so multiplying by the tint gives the tint itself and the
            // match can be exact. The digit's grey is scaled by it: gear 3 has grey 100 and, with
            // the tint (0, 255, 255), shows as (0, 100, 100).
            EXPECT_EQ(ring[channel], c.gearColour[channel]) << "gear ring, channel " << channel;
            EXPECT_NEAR(digit[channel], smallDigitGrey(c.gearDigit) * c.gearColour[channel] / 255.0, 1.0)
                << "gear digit, channel " << channel;
        }
    }
}

// An exit code of 2 marks a request that cannot be met as it was put, such as a state with no
// frame, a malformed number or an unknown option. A folder without frames gives 1, and 0 marks the
// case that must succeed.
struct RefusedStateCase {
    std::vector<std::string> options;
    int exitCode;
    std::vector<std::string> says;  // parts of the message
};

TEST_F(Reskin, PreviewRefusesAStateWithoutARecordedFrameAndWritesNothing) {
    const std::string recorded =
        "The preview can show speeds 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 1, 1.1, 1.2 "
        "in gears 0, 1, 2, 3, 4, 5, 6.";
    const fs::path emptyFolder = folder / "no-frames";
    fs::create_directories(emptyFolder);
    // The gear cases sit on both sides of the limits: 255 is a proper number without a frame,
    // while 256 and -1 are refused as numbers. The two kinds get different messages. An option
    // without its value gets the usage text.
    const RefusedStateCase cases[] = {
        {{"--speed", "0.25"}, 2, {"no frame is recorded at speed 0.25 in gear 3.", recorded}},
        {{"--speed", "1.3", "--gear", "0"}, 2, {"no frame is recorded at speed 1.3 in gear 0.", recorded}},
        {{"--gear", "7"}, 2, {"no frame is recorded at speed 0.5 in gear 7.", recorded}},
        {{"--gear", "255"}, 2, {"no frame is recorded at speed 0.5 in gear 255.", recorded}},  // the highest byte
        {{"--speed", "-0"}, 0, {}},  // the same number as 0
        {{"--speed", "fast"}, 2, {"--speed takes a number, such as 0.5; not fast."}},
        {{"--speed", ""}, 2, {"--speed takes a number"}},
        {{"--gear", "1.5"}, 2, {"--gear takes a whole number from 0 to 255, such as 3; not 1.5."}},
        {{"--gear", "-1"}, 2, {"--gear takes a whole number"}},
        {{"--gear", "256"}, 2, {"--gear takes a whole number"}},
        {{"--speed"}, 2, {"usage: speedometer_atlas"}},
        {{"--colour", "red"}, 2, {"usage: speedometer_atlas"}},
        {{"--frames", emptyFolder.string()}, 1,
         {"no recorded frames in " + emptyFolder.string() + ".", "without --frames those built into the tool"}},
        {{"--frames", (folder / "absent").string()}, 1, {"no recorded frames in " + (folder / "absent").string()}},
    };
    const fs::path absent = folder / "absent.png";
    const fs::path existing = folder / "existing.png";
    for (const RefusedStateCase& c : cases) {
        std::string options;
        for (const std::string& option : c.options) options += option + " ";
        SCOPED_TRACE(options);
        // Written anew for each case because the one with speed -0 succeeds and replaces it. The
        // cases after it would otherwise compare against a picture.
        std::ofstream(existing, std::ios::binary) << "an earlier file";
        for (const fs::path& output : {absent, existing}) {
            std::vector<std::string> arguments{"preview", SPEEDOMETER_ATLAS_PNG, output.string()};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            const ToolRun run = runTool(arguments);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.all();
            for (const std::string& part : c.says) EXPECT_NE(run.errors.find(part), std::string::npos) << run.errors;
            // A successful run prints its line on stdout, so the check for an empty stdout applies
            // to refusals alone.
            if (c.exitCode == 0) continue;
            EXPECT_TRUE(run.printed.empty()) << run.printed;
        }
        if (c.exitCode != 0) {
            EXPECT_FALSE(fs::exists(absent)) << "an output file was created";
            EXPECT_EQ(fileContent(existing), "an earlier file") << "an existing output file was changed";
        }
        // Clears away the picture that the successful case creates, so the next case again starts
        // with an output that does not exist. Removing a file that is not there is no error.
        fs::remove(absent);
    }
}

// A folder of frames of one's own: the preview offers what it holds and passes over other
// files.
TEST_F(Reskin, PreviewDrawsTheFramesOfTheFolderGiven) {
    const fs::path frames = folder / "frames";
    fs::create_directories(frames);
    for (const char* name : {"speed-0-gear-0.frame", "speed-0.5-gear-3.frame", "speed-1.2-gear-3.frame"})
        fs::copy_file(fs::path(PREVIEW_FRAMES) / name, frames / name);
    // Two files that must be passed over: one with another ending, and one with the right ending
    // whose name holds no number for the speed. Neither may show up in the list of states or stop
    // the preview.
    std::ofstream(frames / "notes.txt") << "not a frame";
    std::ofstream(frames / "speed-fast-gear-3.frame") << "not a state";

    const fs::path picture = folder / "preview.png";
    preview(SPEEDOMETER_ATLAS_PNG, picture, {"--frames", frames.string(), "--speed", "0", "--gear", "0"});
    EXPECT_TRUE(fileContent(picture) == fileContent(fs::path(DOCS_PICTURES) / "dial-speed-0-gear-0.png"));

    // Gear 3 is the default, and this folder has no frame for speed 0.1 in it. The message groups
    // the states by gear because the gears hold different speeds here, unlike the built-in frames,
    // which share one list.
    const ToolRun run = runTool({"preview", SPEEDOMETER_ATLAS_PNG, picture.string(), "--frames", frames.string(),
                                 "--speed", "0.1"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.errors.find("The preview can show speed 0 in gear 0; speeds 0.5, 1.2 in gear 3."),
              std::string::npos)
        << run.errors;

    // The frame drawn is an input too.
    const fs::path frame = frames / "speed-0.5-gear-3.frame";
    const std::string recorded = fileContent(frame);
    // No state is given, so the default of speed 0.5 in gear 3 picks exactly the frame that is
    // also named as output. Frames are thus guarded against being overwritten just as the atlas
    // is.
    const ToolRun over = runTool({"preview", SPEEDOMETER_ATLAS_PNG, frame.string(), "--frames", frames.string()});
    EXPECT_EQ(over.exitCode, 1);
    EXPECT_NE(over.errors.find("Cannot write " + frame.string() + ": it is the input file, and writing it would "
                                                                  "replace it."),
              std::string::npos)
        << over.errors;
    EXPECT_TRUE(fileContent(frame) == recorded);
}

// A dial face painted red shows on the dial's pixels, and nowhere else.
TEST_F(Reskin, PreviewShowsARecolouredDialFaceOnTheDialOnly) {
    // Where the frame draws the dial quad, in the preview's corner (1536, 720) of the screen.
    constexpr int kDialLeft = 1566 - 1536, kDialTop = 750 - 720, kDialSize = 290;
    // The loops below start at the atlas's top left corner and paint columns and rows 0 to 290.
    constexpr int kDialCellSize = 291;

    RgbaImage recoloured = committedAtlas();
    ASSERT_EQ(recoloured.width, 1024);
    for (int y = 0; y < kDialCellSize; ++y) {
        for (int x = 0; x < kDialCellSize; ++x) {
            std::uint8_t* texel = recoloured.at(x, y);
            // Alpha is left alone, so the face keeps its shape and its soft edge. Any pixel that
            // changes in the preview does so through colour and not through a changed outline.
            texel[0] = 255, texel[1] = 0, texel[2] = 0;
        }
    }
    const fs::path recolouredPng = folder / "red-dial.png";
    std::string error;
    ASSERT_TRUE(writePng(recolouredPng.string(), recoloured, true, error)) << error;

    const RgbaImage before = preview(SPEEDOMETER_ATLAS_PNG, folder / "before.png");
    const RgbaImage after = preview(recolouredPng, folder / "after.png");
    // The loops read both images at the same places, so they must be of one size. The preview
    // helper can also return an empty image after a failed run.
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);

    int redderOnTheDial = 0, changedOffTheDial = 0;
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            const std::uint8_t* b = before.at(x, y);
            const std::uint8_t* a = after.at(x, y);
            // Three bytes are compared, so alpha plays no part in what counts as a change.
            const bool changed = std::memcmp(a, b, 3) != 0;
            // Both ends are included, which takes in x and y from 30 to 320, one pixel more than
            // the quad's size of 290. The extra row and column leave room for a pixel right on the
            // far edge.
            const bool onDial = x >= kDialLeft && x <= kDialLeft + kDialSize && y >= kDialTop &&
                                y <= kDialTop + kDialSize;
            // The flag counts as 0 or 1. Off the dial any change at all is an error, while on the
            // dial a changed pixel counts only if its red did not fall and its green did not rise.
            if (!onDial) changedOffTheDial += changed;
            else if (changed && a[0] >= b[0] && a[1] <= b[1]) ++redderOnTheDial;
        }
    }
    EXPECT_EQ(changedOffTheDial, 0);
    // Most of the face's disc (pi * 145^2, about 66,000 pixels) shows through the pieces above it.
    EXPECT_GT(redderOnTheDial, 40000);
}

}  // namespace
}  // namespace reskin
