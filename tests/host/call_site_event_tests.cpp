#include "host_interface.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Must match the sites of event_probe.cpp.
constexpr std::uintptr_t kAnySite = 0x5A0000;
constexpr std::uintptr_t kGatedSite = 0x5A0100;
constexpr std::uintptr_t kHostRoutine = 0x5A1000;
constexpr std::uint32_t kRoutineResult = 0x1234ABCD;

std::vector<std::string> callLog;

std::uint32_t __cdecl hostRoutineStandIn() {
    callLog.push_back("routine");
    return kRoutineResult;
}
void before1() noexcept { callLog.push_back("before1"); }
void before2() noexcept { callLog.push_back("before2"); }
void after1() noexcept { callLog.push_back("after1"); }
void after2() noexcept { callLog.push_back("after2"); }

using Subscribe = bool (*)(bool gated, bool after, host::EventHandler);
using HookedRoutine = std::uintptr_t (*)(bool gated);
using VersionCode = int (*)();
using VersionedAddress = std::uintptr_t (*)(std::uintptr_t);

class CallSiteEvents : public ::testing::Test {
protected:
    void SetUp() override {
        sim::installStandIn(kHostRoutine, &hostRoutineStandIn);
        sim::seedCall(kAnySite, kHostRoutine);
        sim::seedCall(kGatedSite, kHostRoutine);
        sim::placeExit(kAnySite + 5);
        sim::placeExit(kGatedSite + 5);
        anyOriginal = sim::readBytes(kAnySite, 5);
        gatedOriginal = sim::readBytes(kGatedSite, 5);
        callLog.clear();
    }
    void TearDown() override {
        library.reset();
        setProbe(host::kUs10ProbeValue);
    }

    void load() {
        library = std::make_unique<sim::PluginLibrary>(sim::binaryFolder() + "event_probe.dll");
        subscribe = function<Subscribe>("probeSubscribe");
        hookedRoutine = function<HookedRoutine>("probeHookedRoutine");
        versionCode = function<VersionCode>("probeGameVersionCode");
        versionedAddress = function<VersionedAddress>("probeVersionedAddress");
    }

    template <typename F>
    F function(const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library->handle(), name)));
    }

    static void setProbe(std::uint32_t value) { sim::poke(host::kVersionProbeAddress, value); }

    sim::SiteExit runSite(std::uintptr_t site) {
        sim::Registers in;
        in.esp = stack.top();
        in.ebx = 0xB3B3B3B3;
        in.esi = 0x5E5E5E5E;
        in.edi = 0xD1D1D1D1;
        in.ebp = 0xE5E5E5E5;
        return sim::runFrom(site, in);
    }

    std::unique_ptr<sim::PluginLibrary> library;
    Subscribe subscribe = nullptr;
    HookedRoutine hookedRoutine = nullptr;
    VersionCode versionCode = nullptr;
    VersionedAddress versionedAddress = nullptr;
    Bytes anyOriginal, gatedOriginal;
    sim::HostStack stack;
};

TEST_F(CallSiteEvents, RunBeforeHandlersThenTheRoutineThenAfterHandlers) {
    load();
    ASSERT_TRUE(subscribe(false, true, &after1));
    ASSERT_TRUE(subscribe(false, false, &before1));
    ASSERT_TRUE(subscribe(false, true, &after2));
    ASSERT_TRUE(subscribe(false, false, &before2));

    const sim::SiteExit out = runSite(kAnySite);
    ASSERT_FALSE(out.faulted);
    EXPECT_EQ(out.address, kAnySite + 5);
    EXPECT_EQ(callLog, (std::vector<std::string>{"before1", "before2", "routine", "after1", "after2"}));
    EXPECT_EQ(out.registers.eax, kRoutineResult) << "the routine's result reaches the host";
    EXPECT_EQ(out.registers.esp, stack.top());
    EXPECT_EQ(out.registers.ebx, 0xB3B3B3B3u);
    EXPECT_EQ(out.registers.esi, 0x5E5E5E5Eu);
    EXPECT_EQ(out.registers.edi, 0xD1D1D1D1u);
    EXPECT_EQ(out.registers.ebp, 0xE5E5E5E5u);
}

