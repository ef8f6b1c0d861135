#pragma once
// The files a reskinner hands the tool: an atlas as a PNG file, read for packing or for a
// preview, and a texture dictionary to unpack.

#include <string>

#include "rgba_image.h"
#include "texture_dictionary.h"

namespace reskin {

// Reads `path` as the speedometer's atlas. Refuses, with a message in `error` that says
// what to do, a file that cannot be read, that is not 1024 x 512 texels (the plug-in
// finds its pieces at fixed texel positions), that carries no transparency (an alpha
// channel or a tRNS chunk), or that fails formats::hasFullyTransparentTexel: the plug-in
// draws each piece as its whole cell, so without fully transparent texels around the
// pieces every one would be drawn as a box. `atlas` is touched only on success.
bool readAtlasPng(const std::string& path, formats::RgbaImage& atlas, std::string& error);

// Reads `path` as a texture dictionary to unpack; refuses as readAtlasPng does a file that
// cannot be read or holds no texture the tool can unpack.
bool readDictionaryFile(const std::string& path, formats::DictionaryTexture& texture, std::string& error);

}  // namespace reskin
