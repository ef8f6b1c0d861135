// Every hook path runs inside the game's frame: none of them may touch the heap.

#include "allocation_counter.h"
#include "host_recorder.h"
#include "plugin_scenarios.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using scenarios::Plugin;

constexpr int kPasses = 1000;

struct HookPath {
    const char* name;
    Plugin plugin;
    std::function<void(sim::HostStack&)> prepare;  // once, before counting
    std::function<sim::SiteExit(sim::HostStack&, int pass)> run;
};

sim::SiteExit frame(sim::HostStack&, int) {
    speedometer_host::clearHostCalls();  // the recorder's own log, not the plug-in's memory
    return speedometer_host::runFrame();
}

const std::vector<HookPath>& hookPaths() {
    namespace vf = scenarios::vehicle_fire;
    namespace gait = scenarios::gait;
    namespace rain = scenarios::rain;
    static const std::vector<HookPath> paths = {
        {"vehiclefire, null target", Plugin::VehicleFire, [](sim::HostStack&) { vf::setTarget(0); },
         [](sim::HostStack& s, int) { return vf::pass(s); }},
        {"vehiclefire, a target", Plugin::VehicleFire,
         [](sim::HostStack&) { vf::setTarget(0x941000); },
         [](sim::HostStack& s, int) { return vf::pass(s); }},
        {"gaitwise walk hook", Plugin::Gaitwise, nullptr,
         [](sim::HostStack& s, int pass) {
             const float amounts[] = {0.0f, 0.4f, 0.9f};  // cleared, kept, lowered
             return gait::walkPass(s, amounts[pass % 3]);
         }},
        {"gaitwise sprint blend", Plugin::Gaitwise, nullptr,
         [](sim::HostStack& s, int) { return gait::sprintPass(s); }},
        {"rain pass, gates failing", Plugin::RainQuench,
         [](sim::HostStack& s) {
             rain::pass(s);  // captures the limits
             rain::setRain(0.0f);
         },
         [](sim::HostStack& s, int) { return rain::pass(s); }},
        {"rain pass, dousing", Plugin::RainQuench, [](sim::HostStack& s) { rain::pass(s); },
         [](sim::HostStack& s, int) { return rain::pass(s); }},
        {"speedometer frame", Plugin::Speedometer,
         [](sim::HostStack&) { speedometer_host::runRenderStart(); }, &frame},
        {"text wrapper 1", Plugin::Speedometer,
         [](sim::HostStack&) { speedometer_host::runRenderStart(); },
         [](sim::HostStack&, int) { return speedometer_host::printText(1, 900.0f, 20.0f, 0); }},
        {"text wrapper 2", Plugin::Speedometer,
         [](sim::HostStack&) { speedometer_host::runRenderStart(); },
         [](sim::HostStack&, int) { return speedometer_host::printText(2, 900.0f, 20.0f, 0); }},
    };
    return paths;
}

TEST(HotPaths, AThousandPassesThroughEveryHookAllocateNothing) {
    sim::HostStack stack;
    for (const HookPath& path : hookPaths()) {
        SCOPED_TRACE(path.name);
        scenarios::seedAllHosts();
        scenarios::LoadedPlugin plugin(path.plugin);
        if (path.prepare) path.prepare(stack);

        sim::AllocationCounter counter(plugin.handle());
        ASSERT_GT(counter.redirectedImports(), 0u);
        for (int pass = 0; pass < kPasses; ++pass) {
            const sim::SiteExit out = path.run(stack, pass);
            ASSERT_FALSE(out.faulted) << "pass " << pass;
        }
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(counter.releases(), 0u);
    }
}

// The paths above do their work: a counter that saw nothing because nothing ran would
// prove nothing.
TEST(HotPaths, ThePathsDoTheirWork) {
    sim::HostStack stack;
    scenarios::seedAllHosts();
    {
        scenarios::LoadedPlugin plugin(Plugin::VehicleFire);
        scenarios::vehicle_fire::setTarget(0x941000);
        for (int pass = 0; pass < 3; ++pass) scenarios::vehicle_fire::pass(stack);
        EXPECT_EQ(scenarios::vehicle_fire::fireStarts(), 3u);
    }
    {
        scenarios::LoadedPlugin plugin(Plugin::RainQuench);
        for (int pass = 0; pass < 4; ++pass) scenarios::rain::pass(stack);
        EXPECT_EQ(scenarios::rain::douses(), 3u);
    }
    for (const Plugin plugin : {Plugin::Gaitwise, Plugin::Speedometer}) {
        scenarios::seedAllHosts();
        scenarios::LoadedPlugin loaded(plugin);
        EXPECT_TRUE(scenarios::behaves(plugin, stack));
    }
}

}  // namespace
