#include "allocation_counter.h"
#include "game_version.h"
#include "rainquench_host.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace rainquench_host;
using Bytes = std::vector<std::uint8_t>;

// Range and strength are compared as bit patterns, so a result that is off by one rounding step
// fails.
constexpr std::uint32_t kHalfBits = 0x3F000000;            // 0.5f
constexpr std::uint32_t kWaterAtFullRainBits = 0x3F066666;  // 0.52499998f

// Slot tests put the fire of slot i at x = 1000 + i.
void lightNumberedFire(std::size_t slot, float strength = 1.0f) {
    // The position encodes the slot number, which dousedSlots recovers from a douse call: slot 3
    // burns at x = 1003 and comes back as 3.
    lightFire(slot, 1000.0f + slot, 2000.0f + slot, 10.0f, strength);
}

// In call order, with repeats kept, so comparing with a list also checks the order and that no
// slot is doused twice. The numbers mean something only for fires lit by lightNumberedFire.
std::vector<int> dousedSlots() {
    std::vector<int> slots;
    for (const DouseCall& call : douseCalls()) slots.push_back(static_cast<int>(call.x) - 1000);
    return slots;
}

// The end is left out: range(0, 10) gives 0 to 9, the ten slots of one unit of the host's limit.
std::vector<int> range(int first, int end) {
    std::vector<int> values;
    for (int i = first; i < end; ++i) values.push_back(i);
    return values;
}

class RainPass : public ::testing::Test {
protected:
    void SetUp() override {
        seedHost();
        // Taken after seeding and before any load, so these are the bytes of the host's own CALL
        // that an unload has to put back.
        originalSite = sim::readBytes(site(), 5);
    }

    // Also runs after a failed ASSERT. The plug-in goes first, while the host is still as the test
    // left it; then the douse callback and the probe value are put back so that neither carries
    // over into the next test.
    void TearDown() override {
        plugin.reset();
        setOnDouse(nullptr);
        setProbe(host::kUs10ProbeValue);
    }

    // The new library is loaded before the assignment releases an old one, so a test that loads
    // again must unload or reset the plug-in first.
    void load() { plugin = std::make_unique<sim::PluginLibrary>(sim::pluginPath("rainquench")); }

    // Loads the plug-in and runs the first pass, which only captures the limits.
    void loadPastCapture() {
        load();
        runPass();
        clearRecords();
    }

    // One pass, with the checks every pass must meet: the host comes out after the CALL with
    // the routine's result and its own registers.
    sim::SiteExit runPass() {
        // The checks are EXPECTs, so a bad pass is reported and the test goes on with its own
        // checks.
        const sim::SiteExit out = pass(stack);
        EXPECT_FALSE(out.faulted) << std::hex << "fault at 0x" << out.faultAddress;
        EXPECT_EQ(out.address, siteExit());
        EXPECT_EQ(out.registers.eax, hookedResult()) << "the hooked routine's result";
        sim::expectCalleeSavedKept(out.registers, hostRegisters(stack));
        return out;
    }

    std::unique_ptr<sim::PluginLibrary> plugin;
    sim::HostStack stack;
    Bytes originalSite;
};

// ---- Subscription, version gate, unload ------------------------------------------------

TEST_F(RainPass, HooksTheCallIntoThePluginAndUnloadPutsTheBytesBack) {
    load();
    // 0xE8 is the opcode of a near relative CALL: the hook keeps the instruction and changes only
    // where it leads.
    EXPECT_EQ(sim::peek<std::uint8_t>(site()), 0xE8);
    const auto base = reinterpret_cast<std::uintptr_t>(plugin->handle());
    const std::uintptr_t destination = sim::relativeDestination(site());
    EXPECT_GT(destination, base);
    EXPECT_LT(destination, base + 0x100000) << "the CALL leads into the plug-in";

    plugin->unload();
    EXPECT_EQ(sim::readBytes(site(), 5), originalSite);
    // Two passes with a burning fire are needed: a plug-in still hooked in could spend the first
    // one capturing limits and would show a D only in the second.
    lightNumberedFire(0);
    for (int pass = 0; pass < 2; ++pass) runPass();
    EXPECT_EQ(callLog(), "RR") << "the host's CALL runs its routine alone again";
}

struct VersionCase {
    std::uint32_t probe;
    bool hooks;
};

