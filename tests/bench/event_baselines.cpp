/*
 * Seeds the same host CALL at two free sites, turns one into an event with an empty handler, and
 * closes each with a counted loop. Both paths add to one counter, so prepare zeroes it before a
 * repetition and verify compares it with the passes right after. The contenders are built once and
 * handed out by reference.
 */
#include "benchmarks.h"

#include "call_site_event.h"

std::uint32_t hostRoutineRuns = 0;

namespace {

constexpr std::uintptr_t kEventSite = 0x5A2000;     // free host memory
constexpr std::uintptr_t kBareCallSite = 0x5A2100;  // free host memory
constexpr std::uintptr_t kCallLength = 5;

std::uint32_t __cdecl hostRoutine() {
    ++hostRoutineRuns;
    return 0;
}

void emptyHandler() noexcept {}

bench::Contender callAt(const char* name, std::uintptr_t site, const sim::HostStack& stack) {
    bench::Contender c;
    c.name = name;
    c.start = site;
    // The loop stands straight behind the CALL: for the site 0x5A2100 it starts at 0x5A2105 and
    // its exit is 0x5A210C.
    c.exit = bench::placeLoop(site + kCallLength, site);
    c.registers = sim::distinctRegisters(stack.top());
    c.prepare = [] { hostRoutineRuns = 0; };
    c.verify = [](std::uint32_t passes) {
        return bench::expectCount("host routine runs", hostRoutineRuns, passes);
    };
    return c;
}

}  // namespace

void installHostRoutineWithoutArguments() {
    sim::installStandIn(kHostRoutineWithoutArguments, &hostRoutine);
}

const EventBaselines& eventBaselines() {
    static const EventBaselines baselines = [] {
        // Static, because the contenders' registers go on pointing into this stack after the
        // lambda returns.
        static sim::HostStack stack;
        installHostRoutineWithoutArguments();
        sim::seedCall(kBareCallSite, kHostRoutineWithoutArguments);
        sim::seedCall(kEventSite, kHostRoutineWithoutArguments);
        // Comes after the CALL is seeded; seeding the site later would write over the hook.
        host::CallSiteEvent<kEventSite>::subscribeAfter(&emptyHandler);
        if (!host::CallSiteEvent<kEventSite>::hooked()) bench::fail("the empty event is not hooked");
        return EventBaselines{callAt("bare host CALL", kBareCallSite, stack),
                              callAt("empty event", kEventSite, stack)};
    }();
    return baselines;
}
