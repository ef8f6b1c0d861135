// Run by sim_host_alternate_entry: executable 1.0 US known by its other entry point.

#include "host_interface.h"
#include "plugin_scenarios.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using scenarios::Plugin;

TEST(AlternateEntry, IsTakenForUs10) {
    const host::ExecutableIdentity identity = host::identifyExecutable();
    EXPECT_EQ(identity.entryPoint, host::kUs10AlternateEntryPoint);
    EXPECT_TRUE(identity.isUs10);
}

TEST(AlternateEntry, EveryPluginGoesInAndBehaves) {
    sim::HostStack stack;
    for (const Plugin plugin : scenarios::kAllPlugins) {
        SCOPED_TRACE(scenarios::pluginName(plugin));
        scenarios::seedAllHosts();
        const std::vector<std::uint8_t> before = sim::snapshotHostRange();
        scenarios::LoadedPlugin loaded(plugin);
        EXPECT_NE(sim::changedHostBytes(before), std::vector<std::uintptr_t>{}) << "nothing written";
        EXPECT_TRUE(scenarios::behaves(plugin, stack));
    }
}

}  // namespace
