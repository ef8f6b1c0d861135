#include "code_patch.h"

#include "protected_memory.h"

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
    patch.previousDestination = previousDestination(site);
    return patch;
}

CodePatch writeBranch(std::uint8_t opcode, std::uintptr_t site, const void* destination) noexcept {
    CodePatch patch = captureBytes(site, kRelativeBranchLength);
    writeHost(site, opcode);
    writeHost(site + 1, displacementTo(site, destination));
    return patch;
}

}  // namespace

std::uintptr_t previousDestination(std::uintptr_t site) noexcept {
    const auto opcode = readHost<std::uint8_t>(site);
    if (opcode == kCallOpcode || opcode == kJumpOpcode) {
        return site + kRelativeBranchLength +
               static_cast<std::uintptr_t>(readHost<std::int32_t>(site + 1));
    }
    if (opcode == kIndirectPrefix) {
        const auto modRm = readHost<std::uint8_t>(site + 1);
        if (modRm == kIndirectCallModRm || modRm == kIndirectJumpModRm) {
            return readHost<std::uintptr_t>(readHost<std::uintptr_t>(site + 2));
        }
    }
    return 0;
}

CodePatch writeCallPatch(std::uintptr_t site, const void* destination) noexcept {
    return writeBranch(kCallOpcode, site, destination);
}

CodePatch writeJumpPatch(std::uintptr_t site, const void* destination) noexcept {
    return writeBranch(kJumpOpcode, site, destination);
}

CodePatch writeCallOverRange(std::uintptr_t site, std::size_t length,
                             const void* destination) noexcept {
    if (length < kRelativeBranchLength) length = kRelativeBranchLength;
    if (length > kMaxPatchLength) length = kMaxPatchLength;
    CodePatch patch = captureBytes(site, length);
    std::array<std::uint8_t, kMaxPatchLength> fill;
    fill.fill(kNopOpcode);
    protectedWrite(site, fill.data(), length);
    writeHost(site, kCallOpcode);
    writeHost(site + 1, displacementTo(site, destination));
    return patch;
}

void restorePatch(const CodePatch& patch) noexcept {
    if (patch.length != 0) protectedWrite(patch.site, patch.replaced.data(), patch.length);
}

}  // namespace host
