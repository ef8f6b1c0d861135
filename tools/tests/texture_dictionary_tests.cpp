// The texture dictionary the release ships: its exact bytes, and the reader on good and
// malformed files.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "atlas_layout.h"
#include "committed_atlas.h"
#include "png_file.h"
#include "texture_dictionary.h"

namespace formats {
namespace {

// Checks a packed texture dictionary against a header spelled out by hand, then checks that the
// reader restores what the writer stored and refuses damaged files. The byte-level test compares
// the packed file with the committed atlas without going through the reader, so a mistake shared
// by writer and reader would still show. Each malformed case damages a fresh small file made by
// the writer and expects a refusal. Fields are patched as little-endian values at absolute
// offsets, and callers must keep all four bytes inside the vector.
void putU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

// Widening each byte before the shift matters: a plain byte promotes to signed int, and 0x80 or
// more shifted by 24 would not fit there.
std::uint32_t getU32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(bytes[offset + i]) << (8 * i);
    return value;
}

// The bytes before the texels of a dictionary holding one 1024 x 512 A8R8G8B8 texture
// named "speedometer", written out from the game's format field by field.
std::vector<std::uint8_t> expectedHeader() {
    // Zero filled, so a field not set below is expected to be zero in the file, including the
    // padding after the name.
    std::vector<std::uint8_t> header(0x90, 0);
    const std::uint32_t stamp = 0x1803FFFF;
    auto chunk = [&](std::size_t at, std::uint32_t type, std::uint32_t size) {
        putU32(header, at, type);
        putU32(header, at + 4, size);
        putU32(header, at + 8, stamp);
    };
    // A chunk's size leaves out its own 12-byte header: the file is 0x2000A8 bytes long, less 12
    // gives 0x20009C.
    chunk(0x00, 0x16, 0x0020009C);
    chunk(0x0C, 0x01, 4);
    header[0x18] = 1;  // texture count
    header[0x1A] = 2;  // device: D3D9
    chunk(0x1C, 0x15, 0x00200074);
    // Counted from 0x34, this size ends at 0x200090, right after the last texel.
    chunk(0x28, 0x01, 0x0020005C);
    putU32(header, 0x34, 9);  // platform: D3D9
    header[0x38] = 2;         // filter: linear
    header[0x39] = 0x33;      // clamp in U and V
    // Copies the 11 letters without a terminator; the zero fill supplies it.
    std::memcpy(&header[0x3C], "speedometer", 11);
    putU32(header, 0x7C, 0x0500);  // 8888, one level
    putU32(header, 0x80, 21);      // A8R8G8B8
    header[0x84] = 0x00, header[0x85] = 0x04;  // width 1024
    header[0x86] = 0x00, header[0x87] = 0x02;  // height 512
    header[0x88] = 32;
    header[0x89] = 1;
    header[0x8A] = 4;     // raster type: texture
    header[0x8B] = 0x01;  // has alpha
    // Level size in bytes: 1024 * 512 * 4 = 0x200000.
    putU32(header, 0x8C, 0x00200000);
    return header;
}

// The file `speedometer_atlas pack` made of the committed atlas.
std::vector<std::uint8_t> packedFile() {
    std::ifstream in(PACKED_TXD, std::ios::binary);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // one. A missing file therefore gives an empty vector, which the callers have to catch.
    EXPECT_TRUE(in) << PACKED_TXD;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PackedAtlas, HasTheGameLayoutByteForByte) {
    const RgbaImage& atlas = committedAtlas();
    // The texel loop uses 1024 as its row length, so another width must stop the test here.
    ASSERT_EQ(atlas.width, 1024);
    const std::vector<std::uint8_t> file = packedFile();

    // 0x90 header bytes, 2097152 texel bytes and 24 trailer bytes. This has to be an ASSERT, since
    // the slices and texel pointers below rely on the length.
    ASSERT_EQ(file.size(), 2097320u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 0x90), expectedHeader());
    // Two empty chunks of type 3, each a bare 12-byte header: the first closes the texture, the
    // second the dictionary.
    const std::uint8_t trailer[24] = {0x03, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x03, 0x18,
                                      0x03, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x03, 0x18};
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 0x200090, file.end()),
              std::vector<std::uint8_t>(trailer, trailer + 24));

    // Texels as B, G, R, A, rows top to bottom.
    std::size_t mismatches = 0;
    for (int y = 0; y < atlas.height; ++y) {
        for (int x = 0; x < atlas.width; ++x) {
            const std::uint8_t* rgba = atlas.at(x, y);
            // For example, x = 1, y = 2 lies at 0x90 + (2 * 1024 + 1) * 4 = 8340.
            const std::uint8_t* bgra = &file[0x90 + (std::size_t(y) * 1024 + x) * 4];
            // Adds one per differing texel, so a wrong channel order gives a single failure with a
            // count instead of up to 524288 messages.
            mismatches += bgra[0] != rgba[2] || bgra[1] != rgba[1] || bgra[2] != rgba[0] || bgra[3] != rgba[3];
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(PackedAtlas, ReadsBackToEveryTexel) {
    const RgbaImage& atlas = committedAtlas();
    const std::vector<std::uint8_t> file = packedFile();
    DictionaryTexture texture;
    std::string error;
    ASSERT_TRUE(readTextureDictionary(file.data(), file.size(), texture, error)) << error;
    EXPECT_EQ(texture.name, "speedometer");
    EXPECT_EQ(texture.image.width, 1024);
    EXPECT_EQ(texture.image.height, 512);
    EXPECT_TRUE(texture.image.texels == atlas.texels);
}

TEST(TextureDictionaryFile, RoundTripsEveryChannelAndRowOfASmallImage) {
    RgbaImage image(3, 2);
    // The 24 bytes run from 1 to 254 without a repeat, so any swapped channel, texel or row
    // changes the result.
    for (std::size_t i = 0; i < image.texels.size(); ++i) image.texels[i] = std::uint8_t(i * 11 + 1);
    const std::vector<std::uint8_t> file = writeTextureDictionary("a name that is far too long to fit", image);
    // Header, 3 * 2 * 4 texel bytes, then the two 12-byte closing chunks.
    ASSERT_EQ(file.size(), 0x90 + 24u + 24u);

    DictionaryTexture texture;
    std::string error;
    ASSERT_TRUE(readTextureDictionary(file.data(), file.size(), texture, error)) << error;
    EXPECT_EQ(texture.name, "a name that is far too long to ");  // 31 characters kept
    EXPECT_EQ(texture.image.width, 3);
    EXPECT_EQ(texture.image.height, 2);
    EXPECT_EQ(texture.image.texels, image.texels);
}

// A small valid file: offsets are those of the 1024 x 512 layout up to the texels; the
// level here is 2 x 2 texels (16 bytes).
std::vector<std::uint8_t> smallFile() {
    // Comes to 0x90 + 16 + 24 = 184 bytes, with the size fields smaller than in expectedHeader to
    // match.
    RgbaImage image(2, 2);
    std::fill(image.texels.begin(), image.texels.end(), 0x80);
    return writeTextureDictionary("small", image);
}

// The label also becomes part of the test's name, so it must stay unique once its punctuation is
// replaced.
struct Malformation {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
};

// Changes the declared size without adding bytes. Growing the small file's native chunk by 12
// moves its end from 0xAC to 0xB8, the dictionary's own end, leaving no room for the last
// extension.
void growChunk(std::vector<std::uint8_t>& file, std::size_t header, std::uint32_t by) {
    putU32(file, header + 4, getU32(file, header + 4) + by);
}

class MalformedFile : public ::testing::TestWithParam<Malformation> {};

TEST_P(MalformedFile, IsRefusedWithAReasonAndLeavesTheResultAlone) {
    std::vector<std::uint8_t> file = smallFile();
    GetParam().apply(file);
    DictionaryTexture texture;
    // A marker value: together with the default width of 0 it shows whether a refused read wrote
    // to its output.
    texture.name = "untouched";
    std::string error;
    EXPECT_FALSE(readTextureDictionary(file.data(), file.size(), texture, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(texture.name, "untouched");
    EXPECT_EQ(texture.image.width, 0);
}

// kNativeEnd is 0xAC in the small file; the 12 bytes before it are the header of the native's
// extension.
const std::size_t kLevelSize = 0x8C, kTexels = 0x90, kNativeEnd = kTexels + 16 + 12;

INSTANTIATE_TEST_SUITE_P(
    TextureDictionaryFile, MalformedFile,
    ::testing::Values(
        Malformation{"empty", [](auto& f) { f.clear(); }},
        Malformation{"half a header", [](auto& f) { f.resize(6); }},
        Malformation{"header only", [](auto& f) { f.resize(12); }},
        Malformation{"cut inside the texels", [](auto& f) { f.resize(kTexels + 8); }},
        Malformation{"last extension missing", [](auto& f) { f.resize(f.size() - 12); }},
        Malformation{"not a dictionary", [](auto& f) { f[0] = 0x15; }},
        Malformation{"dictionary larger than the file", [](auto& f) { growChunk(f, 0x00, 4); }},
        Malformation{"dictionary size wraps around", [](auto& f) { putU32(f, 4, 0xFFFFFFF8); }},
        Malformation{"dictionary struct is no struct", [](auto& f) { f[0x0C] = 0x02; }},
        Malformation{"no texture", [](auto& f) { f[0x18] = 0; }},
        Malformation{"count says two", [](auto& f) { f[0x18] = 2; }},
        Malformation{"child is no texture native", [](auto& f) { f[0x1C] = 0x14; }},
        Malformation{"native larger than the dictionary", [](auto& f) { growChunk(f, 0x1C, 12); }},
        Malformation{"native struct larger than the native", [](auto& f) { growChunk(f, 0x28, 1); }},
        Malformation{"native extension is no extension", [](auto& f) { f[kNativeEnd - 12] = 0x01; }},
        Malformation{"not D3D9", [](auto& f) { f[0x34] = 8; }},
        Malformation{"name not terminated", [](auto& f) { std::memset(&f[0x3C], 'x', 32); }},
        Malformation{"palette format", [](auto& f) { putU32(f, 0x7C, 0x2500); }},
        Malformation{"565 format", [](auto& f) { putU32(f, 0x7C, 0x0200); }},
        Malformation{"X8R8G8B8", [](auto& f) { putU32(f, 0x80, 22); }},
        Malformation{"16 bits per texel", [](auto& f) { f[0x88] = 16; }},
        Malformation{"compressed", [](auto& f) { f[0x8B] |= 0x08; }},
        Malformation{"no levels", [](auto& f) { f[0x89] = 0; }},
        Malformation{"zero width", [](auto& f) { f[0x84] = 0; }},
        Malformation{"level size differs from width and height", [](auto& f) { putU32(f, kLevelSize, 12); }},
        Malformation{"struct four bytes short of its level",
                     [](auto& f) {
                         // The last texel cut off, every size around it made to agree.
                         f.erase(f.begin() + kTexels + 12, f.begin() + kTexels + 16);
                         for (const std::size_t header : {0x00, 0x1C, 0x28}) growChunk(f, header, std::uint32_t(-4));
                     }},
        Malformation{"two natives where the count says one",
                     [](auto& f) {
                         const std::vector<std::uint8_t> native(f.begin() + 0x1C, f.begin() + kNativeEnd);
                         f.insert(f.begin() + kNativeEnd, native.begin(), native.end());
                         growChunk(f, 0x00, std::uint32_t(native.size()));
                     }},
        Malformation{"level larger than its struct",
                     [](auto& f) {
                         // 3 x 2 would need 24 bytes; the struct holds 16.
                         f[0x84] = 3;
                         putU32(f, kLevelSize, 24);
                     }}),
    [](const ::testing::TestParamInfo<Malformation>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(TextureDictionaryFile, SmallFileIsValidBeforeItIsBroken) {
    const std::vector<std::uint8_t> file = smallFile();
    DictionaryTexture texture;
    std::string error;
    EXPECT_TRUE(readTextureDictionary(file.data(), file.size(), texture, error)) << error;

    // Two natives are fine where the count says two: the malformation above is the count.
    std::vector<std::uint8_t> two = file;
    const std::vector<std::uint8_t> native(two.begin() + 0x1C, two.begin() + kNativeEnd);
    two.insert(two.begin() + kNativeEnd, native.begin(), native.end());
    growChunk(two, 0x00, std::uint32_t(native.size()));
    two[0x18] = 2;
    EXPECT_TRUE(readTextureDictionary(two.data(), two.size(), texture, error)) << error;
}

// The transparency rule the packer and the check-up share looks at every texel's alpha.
TEST(TransparencyRule, FindsAFullyTransparentTexelWhereverItIs) {
    struct Case {
        int x, y;       // the one texel of the given alpha; every other has 255
        int alpha;
        bool transparent;
    };
    const Case cases[] = {{0, 0, 0, true}, {3, 1, 0, true}, {4, 2, 0, true}, {4, 2, 1, false}, {-1, -1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + " at alpha " + std::to_string(c.alpha));
        RgbaImage image(5, 3);
        std::fill(image.texels.begin(), image.texels.end(), 255);
        if (c.x >= 0) image.at(c.x, c.y)[3] = std::uint8_t(c.alpha);
        EXPECT_EQ(hasFullyTransparentTexel(image), c.transparent);
    }
}

}  // namespace
}  // namespace formats