TEST_F(RainPass, HooksOnlyTheTwoUs10Builds) {
    const VersionCase cases[] = {
        {host::kUs10ProbeValue, true},       // 1001
        {host::kUs10AlternateProbeValue, true},  // 1002
        {0x53EC8B56, false},
        {0xDEADBEEF, false},
        {0x00000000, false},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "probe 0x" << c.probe);
        setProbe(c.probe);
        lightNumberedFire(0);
        load();
        // The site's bytes must differ from the original exactly when the build is one to hook; a
        // refused build leaves them untouched.
        EXPECT_EQ(sim::readBytes(site(), 5) != originalSite, c.hooks);

        // The version is settled at load: a later probe value changes nothing.
        setProbe(host::kUs10ProbeValue);
        clearRecords();
        for (int pass = 0; pass < 3; ++pass) runPass();
        // Of three hooked passes the first captures and the other two douse the one fire: R, RD,
        // RD. Without the hook only the routine runs.
        EXPECT_EQ(callLog(), c.hooks ? "RRDRD" : "RRR");
        EXPECT_EQ(sim::readBytes(site(), 5) != originalSite, c.hooks);

        plugin->unload();
        EXPECT_EQ(sim::readBytes(site(), 5), originalSite);
    }
}

// runPass compares the returned eax with the value set here, so each kind of pass is checked for
// leaving the routine's result alone, including zero, all bits set and the sign bit by itself.
TEST_F(RainPass, HostRoutineResultReachesTheHostOnEveryKindOfPass) {
    lightNumberedFire(0);
    for (const std::uint32_t result : {0x00000000u, 0xFFFFFFFFu, 0x80000000u, 0x0000D0D0u}) {
        SCOPED_TRACE(result);
        setHookedResult(result);
        load();
        runPass();  // capture
        runPass();  // douses
        setRain(0.0f);
        runPass();  // gate closed
        setRain(1.0f);
        EXPECT_EQ(callLog(), "RRDR") << "the pass runs after the routine";
        plugin.reset();
        clearRecords();
    }
}

// ---- Limit capture -----------------------------------------------------------------------

TEST_F(RainPass, FirstPassOnlyCapturesTheLimits) {
    for (std::size_t slot = 0; slot < 3; ++slot) lightNumberedFire(slot);
    setZoneCount(1);  // a zone elsewhere
    writeZone(kZoneTable, 0, {-100, -100, 10, 0, 0, 10, 0, 30, 0x0008});
    load();
    runPass();
    EXPECT_EQ(callLog(), "R") << "no slot, no zone, no douse on the capturing pass";
    runPass();
    EXPECT_EQ(dousedSlots(), (std::vector<int>{0, 1, 2}));
}

TEST_F(RainPass, LimitsComeFromHostCodeAtTheFirstPassAndStay) {
    // A plug-in that read the limits at load would take 1 as the table's address and visit 50
    // slots.
    setHostLimits(0x00000001, 5);  // what the code held at load: unused
    load();
    setHostLimits(kZoneTable, 1);
    runPass();
    setHostLimits(kOtherZoneTable, 6);  // later changes: unused

    // Slot 0 lies in a shelter of the captured table, slot 1 in one of the other table.
    setZoneCount(2);
    writeZone(kZoneTable, 0, {0, 0, 10, 0, 0, 10, 0, 30, 0x0008});
    writeZone(kOtherZoneTable, 1, {1000, 2000, 10, 0, 0, 10, 0, 30, 0x0008});
    lightFire(0, 5.0f, 5.0f, 10.0f);
    lightFire(1, 1005.0f, 2005.0f, 10.0f);
    lightNumberedFire(9);
    lightNumberedFire(10);
    clearRecords();
    // Slot 0 is sheltered by the captured table. Slot 1 would be sheltered only if the other table
    // were used, and slot 10 would be doused only if the later count of 6 were. That leaves slots
    // 1 and 9.
    runPass();
    ASSERT_EQ(douseCalls().size(), 2u) << "slots 1 and 9 of 10";
    EXPECT_EQ(douseCalls()[0].x, 1005.0f);
    EXPECT_EQ(douseCalls()[1].x, 1009.0f);
}

