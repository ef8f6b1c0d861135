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

// Creates the file or replaces its content with `bytes`. False with the problem when it
// cannot; `incomplete` tells that the file was opened, so it may now hold part of them.
bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, FileProblem& problem,
                    bool& incomplete);

}  // namespace formats
