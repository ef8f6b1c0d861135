// sa-plugins-check.exe --running as it ships: the stand-in game started by the test as a
// player starts it (from the game folder, from another folder, through a launcher, after the
// check-up is waiting), then read as it runs. The report is held to what the game's own
// memory holds, and the game still runs, unchanged, afterwards.

#include "patch_sites.h"
#include "watch_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Start {
    Nothing,            // no game runs
    FromGameFolder,     // as Explorer starts it
    FromAnotherFolder,  // a shortcut whose "Start in" is another folder
    ThroughLauncher,    // watch_launcher.exe starts it as a second process
    AfterTheCheck,      // a few seconds after the check-up, double-clicked, waits for it (R)
    BeforeTheCheck,     // running when the double-clicked check-up is asked to read it (R)
    Twice,              // once from the game folder, once from another folder
};

struct RunningCase {
    const char* name;
    Start start;
    DWORD exitCode;
    std::vector<std::wstring> lines;        // each printed (matchesPattern)
    std::vector<std::wstring> absent = {};  // no line matches any of these
};

void PrintTo(const RunningCase& check, std::ostream* out) { *out << check.name; }

const std::wstring kReading = L"Reading the running game ...";
const std::wstring kRunning =
    L"OK       gta_sa.exe is running (process *, from the game folder); this check reads it as it runs and changes "
    L"nothing.";
const std::wstring kWaiting =
    L"Waiting for the game: start it as you always do (Steam, a shortcut, a mod manager); this check reads it once "
    L"it has loaded and leaves it running. Press Enter to stop waiting.";

std::vector<std::wstring> neverLoadedAsStartedElsewhere() {
    std::vector<std::wstring> lines;
    for (const std::string& plugin : shippedPlugins()) {
        lines.push_back(L"NOTE     " + wide(plugin) +
                        L".asi: the game never loaded it, as the game was started in another folder (see below).");
    }
    lines.push_back(L"PROBLEM  gta_sa.exe was started in *\\elsewhere\\ (a shortcut's \"Start in\"?), not in the game "
                    L"folder, so its loader, which looks for .asi files in the folder the game is started in, did not "
                    L"find *gaitwise.asi*. Change it to the game folder, *, or start the game from there.");
    return lines;
}

const RunningCase kRunningCases[] = {
    {"StartedFromTheGameFolder", Start::FromGameFolder, 0,
     with({kReading, kRunning}, with(everyPluginInPlace(), {kNoProblems})), {L"PROBLEM*", L"*never loaded*"}},
    {"StartedFromAnotherFolder", Start::FromAnotherFolder, 1, with({kRunning}, neverLoadedAsStartedElsewhere()),
     {L"*: loaded from*"}},
    {"StartedThroughALauncher", Start::ThroughLauncher, 0, with({kRunning}, with(everyPluginInPlace(), {kNoProblems})),
     {L"PROBLEM*"}},
    // Each game process is read.
    {"TwoGamesRunning", Start::Twice, 1,
     with({kRunning}, with(everyPluginInPlace(), neverLoadedAsStartedElsewhere()))},
    {"NoGameRunning", Start::Nothing, 0,
     {kReading,
      L"NOTE     No game is running now (gta_sa.exe, gta-sa.exe or a program with one of these plug-ins loaded): "
      L"start it as you always do and run this check again, or add --wait to wait for it.",
      kNoProblems},
     {kRunning}},
    {"WaitsForThePlayersStart", Start::AfterTheCheck, 0,
     with({kOffer, kWaiting, L"The game has started; waiting until it has finished loading ...", kRunning},
          with(everyPluginInPlace(), {kNoProblems})),
     {kStarting}},
    {"ReadsARunningGameAtOnce", Start::BeforeTheCheck, 0, with({kOffer, kRunning}, everyPluginInPlace()),
     {kWaiting, kStarting}},
};

