// rainquench.asi after the host's CALL at 0x53C077: the two failing gates against an empty
// call-site event and the bare CALL, and the full pass over a grid of burning fires and
// zone records, fitted to ticks = a + b*fires + c*fires*zones.

#include "benchmarks.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uintptr_t kSite = 0x53C077;
constexpr std::uintptr_t kBehindSite = 0x53C07C;
constexpr std::uintptr_t kZoneTableInCode = 0x72DAFA;
constexpr std::uintptr_t kTenthSlotsInCode = 0x538BF8;
constexpr std::uintptr_t kRainAmount = 0xC81324;
constexpr std::uintptr_t kAreaNumber = 0xB72914;
constexpr std::uintptr_t kZoneCount = 0xC87AC8;
constexpr std::uintptr_t kFirePool = 0xB71F80;
constexpr std::uintptr_t kDouseRoutine = 0x5394C0;
constexpr std::uintptr_t kVectorRoutine = 0x420B10;
constexpr std::uintptr_t kZoneTable = 0x9A0000;
constexpr std::uintptr_t kFireSlotSize = 40;
constexpr std::uintptr_t kFireStrength = 28;
constexpr std::size_t kZoneRecordSize = 18;

constexpr int kSlots = 60;  // every pass visits all of them; the first `fires` burn
constexpr std::array<int, 5> kFires{0, 10, 20, 40, 60};
constexpr std::array<int, 4> kZones{0, 50, 100, 300};

std::uint32_t douses = 0;
void __thiscall douse(void*, float, float, float, float, float) { ++douses; }
void __thiscall makeVector(void* vector, float x, float y, float z) {
    float* v = static_cast<float*>(vector);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// A fixed pseudo-random layout, the same on every run.
std::uint32_t seed = 12345;
int randomIn(int low, int high) {
    seed = seed * 1664525u + 1013904223u;
    return low + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(high - low + 1));
}

// Zones over the map, tall enough to hold every fire's height, so each test goes on to
// both projections; none carries the shelter bit, so every burning fire is doused.
void seedZones() {
    for (int j = 0; j < kZones.back(); ++j) {
        const std::int16_t fields[9] = {static_cast<std::int16_t>(randomIn(-3000, 3000)),
                                        static_cast<std::int16_t>(randomIn(-3000, 3000)),
                                        static_cast<std::int16_t>(randomIn(20, 200)), 0,
                                        0, static_cast<std::int16_t>(randomIn(20, 200)),
                                        -100, 300, 0x0001};
        std::vector<std::uint8_t> bytes(kZoneRecordSize);
        std::memcpy(bytes.data(), fields, kZoneRecordSize);
        sim::writeBytes(kZoneTable + kZoneRecordSize * j, bytes);
    }
}

// Fires in one spot see the same zones the same way, so every fire-zone pair costs alike;
// scattered fires each see the zones their own way (the layout of the earlier figure).
enum class FireLayout { OneSpot, Scattered };

void placeFires(FireLayout layout) {
    for (int i = 0; i < kSlots; ++i) {
        const std::uintptr_t slot = kFirePool + kFireSlotSize * i;
        sim::writeBytes(slot, std::vector<std::uint8_t>(kFireSlotSize, 0));
        const bool scattered = layout == FireLayout::Scattered;
        sim::poke(slot + 4, scattered ? static_cast<float>(randomIn(-3000, 3000)) : 0.0f);
        sim::poke(slot + 8, scattered ? static_cast<float>(randomIn(-3000, 3000)) : 0.0f);
        sim::poke(slot + 12, scattered ? static_cast<float>(randomIn(0, 50)) : 10.0f);
    }
}

void setBurningFires(int fires) {
    for (int i = 0; i < kSlots; ++i) {
        sim::poke(kFirePool + kFireSlotSize * i + kFireStrength, i < fires ? 1.0f : 0.0f);
    }
}

struct GridPoint {
    int fires;
    int zones;
    bench::Timing timing;
};

struct Fit {
    double a, b, c;
    double rSquared;         // of the raw figures
    double largestResidual;  // relative, either sign
};

double predicted(const Fit& fit, const GridPoint& p) {
    return fit.a + fit.b * p.fires + fit.c * p.fires * p.zones;
}

