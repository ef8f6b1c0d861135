// Cost of one rain pass of the real rainquench.asi in the simulated host: 60 burning fires
// against 300 zone records, against the same pass with every fire out. Not a test; run it
// with scripts/bench-rainquench.sh.

#include "simulated_host.h"

#include <windows.h>

#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The site holds a five-byte CALL, so the exit is the address right after it: 0x53C077 + 5 =
// 0x53C07C.
constexpr std::uintptr_t kSite = 0x53C077;
constexpr std::uintptr_t kSiteExit = 0x53C07C;
constexpr std::uintptr_t kHookedRoutine = 0x5A3000;
constexpr std::uintptr_t kZoneTableInCode = 0x72DAFA;
constexpr std::uintptr_t kTenthSlotsInCode = 0x538BF8;
constexpr std::uintptr_t kRainAmount = 0xC81324;
constexpr std::uintptr_t kAreaNumber = 0xB72914;
constexpr std::uintptr_t kZoneCount = 0xC87AC8;
constexpr std::uintptr_t kFirePool = 0xB71F80;
constexpr std::uintptr_t kDouseRoutine = 0x5394C0;
constexpr std::uintptr_t kVectorRoutine = 0x420B10;
constexpr std::uintptr_t kZoneTable = 0x9A0000;

constexpr int kFires = 60;
constexpr int kZones = 300;
constexpr int kRepetitions = 20000;

std::uint32_t __cdecl hookedRoutine() { return 0; }
void __thiscall douse(void*, float, float, float, float, float) {}
void __thiscall makeVector(void* vector, float x, float y, float z) {
    float* v = static_cast<float*>(vector);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// A fixed pseudo-random layout, the same on every run.
std::uint32_t seed = 12345;
// Steps a linear congruential generator and returns a value from low to high, both included. The
// low eight bits are dropped because they repeat with short periods. For 20 to 200 the remainder
// is taken by 181, giving 0 to 180 on top of 20.
int randomIn(int low, int high) {
    seed = seed * 1664525u + 1013904223u;
    return low + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(high - low + 1));
}

// Must run before the first pass, which takes the zone table's address and the slot count from the
// two places in code written here. The count is stored in tens: 60 fires are written as 6.
void seedHost() {
    sim::installStandIn(kHookedRoutine, &hookedRoutine);
    sim::seedCall(kSite, kHookedRoutine);
    sim::placeExit(kSiteExit);
    sim::installStandIn(kDouseRoutine, &douse);
    sim::installStandIn(kVectorRoutine, &makeVector);
    sim::poke<std::uint32_t>(kZoneTableInCode, kZoneTable);
    sim::poke<std::uint32_t>(kTenthSlotsInCode, kFires / 10);
    sim::poke(kRainAmount, 1.0f);
    sim::poke<std::int32_t>(kAreaNumber, 0);
    sim::poke<std::int32_t>(kZoneCount, kZones);

    // Zones over the map, tall enough to contain every fire's height, so each test goes on
    // to both projections; none carries the shelter bit, so every fire is doused.
    for (int j = 0; j < kZones; ++j) {
        // Corner x and y, first edge, second edge, bottom and top height, flags. A braced list is
        // evaluated from left to right, so the random numbers fall on the same fields in every
        // run.
        const std::int16_t fields[9] = {
            static_cast<std::int16_t>(randomIn(-3000, 3000)),
            static_cast<std::int16_t>(randomIn(-3000, 3000)),
            static_cast<std::int16_t>(randomIn(20, 200)), 0,
            0, static_cast<std::int16_t>(randomIn(20, 200)),
            -100, 300, 0x0001};
        std::vector<std::uint8_t> bytes(18);
        std::memcpy(bytes.data(), fields, 18);
        sim::writeBytes(kZoneTable + 18u * j, bytes);
    }
    for (int i = 0; i < kFires; ++i) {
        // A slot takes 40 bytes, with the position at offsets 4, 8 and 12 and the strength at 28.
        // Zeroing it first leaves the fire out until setFireStrengths lights it.
        const std::uintptr_t slot = kFirePool + 40u * i;
        sim::writeBytes(slot, std::vector<std::uint8_t>(40, 0));
        sim::poke(slot + 4, static_cast<float>(randomIn(-3000, 3000)));
        sim::poke(slot + 8, static_cast<float>(randomIn(-3000, 3000)));
        sim::poke(slot + 12, static_cast<float>(randomIn(0, 50)));
    }
}

