#pragma once
// The files a reskin command reads and writes: the one wording for an input that cannot be
// read and for an output that cannot be written, and the checks made on an output before
// anything is written.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "file_access.h"

namespace reskin {

// Ends every message of a command that wrote no file.
constexpr const char* kNothingWritten = "Nothing was written.";

// "Cannot read <path>: <reason>. <advice> Nothing was written."
std::string cannotReadMessage(const std::string& path, const std::string& reason, const std::string& advice);

// The same for a file that could not be opened or read: what to do about `problem`.
std::string cannotReadFileMessage(const std::string& path, formats::FileProblem problem);

// "Cannot write <path>: <reason>. <advice> Nothing was written."
std::string cannotWriteMessage(const std::string& path, const std::string& reason, const std::string& advice);

// Which file a path leads to: the device and the inode on Linux, the volume serial number
// and the file index on Windows. Two paths name the same file only when both agree.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

bool sameFile(const FileIdentity& a, const FileIdentity& b);

// The identity of the file or folder at `path`; false when there is none.
bool fileIdentity(const std::string& path, FileIdentity& identity);

// How the command was given: on a command line, which names its outputs, or as a file
// dropped onto the tool, which writes beside the picture. The advice of a refused write
// differs between the two.
enum class Invocation { CommandLine, Drop };

// Refuses, with the message of an output that cannot be written, an output path that
// - is one of the `inputs` (the same file, however either path is spelled: through a
//   symlink, a hard link, `./`, `..`, or another case on a file system that ignores
//   case), since writing it would destroy what is being read;
// - names an existing folder;
// - lies in a folder that does not exist, or under something that is not a folder;
// - names a file that cannot be replaced: read-only, or held by another program.
// Creates and changes nothing. Inputs that do not exist are passed over: reading them
// reports that.
bool checkOutputFile(const std::string& output, const std::vector<std::string>& inputs, std::string& error,
                     Invocation invocation = Invocation::CommandLine);

// One file a command writes.
struct OutputFile {
    explicit OutputFile(std::string path_, std::vector<std::uint8_t> bytes_ = {})
        : path(std::move(path_)), bytes(std::move(bytes_)) {}

    std::string path;
    std::vector<std::uint8_t> bytes;
    // Not empty: a file already at `path` is kept under this name instead of replaced.
    std::string keepEarlierAs;
    // Set once written: whether a file was at `path` before.
    bool replaced = false;
};

// Writes the `outputs` all or none: each goes to a temporary file beside its place first,
// and only once every one is whole do they take their places. When any step fails, every
// file that was there before is as it was, no temporary file is left, and `error` says why
// and what to do: close the program that holds the file, or write it elsewhere (a game
// under Program Files needs that), or for a drop move the picture into a folder of one's
// own. A device written into directly (/dev/full) may be left with part of its bytes, and
// the message says so instead of "Nothing was written."
bool writeOutputFiles(std::vector<OutputFile>& outputs, std::string& error,
                      Invocation invocation = Invocation::CommandLine);

// writeOutputFiles of one file.
bool writeOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

// The line printed once `output` is written: "Wrote <path>: <what>, <size> bytes.", or
// "Replaced <path>: ..." when a file was there before, with the size the file has now.
std::string wroteLine(const OutputFile& output, const std::string& what);
std::string wroteLine(const std::string& path, const std::string& what);

}  // namespace reskin