// Least squares over t = a + b*f + c*f*z by the normal equations, each point weighted by
// 1/t^2: the figures span three orders of magnitude, and unweighted the largest passes
// would decide a and b alone.
Fit fitGrid(const std::vector<GridPoint>& points) {
    double m[3][4] = {};
    for (const GridPoint& p : points) {
        const double t = p.timing.ticksPerPass;
        const double weight = 1.0 / (t * t);
        const double x[3] = {1.0, static_cast<double>(p.fires),
                             static_cast<double>(p.fires) * p.zones};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += weight * x[r] * x[c];
            m[r][3] += weight * x[r] * t;
        }
    }
    for (int pivot = 0; pivot < 3; ++pivot) {
        for (int r = 0; r < 3; ++r) {
            if (r == pivot) continue;
            const double factor = m[r][pivot] / m[pivot][pivot];
            for (int c = 0; c < 4; ++c) m[r][c] -= factor * m[pivot][c];
        }
    }
    Fit fit{m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2], 0, 0};
    double mean = 0;
    for (const GridPoint& p : points) mean += p.timing.ticksPerPass;
    mean /= points.size();
    double residual = 0, total = 0;
    for (const GridPoint& p : points) {
        const double t = p.timing.ticksPerPass;
        residual += (t - predicted(fit, p)) * (t - predicted(fit, p));
        total += (t - mean) * (t - mean);
        const double relative = (t - predicted(fit, p)) / predicted(fit, p);
        if (std::fabs(relative) > std::fabs(fit.largestResidual)) fit.largestResidual = relative;
    }
    fit.rSquared = 1.0 - residual / total;
    return fit;
}

sim::HostStack& hostStack() {
    static sim::HostStack stack;
    return stack;
}

// The hooked site with this rain amount, area number, burning fires and zone count. With
// `fitToBudget`, its passes per repetition are cut to the budget.
bench::Contender atSite(std::string name, float rain, std::int32_t area, int fires, int zones,
                        bool fitToBudget = false) {
    bench::Contender c;
    c.name = std::move(name);
    c.start = kSite;
    c.exit = kBehindSite + bench::kCountedLoopLength;
    c.registers = sim::distinctRegisters(hostStack().top());
    c.fitToBudget = fitToBudget;
    c.prepare = [rain, area, fires, zones] {
        sim::poke(kRainAmount, rain);
        sim::poke(kAreaNumber, area);
        setBurningFires(fires);
        sim::poke<std::int32_t>(kZoneCount, zones);
        douses = 0;
        hostRoutineRuns = 0;
    };
    c.verify = [fires](std::uint32_t passes) {
        const std::string problem = bench::expectCount("host routine runs", hostRoutineRuns, passes);
        if (!problem.empty()) return problem;
        return bench::expectCount("douses", douses, static_cast<std::uint64_t>(fires) * passes);
    };
    return c;
}

