/*
 * Plans, applies and undoes small overwrites of code or data at given addresses. Planning captures
 * the bytes in place and builds the new ones in a CodePatch without touching the site; applyPatch
 * does the writing. holdWhatItReplaced finds out where a replaced branch led and holds a library
 * it led into, and the write-back functions use that record to choose between the replaced bytes
 * and the game's own. A patch that is to be undone goes through plan, hold, apply, write back and
 * release in that order, with the CodePatch carrying the state between steps.
 */
#include "code_patch.h"

#include "protected_memory.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

constexpr std::uint8_t kIndirectPrefix = 0xFF;
constexpr std::uint8_t kIndirectCallModRm = 0x15;  // FF 15: CALL [m32]
constexpr std::uint8_t kIndirectJumpModRm = 0x25;  // FF 25: JMP [m32]

// A relative branch counts from the end of its five bytes: from site 0x1000 to 0x2000 the
// displacement is 0x2000 - 0x1005 = 0xFFB.
std::int32_t displacementTo(std::uintptr_t site, const void* destination) noexcept {
    return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(destination) -
                                     (site + kRelativeBranchLength));
}

// The new bytes start as a copy of the old ones, and the planners overwrite what they change. The
// length must not exceed kMaxPatchLength, the size of the arrays; callers see to that first.
CodePatch captureBytes(std::uintptr_t site, std::size_t length) noexcept {
    CodePatch patch;
    patch.site = site;
    patch.length = length;
    protectedRead(site, patch.replaced.data(), length);
    patch.written = patch.replaced;
    return patch;
}

// The branch goes into the first five bytes of `patch.written`; what the instruction there
// branched to before is kept. Data is never read as an instruction.
void putBranch(CodePatch& patch, std::uint8_t opcode, const void* destination) noexcept {
    const std::int32_t displacement = displacementTo(patch.site, destination);
    // This reads the site itself, so it gives the old destination only while the patch has not
    // been applied.
    patch.previousDestination = previousDestination(patch.site);
    patch.branch = true;
    patch.written[0] = opcode;
    std::memcpy(&patch.written[1], &displacement, sizeof displacement);
}

void keepGameBytes(CodePatch& patch, const GameBytes& game) noexcept {
    // Game bytes of another length are ignored and stay unknown, since a write-back copies
    // patch.length bytes; a five-byte gameCall does not fit a longer range.
    if (game.length == patch.length) patch.game = game;
}

CodePatch planBranch(std::uint8_t opcode, std::uintptr_t site, const void* destination,
                     const GameBytes& game) noexcept {
    CodePatch patch = captureBytes(site, kRelativeBranchLength);
    putBranch(patch, opcode, destination);
    keepGameBytes(patch, game);
    return patch;
}

bool siteHolds(const CodePatch& patch, const std::array<std::uint8_t, kMaxPatchLength>& bytes) noexcept {
    std::array<std::uint8_t, kMaxPatchLength> current{};
    protectedRead(patch.site, current.data(), patch.length);
    return std::equal(current.begin(), current.begin() + patch.length, bytes.begin());
}

std::uintptr_t relativeDestination(std::uintptr_t site, const std::uint8_t* displacementBytes) noexcept {
    std::int32_t displacement = 0;
    std::memcpy(&displacement, displacementBytes, sizeof displacement);
    // A negative displacement wraps around in unsigned arithmetic to the right address: -5 leads
    // back to the site itself.
    return site + kRelativeBranchLength + static_cast<std::uintptr_t>(displacement);
}

ReplacedTarget targetAt(std::uintptr_t destination) noexcept {
    ReplacedTarget target;
    target.destination = destination;
    switch (codeOwnerAt(destination)) {
        case CodeOwner::Game: target.kind = ReplacedTarget::Kind::Game; break;
        case CodeOwner::ThisLibrary: target.kind = ReplacedTarget::Kind::OwnCode; break;
        case CodeOwner::OtherLibrary:
            // If the library cannot be held, the target counts as Nothing, because its code could
            // be unloaded before the replaced bytes are put back.
            target.library = holdLibraryAt(destination);
            target.kind = target.library ? ReplacedTarget::Kind::Library : ReplacedTarget::Kind::Nothing;
            break;
        case CodeOwner::Allocation:
            target.kind = ReplacedTarget::Kind::Allocation;
            // The allocation is recorded so that replacedBytesAreLive can tell later whether the
            // same one is still there.
            target.allocation = allocationAt(destination);
            break;
        case CodeOwner::Nothing: target.kind = ReplacedTarget::Kind::Nothing; break;
    }
    return target;
}