// A slot count of zero doubles as the sign that nothing has been captured yet, so the plug-in goes
// on capturing until the host's value is nonzero, and the pass that finds it still douses nothing.
TEST_F(RainPass, EveryPassCapturesAgainWhileTheSlotCountIsZero) {
    for (std::size_t slot = 0; slot < 10; ++slot) lightNumberedFire(slot);
    setHostLimits(kZoneTable, 0);
    load();
    for (int pass = 0; pass < 3; ++pass) runPass();
    EXPECT_EQ(callLog(), "RRR");

    setHostLimits(kZoneTable, 1);
    runPass();
    EXPECT_EQ(callLog(), "RRRR") << "this pass captures and does nothing else";
    runPass();
    EXPECT_EQ(dousedSlots(), range(0, 10));
}

struct SlotCountCase {
    std::uint32_t tenthOfSlots;
    int slots;
};

TEST_F(RainPass, VisitsTenSlotsPerUnitOfTheHostValue) {
    for (std::size_t slot = 0; slot < kPoolSlots; ++slot) lightNumberedFire(slot);
    const SlotCountCase cases[] = {
        {1, 10},
        {3, 30},
        {6, 60},
        {0x1999999A, 4},  // ten times it wraps to 4 in 32 bits
    };
    for (const SlotCountCase& c : cases) {
        SCOPED_TRACE(c.tenthOfSlots);
        setHostLimits(kZoneTable, c.tenthOfSlots);
        loadPastCapture();
        runPass();
        EXPECT_EQ(dousedSlots(), range(0, c.slots)) << "ascending, each slot once";
        // Captured limits last as long as the loaded plug-in, so each case needs a fresh load to
        // see its own count.
        plugin.reset();
        clearRecords();
    }
}

TEST_F(RainPass, ReadsTheLimitsThroughProtectedReads) {
    // Readable only with the protection raised: a plain read would fault.
    sim::setProtection(kZoneTableInCode, 4, PAGE_NOACCESS);
    sim::setProtection(kTenthSlotsInCode, 4, PAGE_NOACCESS);
    setZoneCount(1);
    writeZone(kZoneTable, 0, {0, 0, 10, 0, 0, 10, 0, 30, 0x0008});
    lightFire(0, 5.0f, 5.0f, 10.0f);  // sheltered
    lightNumberedFire(1);
    load();
    runPass();
    // The capturing pass must put the old protection back. The next pass then works although both
    // places are unreadable again, because it uses the captured values.
    EXPECT_EQ(sim::protectionAt(kZoneTableInCode), DWORD{PAGE_NOACCESS});
    EXPECT_EQ(sim::protectionAt(kTenthSlotsInCode), DWORD{PAGE_NOACCESS});
    runPass();
    EXPECT_EQ(dousedSlots(), (std::vector<int>{1}));
    // Later tests use the same addresses, so the usual protection is put back; the checks above
    // are EXPECTs and cannot leave the test before this.
    sim::setProtection(kZoneTableInCode, 4, PAGE_EXECUTE_READ);
    sim::setProtection(kTenthSlotsInCode, 4, PAGE_EXECUTE_READ);
}

// ---- Gates and water strength ------------------------------------------------------------

struct RainCase {
    const char* what;
    float rain;
    bool douses;
    std::uint32_t waterBits;
};

TEST_F(RainPass, RainGateAndWaterStrengthInSinglePrecision) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected strengths are three quarters of the rain above 0.3, and that excess must pass
    // 0.1. In single precision 0.4 - 0.3 gives 0.099999994, just too little, while the next float
    // gives about 0.10000002 and a strength of 0.075000018. NaN must fail the gate, whatever its
    // sign.
    const RainCase cases[] = {
        {"dry", 0.0f, false, 0},
        {"0.3", 0.3f, false, 0},
        {"0.4: excess 0.099999994", 0.4f, false, 0},
        {"next float above 0.4", std::nextafter(0.4f, 1.0f), true, 0x3D99999C},  // 0.075000018
        {"1.0: excess 0.69999999", 1.0f, true, kWaterAtFullRainBits},               // 0.52499998
        {"NaN", nan, false, 0},
        {"negative NaN", -nan, false, 0},
    };
    lightNumberedFire(0);
    loadPastCapture();
    for (const RainCase& c : cases) {
        SCOPED_TRACE(c.what);
        setRain(c.rain);
        clearRecords();
        runPass();
        ASSERT_EQ(douseCalls().size(), c.douses ? 1u : 0u);
        if (c.douses) {
            EXPECT_EQ(douseCalls()[0].strengthBits, c.waterBits);
        }
        // No zone exists here, so no point has to be made for a shelter test.
        EXPECT_EQ(callLog().find('V'), std::string::npos);
    }
}

