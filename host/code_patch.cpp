#include "code_patch.h"

#include "library_chain.h"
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
    const bool whole = game.known() && game.length >= kRelativeBranchLength;
    CodePatch patch = captureBytes(site, whole ? game.length : kRelativeBranchLength);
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

constexpr std::uint8_t kPushOpcode = 0x68;  // PUSH imm32
constexpr std::uint8_t kReturnOpcode = 0xC3;
constexpr std::size_t kIndirectBranchLength = 6;
constexpr std::size_t kPushReturnLength = 6;
// How far a chain of trampolines is followed.
constexpr int kMaxTrampolineDepth = 2;

Branch branchIn(const std::uint8_t* bytes, std::uintptr_t address) noexcept {
    Branch branch;
    if (bytes[0] == kCallOpcode || bytes[0] == kJumpOpcode) {
        branch.length = kRelativeBranchLength;
        branch.destination = relativeDestination(address, &bytes[1]);
    } else if (bytes[0] == kIndirectPrefix && (bytes[1] == kIndirectCallModRm || bytes[1] == kIndirectJumpModRm)) {
        branch.length = kIndirectBranchLength;
        std::memcpy(&branch.slot, &bytes[2], sizeof(std::uint32_t));
    } else if (bytes[0] == kPushOpcode && bytes[5] == kReturnOpcode) {
        branch.length = kPushReturnLength;
        std::memcpy(&branch.destination, &bytes[1], sizeof(std::uint32_t));
    }
    return branch;
}

bool isLiveCodeOutsideTheGame(std::uintptr_t address) noexcept {
    const CodeOwner owner = codeOwnerAt(address);
    return owner != CodeOwner::Game && owner != CodeOwner::Nothing;
}

// Whether the bytes at `address` begin a branch into live code outside the game's image (or
// through a slot outside it): another library's hook, never the game's own instruction.
bool outwardBranchAt(std::uintptr_t address) noexcept {
    std::array<std::uint8_t, kIndirectBranchLength> bytes{};
    protectedRead(address, bytes.data(), bytes.size());
    const Branch branch = branchIn(bytes.data(), address);
    if (branch.length == 0) return false;
    // A slot anywhere but in the game's image (another library's data, a heap) is someone
    // else's; one in no memory at all is a chance pattern of the game's own bytes.
    if (branch.slot != 0) return codeOwnerAt(branch.slot) != CodeOwner::Game && allocationAt(branch.slot).base != 0;
    return isLiveCodeOutsideTheGame(branch.destination);
}

void holdLibrary(ReplacedTarget& target, std::uintptr_t address) noexcept;

void holdLibrariesItNames(ReplacedTarget& target, void* library) noexcept {
    void* named[kMaxHeldLibraries];
    const std::size_t count = librariesNamedInData(library, named, kMaxHeldLibraries);
    for (std::size_t i = 0; i < count; ++i) holdLibrary(target, reinterpret_cast<std::uintptr_t>(named[i]));
}

// A counted reference on the library at `address`, once per library; then the libraries its
// data names, which a pass through it may call on into.
void holdLibrary(ReplacedTarget& target, std::uintptr_t address) noexcept {
    void* library = holdLibraryAt(address);
    if (library == nullptr) {
        target.unvouched = true;
        return;
    }
    for (std::size_t i = 0; i < target.libraryCount; ++i) {
        if (target.libraries[i] == library) {
            releaseLibrary(library);
            return;
        }
    }
    if (target.libraryCount == target.libraries.size()) {
        releaseLibrary(library);
        target.unvouched = true;
        return;
    }
    target.libraries[target.libraryCount++] = library;
    holdLibrariesItNames(target, library);
}

void follow(ReplacedTarget& target, const Branch& branch, int depth) noexcept;

// Executable memory outside every library: its allocation and first bytes, and where it
// starts with a branch, that branch followed on.
void watchTrampoline(ReplacedTarget& target, std::uintptr_t address, int depth) noexcept {
    if (target.trampolineCount == target.trampolines.size()) {
        target.unvouched = true;
        return;
    }
    WatchedTrampoline& watched = target.trampolines[target.trampolineCount++];
    watched.address = address;
    watched.allocation = allocationAt(address);
    while (watched.length < kWatchedTrampolineBytes && codeOwnerAt(address + watched.length) == CodeOwner::Allocation) {
        ++watched.length;
    }
    protectedRead(address, watched.bytes.data(), watched.length);
    if (watched.length < kIndirectBranchLength) return;
    const Branch next = branchIn(watched.bytes.data(), address);
    if (next.length != 0 && depth < kMaxTrampolineDepth) follow(target, next, depth + 1);
}

void followDestination(ReplacedTarget& target, std::uintptr_t destination, int depth) noexcept {
    switch (codeOwnerAt(destination)) {
        case CodeOwner::Game:
        case CodeOwner::ThisLibrary: break;
        case CodeOwner::OtherLibrary: holdLibrary(target, destination); break;
        case CodeOwner::Allocation: watchTrampoline(target, destination, depth); break;
        case CodeOwner::Nothing: target.unvouched = true; break;
    }
}

