// Every plug-in on the build's list in one game: any subset, loaded in any order, and
// sites that another library has patched before them.

#include "gaitwise_host.h"
#include "host_recorder.h"
#include "plugin_list.h"
#include "rainquench_host.h"
#include "vehiclefire_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using plugin_list::LoadedPlugin;
using plugin_list::PluginUnderTest;
using Bytes = std::vector<std::uint8_t>;
using SiteBytes = std::map<std::uintptr_t, Bytes>;

SiteBytes bytesAt(const std::vector<sim::ByteRange>& sites) {
    SiteBytes bytes;
    for (const auto& site : sites) bytes[site.address] = sim::readBytes(site.address, site.length);
    return bytes;
}

std::string orderName(const std::vector<const PluginUnderTest*>& order) {
    std::string name;
    for (const PluginUnderTest* plugin : order) name += std::string(name.empty() ? "" : ", ") + plugin->name;
    return name;
}

// Host data the hooks of every plug-in change.
std::vector<sim::ByteRange> hostDataTheHooksChange() {
    std::vector<sim::ByteRange> data;
    for (const PluginUnderTest* plugin : plugin_list::plugins()) {
        data.insert(data.end(), plugin->hostDataTheHooksChange.begin(), plugin->hostDataTheHooksChange.end());
    }
    return data;
}

// Orders of every non-empty subset of n plug-ins: the sum over k of n! / (n - k)!.
int ordersOfEverySubset(int n) {
    int orders = 0;
    for (int k = 1, arrangements = 1; k <= n; ++k) {
        arrangements *= n - k + 1;
        orders += arrangements;
    }
    return orders;
}

TEST(OrdersOfEverySubset, CountsArrangements) {
    EXPECT_EQ(ordersOfEverySubset(1), 1);
    EXPECT_EQ(ordersOfEverySubset(2), 4);    // a, b, ab, ba
    EXPECT_EQ(ordersOfEverySubset(4), 64);
}

class Together : public ::testing::Test {
protected:
    // What each plug-in writes when it is the only one, and where it was mapped then.
    static void SetUpTestSuite() {
        for (const PluginUnderTest* plugin : plugin_list::plugins()) {
            plugin_list::seedAllHosts();
            seeded[plugin] = bytesAt(plugin->loadSites);
            LoadedPlugin loaded(*plugin);
            alone[plugin] = bytesAt(plugin->loadSites);
            base[plugin] = loaded.handle();
        }
    }

    static inline std::map<const PluginUnderTest*, SiteBytes> seeded, alone;
    static inline std::map<const PluginUnderTest*, HMODULE> base;
    sim::HostStack stack;
};

TEST_F(Together, EverySubsetInEveryOrderWritesWhatEachWritesAloneAndBehaves) {
    const std::vector<const PluginUnderTest*>& all = plugin_list::plugins();
    // Seven plug-ins make 13,699 orders, several minutes: past the test preset's time limit.
    ASSERT_LE(all.size(), 6u)
        << "every order of every subset takes too long past six plug-ins: before a seventh goes "
           "on the build's list, change this test (Together.EverySubsetInEveryOrder... in "
           "tests/together/together_tests.cpp) to fewer orders, for example every order of "
           "every subset of up to four plug-ins";
    const std::vector<sim::ByteRange> hostData = hostDataTheHooksChange();
    int orders = 0;
    for (unsigned mask = 1; mask < (1u << all.size()); ++mask) {
        std::vector<const PluginUnderTest*> order;
        for (unsigned i = 0; i < all.size(); ++i) {
            if (mask & (1u << i)) order.push_back(all[i]);
        }
        std::sort(order.begin(), order.end());
        do {
            ++orders;
            SCOPED_TRACE("loaded in the order " + orderName(order));
            plugin_list::seedAllHosts();
            const std::vector<std::uint8_t> before = sim::snapshotHostRange();
            std::vector<std::unique_ptr<LoadedPlugin>> loaded;
            for (const PluginUnderTest* plugin : order) {
                loaded.push_back(std::make_unique<LoadedPlugin>(*plugin));
                ASSERT_EQ(loaded.back()->handle(), base[plugin]) << plugin->name << " was mapped elsewhere than alone";
            }
            for (const PluginUnderTest* plugin : all) {
                const bool isLoaded = std::find(order.begin(), order.end(), plugin) != order.end();
                EXPECT_EQ(bytesAt(plugin->loadSites), isLoaded ? alone[plugin] : seeded[plugin])
                    << plugin->name << (isLoaded ? " loaded" : " not loaded");
            }
            for (const PluginUnderTest* plugin : order) EXPECT_TRUE(plugin->behaves(stack)) << plugin->name;

            while (!loaded.empty()) loaded.pop_back();  // unloads in reverse order
            EXPECT_EQ(sim::changedHostBytes(before, hostData), std::vector<std::uintptr_t>{})
                << "the host as it was before the first load";
        } while (std::next_permutation(order.begin(), order.end()));
    }
    EXPECT_EQ(orders, ordersOfEverySubset(static_cast<int>(all.size())));
}

