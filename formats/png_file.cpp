#include "png_file.h"

#include <png.h>

#include <cstring>

namespace tools {

bool readPng(const std::string& path, RgbaImage& image, std::string& error) {
    bool fileHasAlpha = false;
    return readPng(path, image, fileHasAlpha, error);
}

bool readPng(const std::string& path, RgbaImage& image, bool& fileHasAlpha, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": " + png.message;
        return false;
    }
    // libpng sets the alpha flag for an alpha channel and for a tRNS chunk alike.
    const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_RGBA;
    RgbaImage result(int(png.width), int(png.height));
    if (!png_image_finish_read(&png, nullptr, result.texels.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    image = std::move(result);
    fileHasAlpha = hasAlpha;
    return true;
}

bool writePng(const std::string& path, const RgbaImage& image, bool withAlpha, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    const RgbaImage* source = &image;
    RgbaImage rgb;
    if (!withAlpha) {
        png.format = PNG_FORMAT_RGB;
        rgb.width = image.width;
        rgb.height = image.height;
        rgb.texels.reserve(image.texels.size() / 4 * 3);
        for (std::size_t i = 0; i < image.texels.size(); i += 4)
            rgb.texels.insert(rgb.texels.end(), &image.texels[i], &image.texels[i] + 3);
        source = &rgb;
    }
    if (!png_image_write_to_file(&png, path.c_str(), 0, source->texels.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        return false;
    }
    return true;
}

}  // namespace tools
