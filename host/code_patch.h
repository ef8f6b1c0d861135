#pragma once
// Call and jump patches over host instructions, each remembering what it replaced.

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

constexpr std::uint8_t kCallOpcode = 0xE8;  // CALL rel32
constexpr std::uint8_t kJumpOpcode = 0xE9;  // JMP rel32
constexpr std::uint8_t kNopOpcode = 0x90;   // fill for host bytes that must never run
constexpr std::size_t kRelativeBranchLength = 5;

// The longest host byte range one patch covers (the sprint-blend fix replaces 18).
constexpr std::size_t kMaxPatchLength = 32;

// One patch written into host code: where it is, the host bytes it overwrote and the
// destination the instruction there had before.
struct CodePatch {
    std::uintptr_t site = 0;
    std::size_t length = 0;  // bytes of `replaced` that are in use
    std::array<std::uint8_t, kMaxPatchLength> replaced{};
    std::uintptr_t previousDestination = 0;
};

// Destination of the instruction at `site`, read through protected reads:
// E8/E9 rel32 -> site + 5 + displacement; FF 15 / FF 25 [m32] -> the 32-bit value stored at m32;
// anything else -> 0.
std::uintptr_t previousDestination(std::uintptr_t site) noexcept;

// Writes E8 (call) or E9 (jump) at `site`, then the displacement destination - (site + 5)
// at site + 1, as two protected writes. The result holds the five bytes found there and
// their previous destination.
CodePatch writeCallPatch(std::uintptr_t site, const void* destination) noexcept;
CodePatch writeJumpPatch(std::uintptr_t site, const void* destination) noexcept;

// Fills [site, site + length) with 0x90, then writes a call patch at `site`.
// `length` is at least 5 and at most kMaxPatchLength; the result holds all `length` bytes.
CodePatch writeCallOverRange(std::uintptr_t site, std::size_t length,
                             const void* destination) noexcept;

// Puts the replaced bytes of `patch` back.
void restorePatch(const CodePatch& patch) noexcept;

}  // namespace host
