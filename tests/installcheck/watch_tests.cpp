// sa-plugins-check.exe --watch as it ships: it starts the stand-in game from a laid-out game
// folder, sees what it loads and whether each plug-in's changes are in place, and ends it.

#include "watch_fixture.h"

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

struct WatchCase {
    const char* name;
    const char* game;                          // the stand-in copied in as gta_sa.exe
    std::function<void(GameFolder&)> arrange;  // changes the installation
    DWORD exitCode;
    std::vector<std::wstring> lines;        // each printed (matchesPattern)
    std::vector<std::wstring> absent = {};  // no line matches any of these
    bool lookAtHeldFiles = false;           // the files the check-up holds, 1 s into the watch
};

void PrintTo(const WatchCase& check, std::ostream* out) { *out << check.name; }

const WatchCase kWatchCases[] = {
    {"EachPluginLoadedAndPatched", "watch_game.exe", [](GameFolder&) {}, 0,
     with({kStarting, kSettled, kStartInNote}, with(everyPluginInPlace(), {kNoProblems})), {L"PROBLEM*"}},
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
      // The file report's four lines foretold it, one a plug-in; the watch confirms each, and
      // each fault is one problem.
      L"PROBLEM  gaitwise.asi: in scripts\\, version *, but no ASI loader here reads scripts\\ *",
      L"NOTE     scripts\\gaitwise.asi: the game never loaded it: no ASI loader here reads scripts\\ (see above).",
      L"NOTE     scripts\\speedometer.asi: the game never loaded it: no ASI loader here reads scripts\\ (see above).",
      L"NOTE     scripts\\rainquench.asi: the game never loaded it: *",
      L"NOTE     scripts\\vehiclefire.asi: the game never loaded it: *",
      L"Verdict: 4 problems found. *"},
     {L"*: loaded from*", L"PROBLEM  scripts\\*never loaded*", L"*Install an ASI loader*"}},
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
    // A launcher: the game it starts as a second process is watched, not the launcher that ends.
    {"LauncherStartsTheGame", "watch_game_launches.exe", [](GameFolder&) {}, 0,
     with({L"NOTE     gta_sa.exe started gta_sa.exe (from the game folder) as a second process and ended; this "
           L"check watched that one, the game.",
           kSettled},
          with(everyPluginInPlace(), {kNoProblems})),
     {L"*ended by itself*", L"*never loaded*"}},
    // A loader that runs 3 s after the start is waited for.
    {"LoaderRunsLate", "watch_game.exe",
     [](GameFolder& game) { game.copyIn(binaryFile("watch_loader_late.dll"), L"watch_loader.dll"); }, 0,
     with({kSettled}, with(everyPluginInPlace(), {kNoProblems})), {L"*never loaded*", L"PROBLEM*"}},
    // A loader later than the watch's limit: the plug-ins are not yet loaded, never "never".
    {"LoaderRunsPastTheLimit", "watch_game.exe",
     [](GameFolder& game) { game.copyIn(binaryFile("watch_loader_very_late.dll"), L"watch_loader.dll"); }, 0,
     {L"NOTE     gta_sa.exe had not loaded every plug-in its loader should load 20.0 s after the start; this check "
      L"ended it then. A loader that runs later than that is not seen here: sa-plugins-check.exe --running reads the "
      L"game as you start it.",
      L"NOTE     gaitwise.asi: the game had not loaded it yet when this check ended it (see above).",
      L"NOTE     vehiclefire.asi: the game had not loaded it yet when this check ended it (see above).", kNoProblems},
     {L"*never loaded*", kSettled}},
    // Two copies: the one whose changes are in place is named, the later one over the earlier.
    {"SecondCopyOverTheFirst", "watch_game_second_copy.exe",
     [](GameFolder& game) {
         game.copyIn(binaryFile("gaitwise.asi"), L"late\\gaitwise.asi");
         game.copyIn(binaryFile("vehiclefire.asi"), L"late\\vehiclefire.asi");
     },
     1,
     {changesInPlace(L"vehiclefire", L"late\\"),
      L"PROBLEM  vehiclefire.asi was loaded twice: vehiclefire.asi from the game folder and vehiclefire.asi from "
      L"late\\. Keep one of them and delete the others.",
      L"PROBLEM  gaitwise.asi was loaded twice: *"},
     {changesInPlace(L"vehiclefire")}},
    // A mod whose start-up never returns: the game hangs in it, it has not finished loading.
    {"HangsInAModsStartUp", "watch_game.exe",
     [](GameFolder& game) { game.copyIn(binaryFile("watch_hanging_mod.dll"), L"0hang.asi"); }, 1,
     {L"PROBLEM  gta_sa.exe hangs while it starts: 0hang.asi (from the game folder) has not finished its own "
      L"start-up * s after it was loaded, so the game never gets past it; by then it had loaded *0hang.asi*. Take "
      L"0hang.asi out of the game folder and start the game again."},
     {kSettled, L"*never loaded*", L"*was still loading*"}},
    // A mod whose start-up fails is unloaded at once: it is not in the game.
    {"FailingModIsNotLoaded", "watch_game.exe",
     [](GameFolder& game) { game.copyIn(binaryFile("watch_failing_mod.dll"), L"failing.asi"); }, 0,
     with({L"NOTE     failing.asi (from the game folder) was loaded and unloaded again, so it is not in the game; "
           L"not one of these plug-ins."},
          everyPluginInPlace()),
     {L"*failing.asi: loaded*"}},
    // An exception the game's own handler takes, then a normal end: no crash.
    {"HandlesAnExceptionThenEnds", "watch_game_handles_then_exits.exe", [](GameFolder&) {}, 0,
     {L"NOTE     gta_sa.exe ended by itself * s after the start, with exit code 0, before it had finished loading; "
      L"by then it had loaded *",
      kNoProblems},
     {L"*stopped with an error*"}},
    // A plug-in the loader's own list leaves out, as the player meant: the file report's
    // reason and a NOTE, never "Install an ASI loader".
    {"ExcludedOnPurpose", "watch_game.exe",
     [](GameFolder& game) {
         game.copyIn(binaryFile("watch_loader_excludes.dll"), L"watch_loader.dll");
         game.write(L"scripts\\gta_sa\\settings.ini", "[excludes]\r\nspeedometer.asi\r\n");
     },
     0,
     {L"NOTE     speedometer.asi: in the game folder, version *, but scripts\\gta_sa\\settings.ini * keeps "
      L"watch_loader.dll from loading it.",
      L"NOTE     speedometer.asi: the game never loaded it: the loader's list of files to leave out names it (see "
      L"above).",
      changesInPlace(L"gaitwise"), kNoProblems},
     {L"*Install an ASI loader*", L"PROBLEM*"}},
    // The file Windows hands the watch with each library's load is closed at once: held
    // open, it would keep the plug-in from being replaced while the game runs.
    {"HoldsNoLoadedFileOpen", "watch_game.exe", [](GameFolder&) {}, 0, everyPluginInPlace(), {}, true},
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