TEST_F(CallSiteEvents, FirstSubscriptionHooksTheSiteOnceAndUnloadPutsTheBytesBack) {
    load();
    ASSERT_TRUE(subscribe(false, true, &after1));
    const Bytes hooked = sim::readBytes(kAnySite, 5);
    EXPECT_EQ(hooked[0], 0xE8);
    EXPECT_NE(hooked, anyOriginal);
    EXPECT_EQ(hookedRoutine(false), kHostRoutine);

    ASSERT_TRUE(subscribe(false, false, &before1));
    EXPECT_EQ(sim::readBytes(kAnySite, 5), hooked) << "a later subscription writes nothing";

    library->unload();
    EXPECT_EQ(sim::readBytes(kAnySite, 5), anyOriginal);
}

TEST_F(CallSiteEvents, SavedDestinationIsWhateverTheCallNamedAndItStillRuns) {
    // Another library already redirected the host's CALL: that routine is the one called.
    constexpr std::uintptr_t kOtherLibraryRoutine = 0x5A2000;
    sim::installStandIn(kOtherLibraryRoutine, &hostRoutineStandIn);
    sim::seedCall(kAnySite, kOtherLibraryRoutine);
    load();
    ASSERT_TRUE(subscribe(false, true, &after1));
    EXPECT_EQ(hookedRoutine(false), kOtherLibraryRoutine);
    ASSERT_FALSE(runSite(kAnySite).faulted);
    EXPECT_EQ(callLog, (std::vector<std::string>{"routine", "after1"}));
}

TEST_F(CallSiteEvents, AListTakesAFixedNumberOfHandlers) {
    load();
    for (std::size_t i = 0; i < host::kMaxEventHandlers; ++i) {
        EXPECT_TRUE(subscribe(false, true, &after1));
    }
    EXPECT_FALSE(subscribe(false, true, &after2));
    EXPECT_TRUE(subscribe(false, false, &before1)) << "the other list is separate";
    ASSERT_FALSE(runSite(kAnySite).faulted);
    EXPECT_EQ(callLog.size(), 2 + host::kMaxEventHandlers);
}

struct GateCase {
    std::uint32_t probe;
    int versionCode;
    bool hooks;
};

TEST_F(CallSiteEvents, GatedEventsHookOnlyTheTwoUs10Builds) {
    const std::vector<GateCase> cases = {
        {host::kUs10ProbeValue, 1001, true},
        {host::kUs10AlternateProbeValue, 1002, true},
        {0xDEADBEEF, 0, false},
        {0x00000000, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        setProbe(c.probe);
        sim::seedCall(kGatedSite, kHostRoutine);
        load();
        EXPECT_EQ(versionCode(), c.versionCode);
        EXPECT_EQ(versionedAddress(0xB72914), c.hooks ? 0xB72914u : 0u);
        ASSERT_TRUE(subscribe(true, true, &after1));
        EXPECT_EQ(sim::readBytes(kGatedSite, 5) != gatedOriginal, c.hooks);

        // The code is computed once: a later change of the probe does not install the hook.
        setProbe(host::kUs10ProbeValue);
        EXPECT_EQ(versionCode(), c.versionCode);
        ASSERT_TRUE(subscribe(true, false, &before1));
        EXPECT_EQ(sim::readBytes(kGatedSite, 5) != gatedOriginal, c.hooks);

        library->unload();
        EXPECT_EQ(sim::readBytes(kGatedSite, 5), gatedOriginal);
    }
}

TEST(GameVersion, CodesOfProbeValues) {
    EXPECT_EQ(host::gameVersionFromProbe(0x53EC8B55), 1001);
    EXPECT_EQ(host::gameVersionFromProbe(0x16197BE9), 1002);
    EXPECT_EQ(host::gameVersionFromProbe(0x53EC8B56), 0);
}

TEST(Identification, ReadsTheMainModulesEntryPoint) {
    // The simulated host's entry lies in its own code page at 0x401000; a read of the
    // plug-in's or the driver's header would land far from it.
    const host::ExecutableIdentity identity = host::identifyExecutable();
    EXPECT_GT(identity.entryPoint, 0x401000u);
    EXPECT_LT(identity.entryPoint, 0x402000u);
    EXPECT_FALSE(identity.isUs10);
}

}  // namespace
