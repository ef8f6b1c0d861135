#include "protected_memory.h"

#include <windows.h>

#include <cstring>

namespace host {

namespace {

// Changes the protection of the bytes concerned; VirtualProtect widens it to whole pages.
bool raiseProtection(std::uintptr_t address, std::size_t size, DWORD& previous) noexcept {
    return VirtualProtect(reinterpret_cast<void*>(address), size, PAGE_EXECUTE_READWRITE,
                          &previous) != 0;
}

void restoreProtection(std::uintptr_t address, std::size_t size, DWORD previous) noexcept {
    DWORD ignored = 0;
    VirtualProtect(reinterpret_cast<void*>(address), size, previous, &ignored);
}

}  // namespace

bool protectedWrite(std::uintptr_t address, const void* source, std::size_t size) noexcept {
    DWORD previous = 0;
    if (!raiseProtection(address, size, previous)) return false;
    std::memcpy(reinterpret_cast<void*>(address), source, size);
    restoreProtection(address, size, previous);
    FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(address), size);
    return true;
}

void protectedRead(std::uintptr_t address, void* destination, std::size_t size) noexcept {
    DWORD previous = 0;
    const bool raised = raiseProtection(address, size, previous);
    std::memcpy(destination, reinterpret_cast<const void*>(address), size);
    if (raised) restoreProtection(address, size, previous);
}

}  // namespace host
