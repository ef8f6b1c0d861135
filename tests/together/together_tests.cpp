// The four plug-ins in one game: any subset, loaded in any order, and sites that another
// library has patched before them.

#include "host_recorder.h"
#include "plugin_scenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using scenarios::Plugin;
using Bytes = std::vector<std::uint8_t>;
using SiteBytes = std::map<std::uintptr_t, Bytes>;

SiteBytes bytesAt(const std::vector<scenarios::Site>& sites) {
    SiteBytes bytes;
    for (const auto& site : sites) bytes[site.address] = sim::readBytes(site.address, site.length);
    return bytes;
}

std::string orderName(const std::vector<Plugin>& order) {
    std::string name;
    for (const Plugin plugin : order) name += std::string(name.empty() ? "" : ", ") + scenarios::pluginName(plugin);
    return name;
}

class Together : public ::testing::Test {
protected:
    // What each plug-in writes when it is the only one, and where it was mapped then.
    static void SetUpTestSuite() {
        for (const Plugin plugin : scenarios::kAllPlugins) {
            scenarios::seedAllHosts();
            seeded[plugin] = bytesAt(scenarios::loadSites(plugin));
            scenarios::LoadedPlugin loaded(plugin);
            alone[plugin] = bytesAt(scenarios::loadSites(plugin));
            base[plugin] = loaded.handle();
        }
    }

    static inline std::map<Plugin, SiteBytes> seeded, alone;
    static inline std::map<Plugin, HMODULE> base;
    sim::HostStack stack;
};

TEST_F(Together, EverySubsetInEveryOrderWritesWhatEachWritesAloneAndBehaves) {
    int orders = 0;
    for (unsigned mask = 1; mask < 16; ++mask) {
        std::vector<Plugin> order;
        for (unsigned i = 0; i < 4; ++i) {
            if (mask & (1u << i)) order.push_back(scenarios::kAllPlugins[i]);
        }
        do {
            ++orders;
            SCOPED_TRACE("loaded in the order " + orderName(order));
            scenarios::seedAllHosts();
            const std::vector<std::uint8_t> before = sim::snapshotHostRange();
            std::vector<std::unique_ptr<scenarios::LoadedPlugin>> loaded;
            for (const Plugin plugin : order) {
                loaded.push_back(std::make_unique<scenarios::LoadedPlugin>(plugin));
                ASSERT_EQ(loaded.back()->handle(), base[plugin])
                    << scenarios::pluginName(plugin) << " was mapped elsewhere than alone";
            }
            for (const Plugin plugin : scenarios::kAllPlugins) {
                const bool isLoaded = std::find(order.begin(), order.end(), plugin) != order.end();
                EXPECT_EQ(bytesAt(scenarios::loadSites(plugin)), isLoaded ? alone[plugin] : seeded[plugin])
                    << scenarios::pluginName(plugin) << (isLoaded ? " loaded" : " not loaded");
            }
            for (const Plugin plugin : order) EXPECT_TRUE(scenarios::behaves(plugin, stack));

            while (!loaded.empty()) loaded.pop_back();  // unloads in reverse order
            EXPECT_EQ(sim::changedHostBytes(before, scenarios::hostDataTheHooksChange()),
                      std::vector<std::uintptr_t>{})
                << "the host as it was before the first load";
        } while (std::next_permutation(order.begin(), order.end()));
    }
    EXPECT_EQ(orders, 64);
}

// ---- Sites another library patched first ------------------------------------------------

class ForeignPatch : public ::testing::TestWithParam<std::uint8_t> {
protected:
    void SetUp() override { scenarios::seedAllHosts(); }
    std::uint8_t opcode() const { return GetParam(); }
    sim::HostStack stack;
};

