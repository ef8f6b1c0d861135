#pragma once
// The file a tool command writes: checked before anything is written, reported after.

#include <string>
#include <vector>

namespace tools {

// Refuses, with a message in `error` that says what to do, an output path that
// - is one of the `inputs` (the same device and inode, however either path is spelled:
//   through a symlink, a hard link, `./`, `..`, or another case on a file system that
//   ignores case), since writing it would destroy what is being read;
// - names an existing folder;
// - lies in a folder that does not exist, or under something that is not a folder.
// Creates and changes nothing. Inputs that do not exist are passed over: reading them
// reports that.
bool checkOutputFile(const std::string& output, const std::vector<std::string>& inputs, std::string& error);

// The line printed once `path` is written: "Wrote <path>: <what>, <size> bytes.", with
// the size the file has now.
std::string wroteLine(const std::string& path, const std::string& what);

}  // namespace tools
