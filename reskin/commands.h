#pragma once
// The reskin commands, the same in the Linux tool speedometer_atlas and in the Windows
// speedometer-atlas.exe:
//
//   pack <atlas.png> <speedometer.txd>
//   unpack <speedometer.txd> <atlas.png>
//   preview <atlas.png> <picture.png> [--speed S] [--gear G] [--frames <folder>]
//   <file>
//
// The last is the drop form, what Explorer runs when a file is dropped onto the exe: a .png
// is packed into speedometer.txd beside it and previewed into <name>-preview.png beside
// it, both or neither; a speedometer.txd already there is replaced only when an earlier
// drop of a picture of that name wrote it (the preview beside it shows that dictionary),
// and is otherwise kept as speedometer-backup.txd (-backup-2, ...), which the output
// names. A .txd is unpacked into <name>.png beside it, unless that file exists already.
// Several files dropped at once, and pictures of other formats, are refused.
//
// Every command refuses an output that is one of its inputs, that lies in a folder that
// does not exist or that cannot be replaced; writes each output whole or not at all
// (output_file.h); and prints one line naming each file it wrote, "Replaced" for one that
// was there before. pack and preview refuse an atlas that is not 1024 x 512 or has no
// fully transparent texel, writing nothing.
// preview draws a frame of the real plug-in on a 1920 x 1080 screen, recorded in the
// simulated host and built into the tool (preview_frames.h), at speed 0.5 in third gear
// unless told otherwise, and keeps the screen's lower-right corner, as
// docs/dial-speed-0.5-gear-3.png does.

#include <string>
#include <vector>

namespace reskin {

// Where a command's lines go, in UTF-8: what was written, and what is wrong.
class Printer {
public:
    virtual ~Printer() = default;
    virtual void out(const std::string& line) = 0;
    virtual void error(const std::string& line) = 0;
};

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;    // an input or an output the command cannot use
constexpr int kExitRefused = 2;   // a command line or a preview state it cannot use

// Runs the command in `arguments` (the program's name left out) and returns its exit
// code. A command line that is none of the above prints the usage, naming `program`, with
// the program's `otherCommands` (such as "draw <atlas.png>") first.
int runReskinCommand(const std::vector<std::string>& arguments, const std::string& program, Printer& printer,
                     const std::vector<std::string>& otherCommands = {});

// The usage lines of the commands above and `otherCommands`, for `program`.
std::vector<std::string> reskinUsage(const std::string& program, const std::vector<std::string>& otherCommands = {});

}  // namespace reskin
