/*
 * Times machine code in the simulated host in time stamp counter ticks per pass, and counts the
 * instructions of one pass by single-stepping it. A contender names where to enter, where it must
 * leave and its starting registers, and its code counts the passes down in EDI. timeTogether sizes
 * the runs, warms them up and takes them in turn beside an empty loop; printComparisons sets the
 * results against baselines. A fault, a wrong exit or a failed check ends the process through
 * fail.
 */
#include "bench_timing.h"

#include <windows.h>

#include <x86intrin.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

namespace {

constexpr std::uintptr_t kEmptyLoop = 0x5A1000;  // free host memory
constexpr std::uint32_t kTrapFlag = 0x100;

}  // namespace

std::uintptr_t placeLoop(std::uintptr_t at, std::uintptr_t start) {
    sim::placeCountedLoop(at, start);
    return at + kCountedLoopLength;
}

std::uintptr_t placeReloadAndLoop(std::uintptr_t at, std::uintptr_t start, std::int8_t offset,
                                  std::uintptr_t source) {
    // Encodes MOV EAX,[source] and MOV [ESP+offset],EAX, which refill a stack slot before the next
    // pass and overwrite EAX. The address goes in low byte first: 0x00C17044 becomes 44 70 C1 00.
    // The two take 5 + 4 = 9 bytes, so kReloadLength has to be 9 for the loop to follow directly.
    std::vector<std::uint8_t> reload{0xA1};
    for (int i = 0; i < 4; ++i) reload.push_back(static_cast<std::uint8_t>(source >> (8 * i)));
    for (const std::uint8_t byte : {0x89, 0x44, 0x24}) reload.push_back(byte);
    reload.push_back(static_cast<std::uint8_t>(offset));
    sim::writeBytes(at, reload);
    return placeLoop(at + kReloadLength, start);
}

void fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "benchmark stopped: %s\n", message.c_str());
    std::exit(1);
}

// An empty result means the counts agree, which is how runOnce reads a contender's verify.
std::string expectCount(const char* what, std::uint64_t actual, std::uint64_t expected) {
    if (actual == expected) return "";
    return format("%s: %llu, not %llu", what, static_cast<unsigned long long>(actual),
                  static_cast<unsigned long long>(expected));
}

std::string format(const char* pattern, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

namespace {

std::uint64_t runOnce(const Contender& contender, std::uint32_t passes) {
    sim::Registers registers = contender.registers;
    registers.edi = passes;
    if (contender.prepare) contender.prepare();
    // The fences keep work from drifting across the counter readings, so prepare stays outside the
    // measured span and the tested code inside it. Entering and leaving through sim::runFrom is
    // measured too, spread over the passes.
    _mm_lfence();
    const std::uint64_t begin = __rdtsc();
    _mm_lfence();
    const sim::SiteExit out = sim::runFrom(contender.start, registers);
    _mm_lfence();
    const std::uint64_t end = __rdtsc();
    const char* name = contender.name.c_str();
    if (out.faulted) {
        fail(format("%s: fault 0x%lX at 0x%X", name, out.faultCode,
                    static_cast<unsigned>(out.faultAddress)));
    }
    // Leaving at the right address with EDI above zero would mean fewer passes than the ticks are
    // divided by, and so too low a figure.
    if (out.address != contender.exit || out.registers.edi != 0) {
        fail(format("%s: left at 0x%X with EDI %u, not at 0x%X with EDI 0", name,
                    static_cast<unsigned>(out.address), out.registers.edi,
                    static_cast<unsigned>(contender.exit)));
    }
    if (contender.verify) {
        const std::string problem = contender.verify(passes);
        if (!problem.empty()) fail(format("%s: %s", name, problem.c_str()));
    }
    return end - begin;
}

const Contender& emptyLoopContender() {
    static const Contender contender = [] {
        // Static because the registers kept in the contender point into this stack on later runs.
        static sim::HostStack stack;  // for the exit's CALL
        Contender c;
        c.name = "empty loop";
        c.start = kEmptyLoop;
        c.exit = placeLoop(kEmptyLoop, kEmptyLoop);
        c.registers = sim::distinctRegisters(stack.top());
        return c;
    }();
    return contender;
}

std::uint32_t passesFor(const Contender& contender) {
    if (!contender.fitToBudget) return kPasses;
    // The first run's ticks are dropped, as cold caches could inflate them; the second gives the
    // estimate. At 50 ticks a pass the count is kTicksPerRepetition / 50, held between
    // kCalibrationPasses and kPasses.
    runOnce(contender, kCalibrationPasses);
    const double perPass =
        static_cast<double>(runOnce(contender, kCalibrationPasses)) / kCalibrationPasses;
    const double fit = kTicksPerRepetition / std::max(perPass, 1.0);
    return static_cast<std::uint32_t>(
        std::clamp(fit, static_cast<double>(kCalibrationPasses), static_cast<double>(kPasses)));
}

}  // namespace

Timings timeTogether(const std::vector<Contender>& contenders) {
    std::vector<const Contender*> all{&emptyLoopContender()};
    for (const Contender& contender : contenders) all.push_back(&contender);
    std::vector<std::uint32_t> passes;
    for (const Contender* contender : all) passes.push_back(passesFor(*contender));
    for (std::size_t i = 0; i < all.size(); ++i) runOnce(*all[i], passes[i]);  // warm-up

    std::vector<std::vector<double>> perPass(all.size());
    // Taking the paths in turn within a repetition spreads a drift in machine speed over them,
    // instead of loading it on whichever ran last.
    for (int round = 0; round < kRepetitions; ++round) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            perPass[i].push_back(static_cast<double>(runOnce(*all[i], passes[i])) / passes[i]);
        }
    }
    std::vector<Timing> timings;
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::sort(perPass[i].begin(), perPass[i].end());
        Timing timing;
        // The middle of the sorted figures: index 2 of 5, or the upper of the two middle ones for
        // an even number.
        timing.ticksPerPass = perPass[i][perPass[i].size() / 2];
        timing.minimumPerPass = perPass[i].front();
        timing.maximumPerPass = perPass[i].back();
        timing.passes = passes[i];
        timing.repetitions = kRepetitions;
        timings.push_back(timing);
    }
    Timings result;
    result.emptyLoop = timings.front();
    // Entry 0 is the empty loop; the rest keep the order of the contenders passed in.
    result.paths.assign(timings.begin() + 1, timings.end());
    return result;
}

