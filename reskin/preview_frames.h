#pragma once
// The frames `preview` draws: one state of the real plug-in each (a speed and a gear on a
// 1920 x 1080 screen), recorded in the simulated host by tests/previews into reskin/frames
// as speed-<speed>-gear-<gear>.frame and built into the tool from there.

#include <cstddef>
#include <string>
#include <vector>

#include "screen_frame.h"

namespace reskin {

// A frame file built into the tool: its name and its text.
struct RecordedFrame {
    const char* name;
    const char* text;
};
// Every frame of reskin/frames, generated at build time (embed_frames.cmake).
extern const RecordedFrame kRecordedFrames[];
extern const std::size_t kRecordedFrameCount;

struct PreviewFrame {
    std::string speed;  // as the file name spells it, for example "0.5"
    double speedValue = 0;
    int gear = 0;
    std::string path;            // the file, for a frame of a folder named with --frames
    const char* text = nullptr;  // the frame, for one built into the tool
};

// The frames built into the tool, ordered by gear and then by speed.
std::vector<PreviewFrame> builtInPreviewFrames();

// The frames in `folder`, ordered the same way; files named otherwise are passed over.
// False with a reason when the folder cannot be read.
bool listPreviewFrames(const std::string& folder, std::vector<PreviewFrame>& frames, std::string& error);

// The frame's drawing, from the tool or from its file.
bool loadPreviewFrame(const PreviewFrame& frame, formats::ScreenFrame& screenFrame, std::string& error);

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

}  // namespace reskin
