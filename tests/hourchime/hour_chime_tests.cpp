#include "hourchime_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace hourchime_host;

class HourChime : public ::testing::Test {
protected:
    void SetUp() override { seedHost(); }

    // Kept apart from SetUp, so that a test can take a snapshot or set the hour before the
    // plug-in's code first runs.
    void load() { plugin = std::make_unique<sim::PluginLibrary>(sim::pluginPath("hourchime")); }

    std::unique_ptr<sim::PluginLibrary> plugin;
    sim::HostStack stack;
};

TEST_F(HourChime, LoadingWritesTheEventsCallAndTheMinuteLengthAndNothingElse) {
    const std::vector<std::uint8_t> before = sim::snapshotHostRange();
    load();
    EXPECT_EQ(sim::changedHostBytes(before, underTest().loadSites), std::vector<std::uintptr_t>{});

    EXPECT_EQ(sim::peek<std::uint8_t>(kSite), 0xE8) << "still a CALL";
    const auto base = reinterpret_cast<std::uintptr_t>(plugin->handle());
    const std::uintptr_t dispatcher = sim::relativeDestination(kSite);
    EXPECT_GT(dispatcher, base);
    EXPECT_LT(dispatcher, base + 0x100000) << "the CALL leads into the plug-in";
    EXPECT_EQ(sim::peek<std::uint32_t>(kMinuteLengthOperand), kSlowMinuteLength);
    // The operand starts one byte after the compare, so this byte lies just before the range the
    // plug-in may write.
    EXPECT_EQ(sim::peek<std::uint8_t>(kMinuteCompare), kHostMinuteCompare[0]) << "the opcode stays";
    for (const std::uintptr_t code : {kSite, kMinuteCompare}) {
        EXPECT_EQ(sim::protectionAt(code), DWORD{PAGE_EXECUTE_READ}) << std::hex << code;
    }
}

// The first pass after loading notes the hour, though the clock moves on in it; the second
// pass runs the case. A handler that ran before the clock update would read each hour one
// pass late: it would chime when the hour stays, and ahead of the update.
struct ClockCase {
    const char* what;
    std::uint8_t hour;          // when the plug-in loads
    std::uint8_t hoursPerPass;  // in the second pass
    bool chimes;
};

TEST_F(HourChime, ChimesAfterTheClockUpdateWhenItReachedANewHour) {
    const ClockCase cases[] = {
        {"within the hour", 7, 0, false},
        {"into the next hour", 7, 1, true},
        {"past midnight", 22, 1, true},
        {"three hours on", 7, 3, true},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.what);
        seedHost();
        setHour(c.hour);
        load();
        // One hour for the first pass whatever the case; the loop sets the case's own step after
        // it. From 22 the passes reach 23 and then 0.
        setHoursPerUpdate(1);
        const sim::Registers in = sim::distinctRegisters(stack.top());
        for (int passNumber = 1; passNumber <= 2; ++passNumber) {
            SCOPED_TRACE(passNumber);
            const sim::SiteExit out = sim::runFrom(kSite, in);
            ASSERT_FALSE(out.faulted);
            EXPECT_EQ(out.address, kSiteExit);
            EXPECT_EQ(out.registers.eax, kClockUpdateResult) << "the clock update's result";
            sim::expectCalleeSavedKept(out.registers, in);
            setHoursPerUpdate(c.hoursPerPass);
        }
        const std::vector<std::int32_t> chime{kChimeSound};
        EXPECT_EQ(callLog(), c.chimes ? "UUS" : "UU");
        EXPECT_EQ(soundsPlayed(), c.chimes ? chime : std::vector<std::int32_t>{});
        // Unloads before the next case's seedHost writes the site anew.
        plugin.reset();
    }
}

TEST_F(HourChime, UnloadingPutsEveryHostByteBackAfterTheChimeRan) {
    const std::vector<std::uint8_t> before = sim::snapshotHostRange();
    load();
    setHoursPerUpdate(1);
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(pass(stack).faulted);
    // Three passes with a moving hour give two sounds, as the first pass just notes the hour.
    ASSERT_EQ(sounds(), 2u);

    plugin->unload();
    EXPECT_EQ(sim::changedHostBytes(before, underTest().hostDataTheHooksChange),
              std::vector<std::uintptr_t>{});
    clearRecords();
    const sim::SiteExit out = pass(stack);
    ASSERT_FALSE(out.faulted);
    EXPECT_EQ(out.registers.eax, kClockUpdateResult);
    EXPECT_EQ(callLog(), "U") << "only the host's own clock update runs";
}

}  // namespace
