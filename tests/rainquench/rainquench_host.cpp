#include "rainquench_host.h"

#include "host_values.h"

#include <cstring>

namespace rainquench_host {

namespace {

constexpr std::uint32_t kUs10Probe = 0x53EC8B55;

std::string log;
std::vector<DouseCall> douseRecords;
std::vector<VectorCall> vectorRecords;
std::size_t douseCount = 0;
std::size_t hookedCount = 0;
bool recording = true;
std::uint32_t routineResult = kHookedResult;
std::function<void(std::size_t)> douseHook;

void note(char routine) {
    if (log.size() < kRecordCapacity) log += routine;
}

// Recording and the hook stay out of line, so that a stand-in that only counts runs a few
// instructions: the benchmarks time the plug-in, not the stand-ins.
[[gnu::noinline]] void recordDouse(void* manager, float x, float y, float z, float range,
                                   float strength) {
    note('D');
    if (douseRecords.size() < kRecordCapacity) {
        // The cast to 32 bits compiles only where pointers are 32 bits wide. Range and strength
        // are kept as bit patterns, so a comparison is exact.
        douseRecords.push_back({reinterpret_cast<std::uint32_t>(manager), x, y, z,
                                sim::floatBits(range), sim::floatBits(strength)});
    }
}

// The count has already gone up, so the hook gets a zero-based number: 0 for the first douse since
// clearRecords.
[[gnu::noinline]] void runDouseHook() { douseHook(douseCount - 1); }

[[gnu::noinline]] void recordVector(void* vector, float x, float y, float z) {
    note('V');
    if (vectorRecords.size() < kRecordCapacity) {
        vectorRecords.push_back({reinterpret_cast<std::uint32_t>(vector), x, y, z});
    }
}

std::uint32_t __cdecl hookedRoutineStandIn() {
    ++hookedCount;
    if (recording) note('R');
    return routineResult;
}

void __thiscall douseStandIn(void* manager, float x, float y, float z, float range, float strength) {
    ++douseCount;
    if (recording) recordDouse(manager, x, y, z, range, strength);
    // Calling an empty std::function throws, hence the test. The hook comes last, so it sees this
    // call already counted and, with recording on, recorded.
    if (douseHook) runDouseHook();
}

void __thiscall vectorStandIn(void* vector, float x, float y, float z) {
    if (recording) recordVector(vector, x, y, z);
    // The store happens with recording off too, because the caller's vector must hold the
    // coordinates afterwards.
    float* v = static_cast<float*>(vector);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// The host the tests of all plug-ins seed: one fire burns, in slot 0.
void seedHostWithAFire() {
    // Seeding zeroes the whole pool, so the fire has to be lit after it.
    seedHost();
    lightFire(0, 100.0f, 100.0f, 10.0f);
}

testing::AssertionResult behaves(sim::HostStack& stack) {
    // Douses made earlier stay in the count, so only the difference over the two passes is judged.
    const std::size_t before = douseCount;
    for (int i = 0; i < 2; ++i) {  // the first pass after the load only captures the limits
        const sim::SiteExit out = pass(stack);
        if (out.faulted || out.address != siteExit() || out.registers.eax != routineResult) {
            return testing::AssertionFailure() << "rainquench: the host's CALL did not come back";
        }
    }
    if (douseCount != before + 1) {
        return testing::AssertionFailure() << "rainquench: " << douseCount - before
                                           << " douses instead of one";
    }
    return testing::AssertionSuccess();
}

// The pass after the capture douses the one burning fire; with no rain it douses nothing.
void captureWithOneFire(sim::HostStack& stack) { pass(stack); }

// Relies on the case's preparation having cleared the counts after its capture pass; the number of
// passes does not matter here.
testing::AssertionResult dousedNothing(int) {
    if (douseCount == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << douseCount << " douses";
}

testing::AssertionResult dousedOncePerPass(int passes) {
    if (douseCount == static_cast<std::size_t>(passes)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << douseCount << " douses for " << passes << " passes";
}

}  // namespace

std::uintptr_t baseShift() { return sim::imageShift(); }
std::uintptr_t site() { return kSite + baseShift(); }
// The CALL is one opcode byte and a four-byte displacement: without a shift, 0x53C077 gives
// 0x53C07C.
std::uintptr_t siteExit() { return site() + 5; }
std::uintptr_t areaNumber() { return kAreaNumber + baseShift(); }
std::uintptr_t versionProbe() { return kVersionProbe + baseShift(); }

void seedHost() {
    setProbe(kUs10Probe);
    sim::installStandIn(kHookedRoutine, &hookedRoutineStandIn);
    sim::seedCall(site(), kHookedRoutine);
    sim::placeExit(siteExit());
    sim::installStandIn(kDouseRoutine, &douseStandIn);
    sim::installStandIn(kVectorRoutine, &vectorStandIn);

    // 60 slots are stored as 6, so kPoolSlots has to stay a multiple of ten for the limit to match
    // the pool.
    setHostLimits(kZoneTable, kPoolSlots / 10);
    sim::setProtection(kZoneTableInCode, 4, PAGE_EXECUTE_READ);
    sim::setProtection(kTenthSlotsInCode, 4, PAGE_EXECUTE_READ);
    // 60 slots of 40 bytes are 2400 bytes, ending at 0xB728E0, below the unshifted area number at
    // 0xB72914.
    sim::writeBytes(kFireManager, std::vector<std::uint8_t>(kFireSlotSize * kPoolSlots, 0));
    sim::writeBytes(kZoneTable, std::vector<std::uint8_t>(kZoneRecordSize * kTableRecords, 0));
    sim::writeBytes(kOtherZoneTable, std::vector<std::uint8_t>(kZoneRecordSize * kTableRecords, 0));
    setRain(1.0f);
    setArea(0);
    setZoneCount(0);

    // Reserved before any pass, and clear() keeps the capacity, so appending up to the limit never
    // reallocates.
    log.reserve(kRecordCapacity);
    douseRecords.reserve(kRecordCapacity);
    vectorRecords.reserve(kRecordCapacity);
    clearRecords();
    routineResult = kHookedResult;
    douseHook = nullptr;
    recording = true;
}

void writeZone(std::uintptr_t table, std::size_t index, const Zone& z) {
    // The array order is the record's layout in host memory: nine 16-bit fields make the 18 bytes
    // of kZoneRecordSize, which memcpy relies on. The cast of flags keeps its bits.
    const std::int16_t fields[] = {z.cornerX,    z.cornerY,     z.firstEdgeX,
                                   z.firstEdgeY, z.secondEdgeX, z.secondEdgeY,
                                   z.bottom,     z.top,         static_cast<std::int16_t>(z.flags)};
    std::vector<std::uint8_t> bytes(kZoneRecordSize);
    std::memcpy(bytes.data(), fields, kZoneRecordSize);
    sim::writeBytes(table + kZoneRecordSize * index, bytes);
}

// Slot 1 lies at 0xB71FA8. Nothing checks the index, so callers keep it below kPoolSlots.
std::uintptr_t slotAddress(std::size_t slot) { return kFireManager + kFireSlotSize * slot; }

// Writes only position and strength; the slot's other bytes keep what they held.
void lightFire(std::size_t slot, float x, float y, float z, float strength) {
    sim::poke(slotAddress(slot) + kFireX, x);
    sim::poke(slotAddress(slot) + kFireY, y);
    sim::poke(slotAddress(slot) + kFireZ, z);
    sim::poke(slotAddress(slot) + kFireStrength, strength);
}

void setFireStrength(std::size_t slot, float strength) {
    sim::poke(slotAddress(slot) + kFireStrength, strength);
}

void setHostLimits(std::uintptr_t zoneTable, std::uint32_t tenthOfSlots) {
    sim::poke<std::uint32_t>(kZoneTableInCode, zoneTable);
    sim::poke<std::uint32_t>(kTenthSlotsInCode, tenthOfSlots);
}

void setRain(float amount) { sim::poke(kRainAmount, amount); }
void setArea(std::int32_t area) { sim::poke(areaNumber(), area); }
void setZoneCount(std::int32_t count) { sim::poke(kZoneCount, count); }
void setProbe(std::uint32_t value) { sim::poke(versionProbe(), value); }

// These accessors return references to the live records, so a test that needs them after
// clearRecords must copy them first.
const std::string& callLog() { return log; }
const std::vector<DouseCall>& douseCalls() { return douseRecords; }
const std::vector<VectorCall>& vectorCalls() { return vectorRecords; }
std::size_t douses() { return douseCount; }
std::size_t hookedRoutineCalls() { return hookedCount; }

// The hook, the routine's result and the recording switch stay as set; only seedHost resets those.
void clearRecords() {
    log.clear();
    douseRecords.clear();
    vectorRecords.clear();
    douseCount = 0;
    hookedCount = 0;
}

void setHookedResult(std::uint32_t result) { routineResult = result; }
std::uint32_t hookedResult() { return routineResult; }
// An empty function switches the hook off.
void setOnDouse(std::function<void(std::size_t call)> onDouse) { douseHook = std::move(onDouse); }
void setRecording(bool on) { recording = on; }

sim::Registers hostRegisters(const sim::HostStack& stack) {
    return sim::distinctRegisters(stack.top());
}

sim::SiteExit pass(sim::HostStack& stack) { return sim::runFrom(site(), hostRegisters(stack)); }

const plugin_list::PluginUnderTest& underTest() {
    static const plugin_list::PluginUnderTest plugin{
        "rainquench",
        true,
        {{kSite, 5}},
        {},
        &seedHostWithAFire,
        nullptr,
        nullptr,
        &behaves,
        {
            {"rain pass, gates failing",
             [](sim::HostStack& s) {
                 // The capture pass needs to run before the rain stops and the counts are cleared,
                 // so that the measured passes start at zero douses.
                 captureWithOneFire(s);
                 setRain(0.0f);
                 clearRecords();
             },
             [](sim::HostStack& s, int) { return pass(s); }, &dousedNothing},
            {"rain pass, dousing",
             [](sim::HostStack& s) {
                 // Rain stays at the seeded 1.0, and clearing drops whatever the capture pass
                 // counted, so douses must equal passes.
                 captureWithOneFire(s);
                 clearRecords();
             },
             [](sim::HostStack& s, int) { return pass(s); }, &dousedOncePerPass},
        },
    };
    return plugin;
}

}  // namespace rainquench_host