// The files of the game folder that `process` holds open, found by trying each handle value.
std::vector<std::wstring> filesHeldIn(HANDLE process, const std::wstring& folder) {
    constexpr std::uintptr_t kHighestHandle = 0x4000;
    std::vector<std::wstring> held;
    for (std::uintptr_t value = 4; value < kHighestHandle; value += 4) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            continue;
        }
        wchar_t path[MAX_PATH];
        const DWORD length = GetFileType(copy) == FILE_TYPE_DISK
                                 ? GetFinalPathNameByHandleW(copy, path, MAX_PATH, VOLUME_NAME_DOS)
                                 : 0;
        CloseHandle(copy);
        if (length == 0 || length >= MAX_PATH) continue;
        std::wstring name(path, length);
        if (name.compare(0, 4, L"\\\\?\\") == 0) name = name.substr(4);
        if (CompareStringOrdinal(name.c_str(), int(std::min(name.size(), folder.size())), folder.c_str(),
                                 int(folder.size()), TRUE) == CSTR_EQUAL) {
            held.push_back(name);
        }
    }
    return held;
}

// `folder` as the file system names it, for comparing with the paths of open files.
std::wstring finalFolderPath(const std::wstring& folder) {
    wchar_t final[MAX_PATH];
    const HANDLE opened = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const DWORD length = GetFinalPathNameByHandleW(opened, final, MAX_PATH, VOLUME_NAME_DOS);
    CloseHandle(opened);
    return length > 4 && length < MAX_PATH ? std::wstring(final + 4, length - 4) + L"\\" : folder;
}