// What the branch at the start of the replaced bytes leads into; a library it leads into is
// held from here on.
ReplacedTarget holdTarget(const CodePatch& patch) noexcept {
    if (!patch.branch || patch.length < kRelativeBranchLength) return {};
    const std::uint8_t opcode = patch.replaced[0];
    if (opcode == kCallOpcode || opcode == kJumpOpcode) {
        return targetAt(relativeDestination(patch.site, &patch.replaced[1]));
    }
    if (opcode == kIndirectPrefix &&
        (patch.replaced[1] == kIndirectCallModRm || patch.replaced[1] == kIndirectJumpModRm)) {
        // Whatever the slot holds when the branch runs again is read then: only a slot of the
        // game's own stays, and what it points at is the game's business.
        ReplacedTarget target;
        // The slot's address takes up bytes 2 to 5 of a six-byte instruction, one more than a
        // five-byte patch captures, so it is read from the site. This has to happen before
        // applyPatch overwrites it.
        target.kind = codeOwnerAt(protectedRead<std::uintptr_t>(patch.site + 2)) == CodeOwner::Game
                          ? ReplacedTarget::Kind::Game
                          : ReplacedTarget::Kind::Nothing;
        return target;
    }
    return {};
}

// The bytes to write back in place of the patch: the replaced ones while live, else the
// game's own when known; null when neither.
const std::uint8_t* bytesToPutBack(const CodePatch& patch) noexcept {
    if (replacedBytesAreLive(patch)) return patch.replaced.data();
    return patch.game.known() ? patch.game.bytes.data() : nullptr;
}

bool siteHoldsGameInstruction(const CodePatch& patch) noexcept {
    if (patch.game.known() && siteHolds(patch, patch.game.bytes)) return true;
    // The opcode is tested separately because previousDestination also resolves jumps, and only a
    // CALL into the game counts here.
    return protectedRead<std::uint8_t>(patch.site) == kCallOpcode &&
           codeOwnerAt(previousDestination(patch.site)) == CodeOwner::Game;
}

// Works on its own copy; when the site cannot be written, the copy comes back with length 0.
CodePatch written(CodePatch patch) noexcept {
    applyPatch(patch);
    return patch;
}

}  // namespace

std::uintptr_t previousDestination(std::uintptr_t site) noexcept {
    const auto opcode = protectedRead<std::uint8_t>(site);
    if (opcode == kCallOpcode || opcode == kJumpOpcode) {
        return site + kRelativeBranchLength +
               static_cast<std::uintptr_t>(protectedRead<std::int32_t>(site + 1));
    }
    if (opcode == kIndirectPrefix) {
        const auto modRm = protectedRead<std::uint8_t>(site + 1);
        if (modRm == kIndirectCallModRm || modRm == kIndirectJumpModRm) {
            // Two reads: the operand at site + 2 gives the slot's address, and the slot gives the
            // destination. Any other instruction yields 0.
            return protectedRead<std::uintptr_t>(protectedRead<std::uintptr_t>(site + 2));
        }
    }
    return 0;
}

GameBytes gameCall(std::uintptr_t site, std::uintptr_t routine) noexcept {
    GameBytes game;
    game.length = kRelativeBranchLength;
    game.bytes[0] = kCallOpcode;
    // A routine below the site gives a negative displacement: from 0x2000 to 0x1000 it is -0x1005,
    // stored as FB EF FF FF.
    const auto displacement = static_cast<std::int32_t>(routine - (site + kRelativeBranchLength));
    std::memcpy(&game.bytes[1], &displacement, sizeof displacement);
    return game;
}

GameBytes gameBytes(std::initializer_list<std::uint8_t> bytes) noexcept {
    GameBytes game;
    if (bytes.size() > kMaxPatchLength) return game;
    std::copy(bytes.begin(), bytes.end(), game.bytes.begin());
    game.length = bytes.size();
    return game;
}

CodePatch planCallPatch(std::uintptr_t site, const void* destination, const GameBytes& game) noexcept {
    return planBranch(kCallOpcode, site, destination, game);
}

CodePatch planJumpPatch(std::uintptr_t site, const void* destination, const GameBytes& game) noexcept {
    return planBranch(kJumpOpcode, site, destination, game);
}

CodePatch planCallOverRange(std::uintptr_t site, std::size_t length, const void* destination,
                            const GameBytes& game) noexcept {
    // A shorter length is raised to the five bytes the CALL needs, and a longer one is cut to what
    // the arrays hold.
    length = std::clamp(length, kRelativeBranchLength, kMaxPatchLength);
    CodePatch patch = captureBytes(site, length);
    // The fill comes before putBranch, which then replaces its first five bytes; the other way
    // round it would wipe out the CALL.
    std::fill(patch.written.begin(), patch.written.begin() + length, kNopOpcode);
    putBranch(patch, kCallOpcode, destination);
    keepGameBytes(patch, game);
    return patch;
}

