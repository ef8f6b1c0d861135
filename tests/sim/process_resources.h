#pragma once
// What loading a plug-in (over and over, or once with a large file to read) could use up in
// the process, measured the same way by each driver that looks.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

namespace sim {

// Committed private memory of the process: what a leak per load would grow.
inline std::size_t committedPrivateBytes() {
    std::size_t total = 0;
    MEMORY_BASIC_INFORMATION info{};
    for (std::uintptr_t address = 0;
         VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) == sizeof info;) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return total;
}

// What a library that leaks at every load uses up: thread-local storage slots (about 1,088 in
// a process, after which the C++ runtime aborts), handles and committed memory.
struct ProcessResources {
    DWORD nextTlsSlot;
    DWORD handles;
    // The value of a new handle: the lowest free entry of the handle table (Wine's count of
    // handles is always 0), which a handle left open at every cycle moves up.
    DWORD nextHandle;
    std::size_t committedBytes;
};

inline ProcessResources processResources() {
    ProcessResources resources{};
    resources.nextTlsSlot = TlsAlloc();
    TlsFree(resources.nextTlsSlot);
    GetProcessHandleCount(GetCurrentProcess(), &resources.handles);
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    resources.nextHandle = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(event));
    CloseHandle(event);
    resources.committedBytes = committedPrivateBytes();
    return resources;
}

inline void printGrowth(const char* what, const char* plugin, const ProcessResources& first,
                 const ProcessResources& last) {
    std::printf("%s, %s: next thread-local storage slot %lu -> %lu, handles %lu -> %lu, next handle "
                "0x%lX -> 0x%lX, committed private memory %zu -> %zu bytes\n",
                what, plugin, first.nextTlsSlot, last.nextTlsSlot, first.handles, last.handles,
                first.nextHandle, last.nextHandle, first.committedBytes, last.committedBytes);
}

inline void expectNoGrowth(const ProcessResources& first, const ProcessResources& last, int cycles) {
    constexpr DWORD kAllowedTlsSlots = 2;
    constexpr DWORD kAllowedHandles = 16;
    constexpr std::size_t kAllowedGrowth = 256 * 1024;  // a page a cycle would be 4 MB
    EXPECT_LE(last.nextTlsSlot, first.nextTlsSlot + kAllowedTlsSlots)
        << "thread-local storage slots taken over " << cycles << " cycles";
    EXPECT_LE(last.handles, first.handles + kAllowedHandles) << "handles left open over " << cycles << " cycles";
    EXPECT_LE(last.nextHandle, first.nextHandle + 4 * kAllowedHandles)
        << "handles left open over " << cycles << " cycles";
    EXPECT_LE(last.committedBytes, first.committedBytes + kAllowedGrowth)
        << "grew by " << (last.committedBytes - first.committedBytes) << " bytes over " << cycles << " cycles";
}

}  // namespace sim
