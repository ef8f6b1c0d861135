// Every plug-in on the build's list unloaded and loaded again, over and over in one game:
// each time the host is as it was, and nothing of the process is used up.

#include "host_recorder.h"
#include "other_mod.h"
#include "plugin_list.h"
#include "process_resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using plugin_list::InstalledPlugin;
using plugin_list::LoadedPlugin;
using plugin_list::PluginUnderTest;
using sim::committedPrivateBytes;
using sim::expectNoGrowth;
using sim::printGrowth;
using sim::processResources;
using sim::ProcessResources;
using SiteBytes = std::map<std::uintptr_t, std::vector<std::uint8_t>>;

SiteBytes bytesAt(const std::vector<sim::ByteRange>& sites) {
    SiteBytes bytes;
    for (const auto& site : sites) bytes[site.address] = sim::readBytes(site.address, site.length);
    return bytes;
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

}  // namespace
