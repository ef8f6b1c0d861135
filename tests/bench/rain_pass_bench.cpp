// rainquench.asi after the host's CALL at the rain site: the two failing gates against an
// empty call-site event and the bare CALL, and the full pass over a grid of burning fires and
// zone records, fitted to ticks = a + b*fires + c*fires*zones.

#include "benchmarks.h"
#include "rainquench_host.h"

#include <array>
#include <cmath>

namespace {

using namespace rainquench_host;

// Every pass visits all kPoolSlots slots; the first `fires` burn.
constexpr std::array<int, 5> kFires{0, 10, 20, 40, 60};
constexpr std::array<int, 4> kZones{0, 50, 100, 300};
static_assert(kFires.back() <= static_cast<int>(kPoolSlots), "the fires burn in the pool");

// A fixed pseudo-random layout, the same on every run.
std::uint32_t seed = 12345;
int randomIn(int low, int high) {
    seed = seed * 1664525u + 1013904223u;
    return low + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(high - low + 1));
}

std::int16_t randomCoordinate(int low, int high) {
    return static_cast<std::int16_t>(randomIn(low, high));
}

// Zones over the map, tall enough to hold every fire's height, so each test goes on to
// both projections; none carries the shelter bit, so every burning fire is doused.
void seedZones() {
    for (int j = 0; j < kZones.back(); ++j) {
        const std::int16_t cornerX = randomCoordinate(-3000, 3000);
        const std::int16_t cornerY = randomCoordinate(-3000, 3000);
        const std::int16_t firstEdgeX = randomCoordinate(20, 200);
        const std::int16_t secondEdgeY = randomCoordinate(20, 200);
        writeZone(kZoneTable, j,
                  {cornerX, cornerY, firstEdgeX, 0, 0, secondEdgeY, -100, 300, 0x0001});
    }
}

// Fires in one spot see the same zones the same way, so every fire-zone pair costs alike;
// scattered fires each see the zones their own way (the layout of the earlier figure).
enum class FireLayout { OneSpot, Scattered };

// Places a fire in every slot, none burning until setBurningFires.
void placeFires(FireLayout layout) {
    for (std::size_t i = 0; i < kPoolSlots; ++i) {
        const bool scattered = layout == FireLayout::Scattered;
        const float x = scattered ? static_cast<float>(randomIn(-3000, 3000)) : 0.0f;
        const float y = scattered ? static_cast<float>(randomIn(-3000, 3000)) : 0.0f;
        const float z = scattered ? static_cast<float>(randomIn(0, 50)) : 10.0f;
        lightFire(i, x, y, z, 0.0f);
    }
}

void setBurningFires(int fires) {
    for (std::size_t i = 0; i < kPoolSlots; ++i) {
        setFireStrength(i, static_cast<int>(i) < fires ? 1.0f : 0.0f);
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
    c.start = site();
    c.exit = siteExit() + bench::kCountedLoopLength;
    c.registers = hostRegisters(hostStack());
    c.fitToBudget = fitToBudget;
    c.prepare = [rain, area, fires, zones] {
        setRain(rain);
        setArea(area);
        setBurningFires(fires);
        setZoneCount(zones);
        clearRecords();
        hostRoutineRuns = 0;
    };
    c.verify = [fires](std::uint32_t passes) {
        const std::string problem = bench::expectCount("host routine runs", hostRoutineRuns, passes);
        if (!problem.empty()) return problem;
        return bench::expectCount("douses", douses(), static_cast<std::uint64_t>(fires) * passes);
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
    seedHost();
    setRecording(false);  // the stand-ins only count, as cheaply as they can
    // The site's CALL names the baselines' routine, so that the gates are timed against the
    // same CALL.
    installHostRoutineWithoutArguments();
    sim::seedCall(site(), kHostRoutineWithoutArguments);
    bench::placeLoop(siteExit(), site());
    seedZones();
    placeFires(FireLayout::OneSpot);

    sim::PluginLibrary plugin(sim::pluginPath("rainquench"));
    if (sim::relativeDestination(site()) == kHostRoutineWithoutArguments) {
        bench::fail(bench::format("rainquench did not hook 0x%X", kSite));
    }
    sim::Registers once = hostRegisters(hostStack());
    once.edi = 1;
    sim::runFrom(site(), once);  // the first pass captures the limits

    const std::vector<bench::Contender> contenders{
        events.bareCall,
        events.emptyEvent,
        atSite("rain gate fails", 0.0f, 0, 0, 0),
        atSite("area gate fails", 1.0f, 1, 0, 0),
    };
    const bench::Timings t = bench::timeTogether(contenders);
    const bench::Timing& bareCall = t.paths[0];
    const bench::Timing& emptyEvent = t.paths[1];

    bench::printHeading(bench::format("rainquench: rain pass after the CALL at 0x%X", kSite));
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
        "stand-in. The points of a grid are timed together.", static_cast<int>(kPoolSlots)));
    runGrid(FireLayout::OneSpot, "every fire at (0, 0, 10)");
    runGrid(FireLayout::Scattered, "fires scattered over the map");
}
