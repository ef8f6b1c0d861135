#include "atlas_png.h"

#include <cstdint>
#include <vector>

#include "atlas_layout.h"
#include "file_access.h"
#include "output_file.h"
#include "png_file.h"

namespace reskin {

namespace {

constexpr const char* kPngAdvice = "Open it in an image editor and save it as a PNG picture, keeping its transparency.";
constexpr const char* kDictionaryAdvice =
    "Name a speedometer.txd that came with the plug-ins or that this tool packed.";

// The FileProblem that readFileBytes sets on failure picks the wording of the message; on success
// `error` stays as it was.
bool readInput(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    formats::FileProblem problem = formats::FileProblem::None;
    if (formats::readFileBytes(path, bytes, problem)) return true;
    error = cannotReadFileMessage(path, problem);
    return false;
}

}  // namespace

bool readAtlasPng(const std::string& path, formats::RgbaImage& atlas, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!readInput(path, bytes, error)) return false;
    // The size first, from the file's header: a picture far too large is refused for its
    // size, not decoded.
    int width = 0, height = 0;
    formats::RgbaImage image;
    bool hasAlpha = false;
    std::string reason;
    const bool sized = formats::pngSize(bytes.data(), bytes.size(), width, height);
    if (!sized || (width == formats::kAtlasWidth && height == formats::kAtlasHeight)) {
        if (!formats::decodePng(bytes.data(), bytes.size(), image, hasAlpha, reason)) {
            error = cannotReadMessage(path, reason, kPngAdvice);
            return false;
        }
        width = image.width;
        height = image.height;
    }
    if (width != formats::kAtlasWidth || height != formats::kAtlasHeight) {
        const bool larger = width > formats::kAtlasWidth || height > formats::kAtlasHeight;
        error = path + " is " + std::to_string(width) + " x " + std::to_string(height) + " texels" +
                (larger ? ", too large" : "") +
                "; the atlas must be 1024 x 512, because the plug-in finds every piece at a fixed "
                "texel position. Start from a copy of the shipped atlas.png (or unpack the shipped "
                "speedometer.txd) and keep its size. " + kNothingWritten;
        return false;
    }
    if (!hasAlpha) {
        error = path + " has no alpha channel, so every piece would be drawn as an opaque box. Save it "
                "with transparency (RGBA, grey with alpha, or a palette with transparent entries), "
                "everything outside the pieces fully transparent. " + kNothingWritten;
        return false;
    }
    if (!formats::hasFullyTransparentTexel(image)) {
        error = path + " has an alpha channel but not one fully transparent texel, so every piece would "
                "be drawn as an opaque box in the game. Make everything outside the pieces fully "
                "transparent (alpha 0), at least the outer two or three texels of every cell. " +
                kNothingWritten;
        return false;
    }
    atlas = std::move(image);
    return true;
}

bool readDictionaryFile(const std::string& path, formats::DictionaryTexture& texture, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!readInput(path, bytes, error)) return false;
    std::string reason;
    // The decoder works directly on the caller's `texture`, so its contents count only after a
    // true result.
    if (!formats::readTextureDictionary(bytes.data(), bytes.size(), texture, reason)) {
        error = cannotReadMessage(path, "it is not a texture dictionary this tool can unpack (" + reason + ")",
                                  kDictionaryAdvice);
        return false;
    }
    return true;
}

}  // namespace reskin
