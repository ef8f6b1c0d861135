#pragma once
// Call, jump, inline and data patches over host bytes, each remembering what it replaced and
// what it wrote. A patch lands wholly or not at all, and says which.

#include "protected_memory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace host {

constexpr std::uint8_t kCallOpcode = 0xE8;  // CALL rel32
constexpr std::uint8_t kJumpOpcode = 0xE9;  // JMP rel32
constexpr std::uint8_t kNopOpcode = 0x90;   // the fill of an inline patch (planCallOverRange)
constexpr std::size_t kRelativeBranchLength = 5;

// The longest host byte range one patch covers (the sprint-blend fix replaces 18).
constexpr std::size_t kMaxPatchLength = 32;

// The game's own bytes at a site of executable 1.0 US, where a plug-in knows them. At unload
// they stand in for replaced bytes that can no longer go back (a branch into memory that is
// gone), and they tell the game's own instruction from another library's.
struct GameBytes {
    std::array<std::uint8_t, kMaxPatchLength> bytes{};
    std::size_t length = 0;  // 0: not known

    bool known() const noexcept { return length != 0; }
};

// The game's E8 rel32 at `site` to its routine at `routine`.
GameBytes gameCall(std::uintptr_t site, std::uintptr_t routine) noexcept;
// The game's bytes as they stand (at most kMaxPatchLength).
GameBytes gameBytes(std::initializer_list<std::uint8_t> bytes) noexcept;

// A branch as hooking libraries write it over host code: E8/E9 rel32 (5 bytes), FF 15/FF 25
// through a 32-bit slot (6 bytes), or PUSH imm32 and RET (68 imm32 C3, 6 bytes).
struct Branch {
    std::size_t length = 0;        // 0: no branch
    std::uintptr_t destination = 0;
    std::uintptr_t slot = 0;       // of FF 15/FF 25; 0 for the others
};
Branch branchAt(std::uintptr_t address) noexcept;

// The most libraries one patch holds, and the most trampolines it watches.
constexpr std::size_t kMaxHeldLibraries = 8;
constexpr std::size_t kMaxWatchedTrampolines = 2;
// The bytes of a trampoline compared at unload: enough for any branch of branchAt.
constexpr std::size_t kWatchedTrampolineBytes = 8;

// Executable memory outside every library that a replaced branch leads into, as it was when
// the patch went in: its allocation and its first bytes.
struct WatchedTrampoline {
    std::uintptr_t address = 0;
    std::size_t length = 0;
    std::array<std::uint8_t, kWatchedTrampolineBytes> bytes{};
    AllocationRecord allocation{};
};

// Where the branch that a patch replaced leads (branchAt), and what keeps all of it there
// for as long as the patch may put it back.
struct ReplacedTarget {
    enum class Kind : std::uint8_t {
        NoBranch,    // the replaced bytes are the game's own, or the patch is data
        Game,        // into the game's own image, or through a slot there: there for good
        OwnCode,     // into this library, whose own patches go back newest first
        Library,     // into another library, held in `libraries`
        Allocation,  // into executable memory outside every library, watched in `trampolines`
        Nothing,     // into memory that is no code, or through a slot nothing vouches for
    };
    Kind kind = Kind::NoBranch;
    std::uintptr_t destination = 0;
    // Every other library the branch reaches: the one it leads into, the one a trampoline
    // leads on into, and the ones their data names as code to chain to (library_chain.h).
    // Counted references while the patch is in; pinned once it is written back.
    std::array<void*, kMaxHeldLibraries> libraries{};
    std::size_t libraryCount = 0;
    std::array<WatchedTrampoline, kMaxWatchedTrampolines> trampolines{};
    std::size_t trampolineCount = 0;
    bool unvouched = false;  // some step of the way leads into no code we can keep there
};

// One patch of host bytes: where it is, the host bytes it covers as they were, the bytes it
// puts there, the destination the instruction there had before, what that destination is,
// and the game's own bytes there when known.
struct CodePatch {
    std::uintptr_t site = 0;
    std::size_t length = 0;  // bytes of `replaced` and `written` in use; 0: not installed
    std::array<std::uint8_t, kMaxPatchLength> replaced{};
    std::array<std::uint8_t, kMaxPatchLength> written{};
    std::uintptr_t previousDestination = 0;
    bool branch = false;  // `written` starts with E8/E9 rel32, written opcode first
    GameBytes game{};     // of this site and length, when known
    ReplacedTarget target{};