TEST_F(RainPass, AreaNumberMustBeZero) {
    struct AreaCase {
        std::int32_t area;
        bool douses;
    };
    // The whole 32-bit value counts: 0x100 would pass a test of its low byte alone, and INT_MIN
    // has nothing but the sign bit set.
    const AreaCase cases[] = {{0, true}, {1, false}, {-1, false}, {0x100, false}, {INT_MIN, false}};
    lightNumberedFire(0);
    loadPastCapture();
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.area);
        setArea(c.area);
        clearRecords();
        runPass();
        EXPECT_EQ(douseCalls().size(), c.douses ? 1u : 0u);
    }
}

TEST_F(RainPass, GatesAndWaterStrengthAreSettledOnceAPass) {
    for (std::size_t slot = 0; slot < 3; ++slot) lightNumberedFire(slot);
    loadPastCapture();
    // The first douse closes both gates. The other two fires must still be doused at the strength
    // worked out at the start of the pass.
    setOnDouse([](std::size_t) {
        setRain(0.0f);
        setArea(7);
    });
    runPass();
    ASSERT_EQ(douseCalls().size(), 3u);
    for (const DouseCall& call : douseCalls()) EXPECT_EQ(call.strengthBits, kWaterAtFullRainBits);
    runPass();
    // The records are not cleared in between, so a total still at 3 means that the second pass
    // added none.
    EXPECT_EQ(douseCalls().size(), 3u) << "the next pass sees the new values";
}

// ---- Slots ---------------------------------------------------------------------------------

TEST_F(RainPass, DousesEveryBurningFireAtItsOwnPositionWithoutZones) {
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct StrengthCase {
        float strength;
        bool burns;
    };
    // Burning means greater than zero: the smallest denormal counts, so it must not be flushed to
    // zero, while negative zero, negative values and NaN do not.
    const StrengthCase strengths[] = {
        {1.0f, true},   {denormal, true}, {0.0f, false},
        {-0.0f, false}, {-1.0f, false},   {std::numeric_limits<float>::quiet_NaN(), false},
        {250.0f, true},
    };
    std::vector<int> burning;
    for (std::size_t slot = 0; slot < std::size(strengths); ++slot) {
        lightNumberedFire(slot, strengths[slot].strength);
        if (strengths[slot].burns) burning.push_back(static_cast<int>(slot));
    }
    lightFire(59, -123.25f, 4567.5f, -8.125f);  // the last slot of the pool
    burning.push_back(59);
    // A shelter over every fire, which no zone count below 1 lets the pass see.
    writeZone(kZoneTable, 0, {-32768, -32768, 32767, 0, 0, 32767, -32768, 32767, 0x0008});
    loadPastCapture();

    // The count is signed, so negative values mean no zones; read as unsigned they would send the
    // pass through billions of records.
    for (const std::int32_t zoneCount : {0, -1, INT_MIN}) {
        SCOPED_TRACE(zoneCount);
        setZoneCount(zoneCount);
        clearRecords();
        runPass();
        // Only the number is compared, because the fire in slot 59 does not have a numbered
        // position. The loop below is bounded by both lists, so a missing douse is reported here
        // and not read past the end.
        EXPECT_EQ(dousedSlots().size(), burning.size());
        for (std::size_t i = 0; i < douseCalls().size() && i < burning.size(); ++i) {
            const DouseCall& call = douseCalls()[i];
            const std::uintptr_t slot = slotAddress(burning[i]);
            EXPECT_EQ(call.manager, kFireManager);
            EXPECT_EQ(call.x, sim::peek<float>(slot + kFireX));
            EXPECT_EQ(call.y, sim::peek<float>(slot + kFireY));
            EXPECT_EQ(call.z, sim::peek<float>(slot + kFireZ));
            EXPECT_EQ(call.rangeBits, kHalfBits);
            EXPECT_EQ(call.strengthBits, kWaterAtFullRainBits);
        }
        EXPECT_TRUE(vectorCalls().empty()) << "no zone to test against";
    }
}

TEST_F(RainPass, FireStrengthIsReadWhenTheSlotIsReached) {
    for (std::size_t slot = 0; slot < 4; ++slot) lightNumberedFire(slot);
    lightNumberedFire(4, 0.0f);
    loadPastCapture();
    // The host's douse of slot 0 puts out slot 2 and lights slot 4.
    setOnDouse([](std::size_t call) {
        if (call != 0) return;
        setFireStrength(2, 0.0f);
        setFireStrength(3, -0.5f);
        setFireStrength(4, 3.0f);
    });
    runPass();
    // A list of burning slots made at the start of the pass would give 0 to 3. Slots 2 and 3 are
    // out by the time they are reached, and slot 4 has been lit.
    EXPECT_EQ(dousedSlots(), (std::vector<int>{0, 1, 4}));
}

