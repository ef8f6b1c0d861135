#pragma once
// A reskinner's atlas as a PNG file, read for packing or for a preview.

#include <string>

#include "rgba_image.h"

namespace tools {

// Reads `path` as the speedometer's atlas. Refuses, with a message in `error` that says
// what to do, a file that cannot be read, that is not 1024 x 512 texels (the plug-in
// finds its pieces at fixed texel positions), that carries no transparency (an alpha
// channel or a tRNS chunk), or whose texels are all above alpha 0: the plug-in draws each
// piece as its whole cell, so without fully transparent texels around the pieces every one
// would be drawn as a box. `atlas` is touched only on success.
bool readAtlasPng(const std::string& path, RgbaImage& atlas, std::string& error);

}  // namespace tools
