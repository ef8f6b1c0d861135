// Each unload order next to another mod at one of our places, with the shipped plug-ins and
// a real other library (sim::OtherMod, loaded and freed): at two call-site events and at a
// call patch, the other mod in before ours or after ours, unloaded first or last, writing
// back always, only while unchanged or never, with its code in its own image or in a
// trampoline, and its memory committed again as data as soon as it is gone. After each
// unload the place holds what host/plugin_entry.h's table says: where that is safe, a
// branch into live code or the game's own bytes, and a pass through it runs the game's
// routine; where the table names an outcome that no rule of ours can mend, exactly that.

#include "host_recorder.h"
#include "other_mod.h"
#include "plugin_list.h"
#include "rainquench_host.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using plugin_list::LoadedPlugin;
using sim::OtherCode;
using sim::OtherWriteBack;
using Bytes = std::vector<std::uint8_t>;

// One of our places, with a pass through it.
struct Place {
    const char* name;
    const char* plugin;
    std::uintptr_t site;
    bool event;           // a call-site event; else a call patch of the plug-in's own
    bool gameBytesKnown;  // the plug-in names the game's own bytes there
    std::size_t (*gameRoutineCalls)();
    sim::SiteExit (*pass)(sim::HostStack& stack);
};

const std::vector<Place>& places() {
    using speedometer_host::Routine;
    static const std::vector<Place> all = {
        {"the rain event", "rainquench", rainquench_host::site(), true, false, &rainquench_host::hookedRoutineCalls,
         [](sim::HostStack& stack) { return rainquench_host::pass(stack); }},
        {"the frame event", "speedometer", speedometer_host::kFrameDrawSite, true, false,
         [] { return speedometer_host::callCount(Routine::HostFrameDraw); },
         [](sim::HostStack&) { return speedometer_host::runFrame(); }},
        {"the first text call", "speedometer", speedometer_host::kTextSite1, false, true,
         [] { return speedometer_host::callCount(Routine::TextPrinter1); },
         [](sim::HostStack&) { return speedometer_host::printText(1, 700.0f, 10.0f, 0); }},
    };
    return all;
}

struct Case {
    OtherCode code;
    OtherWriteBack writeBack;
    bool theirsFirst;          // hooked the place before ours
    bool theirsUnloadedFirst;
};

// What the place holds after an unload, in the words of the table.
enum class After {
    Runs,            // a branch into live code or the game's own bytes; a pass runs
    ItsBranchStays,  // the other mod's CALL into its own code, gone: its unload's doing
    OursPutBack,     // the other mod's write-back put back our CALL into our freed library
    ItCallsIntoUs,   // the other mod's CALL, still there, goes on into our freed library
};

const char* name(After after) {
    switch (after) {
        case After::Runs: return "a pass runs";
        case After::ItsBranchStays: return "its CALL into its freed code stays";
        case After::OursPutBack: return "its write-back put our CALL back";
        case After::ItCallsIntoUs: return "its CALL calls on into our freed library";
    }
    return "?";
}

bool oursWentInOver(const Place& place, const Case& c) {
    return c.theirsFirst && (c.code == OtherCode::OwnImage || place.gameBytesKnown);
}

// host/plugin_entry.h's table, row by row: what the first and the second unload leave.
std::array<After, 2> expectedAfter(const Place& place, const Case& c) {
    const bool never = c.writeBack == OtherWriteBack::Never;
    if (c.theirsFirst) {
        // Ours went in over it (its trampoline followed into its image where the game's bytes
        // are known) and holds it; once ours has put its CALL back, it stays loaded (pinned).
        if (oursWentInOver(place, c)) return {After::Runs, After::Runs};
        if (!never) return {After::Runs, After::Runs};
        return {c.theirsUnloadedFirst ? After::ItsBranchStays : After::Runs, After::ItsBranchStays};
    }
    if (c.theirsUnloadedFirst) {
        if (!never) return {After::Runs, After::Runs};
        return {After::ItsBranchStays, place.event ? After::Runs : After::ItsBranchStays};
    }
    if (place.event) return {After::Runs, c.writeBack == OtherWriteBack::Always ? After::OursPutBack : After::Runs};
    return {After::ItCallsIntoUs, never ? After::ItsBranchStays : After::OursPutBack};
}

std::string hex(std::uintptr_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

bool isLiveCode(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) == sizeof region &&
           region.State == MEM_COMMIT &&
           (region.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY));
}

