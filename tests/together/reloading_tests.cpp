// Every plug-in on the build's list unloaded and loaded again, over and over in one game:
// each time the host is as it was, and nothing of the process is used up.

#include "host_recorder.h"
#include "other_mod.h"
#include "plugin_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using plugin_list::InstalledPlugin;
using plugin_list::LoadedPlugin;
using plugin_list::PluginUnderTest;
using SiteBytes = std::map<std::uintptr_t, std::vector<std::uint8_t>>;

SiteBytes bytesAt(const std::vector<sim::ByteRange>& sites) {
    SiteBytes bytes;
    for (const auto& site : sites) bytes[site.address] = sim::readBytes(site.address, site.length);
    return bytes;
}

// Committed private memory of the process: what a leak per load would grow.
std::size_t committedPrivateBytes() {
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

// Each cycle runs every hook (the speedometer's render start writes its text patches) and
// unloads again: the host range is back as it was every time.
TEST(Reloading, EveryPluginPutsTheHostBackEveryTimeAndDoesNotGrowTheProcess) {
    constexpr int kWarmUpCycles = 10;
    constexpr int kCycles = 100;
    constexpr std::size_t kAllowedGrowth = 128 * 1024;  // one page a cycle would be 400 KB
    sim::HostStack stack;
    for (const PluginUnderTest* plugin : plugin_list::plugins()) {
        SCOPED_TRACE(plugin->name);
        plugin_list::seedAllHosts();
        const SiteBytes seeded = bytesAt(plugin->loadSites);
        const std::vector<std::uint8_t> host = sim::snapshotHostRange();
        const InstalledPlugin installed(*plugin);
        std::size_t before = 0;
        for (int cycle = 0; cycle < kWarmUpCycles + kCycles; ++cycle) {
            if (cycle == kWarmUpCycles) before = committedPrivateBytes();
            {
                LoadedPlugin loaded(installed);
                ASSERT_NE(bytesAt(plugin->loadSites), seeded);
                ASSERT_TRUE(plugin->behaves(stack)) << "cycle " << cycle;
            }
            ASSERT_EQ(sim::changedHostBytes(host, plugin->hostDataTheHooksChange),
                      std::vector<std::uintptr_t>{})
                << "cycle " << cycle;
            speedometer_host::clearHostCalls();
        }
        const std::size_t after = committedPrivateBytes();
        EXPECT_LE(after, before + kAllowedGrowth)
            << "grew by " << (after - before) << " bytes over " << kCycles << " cycles";
    }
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

ProcessResources processResources() {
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

void printGrowth(const char* what, const char* plugin, const ProcessResources& first,
                 const ProcessResources& last) {
    std::printf("%s, %s: next thread-local storage slot %lu -> %lu, handles %lu -> %lu, next handle "
                "0x%lX -> 0x%lX, committed private memory %zu -> %zu bytes\n",
                what, plugin, first.nextTlsSlot, last.nextTlsSlot, first.handles, last.handles,
                first.nextHandle, last.nextHandle, first.committedBytes, last.committedBytes);
}

void expectNoGrowth(const ProcessResources& first, const ProcessResources& last, int cycles) {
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

// A thousand cycles, each loading the plug-in, running its hooks and unloading it, measured
// against the process after the first cycle.
TEST(Reloading, AThousandCyclesUseUpNoThreadSlotHandleOrMemory) {
    constexpr int kCycles = 1000;
    sim::HostStack stack;
    for (const PluginUnderTest* plugin : plugin_list::plugins()) {
        SCOPED_TRACE(plugin->name);
        const InstalledPlugin installed(*plugin);
        ProcessResources first{};
        for (int cycle = 0; cycle <= kCycles; ++cycle) {
            plugin->seedHost();
            {
                LoadedPlugin loaded(installed);
                ASSERT_TRUE(plugin->behaves(stack)) << "cycle " << cycle;
            }
            speedometer_host::clearHostCalls();
            if (cycle == 0) first = processResources();
        }
        const ProcessResources last = processResources();
        printGrowth("1,000 cycles", plugin->name, first, last);
        expectNoGrowth(first, last, kCycles);
    }
}

// The same over another library that hooked one of the plug-in's CALL sites first: each load
// takes a reference on that library and each unload, after writing its CALL back, gives the
// reference back, so that once the cycles are over that library's own FreeLibrary unloads it.
TEST(Reloading, AThousandCyclesOverAnotherLibrarysHookGiveBackEveryReference) {
    constexpr int kCycles = 1000;
    sim::HostStack stack;
    int pluginsWithACallSite = 0;
    for (const PluginUnderTest* plugin : plugin_list::plugins()) {
        plugin->seedHost();
        std::uintptr_t site = 0;
        for (const sim::ByteRange& range : plugin->loadSites) {
            if (range.length == 5 && sim::peek<std::uint8_t>(range.address) == 0xE8) {
                site = range.address;
                break;
            }
        }
        if (site == 0) continue;
        ++pluginsWithACallSite;
        SCOPED_TRACE(plugin->name);
        const InstalledPlugin installed(*plugin);
        sim::OtherMod other;
        ProcessResources first{};
        for (int cycle = 0; cycle <= kCycles; ++cycle) {
            plugin->seedHost();
            ASSERT_TRUE(other.hook(site, sim::OtherCode::OwnImage, sim::OtherWriteBack::WhileUnchanged));
            const std::vector<std::uint8_t> otherCall = sim::readBytes(site, 5);
            {
                LoadedPlugin loaded(installed);
                ASSERT_NE(sim::readBytes(site, 5), otherCall) << "cycle " << cycle << ": not hooked over it";
                ASSERT_TRUE(plugin->behaves(stack)) << "cycle " << cycle;
            }
            ASSERT_EQ(sim::readBytes(site, 5), otherCall) << "cycle " << cycle;
            speedometer_host::clearHostCalls();
            if (cycle == 0) first = processResources();
        }
        const ProcessResources last = processResources();
        printGrowth("1,000 cycles over another library's hook", plugin->name, first, last);
        expectNoGrowth(first, last, kCycles);
        other.unload();
        EXPECT_TRUE(other.unloadRan()) << "a reference on the other library was kept";
    }
    EXPECT_GE(pluginsWithACallSite, 2);
}

}  // namespace
