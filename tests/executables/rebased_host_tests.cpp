// Run by sim_host_rebased: executable 1.0 US loaded 0x10000 above 0x400000, its memory moved
// with it. The rain plug-in moves the versioned addresses by that shift (the hook site, the
// version probe and the area number) and takes every other address as it stands.

#include "host_interface.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uintptr_t kShift = 0x10000;

// Moved by the shift.
constexpr std::uintptr_t kRainSite = 0x53C077 + kShift;
constexpr std::uintptr_t kAreaNumber = 0xB72914 + kShift;
// Where a wrong shift would look: none, and the other way.
constexpr std::uintptr_t kUnshiftedRainSite = 0x53C077;
constexpr std::uintptr_t kWronglyShiftedRainSite = 0x53C077 - kShift;
constexpr std::uintptr_t kUnshiftedAreaNumber = 0xB72914;

// Taken as they stand.
constexpr std::uintptr_t kZoneTableInCode = 0x72DAFA;
constexpr std::uintptr_t kTenthSlotsInCode = 0x538BF8;
constexpr std::uintptr_t kRainAmount = 0xC81324;
constexpr std::uintptr_t kZoneCount = 0xC87AC8;
constexpr std::uintptr_t kFireManager = 0xB71F80;
constexpr std::uintptr_t kDouseRoutine = 0x5394C0;
constexpr std::uintptr_t kVectorRoutine = 0x420B10;

constexpr std::uintptr_t kHookedRoutine = 0x5A3000;
constexpr std::uint32_t kHookedResult = 0x5A3000AB;
constexpr std::uintptr_t kZoneTable = 0x9A0000;

int hookedCalls = 0;
int douses = 0;

std::uint32_t __cdecl hookedRoutine() {
    ++hookedCalls;
    return kHookedResult;
}
void __thiscall douse(void*, float, float, float, float, float) { ++douses; }
void __thiscall makeVector(void* vector, float x, float y, float z) {
    float* v = static_cast<float*>(vector);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

TEST(RebasedHost, ShiftIsTheDistanceFromTheUsualBase) {
    EXPECT_EQ(host::baseShift(), kShift);
    EXPECT_EQ(sim::hostRange().begin, 0x401000 + kShift);
    EXPECT_TRUE(host::identifyExecutable().isUs10) << "identified by its entry point's offset";
    EXPECT_EQ(host::gameVersionCode(), host::kGameVersionUs10) << "the probe read at 0x411000";
}

class RainInRebasedHost : public ::testing::Test {
protected:
    void SetUp() override {
        sim::installStandIn(kHookedRoutine, &hookedRoutine);
        for (const std::uintptr_t site : {kRainSite, kUnshiftedRainSite, kWronglyShiftedRainSite}) {
            sim::seedCall(site, kHookedRoutine);
            sim::placeExit(site + 5);
        }
        sim::installStandIn(kDouseRoutine, &douse);
        sim::installStandIn(kVectorRoutine, &makeVector);
        sim::poke<std::uint32_t>(kZoneTableInCode, kZoneTable);
        sim::poke<std::uint32_t>(kTenthSlotsInCode, 1);  // ten slots
        sim::writeBytes(kFireManager, Bytes(40 * 10, 0));
        sim::poke(kFireManager + 28, 1.0f);  // slot 0 burns
        sim::poke<std::int32_t>(kZoneCount, 0);
        sim::poke(kRainAmount, 1.0f);
        hookedCalls = douses = 0;
    }

    void load() { plugin = std::make_unique<sim::PluginLibrary>(sim::pluginPath("rainquench")); }

    sim::SiteExit pass(std::uintptr_t site) { return sim::runFrom(site, sim::distinctRegisters(stack.top())); }

    std::unique_ptr<sim::PluginLibrary> plugin;
    sim::HostStack stack;
};

TEST_F(RainInRebasedHost, HooksTheShiftedSiteOnly) {
    const Bytes unshifted = sim::readBytes(kUnshiftedRainSite, 5);
    const Bytes wronglyShifted = sim::readBytes(kWronglyShiftedRainSite, 5);
    const Bytes seeded = sim::readBytes(kRainSite, 5);
    load();
    EXPECT_NE(sim::readBytes(kRainSite, 5), seeded);
    EXPECT_EQ(sim::readBytes(kUnshiftedRainSite, 5), unshifted);
    EXPECT_EQ(sim::readBytes(kWronglyShiftedRainSite, 5), wronglyShifted);
    plugin.reset();
    EXPECT_EQ(sim::readBytes(kRainSite, 5), seeded);
}

struct AreaCase {
    std::int32_t shifted;
    std::int32_t unshifted;
    int douses;
};

TEST_F(RainInRebasedHost, ReadsTheAreaNumberAtTheShiftedAddress) {
    for (const AreaCase c : {AreaCase{0, 1, 1}, AreaCase{1, 0, 0}}) {
        SCOPED_TRACE(c.shifted);
        SetUp();
        sim::poke(kAreaNumber, c.shifted);
        sim::poke(kUnshiftedAreaNumber, c.unshifted);
        load();
        for (int i = 0; i < 2; ++i) {  // the first pass captures the limits
            const sim::SiteExit out = pass(kRainSite);
            ASSERT_FALSE(out.faulted);
            EXPECT_EQ(out.address, kRainSite + 5);
            EXPECT_EQ(out.registers.eax, kHookedResult);
        }
        EXPECT_EQ(hookedCalls, 2);
        EXPECT_EQ(douses, c.douses);
        plugin.reset();
    }
}

}  // namespace