// ---- Sites another library patched first ------------------------------------------------

class ForeignPatch : public ::testing::TestWithParam<std::uint8_t> {
protected:
    void SetUp() override { plugin_list::seedAllHosts(); }
    std::uint8_t opcode() const { return GetParam(); }
    sim::HostStack stack;
};

// Jump, call and inline patches write over what was there: the other library's routine
// never runs again at those sites.
TEST_P(ForeignPatch, JumpCallAndInlinePatchesOverwriteIt) {
    const std::vector<std::pair<const char*, std::vector<std::uintptr_t>>> cases = {
        {"vehiclefire", {vehiclefire_host::kSite}},
        {"gaitwise", {gaitwise_host::kWalkHookSite, gaitwise_host::kSprintHookSite}},
    };
    for (const auto& [name, sites] : cases) {
        SCOPED_TRACE(name);
        const PluginUnderTest& plugin = plugin_list::plugin(name);
        plugin_list::seedAllHosts();
        for (const std::uintptr_t site : sites) plugin_list::seedForeignBranch(site, opcode());
        LoadedPlugin loaded(plugin);
        EXPECT_TRUE(plugin.behaves(stack));
        EXPECT_EQ(plugin_list::foreignCalls(), 0u);
    }

    // The text patches are written at the render start, over whatever is there then.
    plugin_list::seedAllHosts();
    for (const auto& site : speedometer_host::textSites()) {
        plugin_list::seedForeignBranch(site.address, opcode());
    }
    const PluginUnderTest& speedometer = plugin_list::plugin("speedometer");
    LoadedPlugin loaded(speedometer);
    EXPECT_TRUE(speedometer.behaves(stack));
    speedometer_host::clearHostCalls();
    ASSERT_FALSE(speedometer_host::printText(2, 700.0f, 10.0f, 0).faulted);
    ASSERT_FALSE(speedometer_host::hostCalls().empty());
    EXPECT_EQ(speedometer_host::hostCalls().back().routine, speedometer_host::Routine::TextPrinter2);
    EXPECT_EQ(plugin_list::foreignCalls(), 0u);
}

INSTANTIATE_TEST_SUITE_P(CallAndJump, ForeignPatch, ::testing::Values(0xE8, 0xE9),
                         [](const auto& info) { return info.param == 0xE8 ? "Call" : "Jump"; });

class ForeignEventSite : public ::testing::Test {
protected:
    void SetUp() override { plugin_list::seedAllHosts(); }
    sim::HostStack stack;
};

