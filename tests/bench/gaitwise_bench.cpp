// gaitwise.asi, both hooks switched on: the walk-by-default handler on each of its paths
// and the sprint-blend handler, against the same inline patches with empty handlers.

#include "benchmarks.h"

#include "gaitwise_host.h"

#include "code_patch.h"
#include "register_entry.h"

#include <iterator>
#include <string>

namespace {

using namespace gaitwise_host;

// Kept below kFastMove, so that the limited path has something to lower. It reaches the plug-in's
// settings with one decimal, so a value such as 0.25 would arrive rounded.
constexpr float kWalkSpeed = 0.5f;
constexpr float kFastMove = 0.9f;
constexpr float kTimeStep = 1.0f;  // the host's frame time step while timing

// The baselines, each at a copy of its site: the layer's entry around a handler that does
// nothing but pick the continuation the walk handler picks most.
constexpr std::uintptr_t kEmptyWalkSite = kWalkHookSite + bench::kCopyOffset;
constexpr std::uintptr_t kEmptyWalkKept = kMoveAmountKept + bench::kCopyOffset;
constexpr std::uintptr_t kEmptySprintSite = kSprintHookSite + bench::kCopyOffset;
constexpr std::uintptr_t kEmptySprintBehind = kBehindSprintRange + bench::kCopyOffset;

void emptyWalkHandler(host::RegisterSnapshot& registers) noexcept {
    registers.continuation() = kEmptyWalkKept;
}
// Leaves the continuation alone, so a pass runs on through the rest of the patched bytes to
// kEmptySprintBehind.
void emptySprintHandler(host::RegisterSnapshot&) noexcept {}

// Where the walk continuations' loops take the move amount they put back from.
constexpr std::uintptr_t kMoveAmountSource = 0x5A5000;  // free host memory

// How the report names a host address.
std::string hex(std::uintptr_t address) {
    return bench::format("0x%X", static_cast<unsigned>(address));
}

// One case of the walk handler. The move amount, run intent and answer are inputs that prepare
// writes; `asks` and `lowered` are the expected outcome, from which verify takes its count and
// benchGaitwise the continuation to wait at.
struct WalkPath {
    std::string name;
    float moveAmount;
    float runIntent;
    std::uint32_t answer;  // of the run request test
    bool asks;
    bool lowered;
};

// The first pass reads the stack value, and each later pass the one the loop reloads from the
// source. Both must be set together, or the first pass would take a different path from the rest.
void setMoveAmount(sim::HostStack& stack, float moveAmount) {
    sim::poke(kMoveAmountSource, moveAmount);
    stack.at<float>(kMoveAmountOffset) = moveAmount;
}

// A walk path from `site`, coming out of the loop at `continuation`.
bench::Contender walkContender(const WalkPath& path, std::uintptr_t site,
                               std::uintptr_t continuation, sim::HostStack& stack) {
    bench::Contender c;
    c.name = path.name;
    c.start = site;
    // Reload (9 bytes) and loop (7) fill the first 16 bytes of the continuation, so this must
    // agree with what benchGaitwise places there.
    c.exit = continuation + bench::kReloadLength + bench::kCountedLoopLength;
    c.registers = hostRegisters(stack);
    const sim::Registers registers = c.registers;
    // The path and registers are copied, but the stack is held by reference and must outlive the
    // contender.
    c.prepare = [path, site, registers, &stack] {
        setRunIntent(path.runIntent);
        if (path.lowered) {
            // A pass with v = 0 clears the run state other paths leave set.
            setMoveAmount(stack, 0.0f);
            sim::Registers once = registers;
            // With EDI = 1 the loop at the kept continuation counts down to 0 at once and falls
            // out, so exactly one pass runs.
            once.edi = 1;
            sim::runFrom(site, once);
        }
        // Must follow the clearing pass, which needs the amount at 0 in both places.
        setMoveAmount(stack, path.moveAmount);
        setRunRequestResult(path.answer);
        clearRunRequests();
    };
    const bool asks = path.asks;
    c.verify = [asks](std::uint32_t passes) {
        const std::string what = hex(kRunRequestTest) + " asked";
        // A path asks on each pass or on none: 1000 passes must give 1000 requests or 0. Any other
        // count means that some passes took another branch.
        return bench::expectCount(what.c_str(), runRequestsAsked(), asks ? passes : 0);
    };
    return c;
}

bench::Contender sprintContender(const char* name, std::uintptr_t site, std::uintptr_t behind,
                                 bool advances, const sim::HostStack& stack) {
    bench::Contender c;
    c.name = name;
    c.start = site;
    // No reload here, unlike the walk paths: the bare loop stands right at the continuation.
    c.exit = behind + bench::kCountedLoopLength;
    c.registers = hostRegisters(stack);
    c.prepare = [] { setBlendValue(0.0f); };
    c.verify = [advances](std::uint32_t) -> std::string {
        // Prepare sets the value to 0, so any rise shows that the handler did its work; the empty
        // handler must leave it at 0.
        const bool advanced = blendValue() > 0.0f;
        return advanced == advances ? "" : "the blend value did not move as it should";
    };
    return c;
}

}  // namespace