TEST_F(RainPass, ZoneCountIsReadForEachFire) {
    // Slot 1 lies in a shelter that only counts once the douse of slot 0 raises the count.
    writeZone(kZoneTable, 0, {1000, 2000, 10, 0, 0, 10, 0, 30, 0x0008});
    lightFire(0, -50.0f, -50.0f, 10.0f);
    lightFire(1, 1001.0f, 2001.0f, 10.0f);
    lightFire(2, -60.0f, -60.0f, 10.0f);
    loadPastCapture();
    setOnDouse([](std::size_t call) {
        if (call == 0) setZoneCount(1);
    });
    runPass();
    ASSERT_EQ(douseCalls().size(), 2u);
    EXPECT_EQ(douseCalls()[0].x, -50.0f);
    EXPECT_EQ(douseCalls()[1].x, -60.0f);
    // R is the routine and D the douse of slot 0, made while no zone counted. The first V is slot
    // 1, found sheltered, and VD is slot 2, tested and doused.
    EXPECT_EQ(callLog(), "RDVVD") << "the point is made once per fire while zones exist";
}

// ---- Shelter test ----------------------------------------------------------------------------

struct ShelterCase {
    const char* what;
    Zone zone;
    float x, y, z;
    bool inside;
};

TEST_F(RainPass, ShelterTestBoundaries) {
    // Corner (100, 200), edges (10, 0) and (0, 4), heights 0 to 30, then the flags. A point is
    // inside when its offset from the corner, projected on each edge, lies from 0 to that edge's
    // squared length, both included, and its height lies strictly between the two heights. At x =
    // 110 the first projection is 10 x 10 = 100, equal to the squared length, so it is inside.
    const Zone box{100, 200, 10, 0, 0, 4, 0, 30, 0x0008};
    // Its edges are not parallel to the axes, which tells the projections from a bounding box
    // test. The point (2, 1) projects to 6 + 4 = 10 on the first edge, within 0 to 25, but to -8 +
    // 3 = -5 on the second, so it is outside.
    const Zone slanted{0, 0, 3, 4, -4, 3, -5, 5, 0x0008};  // a 5 x 5 square turned
    // The first edge's squared length is one more than a signed 32-bit integer can hold, so a sum
    // kept in one would turn negative and nothing would be inside.
    const Zone widest{0, 0, -32768, -32768, -32768, 32767, -10, 10, 0x0008};  // squared length 2^31
    // 4097^2 + 1 = 16785410 is a float; adding the squares as floats gives 16785408.
    const Zone roundedSquare{0, 0, 4097, 1, -1, 4097, -10, 10, 0x0008};
    const ShelterCase cases[] = {
        {"inside", box, 105, 202, 10, true},
        {"at the top height", box, 105, 202, 30, false},
        {"just below the top height", box, 105, 202, std::nextafter(30.0f, 0.0f), true},
        {"at the bottom height", box, 105, 202, 0, false},
        {"just above the bottom height", box, 105, 202, std::nextafter(0.0f, 1.0f), true},
        {"on the corner", box, 100, 200, 10, true},
        {"just before the corner", box, std::nextafter(100.0f, 0.0f), 202, 10, false},
        {"first projection equal to its squared length", box, 110, 202, 10, true},
        {"just beyond the first edge", box, std::nextafter(110.0f, 200.0f), 202, 10, false},
        {"beyond the first edge", box, 111, 202, 10, false},
        {"second projection equal to its squared length", box, 105, 204, 10, true},
        {"just beyond the second edge", box, 105, std::nextafter(204.0f, 300.0f), 10, false},
        {"before the second edge", box, 105, 199.99f, 10, false},
        {"slanted: far end of the first edge", slanted, 3, 4, 0, true},
        {"slanted: far end of the second edge", slanted, -4, 3, 0, true},
        {"slanted: past the first edge's end", slanted, 3, 4.01f, 0, false},
        {"slanted: in its bounding box only", slanted, 2, 1, 0, false},
        {"widest edges: inside", widest, -1, -1, 0, true},
        {"widest edges: projection equal to 2^31", widest, -32768, -32768, 0, true},
        {"widest edges: beyond the first edge", widest, -32769, -32768, 0, false},
        {"squared length exact before rounding", roundedSquare, 4097, 2, 0, true},
    };
    setZoneCount(1);
    // One load serves all cases: only the limits are captured, while the zone record and the fire
    // are read again in each pass.
    loadPastCapture();
    for (const ShelterCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeZone(kZoneTable, 0, c.zone);
        lightFire(0, c.x, c.y, c.z);
        clearRecords();
        runPass();
        EXPECT_EQ(douseCalls().size(), c.inside ? 0u : 1u) << (c.inside ? "sheltered" : "doused");
        // The point is made before the shelter is decided, so there is one call whether or not the
        // fire is then doused.
        ASSERT_EQ(vectorCalls().size(), 1u);
        EXPECT_EQ(vectorCalls()[0].x, c.x);
        EXPECT_EQ(vectorCalls()[0].y, c.y);
        EXPECT_EQ(vectorCalls()[0].z, c.z);
        EXPECT_GE(vectorCalls()[0].vector, stack.top() - 0x8000) << "a vector on the pass's stack";
        EXPECT_LT(vectorCalls()[0].vector, stack.top());
    }
}

