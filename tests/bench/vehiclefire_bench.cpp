// vehiclefire.asi at 0x6A710E: the null and the non-null target path against the host's
// own six-byte load that the jump patch replaces.

#include "benchmarks.h"

#include "code_patch.h"
#include "vehiclefire_host.h"

namespace {

using namespace vehiclefire_host;

constexpr std::uintptr_t kTarget = kVehicle + 0x2000;

// The least any jump patch here can do, for comparison: an entry of the driver's own with
// nothing but the replaced load and the jump back, reached from a copy of the site.
constexpr std::uintptr_t kFloorSite = kSite + 2 * bench::kCopyOffset;
extern "C" const std::uintptr_t benchFloorContinuation = kFloorSite + 6;

extern "C" [[gnu::naked]] void detourFloorEntry() noexcept {
    asm volatile(
        "movl %c[kind](%%esi), %%eax\n\t"
        "jmp *%P[continuation]"
        :
        : [kind] "i"(kKindOffset), [continuation] "i"(&benchFloorContinuation));
}

// The path from `site` to the loop behind its six bytes, entered with ESI the vehicle whose
// target pointer is `target`; a fire is started on every pass exactly when it is not null.
bench::Contender fromSite(const char* name, std::uintptr_t site, std::uint32_t target,
                          const sim::HostStack& stack) {
    bench::Contender c;
    c.name = name;
    c.start = site;
    c.exit = site + kHostLoad.size() + bench::kCountedLoopLength;
    c.registers = hostRegisters(stack);
    c.prepare = [target] {
        setTarget(target);
        resetFireStarts();
    };
    c.verify = [target](std::uint32_t passes) {
        return bench::expectCount("fires started", static_cast<std::uint32_t>(fireStarts()),
                                  target != 0 ? passes : 0);
    };
    return c;
}

}  // namespace

void benchVehicleFire() {
    static sim::HostStack stack;
    constexpr std::uintptr_t kBareSite = kSite + bench::kCopyOffset;
    seedHost();
    for (const std::uintptr_t site : {kSite, kBareSite, kFloorSite}) {
        sim::writeBytes(site, kHostLoad);
        bench::placeLoop(site + kHostLoad.size(), site);
    }
    host::writeJumpPatch(kFloorSite, reinterpret_cast<const void*>(&detourFloorEntry));

    sim::PluginLibrary plugin(sim::pluginPath("vehiclefire"));
    if (sim::peek<std::uint8_t>(kSite) != 0xE9) bench::fail("vehiclefire wrote no jump patch");
    const bench::ImageRange image = bench::imageRange(plugin.handle());

    const std::vector<bench::Contender> contenders{
        fromSite("bare host load", kBareSite, 0, stack),
        fromSite("null target", kSite, 0, stack),
        fromSite("non-null target", kSite, kTarget, stack),
        fromSite("load and jump back only", kFloorSite, 0, stack),
    };
    const bench::Timings t = bench::timeTogether(contenders);
    const bench::Timing& bare = t.paths[0];

    const bench::InstructionCount bareCount =
        bench::countInstructions(contenders[0], kBareSite + 6, {});
    const bench::InstructionCount nullCount = bench::countInstructions(contenders[1], kContinuation, image);
    const bench::InstructionCount targetCount =
        bench::countInstructions(contenders[2], kContinuation, image);
    setTarget(0);

    bench::printHeading("vehiclefire: hook entry at 0x6A710E");
    bench::printComparisons(
        {
            {"null target", t.paths[1], "driver: load and jump back only", t.paths[3], 1.1},
            {"null target", t.paths[1], "bare host load", bare, 0},
            {"non-null target (stand-in fire start)", t.paths[2], "bare host load", bare, 0},
            {"driver: E9 to the load and the jump back only", t.paths[3], "bare host load", bare, 0},
        },
        t.emptyLoop);
    bench::printLine("");
    bench::printLine(bench::format(
        "Instructions executed per pass from the site to the instruction behind its six bytes "
        "(single-stepped): bare load %u; null target %u (%u in vehiclefire.asi, and the site's "
        "jump); non-null target %u (%u in vehiclefire.asi, the rest the site's jump and the "
        "stand-in fire start). The bare load and the driver's entry run from copies of the "
        "site at 0x6A810E and 0x6A910E.",
        bareCount.total, nullCount.total, nullCount.inside, targetCount.total, targetCount.inside));
}
