// speedometer_atlas: draws the speedometer's atlas, moves any 1024 x 512 atlas between
// PNG and the game's texture dictionary, and shows the dial drawn with an atlas.
//
//   speedometer_atlas draw <atlas.png> [--font <file.ttf>]
//   speedometer_atlas pack <atlas.png> <speedometer.txd>
//   speedometer_atlas unpack <speedometer.txd> <atlas.png>
//   speedometer_atlas preview <atlas.png> <picture.png>
//
// pack and preview refuse an atlas that is not 1024 x 512 or has no alpha, writing nothing.
// preview draws a frame of the real plug-in (speed 0.5, third gear, 1920 x 1080), recorded
// in the simulated host, and keeps the screen's lower-right corner, as
// docs/dial-speed-0.5-gear-3.png does.

#include <cstdio>
#include <string>

#include "atlas_art.h"
#include "atlas_png.h"
#include "png_file.h"
#include "rasteriser.h"
#include "screen_frame.h"
#include "texture_dictionary.h"

namespace {

constexpr const char* kTextureName = "speedometer";

#ifndef ATLAS_FONT
#define ATLAS_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
#endif
#ifndef PREVIEW_FRAME
#define PREVIEW_FRAME "tools/frames/speed-0.5-gear-3.frame"
#endif

// The preview's background and the corner it keeps: those of the README's dial pictures.
constexpr tools::Background kPreviewBackground{0x80, 0x80, 0x80};
constexpr int kPreviewLeft = 1536, kPreviewTop = 720, kPreviewWidth = 384, kPreviewHeight = 360;

int usage() {
    std::fprintf(stderr,
                 "usage: speedometer_atlas draw <atlas.png> [--font <file.ttf>]\n"
                 "       speedometer_atlas pack <atlas.png> <speedometer.txd>\n"
                 "       speedometer_atlas unpack <speedometer.txd> <atlas.png>\n"
                 "       speedometer_atlas preview <atlas.png> <picture.png>\n");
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
        if (!readAtlasPng(argv[2], atlas, error) ||
            !writeFile(argv[3], writeTextureDictionary(kTextureName, atlas), error))
            return failed(error);
        return 0;
    }
    if (command == "preview" && argc == 4) {
        RgbaImage atlas;
        ScreenFrame frame;
        if (!readAtlasPng(argv[2], atlas, error) || !readScreenFrameFile(PREVIEW_FRAME, frame, error))
            return failed(error);
        const RgbaImage screen = rasteriseFrame(frame, atlas, kPreviewBackground);
        if (screen.width < kPreviewLeft + kPreviewWidth || screen.height < kPreviewTop + kPreviewHeight)
            return failed(std::string(PREVIEW_FRAME) + ": the screen is smaller than 1920 x 1080");
        const RgbaImage picture = cropImage(screen, kPreviewLeft, kPreviewTop, kPreviewWidth, kPreviewHeight);
        if (!writePng(argv[3], picture, false, error)) return failed(error);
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
