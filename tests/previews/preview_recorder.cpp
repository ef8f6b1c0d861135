// speedometer_previews: records frames of the real speedometer.asi for pictures. Run by the
// simulated host; writes <name>.frame into the current folder for each scene named on the
// command line:
//
//   sim_host.exe speedometer_previews.dll { <name> <width> <height> <speed> <gear> }...

#include "frame_recording.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWordsPerScene = 5;

// Keeps ASCII and turns every other UTF-16 unit into '?', so a character stored as a surrogate
// pair becomes two of them. Windows allows no '?' in a file name, so a scene named that way ends
// at the write check in recordScenes.
std::string narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

bool parseNumber(const std::string& text, double low, double high, double& value) {
    // Accepts text only when strtod consumes it to the end: "12x" stops at the x. Empty text also
    // leaves end at the terminator, hence its own test, and NaN fails both range comparisons.
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

// Reads the four words after the name at words[at]; the caller has made sure that they exist.
bool parseScene(const std::vector<std::string>& words, std::size_t at, previews::FrameScene& scene) {
    double width, height, speed, gear;
    if (!parseNumber(words[at + 1], 1, 16384, width) || !parseNumber(words[at + 2], 1, 16384, height) ||
        !parseNumber(words[at + 3], 0, 100, speed) || !parseNumber(words[at + 4], 0, 255, gear))
        return false;
    scene.screenWidth = static_cast<std::int32_t>(width);
    scene.screenHeight = static_cast<std::int32_t>(height);
    scene.speed = static_cast<float>(speed);
    scene.gear = static_cast<std::uint8_t>(gear);
    // The ranges above keep the casts from overflowing, and comparing back rejects fractions: a
    // width of 1920.5 becomes 1920 and no longer matches. Speed may be fractional, so it is not
    // compared.
    return scene.screenWidth == width && scene.screenHeight == height && scene.gear == gear;
}

// Records the scenes in order and stops at the first failure, leaving the files already written.
// Returns 2 for bad arguments, 1 when recording or writing fails, and 0 when all are done.
int recordScenes(const std::vector<std::string>& words) {
    if (words.empty() || words.size() % kWordsPerScene != 0) {
        std::fprintf(stderr, "usage: sim_host speedometer_previews.dll { <name> <width> <height> <speed> <gear> }...\n");
        return 2;
    }
    for (std::size_t at = 0; at < words.size(); at += kWordsPerScene) {
        const std::string& name = words[at];
        previews::FrameScene scene;
        if (!parseScene(words, at, scene)) {
            std::fprintf(stderr, "speedometer_previews: %s: bad screen size, speed or gear\n", name.c_str());
            return 2;
        }
        formats::ScreenFrame frame;
        std::string error;
        if (!previews::recordFrame(scene, frame, error)) {
            std::fprintf(stderr, "speedometer_previews: %s: %s\n", name.c_str(), error.c_str());
            return 1;
        }
        std::ofstream out(name + ".frame", std::ios::binary | std::ios::trunc);
        out << "# speedometer.asi, one frame at speed " << words[at + 3] << " in gear " << words[at + 4] << " on a "
            << scene.screenWidth << " x " << scene.screenHeight << " screen\n"
            << formats::writeScreenFrame(frame);
        // A failed open or write leaves the stream in a failed state, so this one test after the
        // flush covers opening, writing and flushing.
        if (!out.flush()) {
            std::fprintf(stderr, "speedometer_previews: cannot write %s.frame\n", name.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" __declspec(dllexport) int runHostedTests() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return 2;
    // arguments[0] is the host executable, arguments[1] this driver.
    std::vector<std::string> words;
    for (int i = 2; i < count; ++i) words.push_back(narrow(arguments[i]));
    LocalFree(arguments);
    // An exception is turned into exit code 1 here, so that none leaves through the C entry point
    // into the host.
    try {
        return recordScenes(words);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "speedometer_previews: %s\n", failure.what());
        return 1;
    }
}
