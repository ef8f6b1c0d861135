// hourchime.asi, the example plug-in, after the host's CALL at 0x5C4000: a pass within the
// hour and a pass into a new hour (one chime) against a bare CALL of the same clock update
// and the same CALL as an empty call-site event of the driver's own.

#include "benchmarks.h"

#include "call_site_event.h"

namespace {

constexpr std::uintptr_t kSite = 0x5C4000;
constexpr std::uintptr_t kCallLength = 5;
constexpr std::uintptr_t kBareSite = kSite + bench::kCopyOffset;
constexpr std::uintptr_t kEmptyEventSite = kSite + 2 * bench::kCopyOffset;
constexpr std::uintptr_t kClockUpdate = 0x5C4300;
constexpr std::uintptr_t kPlaySound = 0x5C4200;
constexpr std::uintptr_t kGameHour = 0x9C0000;
constexpr std::uint8_t kHoursPerDay = 24;

std::uint32_t clockUpdates = 0;
std::uint32_t chimes = 0;
std::uint8_t hoursPerUpdate = 0;

std::uint32_t __cdecl clockUpdate() {
    ++clockUpdates;
    auto& hour = *reinterpret_cast<volatile std::uint8_t*>(kGameHour);
    hour = static_cast<std::uint8_t>((hour + hoursPerUpdate) % kHoursPerDay);
    return 0;
}

void __cdecl playSound(std::int32_t) { ++chimes; }

void emptyHandler() noexcept {}

// The CALL at `site` and the loop behind it, the clock moving on by `hours` each pass; the
// plug-in chimes `chimesPerPass` times a pass.
bench::Contender fromSite(const char* name, std::uintptr_t site, std::uint8_t hours,
                          std::uint32_t chimesPerPass, const sim::HostStack& stack) {
    bench::Contender c;
    c.name = name;
    c.start = site;
    c.exit = site + kCallLength + bench::kCountedLoopLength;
    c.registers = sim::distinctRegisters(stack.top());
    c.prepare = [hours] {
        hoursPerUpdate = hours;
        clockUpdates = 0;
        chimes = 0;
    };
    c.verify = [chimesPerPass](std::uint32_t passes) {
        const std::string problem = bench::expectCount("clock updates", clockUpdates, passes);
        if (!problem.empty()) return problem;
        return bench::expectCount("chimes", chimes, std::uint64_t{chimesPerPass} * passes);
    };
    return c;
}

}  // namespace

void benchHourChime() {
    static sim::HostStack stack;
    sim::installStandIn(kClockUpdate, &clockUpdate);
    sim::installStandIn(kPlaySound, &playSound);
    for (const std::uintptr_t site : {kSite, kBareSite, kEmptyEventSite}) {
        sim::seedCall(site, kClockUpdate);
        bench::placeLoop(site + kCallLength, site);
    }
    host::CallSiteEvent<kEmptyEventSite>::subscribeAfter(&emptyHandler);
    if (!host::CallSiteEvent<kEmptyEventSite>::hooked()) {
        bench::fail("the empty event is not hooked");
    }

    sim::PluginLibrary plugin(sim::pluginPath("hourchime"));
    if (sim::relativeDestination(kSite) == kClockUpdate) {
        bench::fail("hourchime did not hook 0x5C4000");
    }
    hoursPerUpdate = 0;
    sim::Registers once = sim::distinctRegisters(stack.top());
    once.edi = 1;
    sim::runFrom(kSite, once);  // the first pass notes the hour

    const std::vector<bench::Contender> contenders{
        fromSite("bare CALL of the clock update", kBareSite, 0, 0, stack),
        fromSite("empty event", kEmptyEventSite, 0, 0, stack),
        fromSite("within the hour", kSite, 0, 0, stack),
        fromSite("a new hour each pass", kSite, 1, 1, stack),
    };
    const bench::Timings t = bench::timeTogether(contenders);
    const bench::Timing& bareCall = t.paths[0];
    const bench::Timing& emptyEvent = t.paths[1];

    bench::printHeading("hourchime (the example plug-in): chime after the CALL at 0x5C4000");
    bench::printComparisons(
        {
            {"empty event (one empty after handler)", emptyEvent, "bare CALL of the clock update",
             bareCall, 0},
            {"within the hour", t.paths[2], "empty event", emptyEvent, 2.0},
            {"a new hour each pass (stand-in sound routine)", t.paths[3], "empty event",
             emptyEvent, 0},
            {"within the hour", t.paths[2], "bare CALL of the clock update", bareCall, 0},
        },
        t.emptyLoop);
    bench::printLine("");
    bench::printLine(
        "Every path's CALL names the same stand-in clock update, which moves the hour on by 0 "
        "or 1 a pass; the bare CALL and the empty event run from copies of the site at "
        "0x5C5000 and 0x5C6000.");
}
