#include "code_patch.h"

#include "protected_memory.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

constexpr std::uint8_t kIndirectPrefix = 0xFF;
constexpr std::uint8_t kIndirectCallModRm = 0x15;  // FF 15: CALL [m32]
constexpr std::uint8_t kIndirectJumpModRm = 0x25;  // FF 25: JMP [m32]

std::int32_t displacementTo(std::uintptr_t site, const void* destination) noexcept {
    return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(destination) -
                                     (site + kRelativeBranchLength));
}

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
    patch.previousDestination = previousDestination(patch.site);
    patch.branch = true;
    patch.written[0] = opcode;
    std::memcpy(&patch.written[1], &displacement, sizeof displacement);
}

CodePatch planBranch(std::uint8_t opcode, std::uintptr_t site, const void* destination) noexcept {
    CodePatch patch = captureBytes(site, kRelativeBranchLength);
    putBranch(patch, opcode, destination);
    return patch;
}

bool siteHolds(const CodePatch& patch, const std::array<std::uint8_t, kMaxPatchLength>& bytes) noexcept {
    std::array<std::uint8_t, kMaxPatchLength> current{};
    protectedRead(patch.site, current.data(), patch.length);
    return std::equal(current.begin(), current.begin() + patch.length, bytes.begin());
}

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
            return protectedRead<std::uintptr_t>(protectedRead<std::uintptr_t>(site + 2));
        }
    }
    return 0;
}

CodePatch planCallPatch(std::uintptr_t site, const void* destination) noexcept {
    return planBranch(kCallOpcode, site, destination);
}

CodePatch planJumpPatch(std::uintptr_t site, const void* destination) noexcept {
    return planBranch(kJumpOpcode, site, destination);
}

CodePatch planCallOverRange(std::uintptr_t site, std::size_t length,
                            const void* destination) noexcept {
    length = std::clamp(length, kRelativeBranchLength, kMaxPatchLength);
    CodePatch patch = captureBytes(site, length);
    std::fill(patch.written.begin(), patch.written.begin() + length, kNopOpcode);
    putBranch(patch, kCallOpcode, destination);
    return patch;
}

CodePatch planDataPatch(std::uintptr_t address, const void* source, std::size_t size) noexcept {
    if (size == 0 || size > kMaxPatchLength) return CodePatch{};
    CodePatch patch = captureBytes(address, size);
    std::memcpy(patch.written.data(), source, size);
    return patch;
}

bool applyPatch(CodePatch& patch) noexcept {
    if (!patch.installed()) return false;
    WritableSpan span(patch.site, patch.length);
    if (!span.writable()) {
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

bool replacedBranchIsDead(const CodePatch& patch) noexcept {
    if (patch.length < kRelativeBranchLength) return false;
    const std::uint8_t opcode = patch.replaced[0];
    if (opcode != kCallOpcode && opcode != kJumpOpcode) return false;
    std::int32_t displacement = 0;
    std::memcpy(&displacement, &patch.replaced[1], sizeof displacement);
    return !isCommitted(patch.site + kRelativeBranchLength + static_cast<std::uintptr_t>(displacement));
}

bool restorePatch(const CodePatch& patch) noexcept {
    if (!patch.installed() || replacedBranchIsDead(patch)) return false;
    return protectedWrite(patch.site, patch.replaced.data(), patch.length);
}

bool restorePatchIfUnchanged(const CodePatch& patch) noexcept {
    if (!patch.installed() || !siteHolds(patch, patch.written) || replacedBranchIsDead(patch)) return false;
    return protectedWrite(patch.site, patch.replaced.data(), patch.length);
}

}  // namespace host