    bool installed() const noexcept { return length != 0; }
};

// Destination of the instruction at `site`, read through protected reads:
// E8/E9 rel32 -> site + 5 + displacement; FF 15 / FF 25 [m32] -> the 32-bit value stored at m32;
// anything else -> 0.
std::uintptr_t previousDestination(std::uintptr_t site) noexcept;

// ---- Planning: reads only ----------------------------------------------------------------

// E8 (call) or E9 (jump) rel32 at `site` towards `destination`: the five bytes there and
// their previous destination, and the five bytes that would replace them.
// `game`: the game's own bytes at the site, when known: the whole instruction (or
// instructions) the branch replaces, at least five bytes. The patch then covers all of them,
// the bytes behind the branch written as they stand, so that it goes back whole.
CodePatch planCallPatch(std::uintptr_t site, const void* destination,
                        const GameBytes& game = {}) noexcept;
CodePatch planJumpPatch(std::uintptr_t site, const void* destination,
                        const GameBytes& game = {}) noexcept;

// An inline patch: [site, site + length) filled with 0x90 and a call patch at its start, so
// that the host finds the CALL and, behind it, nothing but NOPs up to the end of the range:
// a handler that returns behind the CALL lets the host run on to site + length.
// `length` is clamped to [5, kMaxPatchLength].
CodePatch planCallOverRange(std::uintptr_t site, std::size_t length, const void* destination,
                            const GameBytes& game = {}) noexcept;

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

// ---- What the replaced bytes lead into --------------------------------------------------

// Before a patch is written: decides whether it may go in over what its range holds, and
// makes sure that can go back at unload. A patch goes in only over bytes it fully knows:
//  - the game's own bytes for the whole range, where they are known; or
//  - a branch it recognises (branchAt) at the start of the range, no longer than the range,
//    the rest of the range 0x90 fill or, where known, the game's own bytes there. That branch
//    is followed and held: a library it leads into takes a counted reference
//    (GetModuleHandleExW from the address), and so do the libraries that one's data names as
//    code to chain to (library_chain.h); a trampoline (executable memory outside every
//    library) is watched, by allocation and first bytes, and followed on where it starts
//    with a branch itself; a slot of FF 15/FF 25 in another library holds that library too.
//  - Where the game's own bytes are not known, bytes in which no offset starts a branch into
//    live code outside the game's image are taken as the game's own; a branch at the start is
//    handled as above.
// False, with nothing held, when the patch must not be written: the range holds anything else
// (another library's branch inside it, or one longer than it; with the game's bytes known,
// anything but them or a whole branch), or it leads into memory nothing vouches for and the
// game's bytes to put there instead are not known.
bool holdWhatItReplaced(CodePatch& patch) noexcept;

// Gives back the references holdWhatItReplaced took, for a patch that did not go in, or at
// the process's end is never called; the library's own unload may run then.
void releaseWhatItReplaced(CodePatch& patch) noexcept;

// At FreeLibrary, after the write-back: where the place holds the replaced bytes again (a
// branch into the libraries the patch held), each of those libraries is pinned: it stays
// loaded until the game ends, since nothing can tell whether its own unload would still take
// that branch out (it may have unhooked already, finding our bytes on top). Then the counted
// references are given back.
void settleWhatItReplaced(CodePatch& patch) noexcept;

// Whether the replaced bytes may go back now: no branch, or one into the game, this library,
// libraries still held, and trampolines each still in the same executable allocation with its
// first bytes as they were.
bool replacedBytesAreLive(const CodePatch& patch) noexcept;

// ---- Writing back (the rule: plugin_entry.h) --------------------------------------------

// A patch of the library's own: only while its site still holds exactly the bytes it wrote,
// the replaced bytes when they are live, else the game's own bytes when known. A site that
// another library has rewritten since is left alone. True when written back.
bool writeBackOwnPatch(const CodePatch& patch) noexcept;

// A call-site event's hook: unless the site holds the game's own instruction again (its
// known bytes, or a CALL into the game's image), the replaced bytes when live, else the
// game's own bytes when known, whatever the site holds: a later library that chained through
// the dispatcher would otherwise call into the unloaded library. True when written back.
bool writeBackEventHook(const CodePatch& patch) noexcept;

}  // namespace host