// Jump, call and inline patches write over what was there: the other library's routine
// never runs again at those sites.
TEST_P(ForeignPatch, JumpCallAndInlinePatchesOverwriteIt) {
    const std::vector<std::pair<Plugin, std::vector<std::uintptr_t>>> cases = {
        {Plugin::VehicleFire, {scenarios::vehicle_fire::kSite}},
        {Plugin::Gaitwise, {scenarios::gait::kWalkSite, scenarios::gait::kSprintSite}},
    };
    for (const auto& [plugin, sites] : cases) {
        SCOPED_TRACE(scenarios::pluginName(plugin));
        scenarios::seedAllHosts();
        for (const std::uintptr_t site : sites) scenarios::seedForeignBranch(site, opcode());
        scenarios::LoadedPlugin loaded(plugin);
        EXPECT_TRUE(scenarios::behaves(plugin, stack));
        EXPECT_EQ(scenarios::foreignCalls(), 0u);
    }

    // The text patches are written at the render start, over whatever is there then.
    scenarios::seedAllHosts();
    for (const auto& site : scenarios::speedo::textSites()) {
        scenarios::seedForeignBranch(site.address, opcode());
    }
    scenarios::LoadedPlugin speedometer(Plugin::Speedometer);
    EXPECT_TRUE(scenarios::behaves(Plugin::Speedometer, stack));
    speedometer_host::clearHostCalls();
    ASSERT_FALSE(speedometer_host::printText(2, 700.0f, 10.0f, 0).faulted);
    ASSERT_FALSE(speedometer_host::hostCalls().empty());
    EXPECT_EQ(speedometer_host::hostCalls().back().routine, speedometer_host::Routine::TextPrinter2);
    EXPECT_EQ(scenarios::foreignCalls(), 0u);
}

INSTANTIATE_TEST_SUITE_P(CallAndJump, ForeignPatch, ::testing::Values(0xE8, 0xE9),
                         [](const auto& info) { return info.param == 0xE8 ? "Call" : "Jump"; });

class ForeignEventSite : public ::testing::Test {
protected:
    void SetUp() override { scenarios::seedAllHosts(); }
    sim::HostStack stack;
};

// A call-site event keeps the destination it found: another library's routine that a CALL
// names runs in the host routine's place, and its result reaches the host.
TEST_F(ForeignEventSite, ACallOfAnotherLibraryRunsInTheHostRoutinesPlace) {
    scenarios::seedForeignBranch(scenarios::rain::kSite, 0xE8);
    {
        scenarios::LoadedPlugin rain(Plugin::RainQuench);
        for (int pass = 1; pass <= 2; ++pass) {
            const sim::SiteExit out = scenarios::rain::pass(stack);
            ASSERT_FALSE(out.faulted);
            EXPECT_EQ(out.address, scenarios::rain::kSiteExit);
            EXPECT_EQ(out.registers.eax, scenarios::kForeignResult);
            EXPECT_EQ(scenarios::foreignCalls(), static_cast<std::size_t>(pass));
        }
        EXPECT_EQ(scenarios::rain::hookedRoutineCalls(), 0u);
        EXPECT_EQ(scenarios::rain::douses(), 1u) << "the rain pass still runs after it";
    }

    scenarios::seedAllHosts();
    for (const std::uintptr_t site : {speedometer_host::kRenderStartSite, speedometer_host::kFrameDrawSite,
                                      speedometer_host::kRenderShutdownSite}) {
        scenarios::seedForeignBranch(site, 0xE8);
    }
    scenarios::LoadedPlugin speedometer(Plugin::Speedometer);
    std::size_t expectedCalls = 0;
    for (const auto run : {&speedometer_host::runRenderStart, &speedometer_host::runRenderShutdown}) {
        const sim::SiteExit out = run();
        ASSERT_FALSE(out.faulted);
        EXPECT_EQ(out.registers.eax, scenarios::kForeignResult);
        EXPECT_EQ(scenarios::foreignCalls(), ++expectedCalls);
    }
    speedometer_host::runRenderStart();
    speedometer_host::clearHostCalls();
    const sim::SiteExit frame = speedometer_host::runFrame();
    ASSERT_FALSE(frame.faulted);
    EXPECT_EQ(frame.registers.eax, scenarios::kForeignResult);
    EXPECT_EQ(scenarios::foreignCalls(), expectedCalls + 2);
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
        scenarios::seedForeignDetour(site, hostRoutine);
    } else {
        sim::writeBytes(site, {0xB8});
        sim::poke(site + 1, kPlainResult);
    }
}

