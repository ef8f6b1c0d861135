// Every plug-in with a CALL site unloaded and loaded again a thousand times over another
// library's hook there: nothing of the process is used up, and that library is kept only as
// host/plugin_entry.h says.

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

// A thousand cycles over another library that hooked one of the plug-in's CALL sites first:
// each load takes a reference on that library and each unload, after writing its CALL back,
// pins it (it stays loaded until the game ends, host/plugin_entry.h) and gives the reference
// back: nothing grows, and once the cycles are over that library's own FreeLibrary unmaps
// nothing while its CALL is at the site.
TEST(Reloading, AThousandCyclesOverAnotherLibrarysHookUseUpNothingAndKeepItsCodeWhileItsCallStays) {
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
        EXPECT_FALSE(other.unloadRan()) << "it went with its CALL at the site";
        EXPECT_FALSE(other.commitItsCodeAgainAsData()) << "its code was unmapped";
    }
    EXPECT_GE(pluginsWithACallSite, 2);
}

}  // namespace