// A game process the test started, ended when the case is done.
class GameProcess {
public:
    GameProcess() = default;
    ~GameProcess() {
        if (!handle_) return;
        TerminateProcess(handle_, 99);
        WaitForSingleObject(handle_, 5000);
        CloseHandle(handle_);
    }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    void start(const std::wstring& executable, const std::wstring& folder) {
        std::wstring commandLine = L"\"" + executable + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(executable.c_str(), &commandLine[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                            folder.c_str(), &startup, &started)) {
            throw std::runtime_error("cannot start the game");
        }
        CloseHandle(started.hThread);
        handle_ = started.hProcess;
    }
    // The one process running from `folder`, started by a launcher.
    void take(const std::wstring& folder) {
        const DWORD deadline = GetTickCount() + 10000;
        std::vector<DWORD> found;
        while ((found = processesIn(folder)).empty() && GetTickCount() < deadline) Sleep(50);
        if (found.size() != 1) throw std::runtime_error("the launcher started no game");
        handle_ = OpenProcess(PROCESS_ALL_ACCESS, FALSE, found.front());
    }

    HANDLE handle() const { return handle_; }
    bool running() const { return handle_ && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }

    // The file names of the .asi files it has loaded, from its own list of modules.
    std::set<std::wstring> asiFiles() const {
        std::set<std::wstring> names;
        HMODULE modules[1024];
        DWORD needed = 0;
        if (!EnumProcessModules(handle_, modules, sizeof modules, &needed)) return names;
        for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < std::size(modules); ++i) {
            wchar_t path[MAX_PATH];
            const DWORD length = GetModuleFileNameExW(handle_, modules[i], path, MAX_PATH);
            const std::wstring name = std::wstring(path, length).substr(std::wstring(path, length).rfind(L'\\') + 1);
            if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".asi") == 0) names.insert(name);
        }
        return names;
    }

    // Waits until its list of modules has not changed for a second.
    void waitUntilLoaded() const {
        std::set<std::wstring> last = asiFiles();
        const DWORD deadline = GetTickCount() + 15000;
        for (DWORD quiet = GetTickCount(); GetTickCount() - quiet < 1000 && GetTickCount() < deadline;) {
            Sleep(100);
            const std::set<std::wstring> now = asiFiles();
            if (now != last) quiet = GetTickCount();
            last = now;
        }
    }

    // The bytes at every place a plug-in changes.
    std::vector<std::string> places() const {
        std::vector<std::string> bytes;
        for (const installcheck::PatchSite& site : installcheck::patchSites()) {
            std::string held(installcheck::siteLength(site.form), '\0');
            SIZE_T got = 0;
            ReadProcessMemory(handle_, reinterpret_cast<LPCVOID>(std::uintptr_t(site.address)), &held[0], held.size(),
                              &got);
            bytes.push_back(held.substr(0, got));
        }
        return bytes;
    }

private:
    HANDLE handle_ = nullptr;
};

class RunningCaseTest : public ::testing::TestWithParam<RunningCase> {
public:
    struct Outcome {
        CheckRun run;
        std::set<std::wstring> asiFiles;  // what the game itself lists
        bool runningAfter = false;
        bool placesUnchanged = false;
        std::string error;
    };

    // Every case at once, each in its own folder: most wait for a game to load.
    static void SetUpTestSuite() {
        std::vector<std::thread> runs;
        for (const RunningCase& check : kRunningCases) {
            runs.emplace_back([&check] {
                try {
                    outcomes()[check.name] = runCase(check);
                } catch (const std::exception& error) {
                    outcomes()[check.name].error = error.what();
                }
            });
        }
        for (std::thread& run : runs) run.join();
    }

