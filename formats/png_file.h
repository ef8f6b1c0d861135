#pragma once
// PNG files through stb_image and stb_image_write, compiled into this library from the same
// source for Linux and for Windows, so both read the same texels from a file and write the
// same bytes for an image.
//
// Any PNG is read as the texel values it holds, as 8-bit RGBA with straight alpha:
// 16-bit samples to the nearest 8-bit value (v / 257, rounded), fewer bits scaled up to
// 0..255, grey as r = g = b, palette entries as their colours, a tRNS chunk applied; no
// gamma or colour-space conversion (gAMA, cHRM, sRGB and iCCP are passed over).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rgba_image.h"

namespace formats {

// Decodes a whole PNG file. `hasTransparency` tells whether the file itself carries
// transparency: an alpha channel (grey with alpha, RGBA) or a tRNS chunk (a palette's
// transparent entries, or one colour of a grey or RGB image); without it every texel
// reads with alpha 255. False with a reason in `reason` otherwise, in words that follow
// "Cannot read <file>: ", such as "it is a JPEG picture, not a PNG one".
bool decodePng(const std::uint8_t* bytes, std::size_t size, RgbaImage& image, bool& hasTransparency,
               std::string& reason);

// The width and height a PNG file's header gives, without decoding it; false when the
// bytes do not start with a PNG signature and a header.
bool pngSize(const std::uint8_t* bytes, std::size_t size, int& width, int& height);

// The image as an 8-bit RGBA PNG, or as 8-bit RGB dropping alpha when `withAlpha` is false.
// The same image always gives the same bytes: no time or text chunks.
std::vector<std::uint8_t> encodePng(const RgbaImage& image, bool withAlpha);

// The same through files, for tools and tests; `error` names the file.
bool readPng(const std::string& path, RgbaImage& image, std::string& error);
bool readPng(const std::string& path, RgbaImage& image, bool& fileHasAlpha, std::string& error);
bool writePng(const std::string& path, const RgbaImage& image, bool withAlpha, std::string& error);

}  // namespace formats
