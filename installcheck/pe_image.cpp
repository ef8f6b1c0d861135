#include "pe_image.h"

#include <algorithm>
#include <cstdio>

namespace installcheck {
namespace {

constexpr std::uint64_t kDosHeaderSize = 64;
constexpr std::uint64_t kPeOffsetField = 0x3C;         // e_lfanew
constexpr std::uint64_t kFileHeaderSize = 20;          // after the 4-byte "PE\0\0"
constexpr std::uint64_t kEntryPointField = 16;         // in the optional header
constexpr std::uint16_t kOptionalMagicPe32 = 0x10B;
constexpr std::uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr std::uint32_t kImportDirectoryIndex = 1;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint64_t kImportDescriptorSize = 20;
constexpr std::uint64_t kImportNameField = 12;
// Stops the walk over a list that has no end marker; reaching it counts as damage.
constexpr std::uint32_t kMostImports = 4096;
constexpr std::uint64_t kLongestImportName = 260;  // MAX_PATH
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint32_t kMostSections = 96;            // the Windows loader's own limit
constexpr std::uint32_t kResourceTypeVersion = 16;
// Set in an entry's target when the rest is the offset of a further directory; clear when it is
// the offset of a data entry.
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000;
constexpr std::uint64_t kResourceDirectorySize = 16;
constexpr std::uint64_t kResourceEntrySize = 8;
constexpr std::uint64_t kResourceDataEntrySize = 16;
// VS_VERSIONINFO: three u16 fields, L"VS_VERSION_INFO\0", padding to 4, then the fixed part.
constexpr std::uint64_t kVersionKeyOffset = 6;
// Its 15 characters and the zero take 32 bytes in UTF-16; after the 6 bytes of fields they end at
// 38, which padding brings to kFixedInfoOffset, 40.
constexpr char kVersionKey[] = "VS_VERSION_INFO";
constexpr std::uint64_t kFixedInfoOffset = 40;
constexpr std::uint64_t kFixedInfoSize = 52;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
// Blocks of the version resource: u16 length, u16 value length, u16 type, a UTF-16 key,
// padding to 4, the value, padding to 4, the children.
constexpr std::uint64_t kBlockHeaderSize = 6;
constexpr std::uint16_t kBlockTypeText = 1;
constexpr std::uint32_t kMostBlocks = 512;

// Little-endian reads that refuse anything not wholly inside the buffer.
class Bytes {
public:
    Bytes(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool holds(std::uint64_t offset, std::uint64_t length) const {
        // Subtracting instead of adding keeps a huge offset or length from wrapping round; the
        // first test makes sure that size_ - offset cannot go below zero.
        return offset <= size_ && length <= size_ - offset;
    }
    // A failed read leaves `value` as it was, so a caller that ignores the result relies on having
    // set it to 0 first.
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
    std::uint64_t size() const { return size_; }
    // A byte the caller has checked with holds().
    std::uint8_t at(std::uint64_t offset) const { return bytes_[offset]; }

private:
    // Not owned: the caller's buffer has to outlive this object.
    const std::uint8_t* bytes_;
    std::size_t size_;
};

// Positions and counts as the file states them. readHeaders checks only that the file header is
// inside the file, so whoever reads the optional header or the section table must check those
// reads.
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
    // The two letters are read as a little-endian number, so "M" (0x4D) is the low byte.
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
    // With e_lfanew 0x80 the file header is at 0x84 and the optional header at 0x98.
    headers.fileHeader = std::uint64_t(peOffset) + 4;
    headers.optionalHeader = headers.fileHeader + kFileHeaderSize;
    // These two reads cannot fail: both fields lie in the 20 bytes checked above.
    file.u16(headers.fileHeader + 2, headers.sectionCount);
    file.u16(headers.fileHeader + 16, headers.optionalSize);
    return true;
}

// The file offset of `length` bytes at relative address `rva`, all inside one section's
// data in the file; `available` is how many bytes of that section's data in the file start
// there.
bool locate(const Bytes& file, const PeHeaders& headers, std::uint64_t rva, std::uint64_t length,
            std::uint64_t& offset, std::uint64_t& available) {
    // The section table follows the optional header directly, and that header's length varies, so
    // it is taken from the file header.
    const std::uint64_t table = headers.optionalHeader + headers.optionalSize;
    const std::uint32_t count = headers.sectionCount < kMostSections ? headers.sectionCount : kMostSections;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t section = table + i * kSectionHeaderSize;
        std::uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawOffset = 0;
        if (!file.u32(section + 8, virtualSize) || !file.u32(section + 12, virtualAddress) ||
            !file.u32(section + 16, rawSize) || !file.u32(section + 20, rawOffset)) {
            return false;
        }
        // A virtual size of 0 makes the size in the file stand for the section's extent.
        const std::uint64_t extent = virtualSize != 0 ? virtualSize : rawSize;
        // The first comparison has to come first, because the unsigned subtraction would wrap for
        // an address below the section.
        if (rva < virtualAddress || rva - virtualAddress >= extent) continue;
        const std::uint64_t inSection = rva - virtualAddress;
        // The first section that contains `rva` decides; no later one is tried. For a section at
        // 0x1000 with 0x200 bytes in the file at 0x400, 8 bytes at 0x11F8 just fit and give offset
        // 0x5F8, while 20 bytes there are refused.
        if (inSection + length > rawSize || inSection + length > extent) return false;
        offset = std::uint64_t(rawOffset) + inSection;
        const std::uint64_t end = std::min<std::uint64_t>(rawSize, extent) - inSection;
        // The file may end before the section's data does, so the smaller remainder counts. The
        // inner minimum keeps the subtraction from wrapping when `offset` is past the end;
        // `available` is then 0.
        available = std::min<std::uint64_t>(end, file.size() - std::min<std::uint64_t>(file.size(), offset));
        // `offset` and `available` are already set when this is false, so callers must go by the
        // result.
        return file.holds(offset, length);
    }
    return false;
}

// Enough for structures of known size. Data whose length is found only by reading on, such as a
// name, needs locate and its `available`.
bool fileOffsetOf(const Bytes& file, const PeHeaders& headers, std::uint64_t rva, std::uint64_t length,
                  std::uint64_t& offset) {
    std::uint64_t available = 0;
    return locate(file, headers, rva, length, offset, available);
}

// The directory `index` of the optional header: false when the header is cut short; a
// directory the header does not have reads as address 0.
bool dataDirectory(const Bytes& file, const PeHeaders& headers, std::uint32_t index, std::uint32_t& rva,
                   std::uint32_t& size, std::string& error) {
    std::uint16_t magic = 0;
    // If this read fails, the magic stays 0 and ends in the damaged branch below.
    file.u16(headers.optionalHeader, magic);
    std::uint64_t countField = 0;
    if (magic == kOptionalMagicPe32) {
        // Where the count of directories stands in the optional header; the wider address fields
        // of PE32+ move it from 92 to 108.
        countField = 92;
    } else if (magic == kOptionalMagicPe32Plus) {
        countField = 108;
    } else {
        error = "its program header is damaged";
        return false;
    }
    std::uint32_t directoryCount = 0;
    // After the count come pairs of address and size, 8 bytes each: in PE32 the import directory,
    // index 1, is at 92 + 4 + 8 = 104.
    const std::uint64_t field = headers.optionalHeader + countField + 4 + std::uint64_t(index) * 8;
    if (!file.u32(headers.optionalHeader + countField, directoryCount) ||
        countField + 4 + (std::uint64_t(index) + 1) * 8 > headers.optionalSize || !file.u32(field, rva) ||
        !file.u32(field + 4, size)) {
        error = "its program header lies beyond the end of the file";
        return false;
    }
    if (directoryCount <= index) rva = size = 0;
    return true;
}

// Entry `index` of the resource directory at `directory` (a file offset).
bool resourceEntry(const Bytes& file, std::uint64_t directory, std::uint32_t index, std::uint32_t& name,
                   std::uint32_t& target) {
    const std::uint64_t entry = directory + kResourceDirectorySize + index * kResourceEntrySize;
    return file.u32(entry, name) && file.u32(entry + 4, target);
}

// A directory stores its named entries before its numbered ones, so `named` is also the index of
// the first numbered entry.
bool entryCount(const Bytes& file, std::uint64_t directory, std::uint32_t& named, std::uint32_t& total) {
    std::uint16_t namedCount = 0, idCount = 0;
    if (!file.u16(directory + 12, namedCount) || !file.u16(directory + 14, idCount)) return false;
    named = namedCount;
    total = std::uint32_t(namedCount) + idCount;
    return true;
}

}  // namespace

