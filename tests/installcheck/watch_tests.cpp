// sa-plugins-check.exe --watch as it ships: it starts the stand-in game from a laid-out game
// folder, sees what it loads and whether each plug-in's changes are in place, and ends it.

#include "check_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- The watch --------------------------------------------------------------------------
// sa-plugins-check.exe --watch starts the stand-in game (tests/installcheck/watch_game.c, as
// gta_sa.exe), which imports the tests' own loader watch_loader.dll: it loads the *.asi files
// of the current folder inside its DllMain, as the dinput8.dll kind does, under a name of its
// own, so that Wine never puts one of its libraries in its place.

// The programs running from `folder` (a path ending in '\').
std::vector<DWORD> processesIn(const std::wstring& folder) {
    std::vector<DWORD> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        wchar_t path[32768];
        DWORD length = 32768;
        if (QueryFullProcessImageNameW(process, 0, path, &length) &&
            CompareStringOrdinal(path, int(std::min<std::size_t>(length, folder.size())), folder.c_str(),
                                 int(folder.size()), TRUE) == CSTR_EQUAL) {
            found.push_back(entry.th32ProcessID);
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

// Ends the stand-ins a failing watch left running, so that a failure ends the test instead of
// holding it up; they are the ones this test started.
void endLeftovers(const std::vector<DWORD>& left) {
    for (const DWORD id : left) {
        const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (!process) continue;
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

// A good installation whose gta_sa.exe is the stand-in game `game`, with its loader.
void installForWatch(GameFolder& folder, const std::string& game = "watch_game.exe") {
    installGood(folder);
    folder.remove(L"dinput8.dll");
    folder.copyIn(binaryFile(game), L"gta_sa.exe");
    folder.copyIn(binaryFile("watch_loader.dll"), L"watch_loader.dll");
}

// `pattern` is the whole line, where each '*' stands for any text.
bool matchesPattern(const std::wstring& line, const std::wstring& pattern) {
    std::size_t at = 0, from = 0;
    bool first = true;
    for (;;) {
        const std::size_t star = pattern.find(L'*', from);
        const std::wstring piece = pattern.substr(from, star == std::wstring::npos ? std::wstring::npos : star - from);
        if (star == std::wstring::npos) {
            if (first) return line == piece;
            return line.size() >= at + piece.size() &&
                   line.compare(line.size() - piece.size(), piece.size(), piece) == 0;
        }
        const std::size_t found = first ? (line.compare(0, piece.size(), piece) == 0 ? 0 : std::wstring::npos)
                                        : line.find(piece, at);
        if (found == std::wstring::npos) return false;
        at = found + piece.size();
        from = star + 1;
        first = false;
    }
}

bool printsLine(const CheckRun& run, const std::wstring& pattern) {
    return std::any_of(run.lines.begin(), run.lines.end(),
                       [&](const std::wstring& line) { return matchesPattern(line, pattern); });
}

const std::wstring kStarting = L"Starting gta_sa.exe for a few seconds to watch it load ...";
const std::wstring kSettled =
    L"OK       gta_sa.exe started and had finished loading after * s; this check ended it 2.0 s later.";
const std::wstring kOffer =
    L"Press W and Enter to start the game for a few seconds and watch what it loads; Enter alone closes this window.";

std::wstring changesInPlace(const std::wstring& plugin, const std::wstring& where = L"the game folder") {
    return L"OK       " + plugin + L".asi: loaded from " + where + L"; its changes to the game are in place" +
           (plugin == L"speedometer"
                ? L" (the two texts it moves are changed once the game starts drawing, which it had not yet)."
                : L".");
}

std::vector<std::wstring> everyPluginInPlace() {
    std::vector<std::wstring> lines;
    for (const std::string& plugin : shippedPlugins()) lines.push_back(changesInPlace(wide(plugin)));
    return lines;
}

std::vector<std::wstring> with(std::vector<std::wstring> lines, const std::vector<std::wstring>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

struct WatchCase {
    const char* name;
    const char* game;                          // the stand-in copied in as gta_sa.exe
    std::function<void(GameFolder&)> arrange;  // changes the installation
    DWORD exitCode;
    std::vector<std::wstring> lines;        // each printed (matchesPattern)
    std::vector<std::wstring> absent = {};  // no line matches any of these
};

void PrintTo(const WatchCase& check, std::ostream* out) { *out << check.name; }

const WatchCase kWatchCases[] = {
    {"EachPluginLoadedAndPatched", "watch_game.exe", [](GameFolder&) {}, 0,
     with({kStarting, kSettled}, with(everyPluginInPlace(), {kNoProblems})), {L"PROBLEM*", L"NOTE*"}},
    {"EverySwitchOfGaitwiseOn", "watch_game.exe",
     [](GameFolder& game) {
         game.write(L"Gaitwise.ini", "[MoveAnims]\nWalkByDefault=1\nWalkSpeed=0.6\nFixForcedWalkSprint=1\n"
                                     "BlendProgress=2\nAnimBlendSpeed=2\n");
     },
     0, {changesInPlace(L"gaitwise"), kNoProblems}},
    {"WalkSpeedAlone", "watch_game.exe",
     [](GameFolder& game) { game.write(L"Gaitwise.ini", "[MoveAnims]\nWalkByDefault=0\nWalkSpeed=0.6\n"); }, 0,
     {changesInPlace(L"gaitwise"), kNoProblems}},
    {"NoSettingsFile", "watch_game.exe", [](GameFolder& game) { game.remove(L"Gaitwise.ini"); }, 0,
     {L"NOTE     gaitwise.asi: loaded from the game folder; it changes nothing, as it finds no Gaitwise.ini beside "
      L"it (see above).",
      changesInPlace(L"vehiclefire")}},
    {"SettingsThatChangeNothing", "watch_game.exe",
     [](GameFolder& game) { game.write(L"Gaitwise.ini", "[MoveAnims]\nWalkByDefault=0\n"); }, 0,
     {L"NOTE     gaitwise.asi: loaded from the game folder; it changes nothing, as its Gaitwise.ini keeps everything "
      L"as in the game."}},
    {"SwitchThatTurnsGaitwiseOff", "watch_game.exe",
     [](GameFolder& game) { game.write(L"Gaitwise.ini", "[MoveAnims]\nWalkByDefault = yes\n"); }, 1,
     {L"NOTE     gaitwise.asi: loaded from the game folder, but it changes nothing: a switch in its Gaitwise.ini is "
      L"not a whole number (see above)."}},
    {"PluginsInScriptsAreNeverLoaded", "watch_game.exe",
     [](GameFolder& game) {
         for (const std::string& plugin : shippedPlugins()) {
             game.rename(wide(plugin) + L".asi", L"scripts\\" + wide(plugin) + L".asi");
         }
         game.rename(L"Gaitwise.ini", L"scripts\\Gaitwise.ini");
     },
     1,
     {kSettled,
      L"PROBLEM  scripts\\gaitwise.asi: the game never loaded it, so it does nothing. Move it and its Gaitwise.ini "
      L"into the game folder, where every ASI loader looks for plug-ins.",
      L"PROBLEM  scripts\\speedometer.asi: the game never loaded it, so it does nothing. Move it into the game "
      L"folder, where every ASI loader looks for plug-ins.",
      L"PROBLEM  scripts\\rainquench.asi: the game never loaded it, so it does nothing. *",
      L"PROBLEM  scripts\\vehiclefire.asi: the game never loaded it, so it does nothing. *",
      // The file report's four lines foretold it, one a plug-in; the watch confirms each.
      L"PROBLEM  gaitwise.asi: in scripts\\, version *, but no ASI loader here reads scripts\\ *",
      L"Verdict: 8 problems found. *"},
     {L"*: loaded from*"}},
    {"OtherVersion", "watch_game_other_version.exe", [](GameFolder&) {}, 1,
     {L"PROBLEM  gta_sa.exe is not version 1.0 US *", kSettled,
      L"NOTE     gaitwise.asi: loaded from the game folder, but it changes nothing: gta_sa.exe is not version 1.0 US "
      L"(see above).",
      L"NOTE     speedometer.asi: loaded from the game folder, but it changes nothing: gta_sa.exe is not version 1.0 "
      L"US (see above).",
      L"NOTE     rainquench.asi: loaded from the game folder, but it changes nothing: *",
      L"NOTE     vehiclefire.asi: loaded from the game folder, but it changes nothing: *",
      L"Verdict: 1 problem found. *"}},
    {"CopyUnderAnotherName", "watch_game.exe",
     [](GameFolder& game) { game.copyIn(binaryFile("gaitwise.asi"), L"gaitwise (1).asi"); }, 1,
     {L"PROBLEM  gaitwise.asi was loaded twice: gaitwise* from the game folder and gaitwise* from the game folder. "
      L"Keep one of them and delete the others.",
      L"OK       gaitwise*.asi: loaded from the game folder; its changes to the game are in place."}},
    {"RenamedButStillLoadedByItsShortName", "watch_game.exe",
     [](GameFolder& game) { game.rename(L"gaitwise.asi", L"gaitwise.asix"); }, 1,
     {L"PROBLEM  gaitwise.asix: its name does not end in .asi, but Windows also knows it by a short form of its "
      L"name that does (*), so it is still loaded. *",
      L"OK       gaitwise.asix: loaded from the game folder; its changes to the game are in place."}},
    {"AnotherModChangesAPlaceAfterIt", "watch_game.exe",
     [](GameFolder& game) { game.copyIn(binaryFile("watch_other_mod.dll"), L"othermod.asi"); }, 1,
     {L"NOTE     othermod.asi: loaded from the game folder; not one of these plug-ins.",
      L"PROBLEM  vehiclefire.asi: loaded from the game folder, but another library changed the same places of the "
      L"game after it: othermod.asi (in the game folder) at 0x6A710E, so vehiclefire.asi may not work there. If it "
      L"does not work in play, keep only one of the two.",
      changesInPlace(L"rainquench")}},
    {"UnloadedAgain", "watch_game_unloads.exe", [](GameFolder&) {}, 1,
     {L"PROBLEM  vehiclefire.asi (from the game folder) was loaded and unloaded again while the game started, so it "
      L"does nothing in play. Start the game without the program that unloads it (a mod manager or another loader).",
      changesInPlace(L"gaitwise")},
     {L"*vehiclefire.asi: loaded*", L"*never loaded*"}},
    {"ExitsAtOnce", "watch_game_exits.exe", [](GameFolder&) {}, 0,
     {L"NOTE     gta_sa.exe ended by itself * s after the start, with exit code 3, before it had finished loading; by "
      L"then it had loaded *gaitwise.asi*",
      L"NOTE     gta_sa.exe ended by itself *rainquench.asi*", L"NOTE     gta_sa.exe ended by itself *speedometer.asi*",
      L"NOTE     gta_sa.exe ended by itself *vehiclefire.asi*",
      L"NOTE     Some copy protections end the game when a program watches it start: if the game runs when you start "
      L"it yourself, that is what happened here, and the file report above still stands.",
      kNoProblems},
     {L"*never loaded*", L"*: loaded from*", kSettled}},
    {"StopsWithAnError", "watch_game_crashes.exe", [](GameFolder&) {}, 1,
     {L"PROBLEM  gta_sa.exe stopped with an error * s after the start (exception 0xC0000005 in gta_sa.exe), before it "
      L"had finished loading; by then it had loaded *. Take the .asi files out one at a time, starting the game "
      L"after each, to find the one it stops with."}},
    {"TakesAnExceptionInItsOwnHandler", "watch_game_handles_exception.exe",
     [](GameFolder& game) { game.rename(L"vehiclefire.asi", L"late\\vehiclefire.asi"); }, 1,
     {kSettled, changesInPlace(L"vehiclefire", L"late\\"), changesInPlace(L"gaitwise")},
     {L"*stopped with an error*"}},
    {"KeepsLoadingPastTheLimit", "watch_game_keeps_loading.exe",
     [](GameFolder& game) { game.copyIn(binaryFile("stand_in_loader.dll"), L"watch_library.dll"); }, 0,
     with({L"NOTE     gta_sa.exe was still loading libraries 20.0 s after the start; this check ended it then and "
           L"looked at what it had loaded by that time."},
          everyPluginInPlace()),
     {kSettled}},
    {"NoExecutable", "watch_game.exe", [](GameFolder& game) { game.remove(L"gta_sa.exe"); }, 1,
     {L"NOTE     The watch cannot start the game: there is no game executable here that this check can read (see "
      L"above)."},
     {kStarting}},
    {"ExecutableThatCannotStart", "watch_game.exe",
     [](GameFolder& game) { game.write(L"gta_sa.exe", readBinaryFile("watch_game.exe").substr(0, 1024)); }, 1,
     {L"OK       gta_sa.exe: version 1.0 US.", kStarting,
      L"PROBLEM  gta_sa.exe cannot be started to watch it (*); the file report above still stands. Start the game "
      L"once as you usually do: if Windows refuses it there too, reinstall it."}},
};

// Every case runs at once, each in its own folder, since each takes the watch's 2 s of quiet
// (and one its 20 s limit); the cases then look at their own run.
class WatchCaseTest : public ::testing::TestWithParam<WatchCase> {
public:
    struct Outcome {
        CheckRun run;
        std::vector<DWORD> left;  // processes still running from the game folder afterwards
        std::map<std::wstring, std::pair<std::uint64_t, std::uint64_t>> before, after;
    };

    static void SetUpTestSuite() {
        std::vector<std::unique_ptr<GameFolder>> folders;
        for (const WatchCase& check : kWatchCases) {
            folders.push_back(std::make_unique<GameFolder>());
            installForWatch(*folders.back(), check.game);
            check.arrange(*folders.back());
            outcomes()[check.name].before = folders.back()->snapshot();
        }
        std::vector<std::thread> runs;
        for (std::size_t i = 0; i < std::size(kWatchCases); ++i) {
            runs.emplace_back([i, &folders] {
                outcomes()[kWatchCases[i].name].run =
                    runProgram(kCheckProgram, L"--watch --no-pause " + folderArgument(folders[i]->path()));
            });
        }
        for (std::thread& run : runs) run.join();
        for (std::size_t i = 0; i < std::size(kWatchCases); ++i) {
            Outcome& outcome = outcomes()[kWatchCases[i].name];
            outcome.left = processesIn(folders[i]->path());
            endLeftovers(outcome.left);
            outcome.after = folders[i]->snapshot();
        }
    }

    static std::map<std::string, Outcome>& outcomes() {
        static std::map<std::string, Outcome> all;
        return all;
    }
};

TEST_P(WatchCaseTest, PrintsItsLinesAndLeavesNoGameRunning) {
    const WatchCase& check = GetParam();
    const Outcome& outcome = outcomes().at(check.name);
    const CheckRun& run = outcome.run;
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, check.exitCode) << printed(run);
    for (const std::wstring& line : check.lines) {
        EXPECT_TRUE(printsLine(run, line)) << utf8(line) << "\n" << printed(run);
    }
    for (const std::wstring& line : check.absent) {
        EXPECT_FALSE(printsLine(run, line)) << utf8(line) << "\n" << printed(run);
    }
    EXPECT_TRUE(outcome.left.empty()) << outcome.left.size() << " processes of the game still run\n" << printed(run);
    // The game is ended while it starts: nothing of its folder is written.
    EXPECT_EQ(outcome.after, outcome.before);
    // One verdict at the end, over the file report and the watch.
    const int problems = countLinesStartingWith(run, L"PROBLEM  ");
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(countLinesStartingWith(run, L"Verdict: "), 1) << printed(run);
    EXPECT_EQ(run.lines.back(), problems == 0 ? std::wstring(kNoProblems)
                                              : L"Verdict: " + std::to_wstring(problems) +
                                                    (problems == 1 ? L" problem" : L" problems") +
                                                    L" found. Fix the lines marked PROBLEM, then run this check again.")
        << printed(run);
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchCaseTest, ::testing::ValuesIn(kWatchCases),
                         [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

// A program started with its output captured and `input` on its standard input, which it
// reads until the end; the test may look at it while it runs.
class RunningProgram {
public:
    RunningProgram(const std::wstring& program, const std::wstring& arguments, const std::string& input) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE inputRead = nullptr, inputWrite = nullptr, outputWrite = nullptr;
        CreatePipe(&inputRead, &inputWrite, &inherit, 0);
        SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
        CreatePipe(&output_, &outputWrite, &inherit, 0);
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead;
        startup.hStdOutput = outputWrite;
        startup.hStdError = outputWrite;
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        // A console of its own without a window: what a double-click gives it.
        const bool started = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                            nullptr, nullptr, &startup, &process_);
        CloseHandle(inputRead);
        CloseHandle(outputWrite);
        if (!started) throw std::runtime_error("cannot start " + utf8(program));
        DWORD written = 0;
        WriteFile(inputWrite, input.data(), DWORD(input.size()), &written, nullptr);
        CloseHandle(inputWrite);
        reader_ = std::thread([this] {
            char chunk[4096];
            for (DWORD got = 0; ReadFile(output_, chunk, sizeof chunk, &got, nullptr) && got > 0;) {
                text_.append(chunk, got);
            }
        });
    }
    ~RunningProgram() {
        if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 99);
        if (reader_.joinable()) reader_.join();
        CloseHandle(output_);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }

    DWORD id() const { return process_.dwProcessId; }
    HANDLE handle() const { return process_.hProcess; }

    // Waits up to `milliseconds` for it to end; its lines and exit code.
    CheckRun finish(DWORD milliseconds = 60000) {
        CheckRun run;
        run.finished = WaitForSingleObject(process_.hProcess, milliseconds) == WAIT_OBJECT_0;
        if (!run.finished) TerminateProcess(process_.hProcess, 99);
        reader_.join();
        GetExitCodeProcess(process_.hProcess, &run.exitCode);
        run.lines = sim::linesOf(text_);
        return run;
    }

private:
    PROCESS_INFORMATION process_{};
    HANDLE output_ = nullptr;
    std::thread reader_;
    std::string text_;
};

// Double-clicked (a console of its own, no --no-pause): after the file report it offers the
// watch in one line, and starts nothing unless the answer is W.
TEST(WatchOffer, StartsNothingWithoutTheChoice) {
    GameFolder game;
    installForWatch(game);
    for (const std::string& answer : {std::string(""), std::string("\r\n"), std::string("x\r\n"),
                                      std::string("watch\r\n")}) {
        SCOPED_TRACE("answer " + answer);
        RunningProgram program(kCheckProgram, folderArgument(game.path()), answer);
        const CheckRun run = program.finish();
        ASSERT_TRUE(run.finished) << printed(run);
        EXPECT_EQ(run.exitCode, 0u) << printed(run);
        ASSERT_FALSE(run.lines.empty());
        // The offer is the last line: then the window closes, without asking for Enter again.
        EXPECT_EQ(run.lines.back(), kOffer) << printed(run);
        EXPECT_FALSE(printsLine(run, kStarting)) << printed(run);
        const std::vector<DWORD> left = processesIn(game.path());
        EXPECT_TRUE(left.empty()) << "the game still runs";
        endLeftovers(left);
    }
}

TEST(WatchOffer, WAndEnterStartTheWatch) {
    GameFolder game;
    installForWatch(game);
    for (const std::string& answer : {std::string("W\r\n"), std::string("w\n")}) {
        SCOPED_TRACE("answer " + answer);
        RunningProgram program(kCheckProgram, folderArgument(game.path()), answer);
        const CheckRun run = program.finish();
        ASSERT_TRUE(run.finished) << printed(run);
        EXPECT_EQ(run.exitCode, 0u) << printed(run);
        const auto offer = std::find(run.lines.begin(), run.lines.end(), kOffer);
        const auto starting = std::find(run.lines.begin(), run.lines.end(), kStarting);
        ASSERT_NE(offer, run.lines.end()) << printed(run);
        EXPECT_GT(starting, offer) << printed(run);
        EXPECT_TRUE(printsLine(run, kSettled)) << printed(run);
        for (const std::wstring& line : everyPluginInPlace()) EXPECT_TRUE(printsLine(run, line)) << printed(run);
        // The file report's verdict, then the one over both, last (it would then wait for
        // Enter, which it asks for only from a console input).
        EXPECT_EQ(countLinesStartingWith(run, kNoProblems), 2) << printed(run);
        EXPECT_EQ(run.lines.back(), kNoProblems) << printed(run);
        const std::vector<DWORD> left = processesIn(game.path());
        EXPECT_TRUE(left.empty()) << "the game still runs";
        endLeftovers(left);
    }
}

// Ctrl+C in the check-up's window during the watch ends the game too; so does the check-up
// ending in any other way, killed outright among them.
TEST(Watch, EndingTheCheckUpEndsTheGame) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "Ctrl+C");
        GameFolder game;
        installForWatch(game);
        RunningProgram program(kCheckProgram, L"--watch --no-pause " + folderArgument(game.path()), "");
        const DWORD deadline = GetTickCount() + 30000;
        while (processesIn(game.path()).empty() && GetTickCount() < deadline) Sleep(20);
        ASSERT_FALSE(processesIn(game.path()).empty()) << "the game did not start";
        if (killed) {
            TerminateProcess(program.handle(), 9);
        } else {
            const CheckRun pressed =
                runProgram(binaryFile("watch_ctrl_c.exe"), std::to_wstring(program.id()));
            ASSERT_EQ(pressed.exitCode, 0u) << "Ctrl+C was not sent";
        }
        const CheckRun run = program.finish(10000);
        ASSERT_TRUE(run.finished) << printed(run);
        EXPECT_EQ(countLinesStartingWith(run, L"Verdict"), 0) << "the watch ran to its end\n" << printed(run);
        const DWORD gone = GetTickCount() + 5000;
        while (!processesIn(game.path()).empty() && GetTickCount() < gone) Sleep(20);
        const std::vector<DWORD> left = processesIn(game.path());
        EXPECT_TRUE(left.empty()) << "the game still runs";
        endLeftovers(left);
    }
}

}  // namespace