void setFireStrengths(float strength) {
    for (int i = 0; i < kFires; ++i) sim::poke(kFirePool + 40u * i + 28, strength);
}

struct Timing {
    double median;
    double minimum;
};

// Times single passes under whatever rain and fire strengths the caller has set. The 1000 untimed
// passes first warm the caches and branch predictors. Each sample also includes the cost of
// runFrom itself, which drops out when two timings are subtracted.
Timing timePasses(sim::HostStack& stack) {
    sim::Registers in;
    in.esp = stack.top();
    std::vector<std::uint64_t> cycles(kRepetitions);
    for (int warm = 0; warm < 1000; ++warm) sim::runFrom(kSite, in);
    for (auto& c : cycles) {
        // The fences keep earlier work from running into the timed stretch and the pass from
        // running out of it, since rdtsc alone does not wait for the instructions around it.
        _mm_lfence();
        const std::uint64_t start = __rdtsc();
        _mm_lfence();
        const sim::SiteExit out = sim::runFrom(kSite, in);
        _mm_lfence();
        c = __rdtsc() - start;
        // Checked after the clock is read, so the check is not timed. A pass that went astray
        // would make the figures meaningless, so the run ends.
        if (out.faulted || out.address != kSiteExit) {
            std::printf("the pass did not come back to 0x%X\n", static_cast<unsigned>(kSiteExit));
            std::exit(1);
        }
    }
    std::sort(cycles.begin(), cycles.end());
    // With 20000 sorted samples the median is element 10000, the upper of the two middle ones. It
    // is little moved by the few passes that an interrupt stretches.
    return {static_cast<double>(cycles[cycles.size() / 2]), static_cast<double>(cycles[0])};
}

}  // namespace

extern "C" __declspec(dllexport) int runHostedTests() {
    // Staying on one processor keeps both readings of a sample on the same time stamp counter, and
    // the high priority makes it rarer that another thread cuts in.
    SetThreadAffinityMask(GetCurrentThread(), 1);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    seedHost();
    sim::PluginLibrary plugin(sim::pluginPath("rainquench"));
    static sim::HostStack stack;
    sim::Registers in;
    in.esp = stack.top();
    sim::runFrom(kSite, in);  // the first pass captures the limits

    sim::poke(kRainAmount, 0.0f);
    const Timing closed = timePasses(stack);
    sim::poke(kRainAmount, 1.0f);
    setFireStrengths(0.0f);
    const Timing noFires = timePasses(stack);
    setFireStrengths(1.0f);  // the stand-in douse leaves them burning
    const Timing fires = timePasses(stack);

    std::printf("rain pass, %d slots, %d zone records, %d repetitions; cycles (median / minimum):\n",
                kFires, kZones, kRepetitions);
    std::printf("  rain gate closed         %10.0f / %10.0f\n", closed.median, closed.minimum);
    std::printf("  no burning fire          %10.0f / %10.0f\n", noFires.median, noFires.minimum);
    std::printf("  %d burning fires          %10.0f / %10.0f\n", kFires, fires.median, fires.minimum);
    std::printf("  ratio fires / no fires   %10.1f\n", fires.median / noFires.median);
    // The difference is spread over 60 x 300 = 18000 pairs, so 180000 extra cycles would print as
    // 10.00. It also carries the vector and douse calls made once per burning fire.
    std::printf("  per fire-zone pair       %10.2f cycles\n",
                (fires.median - noFires.median) / (kFires * kZones));
    std::fflush(stdout);
    return 0;
}
