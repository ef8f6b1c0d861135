#pragma once
// Which executable the plug-in was loaded into.

#include <cstdint>

namespace host {

constexpr std::uintptr_t kHostImageBase = 0x400000;

// Entry points (AddressOfEntryPoint + 0x400000) of executable 1.0 US.
constexpr std::uintptr_t kUs10EntryPoint = 0x824570;
constexpr std::uintptr_t kUs10AlternateEntryPoint = 0x82457C;

struct ExecutableIdentity {
    std::uintptr_t entryPoint = 0;  // entry-point field of the main module + 0x400000
    bool isUs10 = false;
};

// Reads the main module's PE header once per library; later calls return the same answer.
ExecutableIdentity identifyExecutable() noexcept;

// Game version codes of the two builds of executable 1.0 US; they share every address.
constexpr int kGameVersionUs10 = 1001;
constexpr int kGameVersionUs10Alternate = 1002;

// First 32-bit value of the executable's code, at 0x401000 (shifted by the base shift).
constexpr std::uintptr_t kVersionProbeAddress = 0x401000;
constexpr std::uint32_t kUs10ProbeValue = 0x53EC8B55;
constexpr std::uint32_t kUs10AlternateProbeValue = 0x16197BE9;

// Code of a probe value: 1001, 1002, or 0 for any other build.
constexpr int gameVersionFromProbe(std::uint32_t probe) noexcept {
    if (probe == kUs10ProbeValue) return kGameVersionUs10;
    if (probe == kUs10AlternateProbeValue) return kGameVersionUs10Alternate;
    return 0;
}

constexpr bool isUs10Version(int code) noexcept {
    return code == kGameVersionUs10 || code == kGameVersionUs10Alternate;
}

// Difference between the executable's actual load address and 0x400000.
std::uintptr_t baseShift() noexcept;

// The game version code, computed at the first call and kept for the library's life.
int gameVersionCode() noexcept;

// A 1.0 US address as it lies in this process: shifted by baseShift() for the versions
// 1001 and 1002, and 0 (no address) for every other version.
std::uintptr_t versionedAddress(std::uintptr_t us10Address) noexcept;

}  // namespace host
