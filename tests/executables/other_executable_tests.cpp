// Run by sim_host_other_executable: an executable whose entry point is not that of 1.0 US,
// although its first code bytes read as 1.0 US's version probe. No plug-in may touch it.

#include "host_interface.h"
#include "host_recorder.h"
#include "plugin_list.h"
#include "rainquench_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace {


TEST(OtherExecutable, IsNotTakenForUs10ThoughItsProbeReadsSo) {
    const host::ExecutableIdentity identity = host::identifyExecutable();
    EXPECT_NE(identity.entryPoint, host::kUs10EntryPoint);
    EXPECT_NE(identity.entryPoint, host::kUs10AlternateEntryPoint);
    EXPECT_FALSE(identity.isUs10);
    EXPECT_EQ(host::gameVersionCode(), host::kGameVersionUs10) << "the version code alone would let rainquench in";
}

// Runs every site whose CALL a plug-in would hook or redirect, as the host would.
void runTheHostsCalls(sim::HostStack& stack) {
    using namespace speedometer_host;
    const std::vector<std::pair<sim::SiteExit, std::uint32_t>> runs = {
        {runRenderStart(), kRenderStartResult},
        {runFrame(), kFrameDrawResult},
        {printText(1, 1000.0f, 500.0f, 0x1234), kTextPrinter1Result},
        {printText(2, 1000.0f, 500.0f, 0x1234), kTextPrinter2Result},
        {runRenderShutdown(), kRenderShutdownResult},
        {rainquench_host::pass(stack), rainquench_host::kHookedResult},
        {rainquench_host::pass(stack), rainquench_host::kHookedResult},
    };
    for (const auto& [out, result] : runs) {
        ASSERT_FALSE(out.faulted);
        EXPECT_EQ(out.registers.eax, result);
    }
}

TEST(OtherExecutable, NoPluginChangesAnyHostByteEvenWhenTheHostRuns) {
    sim::HostStack stack;
    for (const plugin_list::PluginUnderTest* plugin : plugin_list::plugins()) {
        SCOPED_TRACE(plugin->name);
        plugin_list::seedAllHosts();
        const std::vector<std::uint8_t> before = sim::snapshotHostRange();
        {
            // With every option its settings file has switched on beside it.
            plugin_list::LoadedPlugin loaded(*plugin);
            EXPECT_EQ(sim::changedHostBytes(before), std::vector<std::uintptr_t>{}) << "at load";
            speedometer_host::clearHostCalls();
            runTheHostsCalls(stack);
            EXPECT_EQ(sim::changedHostBytes(before), std::vector<std::uintptr_t>{}) << "after the host ran";
            EXPECT_EQ(speedometer_host::hostCalls().size(), 5u) << "only the host's own routines ran";
            EXPECT_EQ(rainquench_host::douses(), 0u);
        }
        EXPECT_EQ(sim::changedHostBytes(before), std::vector<std::uintptr_t>{}) << "after the unload";
    }
}

}  // namespace
