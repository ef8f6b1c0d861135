// Run by sim_host_alternate_entry: executable 1.0 US known by its other entry point.

#include "host_interface.h"
#include "plugin_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AlternateEntry, IsTakenForUs10) {
    const host::ExecutableIdentity identity = host::identifyExecutable();
    // Pins down which entry point this process has, so that the isUs10 check below cannot pass on
    // the usual one.
    EXPECT_EQ(identity.entryPoint, host::kUs10AlternateEntryPoint);
    EXPECT_TRUE(identity.isUs10);
}

TEST(AlternateEntry, EveryPluginGoesInAndBehaves) {
    sim::HostStack stack;
    for (const plugin_list::PluginUnderTest* plugin : plugin_list::plugins()) {
        SCOPED_TRACE(plugin->name);
        plugin_list::seedAllHosts();
        // Taken after the seeding and before the load, so that the seeding's own writes do not
        // count as the plug-in's changes.
        const std::vector<std::uint8_t> before = sim::snapshotHostRange();
        plugin_list::LoadedPlugin loaded(*plugin);
        EXPECT_NE(sim::changedHostBytes(before), std::vector<std::uintptr_t>{}) << "nothing written";
        EXPECT_TRUE(plugin->behaves(stack));
    }
}

}  // namespace
