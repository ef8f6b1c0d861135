// The shipped plug-ins next to other mods written the ways hooking libraries really work
// (sim::OtherMod: CALLs, jumps over a whole instruction, FF 25 through a slot, PUSH and RET,
// trampolines in allocations and heaps, hooks taken out before FreeLibrary, chains of
// several), unloaded mid-game in every order: no pass ever runs into code that is gone
// because one of ours was there.

#include "gaitwise_host.h"
#include "host_recorder.h"
#include "layer_probe.h"
#include "other_mod.h"
#include "plugin_list.h"
#include "rainquench_host.h"
#include "vehiclefire_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using plugin_list::LoadedPlugin;
using sim::OtherCode;
using sim::OtherForm;
using sim::OtherWriteBack;
using Bytes = std::vector<std::uint8_t>;

std::string hex(std::uintptr_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

testing::AssertionResult ranThrough(const sim::SiteExit& out, std::uintptr_t exit) {
    if (out.faulted) return testing::AssertionFailure() << "the pass faulted at " << hex(out.faultAddress);
    if (out.address != exit) return testing::AssertionFailure() << "the pass left at " << hex(out.address);
    return testing::AssertionSuccess();
}

// ---- vehiclefire's six-byte instruction ------------------------------------------------------

testing::AssertionResult vehicleLoadRuns(sim::HostStack& stack) {
    return ranThrough(vehiclefire_host::pass(stack), vehiclefire_host::kContinuation);
}

// Another mod's hook over the whole six-byte load at 0x6A710E, vehiclefire's jump over it,
// both unloaded in either order: the six bytes are whole instructions all the while, the
// game's load or that mod's hook into code still there, and every pass runs. (Our write-back
// used to put the game's first five bytes before that mod's sixth, or its PUSH and RET into
// its freed code back.)
TEST(ChainedUnloads, VehiclefireOverASixByteHookPutsBackWholeInstructionsOnly) {
    const Bytes& gameLoad = vehiclefire_host::kHostLoad;
    int cases = 0;
    for (const OtherForm form : {OtherForm::JumpAndNop, OtherForm::IndirectJump, OtherForm::PushReturn}) {
        for (const OtherCode code : {OtherCode::OwnImage, OtherCode::Trampoline}) {
            for (const OtherWriteBack writeBack : {OtherWriteBack::Always, OtherWriteBack::WhileUnchanged}) {
                for (const bool theirsUnloadedFirst : {true, false}) {
                    SCOPED_TRACE(std::string(sim::name(form)) + ", " + sim::name(code) + ", " + sim::name(writeBack) +
                                 (theirsUnloadedFirst ? ", unloaded first" : ", unloaded last"));
                    ++cases;
                    plugin_list::seedAllHosts();
                    sim::HostStack stack;
                    sim::OtherMod other;
                    ASSERT_TRUE(other.hookAs(vehiclefire_host::kSite, form, code, writeBack));
                    const Bytes theirs = sim::readBytes(vehiclefire_host::kSite, 6);
                    ASSERT_TRUE(vehicleLoadRuns(stack));
                    ASSERT_EQ(other.calls(), 1u);
                    auto ours = std::make_unique<LoadedPlugin>(plugin_list::plugin("vehiclefire"));
                    ASSERT_NE(sim::readBytes(vehiclefire_host::kSite, 5), Bytes(theirs.begin(), theirs.begin() + 5))
                        << "ours did not go in over a whole hook it knows";
                    EXPECT_TRUE(vehicleLoadRuns(stack)) << "with both in";
                    for (int step = 0; step < 2; ++step) {
                        if ((step == 0) == theirsUnloadedFirst) {
                            other.unload();
                        } else {
                            ours.reset();
                        }
                        const Bytes now = sim::readBytes(vehiclefire_host::kSite, 6);
                        if (ours == nullptr) {
                            EXPECT_TRUE(now == gameLoad || now == theirs) << "after step " << step << ": not whole";
                        }
                        EXPECT_TRUE(vehicleLoadRuns(stack)) << "after step " << step;
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 24);
    plugin_list::seedAllHosts();
}

// ---- gaitwise's 18-byte range ------------------------------------------------------------------

// Another mod's CALL inside the sprint fix's range, six bytes in: the fix stays out (it cannot
// put that CALL back safely), and with both unloaded in either order the range holds the
// game's bytes and a pass runs. (The fix used to go in over it and, after that mod had gone,
// write its CALL back into freed memory.)
TEST(ChainedUnloads, GaitwisesSprintFixStaysOutOfARangeWithAnotherModsCallInside) {
    constexpr std::uintptr_t kInside = gaitwise_host::kSprintHookSite + 6;
    for (const OtherWriteBack writeBack : {OtherWriteBack::Always, OtherWriteBack::WhileUnchanged}) {
        for (const bool theirsUnloadedFirst : {true, false}) {
            SCOPED_TRACE(std::string(sim::name(writeBack)) + (theirsUnloadedFirst ? ", unloaded first" : ", unloaded last"));
            plugin_list::seedAllHosts();
            sim::HostStack stack;
            const Bytes game = sim::readBytes(gaitwise_host::kSprintHookSite, gaitwise_host::kSprintHookLength);
            sim::OtherMod other;
            ASSERT_TRUE(other.hookAs(kInside, OtherForm::CallOverCode, OtherCode::OwnImage, writeBack));
            const Bytes withTheirs = sim::readBytes(gaitwise_host::kSprintHookSite, gaitwise_host::kSprintHookLength);
            auto ours = std::make_unique<LoadedPlugin>(plugin_list::plugin("gaitwise"));
            EXPECT_EQ(sim::readBytes(gaitwise_host::kSprintHookSite, gaitwise_host::kSprintHookLength), withTheirs)
                << "the fix went in over another mod's CALL";
            if (theirsUnloadedFirst) {
                other.unload();
                ours.reset();
            } else {
                ours.reset();
                other.unload();
            }
            EXPECT_EQ(sim::readBytes(gaitwise_host::kSprintHookSite, gaitwise_host::kSprintHookLength), game);
            EXPECT_TRUE(ranThrough(gaitwise_host::sprintPass(stack), gaitwise_host::kBehindSprintRange));
        }
    }
    plugin_list::seedAllHosts();
}

// ---- trampolines -----------------------------------------------------------------------------

testing::AssertionResult textRuns(std::uintptr_t) {
    const std::size_t before = speedometer_host::callCount(speedometer_host::Routine::TextPrinter1);
    const sim::SiteExit out = speedometer_host::printText(1, 700.0f, 10.0f, 0);
    if (out.faulted) return testing::AssertionFailure() << "the pass faulted at " << hex(out.faultAddress);
    if (speedometer_host::callCount(speedometer_host::Routine::TextPrinter1) != before + 1) {
        return testing::AssertionFailure() << "the game's printer did not run";
    }
    return testing::AssertionSuccess();
}

// Another mod's CALL at the speedometer's first text call into a trampoline whose place is
// taken by something else before our unload: a heap block freed (the heap stays), the page
// freed and committed again executable (zeros), a second mod's trampoline for another site
// at the same address, or a trampoline left behind that jumps into a library that has gone.
// None of these may get our CALL back: the game's own CALL goes back, or, for the trampoline
// that jumps into a library, that library stays while a branch leads there.
TEST(ChainedUnloads, ATrampolineIsLiveOnlyWhileItsBytesAndWhatTheyBranchToStand) {
    enum class Fate { HeapBlockFreed, CommittedAgainAsCode, AnotherModsTrampolineThere, LeftJumpingIntoItsLibrary };
    struct Case {
        const char* name;
        OtherCode code;
        Fate fate;
    };
    const Case kCases[] = {
        {"a heap block freed, the heap left", OtherCode::HeapTrampoline, Fate::HeapBlockFreed},
        {"freed and committed again as code", OtherCode::Trampoline, Fate::CommittedAgainAsCode},
        {"another mod's trampoline there", OtherCode::Trampoline, Fate::AnotherModsTrampolineThere},
        {"left behind, into its library", OtherCode::LeftTrampoline, Fate::LeftJumpingIntoItsLibrary},
    };
    constexpr std::uintptr_t kOtherSite = 0x5A6000;  // free host memory, a CALL of the game's
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        plugin_list::seedAllHosts();
        const Bytes game = sim::readBytes(speedometer_host::kTextSite1, 5);
        auto other = std::make_unique<sim::OtherMod>("first_mod");
        ASSERT_TRUE(other->hook(speedometer_host::kTextSite1, c.code, OtherWriteBack::WhileUnchanged));
        const std::uintptr_t trampoline = other->code();
        auto ours = std::make_unique<LoadedPlugin>(plugin_list::plugin("speedometer"));
        speedometer_host::runRenderStart();
        ASSERT_NE(sim::readBytes(speedometer_host::kTextSite1, 5)[0], 0);
        std::unique_ptr<sim::OtherMod> second;
        if (c.fate == Fate::AnotherModsTrampolineThere) second = std::make_unique<sim::OtherMod>("second_mod");
        void* committed = nullptr;
        if (c.fate == Fate::LeftJumpingIntoItsLibrary) {
            other->unload();
        } else {
            other->freeTrampoline();
        }
        if (c.fate == Fate::CommittedAgainAsCode) {
            committed = VirtualAlloc(reinterpret_cast<void*>(trampoline), 0x1000, MEM_RESERVE | MEM_COMMIT,
                                     PAGE_EXECUTE_READWRITE);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(committed), trampoline);
        } else if (c.fate == Fate::AnotherModsTrampolineThere) {
            sim::seedCall(kOtherSite, speedometer_host::kTextPrinter1);
            ASSERT_TRUE(second->hook(kOtherSite, OtherCode::Trampoline, OtherWriteBack::WhileUnchanged));
            if (second->code() != trampoline) {
                std::printf("%s: the second trampoline did not land at the first one's address; not run\n", c.name);
                ours.reset();
                continue;
            }
        }
        ours.reset();
        if (c.fate != Fate::LeftJumpingIntoItsLibrary) {
            EXPECT_EQ(sim::readBytes(speedometer_host::kTextSite1, 5), game)
                << "our CALL went back into a trampoline that is no longer there";
        }
        EXPECT_TRUE(textRuns(0));
        second.reset();
        other.reset();
        if (committed != nullptr) VirtualFree(committed, 0, MEM_RELEASE);
    }
    plugin_list::seedAllHosts();
}

// ---- hooks taken out before FreeLibrary ------------------------------------------------------

// Another mod in before ours takes its hook out before its FreeLibrary: only while the place
// holds its own CALL (it holds ours: it leaves it), or putting the game's CALL back whatever
// the place holds. Then it is freed, and ours after it. Every pass after each step runs. (Our
// write-back used to put its CALL back and let it go, unmapped, with its CALL at the place.)
TEST(ChainedUnloads, AModThatTookItsHookOutBeforeItsFreeLibraryNeverLeavesABranchIntoNothing) {
    struct Place {
        const char* name;
        const char* plugin;
        std::uintptr_t site;
        testing::AssertionResult (*runs)(sim::HostStack& stack);
    };
    const Place kPlaces[] = {
        {"the rain event", "rainquench", rainquench_host::site(),
         [](sim::HostStack& stack) {
             const std::size_t before = rainquench_host::hookedRoutineCalls();
             const testing::AssertionResult ran = ranThrough(rainquench_host::pass(stack), rainquench_host::siteExit());
             if (!ran) return ran;
             if (rainquench_host::hookedRoutineCalls() != before + 1) {
                 return testing::AssertionFailure() << "the game's routine did not run";
             }
             return testing::AssertionSuccess();
         }},
        {"the first text call", "speedometer", speedometer_host::kTextSite1,
         [](sim::HostStack&) { return textRuns(0); }},
    };
    for (const Place& place : kPlaces) {
        for (const bool always : {false, true}) {
            SCOPED_TRACE(std::string(place.name) + (always ? ", putting the game's CALL back over ours"
                                                           : ", writing back only while its CALL is there"));
            plugin_list::seedAllHosts();
            sim::HostStack stack;
            const Bytes game = sim::readBytes(place.site, 5);
            sim::OtherMod other;
            ASSERT_TRUE(other.hook(place.site, OtherCode::OwnImage, OtherWriteBack::WhileUnchanged));
            auto ours = std::make_unique<LoadedPlugin>(plugin_list::plugin(place.plugin));
            if (std::string(place.plugin) == "speedometer") speedometer_host::runRenderStart();
            ASSERT_TRUE(place.runs(stack));
            other.unhook(always);
            if (always) EXPECT_EQ(sim::readBytes(place.site, 5), game);
            EXPECT_TRUE(place.runs(stack)) << "after it took its hook out";
            other.unload();
            EXPECT_TRUE(place.runs(stack)) << "after its FreeLibrary";
            ours.reset();
            EXPECT_TRUE(place.runs(stack)) << "after ours went";
            if (always) EXPECT_EQ(sim::readBytes(place.site, 5), game) << "the game's CALL was covered";
        }
    }
    plugin_list::seedAllHosts();
}

// ---- chains of several -----------------------------------------------------------------------

// Other mods and rainquench at the rain event, each hooking over the one before, then unloaded
// in an order, the mods writing back always or only while unchanged. `hookOrder` and
// `unloadOrder` name the mods 0, 1, ... and ours as kOurs. True when a pass after each step
// ran (through to the game's routine); `failure` says where the first did not.
constexpr int kOurs = 9;

bool chainRuns(const std::vector<int>& hookOrder, const std::vector<int>& unloadOrder, OtherWriteBack writeBack,
               bool withOurs, std::string& failure) {
    plugin_list::seedAllHosts();
    sim::HostStack stack;
    std::unique_ptr<sim::OtherMod> mods[4];
    std::unique_ptr<LoadedPlugin> ours;
    bool clean = true;
    auto passRuns = [&](const std::string& when) {
        const std::size_t before = rainquench_host::hookedRoutineCalls();
        const sim::SiteExit out = rainquench_host::pass(stack);
        const bool ran = !out.faulted && out.address == rainquench_host::siteExit() &&
                         rainquench_host::hookedRoutineCalls() == before + 1;
        if (!ran && clean) failure = "the pass failed " + when;
        clean = clean && ran;
    };
    for (const int who : hookOrder) {
        if (who == kOurs) {
            if (withOurs) ours = std::make_unique<LoadedPlugin>(plugin_list::plugin("rainquench"));
        } else {
            mods[who] = std::make_unique<sim::OtherMod>("mod_" + std::to_string(who));
            if (!mods[who]->hook(rainquench_host::site(), OtherCode::OwnImage, writeBack)) {
                failure = "a mod did not hook";
                return false;
            }
        }
    }
    passRuns("with all in");
    for (const int who : unloadOrder) {
        if (who == kOurs) {
            ours.reset();
        } else {
            mods[who]->unload();
        }
        passRuns(who == kOurs ? "after ours went" : "after mod " + std::to_string(who) + " went");
    }
    return clean;
}

std::string chainName(const std::vector<int>& order) {
    std::string name;
    for (const int who : order) name += who == kOurs ? " ours" : " " + std::string(1, static_cast<char>('A' + who));
    return name;
}

// Every unload order of each hook order: wherever every pass of the baseline (the same without
// rainquench) runs, every pass with rainquench runs too, but where a mod hooked over ours
// writes back always after ours has gone (it puts our CALL into our freed library back: its
// write-back, which nothing of ours can mend; host/plugin_entry.h). Returns the cases
// compared.
int expectNoChainFaultsOnlyWithUs(const std::vector<std::vector<int>>& hookOrders) {
    int compared = 0;
    for (const OtherWriteBack writeBack : {OtherWriteBack::Always, OtherWriteBack::WhileUnchanged}) {
        for (const std::vector<int>& hookOrder : hookOrders) {
            std::vector<int> unloadOrder = hookOrder;
            std::sort(unloadOrder.begin(), unloadOrder.end());
            do {
                SCOPED_TRACE(std::string(sim::name(writeBack)) + ", hooked" + chainName(hookOrder) + ", unloaded" +
                             chainName(unloadOrder));
                std::string failure;
                if (!chainRuns(hookOrder, unloadOrder, writeBack, false, failure)) continue;
                const auto position = [](const std::vector<int>& order, int who) {
                    return std::find(order.begin(), order.end(), who) - order.begin();
                };
                bool excused = false;
                for (const int mod : hookOrder) {
                    excused |= mod != kOurs && writeBack == OtherWriteBack::Always &&
                               position(hookOrder, mod) > position(hookOrder, kOurs) &&
                               position(unloadOrder, mod) > position(unloadOrder, kOurs);
                }
                if (excused) continue;
                ++compared;
                EXPECT_TRUE(chainRuns(hookOrder, unloadOrder, writeBack, true, failure))
                    << failure << ", clean without ours";
            } while (std::next_permutation(unloadOrder.begin(), unloadOrder.end()));
        }
    }
    return compared;
}

// Mods A and B and rainquench, hooked in every order, unloaded in every order: 72 cases.
TEST(ChainedUnloads, ChainsOfThreeFaultInNoOrderThatIsCleanWithoutUs) {
    std::vector<std::vector<int>> hookOrders;
    std::vector<int> order{0, 1, kOurs};
    do {
        hookOrders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    const int compared = expectNoChainFaultsOnlyWithUs(hookOrders);
    std::printf("chains of three: %d of 72 combinations clean without ours, compared with ours\n", compared);
}

// Mods A, B and C hooked in that order, rainquench at each place among them (A, then B over A,
// then ours over B, ...), unloaded in every order: 192 cases.
TEST(ChainedUnloads, ChainsOfFourFaultInNoOrderThatIsCleanWithoutUs) {
    std::vector<std::vector<int>> hookOrders;
    for (int place = 0; place <= 3; ++place) {
        std::vector<int> order{0, 1, 2};
        order.insert(order.begin() + place, kOurs);
        hookOrders.push_back(order);
    }
    const int compared = expectNoChainFaultsOnlyWithUs(hookOrders);
    std::printf("chains of four: %d of 192 combinations clean without ours, compared with ours\n", compared);
    plugin_list::seedAllHosts();
}

// ---- two libraries of this layer over each other ---------------------------------------------

int probeFrames = 0;
void countProbeFrame() noexcept { ++probeFrames; }

bool mapped(HMODULE module) {
    HMODULE found = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(module), &found) &&
           found == module;
}

// The speedometer, then another plug-in on this layer with an event at the same frame site and
// a call patch at the first text call: its event goes over the speedometer's and holds it,
// and at render start the speedometer's text call goes over its call patch and holds it.
// After one FreeLibrary each, both stay loaded and hooked until the game ends (each holds the
// other; the cost host/plugin_entry.h states), and every frame and every text runs.
TEST(ChainedUnloads, TwoPluginsOfThisLayerOverEachOtherBothStayAndKeepRunning) {
    plugin_list::seedAllHosts();
    auto speedometer = std::make_unique<LoadedPlugin>(plugin_list::plugin("speedometer"));
    const HMODULE speedometerModule = speedometer->handle();
    const HMODULE probe = LoadLibraryA((sim::binaryFolder() + "layer_probe.dll").c_str());
    ASSERT_NE(probe, nullptr);
    const auto subscribe = reinterpret_cast<layer_probe::Subscribe>(
        reinterpret_cast<void*>(GetProcAddress(probe, "probeSubscribe")));
    const auto installForwardingCall = reinterpret_cast<layer_probe::InstallForwardingCall>(
        reinterpret_cast<void*>(GetProcAddress(probe, "probeInstallForwardingCall")));
    probeFrames = 0;
    ASSERT_TRUE(subscribe(layer_probe::Event::FrameDraw, true, &countProbeFrame));
    ASSERT_TRUE(installForwardingCall(speedometer_host::kTextSite1, speedometer_host::kTextPrinter1));
    speedometer_host::runRenderStart();
    ASSERT_TRUE(ranThrough(speedometer_host::runFrame(), speedometer_host::kFrameDrawSite + 5));
    EXPECT_EQ(probeFrames, 1);
    EXPECT_TRUE(textRuns(0));

    speedometer.reset();
    FreeLibrary(probe);
    EXPECT_TRUE(mapped(speedometerModule) && mapped(probe)) << "one went, though the other calls into it";
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_TRUE(ranThrough(speedometer_host::runFrame(), speedometer_host::kFrameDrawSite + 5));
        EXPECT_TRUE(textRuns(0));
    }
    EXPECT_EQ(probeFrames, 3);
    plugin_list::seedAllHosts();
}

}  // namespace
