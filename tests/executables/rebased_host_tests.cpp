// Run by sim_host_rebased: executable 1.0 US loaded 0x10000 above 0x400000, its memory moved
// with it. The rain plug-in moves the versioned addresses by that shift (the hook site, the
// version probe and the area number) and takes every other address as it stands.

#include "host_interface.h"
#include "rainquench_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace rainquench_host;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uintptr_t kShift = 0x10000;

TEST(RebasedHost, ShiftIsTheDistanceFromTheUsualBase) {
    EXPECT_EQ(host::baseShift(), kShift);
    EXPECT_EQ(rainquench_host::baseShift(), kShift);
    EXPECT_EQ(sim::hostRange().begin, 0x401000 + kShift);
    EXPECT_TRUE(host::identifyExecutable().isUs10) << "identified by its entry point's offset";
    EXPECT_EQ(host::gameVersionCode(), host::kGameVersionUs10) << "the probe read at 0x411000";
}

class RainInRebasedHost : public ::testing::Test {
protected:
    void SetUp() override {
        seedHost();
        // Where a wrong shift would look: none, and the other way; each holds a CALL too.
        for (const std::uintptr_t other : {kSite, kSite - kShift}) {
            sim::seedCall(other, kHookedRoutine);
            sim::placeExit(other + 5);
        }
        lightFire(0, 100.0f, 100.0f, 10.0f);
    }

    void load() { plugin = std::make_unique<sim::PluginLibrary>(sim::pluginPath("rainquench")); }

    std::unique_ptr<sim::PluginLibrary> plugin;
    sim::HostStack stack;
};

TEST_F(RainInRebasedHost, HooksTheShiftedSiteOnly) {
    ASSERT_EQ(site(), kSite + kShift);
    const Bytes unshifted = sim::readBytes(kSite, 5);
    const Bytes wronglyShifted = sim::readBytes(kSite - kShift, 5);
    const Bytes seeded = sim::readBytes(site(), 5);
    load();
    EXPECT_NE(sim::readBytes(site(), 5), seeded);
    EXPECT_EQ(sim::readBytes(kSite, 5), unshifted);
    EXPECT_EQ(sim::readBytes(kSite - kShift, 5), wronglyShifted);
    plugin.reset();
    EXPECT_EQ(sim::readBytes(site(), 5), seeded);
}

struct AreaCase {
    std::int32_t shifted;
    std::int32_t unshifted;
    std::size_t douses;
};

TEST_F(RainInRebasedHost, ReadsTheAreaNumberAtTheShiftedAddress) {
    ASSERT_EQ(areaNumber(), kAreaNumber + kShift);
    for (const AreaCase c : {AreaCase{0, 1, 1}, AreaCase{1, 0, 0}}) {
        SCOPED_TRACE(c.shifted);
        SetUp();
        setArea(c.shifted);
        sim::poke(kAreaNumber, c.unshifted);
        load();
        for (int i = 0; i < 2; ++i) {  // the first pass captures the limits
            const sim::SiteExit out = pass(stack);
            ASSERT_FALSE(out.faulted);
            EXPECT_EQ(out.address, siteExit());
            EXPECT_EQ(out.registers.eax, kHookedResult);
        }
        EXPECT_EQ(hookedRoutineCalls(), 2u);
        EXPECT_EQ(douses(), c.douses);
        plugin.reset();
    }
}

}  // namespace
