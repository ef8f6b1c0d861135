#include "host_interface.h"
#include "layer_probe.h"
#include "other_mod.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using layer_probe::Event;
using layer_probe::kAnySite;
using layer_probe::kGatedSite;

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
        library = std::make_unique<sim::PluginLibrary>(sim::binaryFolder() + "layer_probe.dll");
        subscribe = function<layer_probe::Subscribe>("probeSubscribe");
        hooked = function<layer_probe::Hooked>("probeHooked");
        hookedRoutine = function<layer_probe::HookedRoutine>("probeHookedRoutine");
        versionCode = function<layer_probe::VersionCode>("probeGameVersionCode");
        versionedAddress = function<layer_probe::VersionedAddress>("probeVersionedAddress");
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
    layer_probe::Subscribe subscribe = nullptr;
    layer_probe::Hooked hooked = nullptr;
    layer_probe::HookedRoutine hookedRoutine = nullptr;
    layer_probe::VersionCode versionCode = nullptr;
    layer_probe::VersionedAddress versionedAddress = nullptr;
    Bytes anyOriginal, gatedOriginal;
    sim::HostStack stack;
};

TEST_F(CallSiteEvents, RunBeforeHandlersThenTheRoutineThenAfterHandlers) {
    load();
    ASSERT_TRUE(subscribe(Event::AnyExecutable, true, &after1));
    ASSERT_TRUE(subscribe(Event::AnyExecutable, false, &before1));
    ASSERT_TRUE(subscribe(Event::AnyExecutable, true, &after2));
    ASSERT_TRUE(subscribe(Event::AnyExecutable, false, &before2));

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
    ASSERT_TRUE(subscribe(Event::AnyExecutable, true, &after1));
    const Bytes hooked = sim::readBytes(kAnySite, 5);
    EXPECT_EQ(hooked[0], 0xE8);
    EXPECT_NE(hooked, anyOriginal);
    EXPECT_EQ(hookedRoutine(Event::AnyExecutable), kHostRoutine);

    ASSERT_TRUE(subscribe(Event::AnyExecutable, false, &before1));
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
    ASSERT_TRUE(subscribe(Event::AnyExecutable, true, &after1));
    EXPECT_EQ(hookedRoutine(Event::AnyExecutable), kOtherLibraryRoutine);
    ASSERT_FALSE(runSite(kAnySite).faulted);
    EXPECT_EQ(callLog, (std::vector<std::string>{"routine", "after1"}));
}

