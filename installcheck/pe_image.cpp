#include "pe_image.h"

#include <cstdio>

namespace installcheck {
namespace {

constexpr std::uint64_t kDosHeaderSize = 64;
constexpr std::uint64_t kPeOffsetField = 0x3C;         // e_lfanew
constexpr std::uint64_t kFileHeaderSize = 20;          // after the 4-byte "PE\0\0"
constexpr std::uint64_t kEntryPointField = 16;         // in the optional header
constexpr std::uint16_t kOptionalMagicPe32 = 0x10B;
constexpr std::uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint32_t kMostSections = 96;            // the Windows loader's own limit
constexpr std::uint32_t kResourceTypeVersion = 16;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000;
constexpr std::uint64_t kResourceDirectorySize = 16;
constexpr std::uint64_t kResourceEntrySize = 8;
constexpr std::uint64_t kResourceDataEntrySize = 16;
// VS_VERSIONINFO: three u16 fields, L"VS_VERSION_INFO\0", padding to 4, then the fixed part.
constexpr std::uint64_t kVersionKeyOffset = 6;
constexpr char kVersionKey[] = "VS_VERSION_INFO";
constexpr std::uint64_t kFixedInfoOffset = 40;
constexpr std::uint64_t kFixedInfoSize = 52;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;

// Little-endian reads that refuse anything not wholly inside the buffer.
class Bytes {
public:
    Bytes(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    bool u16(std::uint64_t offset, std::uint16_t& value) const {
        if (!holds(offset, 2)) return false;
        value = std::uint16_t(bytes_[offset] | (bytes_[offset + 1] << 8));
        return true;
    }
    bool u32(std::uint64_t offset, std::uint32_t& value) const {
        if (!holds(offset, 4)) return false;
        value = std::uint32_t(bytes_[offset]) | (std::uint32_t(bytes_[offset + 1]) << 8) |
                (std::uint32_t(bytes_[offset + 2]) << 16) | (std::uint32_t(bytes_[offset + 3]) << 24);
        return true;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
};

struct PeHeaders {
    std::uint64_t fileHeader = 0;      // just after "PE\0\0"
    std::uint64_t optionalHeader = 0;
    std::uint16_t optionalSize = 0;
    std::uint16_t sectionCount = 0;
};

bool readHeaders(const Bytes& file, std::size_t size, PeHeaders& headers, std::string& error) {
    if (size == 0) {
        error = "the file is empty";
        return false;
    }
    std::uint16_t mz = 0;
    std::uint32_t peOffset = 0;
    if (!file.holds(0, kDosHeaderSize) || !file.u16(0, mz) || !file.u32(kPeOffsetField, peOffset)) {
        error = "the file is too short to be a program";
        return false;
    }
    if (mz != 0x5A4D) {  // "MZ"
        error = "the file is not a Windows program";
        return false;
    }
    std::uint32_t signature = 0;
    if (!file.u32(peOffset, signature) || !file.holds(peOffset + 4, kFileHeaderSize)) {
        error = "its program header lies beyond the end of the file";
        return false;
    }
    if (signature != 0x00004550) {  // "PE\0\0"
        error = "its program header is damaged";
        return false;
    }
    headers.fileHeader = std::uint64_t(peOffset) + 4;
    headers.optionalHeader = headers.fileHeader + kFileHeaderSize;
    file.u16(headers.fileHeader + 2, headers.sectionCount);
    file.u16(headers.fileHeader + 16, headers.optionalSize);
    return true;
}

// The file offset of `length` bytes at relative address `rva`, all inside one section's
// data in the file.
bool fileOffsetOf(const Bytes& file, const PeHeaders& headers, std::uint64_t rva, std::uint64_t length,
                  std::uint64_t& offset) {
    const std::uint64_t table = headers.optionalHeader + headers.optionalSize;
    const std::uint32_t count = headers.sectionCount < kMostSections ? headers.sectionCount : kMostSections;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t section = table + i * kSectionHeaderSize;
        std::uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawOffset = 0;
        if (!file.u32(section + 8, virtualSize) || !file.u32(section + 12, virtualAddress) ||
            !file.u32(section + 16, rawSize) || !file.u32(section + 20, rawOffset)) {
            return false;
        }
        const std::uint64_t extent = virtualSize != 0 ? virtualSize : rawSize;
        if (rva < virtualAddress || rva - virtualAddress >= extent) continue;
        const std::uint64_t inSection = rva - virtualAddress;
        if (inSection + length > rawSize || inSection + length > extent) return false;
        offset = std::uint64_t(rawOffset) + inSection;
        return file.holds(offset, length);
    }
    return false;
}

// Entry `index` of the resource directory at `directory` (a file offset).
bool resourceEntry(const Bytes& file, std::uint64_t directory, std::uint32_t index, std::uint32_t& name,
                   std::uint32_t& target) {
    const std::uint64_t entry = directory + kResourceDirectorySize + index * kResourceEntrySize;
    return file.u32(entry, name) && file.u32(entry + 4, target);
}

bool entryCount(const Bytes& file, std::uint64_t directory, std::uint32_t& named, std::uint32_t& total) {
    std::uint16_t namedCount = 0, idCount = 0;
    if (!file.u16(directory + 12, namedCount) || !file.u16(directory + 14, idCount)) return false;
    named = namedCount;
    total = std::uint32_t(namedCount) + idCount;
    return true;
}

}  // namespace

bool readEntryPoint(const std::uint8_t* bytes, std::size_t size, std::uint32_t& entryPoint,
                    std::string& error) {
    const Bytes file(bytes, size);
    PeHeaders headers;
    if (!readHeaders(file, size, headers, error)) return false;
    if (!file.u32(headers.optionalHeader + kEntryPointField, entryPoint)) {
        error = "its program header lies beyond the end of the file";
        return false;
    }
    return true;
}

VersionOutcome readFileVersion(const std::uint8_t* bytes, std::size_t size, FileVersion& version,
                               std::string& error) {
    const Bytes file(bytes, size);
    PeHeaders headers;
    if (!readHeaders(file, size, headers, error)) return VersionOutcome::Damaged;

    std::uint16_t magic = 0;
    file.u16(headers.optionalHeader, magic);
    std::uint64_t countField = 0;
    if (magic == kOptionalMagicPe32) {
        countField = 92;
    } else if (magic == kOptionalMagicPe32Plus) {
        countField = 108;
    } else {
        error = "its program header is damaged";
        return VersionOutcome::Damaged;
    }
    std::uint32_t directoryCount = 0, resourceRva = 0;
    const std::uint64_t resourceField = headers.optionalHeader + countField + 4 + kResourceDirectoryIndex * 8;
    if (!file.u32(headers.optionalHeader + countField, directoryCount) ||
        countField + 4 + (kResourceDirectoryIndex + 1) * 8 > headers.optionalSize ||
        !file.u32(resourceField, resourceRva)) {
        error = "its program header lies beyond the end of the file";
        return VersionOutcome::Damaged;
    }
    if (directoryCount <= kResourceDirectoryIndex || resourceRva == 0) return VersionOutcome::NoVersionResource;

    const auto damaged = [&error] {
        error = "its resources are damaged";
        return VersionOutcome::Damaged;
    };
    std::uint64_t root = 0;
    if (!fileOffsetOf(file, headers, resourceRva, kResourceDirectorySize, root)) return damaged();

    // Level 1, the type: the entry with the version type's number, if any.
    std::uint32_t named = 0, total = 0;
    if (!entryCount(file, root, named, total)) return damaged();
    std::uint32_t target = 0;
    bool found = false;
    for (std::uint32_t i = named; i < total && !found; ++i) {
        std::uint32_t name = 0;
        if (!resourceEntry(file, root, i, name, target)) return damaged();
        found = name == kResourceTypeVersion;
    }
    if (!found) return VersionOutcome::NoVersionResource;

    // Levels 2 and 3, the name and the language: the first entry of each. Directory
    // offsets count from the resource directory's start and lie in the same section.
    for (int level = 2; level <= 3; ++level) {
        if ((target & kSubdirectoryFlag) == 0) return damaged();
        std::uint64_t directory = 0;
        if (!fileOffsetOf(file, headers, std::uint64_t(resourceRva) + (target & ~kSubdirectoryFlag), kResourceDirectorySize,
                          directory) ||
            !entryCount(file, directory, named, total)) {
            return damaged();
        }
        std::uint32_t name = 0;
        if (total == 0 || !resourceEntry(file, directory, 0, name, target)) return damaged();
    }
    std::uint64_t dataEntry = 0;
    if ((target & kSubdirectoryFlag) != 0 ||
        !fileOffsetOf(file, headers, std::uint64_t(resourceRva) + target, kResourceDataEntrySize, dataEntry)) {
        return damaged();
    }
    std::uint32_t dataRva = 0, dataSize = 0;
    std::uint64_t data = 0;
    if (!file.u32(dataEntry, dataRva) || !file.u32(dataEntry + 4, dataSize) ||
        dataSize < kFixedInfoOffset + kFixedInfoSize ||
        !fileOffsetOf(file, headers, dataRva, kFixedInfoOffset + kFixedInfoSize, data)) {
        return damaged();
    }
    for (std::uint64_t i = 0; i < sizeof kVersionKey; ++i) {
        std::uint16_t character = 0;
        file.u16(data + kVersionKeyOffset + 2 * i, character);
        if (character != static_cast<unsigned char>(kVersionKey[i])) return damaged();
    }
    std::uint32_t signature = 0, mostSignificant = 0, leastSignificant = 0;
    file.u32(data + kFixedInfoOffset, signature);
    file.u32(data + kFixedInfoOffset + 8, mostSignificant);
    file.u32(data + kFixedInfoOffset + 12, leastSignificant);
    if (signature != kFixedInfoSignature) return damaged();
    version = {std::uint16_t(mostSignificant >> 16), std::uint16_t(mostSignificant),
               std::uint16_t(leastSignificant >> 16), std::uint16_t(leastSignificant)};
    return VersionOutcome::Found;
}

std::string versionText(const FileVersion& version) {
    char text[32];
    if (version[3] != 0) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", version[0], version[1], version[2], version[3]);
    } else {
        std::snprintf(text, sizeof text, "%u.%u.%u", version[0], version[1], version[2]);
    }
    return text;
}

}  // namespace installcheck
