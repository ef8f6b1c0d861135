#include "owned_patches.h"

#include <algorithm>
#include <array>

namespace host {

namespace {

std::array<CodePatch, kMaxOwnedPatches> ownedPatches{};
std::size_t ownedCount = 0;

bool changesNothing(const CodePatch& patch) noexcept {
    return std::equal(patch.replaced.begin(), patch.replaced.begin() + patch.length,
                      patch.written.begin());
}

bool install(CodePatch patch) noexcept {
    if (!patch.installed()) return false;
    const bool keep = !changesNothing(patch);
    // Room is checked first, so a reference is taken only when a slot can keep it for release.
    if (keep && (ownedCount == ownedPatches.size() || !holdWhatItReplaced(patch))) return false;
    // Also runs for a patch that changes nothing, so an unwritable page still gives false.
    if (!applyPatch(patch)) {
        releaseWhatItReplaced(patch);
        return false;
    }
    if (keep) ownedPatches[ownedCount++] = patch;
    return true;
}

}  // namespace

bool installCallPatch(std::uintptr_t site, const void* destination, const GameBytes& game) noexcept {
    return install(planCallPatch(site, destination, game));
}

bool installJumpPatch(std::uintptr_t site, const void* destination, const GameBytes& game) noexcept {
    return install(planJumpPatch(site, destination, game));
}

bool installCallOverRange(std::uintptr_t site, std::size_t length, const void* destination,
                          const GameBytes& game) noexcept {
    return install(planCallOverRange(site, length, destination, game));
}

bool installDataPatch(std::uintptr_t address, const void* source, std::size_t size) noexcept {
    return install(planDataPatch(address, source, size));
}

std::size_t ownedPatchCount() noexcept { return ownedCount; }

void writeBackOwnedPatches() noexcept {
    while (ownedCount > 0) {
        CodePatch& patch = ownedPatches[--ownedCount];
        writeBackOwnPatch(patch);
        settleWhatItReplaced(patch);
    }
}

}  // namespace host