class UnloadingNextToAnotherLibrary : public ::testing::Test {
protected:
    // The place holds the game's own bytes or a branch into live code, and a pass through it
    // reaches the game's routine and the exit behind the site.
    testing::AssertionResult runs(const Place& place) {
        const Bytes bytes = sim::readBytes(place.site, 5);
        if (bytes != gameBytes && (bytes[0] != 0xE8 || !isLiveCode(sim::relativeDestination(place.site)))) {
            return testing::AssertionFailure() << "a branch to " << hex(sim::relativeDestination(place.site))
                                               << ", which is no live code";
        }
        const std::size_t before = place.gameRoutineCalls();
        const sim::SiteExit out = place.pass(stack);
        if (out.faulted) return testing::AssertionFailure() << "the pass faulted at " << hex(out.faultAddress);
        if (out.address != place.site + 5) return testing::AssertionFailure() << "the pass left at " << hex(out.address);
        if (place.gameRoutineCalls() != before + 1) return testing::AssertionFailure() << "the game's routine did not run";
        return testing::AssertionSuccess();
    }

    testing::AssertionResult holds(const Place& place, After after, const sim::OtherMod& other) {
        if (after == After::Runs) return runs(place);
        const Bytes bytes = sim::readBytes(place.site, 5);
        const Bytes& expected = after == After::OursPutBack ? ourBytes : theirBytes;
        if (bytes != expected) return testing::AssertionFailure() << "the place holds other bytes than " << name(after);
        if (after == After::ItsBranchStays && (isLiveCode(other.code()) || !other.unloadRan())) {
            return testing::AssertionFailure() << "its code is still there";
        }
        return testing::AssertionSuccess();
    }

    Bytes gameBytes, ourBytes, theirBytes;
    sim::HostStack stack;
};

TEST_F(UnloadingNextToAnotherLibrary, EachOrderLeavesThePlaceAsTheTableSays) {
    int cases = 0;
    for (const Place& place : places()) {
        for (const OtherCode code : {OtherCode::OwnImage, OtherCode::Trampoline}) {
            for (const OtherWriteBack writeBack :
                 {OtherWriteBack::Always, OtherWriteBack::WhileUnchanged, OtherWriteBack::Never}) {
                for (const bool theirsFirst : {true, false}) {
                    for (const bool theirsUnloadedFirst : {true, false}) {
                        const Case c{code, writeBack, theirsFirst, theirsUnloadedFirst};
                        SCOPED_TRACE(std::string(place.name) + ", the other mod " + sim::name(code) + ", " +
                                     sim::name(writeBack) + ", in " + (theirsFirst ? "before" : "after") +
                                     " ours, unloaded " + (theirsUnloadedFirst ? "first" : "last"));
                        ++cases;
                        plugin_list::seedAllHosts();
                        gameBytes = sim::readBytes(place.site, 5);
                        const bool textPatch = !place.event;
                        auto loadOurs = [&] {
                            auto loaded = std::make_unique<LoadedPlugin>(plugin_list::plugin(place.plugin));
                            if (std::string(place.plugin) == "speedometer") speedometer_host::runRenderStart();
                            return loaded;
                        };
                        sim::OtherMod other;
                        std::unique_ptr<LoadedPlugin> ours;
                        if (theirsFirst) {
                            ASSERT_TRUE(other.hook(place.site, code, writeBack));
                            theirBytes = sim::readBytes(place.site, 5);
                            ours = loadOurs();
                            ourBytes = sim::readBytes(place.site, 5);
                        } else {
                            ours = loadOurs();
                            ourBytes = sim::readBytes(place.site, 5);
                            ASSERT_TRUE(other.hook(place.site, code, writeBack));
                            theirBytes = sim::readBytes(place.site, 5);
                        }
                        const bool oursWentIn = !theirsFirst || ourBytes != theirBytes;
                        ASSERT_TRUE(runs(place)) << "with both in";
                        // Ours calls the routine the place named before it; the text call does not.
                        const bool theirsRan = !(theirsFirst && textPatch && oursWentIn);
                        EXPECT_EQ(other.calls(), theirsRan ? 1u : 0u);

                        const std::array<After, 2> expected = expectedAfter(place, c);
                        for (int step = 0; step < 2; ++step) {
                            const bool theirsNow = (step == 0) == theirsUnloadedFirst;
                            if (theirsNow) {
                                other.unload();
                            } else {
                                ours.reset();
                            }
                            if (other.unloadRan()) other.commitItsCodeAgainAsData();
                            EXPECT_TRUE(holds(place, expected[step], other))
                                << "after " << (theirsNow ? "theirs" : "ours") << " went, expected: "
                                << name(expected[step]);
                        }
                        if (oursWentInOver(place, c)) {
                            EXPECT_FALSE(other.unloadRan()) << "it went, though ours put its CALL back";
                        } else {
                            EXPECT_TRUE(other.unloadRan()) << "the other mod was never unloaded";
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 72);
    plugin_list::seedAllHosts();
}

}  // namespace