// A call-site event keeps the destination it found: another library's routine that a CALL
// names runs in the host routine's place, and its result reaches the host.
TEST_F(ForeignEventSite, ACallOfAnotherLibraryRunsInTheHostRoutinesPlace) {
    plugin_list::seedForeignBranch(rainquench_host::site(), 0xE8);
    {
        LoadedPlugin rain(plugin_list::plugin("rainquench"));
        for (int pass = 1; pass <= 2; ++pass) {
            const sim::SiteExit out = rainquench_host::pass(stack);
            ASSERT_FALSE(out.faulted);
            EXPECT_EQ(out.address, rainquench_host::siteExit());
            EXPECT_EQ(out.registers.eax, plugin_list::kForeignResult);
            EXPECT_EQ(plugin_list::foreignCalls(), static_cast<std::size_t>(pass));
        }
        EXPECT_EQ(rainquench_host::hookedRoutineCalls(), 0u);
        EXPECT_EQ(rainquench_host::douses(), 1u) << "the rain pass still runs after it";
    }

    plugin_list::seedAllHosts();
    for (const std::uintptr_t site : {speedometer_host::kRenderStartSite, speedometer_host::kFrameDrawSite,
                                      speedometer_host::kRenderShutdownSite}) {
        plugin_list::seedForeignBranch(site, 0xE8);
    }
    LoadedPlugin speedometer(plugin_list::plugin("speedometer"));
    std::size_t expectedCalls = 0;
    for (const auto run : {&speedometer_host::runRenderStart, &speedometer_host::runRenderShutdown}) {
        const sim::SiteExit out = run();
        ASSERT_FALSE(out.faulted);
        EXPECT_EQ(out.registers.eax, plugin_list::kForeignResult);
        EXPECT_EQ(plugin_list::foreignCalls(), ++expectedCalls);
    }
    speedometer_host::runRenderStart();
    speedometer_host::clearHostCalls();
    const sim::SiteExit frame = speedometer_host::runFrame();
    ASSERT_FALSE(frame.faulted);
    EXPECT_EQ(frame.registers.eax, plugin_list::kForeignResult);
    EXPECT_EQ(plugin_list::foreignCalls(), expectedCalls + 2);
    EXPECT_FALSE(speedometer_host::drawnPrimitives().empty()) << "the dial is drawn after it";
}

// What another library put at an event site that is no CALL stays exactly as it was, and
// runs as it did: the event is not installed and its handlers never run.
struct NoCallCase {
    const char* name;
    bool detour;  // another library's jump to code that calls the host routine and jumps back
};
constexpr NoCallCase kNoCallCases[] = {{"a detour", true}, {"mov eax, imm32", false}};
constexpr std::uint32_t kPlainResult = 0x600DF00D;

void seedNoCall(const NoCallCase& c, std::uintptr_t site, std::uintptr_t hostRoutine) {
    if (c.detour) {
        plugin_list::seedForeignDetour(site, hostRoutine);
    } else {
        sim::writeBytes(site, {0xB8});
        sim::poke(site + 1, kPlainResult);
    }
}

TEST_F(ForeignEventSite, TheRainSiteHoldingNoCallRunsAsBeforeWithoutTheRainPass) {
    for (const NoCallCase& c : kNoCallCases) {
        SCOPED_TRACE(c.name);
        plugin_list::seedAllHosts();
        seedNoCall(c, rainquench_host::site(), rainquench_host::kHookedRoutine);
        const std::vector<std::uint8_t> siteBytes = sim::readBytes(rainquench_host::site(), 5);
        LoadedPlugin rain(plugin_list::plugin("rainquench"));
        EXPECT_EQ(sim::readBytes(rainquench_host::site(), 5), siteBytes);
        for (int pass = 1; pass <= 3; ++pass) {
            const sim::SiteExit out = rainquench_host::pass(stack);
            ASSERT_FALSE(out.faulted);
            EXPECT_EQ(out.address, rainquench_host::siteExit());
            EXPECT_EQ(out.registers.esp, stack.top());
            EXPECT_EQ(out.registers.eax, c.detour ? rainquench_host::kHookedResult : kPlainResult);
        }
        EXPECT_EQ(rainquench_host::hookedRoutineCalls(), c.detour ? 3u : 0u);
        EXPECT_EQ(rainquench_host::douses(), 0u) << "the rain pass ran";
    }
}

