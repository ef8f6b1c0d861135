#pragma once
// The few facts the check-up reads from a Windows program or library file: the entry-point
// field of its PE header and the version in its version resource. Portable C++17 over a
// byte buffer, so that it also builds natively for fuzzing: every offset read from the
// file is checked against the buffer before it is used, and nothing is followed more than
// a fixed number of steps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace installcheck {

// Reads the entry-point field (AddressOfEntryPoint, a relative address) of the PE header
// that the DOS header's e_lfanew names. Returns false with a short reason in `error` when
// the bytes are not a PE file or its header lies beyond them.
bool readEntryPoint(const std::uint8_t* bytes, std::size_t size, std::uint32_t& entryPoint,
                    std::string& error);

// File version of the fixed part of a version resource: major, minor, patch, build.
using FileVersion = std::array<std::uint16_t, 4>;

enum class VersionOutcome {
    Found,
    NoVersionResource,  // a well-formed PE file without one
    Damaged,            // not a PE file, or its headers, sections or resources lie beyond it
};

// Finds the first version resource (type 16, its first name, its first language) through
// the resource directory and the section table, and reads its fixed file version.
VersionOutcome readFileVersion(const std::uint8_t* bytes, std::size_t size, FileVersion& version,
                               std::string& error);

// "1.0.0", with the fourth number only when it is not 0.
std::string versionText(const FileVersion& version);

}  // namespace installcheck
