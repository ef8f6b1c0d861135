#pragma once
// Timing host code paths in the simulated host. Host code loops natively: a counted loop
// (DEC EDI; JNZ start) at a path's continuation sends control back to its start, so one
// entry with EDI = n runs the path n times, and the time stamp counter is read only around
// that entry. Paths compared with each other are timed together, one repetition of each in
// turn, so that a change of clock speed or a busy neighbour on the machine falls on all of
// them alike. Figures are time stamp counter ticks per pass, never corrected silently.

#include "simulated_host.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

constexpr std::uint32_t kPasses = 1000000;  // passes per repetition
constexpr int kRepetitions = 9;             // the median of these is reported
// A repetition of a path that fits its passes to the budget is cut below kPasses when it
// would take longer than this many ticks, judged from a first run of kCalibrationPasses.
constexpr double kTicksPerRepetition = 5.0e8;
constexpr std::uint32_t kCalibrationPasses = 100;

// Changing the code at a site between repetitions left the path there slow for millions of
// passes on the machine measured, so paths timed together never share a site whose bytes
// differ between them, and prepare() writes data only. A baseline that needs the host's
// own bytes at a patched site runs from a copy of them this far above it, at the same
// place within its page.
constexpr std::uintptr_t kCopyOffset = 0x1000;

// The loop's own length: DEC EDI (1 byte) and JNZ rel32 (6); its exit follows.
constexpr std::uintptr_t kCountedLoopLength = 7;

// Places the counted loop at `at` back to `start` and returns the address of its exit.
std::uintptr_t placeLoop(std::uintptr_t at, std::uintptr_t start);

// Writes `MOV EAX, [source]; MOV [ESP + offset], EAX` (9 bytes) at `at` and the counted
// loop behind it: a continuation that puts back a stack value the path changes, from data
// that prepare() may set. Returns the exit.
constexpr std::uintptr_t kReloadLength = 9;
std::uintptr_t placeReloadAndLoop(std::uintptr_t at, std::uintptr_t start, std::int8_t offset,
                                  std::uintptr_t source);

// One path to time: host code from `start` that comes out at `exit` (a counted loop's exit)
// with EDI counted down to 0.
struct Contender {
    std::string name;
    std::uintptr_t start = 0;
    std::uintptr_t exit = 0;
    sim::Registers registers;  // EDI is set to the passes
    // Puts the host into this path's state; runs before every repetition, untimed.
    std::function<void()> prepare;
    // Runs after every repetition with its passes: empty, or what went wrong.
    std::function<std::string(std::uint32_t passes)> verify;
    bool fitToBudget = false;  // else kPasses per repetition
};

struct Timing {
    double ticksPerPass = 0;    // median of the repetitions
    double minimumPerPass = 0;  // fastest repetition
    double maximumPerPass = 0;  // slowest repetition
    std::uint32_t passes = 0;   // per repetition
    int repetitions = 0;
};

struct Timings {
    std::vector<Timing> paths;  // in the order of the contenders
    Timing emptyLoop;           // DEC EDI; JNZ to itself, timed among them
};

// Times the contenders together: a warm-up repetition of each, then kRepetitions rounds of
// one repetition each. Stops the run when a path leaves anywhere else or fails to verify.
Timings timeTogether(const std::vector<Contender>& contenders);

// Instructions the contender's path executes from its start until it first reaches `stop`,
// counted by single-stepping one pass after `prepare`; `inside` counts those whose address
// lies in [low, high).
struct InstructionCount {
    std::uint32_t total = 0;
    std::uint32_t inside = 0;
};
struct ImageRange {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};
InstructionCount countInstructions(const Contender& contender, std::uintptr_t stop,
                                   const ImageRange& inside);

// [base, base + size of image) of a loaded library, or of the one that holds `address`.
ImageRange imageRange(HMODULE module);
ImageRange imageHolding(const void* address);

// Stops the run with a message: a benchmark whose path went wrong has no figure.
[[noreturn]] void fail(const std::string& message);

// "" when `actual` is `expected`, else a message naming `what`.
std::string expectCount(const char* what, std::uint64_t actual, std::uint64_t expected);

// ---- Report ---------------------------------------------------------------------------

// One path beside its baseline; `goal` is the largest ratio allowed, 0 for none.
struct Comparison {
    std::string path;
    Timing timing;
    std::string baselineName;
    Timing baseline;
    double goal = 0;
};

void printHeading(const std::string& title);
// The rows as a Markdown table, with ratios raw and with `emptyLoop` taken off both sides.
void printComparisons(const std::vector<Comparison>& rows, const Timing& emptyLoop);
void printLine(const std::string& text);

// printf into a std::string.
std::string format(const char* pattern, ...);

}  // namespace bench