CodePatch planDataPatch(std::uintptr_t address, const void* source, std::size_t size) noexcept {
    // The empty patch returned here is turned down by applyPatch, so nothing is written.
    if (size == 0 || size > kMaxPatchLength) return CodePatch{};
    CodePatch patch = captureBytes(address, size);
    std::memcpy(patch.written.data(), source, size);
    return patch;
}

bool applyPatch(CodePatch& patch) noexcept {
    if (!patch.installed()) return false;
    WritableSpan span(patch.site, patch.length);
    if (!span.writable()) {
        // With length 0 the patch no longer covers any bytes, so a later write-back leaves the
        // site alone.
        patch.length = 0;
        return false;
    }
    if (patch.branch) {
        if (patch.length > kRelativeBranchLength) {  // the 0x90 fill behind the CALL first
            span.write(patch.site + kRelativeBranchLength, &patch.written[kRelativeBranchLength],
                       patch.length - kRelativeBranchLength);
        }
        span.write(patch.site, patch.written.data(), 1);
        span.write(patch.site + 1, &patch.written[1], kRelativeBranchLength - 1);
    } else {
        span.write(patch.site, patch.written.data(), patch.length);
    }
    return true;
}

CodePatch writeCallPatch(std::uintptr_t site, const void* destination) noexcept {
    return written(planCallPatch(site, destination));
}

CodePatch writeJumpPatch(std::uintptr_t site, const void* destination) noexcept {
    return written(planJumpPatch(site, destination));
}

CodePatch writeCallOverRange(std::uintptr_t site, std::size_t length,
                             const void* destination) noexcept {
    return written(planCallOverRange(site, length, destination));
}

CodePatch writeDataPatch(std::uintptr_t address, const void* source, std::size_t size) noexcept {
    return written(planDataPatch(address, source, size));
}

bool holdWhatItReplaced(CodePatch& patch) noexcept {
    patch.target = holdTarget(patch);
    using Kind = ReplacedTarget::Kind;
    const Kind kind = patch.target.kind;
    // Replaced bytes that were no branch, or led into the game, are recorded as the game's own
    // unless the caller supplied some. siteHoldsGameInstruction can then recognise them at the
    // site.
    if (!patch.game.known() && (kind == Kind::NoBranch || kind == Kind::Game)) {
        patch.game.bytes = patch.replaced;
        patch.game.length = patch.length;
    }
    // Such a target may be gone by the time of the write-back. Without known game bytes there
    // would be nothing dependable to restore, so the answer is false and the caller must not apply
    // the patch; with them, bytesToPutBack has a fallback.
    if ((kind == Kind::Allocation || kind == Kind::Nothing) && !patch.game.known()) {
        patch.target = {};
        return false;
    }
    return true;
}

// Call this after the write-back: once the library is released, replacedBytesAreLive answers false
// and the replaced bytes are no longer used. A second call does nothing.
void releaseWhatItReplaced(CodePatch& patch) noexcept {
    if (patch.target.kind != ReplacedTarget::Kind::Library) return;
    releaseLibrary(patch.target.library);
    patch.target.library = nullptr;
    patch.target.kind = ReplacedTarget::Kind::Nothing;  // no longer vouched for
}

bool replacedBytesAreLive(const CodePatch& patch) noexcept {
    switch (patch.target.kind) {
        case ReplacedTarget::Kind::NoBranch:
        case ReplacedTarget::Kind::Game:
        case ReplacedTarget::Kind::OwnCode:
        case ReplacedTarget::Kind::Library:
            return true;
        case ReplacedTarget::Kind::Allocation:
            return sameExecutableAllocation(patch.target.destination, patch.target.allocation);
        case ReplacedTarget::Kind::Nothing:
            return false;
    }
    return false;
}

bool writeBackOwnPatch(const CodePatch& patch) noexcept {
    // If someone else has written over the patch since, the site no longer matches and is left as
    // it is.
    if (!patch.installed() || !siteHolds(patch, patch.written)) return false;
    const std::uint8_t* bytes = bytesToPutBack(patch);
    return bytes != nullptr && protectedWrite(patch.site, bytes, patch.length);
}

bool writeBackEventHook(const CodePatch& patch) noexcept {
    // Unlike writeBackOwnPatch, this also overwrites bytes that another party put there, and holds
    // back only when the game's own instruction is already in place.
    if (!patch.installed() || siteHoldsGameInstruction(patch)) return false;
    const std::uint8_t* bytes = bytesToPutBack(patch);
    return bytes != nullptr && protectedWrite(patch.site, bytes, patch.length);
}

}  // namespace host
