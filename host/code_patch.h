#pragma once
// Call, jump, inline and data patches over host bytes, each remembering what it replaced and
// what it wrote. A patch lands wholly or not at all, and says which.

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

constexpr std::uint8_t kCallOpcode = 0xE8;  // CALL rel32
constexpr std::uint8_t kJumpOpcode = 0xE9;  // JMP rel32
constexpr std::uint8_t kNopOpcode = 0x90;   // the fill of an inline patch (planCallOverRange)
constexpr std::size_t kRelativeBranchLength = 5;

// The longest host byte range one patch covers (the sprint-blend fix replaces 18).
constexpr std::size_t kMaxPatchLength = 32;

// One patch of host bytes: where it is, the host bytes it covers as they were, the bytes it
// puts there and the destination the instruction there had before.
struct CodePatch {
    std::uintptr_t site = 0;
    std::size_t length = 0;  // bytes of `replaced` and `written` in use; 0: not installed
    std::array<std::uint8_t, kMaxPatchLength> replaced{};
    std::array<std::uint8_t, kMaxPatchLength> written{};
    std::uintptr_t previousDestination = 0;
    bool branch = false;  // `written` starts with E8/E9 rel32, written opcode first

    bool installed() const noexcept { return length != 0; }
};

// Destination of the instruction at `site`, read through protected reads:
// E8/E9 rel32 -> site + 5 + displacement; FF 15 / FF 25 [m32] -> the 32-bit value stored at m32;
// anything else -> 0.
std::uintptr_t previousDestination(std::uintptr_t site) noexcept;

// ---- Planning: reads only ----------------------------------------------------------------

// E8 (call) or E9 (jump) rel32 at `site` towards `destination`: the five bytes there and
// their previous destination, and the five bytes that would replace them.
CodePatch planCallPatch(std::uintptr_t site, const void* destination) noexcept;
CodePatch planJumpPatch(std::uintptr_t site, const void* destination) noexcept;

// An inline patch: [site, site + length) filled with 0x90 and a call patch at its start, so
// that the host finds the CALL and, behind it, nothing but NOPs up to the end of the range:
// a handler that returns behind the CALL lets the host run on to site + length.
// `length` is clamped to [5, kMaxPatchLength].
CodePatch planCallOverRange(std::uintptr_t site, std::size_t length,
                            const void* destination) noexcept;

// `size` bytes from `source` at `address` (at most kMaxPatchLength; a larger write is not
// planned and stays uninstalled).
CodePatch planDataPatch(std::uintptr_t address, const void* source, std::size_t size) noexcept;

// ---- Writing -------------------------------------------------------------------------------

// Writes a planned patch inside one writable span over its whole range: for a branch, the
// opcode and then the displacement; for an inline patch, the 0x90 fill behind the CALL, the
// opcode and the displacement. When any page of the range refuses to become writable nothing is written,
// `patch.length` becomes 0 and the result is false.
bool applyPatch(CodePatch& patch) noexcept;

// Plan and apply in one: the result is installed() exactly when every byte landed.
CodePatch writeCallPatch(std::uintptr_t site, const void* destination) noexcept;
CodePatch writeJumpPatch(std::uintptr_t site, const void* destination) noexcept;
CodePatch writeCallOverRange(std::uintptr_t site, std::size_t length,
                             const void* destination) noexcept;
CodePatch writeDataPatch(std::uintptr_t address, const void* source, std::size_t size) noexcept;

// ---- Writing back --------------------------------------------------------------------------

// Whether the bytes a patch replaced begin with a CALL or JMP rel32 into memory that is no
// longer committed: another library's hook whose library has been unloaded since. Writing
// them back would plant a call into the void, so neither write-back below does.
bool replacedBranchIsDead(const CodePatch& patch) noexcept;

// Puts the replaced bytes of an installed patch back, whatever the site holds now, unless
// they are a dead branch (then the site is left as found). True when written back.
bool restorePatch(const CodePatch& patch) noexcept;

// Puts the replaced bytes back only while the site still holds exactly the patch's bytes, and
// never a dead branch; a site that another library has rewritten since is left alone. True
// when written back.
bool restorePatchIfUnchanged(const CodePatch& patch) noexcept;

}  // namespace host