struct FlagsCase {
    const char* what;
    std::vector<std::pair<bool, std::uint16_t>> zones;  // covers the fire, flags
    // May be smaller than the number of records written, to show that those past the count are
    // ignored.
    std::int32_t zoneCount;
    bool sheltered;
};

TEST_F(RainPass, FlagsOfEveryCoveringZoneAreCombined) {
    const FlagsCase cases[] = {
        {"shelter and another flag", {{true, 0x0008}, {true, 0x0001}}, 2, true},
        {"shelter in the last record", {{true, 0x0001}, {false, 0x0008}, {true, 0x0008}}, 3, true},
        {"flags without the shelter bit", {{true, 0x0001}, {true, 0x0010}}, 2, false},
        {"every other bit", {{true, 0xFFF7}}, 1, false},
        {"shelter bit among others", {{true, 0x8009}}, 1, true},
        {"the shelter is elsewhere", {{false, 0x0008}, {true, 0x0001}}, 2, false},
        {"the shelter lies past the zone count", {{true, 0x0001}, {true, 0x0008}}, 1, false},
    };
    lightFire(0, 50.0f, 50.0f, 10.0f);
    loadPastCapture();
    for (const FlagsCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t j = 0; j < c.zones.size(); ++j) {
            const bool covers = c.zones[j].first;
            // The fire at (50, 50) lies in the square from 40 to 60 and outside the one from 400
            // to 420. Records left by a longer earlier case do no harm, since the zone count ends
            // before them.
            const std::int16_t corner = covers ? 40 : 400;
            writeZone(kZoneTable, j, {corner, corner, 20, 0, 0, 20, 0, 30, c.zones[j].second});
        }
        setZoneCount(c.zoneCount);
        clearRecords();
        runPass();
        EXPECT_EQ(douseCalls().size(), c.sheltered ? 0u : 1u);
    }
}

// ---- Allocation ---------------------------------------------------------------------------------

TEST_F(RainPass, PassesAllocateNothing) {
    for (std::size_t slot = 0; slot < kPoolSlots; ++slot) {
        // Even slots burn at x = 50, inside the first zone, and odd ones at x = 1050, outside
        // both, so one pass takes the sheltered and the doused path equally often.
        lightFire(slot, 50.0f + (slot % 2) * 1000.0f, 50.0f, 10.0f);  // every other one sheltered
    }
    writeZone(kZoneTable, 0, {40, 40, 20, 0, 0, 20, 0, 30, 0x0008});
    writeZone(kZoneTable, 1, {400, 400, 20, 0, 0, 20, 0, 30, 0x0001});
    setZoneCount(2);
    load();
    // Created after the load, so what the plug-in allocates while starting up does not count.
    sim::AllocationCounter counter(plugin->handle());
    // With no import redirected the counter would see nothing, and the zeros below would prove
    // nothing.
    ASSERT_GT(counter.redirectedImports(), 0u);
    runPass();  // capture
    runPass();
    setRain(0.0f);
    runPass();
    // Shows that the counted passes did real work: the middle one of the three doused the
    // unsheltered half of the pool.
    EXPECT_EQ(douseCalls().size(), kPoolSlots / 2);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.releases(), 0u);
}

}  // namespace
