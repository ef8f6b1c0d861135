// Entry of the benchmark driver: the simulated host calls runHostedTests, which runs the
// sections named after the driver on the host's command line (all when none is named) on
// one processor at raised priority and prints the figures as Markdown. Every plug-in on the
// build's list has a section; `--check` only checks that, for the test command.

#include "benchmarks.h"
#include "built_plugins.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Section {
    const char* plugin;
    void (*run)();
};
constexpr Section kSections[] = {
    {"vehiclefire", &benchVehicleFire},
    {"gaitwise", &benchGaitwise},
    {"rainquench", &benchRainPass},
    {"speedometer", &benchSpeedometer},
    {"hourchime", &benchHourChime},
};

const Section* sectionOf(const std::string& plugin) {
    for (const Section& section : kSections) {
        if (plugin == section.plugin) return &section;
    }
    return nullptr;
}

std::string narrow(const wchar_t* text) {
    std::string result;
    for (; *text; ++text) result.push_back(static_cast<char>(*text));
    return result;
}

// A plug-in built without a section would pass unmeasured.
bool everyPluginHasASection() {
    bool complete = true;
    for (const built_plugins::BuiltPlugin& plugin : built_plugins::kPlugins) {
        if (sectionOf(plugin.name) == nullptr) {
            std::fprintf(stderr, "no benchmark section for the plug-in %s\n", plugin.name);
            complete = false;
        }
    }
    return complete;
}

}  // namespace

extern "C" __declspec(dllexport) int runHostedTests() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    // words[0] is the host executable, words[1] the driver; then the sections.
    std::vector<const Section*> chosen;
    bool checkOnly = false;
    for (int i = 2; i < count; ++i) {
        const std::string word = narrow(words[i]);
        if (word == "--check") {
            checkOnly = true;
            continue;
        }
        const Section* section = sectionOf(word);
        if (!section) {
            std::fprintf(stderr, "no section %s; the sections are named after the plug-ins\n", word.c_str());
            return 2;
        }
        chosen.push_back(section);
    }
    LocalFree(words);
    if (!everyPluginHasASection()) return 1;
    if (checkOnly) return 0;
    if (chosen.empty()) {
        for (const built_plugins::BuiltPlugin& plugin : built_plugins::kPlugins) {
            chosen.push_back(sectionOf(plugin.name));
        }
    }

    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << GetCurrentProcessorNumber());
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    std::printf("Figures are time stamp counter ticks per pass: the median of %d repetitions, "
                "the paths of one table timed in turn. \"less loop\" takes the empty loop "
                "(DEC EDI; JNZ to itself) timed with them off both sides.\n",
                bench::kRepetitions);
    for (const Section* section : chosen) section->run();
    std::fflush(stdout);
    return 0;
}
