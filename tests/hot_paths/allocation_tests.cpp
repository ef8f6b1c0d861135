// Every hook path runs inside the game's frame: none of them may touch the heap.

#include "allocation_counter.h"
#include "plugin_list.h"

#include <gtest/gtest.h>

namespace {

using plugin_list::PluginUnderTest;

constexpr int kPasses = 1000;

TEST(HotPaths, EveryPluginHasHookPathsToCount) {
    for (const PluginUnderTest* plugin : plugin_list::plugins()) {
        EXPECT_FALSE(plugin->hotPaths.empty()) << plugin->name << " names no hook path";
    }
}

// Each path of each plug-in on the list, with the plug-in's heap imports counted; and the
// paths did their work, for a counter that saw nothing because nothing ran would prove
// nothing.
TEST(HotPaths, AThousandPassesThroughEveryHookAllocateNothing) {
    sim::HostStack stack;
    for (const PluginUnderTest* plugin : plugin_list::plugins()) {
        for (const plugin_list::HotPath& path : plugin->hotPaths) {
            SCOPED_TRACE(std::string(plugin->name) + ": " + path.name);
            plugin_list::seedAllHosts();
            plugin_list::LoadedPlugin loaded(*plugin);
            if (path.prepare) path.prepare(stack);

            sim::AllocationCounter counter(loaded.handle());
            ASSERT_GT(counter.redirectedImports(), 0u);
            for (int pass = 0; pass < kPasses; ++pass) {
                const sim::SiteExit out = path.run(stack, pass);
                ASSERT_FALSE(out.faulted) << "pass " << pass;
            }
            EXPECT_EQ(counter.allocations(), 0u);
            EXPECT_EQ(counter.releases(), 0u);
            EXPECT_TRUE(path.didItsWork(kPasses));
        }
    }
}

}  // namespace