    static Outcome runCase(const RunningCase& check) {
        GameFolder folder;
        installForWatch(folder);
        const std::wstring elsewhere = folder.path() + L"..\\elsewhere\\";
        CreateDirectoryW(elsewhere.c_str(), nullptr);
        const std::wstring executable = folder.path() + L"gta_sa.exe";
        Outcome outcome;
        GameProcess game, other;
        switch (check.start) {
        case Start::Nothing:
        case Start::AfterTheCheck: break;
        case Start::FromGameFolder:
        case Start::BeforeTheCheck: game.start(executable, folder.path()); break;
        case Start::FromAnotherFolder: game.start(executable, elsewhere); break;
        case Start::Twice:
            game.start(executable, folder.path());
            other.start(executable, elsewhere);
            other.waitUntilLoaded();
            break;
        case Start::ThroughLauncher: {
            const CheckRun launched = runProgram(binaryFile("watch_launcher.exe"),
                                                 L"\"" + executable + L"\" \"" + folder.path() + L".\"");
            if (launched.exitCode != 0) throw std::runtime_error("the launcher did not start the game");
            game.take(folder.path());
            break;
        }
        }
        if (game.handle()) game.waitUntilLoaded();
        const std::vector<std::string> before = game.handle() ? game.places() : std::vector<std::string>{};
        if (check.start == Start::AfterTheCheck || check.start == Start::BeforeTheCheck) {
            // Double-clicked: the answer R after the file report.
            RunningProgram program(kCheckProgram, folderArgument(folder.path()), "R\r\n");
            if (check.start == Start::AfterTheCheck) {
                Sleep(3000);
                game.start(executable, folder.path());
            }
            outcome.run = program.finish();
        } else {
            outcome.run = runProgram(kCheckProgram, L"--running --no-pause " + folderArgument(folder.path()));
        }
        if (game.handle()) {
            outcome.runningAfter = game.running();
            outcome.asiFiles = game.asiFiles();
            outcome.placesUnchanged = check.start == Start::AfterTheCheck || game.places() == before;
        }
        return outcome;
    }

    static std::map<std::string, Outcome>& outcomes() {
        static std::map<std::string, Outcome> all;
        return all;
    }
};

TEST_P(RunningCaseTest, ReportsWhatTheGameHoldsAndLeavesItRunning) {
    const RunningCase& check = GetParam();
    const Outcome& outcome = outcomes().at(check.name);
    ASSERT_EQ(outcome.error, "");
    const CheckRun& run = outcome.run;
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, check.exitCode) << printed(run);
    for (const std::wstring& line : check.lines) {
        EXPECT_TRUE(printsLine(run, line)) << utf8(line) << "\n" << printed(run);
    }
    for (const std::wstring& line : check.absent) {
        EXPECT_FALSE(printsLine(run, line)) << utf8(line) << "\n" << printed(run);
    }
    const auto reads = std::count_if(run.lines.begin(), run.lines.end(),
                                     [](const std::wstring& line) { return matchesPattern(line, kRunning); });
    EXPECT_EQ(reads, check.start == Start::Nothing ? 0 : check.start == Start::Twice ? 2 : 1) << printed(run);
    if (check.start == Start::Nothing) return;
    // Read, never ended, paused or changed.
    EXPECT_TRUE(outcome.runningAfter) << printed(run);
    EXPECT_TRUE(outcome.placesUnchanged) << printed(run);
    // Each shipped plug-in is told loaded exactly when the game's own list holds it.
    for (const std::string& plugin : shippedPlugins()) {
        const std::wstring file = wide(plugin) + L".asi";
        EXPECT_EQ(printsLine(run, L"* " + file + L": loaded from*"), outcome.asiFiles.count(file) == 1)
            << utf8(file) << "\n" << printed(run);
    }
}

INSTANTIATE_TEST_SUITE_P(Running, RunningCaseTest, ::testing::ValuesIn(kRunningCases),
                         [](const ::testing::TestParamInfo<RunningCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Running, CommandLinesThatDoNotGoTogether) {
    for (const std::wstring& arguments : {std::wstring(L"--watch --running"), std::wstring(L"--wait")}) {
        const CheckRun run = runProgram(kCheckProgram, arguments + L" --no-pause");
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2u) << printed(run);
    }
}

}  // namespace
