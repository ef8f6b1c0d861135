#pragma once
// The frames `speedometer_atlas preview` draws: one state of the real plug-in each (a
// speed and a gear on a 1920 x 1080 screen), recorded in the simulated host by
// tests/previews into tools/frames as speed-<speed>-gear-<gear>.frame.

#include <string>
#include <vector>

namespace tools {

struct PreviewFrame {
    std::string speed;  // as the file name spells it, for example "0.5"
    double speedValue = 0;
    int gear = 0;
    std::string path;
};

// The frames in `folder`, ordered by gear and then by speed; files named otherwise are
// passed over. False with a reason when the folder cannot be read.
bool listPreviewFrames(const std::string& folder, std::vector<PreviewFrame>& frames, std::string& error);

// The frame at this speed and gear, or null; speeds compare as numbers, so "0.50" finds
// the frame of "0.5".
const PreviewFrame* findPreviewFrame(const std::vector<PreviewFrame>& frames, double speed, int gear);

// The states there are, gears with the same speeds together:
// "speeds 0, 0.5 in gears 0, 3; speed 1.2 in gear 3".
std::string describePreviewStates(const std::vector<PreviewFrame>& frames);

// A speed or a gear as given on the command line: a decimal number, and a whole number from
// 0 to 255 (the gear is a byte). False on anything else.
bool parseSpeed(const std::string& text, double& speed);
bool parseGear(const std::string& text, int& gear);

}  // namespace tools
