// libFuzzer target for what the check-up reads from a program or library file: the input is
// the file. Besides what the sanitizers catch (a read beyond the input among them), every
// input is checked against properties that hold for any file:
// - a version is found only in a file whose entry-point field is readable too, and its
//   strings only where its numbers are found;
// - the entry-point field, when read, is the 32-bit value e_lfanew + 40 bytes in, and the
//   machine field the 16-bit value e_lfanew + 4 bytes in;
// - the libraries of the import table are read only from a file whose header is read, and
//   each name stands in the input, ended by a 0 byte;
// - each loader text is found exactly when a plain search over the whole input finds it,
//   whichever chunk sizes the input is fed in.

#include "loader_text.h"
#include "pe_image.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

std::uint32_t u32At(const std::uint8_t* data, std::size_t at) {
    return std::uint32_t(data[at]) | (std::uint32_t(data[at + 1]) << 8) | (std::uint32_t(data[at + 2]) << 16) |
           (std::uint32_t(data[at + 3]) << 24);
}

char lower(std::uint8_t c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); }
bool alphanumeric(std::uint8_t c) { return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'z'); }

// `word` (lower case) as a word of its own, single-byte or UTF-16, anywhere in the input.
bool plainSearch(const std::uint8_t* data, std::size_t size, const std::string& word) {
    const std::size_t length = word.size();
    const bool wordStart = word[0] != '.';
    for (std::size_t at = 0; at < size; ++at) {
        bool narrow = at + length <= size, wide = at + 2 * length <= size;
        for (std::size_t i = 0; i < length; ++i) {
            narrow = narrow && lower(data[at + i]) == word[i];
            wide = wide && lower(data[at + 2 * i]) == word[i] && data[at + 2 * i + 1] == 0;
        }
        narrow = narrow && !(at + length < size && alphanumeric(data[at + length])) &&
                 !(wordStart && at > 0 && alphanumeric(data[at - 1]));
        wide = wide && !(at + 2 * length + 1 < size && data[at + 2 * length + 1] == 0 &&
                         alphanumeric(data[at + 2 * length])) &&
               !(wordStart && at > 1 && data[at - 1] == 0 && alphanumeric(data[at - 2]));
        if (narrow || wide) return true;
    }
    return false;
}

std::array<bool, 6> found(const installcheck::LoaderText& text) {
    return {text.filePattern, text.scriptsFolder, text.pluginsFolder, text.vorbisHooked, text.globalIni,
            text.settingsIni};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    installcheck::ImageHeader header;
    std::string error;
    const bool hasHeader = installcheck::readImageHeader(data, size, header, error);
    if (!hasHeader && error.empty()) fail("no reason given for an unreadable header");
    if (hasHeader) {
        const std::uint64_t peHeader = u32At(data, 0x3C);
        const std::uint64_t field = peHeader + 24 + 16;
        if (field + 4 > size || u32At(data, std::size_t(field)) != header.entryPoint) fail("entry-point field");
        if (std::uint16_t(data[peHeader + 4] | (data[peHeader + 5] << 8)) != header.machine) fail("machine field");
    }
    std::uint32_t entryPoint = 0;
    error.clear();
    if (installcheck::readEntryPoint(data, size, entryPoint, error) != hasHeader ||
        (hasHeader && entryPoint != header.entryPoint)) {
        fail("entry point read two ways");
    }

    // A library Windows would map: whole headers of a 32-bit x86 library.
    error.clear();
    const bool loadable = installcheck::isLoadableLibrary(data, size, error);
    if (!loadable && error.empty()) fail("no reason given for a library that cannot load");
    if (loadable && (!hasHeader || header.machine != installcheck::kMachineX86 ||
                     (header.characteristics & installcheck::kCharacteristicLibrary) == 0)) {
        fail("loadable without a 32-bit library's header");
    }

    std::vector<std::string> imports;
    error.clear();
    const bool importsRead = installcheck::readImportedLibraries(data, size, imports, error);
    if (!importsRead && error.empty()) fail("no reason given for an unreadable import table");
    if (importsRead && !hasHeader) fail("imports without a header");
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const std::string& name : imports) {
        if (name.empty() || input.find(name + std::string(1, '\0')) == std::string::npos) fail("import name");
    }

    installcheck::FileVersion version{};
    error.clear();
    const auto outcome = installcheck::readFileVersion(data, size, version, error);
    if (outcome == installcheck::VersionOutcome::Found && !hasHeader) fail("version without a header");
    if (outcome == installcheck::VersionOutcome::Damaged && error.empty()) fail("no reason given for damage");
    if (outcome == installcheck::VersionOutcome::Found) installcheck::versionText(version);
    installcheck::VersionStrings strings;
    error.clear();
    const auto stringsOutcome = installcheck::readVersionStrings(data, size, strings, error);
    if (stringsOutcome == installcheck::VersionOutcome::Found && outcome != installcheck::VersionOutcome::Found) {
        fail("version strings without a version");
    }
    if (stringsOutcome == installcheck::VersionOutcome::Damaged && error.empty()) fail("no reason given for damage");

    // Chunks of 1 to 16 bytes, their sizes taken from the input itself, then the rest.
    std::array<bool, 6> expected{};
    const char* const words[] = {".asi", "scripts", "plugins", "vorbishooked", "global.ini", "settings.ini"};
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = plainSearch(data, size, words[i]);
    installcheck::LoaderTextScanner whole, pieces;
    whole.feed(data, size);
    whole.finish();
    std::size_t at = 0;
    for (std::size_t step = 0; at < size; ++step) {
        const std::size_t chunk = 1 + data[step % size] % 16;
        const std::size_t length = chunk < size - at ? chunk : size - at;
        pieces.feed(data + at, length);
        at += length;
    }
    pieces.finish();
    if (found(whole.text()) != expected) fail("loader text in one piece");
    if (found(pieces.text()) != expected) fail("loader text in chunks");
    return 0;
}