TEST_F(CallSiteEvents, AListTakesAFixedNumberOfHandlers) {
    load();
    for (std::size_t i = 0; i < host::kMaxEventHandlers; ++i) {
        EXPECT_TRUE(subscribe(Event::AnyExecutable, true, &after1));
    }
    EXPECT_FALSE(subscribe(Event::AnyExecutable, true, &after2));
    EXPECT_TRUE(subscribe(Event::AnyExecutable, false, &before1)) << "the other list is separate";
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
        ASSERT_TRUE(subscribe(Event::Us10Only, true, &after1));
        EXPECT_EQ(sim::readBytes(kGatedSite, 5) != gatedOriginal, c.hooks);

        // The code is computed once: a later change of the probe does not install the hook.
        setProbe(host::kUs10ProbeValue);
        EXPECT_EQ(versionCode(), c.versionCode);
        ASSERT_TRUE(subscribe(Event::Us10Only, false, &before1));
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

// The simulated host's entry lies where executable 1.0 US has it; a read of the plug-in's
// or the driver's own header would give another entry point.
TEST(Identification, ReadsTheMainModulesEntryPoint) {
    const host::ExecutableIdentity identity = host::identifyExecutable();
    EXPECT_EQ(identity.entryPoint, host::kUs10EntryPoint);
    EXPECT_TRUE(identity.isUs10);
}

// ---- Sites that hold no CALL, or cannot be written ---------------------------------------

struct ForeignSiteCase {
    const char* name;
    Bytes bytes;  // six, so that the indirect forms are whole
};

// Only a CALL can be taken over: a jump or any other code belongs to someone else, and
// calling it as if it were a routine would leave the host's stack off, or call address 0.
TEST_F(CallSiteEvents, AnythingButACallStaysAsFoundAndNoHandlerRuns) {
    sim::poke<std::uint32_t>(kHostRoutine + 0x100, kHostRoutine);
    const std::vector<ForeignSiteCase> cases = {
        {"another library's jump", {0xE9, 0x00, 0x10, 0x00, 0x00, 0x90}},
        {"indirect call", {0xFF, 0x15, 0x00, 0x11, 0x5A, 0x00}},
        {"indirect jump", {0xFF, 0x25, 0x00, 0x11, 0x5A, 0x00}},
        {"mov eax, imm32", {0xB8, 0x78, 0x56, 0x34, 0x12, 0x90}},
        {"nops", {0x90, 0x90, 0x90, 0x90, 0x90, 0x90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::writeBytes(kAnySite, c.bytes);
        load();
        EXPECT_TRUE(subscribe(Event::AnyExecutable, true, &after1)) << "the handler is kept";
        EXPECT_TRUE(subscribe(Event::AnyExecutable, false, &before1));
        EXPECT_FALSE(hooked(Event::AnyExecutable));
        EXPECT_EQ(sim::readBytes(kAnySite, 6), c.bytes);

        // What stands there later is not the event's to write back.
        sim::writeBytes(kAnySite, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC});
        library->unload();
        EXPECT_EQ(sim::readBytes(kAnySite, 6), Bytes(6, 0xCC)) << "unloading wrote bytes back";
        EXPECT_TRUE(callLog.empty());
    }
}

TEST_F(CallSiteEvents, PlainCodeAtTheSiteRunsAsBeforeWithoutTheHandlers) {
    sim::writeBytes(kAnySite, {0xB8, 0x78, 0x56, 0x34, 0x12});  // mov eax, 0x12345678
    load();
    ASSERT_TRUE(subscribe(Event::AnyExecutable, true, &after1));
    const sim::SiteExit out = runSite(kAnySite);
    ASSERT_FALSE(out.faulted);
    EXPECT_EQ(out.address, kAnySite + 5);
    EXPECT_EQ(out.registers.eax, 0x12345678u);
    EXPECT_EQ(out.registers.esp, stack.top());
    EXPECT_TRUE(callLog.empty());
}

// A hook that cannot land wholly is not installed: nothing is written, nothing is written
// back, and the handlers never run.
TEST_F(CallSiteEvents, ASiteThatCannotBeWrittenIsNotHooked) {
    sim::UnwritableMemory memory;
    const std::vector<std::pair<Event, std::uintptr_t>> cases = {
        {Event::Unwritable, layer_probe::kUnwritableSite},
        {Event::Straddling, layer_probe::kStraddlingSite},
    };
    for (const auto& [event, site] : cases) {
        SCOPED_TRACE(site);
        memory.seed(site, {0xE8, 0x00, 0x01, 0x00, 0x00});
        const Bytes before = sim::readBytes(site, 5);
        load();
        EXPECT_TRUE(subscribe(event, true, &after1));
        EXPECT_FALSE(hooked(event));
        EXPECT_EQ(sim::readBytes(site, 5), before);
        EXPECT_EQ(sim::protectionAt(sim::UnwritableMemory::kWritablePage), DWORD{PAGE_EXECUTE_READ});
        library->unload();
        EXPECT_EQ(sim::readBytes(site, 5), before);
    }
}

// ---- Another library's hook at the site ----------------------------------------------------

// Another library's CALL into its own image: the event chains through it and holds that
// library, so that its FreeLibrary unmaps nothing while the dispatcher may call it. At our
// unload its CALL goes back, and with it that library is pinned: it stays loaded until the
// game ends, since nothing tells whether its own unload would still take its CALL out.
TEST_F(CallSiteEvents, ACallIntoAnotherLibraryIsChainedHeldAndPinnedOnceItsCallIsBack) {
    sim::OtherMod other;
    ASSERT_TRUE(other.hook(kAnySite, sim::OtherCode::OwnImage, sim::OtherWriteBack::WhileUnchanged));
    const Bytes otherCall = sim::readBytes(kAnySite, 5);
    load();
    ASSERT_TRUE(subscribe(Event::AnyExecutable, true, &after1));
    ASSERT_TRUE(hooked(Event::AnyExecutable));
    EXPECT_EQ(hookedRoutine(Event::AnyExecutable), other.code());

    other.unload();
    EXPECT_FALSE(other.unloadRan()) << "it went while the dispatcher calls it";
    const sim::SiteExit out = runSite(kAnySite);
    ASSERT_FALSE(out.faulted);
    EXPECT_EQ(out.registers.eax, kRoutineResult);
    EXPECT_EQ(other.calls(), 1u);
    EXPECT_EQ(callLog, (std::vector<std::string>{"routine", "after1"}));

    library->unload();
    EXPECT_EQ(sim::readBytes(kAnySite, 5), otherCall) << "its CALL, put back";
    EXPECT_FALSE(other.unloadRan()) << "it went with its CALL at the site";
    EXPECT_FALSE(other.commitItsCodeAgainAsData()) << "its code was unmapped";
    ASSERT_FALSE(runSite(kAnySite).faulted);
    EXPECT_EQ(other.calls(), 2u);
}

// A CALL into executable memory outside every library (another hooking library's
// trampoline) could be freed under the dispatcher, which calls it on every pass, and the
// game's own CALL to put back then is not known: the event leaves the site as found.
TEST_F(CallSiteEvents, ACallIntoMemoryOutsideEveryLibraryIsLeftAsFound) {
    sim::OtherMod other;
    ASSERT_TRUE(other.hook(kAnySite, sim::OtherCode::Trampoline, sim::OtherWriteBack::WhileUnchanged));
    const Bytes otherCall = sim::readBytes(kAnySite, 5);
    load();
    EXPECT_TRUE(subscribe(Event::AnyExecutable, true, &after1));
    EXPECT_FALSE(hooked(Event::AnyExecutable));
    EXPECT_EQ(sim::readBytes(kAnySite, 5), otherCall);
    ASSERT_FALSE(runSite(kAnySite).faulted);
    EXPECT_EQ(callLog, (std::vector<std::string>{"routine"}));
    other.unload();
    EXPECT_EQ(sim::readBytes(kAnySite, 5), anyOriginal);
    library->unload();
    EXPECT_EQ(sim::readBytes(kAnySite, 5), anyOriginal);
}

// Three libraries on one site: A hooked it first, ours chained over A (holding it), C chained
// over ours. Ours unloaded first puts A's CALL back over C's: C's hook goes with ours, since
// it leads into us, while A's hook, which ours held, goes on, and A stays loaded (pinned).
// A unloaded first waits for ours. C unloaded first puts ours back. Whatever the order, every
// pass through the site runs while a library stays, and once all three have been unloaded
// the site holds A's CALL into A, which stays (each of them writes back only while the site
// holds its own CALL).
TEST_F(CallSiteEvents, ThreeLibrariesOnOneSiteComeOffInAnyOrder) {
    enum class Library { A, Ours, C };
    const std::vector<std::vector<Library>> orders = {
        {Library::Ours, Library::A, Library::C}, {Library::Ours, Library::C, Library::A},
        {Library::A, Library::Ours, Library::C}, {Library::A, Library::C, Library::Ours},
        {Library::C, Library::Ours, Library::A}, {Library::C, Library::A, Library::Ours},
    };
    const char* names[] = {"A", "ours", "C"};
    for (const std::vector<Library>& order : orders) {
        std::string orderName;
        for (const Library library : order) orderName += std::string(orderName.empty() ? "" : ", ") + names[int(library)];
        SCOPED_TRACE("unloaded " + orderName);
        sim::seedCall(kAnySite, kHostRoutine);
        callLog.clear();
        sim::OtherMod a("other_mod_a");
        ASSERT_TRUE(a.hook(kAnySite, sim::OtherCode::OwnImage, sim::OtherWriteBack::WhileUnchanged));
        load();
        ASSERT_TRUE(subscribe(Event::AnyExecutable, true, &after1));
        ASSERT_TRUE(hooked(Event::AnyExecutable));
        sim::OtherMod c("other_mod_c");
        ASSERT_TRUE(c.hook(kAnySite, sim::OtherCode::OwnImage, sim::OtherWriteBack::WhileUnchanged));
        ASSERT_FALSE(runSite(kAnySite).faulted);
        ASSERT_EQ(a.calls() + c.calls(), 2u) << "the chain C, ours, A, the routine";

        for (std::size_t i = 0; i < order.size(); ++i) {
            switch (order[i]) {
                case Library::A: a.unload(); break;
                case Library::Ours: library->unload(); break;
                case Library::C: c.unload(); break;
            }
            if (i + 1 < order.size()) {
                callLog.clear();
                const sim::SiteExit out = runSite(kAnySite);
                ASSERT_FALSE(out.faulted) << "after " << names[int(order[i])] << " went";
                EXPECT_EQ(out.registers.eax, kRoutineResult);
                EXPECT_EQ(callLog.front(), "routine");
            }
        }
        EXPECT_EQ(sim::relativeDestination(kAnySite), a.code());
        EXPECT_FALSE(a.unloadRan());
        ASSERT_FALSE(runSite(kAnySite).faulted);
    }
}

}  // namespace
