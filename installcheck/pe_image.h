#pragma once
// The few facts the check-up reads from a Windows program or library file: the fields of its
// PE header that say what it is, the libraries its import table names, and its version
// resource, its numbers and its strings. Portable C++17 over a
// byte buffer, so that it also builds natively for fuzzing: every offset read from the
// file is checked against the buffer before it is used, and nothing is followed more than
// a fixed number of steps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace installcheck {

// Reads the entry-point field (AddressOfEntryPoint, a relative address) of the PE header
// that the DOS header's e_lfanew names. Returns false with a short reason in `error` when
// the bytes are not a PE file or its header lies beyond them.
bool readEntryPoint(const std::uint8_t* bytes, std::size_t size, std::uint32_t& entryPoint,
                    std::string& error);

// The PE file header's processor and characteristics, and the entry-point field.
struct ImageHeader {
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    std::uint32_t entryPoint = 0;  // AddressOfEntryPoint, a relative address
};

constexpr std::uint16_t kMachineX86 = 0x14C;
constexpr std::uint16_t kMachineX64 = 0x8664;
constexpr std::uint16_t kMachineArm64 = 0xAA64;
constexpr std::uint16_t kCharacteristicLibrary = 0x2000;  // IMAGE_FILE_DLL

// As readEntryPoint, with the header's other fields.
bool readImageHeader(const std::uint8_t* bytes, std::size_t size, ImageHeader& header, std::string& error);

// Whether Windows would map the file as a 32-bit x86 library, as its loader checks before
// it maps one: the headers whole, the section table and every section's data in the file
// within its bytes, the processor x86 and the library flag set. `size` is the whole file's.
// Returns false with a short reason in `error` ("part of it lies beyond the end of the
// file").
bool isLoadableLibrary(const std::uint8_t* bytes, std::size_t size, std::string& error);

// The names of the libraries the import directory lists, in its order, as the file spells
// them ("KERNEL32.dll"). An image without an import directory lists none. Returns false
// with a short reason in `error` when the header, the directory or a name lies beyond the
// bytes; names longer than a path can be count as damage.
bool readImportedLibraries(const std::uint8_t* bytes, std::size_t size, std::vector<std::string>& names,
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

// The strings of the version resource's first string table ("ProductName",
// "OriginalFilename", ...), keys and values in UTF-16. Found only when the whole resource
// lies within the bytes; a string block that runs past its table ends the reading there.
using VersionStrings = std::map<std::u16string, std::u16string>;
VersionOutcome readVersionStrings(const std::uint8_t* bytes, std::size_t size, VersionStrings& strings,
                                  std::string& error);

// "1.0.0", with the fourth number only when it is not 0.
std::string versionText(const FileVersion& version);

}  // namespace installcheck