// Every case runs at once, each in its own folder, since each takes the watch's 2 s of quiet
// (and two its 20 s limit); each lays out its folder in its own thread, so that the long
// ones start at once. The cases then look at their own run.
class WatchCaseTest : public ::testing::TestWithParam<WatchCase> {
public:
    struct Outcome {
        std::string error;  // what kept the case from running, if anything did
        CheckRun run;
        std::vector<DWORD> left;  // processes still running from the game folder afterwards
        std::vector<std::wstring> held;  // files of the game folder the check-up held open
        std::map<std::wstring, std::pair<std::uint64_t, std::uint64_t>> before, after;
    };

    static void SetUpTestSuite() {
        // Every entry exists before the threads, which then only look theirs up.
        for (const WatchCase& check : kWatchCases) outcomes()[check.name];
        std::vector<std::thread> runs;
        for (const WatchCase& check : kWatchCases) {
            runs.emplace_back([&check] {
                Outcome& outcome = outcomes().at(check.name);
                try {
                    GameFolder folder;
                    installForWatch(folder, check.game);
                    check.arrange(folder);
                    outcome.before = folder.snapshot();
                    watch(check, folder, outcome);
                    outcome.left = processesIn(folder.path());
                    endLeftovers(outcome.left);
                    outcome.after = folder.snapshot();
                } catch (const std::exception& error) {
                    outcome.error = error.what();
                }
            });
        }
        for (std::thread& run : runs) run.join();
    }

    static void watch(const WatchCase& check, const GameFolder& folder, Outcome& outcome) {
        const std::wstring arguments = L"--watch --no-pause " + folderArgument(folder.path());
        if (!check.lookAtHeldFiles) {
            outcome.run = runProgram(kCheckProgram, arguments);
            return;
        }
        RunningProgram program(kCheckProgram, arguments, "");
        const DWORD deadline = GetTickCount() + 30000;
        while (processesIn(folder.path()).empty() && GetTickCount() < deadline) Sleep(20);
        Sleep(1000);  // every library is loaded by then
        outcome.held = filesHeldIn(program.handle(), finalFolderPath(folder.path()));
        outcome.run = program.finish();
    }

    static std::map<std::string, Outcome>& outcomes() {
        static std::map<std::string, Outcome> all;
        return all;
    }
};

TEST_P(WatchCaseTest, PrintsItsLinesAndLeavesNoGameRunning) {
    const WatchCase& check = GetParam();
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
    EXPECT_TRUE(outcome.left.empty()) << outcome.left.size() << " processes of the game still run\n" << printed(run);
    std::string held;
    for (const std::wstring& name : outcome.held) held += utf8(name) + "\n";
    EXPECT_TRUE(outcome.held.empty()) << "held open:\n" << held;
    // The game is ended while it starts: nothing of its folder is written.
    EXPECT_EQ(outcome.after, outcome.before);
    // One verdict at the end, over the file report and the watch.
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(countLinesStartingWith(run, L"Verdict: "), 1) << printed(run);
    EXPECT_EQ(run.lines.back(), verdictFor(run)) << printed(run);
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchCaseTest, ::testing::ValuesIn(kWatchCases),
                         [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });


}  // namespace

