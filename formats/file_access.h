#pragma once
// Whole files read and written by UTF-8 path. On Windows every path goes through the wide
// API, so that a name outside the ANSI code page is found; elsewhere paths are bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace formats {

// Why a file could not be read or written.
enum class FileProblem {
    None,
    NotFound,      // no such file, or a folder on its path is missing
    IsFolder,
    AccessDenied,  // the account may not, or the file or its medium is read-only
    InUse,         // another program holds it without sharing
    DiskFull,
    TooLarge,      // over kFileReadLimit: no file of these formats comes near it
    Other,
};

// Files are read whole, up to this size.
constexpr std::size_t kFileReadLimit = 64u * 1024u * 1024u;

// The problem in a few words, to follow "Cannot read <file>: " or "Cannot write <file>: ".
std::string describeFileProblem(FileProblem problem, bool writing);

// A UTF-8 path as the system's path (UTF-16 on Windows), and back.
std::filesystem::path pathFromUtf8(const std::string& path);
std::string utf8FromPath(const std::filesystem::path& path);

// The whole file into `bytes`; false with the problem otherwise, `bytes` then untouched.
bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes, FileProblem& problem);

// Creates the file `path` or replaces it with `bytes`, whole or not at all: the bytes go to
// a temporary file in the same folder, which takes the place of `path` only once it is
// complete, so an earlier file stays as it was on any failure and nothing partial is left.
// An existing file that is not a plain file (a device such as /dev/full) is written into
// directly; `incomplete` then tells that it may hold part of the bytes. False with the
// problem when it cannot; an existing read-only file counts as AccessDenied, one that
// another program holds (Windows) as InUse.
bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, FileProblem& problem,
                    bool& incomplete);

// The pieces of writeFileBytes, for a command that puts several files in place together.

// Whether an existing file at `path` may be replaced: false with the problem when it is
// read-only or held by another program. True when there is no file.
bool canReplaceFile(const std::string& path, FileProblem& problem);

// Whether `path` exists and is something other than a plain file or a folder (a device).
bool isSpecialFile(const std::string& path);

// Writes `bytes` to a new temporary file beside `path` (same folder, a name of its own)
// and returns its path in `temporary`. On failure nothing is left and `temporary` is empty.
bool writeTemporaryBeside(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& temporary,
                          FileProblem& problem);

// Renames `from` to `to`, which must not exist unless `replace`; within one folder.
bool renameFile(const std::string& from, const std::string& to, bool replace, FileProblem& problem);

// Removes the file; true when it is gone.
bool removeFile(const std::string& path);

}  // namespace formats