void follow(ReplacedTarget& target, const Branch& branch, int depth) noexcept {
    if (branch.slot == 0) {
        followDestination(target, branch.destination, depth);
        return;
    }
    // Whatever a slot of the game's own holds is the game's business. A slot in another
    // library keeps that library, and what it holds now, there; any other slot nothing
    // vouches for.
    switch (codeOwnerAt(branch.slot)) {
        case CodeOwner::Game: return;
        case CodeOwner::OtherLibrary:
            holdLibrary(target, branch.slot);
            followDestination(target, protectedRead<std::uintptr_t>(branch.slot), depth);
            return;
        default: target.unvouched = true; return;
    }
}

ReplacedTarget::Kind kindOf(const Branch& branch) noexcept {
    using Kind = ReplacedTarget::Kind;
    const std::uintptr_t at = branch.slot != 0 ? branch.slot : branch.destination;
    switch (codeOwnerAt(at)) {
        case CodeOwner::Game: return Kind::Game;
        case CodeOwner::ThisLibrary: return Kind::OwnCode;
        case CodeOwner::OtherLibrary: return Kind::Library;
        case CodeOwner::Allocation: return branch.slot != 0 ? Kind::Nothing : Kind::Allocation;
        case CodeOwner::Nothing: return Kind::Nothing;
    }
    return Kind::Nothing;
}

bool trampolineStands(const WatchedTrampoline& watched) noexcept {
    if (watched.length == 0 || !sameExecutableAllocation(watched.address, watched.allocation) ||
        codeOwnerAt(watched.address + watched.length - 1) != CodeOwner::Allocation) {
        return false;
    }
    std::array<std::uint8_t, kWatchedTrampolineBytes> now{};
    protectedRead(watched.address, now.data(), watched.length);
    return std::equal(now.begin(), now.begin() + watched.length, watched.bytes.begin());
}

bool rangeHoldsGameBytes(const CodePatch& patch) noexcept {
    return patch.game.known() &&
           std::equal(patch.replaced.begin(), patch.replaced.begin() + patch.length, patch.game.bytes.begin());
}

// Behind a branch at the start of the range: 0x90 fill or the game's own bytes where known,
// or, where not, no other branch out of the game.
bool restOfRangeIsKnown(const CodePatch& patch, std::size_t from) noexcept {
    for (std::size_t i = from; i < patch.length; ++i) {
        if (patch.replaced[i] == kNopOpcode) continue;
        if (patch.game.known() ? patch.replaced[i] != patch.game.bytes[i] : outwardBranchAt(patch.site + i)) {
            return false;
        }
    }
    return true;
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

Branch branchAt(std::uintptr_t address) noexcept {
    std::array<std::uint8_t, kIndirectBranchLength> bytes{};
    protectedRead(address, bytes.data(), bytes.size());
    return branchIn(bytes.data(), address);
}

bool holdWhatItReplaced(CodePatch& patch) noexcept {
    using Kind = ReplacedTarget::Kind;
    patch.target = {};
    if (!patch.branch) return true;
    if (rangeHoldsGameBytes(patch)) return true;
    const Branch branch = branchIn(patch.replaced.data(), patch.site);
    if (branch.length == 0) {
        // Not the game's bytes where they are known; where not, nothing in the range may be
        // another library's branch.
        if (patch.game.known()) return false;
        for (std::size_t i = 0; i < patch.length; ++i) {
            if (outwardBranchAt(patch.site + i)) return false;
        }
        patch.game.bytes = patch.replaced;
        patch.game.length = patch.length;
        return true;
    }
    if (branch.length > patch.length || !restOfRangeIsKnown(patch, branch.length)) return false;
    patch.target.kind = kindOf(branch);
    patch.target.destination = branch.slot != 0 ? branch.slot : branch.destination;
    follow(patch.target, branch, 0);
    if (patch.target.unvouched) patch.target.kind = Kind::Nothing;
    if (!patch.game.known()) {
        if (patch.target.kind == Kind::Game && branch.length == patch.length) {
            patch.game.bytes = patch.replaced;
            patch.game.length = patch.length;
        } else if (patch.target.kind == Kind::Nothing || patch.target.kind == Kind::Allocation) {
            releaseWhatItReplaced(patch);
            return false;
        }
    }
    return true;
}

void releaseWhatItReplaced(CodePatch& patch) noexcept {
    ReplacedTarget& target = patch.target;
    while (target.libraryCount > 0) releaseLibrary(target.libraries[--target.libraryCount]);
    if (target.kind == ReplacedTarget::Kind::Library || target.kind == ReplacedTarget::Kind::Allocation) {
        target.kind = ReplacedTarget::Kind::Nothing;  // no longer vouched for
    }
}

void settleWhatItReplaced(CodePatch& patch) noexcept {
    if (patch.installed() && siteHolds(patch, patch.replaced)) {
        for (std::size_t i = 0; i < patch.target.libraryCount; ++i) pinLibrary(patch.target.libraries[i]);
    }
    releaseWhatItReplaced(patch);
}

bool replacedBytesAreLive(const CodePatch& patch) noexcept {
    const ReplacedTarget& target = patch.target;
    if (target.kind == ReplacedTarget::Kind::Nothing) return false;
    for (std::size_t i = 0; i < target.trampolineCount; ++i) {
        if (!trampolineStands(target.trampolines[i])) return false;
    }
    return true;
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
