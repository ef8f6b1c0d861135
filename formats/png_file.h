#pragma once
// PNG files through libpng's simplified interface: any PNG is read as 8-bit RGBA with
// straight alpha.

#include <string>

#include "rgba_image.h"

namespace tools {

bool readPng(const std::string& path, RgbaImage& image, std::string& error);

// The same, and whether the file itself carries transparency: an alpha channel (grey with
// alpha, RGBA) or a tRNS chunk (a palette's transparent entries, or one colour of a grey
// or RGB image). Without it every texel reads with alpha 255.
bool readPng(const std::string& path, RgbaImage& image, bool& fileHasAlpha, std::string& error);

// Writes the image as 8-bit RGBA, or as 8-bit RGB dropping alpha when `withAlpha` is false.
// The same image always gives the same bytes: no time or text chunks.
bool writePng(const std::string& path, const RgbaImage& image, bool withAlpha, std::string& error);

}  // namespace tools