bool readImageHeader(const std::uint8_t* bytes, std::size_t size, ImageHeader& header, std::string& error) {
    const Bytes file(bytes, size);
    PeHeaders headers;
    if (!readHeaders(file, size, headers, error)) return false;
    // Filled separately, so that the caller's `header` stays untouched when a read fails.
    ImageHeader read;
    // The only field here in the optional header, which readHeaders has not checked, so this read
    // can fail; the two below lie in the checked file header.
    if (!file.u32(headers.optionalHeader + kEntryPointField, read.entryPoint)) {
        error = "its program header lies beyond the end of the file";
        return false;
    }
    file.u16(headers.fileHeader, read.machine);
    file.u16(headers.fileHeader + 18, read.characteristics);
    header = read;
    return true;
}

bool isLoadableLibrary(const std::uint8_t* bytes, std::size_t size, std::string& error) {
    const Bytes file(bytes, size);
    PeHeaders headers;
    if (!readHeaders(file, size, headers, error)) return false;
    std::uint16_t machine = 0, characteristics = 0, magic = 0;
    file.u16(headers.fileHeader, machine);
    file.u16(headers.fileHeader + 18, characteristics);
    file.u16(headers.optionalHeader, magic);
    if (machine != kMachineX86 || magic != kOptionalMagicPe32) {
        error = "it is not built for the game's 32-bit processor";
        return false;
    }
    if ((characteristics & kCharacteristicLibrary) == 0) {
        error = "it is a program, not a library";
        return false;
    }
    constexpr std::uint64_t kHeadersSizeField = 60;
    std::uint32_t headersSize = 0;
    const std::uint64_t table = headers.optionalHeader + headers.optionalSize;
    if (headers.sectionCount > kMostSections || !file.u32(headers.optionalHeader + kHeadersSizeField, headersSize) ||
        !file.holds(0, headersSize) || !file.holds(table, headers.sectionCount * kSectionHeaderSize)) {
        error = "its headers lie beyond the end of the file";
        return false;
    }
    for (std::uint32_t i = 0; i < headers.sectionCount; ++i) {
        std::uint32_t rawSize = 0, rawOffset = 0;
        file.u32(table + i * kSectionHeaderSize + 16, rawSize);
        file.u32(table + i * kSectionHeaderSize + 20, rawOffset);
        if (rawSize != 0 && !file.holds(rawOffset, rawSize)) {
            error = "part of it lies beyond the end of the file";
            return false;
        }
    }
    return true;
}

