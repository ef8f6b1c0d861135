/*
 * Finds the recorded frames a preview can draw and turns a requested speed and gear into one of
 * them. Built-in frames and those of a folder go through the same name parser and the same sort,
 * and differ afterwards in whether `text` or `path` is set, which is how loadPreviewFrame tells
 * them apart. The sort order matters beyond looks: describePreviewStates groups neighbouring
 * frames of one gear and would repeat a gear in an unsorted list.
 */
#include "preview_frames.h"

#include "file_access.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <tuple>

namespace reskin {

namespace {

constexpr const char* kPrefix = "speed-";
constexpr const char* kGearMark = "-gear-";
constexpr const char* kSuffix = ".frame";
constexpr int kHighestGear = 255;

bool endsWith(const std::string& text, const std::string& end) {
    // The length test comes first, since the unsigned subtraction would wrap for a text shorter
    // than `end`.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "speed-0.5-gear-3.frame": speed "0.5", gear 3.
bool parseFrameName(const std::string& name, PreviewFrame& frame) {
    const std::string prefix = kPrefix, suffix = kSuffix;
    if (name.compare(0, prefix.size(), prefix) != 0 || !endsWith(name, suffix)) return false;
    // The prefix holds no dot, so it cannot overlap the suffix and this length cannot drop below
    // zero. "speed-0.5-gear-3.frame" leaves "0.5-gear-3".
    const std::string state = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t mark = state.rfind(kGearMark);
    if (mark == std::string::npos) return false;
    frame.speed = state.substr(0, mark);
    const std::string gear = state.substr(mark + std::string(kGearMark).size());
    // parseSpeed alone would let through a sign or leading spaces, so the first character must be
    // a digit: "-1" and ".5" are no frame names.
    return isDigits(frame.speed.substr(0, 1)) && parseSpeed(frame.speed, frame.speedValue) && isDigits(gear) &&
           parseGear(gear, frame.gear);
}

void sortFrames(std::vector<PreviewFrame>& frames) {
    std::sort(frames.begin(), frames.end(), [](const PreviewFrame& a, const PreviewFrame& b) {
        return std::tie(a.gear, a.speedValue) < std::tie(b.gear, b.speedValue);
    });
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

}  // namespace

bool parseSpeed(const std::string& text, double& speed) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so anything left over fails the text, as
    // in "0.5x". An empty text needs its own test: it leaves nothing over and reads as 0.
    if (text.empty() || *end != '\0' || !std::isfinite(value)) return false;
    speed = value;
    return true;
}

bool parseGear(const std::string& text, int& gear) {
    // Three digits at most keep atoi far from overflow; "007" gives 7 and "256" falls to the range
    // test below.
    if (!isDigits(text) || text.size() > 3) return false;
    const int value = std::atoi(text.c_str());
    if (value > kHighestGear) return false;
    gear = value;
    return true;
}

std::vector<PreviewFrame> builtInPreviewFrames() {
    std::vector<PreviewFrame> frames;
    for (std::size_t i = 0; i < kRecordedFrameCount; ++i) {
        PreviewFrame frame;
        if (!parseFrameName(kRecordedFrames[i].name, frame)) continue;
        frame.text = kRecordedFrames[i].text;
        frames.push_back(frame);
    }
    sortFrames(frames);
    return frames;
}

bool listPreviewFrames(const std::string& folder, std::vector<PreviewFrame>& frames, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code failure;
    fs::directory_iterator entries(formats::pathFromUtf8(folder), failure);
    if (failure) {
        error = folder + ": " + failure.message();
        return false;
    }
    // Gathered apart, so the caller's list stays as it was when the folder cannot be opened.
    std::vector<PreviewFrame> found;
    for (const fs::directory_entry& entry : entries) {
        PreviewFrame frame;
        if (!entry.is_regular_file(failure) || !parseFrameName(formats::utf8FromPath(entry.path().filename()), frame))
            continue;
        frame.path = formats::utf8FromPath(entry.path());
        found.push_back(frame);
    }
    sortFrames(found);
    frames = std::move(found);
    return true;
}

bool loadPreviewFrame(const PreviewFrame& frame, formats::ScreenFrame& screenFrame, std::string& error) {
    if (frame.text) return formats::parseScreenFrame(frame.text, screenFrame, error);
    return formats::readScreenFrameFile(frame.path, screenFrame, error);
}

// Exact comparison works because the frame's number comes from parseSpeed, and equal decimals
// convert to equal doubles. The result points into `frames` and lasts as long as that vector is
// left unchanged.
const PreviewFrame* findPreviewFrame(const std::vector<PreviewFrame>& frames, double speed, int gear) {
    for (const PreviewFrame& frame : frames)
        if (frame.gear == gear && frame.speedValue == speed) return &frame;
    return nullptr;
}

std::string describePreviewStates(const std::vector<PreviewFrame>& frames) {
    // Frames come ordered by gear: collect each gear's speeds, then the gears of each list.
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> groups;  // speeds, gears
    // The inner loop moves `at` on to the next gear, so this one has no step of its own.
    for (std::size_t at = 0; at < frames.size();) {
        const int gear = frames[at].gear;
        std::vector<std::string> speeds;
        for (; at < frames.size() && frames[at].gear == gear; ++at) speeds.push_back(frames[at].speed);
        // Speeds are matched as spelled. Gear 0 with 0 and 0.5 and gear 3 with 0, 0.5 and 1.2 have
        // different lists, giving "speeds 0, 0.5 in gear 0; speeds 0, 0.5, 1.2 in gear 3".
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == speeds; });
        if (group != groups.end()) group->second.push_back(std::to_string(gear));
        else groups.push_back({speeds, {std::to_string(gear)}});
    }
    std::string text;
    for (const auto& [speeds, gears] : groups) {
        if (!text.empty()) text += "; ";
        text += (speeds.size() == 1 ? "speed " : "speeds ") + joined(speeds) + (gears.size() == 1 ? " in gear " : " in gears ") +
                joined(gears);
    }
    return text;
}

}  // namespace reskin
