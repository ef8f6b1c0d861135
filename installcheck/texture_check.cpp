/*
 * Judges a texture dictionary's bytes as the source of the dial and writes one line to the report
 * for each call. The checks run in a fixed order and the first that decides returns: whether the
 * bytes can be read, whether the format can be judged, whether the shape is right, whether the
 * format can hold alpha. Only an uncompressed 8888 texture goes on to have its texels read and
 * searched for a transparent one. A format that cannot be judged gives a note; a texture that
 * would draw wrongly gives a problem.
 */
#include "texture_check.h"

#include "atlas_layout.h"
#include "texture_dictionary.h"

namespace installcheck {
namespace {

constexpr std::uint32_t kRasterPixelFormatBits = 0x0F00;
constexpr std::uint32_t kRasterPaletteBits = 0x6000;  // PAL8 0x2000, PAL4 0x4000
// Raster pixel formats that keep no alpha: 565, LUM8, 888, 16-, 24- and 32-bit depth, 555.
constexpr std::uint32_t kPixelFormatsWithoutAlpha[] = {0x0200, 0x0400, 0x0600, 0x0700, 0x0800, 0x0900, 0x0A00};
// Direct3D formats without alpha: R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, L8.
constexpr std::uint32_t kD3DFormatsWithoutAlpha[] = {20, 22, 23, 24, 50};

constexpr wchar_t kPutBack[] = L"Put the shipped speedometer.txd back into the game folder's models folder.";

// Right for ASCII alone: each char becomes one wchar_t, with no code page involved.
std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

bool isOneOf(std::uint32_t value, const std::uint32_t* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i] == value) return true;
    }
    return false;
}

// One listed value in either format field is enough to rule alpha out. The mask drops the other
// raster bits first: 0x8600 & 0x0F00 gives 0x0600, which is listed.
bool formatKeepsAlpha(const formats::TextureDescription& texture) {
    return !isOneOf(texture.rasterFormat & kRasterPixelFormatBits, kPixelFormatsWithoutAlpha,
                    std::size(kPixelFormatsWithoutAlpha)) &&
           !isOneOf(texture.d3dFormat, kD3DFormatsWithoutAlpha, std::size(kD3DFormatsWithoutAlpha));
}

}  // namespace

void checkDialTextureContent(const std::vector<std::uint8_t>& bytes, const std::wstring& shown,
                             const std::wstring& inEffect, Report& report) {
    formats::TextureDescription texture;
    std::string reason;
    if (!formats::describeFirstTexture(bytes.data(), bytes.size(), texture, reason)) {
        report.problem(shown + L" is not a texture dictionary this check can read (" + widen(reason) + L").",
                       kPutBack);
        return;
    }
    const std::wstring cannotCheck = L", a format this check cannot read, so it cannot tell whether the dial draws "
                                     L"right.";
    if (texture.platform == formats::kPlatformD3D8) {
        report.note(shown + L": its first texture is a D3D8 texture" + cannotCheck);
        return;
    }
    // Either palette bit is enough: 0x2500 & 0x6000 leaves 0x2000. This has to come before the
    // alpha test, which masks these bits away.
    if ((texture.rasterFormat & kRasterPaletteBits) != 0) {
        report.note(shown + L": its first texture is a palette texture" + cannotCheck);
        return;
    }
    const std::wstring sizeText = std::to_wstring(texture.width) + L" x " + std::to_wstring(texture.height);
    // The zero test is needed because 0 x 0 would pass the ratio, 0 being 2 * 0. 1024 x 512
    // passes, 512 x 512 does not.
    if (texture.width == 0 || texture.width != 2 * texture.height) {
        report.problem(shown + L": its first texture is " + sizeText +
                           L", not twice as wide as high like 1024 x 512, so the dial shows the wrong parts.",
                       kPutBack);
        return;
    }
    if (!texture.hasAlpha || !formatKeepsAlpha(texture)) {
        report.problem(shown + L": its first texture has no alpha, so the dial shows as opaque boxes.", kPutBack);
        return;
    }
    // An uncompressed 8888 texture shows its alpha texel by texel.
    if ((texture.rasterFormat & kRasterPixelFormatBits) == formats::kRasterFormat8888 &&
        texture.d3dFormat == formats::kD3DFormatA8R8G8B8) {
        formats::DictionaryTexture texels;
        if (!formats::readTextureDictionary(bytes.data(), bytes.size(), texels, reason)) {
            report.problem(shown + L" is not a texture dictionary this check can read (" + widen(reason) + L").",
                           kPutBack);
            return;
        }
        if (!formats::hasFullyTransparentTexel(texels.image)) {
            report.problem(shown + L": its first texture has not one fully transparent texel (alpha 0), so the dial "
                                   L"shows as opaque boxes.",
                           kPutBack);
            return;
        }
    }
    // inEffect follows the name directly, as it brings its own leading comma.
    const std::wstring line = shown + inEffect + L": the dial's texture, " + sizeText + L" with alpha.";
    if (inEffect.empty()) {
        report.ok(line);
    } else {
        report.note(line);
    }
}

}  // namespace installcheck