bool readEntryPoint(const std::uint8_t* bytes, std::size_t size, std::uint32_t& entryPoint,
                    std::string& error) {
    ImageHeader header;
    if (!readImageHeader(bytes, size, header, error)) return false;
    entryPoint = header.entryPoint;
    return true;
}

bool readImportedLibraries(const std::uint8_t* bytes, std::size_t size, std::vector<std::string>& names,
                           std::string& error) {
    const Bytes file(bytes, size);
    PeHeaders headers;
    if (!readHeaders(file, size, headers, error)) return false;
    std::uint32_t importRva = 0, importSize = 0;
    if (!dataDirectory(file, headers, kImportDirectoryIndex, importRva, importSize, error)) return false;
    std::vector<std::string> found;
    if (importRva != 0) {
        // Set in advance as the reason for every early return in the loop, and cleared once the
        // whole list has been read.
        error = "its list of the libraries it loads is damaged";
        // Descriptors up to the one whose name is 0.
        for (std::uint32_t i = 0;; ++i) {
            std::uint64_t descriptor = 0;
            std::uint32_t nameRva = 0;
            // The end is the descriptor without a name, not the directory's stated size.
            if (i == kMostImports ||
                !fileOffsetOf(file, headers, std::uint64_t(importRva) + i * kImportDescriptorSize,
                              kImportDescriptorSize, descriptor) ||
                !file.u32(descriptor + kImportNameField, nameRva)) {
                return false;
            }
            if (nameRva == 0) break;
            std::uint64_t name = 0, available = 0;
            // The name's length is not known yet, so one byte is asked for and `available` limits
            // the scan that follows.
            if (!locate(file, headers, nameRva, 1, name, available)) return false;
            std::string text;
            for (std::uint64_t at = 0;; ++at) {
                // Has to come before at(), which checks nothing. The terminating zero must be
                // among the first 260 bytes, so a name of 259 characters passes and one of 260
                // does not.
                if (at == available || at == kLongestImportName) return false;
                const char c = char(file.at(name + at));
                if (c == 0) break;
                text += c;
            }
            if (text.empty()) return false;
            found.push_back(text);
        }
        error.clear();
    }
    names = std::move(found);
    return true;
}