// ---- Single-stepping --------------------------------------------------------------------

namespace {

// Shared by countInstructions, which fills it before a run, and stepOnce, which updates it during
// the run; it holds one count at a time.
struct Trace {
    bool active = false;
    bool started = false;
    std::uintptr_t start = 0, stop = 0, low = 0, high = 0;
    InstructionCount count;
} trace;

// Called with Eip on the instruction about to run. Counting begins with the one at start and ends
// short of the one at stop, so a path of start, one more instruction, then stop gives 2. Steps
// before start are passed over uncounted.
LONG CALLBACK stepOnce(EXCEPTION_POINTERS* info) {
    if (!trace.active || info->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    CONTEXT& context = *info->ContextRecord;
    const std::uintptr_t next = context.Eip;  // the instruction about to run
    if (!trace.started && next == trace.start) trace.started = true;
    if (trace.started && next == trace.stop) {
        trace.active = false;
        context.EFlags &= ~kTrapFlag;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (trace.started) {
        ++trace.count.total;
        if (next >= trace.low && next < trace.high) ++trace.count.inside;
    }
    context.EFlags |= kTrapFlag;
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

InstructionCount countInstructions(const Contender& contender, std::uintptr_t stop,
                                   const ImageRange& inside) {
    // Registered once, ahead of the vectored handlers already there, and left in place; while
    // trace is inactive it passes exceptions on.
    static const PVOID handler = AddVectoredExceptionHandler(1, &stepOnce);
    (void)handler;
    if (contender.prepare) contender.prepare();
    trace = Trace{true, false, contender.start, stop, inside.low, inside.high, {}};
    sim::Registers registers = contender.registers;
    registers.edi = 1;
    registers.eflags |= kTrapFlag;
    const sim::SiteExit out = sim::runFrom(contender.start, registers);
    // A trace still active here never reached stop, so its count would be incomplete.
    if (out.faulted || trace.active) {
        fail(format("%s: single-stepping failed", contender.name.c_str()));
    }
    return trace.count;
}

ImageRange imageRange(HMODULE module) {
    // A module handle is the image's base address, and e_lfanew is the offset from there to the NT
    // headers. The end of the range is exclusive, as stepOnce's comparison expects.
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    return {base, base + nt->OptionalHeader.SizeOfImage};
}

ImageRange imageHolding(const void* address) {
    HMODULE module = nullptr;
    // The flags make the call take the pointer as an address inside a module, not as a name, and
    // leave the reference count alone, so nothing has to be freed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &module);
    return imageRange(module);
}

// ---- Report -------------------------------------------------------------------------------

void printHeading(const std::string& title) { std::printf("\n### %s\n\n", title.c_str()); }

void printLine(const std::string& text) { std::printf("%s\n", text.c_str()); }

void printComparisons(const std::vector<Comparison>& rows, const Timing& emptyLoop) {
    const double loop = emptyLoop.ticksPerPass;
    std::printf("| path | passes x reps | ticks/pass (less loop) | baseline | ticks/pass (less loop) | ratio | ratio less loop | goal |\n");
    std::printf("|---|---|---:|---|---:|---:|---:|---|\n");
    for (const Comparison& row : rows) {
        // With a loop of 2 ticks, 30 against 12 gives 2.50 raw and 28 / 10 = 2.80 less loop; a
        // goal of 2.6 is then met raw but missed less loop.
        const double raw = row.timing.ticksPerPass / row.baseline.ticksPerPass;
        const double netBaseline = row.baseline.ticksPerPass - loop;
        // Below a tick the baseline less the loop is noise, and a ratio over it means nothing.
        const bool netMeaningful = netBaseline >= 1.0;
        // May be infinite or meaningless when the baseline is close to the loop; netMeaningful
        // keeps it out of the table then.
        const double net = (row.timing.ticksPerPass - loop) / netBaseline;
        std::string goal = "-";
        if (row.goal > 0) {
            goal = format("<= %.1fx: %s raw", row.goal, raw <= row.goal ? "met" : "MISSED");
            if (netMeaningful) {
                goal += format(", %s less loop", net <= row.goal ? "met" : "MISSED");
            }
        }
        std::printf("| %s | %u x %d | %.2f (%.2f) | %s | %.2f (%.2f) | %.2f | %s | %s |\n",
                    row.path.c_str(), row.timing.passes, row.timing.repetitions,
                    row.timing.ticksPerPass, row.timing.ticksPerPass - loop,
                    row.baselineName.c_str(), row.baseline.ticksPerPass, netBaseline, raw,
                    netMeaningful ? format("%.2f", net).c_str() : "n/a", goal.c_str());
    }
    std::fflush(stdout);
}

}  // namespace bench
