// speedometer_atlas: draws the speedometer's atlas, moves any 1024 x 512 atlas between
// PNG and the game's texture dictionary, and shows the dial drawn with an atlas.
//
//   speedometer_atlas draw <atlas.png> [--font <file.ttf>]
//   speedometer_atlas pack <atlas.png> <speedometer.txd>
//   speedometer_atlas unpack <speedometer.txd> <atlas.png>
//   speedometer_atlas preview <atlas.png> <picture.png> [--speed S] [--gear G] [--frames <folder>]
//
// Every command refuses an output that is one of its inputs, or that lies in a folder that
// does not exist, and prints one line naming the file it wrote. pack and preview refuse an
// atlas that is not 1024 x 512 or has no fully transparent texel, writing nothing.
// preview draws a frame of the real plug-in on a 1920 x 1080 screen, recorded in the
// simulated host (preview_frames.h), at speed 0.5 in third gear unless told otherwise,
// and keeps the screen's lower-right corner, as docs/dial-speed-0.5-gear-3.png does.

#include <cstdio>
#include <string>

#include "atlas_art.h"
#include "atlas_png.h"
#include "output_file.h"
#include "png_file.h"
#include "preview_frames.h"
#include "rasteriser.h"
#include "screen_frame.h"
#include "texture_dictionary.h"

namespace {

constexpr const char* kTextureName = "speedometer";

#ifndef ATLAS_FONT
#define ATLAS_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
#endif
#ifndef PREVIEW_FRAMES
#define PREVIEW_FRAMES "tools/frames"
#endif

// The preview's background and the corner it keeps: those of the README's dial pictures.
constexpr tools::Background kPreviewBackground{0x80, 0x80, 0x80};
constexpr int kPreviewLeft = 1536, kPreviewTop = 720, kPreviewWidth = 384, kPreviewHeight = 360;
constexpr const char* kDefaultSpeed = "0.5";
constexpr const char* kDefaultGear = "3";

int usage() {
    std::fprintf(stderr,
                 "usage: speedometer_atlas draw <atlas.png> [--font <file.ttf>]\n"
                 "       speedometer_atlas pack <atlas.png> <speedometer.txd>\n"
                 "       speedometer_atlas unpack <speedometer.txd> <atlas.png>\n"
                 "       speedometer_atlas preview <atlas.png> <picture.png> [--speed S] [--gear G]\n"
                 "                                 [--frames <folder>]\n");
    return 2;
}

int failed(const std::string& error) {
    std::fprintf(stderr, "speedometer_atlas: %s\n", error.c_str());
    return 1;
}

int refusedState(const std::string& error) {
    std::fprintf(stderr, "speedometer_atlas: %s\n", error.c_str());
    return 2;
}

int wrote(const std::string& path, const std::string& what) {
    std::printf("%s\n", tools::wroteLine(path, what).c_str());
    return 0;
}

std::string atlasSize(const tools::RgbaImage& image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height) + " texels";
}

int preview(int argc, char** argv) {
    using namespace tools;
    const std::string atlasPath = argv[2], picturePath = argv[3];
    std::string speedText = kDefaultSpeed, gearText = kDefaultGear, folder = PREVIEW_FRAMES;
    for (int i = 4; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        if (option == "--speed") speedText = argv[i + 1];
        else if (option == "--gear") gearText = argv[i + 1];
        else if (option == "--frames") folder = argv[i + 1];
        else return usage();
    }
    double speed = 0;
    int gear = 0;
    if (!parseSpeed(speedText, speed))
        return refusedState("--speed takes a number, such as 0.5; not " + speedText + ". Nothing was written.");
    if (!parseGear(gearText, gear))
        return refusedState("--gear takes a whole number from 0 to 255, such as 3; not " + gearText +
                            ". Nothing was written.");

    std::string error;
    std::vector<PreviewFrame> frames;
    if (!listPreviewFrames(folder, frames, error) || frames.empty())
        return failed("no recorded frames in " + folder +
                      ". The preview draws frames recorded from the real plug-in, which come with the "
                      "tool's sources in tools/frames; name that folder with --frames <folder>. "
                      "Nothing was written.");
    const PreviewFrame* frame = findPreviewFrame(frames, speed, gear);
    if (!frame)
        return refusedState("no frame is recorded at speed " + speedText + " in gear " + gearText +
                            ". The preview can show " + describePreviewStates(frames) + ". Nothing was written.");

    if (!checkOutputFile(picturePath, {atlasPath, frame->path}, error)) return failed(error);
    RgbaImage atlas;
    ScreenFrame screenFrame;
    if (!readAtlasPng(atlasPath, atlas, error) || !readScreenFrameFile(frame->path, screenFrame, error))
        return failed(error);
    const RgbaImage screen = rasteriseFrame(screenFrame, atlas, kPreviewBackground);
    if (screen.width < kPreviewLeft + kPreviewWidth || screen.height < kPreviewTop + kPreviewHeight)
        return failed(frame->path + ": the screen is smaller than 1920 x 1080. Nothing was written.");
    const RgbaImage picture = cropImage(screen, kPreviewLeft, kPreviewTop, kPreviewWidth, kPreviewHeight);
    if (!writePng(picturePath, picture, false, error)) return failed(error);
    return wrote(picturePath, "the dial at speed " + frame->speed + " in gear " + std::to_string(frame->gear) +
                                  " with " + atlasPath + ", " + std::to_string(kPreviewWidth) + " x " +
                                  std::to_string(kPreviewHeight) + " pixels");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tools;
    if (argc < 3) return usage();
    const std::string command = argv[1];
    std::string error;

    if (command == "draw" && (argc == 3 || (argc == 5 && std::string(argv[3]) == "--font"))) {
        const std::string font = argc == 5 ? argv[4] : ATLAS_FONT;
        RgbaImage atlas;
        if (!checkOutputFile(argv[2], {font}, error) || !drawSpeedometerAtlas(font, atlas, error) ||
            !writePng(argv[2], atlas, true, error))
            return failed(error);
        return wrote(argv[2], "the atlas, " + atlasSize(atlas));
    }
    if (command == "pack" && argc == 4) {
        RgbaImage atlas;
        if (!checkOutputFile(argv[3], {argv[2]}, error) || !readAtlasPng(argv[2], atlas, error) ||
            !writeFile(argv[3], writeTextureDictionary(kTextureName, atlas), error))
            return failed(error);
        return wrote(argv[3], "the texture dictionary of " + std::string(argv[2]) + ", " + atlasSize(atlas));
    }
    if (command == "preview" && argc >= 4 && argc % 2 == 0) return preview(argc, argv);
    if (command == "unpack" && argc == 4) {
        DictionaryTexture texture;
        if (!checkOutputFile(argv[3], {argv[2]}, error) || !readTextureDictionaryFile(argv[2], texture, error) ||
            !writePng(argv[3], texture.image, true, error))
            return failed(error);
        return wrote(argv[3], "the atlas of " + std::string(argv[2]) + ", " + atlasSize(texture.image));
    }
    return usage();
}