namespace {

// The version resource's data: its file offset and its size in the file, at least the
// fixed part. Damaged, with a reason, when it cannot be found.
VersionOutcome findVersionData(const Bytes& file, std::size_t size, std::uint64_t& data, std::uint64_t& dataSize,
                               std::string& error) {
    PeHeaders headers;
    if (!readHeaders(file, size, headers, error)) return VersionOutcome::Damaged;
    std::uint32_t resourceRva = 0, resourceSize = 0;
    if (!dataDirectory(file, headers, kResourceDirectoryIndex, resourceRva, resourceSize, error)) {
        return VersionOutcome::Damaged;
    }
    // Having no resources is not damage, so `error` is left alone.
    if (resourceRva == 0) return VersionOutcome::NoVersionResource;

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
    // Named entries are skipped because the version type is a number. The loop stops at the match,
    // so `target` still belongs to that entry afterwards.
    for (std::uint32_t i = named; i < total && !found; ++i) {
        std::uint32_t name = 0;
        if (!resourceEntry(file, root, i, name, target)) return damaged();
        found = name == kResourceTypeVersion;
    }
    if (!found) return VersionOutcome::NoVersionResource;

    // Levels 2 and 3, the name and the language: the first entry of each. Directory
    // offsets count from the resource directory's start and lie in the same section.
    for (int level = 2; level <= 3; ++level) {
        // The depth is fixed, so a directory that points back to itself cannot keep the walk
        // going.
        if ((target & kSubdirectoryFlag) == 0) return damaged();
        std::uint64_t directory = 0;
        // Without the flag the target is a plain offset: 0x80000030 means 0x30 bytes after the
        // start of the resource directory.
        if (!fileOffsetOf(file, headers, std::uint64_t(resourceRva) + (target & ~kSubdirectoryFlag),
                          kResourceDirectorySize, directory) ||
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
    std::uint32_t dataRva = 0, declaredSize = 0;
    std::uint64_t available = 0;
    // Unlike the directory offsets, `dataRva` is relative to the whole image, so resourceRva is
    // not added. At least 40 + 52 = 92 bytes must be there, which is why the later reads of the
    // key and the fixed part need no check.
    if (!file.u32(dataEntry, dataRva) || !file.u32(dataEntry + 4, declaredSize) ||
        declaredSize < kFixedInfoOffset + kFixedInfoSize ||
        !locate(file, headers, dataRva, kFixedInfoOffset + kFixedInfoSize, data, available)) {
        return damaged();
    }
    // sizeof counts the terminating zero too, so a longer key that only begins the same way is
    // refused.
    for (std::uint64_t i = 0; i < sizeof kVersionKey; ++i) {
        std::uint16_t character = 0;
        file.u16(data + kVersionKeyOffset + 2 * i, character);
        if (character != static_cast<unsigned char>(kVersionKey[i])) return damaged();
    }
    std::uint32_t signature = 0;
    file.u32(data + kFixedInfoOffset, signature);
    if (signature != kFixedInfoSignature) return damaged();
    // The declared size may go past what the file holds. Both values are at least 92 here, so the
    // smaller one still covers the fixed part.
    dataSize = std::min<std::uint64_t>(declaredSize, available);
    return VersionOutcome::Found;
}

// One block of the version resource at `at`, inside [.., limit); offsets are aligned to 4
// from `base`, the resource's start.
struct Block {
    // The end as declared, without padding. `value` and `children` can lie at or past it, which
    // means that the block has none.
    std::uint64_t end = 0;
    std::u16string key;
    std::uint64_t value = 0;
    std::uint64_t children = 0;
};

// Rounds up the distance from `base`, not the file offset itself: with base 0x5FA, offset 0x60F is
// 0x15 bytes in, becomes 0x18 and gives 0x612.
std::uint64_t aligned(std::uint64_t base, std::uint64_t offset) { return base + ((offset - base + 3) & ~std::uint64_t(3)); }

bool readBlock(const Bytes& file, std::uint64_t base, std::uint64_t at, std::uint64_t limit, Block& block) {
    std::uint16_t length = 0, valueLength = 0, type = 0;
    // The length includes the block's own header. Refusing anything shorter than that means that a
    // caller stepping from block to block always moves forward.
    if (!file.u16(at, length) || !file.u16(at + 2, valueLength) || !file.u16(at + 4, type) ||
        length < kBlockHeaderSize || at + length > limit) {
        return false;
    }
    block.end = at + length;
    block.key.clear();
    std::uint64_t character = at + kBlockHeaderSize;
    for (;; character += 2) {
        std::uint16_t unit = 0;
        // The key has to end with its zero inside the block, or the search would run on into the
        // next one.
        if (character + 2 > block.end || !file.u16(character, unit)) return false;
        if (unit == 0) break;
        block.key += char16_t(unit);
    }
    block.value = aligned(base, character + 2);
    // A text block counts its value in UTF-16 units, any other in bytes: a length of 5 means 10
    // bytes of text.
    const std::uint64_t valueBytes = type == kBlockTypeText ? 2 * std::uint64_t(valueLength) : valueLength;
    // Not compared with the block's end here; callers do that before they read a child.
    block.children = aligned(base, block.value + valueBytes);
    return true;
}

}  // namespace

VersionOutcome readFileVersion(const std::uint8_t* bytes, std::size_t size, FileVersion& version,
                               std::string& error) {
    const Bytes file(bytes, size);
    std::uint64_t data = 0, dataSize = 0;
    const VersionOutcome outcome = findVersionData(file, size, data, dataSize, error);
    if (outcome != VersionOutcome::Found) return outcome;
    std::uint32_t mostSignificant = 0, leastSignificant = 0;
    // Both fields lie in the fixed part that findVersionData has checked, so the results need no
    // test.
    file.u32(data + kFixedInfoOffset + 8, mostSignificant);
    file.u32(data + kFixedInfoOffset + 12, leastSignificant);
    // Each number packs two parts, the higher one first: 0x00010002 and 0x00030004 make 1.2.3.4.
    version = {std::uint16_t(mostSignificant >> 16), std::uint16_t(mostSignificant),
               std::uint16_t(leastSignificant >> 16), std::uint16_t(leastSignificant)};
    return VersionOutcome::Found;
}

VersionOutcome readVersionStrings(const std::uint8_t* bytes, std::size_t size, VersionStrings& strings,
                                  std::string& error) {
    const Bytes file(bytes, size);
    std::uint64_t data = 0, dataSize = 0;
    const VersionOutcome outcome = findVersionData(file, size, data, dataSize, error);
    if (outcome != VersionOutcome::Found) return outcome;
    Block root;
    if (!readBlock(file, data, data, data + dataSize, root)) {
        error = "its version resource lies beyond the end of the file";
        return VersionOutcome::Damaged;
    }
    // The root's children, then the string tables of "StringFileInfo", then the strings of
    // the first table.
    VersionStrings read;
    // One allowance for both loops. When it is used up the reading stops, and the strings found so
    // far are still returned.
    std::uint32_t blocks = 0;
    for (std::uint64_t at = root.children; at < root.end && blocks < kMostBlocks; ++blocks) {
        Block child;
        // A damaged child ends the walk without an error, since the root block itself was sound;
        // the result may then hold no strings.
        if (!readBlock(file, data, at, root.end, child)) break;
        // Must come before the `continue`, or a child with another key would be read again and
        // again.
        at = aligned(data, child.end);
        if (child.key != u"StringFileInfo") continue;
        Block table;
        // A StringFileInfo without room for a table leaves the strings empty.
        if (child.children >= child.end || !readBlock(file, data, child.children, child.end, table)) break;
        for (std::uint64_t entry = table.children; entry < table.end && blocks < kMostBlocks; ++blocks) {
            Block text;
            if (!readBlock(file, data, entry, table.end, text)) break;
            entry = aligned(data, text.end);
            std::u16string value;
            // Reads up to the zero or the end of the block, whichever comes first; the stated
            // value length is not used here.
            for (std::uint64_t character = text.value; character + 2 <= text.end; character += 2) {
                std::uint16_t unit = 0;
                file.u16(character, unit);
                if (unit == 0) break;
                value += char16_t(unit);
            }
            read.emplace(text.key, value);
        }
        // Only the first StringFileInfo counts, whether or not its strings could all be read.
        break;
    }
    strings = std::move(read);
    return VersionOutcome::Found;
}

std::string versionText(const FileVersion& version) {
    // Four parts of up to 65535 with three dots and the zero take 24 characters, so 32 are enough.
    char text[32];
    if (version[3] != 0) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", version[0], version[1], version[2], version[3]);
    } else {
        std::snprintf(text, sizeof text, "%u.%u.%u", version[0], version[1], version[2]);
    }
    return text;
}

}  // namespace installcheck
