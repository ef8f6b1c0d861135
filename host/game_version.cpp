/*
 * Works out where the executable was loaded and which build it is. The build is judged twice,
 * independently: from the entry point in the PE header and from the first word of code. Each
 * answer is kept in a function-local static, and versionedAddress relies on the code word alone.
 */
#include "game_version.h"

#include "protected_memory.h"

#include <windows.h>

namespace host {

namespace {

std::uintptr_t mainModuleBase() noexcept {
    return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
}

ExecutableIdentity readIdentity() noexcept {
    const auto base = mainModuleBase();
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    ExecutableIdentity identity;
    // Adds the preferred base, not the actual one, so a relocated module still matches the
    // constants.
    identity.entryPoint = nt->OptionalHeader.AddressOfEntryPoint + kHostImageBase;
    identity.isUs10 =
        identity.entryPoint == kUs10EntryPoint || identity.entryPoint == kUs10AlternateEntryPoint;
    return identity;
}

}  // namespace

ExecutableIdentity identifyExecutable() noexcept {
    static const ExecutableIdentity identity = readIdentity();
    return identity;
}

std::uintptr_t baseShift() noexcept { return mainModuleBase() - kHostImageBase; }

int gameVersionCode() noexcept {
    static const int code =
        gameVersionFromProbe(protectedRead<std::uint32_t>(kVersionProbeAddress + baseShift()));
    return code;
}

std::uintptr_t versionedAddress(std::uintptr_t us10Address) noexcept {
    return isUs10Version(gameVersionCode()) ? us10Address + baseShift() : 0;
}

}  // namespace host
