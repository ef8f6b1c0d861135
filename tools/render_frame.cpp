// render_frame: draws a recorded frame (screen_frame.h) with the atlas into a PNG.
//
//   render_frame <frame.txt> <atlas.png> <picture.png> [--background RRGGBB]
//                [--crop <left> <top> <width> <height>]
//
// --crop keeps only that rectangle of the screen (for close-ups).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "png_file.h"
#include "rasteriser.h"
#include "screen_frame.h"

namespace {

int failed(const std::string& error) {
    std::fprintf(stderr, "render_frame: %s\n", error.c_str());
    return 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: render_frame <frame.txt> <atlas.png> <picture.png> [--background RRGGBB]\n"
                 "                    [--crop <left> <top> <width> <height>]\n");
    return 2;
}

// The length and digit checks run before strtoul, which by itself would also take leading blanks,
// a sign or a 0x prefix. Six hex digits are at most 0xFFFFFF, so the value cannot overflow, and
// each byte is cut out by a shift: 5C6870 gives 92, 104, 112. A refused text leaves the background
// as it was.
bool parseHexColour(const std::string& text, reskin::Background& background) {
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 16);
    background.r = std::uint8_t(value >> 16);
    background.g = std::uint8_t(value >> 8);
    background.b = std::uint8_t(value);
    return true;
}

// The whole text must be one decimal number from 0 to 65536. An empty text leaves end at its
// start, and a number too large for long comes back as the largest long and fails the range test.
// The bound also keeps sums such as left + width far below the limit of int.
bool parseCount(const char* text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > 1 << 16) return false;
    value = int(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace formats;
    using reskin::Background;
    if (argc < 4) return usage();
    Background background{92, 104, 112};  // a muted grey-blue, like an overcast street
    bool crop = false;
    int left = 0, top = 0, width = 0, height = 0;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        // An option whose values are too few or do not parse falls through to the usage message.
        // On success i moves past the values, so that the loop's own step lands on the next
        // option.
        if (option == "--background" && i + 1 < argc && parseHexColour(argv[i + 1], background)) {
            i += 1;
        } else if (option == "--crop" && i + 4 < argc && parseCount(argv[i + 1], left) &&
                   parseCount(argv[i + 2], top) && parseCount(argv[i + 3], width) && parseCount(argv[i + 4], height)) {
            crop = true;
            i += 4;
        } else {
            return usage();
        }
    }

    std::string error;
    ScreenFrame frame;
    RgbaImage atlas;
    if (!readScreenFrameFile(argv[1], frame, error) || !readPng(argv[2], atlas, error)) return failed(error);
    RgbaImage picture = reskin::rasteriseFrame(frame, atlas, background);
    if (crop) {
        if (width == 0 || height == 0 || left + width > picture.width || top + height > picture.height)
            return failed("the crop rectangle must lie inside the screen");
        picture = cropImage(picture, left, top, width, height);
    }
    if (!writePng(argv[3], picture, false, error)) return failed(error);
    return 0;
}