void benchGaitwise() {
    static sim::HostStack stack;
    seedHost();
    setTimeStep(kTimeStep);
    host::writeInlinePatch<&emptyWalkHandler>(kEmptyWalkSite, kWalkHookLength);
    host::writeInlinePatch<&emptySprintHandler>(kEmptySprintSite, kSprintHookLength);
    // The empty handlers are compiled into the driver, so their instructions are counted against
    // its image, and the real handlers' against the plug-in's.
    const bench::ImageRange driver =
        bench::imageHolding(reinterpret_cast<const void*>(&emptyWalkHandler));

    // The plug-in as a player installs it, both hooks on.
    InstalledPlugin plugin(moveAnims(
        bench::format("WalkByDefault=1\nWalkSpeed=%.1f\nFixForcedWalkSprint=1\n", kWalkSpeed)));
    // A hooked site branches into the plug-in's image. Without this check, a site left alone would
    // be timed as if it were the handler.
    if (!plugin.contains(sim::relativeDestination(kWalkHookSite)) ||
        !plugin.contains(sim::relativeDestination(kSprintHookSite))) {
        bench::fail("gaitwise did not hook both sites");
    }
    const bench::ImageRange image = bench::imageHolding(
        reinterpret_cast<const void*>(sim::relativeDestination(kWalkHookSite)));
    // The handler picks between these two continuations by its data, so both need a way back to
    // the site. Without the reload, the lowering path would start its second pass from the amount
    // already lowered instead of 0.9.
    for (const std::uintptr_t continuation : {kMoveAmountKept, kMoveAmountLowered}) {
        bench::placeReloadAndLoop(continuation, kWalkHookSite, kMoveAmountOffset, kMoveAmountSource);
    }
    bench::placeReloadAndLoop(kEmptyWalkKept, kEmptyWalkSite, kMoveAmountOffset, kMoveAmountSource);
    bench::placeLoop(kBehindSprintRange, kSprintHookSite);
    bench::placeLoop(kEmptySprintBehind, kEmptySprintSite);

    const std::string asks = "walk, v > 0, asks " + hex(kRunRequestTest);
    const WalkPath paths[] = {
        {"walk, v <= 0 (run state cleared, kept)", 0.0f, 0.0f, kNoRunRequest, false, false},
        {"walk, v > 0, record float positive (run, kept)", kFastMove, 1.0f, kNoRunRequest, false,
         false},
        {asks + ": run (kept)", kFastMove, 0.0f, kRunRequest, true, false},
        {asks + ": no run, limited and lowered", kFastMove, 0.0f, kNoRunRequest, true, true},
    };
    // The order matters below: 0 is the empty walk handler, 1 the empty sprint handler, 2 the
    // sprint blend, and the walk paths follow from 3. A contender inserted before them shifts
    // every 3 + i.
    std::vector<bench::Contender> contenders{
        walkContender({"empty walk handler", kFastMove, 0.0f, kNoRunRequest, false, false},
                      kEmptyWalkSite, kEmptyWalkKept, stack),
        sprintContender("empty sprint handler", kEmptySprintSite, kEmptySprintBehind, false, stack),
        sprintContender("sprint blend", kSprintHookSite, kBehindSprintRange, true, stack),
    };
    // The walk paths share one hooked site, which is allowed because they differ only in the data
    // prepare writes and not in the bytes there.
    for (const WalkPath& path : paths) {
        contenders.push_back(walkContender(
            path, kWalkHookSite, path.lowered ? kMoveAmountLowered : kMoveAmountKept, stack));
    }
    const bench::Timings t = bench::timeTogether(contenders);

    std::vector<bench::Comparison> rows;
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        rows.push_back({paths[i].name, t.paths[3 + i], "empty handler", t.paths[0], 0});
    }
    rows.push_back({"sprint blend", t.paths[2], "empty handler", t.paths[1], 0});

    std::vector<std::string> counts;
    // Stops at the continuation and not at the contender's exit, so that the reload and the
    // counted loop stay out of the figures.
    const auto count = [&](const bench::Contender& c, std::uintptr_t stop,
                           const bench::ImageRange& range, const char* where) {
        const bench::InstructionCount n = bench::countInstructions(c, stop, range);
        counts.push_back(bench::format("%s: %u (%u in %s)", c.name.c_str(), n.total, n.inside, where));
    };
    count(contenders[0], kEmptyWalkKept, driver, "the driver");
    count(contenders[1], kEmptySprintBehind, driver, "the driver");
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        // The stop must be the continuation this path really takes: the limited path never reaches
        // kMoveAmountKept in its pass, nor the others kMoveAmountLowered.
        count(contenders[3 + i], paths[i].lowered ? kMoveAmountLowered : kMoveAmountKept, image,
              kPluginFile);
    }
    count(contenders[2], kBehindSprintRange, image, kPluginFile);

    bench::printHeading("gaitwise: walk-by-default hook at " + hex(kWalkHookSite) +
                        ", sprint-blend fix at " + hex(kSprintHookSite));
    bench::printComparisons(rows, t.emptyLoop);
    bench::printLine("");
    // The last argument is what remains of the sprint site once the branch at its start is taken
    // off.
    bench::printLine(bench::format(
        "The empty handlers run from copies of the sites at %s and %s. Instructions executed per "
        "pass from the site to the continuation (single-stepped; the total counts the site's "
        "CALL, the %u bytes 0x90 the sprint fix runs through and any stand-in):",
        hex(kEmptyWalkSite).c_str(), hex(kEmptySprintSite).c_str(),
        static_cast<unsigned>(kSprintHookLength - host::kRelativeBranchLength)));
    bench::printLine("");
    for (const std::string& line : counts) bench::printLine("- " + line);
}
