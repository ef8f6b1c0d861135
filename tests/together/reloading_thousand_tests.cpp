// Every plug-in on the build's list unloaded and loaded again a thousand times in one game:
// nothing of the process is used up.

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

}  // namespace
