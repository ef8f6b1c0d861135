// Entry of the benchmark driver: the simulated host calls runHostedTests, which runs the
// sections named after the driver on the host's command line (all when none is named) on
// one processor at raised priority and prints the figures as Markdown.

#include "benchmarks.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>

namespace {

struct Section {
    const wchar_t* name;
    void (*run)();
};
constexpr Section kSections[] = {
    {L"vehiclefire", &benchVehicleFire},
    {L"gaitwise", &benchGaitwise},
    {L"rainquench", &benchRainPass},
    {L"speedometer", &benchSpeedometer},
};

}  // namespace

extern "C" __declspec(dllexport) int runHostedTests() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    // words[0] is the host executable, words[1] the driver; then the sections.
    for (int i = 2; i < count; ++i) {
        bool known = false;
        for (const Section& section : kSections) known = known || std::wcscmp(words[i], section.name) == 0;
        if (!known) {
            std::fprintf(stderr, "no section %ls; the sections are vehiclefire, gaitwise, rainquench, speedometer\n",
                         words[i]);
            return 2;
        }
    }
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << GetCurrentProcessorNumber());
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);

    std::printf("Figures are time stamp counter ticks per pass: the median of %d repetitions, "
                "the paths of one table timed in turn. \"less loop\" takes the empty loop "
                "(DEC EDI; JNZ to itself) timed with them off both sides.\n",
                bench::kRepetitions);
    for (const Section& section : kSections) {
        bool chosen = count <= 2;
        for (int i = 2; i < count; ++i) chosen = chosen || std::wcscmp(words[i], section.name) == 0;
        if (chosen) section.run();
    }
    LocalFree(words);
    std::fflush(stdout);
    return 0;
}