// Times the full pass over the grid with the fires laid out as given, all points
// together, and prints the figures, the fit and 60 fires x 300 zones against no fire.
void runGrid(FireLayout layout, const char* title) {
    placeFires(layout);
    std::vector<bench::Contender> contenders;
    std::vector<GridPoint> grid;
    for (const int fires : kFires) {
        for (const int zones : kZones) {
            contenders.push_back(atSite(bench::format("%d fires x %d zones", fires, zones),
                                        1.0f, 0, fires, zones, true));
            grid.push_back({fires, zones, {}});
        }
    }
    const bench::Timings t = bench::timeTogether(contenders);
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i].timing = t.paths[i];
    const Fit fit = fitGrid(grid);

    bench::printLine("");
    bench::printLine(bench::format("Full pass, %s. Ticks per pass (median of %d repetitions), "
                                   "the fit's value and the residual relative to it:",
                                   title, bench::kRepetitions));
    bench::printLine("");
    bench::printLine("| fires | zones | passes x reps | ticks/pass | fitted | residual | ticks per pair above 0 fires |");
    bench::printLine("|---:|---:|---|---:|---:|---:|---:|");
    const double noFire = grid[0].timing.ticksPerPass;
    for (const GridPoint& p : grid) {
        const double pairs = static_cast<double>(p.fires) * p.zones;
        bench::printLine(bench::format(
            "| %d | %d | %u x %d | %.0f | %.0f | %+.1f%% | %s |", p.fires, p.zones,
            p.timing.passes, p.timing.repetitions, p.timing.ticksPerPass, predicted(fit, p),
            100.0 * (p.timing.ticksPerPass - predicted(fit, p)) / predicted(fit, p),
            pairs > 0 ? bench::format("%.2f", (p.timing.ticksPerPass - noFire) / pairs).c_str()
                      : "-"));
    }
    const GridPoint& none = grid[kZones.size() - 1];  // 0 fires x 300 zones
    const GridPoint& most = grid.back();               // 60 fires x 300 zones
    bench::printLine("");
    bench::printLine(bench::format(
        "Fit (weights 1/ticks^2) ticks = a + b*fires + c*fires*zones: a = %.1f, b = %.1f per "
        "burning fire, c = %.2f per fire-zone pair; R^2 = %.6f; largest residual %+.1f%%.",
        fit.a, fit.b, fit.c, fit.rSquared, 100.0 * fit.largestResidual));
    bench::printLine(bench::format(
        "60 fires x 300 zones: %.0f ticks per pass against %.0f with no fire burning (ratio "
        "%.0f); the difference over the 18000 pairs: %.2f ticks per fire-zone pair.",
        most.timing.ticksPerPass, none.timing.ticksPerPass,
        most.timing.ticksPerPass / none.timing.ticksPerPass,
        (most.timing.ticksPerPass - none.timing.ticksPerPass) / (60.0 * 300.0)));
}

}  // namespace

void benchRainPass() {
    const EventBaselines& events = eventBaselines();
    installHostRoutineWithoutArguments();
    sim::seedCall(kSite, kHostRoutineWithoutArguments);
    bench::placeLoop(kBehindSite, kSite);
    sim::installStandIn(kDouseRoutine, &douse);
    sim::installStandIn(kVectorRoutine, &makeVector);
    sim::poke<std::uint32_t>(kZoneTableInCode, kZoneTable);
    sim::poke<std::uint32_t>(kTenthSlotsInCode, kSlots / 10);
    seedZones();
    placeFires(FireLayout::OneSpot);

    sim::PluginLibrary plugin(sim::pluginPath("rainquench"));
    if (sim::relativeDestination(kSite) == kHostRoutineWithoutArguments) {
        bench::fail("rainquench did not hook 0x53C077");
    }
    sim::Registers once = sim::distinctRegisters(hostStack().top());
    once.edi = 1;
    sim::runFrom(kSite, once);  // the first pass captures the limits

    const std::vector<bench::Contender> contenders{
        events.bareCall,
        events.emptyEvent,
        atSite("rain gate fails", 0.0f, 0, 0, 0),
        atSite("area gate fails", 1.0f, 1, 0, 0),
    };
    const bench::Timings t = bench::timeTogether(contenders);
    const bench::Timing& bareCall = t.paths[0];
    const bench::Timing& emptyEvent = t.paths[1];

    bench::printHeading("rainquench: rain pass after the CALL at 0x53C077");
    bench::printComparisons(
        {
            {"empty event (one empty after handler)", emptyEvent, "bare host CALL", bareCall, 0},
            {"rain gate fails (rain 0)", t.paths[2], "empty event", emptyEvent, 2.0},
            {"area gate fails (area 1)", t.paths[3], "empty event", emptyEvent, 2.0},
            {"rain gate fails (rain 0)", t.paths[2], "bare host CALL", bareCall, 0},
            {"area gate fails (area 1)", t.paths[3], "bare host CALL", bareCall, 0},
        },
        t.emptyLoop);

    bench::printLine("");
    bench::printLine(bench::format(
        "The full pass visits %d slots, of which the first `fires` burn; each burning fire is "
        "tested against the first `zones` zone records (none shelters) and doused by a "
        "stand-in. The points of a grid are timed together.", kSlots));
    runGrid(FireLayout::OneSpot, "every fire at (0, 0, 10)");
    runGrid(FireLayout::Scattered, "fires scattered over the map");
}