TEST_F(ForeignEventSite, TheFrameSiteHoldingNoCallDrawsNothingAndTheOtherEventsStillGoIn) {
    using namespace speedometer_host;
    for (const NoCallCase& c : kNoCallCases) {
        SCOPED_TRACE(c.name);
        plugin_list::seedAllHosts();
        seedNoCall(c, kFrameDrawSite, kHostFrameDraw);
        const std::vector<std::uint8_t> siteBytes = sim::readBytes(kFrameDrawSite, 5);
        LoadedPlugin speedometer(plugin_list::plugin("speedometer"));
        EXPECT_EQ(sim::readBytes(kFrameDrawSite, 5), siteBytes);
        EXPECT_NE(sim::relativeDestination(kRenderStartSite), kHostRenderStart);
        EXPECT_NE(sim::relativeDestination(kRenderShutdownSite), kHostRenderShutdown);

        clearHostCalls();
        ASSERT_FALSE(runRenderStart().faulted);
        EXPECT_EQ(hostCalls().size(), 3u) << "the host's render start, the dictionary, its texture";
        clearHostCalls();
        const sim::SiteExit frame = runFrame();
        ASSERT_FALSE(frame.faulted);
        EXPECT_EQ(frame.address, kFrameDrawSite + 5);
        EXPECT_EQ(frame.registers.esp, hostRegisters().esp);
        EXPECT_EQ(frame.registers.eax, c.detour ? kFrameDrawResult : kPlainResult);
        EXPECT_TRUE(drawnPrimitives().empty()) << "the dial was drawn";
        EXPECT_EQ(hostCalls().size(), c.detour ? 1u : 0u) << "only the host's frame routine";
        clearHostCalls();
        ASSERT_FALSE(runRenderShutdown().faulted);
        EXPECT_EQ(hostCalls().size(), 2u) << "the dictionary given back, then the host's shutdown";
    }
}

// ---- Unloaded next to another library at the same place: unload_order_tests.cpp ----------

// ---- Unloaded while the host still runs ---------------------------------------------------

// Every patch a plug-in wrote, and every hook it ran, and then FreeLibrary: nothing of it
// may stay in the host, least of all a CALL or JMP into the unmapped image.
TEST(Unloading, EveryPluginLeavesTheHostAsItFoundItAfterItsHooksRan) {
    sim::HostStack stack;
    for (const PluginUnderTest* plugin : plugin_list::plugins()) {
        SCOPED_TRACE(plugin->name);
        plugin_list::seedAllHosts();
        const std::vector<std::uint8_t> before = sim::snapshotHostRange();
        {
            LoadedPlugin loaded(*plugin);  // with every option its settings have
            ASSERT_TRUE(plugin->behaves(stack));
        }
        EXPECT_EQ(sim::changedHostBytes(before, plugin->hostDataTheHooksChange),
                  std::vector<std::uintptr_t>{});
    }
}

// At process exit each hooked call-site event puts its five bytes back, as at every unload,
// and the plug-in's own patches stay where they are: the game is ending. (Windows sends a
// library nothing after that notification, and its C runtime passes nothing on after it, so
// the library is freed here without writing anything more; the next case seeds anew.)
TEST(Unloading, AtProcessExitOnlyTheEventsWriteBack) {
    using sim::ByteRange;
    struct ExitCase {
        const char* plugin;
        std::vector<ByteRange> eventSites;
        std::vector<ByteRange> ownPatchSites;  // as written once its hooks ran
    };
    const std::vector<ExitCase> cases = {
        {"speedometer",
         {{speedometer_host::kRenderStartSite, 5}, {speedometer_host::kFrameDrawSite, 5},
          {speedometer_host::kRenderShutdownSite, 5}},
         speedometer_host::textSites()},
        {"rainquench", {{rainquench_host::site(), 5}}, {}},
        {"vehiclefire", {}, {{vehiclefire_host::kSite, 5}}},
        {"gaitwise", {}, plugin_list::plugin("gaitwise").loadSites},
    };
    sim::HostStack stack;
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.plugin);
        const PluginUnderTest& plugin = plugin_list::plugin(c.plugin);
        plugin_list::seedAllHosts();
        const SiteBytes seededEvents = bytesAt(c.eventSites);
        const SiteBytes seededOwn = bytesAt(c.ownPatchSites);
        LoadedPlugin loaded(plugin);
        ASSERT_TRUE(plugin.behaves(stack));
        const SiteBytes hookedEvents = bytesAt(c.eventSites);
        const SiteBytes patched = bytesAt(c.ownPatchSites);
        for (const ByteRange& site : c.eventSites) {
            ASSERT_NE(hookedEvents.at(site.address), seededEvents.at(site.address)) << "event not hooked";
        }
        if (!c.ownPatchSites.empty()) {
            ASSERT_NE(patched, seededOwn) << "no own patch written";
        }

        loaded.notifyProcessExit();
        EXPECT_EQ(bytesAt(c.eventSites), seededEvents) << "the events wrote their bytes back";
        EXPECT_EQ(bytesAt(c.ownPatchSites), patched) << "the own patches stay at exit";
    }
    plugin_list::seedAllHosts();
}

}  // namespace