TEST_F(ForeignEventSite, TheRainSiteHoldingNoCallRunsAsBeforeWithoutTheRainPass) {
    for (const NoCallCase& c : kNoCallCases) {
        SCOPED_TRACE(c.name);
        scenarios::seedAllHosts();
        seedNoCall(c, scenarios::rain::kSite, scenarios::rain::kHookedRoutine);
        const std::vector<std::uint8_t> siteBytes = sim::readBytes(scenarios::rain::kSite, 5);
        scenarios::LoadedPlugin rain(Plugin::RainQuench);
        EXPECT_EQ(sim::readBytes(scenarios::rain::kSite, 5), siteBytes);
        for (int pass = 1; pass <= 3; ++pass) {
            const sim::SiteExit out = scenarios::rain::pass(stack);
            ASSERT_FALSE(out.faulted);
            EXPECT_EQ(out.address, scenarios::rain::kSiteExit);
            EXPECT_EQ(out.registers.esp, stack.top());
            EXPECT_EQ(out.registers.eax, c.detour ? scenarios::rain::kHookedResult : kPlainResult);
        }
        EXPECT_EQ(scenarios::rain::hookedRoutineCalls(), c.detour ? 3u : 0u);
        EXPECT_EQ(scenarios::rain::douses(), 0u) << "the rain pass ran";
    }
}

TEST_F(ForeignEventSite, TheFrameSiteHoldingNoCallDrawsNothingAndTheOtherEventsStillGoIn) {
    using namespace speedometer_host;
    for (const NoCallCase& c : kNoCallCases) {
        SCOPED_TRACE(c.name);
        scenarios::seedAllHosts();
        seedNoCall(c, kFrameDrawSite, kHostFrameDraw);
        const std::vector<std::uint8_t> siteBytes = sim::readBytes(kFrameDrawSite, 5);
        scenarios::LoadedPlugin speedometer(Plugin::Speedometer);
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

// ---- Unloaded and loaded again ----------------------------------------------------------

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
    for (const Plugin plugin : scenarios::kAllPlugins) {
        SCOPED_TRACE(scenarios::pluginName(plugin));
        scenarios::seedAllHosts();
        const SiteBytes seeded = bytesAt(scenarios::loadSites(plugin));
        const std::vector<std::uint8_t> host = sim::snapshotHostRange();
        std::size_t before = 0;
        for (int cycle = 0; cycle < kWarmUpCycles + kCycles; ++cycle) {
            if (cycle == kWarmUpCycles) before = committedPrivateBytes();
            {
                scenarios::LoadedPlugin loaded(plugin);
                ASSERT_NE(bytesAt(scenarios::loadSites(plugin)), seeded);
                ASSERT_TRUE(scenarios::behaves(plugin, stack)) << "cycle " << cycle;
                if (plugin == Plugin::Speedometer) speedometer_host::runRenderShutdown();
            }
            ASSERT_EQ(sim::changedHostBytes(host, scenarios::hostDataTheHooksChange()),
                      std::vector<std::uintptr_t>{})
                << "cycle " << cycle;
            speedometer_host::clearHostCalls();
        }
        const std::size_t after = committedPrivateBytes();
        EXPECT_LE(after, before + kAllowedGrowth)
            << "grew by " << (after - before) << " bytes over " << kCycles << " cycles";
    }
}

// ---- Unloaded while the host still runs ---------------------------------------------------

// Every patch a plug-in wrote, and every hook it ran, and then FreeLibrary: nothing of it
// may stay in the host, least of all a CALL or JMP into the unmapped image.
TEST(Unloading, EveryPluginLeavesTheHostAsItFoundItAfterItsHooksRan) {
    sim::HostStack stack;
    for (const Plugin plugin : scenarios::kAllPlugins) {
        SCOPED_TRACE(scenarios::pluginName(plugin));
        scenarios::seedAllHosts();
        const std::vector<std::uint8_t> before = sim::snapshotHostRange();
        {
            scenarios::LoadedPlugin loaded(plugin);  // gaitwise with every option on
            ASSERT_TRUE(scenarios::behaves(plugin, stack));
        }
        EXPECT_EQ(sim::changedHostBytes(before, scenarios::hostDataTheHooksChange()),
                  std::vector<std::uintptr_t>{});
    }
}

}  // namespace
