// speedometer_atlas: draws the speedometer's atlas, and moves any 1024 x 512 atlas between
// PNG and the game's texture dictionary.
//
//   speedometer_atlas draw <atlas.png> [--font <file.ttf>]
//   speedometer_atlas pack <atlas.png> <speedometer.txd>
//   speedometer_atlas unpack <speedometer.txd> <atlas.png>

#include <cstdio>
#include <string>

#include "atlas_art.h"
#include "atlas_layout.h"
#include "png_file.h"
#include "texture_dictionary.h"

namespace {

constexpr const char* kTextureName = "speedometer";

#ifndef ATLAS_FONT
#define ATLAS_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
#endif

int usage() {
    std::fprintf(stderr,
                 "usage: speedometer_atlas draw <atlas.png> [--font <file.ttf>]\n"
                 "       speedometer_atlas pack <atlas.png> <speedometer.txd>\n"
                 "       speedometer_atlas unpack <speedometer.txd> <atlas.png>\n");
    return 2;
}

int failed(const std::string& error) {
    std::fprintf(stderr, "speedometer_atlas: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tools;
    if (argc < 3) return usage();
    const std::string command = argv[1];
    std::string error;

    if (command == "draw" && (argc == 3 || (argc == 5 && std::string(argv[3]) == "--font"))) {
        RgbaImage atlas;
        if (!drawSpeedometerAtlas(argc == 5 ? argv[4] : ATLAS_FONT, atlas, error) ||
            !writePng(argv[2], atlas, true, error))
            return failed(error);
        return 0;
    }
    if (command == "pack" && argc == 4) {
        RgbaImage atlas;
        if (!readPng(argv[2], atlas, error)) return failed(error);
        // The plug-in addresses its cells by fixed texture coordinates.
        if (atlas.width != kAtlasWidth || atlas.height != kAtlasHeight)
            return failed(std::string(argv[2]) + " is " + std::to_string(atlas.width) + " x " +
                          std::to_string(atlas.height) + " texels; the atlas must be 1024 x 512");
        if (!writeFile(argv[3], writeTextureDictionary(kTextureName, atlas), error)) return failed(error);
        return 0;
    }
    if (command == "unpack" && argc == 4) {
        DictionaryTexture texture;
        if (!readTextureDictionaryFile(argv[2], texture, error) || !writePng(argv[3], texture.image, true, error))
            return failed(error);
        return 0;
    }
    return usage();
}
