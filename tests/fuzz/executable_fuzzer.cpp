// libFuzzer target for what the check-up reads from a program or library file: the input is
// the file. Besides what the sanitizers catch (a read beyond the input among them), every
// input is checked against properties that hold for any file:
// - a version is found only in a file whose entry-point field is readable too;
// - the entry-point field, when read, is the 32-bit value e_lfanew + 40 bytes in;
// - the loader text is found exactly when a plain search over the whole input finds it,
//   whichever chunk sizes the input is fed in.

#include "loader_text.h"
#include "pe_image.h"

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

bool plainSearch(const std::uint8_t* data, std::size_t size) {
    const char text[] = ".asi";
    for (std::size_t at = 0; at < size; ++at) {
        bool narrow = at + 4 <= size, wide = at + 8 <= size;
        for (std::size_t i = 0; i < 4; ++i) {
            narrow = narrow && lower(data[at + i]) == text[i];
            wide = wide && lower(data[at + 2 * i]) == text[i] && data[at + 2 * i + 1] == 0;
        }
        if (narrow || wide) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint32_t entryPoint = 0;
    std::string error;
    const bool hasEntryPoint = installcheck::readEntryPoint(data, size, entryPoint, error);
    if (!hasEntryPoint && error.empty()) fail("no reason given for an unreadable header");
    if (hasEntryPoint) {
        const std::uint64_t field = std::uint64_t(u32At(data, 0x3C)) + 24 + 16;
        if (field + 4 > size || u32At(data, std::size_t(field)) != entryPoint) fail("entry-point field");
    }

    installcheck::FileVersion version{};
    error.clear();
    const auto outcome = installcheck::readFileVersion(data, size, version, error);
    if (outcome == installcheck::VersionOutcome::Found && !hasEntryPoint) fail("version without a header");
    if (outcome == installcheck::VersionOutcome::Damaged && error.empty()) fail("no reason given for damage");
    if (outcome == installcheck::VersionOutcome::Found) installcheck::versionText(version);

    // Chunks of 1 to 16 bytes, their sizes taken from the input itself, then the rest.
    const bool expected = plainSearch(data, size);
    installcheck::LoaderTextScanner whole, pieces;
    whole.feed(data, size);
    std::size_t at = 0;
    for (std::size_t step = 0; at < size; ++step) {
        const std::size_t chunk = 1 + data[step % size] % 16;
        const std::size_t length = chunk < size - at ? chunk : size - at;
        pieces.feed(data + at, length);
        at += length;
    }
    if (whole.found() != expected) fail("loader text in one piece");
    if (pieces.found() != expected) fail("loader text in chunks");
    return 0;
}
