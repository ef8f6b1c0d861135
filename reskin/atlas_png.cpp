#include "atlas_png.h"

#include "atlas_layout.h"
#include "png_file.h"

namespace tools {

namespace {

bool hasTransparentTexel(const RgbaImage& image) {
    for (std::size_t alpha = 3; alpha < image.texels.size(); alpha += 4)
        if (image.texels[alpha] == 0) return true;
    return false;
}

}  // namespace

bool readAtlasPng(const std::string& path, RgbaImage& atlas, std::string& error) {
    RgbaImage image;
    bool hasAlpha = false;
    if (!readPng(path, image, hasAlpha, error)) return false;
    if (image.width != kAtlasWidth || image.height != kAtlasHeight) {
        error = path + " is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " texels; the atlas must be 1024 x 512, because the plug-in finds every piece at a fixed "
                "texel position. Start from a copy of speedometer/atlas.png (or unpack the shipped "
                "speedometer.txd) and keep its size. Nothing was written.";
        return false;
    }
    if (!hasAlpha) {
        error = path + " has no alpha channel, so every piece would be drawn as an opaque box. Save it "
                "with transparency (RGBA, grey with alpha, or a palette with transparent entries), "
                "everything outside the pieces fully transparent. Nothing was written.";
        return false;
    }
    if (!hasTransparentTexel(image)) {
        error = path + " has an alpha channel but not one fully transparent texel, so every piece would "
                "be drawn as an opaque box in the game. Make everything outside the pieces fully "
                "transparent (alpha 0), at least the outer two or three texels of every cell. Nothing was "
                "written.";
        return false;
    }
    atlas = std::move(image);
    return true;
}

}  // namespace tools
