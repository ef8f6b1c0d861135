// sa-plugins-check.exe as it ships, run on game folders laid out from the release's files:
// one case per finding, each with its exit code and its line, from a good installation
// that each case breaks in one way.

#include "check_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
// ---- The case table -------------------------------------------------------------------

struct Case {
    // Becomes the last part of the gtest name, so it has to be unique in the table and may hold
    // letters, digits and underscores, nothing else.
    std::string name;
    std::function<void(GameFolder&)> arrange;  // breaks the good installation in the game folder
    // 0 when the report has no PROBLEM line and 1 when it has one or more; a NOTE leaves it at 0.
    // The code 2 for an unusable command line does not occur in this table.
    DWORD exitCode;
    std::vector<std::wstring> lines;  // each must be printed (see hasLine)
    // Plain beginnings for countLinesStartingWith, not patterns: a star at the end would be looked
    // for as a character, and the line to rule out would go unnoticed.
    std::vector<std::wstring> absent = {};  // beginnings of lines that must not be printed
};

// The one problem of a game folder without a loader.
constexpr wchar_t kNoLoader[] =
    L"PROBLEM  No ASI loader in the game folder: no .asi file is loaded. Install an ASI loader into the game "
    L"folder, as its instructions say. These plug-ins were tested with nasi-loader, a dinput8.dll "
    L"(https://github.com/anzz1/nasi-loader), and with the ASI Loader of "
    L"https://github.com/cleolibrary/ASI-Loader, a vorbisFile.dll; other ASI loaders work the same way. "
    L"sa-plugins-README.txt, under \"What you need\", says more.";

// Where a loader of the game folder alone looks.
const std::wstring kStartedFromOnly =
    L"only from the folder the game is started from: the game folder, unless a shortcut's \"Start in\" names another";

// The place is given in the report's own words: "the game folder" for the top folder, otherwise
// the relative folder with its trailing backslash, such as scripts\. The text has no star, so the
// whole line has to match.
std::wstring installedLine(const std::wstring& plugin, const std::wstring& where) {
    return L"OK       " + plugin + L".asi: in " + where + L", version " + kVersion + L".";
}

// Takes the good loader away first, so that the library under test decides whether a loader is
// found. The bytes may also be written as dinput8.dll itself, since the removal comes before the
// writing, or over one of the game's own libraries such as mss32.dll.
void withLibrary(GameFolder& game, const std::wstring& name, const std::string& bytes) {
    game.remove(L"dinput8.dll");
    game.write(name, bytes);
}

// Replaces the shipped file completely, so the line numbers in a case's expected texts count from
// the first line of its own text.
void writeSettings(GameFolder& game, const std::string& text) { game.write(L"Gaitwise.ini", text); }

std::vector<Case> executableCases() {
    return {
        {"GoodInstallationInTheGameFolder", [](GameFolder&) {}, 0,
         {L"OK       gta_sa.exe: version 1.0 US.", kEveryFolderLoader, installedLine(L"gaitwise", L"the game folder"),
          L"OK       " + kShippedSettings[0], L"OK       " + kShippedSettings[1], L"OK       " + kShippedSettings[2],
          L"OK       " + kShippedSettings[3], L"OK       " + kShippedSettings[4],
          installedLine(L"speedometer", L"the game folder"), installedLine(L"rainquench", L"the game folder"),
          installedLine(L"vehiclefire", L"the game folder"), kTextureGood, kNoProblems},
         {L"PROBLEM", L"NOTE"}},
        // The simulated host imports KERNEL32.dll alone: the game's import table decides
        // which libraries count, so its dinput8.dll never runs.
        {"OtherBuildOf10UsThatLoadsNoDinput8",
         [](GameFolder& game) { game.copyIn(binaryFile("sim_host_alternate_entry.exe"), L"gta_sa.exe"); }, 1,
         {L"OK       gta_sa.exe: version 1.0 US.",
          L"PROBLEM  dinput8.dll holds an ASI loader, but gta_sa.exe never loads a library of that name, so it never "
          L"runs. Give it the name its instructions give for this game, one that gta_sa.exe loads."},
         {L"OK       ASI loader"}},
        {"EntryPointOneAboveThe10UsOne",
         [](GameFolder& game) { game.write(L"gta_sa.exe", executableWithEntryField(0x424571)); }, 1,
         {L"PROBLEM  gta_sa.exe is not version 1.0 US (the one version the plug-ins work with), so they do nothing at "
          L"all with it. This check tells the version by where the program starts: here 0x824571, in 1.0 US "
          L"0x824570. Play with a gta_sa.exe of version 1.0 US to use them.",
          // What the settings and the texture will do, once the game is 1.0 US.
          L"NOTE     Gaitwise.ini, once gaitwise.asi runs: walking by default is on: *",
          L"NOTE     models\\speedometer.txd, once speedometer.asi runs: the dial's texture, 1024 x 512 with alpha.",
          L"Verdict: 1 problem found. Fix the lines marked PROBLEM, then run this check again."},
         {L"OK       Gaitwise.ini", L"OK       models"}},
        {"EntryFieldOfTheOtherBuildIs10Us",
         [](GameFolder& game) { game.write(L"gta_sa.exe", executableWithEntryField(0x42457C)); }, 0,
         {L"OK       gta_sa.exe: version 1.0 US."}},
        // The plug-ins add 1.0 US's own image base to the entry-point field, whatever base
        // the file names.
        {"ExecutableWithAnotherImageBase",
         [](GameFolder& game) {
             std::string exe = gameExecutable();
             putU32(exe, optionalHeaderOf(exe) + 28, 0x10000000);
             game.write(L"gta_sa.exe", exe);
         },
         0, {L"OK       gta_sa.exe: version 1.0 US."}},
        {"ExecutableCutJustAfterItsEntryPointField",
         [](GameFolder& game) {
             const std::string exe = gameExecutable();
             game.write(L"gta_sa.exe", exe.substr(0, optionalHeaderOf(exe) + 16 + 4));
         },
         0,
         {L"OK       gta_sa.exe: version 1.0 US.",
          L"NOTE     ASI loader: dinput8.dll, which loads .asi files from the game folder, scripts\\, scripts\\gta_sa\\ "
          L"and plugins\\; whether gta_sa.exe loads it cannot be told, as its list of libraries cannot be read."}},
        {"OtherExecutable",
         [](GameFolder& game) { game.copyIn(binaryFile("sim_host_other_executable.exe"), L"gta_sa.exe"); }, 1,
         {L"PROBLEM  gta_sa.exe is not version 1.0 US (the one version the plug-ins work with), *"}},
        // Steam's installs name the game gta-sa.exe.
        {"SteamExecutableName", [](GameFolder& game) { game.rename(L"gta_sa.exe", L"gta-sa.exe"); }, 0,
         {L"OK       gta-sa.exe: version 1.0 US.",
          L"OK       ASI loader: dinput8.dll, which loads .asi files from the game folder, scripts\\, scripts\\gta-sa\\ "
          L"and plugins\\.",
          kNoProblems}},
        {"SteamExecutableOfAnotherVersionBeside10Us",
         [](GameFolder& game) { game.copyIn(binaryFile("sim_host_other_executable.exe"), L"gta-sa.exe"); }, 1,
         {L"OK       gta_sa.exe: version 1.0 US.",
          L"PROBLEM  gta-sa.exe is not version 1.0 US (the one version the plug-ins work with), so they do nothing at "
          L"all with it (Steam starts the game by it). This check tells the version by where the program starts: *",
          L"* Start the game by gta_sa.exe, which is 1.0 US, to use them."}},
        // The loader reads scripts\ under the name the game is started by.
        {"SteamExecutableWithPluginsInTheOtherNamesFolder",
         [](GameFolder& game) {
             game.rename(L"gta_sa.exe", L"gta-sa.exe");
             for (const std::string& plugin : shippedPlugins()) {
                 game.rename(wide(plugin) + L".asi", L"scripts\\gta_sa\\" + wide(plugin) + L".asi");
             }
             game.rename(L"Gaitwise.ini", L"scripts\\gta_sa\\Gaitwise.ini");
         },
         1,
         {L"PROBLEM  speedometer.asi: in scripts\\gta_sa\\, version " + kVersion +
          L", but scripts\\gta_sa\\ is read only for a game started as gta_sa.exe, and this game is gta-sa.exe, so "
          L"it is not loaded. Move it into scripts\\gta-sa\\ or scripts\\.",
          L"Verdict: 4 problems found. *"},
         {L"NOTE     speedometer.asi: not installed.", L"OK       speedometer.asi"}},
        {"BothExecutablesWithPluginsInTheSteamNamesFolder",
         [](GameFolder& game) {
             game.copyIn(kGameExecutable, L"gta-sa.exe");
             for (const std::string& plugin : shippedPlugins()) {
                 game.rename(wide(plugin) + L".asi", L"scripts\\gta-sa\\" + wide(plugin) + L".asi");
             }
             game.rename(L"Gaitwise.ini", L"scripts\\gta-sa\\Gaitwise.ini");
         },
         1,
         {L"OK       gta-sa.exe: version 1.0 US.",
          L"NOTE     Started as gta-sa.exe, dinput8.dll loads .asi files from the game folder, scripts\\, "
          L"scripts\\gta-sa\\ and plugins\\.",
          L"PROBLEM  rainquench.asi: in scripts\\gta-sa\\, version " + kVersion +
              L", but scripts\\gta-sa\\ is read only when the game is started as gta-sa.exe, not as gta_sa.exe. "
              L"Move it into scripts\\, which is read however the game is started."},
         {L"NOTE     rainquench.asi: not installed.", L"OK       rainquench.asi"}},
        {"BothExecutablesWithPluginsInTheFirstNamesFolder",
         [](GameFolder& game) {
             game.copyIn(kGameExecutable, L"gta-sa.exe");
             game.rename(L"vehiclefire.asi", L"scripts\\gta_sa\\vehiclefire.asi");
         },
         1,
         {L"PROBLEM  vehiclefire.asi: in scripts\\gta_sa\\, version " + kVersion +
          L", which is read only when the game is started as gta_sa.exe, not as gta-sa.exe. Move it into scripts\\, "
          L"which is read however the game is started.",
          installedLine(L"rainquench", L"the game folder"), L"Verdict: 1 problem found. *"},
         {L"OK       vehiclefire.asi"}},
        // The 1.0 US executable's import table decides which libraries run, whichever comes first.
        {"ImportTableOfThe10UsExecutableBesideAnotherVersion",
         [](GameFolder& game) {
             game.copyIn(binaryFile("sim_host_other_executable.exe"), L"gta_sa.exe");
             game.copyIn(kGameExecutable, L"gta-sa.exe");
             for (const std::string& plugin : shippedPlugins()) {
                 game.rename(wide(plugin) + L".asi", L"scripts\\" + wide(plugin) + L".asi");
             }
             game.rename(L"Gaitwise.ini", L"scripts\\Gaitwise.ini");
         },
         1,
         {L"OK       gta-sa.exe: version 1.0 US.",
          L"OK       ASI loader: dinput8.dll, which loads .asi files from the game folder, scripts\\, scripts\\gta-sa\\ "
          L"and plugins\\.",
          installedLine(L"gaitwise", L"scripts\\"), L"Verdict: 1 problem found. *"},
         {L"PROBLEM  dinput8.dll"}},
        // Windows refuses to start a program one of whose libraries is missing.
        {"GamesLibraryLeftUnderTheNameOfTheOldLoader",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.remove(L"vorbisFile.dll");
             game.copyIn(binaryFile("stand_in_game_folder_loader.dll"), L"dinput8.dll");
         },
         1,
         {L"PROBLEM  gta_sa.exe needs vorbisFile.dll, which is neither in the game folder nor one of Windows' own "
          L"libraries, so the game does not start at all. Rename vorbisHooked.dll back to vorbisFile.dll.",
          L"Verdict: 1 problem found. *"}},
        {"GamesSoundLibraryMissing", [](GameFolder& game) { game.remove(L"mss32.dll"); }, 1,
         {L"PROBLEM  gta_sa.exe needs mss32.dll, which is neither in the game folder nor one of Windows' own "
          L"libraries, so the game does not start at all. Put the game's own mss32.dll back into the game folder "
          L"(reinstall the game if you have no copy)."}},
        {"GamesLibraryUnderACopysName", [](GameFolder& game) { game.rename(L"mss32.dll", L"mss32 (1).dll"); }, 1,
         {L"PROBLEM  gta_sa.exe needs mss32.dll, *", L"*. Rename mss32 (1).dll to mss32.dll."}},
        {"NoExecutableHereOrAbove", [](GameFolder& game) { game.remove(L"gta_sa.exe"); }, 1,
         {L"PROBLEM  No gta_sa.exe here or in the folder above: this is not the game folder, so nothing here is "
          L"loaded. Copy the files of the zip, with their folders, into the game folder (the one that holds "
          L"gta_sa.exe) and run sa-plugins-check.exe there.",
          L"Verdict: 1 problem found. Fix the lines marked PROBLEM, then run this check again."},
         {L"OK", L"NOTE"}},
        {"EmptyExecutable", [](GameFolder& game) { game.write(L"gta_sa.exe", ""); }, 1,
         {L"PROBLEM  gta_sa.exe is damaged or not the game: the file is empty. Reinstall the game's gta_sa.exe, "
          L"version 1.0 US."}},
        {"TruncatedExecutable", [](GameFolder& game) { game.write(L"gta_sa.exe", gameExecutable().substr(0, 100)); },
         1, {L"PROBLEM  gta_sa.exe is damaged or not the game: its program header lies beyond the end of the file. *"}},
        {"ExecutableCutInsideItsPeHeader",
         [](GameFolder& game) {
             const std::string exe = gameExecutable();
             game.write(L"gta_sa.exe", exe.substr(0, getU32(exe, 0x3C) + 30));
         },
         1, {L"PROBLEM  gta_sa.exe is damaged or not the game: its program header lies beyond the end of the file. *"}},
        {"ExecutableIsNoProgram", [](GameFolder& game) { game.write(L"gta_sa.exe", std::string(4096, 'x')); }, 1,
         {L"PROBLEM  gta_sa.exe is damaged or not the game: the file is not a Windows program. *"}},
        {"PeHeaderOffsetOutsideTheFile",
         [](GameFolder& game) {
             std::string exe = gameExecutable();
             putU32(exe, 0x3C, 0xFFFFFFF0);
             game.write(L"gta_sa.exe", exe);
         },
         1, {L"PROBLEM  gta_sa.exe is damaged or not the game: its program header lies beyond the end of the file. *"}},
        {"ExecutableCannotBeOpened", [](GameFolder& game) { game.lock(L"gta_sa.exe"); }, 1,
         {L"PROBLEM  gta_sa.exe cannot be read (*"}},
    };
}

std::vector<Case> loaderCases() {
    const std::wstring kGameFolderOnly = L"OK       ASI loader: winmm.dll, which loads .asi files " + kStartedFromOnly + L".";
    return {
        {"NoLoader", [](GameFolder& game) { game.remove(L"dinput8.dll"); }, 1,
         {kNoLoader, L"NOTE     gaitwise.asi: in the game folder, version " + kVersion +
                         L", but no ASI loader loads it.",
          L"NOTE     Gaitwise.ini, once gaitwise.asi runs: walking by default is on: *"},
         {L"OK       gaitwise.asi", L"OK       Gaitwise.ini", L"OK       models"}},
        {"LibraryThatIsNoLoader", [](GameFolder& game) { withLibrary(game, L"ogg.dll", "no loader text here .as i"); },
         1, {kNoLoader}},
        // The game's sound library names .asi files of its own; by its version resource it
        // is the game's, not a loader.
        {"GamesSoundLibraryIsNoLoader", [](GameFolder& game) { game.remove(L"dinput8.dll"); }, 1, {kNoLoader},
         {L"OK       ASI loader: mss32.dll", L"PROBLEM  mss32.dll"}},
        {"LoaderNamedLikeTheSoundLibrary",
         [](GameFolder& game) { withLibrary(game, L"mss32.dll", readBinaryFile("stand_in_loader.dll")); }, 0,
         {L"OK       ASI loader: mss32.dll, which loads *", kNoProblems}},
        {"ForwardedExportIsNoFilePattern",
         [](GameFolder& game) { withLibrary(game, L"dinput8.dll", readBinaryFile("stand_in_forwarder.dll")); }, 1,
         {kNoLoader}},
        {"LoaderTextInUtf16AndUpperCase",
         [](GameFolder& game) { withLibrary(game, L"winmm.dll", libraryWithText(std::string("x\0.\0A\0S\0I\0", 11))); },
         0, {kGameFolderOnly}},
        {"LoaderTextAcrossAReadChunk",
         [](GameFolder& game) {
             std::string bytes = libraryWithText("");
             bytes.resize(65534, 'x');
             withLibrary(game, L"winmm.dll", bytes + ".aSi");
         },
         0, {kGameFolderOnly}},
        {"Utf16LoaderTextAcrossAReadChunk",
         [](GameFolder& game) {
             std::string bytes = libraryWithText("");
             bytes.resize(65531, 'x');
             withLibrary(game, L"winmm.dll", bytes + std::string(".\0a\0s\0i\0", 8));
         },
         0, {kGameFolderOnly}},
        {"FilePatternFollowedByALetterAcrossAReadChunk",
         [](GameFolder& game) {
             std::string bytes = libraryWithText("");
             bytes.resize(65532, 'x');
             withLibrary(game, L"winmm.dll", bytes + ".asin" + std::string(100, ' '));
         },
         1, {kNoLoader}},
        {"FolderNameAcrossAReadChunk",
         [](GameFolder& game) {
             std::string bytes = libraryWithText("*.asi ");
             bytes.resize(65533, ' ');
             withLibrary(game, L"winmm.dll", bytes + "scripts" + std::string(100, ' '));
         },
         0, {L"OK       ASI loader: winmm.dll, which loads .asi files from the game folder, scripts\\ and scripts\\gta_sa\\."}},
        {"TwoLoaders", [](GameFolder& game) { game.copyIn(binaryFile("stand_in_game_folder_loader.dll"), L"winmm.dll"); },
         0, {kEveryFolderLoader, kGameFolderOnly, kNoProblems}},
        {"LoaderAsABrowsersSecondDownload", [](GameFolder& game) { game.rename(L"dinput8.dll", L"dinput8 (1).dll"); }, 1,
         {L"PROBLEM  dinput8 (1).dll holds an ASI loader, but gta_sa.exe never loads a library of that name, so it "
          L"never runs. Rename dinput8 (1).dll to dinput8.dll."},
         {L"OK       ASI loader", L"PROBLEM  No ASI loader", L"OK       gaitwise.asi"}},
        {"LoaderWithItsExtensionTwice", [](GameFolder& game) { game.rename(L"dinput8.dll", L"dinput8.dll.dll"); }, 1,
         {L"PROBLEM  dinput8.dll.dll holds an ASI loader, but gta_sa.exe never loads a library of that name, so it "
          L"never runs. Rename dinput8.dll.dll to dinput8.dll."}},
        {"LoaderUnderANameTheGameNeverLoads", [](GameFolder& game) { game.rename(L"dinput8.dll", L"d3d11.dll"); }, 1,
         {L"PROBLEM  d3d11.dll holds an ASI loader, but gta_sa.exe never loads a library of that name, so it never "
          L"runs. Give it the name its instructions give for this game, one that gta_sa.exe loads, such as "
          L"dinput8.dll."}},
        {"SecondCopyOfTheLoaderBesideIt",
         [](GameFolder& game) { game.copyIn(binaryFile("stand_in_loader.dll"), L"dinput8 (1).dll"); }, 0,
         {kEveryFolderLoader,
          L"NOTE     dinput8 (1).dll holds an ASI loader, but gta_sa.exe never loads a library of that name, so it "
          L"never runs.",
          kNoProblems}},
        {"SixtyFourBitLoader",
         [](GameFolder& game) { game.write(L"dinput8.dll", libraryForMachine("stand_in_loader.dll", 0x8664)); }, 1,
         {L"PROBLEM  dinput8.dll is the 64-bit build of an ASI loader, which the 32-bit game cannot load. Use the "
          L"loader's 32-bit build (often called x86 or Win32) instead."},
         {L"OK       ASI loader"}},
        {"LoaderForAnotherProcessor",
         [](GameFolder& game) { game.write(L"dinput8.dll", libraryForMachine("stand_in_loader.dll", 0x1C4)); }, 1,
         {L"PROBLEM  dinput8.dll is an ASI loader built for another processor (machine 0x1C4), which the game cannot "
          L"load. *"}},
        {"LoaderSavedAsVorbisHookedBesideTheGamesVorbisFile",
         [](GameFolder& game) {
             game.remove(L"dinput8.dll");
             game.copyIn(binaryFile("stand_in_vorbis_loader.dll"), L"vorbisHooked.dll");
         },
         1,
         {L"PROBLEM  vorbisHooked.dll is the ASI loader and vorbisFile.dll the game's own library: the renaming was "
          L"done the wrong way round, so the loader never runs. Swap their names, so that the loader is "
          L"vorbisFile.dll and the game's own library vorbisHooked.dll."},
         {L"OK       ASI loader", L"PROBLEM  No ASI loader"}},
        {"VorbisLoaderWithTheGamesLibrary", [](GameFolder& game) { installVorbisLoader(game); }, 0,
         {L"OK       ASI loader: vorbisFile.dll, which loads .asi files from the game folder, scripts\\ and "
          L"scripts\\gta_sa\\.",
          kNoProblems}},
        {"VorbisLoaderWithoutTheGamesLibrary",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.remove(L"vorbisHooked.dll");
         },
         1,
         {L"PROBLEM  vorbisFile.dll is an ASI loader, but vorbisHooked.dll is missing: no plug-in loads, and the "
          L"game's audio breaks. Put the game's own vorbisFile.dll back beside it under the name vorbisHooked.dll, as "
          L"the loader's instructions say.",
          L"NOTE     rainquench.asi: in the game folder, version " + kVersion +
              L", but vorbisFile.dll loads nothing without vorbisHooked.dll."},
         {L"OK       rainquench.asi"}},
        {"VorbisLoaderWithoutTheGamesLibraryBesideAnotherLoader",
         [](GameFolder& game) {
             game.remove(L"vorbisFile.dll");
             game.copyIn(binaryFile("stand_in_vorbis_loader.dll"), L"vorbisFile.dll");
         },
         1,
         {L"PROBLEM  vorbisFile.dll is an ASI loader, but vorbisHooked.dll is missing: it loads no plug-in, and the "
          L"game's audio breaks. *",
          installedLine(L"rainquench", L"the game folder")}},
        // Only a loader that names vorbisHooked needs it.
        {"VorbisFileLoaderThatNeedsNoVorbisHooked",
         [](GameFolder& game) {
             game.remove(L"vorbisFile.dll");
             game.rename(L"dinput8.dll", L"vorbisFile.dll");
         },
         0, {L"OK       ASI loader: vorbisFile.dll, *", kNoProblems}},
        // Windows maps the imports of every library it maps from the game folder first: the
        // game's sound library imports WINMM.dll, which the game's executable does not.
        {"LoaderReachedThroughTheGamesSoundLibrary",
         [](GameFolder& game) { withLibrary(game, L"winmm.dll", readBinaryFile("stand_in_game_folder_loader.dll")); },
         0, {kGameFolderOnly, installedLine(L"gaitwise", L"the game folder"), kNoProblems},
         {L"PROBLEM  winmm.dll"}},
        {"LoaderNamedInCapitals",
         [](GameFolder& game) {
             game.remove(L"dinput8.dll");
             game.copyIn(binaryFile("stand_in_loader.dll"), L"DINPUT8.DLL");
         },
         0,
         {L"OK       ASI loader: DINPUT8.DLL, which loads .asi files from *", kNoProblems}},
        {"LoaderThatIsAProgram", [](GameFolder& game) { game.write(L"dinput8.dll", gameExecutable() + "*.asi"); }, 1,
         {L"PROBLEM  dinput8.dll is not a Windows library (it is a program, not a library), so the game cannot load "
          L"it. *"},
         {L"OK       ASI loader"}},
        {"Arm64Loader",
         [](GameFolder& game) { game.write(L"dinput8.dll", libraryForMachine("stand_in_loader.dll", 0xAA64)); }, 1,
         {L"PROBLEM  dinput8.dll is the 64-bit build of an ASI loader, which the 32-bit game cannot load. *"},
         {L"OK       ASI loader"}},
        // A library the game maps that cannot load stops the game, whatever loader runs beside it.
        {"SixtyFourBitLoaderTheGameMapsBesideAWorkingOne",
         [](GameFolder& game) { game.write(L"winmm.dll", libraryForMachine("stand_in_loader.dll", 0x8664)); }, 1,
         {kEveryFolderLoader, L"PROBLEM  winmm.dll is the 64-bit build of an ASI loader, *"}},
        // Not a library at all: named as that, without reading it through.
        {"LargeFileThatIsNoLibrary",
         [](GameFolder& game) { game.write(L"d3d9.dll", std::string(std::size_t(8) << 20, '\x5A') + ".asi"); }, 1,
         {L"PROBLEM  d3d9.dll is not a Windows library (the file is not a Windows program), so the game cannot load "
          L"it. *"},
         {L"PROBLEM  d3d9.dll holds"}},
        {"LibraryThatCannotBeOpened",
         [](GameFolder& game) {
             game.write(L"eax.dll", "locked");
             game.lock(L"eax.dll");
         },
         1, {L"PROBLEM  eax.dll cannot be read (*", kEveryFolderLoader}},
    };
}

// Plug-ins where the loader does not read, and the switches of the vorbisFile.dll kind.
std::vector<Case> loaderReachCases() {
    const auto gameFolderLoader = [](GameFolder& game) {
        game.remove(L"dinput8.dll");
        game.copyIn(binaryFile("stand_in_game_folder_loader.dll"), L"dinput8.dll");
    };
    const std::wstring notRead = L"no ASI loader here reads ";
    const std::wstring gameFolderOnly = L" (dinput8.dll loads .asi files " + kStartedFromOnly + L"), so it is not loaded.";
    const std::wstring everyPlugin = L", version " + kVersion + L", but ";
    return {
        {"PluginsWhereTheLoaderDoesNotRead",
         [=](GameFolder& game) {
             gameFolderLoader(game);
             game.rename(L"gaitwise.asi", L"scripts\\gaitwise.asi");
             game.rename(L"Gaitwise.ini", L"scripts\\Gaitwise.ini");
             game.rename(L"rainquench.asi", L"plugins\\rainquench.asi");
             game.rename(L"vehiclefire.asi", L"scripts\\gta_sa\\vehiclefire.asi");
         },
         1,
         {L"OK       ASI loader: dinput8.dll, which loads .asi files " + kStartedFromOnly + L".",
          L"PROBLEM  gaitwise.asi: in scripts\\" + everyPlugin + notRead + L"scripts\\" + gameFolderOnly +
              L" Move it and its Gaitwise.ini into the game folder.",
          L"PROBLEM  rainquench.asi: in plugins\\" + everyPlugin + notRead + L"plugins\\" +
              gameFolderOnly + L" Move it into the game folder.",
          L"PROBLEM  vehiclefire.asi: in scripts\\gta_sa\\" + everyPlugin + notRead + L"scripts\\gta_sa\\" +
              gameFolderOnly + L" *",
          L"NOTE     scripts\\Gaitwise.ini, once gaitwise.asi runs: walking by default is on: *",
          installedLine(L"speedometer", L"the game folder")}},
        // plugins\ has a rule of its own: the vorbisFile.dll kind reads scripts\ but not it.
        {"PluginsFolderWithTheVorbisLoader",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.rename(L"rainquench.asi", L"plugins\\rainquench.asi");
         },
         1,
         {L"PROBLEM  rainquench.asi: in plugins\\" + everyPlugin + notRead +
          L"plugins\\ (vorbisFile.dll loads .asi files from the game folder, scripts\\ and scripts\\gta_sa\\), so it is "
          L"not loaded. Move it into the game folder."}},
        {"CopyWhereTheLoaderDoesNotRead",
         [=](GameFolder& game) {
             gameFolderLoader(game);
             game.copyIn(binaryFile("rainquench.asi"), L"scripts\\rainquench.asi");
         },
         0,
         {installedLine(L"rainquench", L"the game folder"),
          L"NOTE     rainquench.asi: in scripts\\" + everyPlugin + notRead +
              L"scripts\\ (dinput8.dll loads .asi files " + kStartedFromOnly + L"), so this copy is not loaded.",
          kNoProblems}},
        {"GlobalSwitchOff",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.write(L"scripts\\global.ini", "; global switches\r\n[GlobalSets]\r\nLoadPlugins = 0\r\n");
         },
         1,
         {L"PROBLEM  scripts\\global.ini line 3 (LoadPlugins = 0) turns off vorbisFile.dll: it loads no .asi file at "
          L"all. Write loadplugins=1 there to load the plug-ins.",
          L"NOTE     gaitwise.asi: in the game folder" + everyPlugin +
              L"scripts\\global.ini line 3 (LoadPlugins = 0) turns off vorbisFile.dll: it loads no .asi file at all.",
          L"Verdict: 1 problem found. *"},
         {L"OK       gaitwise.asi"}},
        {"GlobalSwitchOffButTheExecutablesSwitchOn",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.write(L"scripts\\global.ini", "[globalsets]\nloadplugins=0\n");
             game.write(L"scripts\\gta_sa\\settings.ini", "[EXCLUSIVESETS]\nLOADPLUGINS=1\n");
         },
         0, {installedLine(L"gaitwise", L"the game folder"), kNoProblems}},
        {"ExecutablesSwitchOff",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.write(L"scripts\\gta_sa\\settings.ini", "[ExclusiveSets]\nloadplugins=0\n");
         },
         1,
         {L"PROBLEM  scripts\\gta_sa\\settings.ini line 2 (loadplugins=0) makes vorbisFile.dll load only the .asi files "
          L"in scripts\\gta_sa\\. Move the plug-ins into scripts\\gta_sa\\, or write loadplugins=1 there.",
          L"NOTE     speedometer.asi: in the game folder" + everyPlugin +
              L"scripts\\gta_sa\\settings.ini line 2 (loadplugins=0) makes vorbisFile.dll load only the .asi files in "
              L"scripts\\gta_sa\\."}},
        {"ExecutablesSwitchOffWithThePluginsInItsFolder",
         [](GameFolder& game) {
             installVorbisLoader(game);
             for (const std::string& plugin : shippedPlugins()) {
                 game.rename(wide(plugin) + L".asi", L"scripts\\gta_sa\\" + wide(plugin) + L".asi");
             }
             game.rename(L"Gaitwise.ini", L"scripts\\gta_sa\\Gaitwise.ini");
             game.write(L"scripts\\gta_sa\\settings.ini", "[exclusivesets]\nloadplugins=0\n");
         },
         0,
         {L"NOTE     scripts\\gta_sa\\settings.ini line 2 (loadplugins=0) makes vorbisFile.dll load only the .asi "
          L"files in scripts\\gta_sa\\.",
          installedLine(L"gaitwise", L"scripts\\gta_sa\\"), kNoProblems}},
        // Each line of the list keeps out the first file of its name, the game folder's
        // before scripts\'s.
        {"ExcludedByName",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.copyIn(binaryFile("rainquench.asi"), L"scripts\\rainquench.asi");
             game.write(L"scripts\\gta_sa\\settings.ini",
                        "[exclusivesets]\n[Excludes]\n; not these\n\nRAINQUENCH.ASI\nvehiclefire.asi\n");
         },
         0,
         {L"NOTE     rainquench.asi: in the game folder" + everyPlugin +
              L"scripts\\gta_sa\\settings.ini line 5 (RAINQUENCH.ASI) keeps vorbisFile.dll from loading it.",
          installedLine(L"rainquench", L"scripts\\"),
          L"NOTE     vehiclefire.asi: in the game folder" + everyPlugin +
              L"scripts\\gta_sa\\settings.ini line 6 (vehiclefire.asi) keeps vorbisFile.dll from loading it.",
          kNoProblems},
         {L"OK       vehiclefire.asi", L"PROBLEM"}},
        // The list is read byte by byte, as the loader reads it.
        {"ExcludesListSavedAsUtf16",
         [](GameFolder& game) {
             installVorbisLoader(game);
             std::string utf16 = "\xFF\xFE";
             for (const char c : std::string("[excludes]\r\nspeedometer.asi\r\n")) utf16 += std::string{c, '\0'};
             game.write(L"scripts\\gta_sa\\settings.ini", utf16);
         },
         0,
         {installedLine(L"speedometer", L"the game folder"),
          L"NOTE     scripts\\gta_sa\\settings.ini is saved as Unicode (UTF-16), so vorbisFile.dll cannot read its "
          L"[excludes] list and keeps no .asi file out. To keep files out, save it again as ANSI (in Notepad: File, "
          L"Save As, Encoding ANSI).",
          kNoProblems}},
        {"ExcludedNameWithATrailingSpace",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.write(L"scripts\\gta_sa\\settings.ini", "[excludes]\r\ngaitwise.asi \r\n");
         },
         0,
         {installedLine(L"gaitwise", L"the game folder"),
          L"NOTE     scripts\\gta_sa\\settings.ini line 2 (gaitwise.asi ) ends in a space, which vorbisFile.dll takes "
          L"as a part of the name, so it keeps no file out. Delete the space after gaitwise.asi.",
          kNoProblems}},
        // The loader reads at most 255 bytes a line; the rest is a line of its own.
        {"ExcludesLineLongerThanTheLoaderReads",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.write(L"scripts\\gta_sa\\settings.ini", "[excludes]\n;" + std::string(254, 'x') + "rainquench.asi\n");
         },
         0,
         {L"NOTE     rainquench.asi: in the game folder" + everyPlugin + L"scripts\\gta_sa\\settings.ini line 2 *"},
         {L"OK       rainquench.asi"}},
        {"ExcludedFromScripts",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.rename(L"gaitwise.asi", L"scripts\\gaitwise.asi");
             game.rename(L"Gaitwise.ini", L"scripts\\Gaitwise.ini");
             game.write(L"scripts\\gta_sa\\settings.ini", "[excludes]\ngaitwise.asi\n");
         },
         0,
         {L"NOTE     gaitwise.asi: in scripts\\" + everyPlugin +
          L"scripts\\gta_sa\\settings.ini line 2 (gaitwise.asi) keeps vorbisFile.dll from loading it."},
         {L"OK       gaitwise.asi"}},
        // With two loaders, the reason nearest to loading is told: here the switch, not the folder.
        {"ClosestReasonOfTwoLoaders",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.copyIn(binaryFile("stand_in_game_folder_loader.dll"), L"dinput8.dll");
             game.write(L"scripts\\global.ini", "[globalsets]\nloadplugins=0\n");
             game.rename(L"gaitwise.asi", L"scripts\\gaitwise.asi");
             game.rename(L"Gaitwise.ini", L"scripts\\Gaitwise.ini");
         },
         1,
         {L"NOTE     gaitwise.asi: in scripts\\" + everyPlugin +
          L"scripts\\global.ini line 2 (loadplugins=0) turns off vorbisFile.dll: it loads no .asi file at all."}},
        {"ExecutablesFolderIsNeverExcluded",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.rename(L"rainquench.asi", L"scripts\\gta_sa\\rainquench.asi");
             game.write(L"scripts\\gta_sa\\settings.ini", "[excludes]\nrainquench.asi\n");
         },
         0, {installedLine(L"rainquench", L"scripts\\gta_sa\\"), kNoProblems}},
    };
}

std::vector<Case> pluginCases() {
    std::vector<Case> cases = {
        {"PluginsInScripts",
         [](GameFolder& game) {
             for (const std::string& plugin : shippedPlugins()) {
                 game.rename(wide(plugin) + L".asi", L"scripts\\" + wide(plugin) + L".asi");
             }
             game.rename(L"Gaitwise.ini", L"scripts\\Gaitwise.ini");
         },
         0,
         {installedLine(L"gaitwise", L"scripts\\"), installedLine(L"speedometer", L"scripts\\"),
          installedLine(L"rainquench", L"scripts\\"), installedLine(L"vehiclefire", L"scripts\\"), kNoProblems}},
        {"PluginsInScriptsForTheExecutableAndInPlugins",
         [](GameFolder& game) {
             game.rename(L"rainquench.asi", L"scripts\\gta_sa\\rainquench.asi");
             game.rename(L"vehiclefire.asi", L"plugins\\vehiclefire.asi");
         },
         0,
         {installedLine(L"rainquench", L"scripts\\gta_sa\\"), installedLine(L"vehiclefire", L"plugins\\"),
          kNoProblems}},
        {"NameInOtherCase",
         [](GameFolder& game) {
             game.remove(L"rainquench.asi");
             game.copyIn(binaryFile("rainquench.asi"), L"RainQuench.ASI");
         },
         0, {L"OK       RainQuench.ASI: in the game folder, version " + kVersion + L"."}},
        // Windows loads one library of a name: the game folder's, found first.
        {"PluginInTwoFolders",
         [](GameFolder& game) { game.copyIn(binaryFile("gaitwise.asi"), L"scripts\\gaitwise.asi"); }, 0,
         {installedLine(L"gaitwise", L"the game folder"),
          L"NOTE     gaitwise.asi: in scripts\\, version " + kVersion +
              L", but the file of the same name in the game folder is loaded first, and Windows loads no second "
              L"library of one name, so this copy is not loaded.",
          kNoProblems},
         {L"PROBLEM"}},
        {"PluginInTwoFoldersWithTheVorbisLoader",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.copyIn(binaryFile("gaitwise.asi"), L"scripts\\gaitwise.asi");
         },
         0, {installedLine(L"gaitwise", L"the game folder"), L"NOTE     gaitwise.asi: in scripts\\, *", kNoProblems}},
        // An interrupted copy: its version resource whole, its last section cut short.
        {"PluginCutShortInItsLastSection",
         [](GameFolder& game) {
             const std::string plugin = readBinaryFile("speedometer.asi");
             game.write(L"speedometer.asi", plugin.substr(0, plugin.size() - 100));
         },
         1,
         {L"PROBLEM  speedometer.asi is damaged or incomplete (part of it lies beyond the end of the file), so Windows "
          L"cannot load it. Copy speedometer.asi again from the zip."},
         {L"OK       speedometer.asi"}},
        {"PluginMarkedForAnotherProcessor",
         [](GameFolder& game) { game.write(L"speedometer.asi", libraryForMachine("speedometer.asi", 0x8664)); }, 1,
         {L"PROBLEM  speedometer.asi is damaged or incomplete (it is not built for the game's 32-bit processor), so "
          L"Windows cannot load it. Copy speedometer.asi again from the zip."},
         {L"OK       speedometer.asi"}},
        {"CopyOfThePluginCutShort",
         [](GameFolder& game) {
             const std::string plugin = readBinaryFile("speedometer.asi");
             game.remove(L"speedometer.asi");
             game.write(L"speedometer (1).asi", plugin.substr(0, plugin.size() - 100));
         },
         1,
         {L"PROBLEM  speedometer (1).asi is damaged or incomplete (part of it lies beyond the end of the file), so "
          L"Windows cannot load it. Copy speedometer.asi again from the zip."}},
        // Laid out as some mod managers do: a folder of its own, which no loader reads.
        {"PluginInAFolderOfItsOwn",
         [](GameFolder& game) { game.rename(L"speedometer.asi", L"scripts\\speedometer\\speedometer.asi"); }, 1,
         {L"PROBLEM  speedometer.asi: in scripts\\speedometer\\, version " + kVersion +
          L", but no ASI loader here reads scripts\\speedometer\\ (dinput8.dll loads .asi files from the game "
          L"folder, scripts\\, scripts\\gta_sa\\ and plugins\\), so it is not loaded. Move it into the game folder."},
         {L"NOTE     speedometer.asi: not installed."}},
        {"PluginInAModsFolder",
         [](GameFolder& game) { game.rename(L"rainquench.asi", L"mods\\rainquench\\rainquench.asi"); }, 1,
         {L"PROBLEM  rainquench.asi: in mods\\rainquench\\, version " + kVersion + L", but no ASI loader here reads *"},
         {L"NOTE     rainquench.asi: not installed."}},
        {"CopyOfThePluginUnderAnotherNameOnly",
         [](GameFolder& game) { game.rename(L"vehiclefire.asi", L"vehiclefire (1).asi"); }, 0,
         {L"OK       vehiclefire (1).asi: vehiclefire.asi under another name, in the game folder, version " + kVersion +
              L".",
          kNoProblems}},
        {"ForeignLibraryUnderAPluginsName",
         [](GameFolder& game) { game.copyIn(binaryFile("stand_in_vorbis.dll"), L"speedometer.asi"); }, 1,
         {L"PROBLEM  speedometer.asi is not the speedometer plug-in: it has no version resource. Copy speedometer.asi "
          L"again from the zip.",
          L"NOTE     speedometer.asi: not installed."},
         {L"OK       speedometer.asi", L"OK       models", L"PROBLEM  models"}},
        {"ForeignLibraryUnderAPluginsNameInOtherCase",
         [](GameFolder& game) {
             game.remove(L"gaitwise.asi");
             game.copyIn(binaryFile("stand_in_vorbis.dll"), L"Gaitwise.ASI");
         },
         1, {L"PROBLEM  Gaitwise.ASI is not the gaitwise plug-in: it has no version resource. *"}},
        {"ProgramOfAnotherMakerUnderAPluginsName",
         [](GameFolder& game) { game.copyIn(binaryFile("stand_in_miles.dll"), L"vehiclefire.asi"); }, 1,
         {L"PROBLEM  vehiclefire.asi is not the vehiclefire plug-in: its version resource is another program's. *"}},
        {"OtherPluginUnderAPluginsName",
         [](GameFolder& game) { game.copyIn(binaryFile("rainquench.asi"), L"speedometer.asi"); }, 1,
         {L"PROBLEM  speedometer.asi is not the speedometer plug-in: it is rainquench.asi under another name. Copy "
          L"speedometer.asi again from the zip.",
          L"PROBLEM  rainquench.asi would be loaded twice, as rainquench.asi (version " + kVersion +
              L") and speedometer.asi (version " + kVersion + L"). *"},
         {L"OK       speedometer.asi", L"OK       models"}},
        // A zero-byte gaitwise.asi changes nothing in play: no settings are promised.
        {"EmptyPlugin", [](GameFolder& game) { game.write(L"gaitwise.asi", ""); }, 1,
         {L"PROBLEM  gaitwise.asi is damaged or not a plug-in: the file is empty. Copy gaitwise.asi again from the "
          L"zip."},
         {L"OK       Gaitwise.ini", L"NOTE     Gaitwise.ini"}},
        {"PluginOfAnotherVersion", [](GameFolder& game) { game.write(L"gaitwise.asi", pluginOfVersion("gaitwise", 0, 9)); },
         0,
         {L"NOTE     gaitwise.asi: in the game folder, version 0.9.0; this check is of version " + kVersion +
              L", so what it says of the plug-in is said of that version.",
          kNoProblems},
         {L"OK       gaitwise.asi"}},
        {"HiddenCopyBesideTheInstalledOne",
         [](GameFolder& game) { game.copyIn(binaryFile("rainquench.asi"), L"scripts\\rainquench.asi.txt"); }, 0,
         {L"NOTE     scripts\\rainquench.asi.txt: its name ends in .txt, which Windows hides, so the loader skips "
          L"it."}},
        {"TurnedOffByItsName", [](GameFolder& game) { game.rename(L"rainquench.asi", L"rainquench.asi.off"); }, 0,
         {L"NOTE     rainquench.asi.off: turned off by its name; the loader skips it.", kNoProblems},
         {L"NOTE     rainquench.asi: not installed."}},
        {"NotInstalled", [](GameFolder& game) { game.remove(L"vehiclefire.asi"); }, 0,
         {L"NOTE     vehiclefire.asi: not installed.", kNoProblems}},
        {"DamagedPlugin",
         [](GameFolder& game) { game.write(L"rainquench.asi", readBinaryFile("rainquench.asi").substr(0, 10)); }, 1,
         {L"PROBLEM  rainquench.asi is damaged or not a plug-in: the file is too short to be a program. Copy "
          L"rainquench.asi again from the zip."}},
        {"PluginCutJustAfterItsPeSignature",
         [](GameFolder& game) {
             const std::string plugin = readBinaryFile("rainquench.asi");
             game.write(L"rainquench.asi", plugin.substr(0, getU32(plugin, 0x3C) + 10));
         },
         1,
         {L"PROBLEM  rainquench.asi is damaged or not a plug-in: its program header lies beyond the end of the file. "
          L"Copy rainquench.asi again from the zip."}},
        {"PluginWithDamagedResources",
         [](GameFolder& game) {
             // Cut just after the headers: the section table names resources beyond the end.
             game.write(L"rainquench.asi", readBinaryFile("rainquench.asi").substr(0, 1024));
         },
         1, {L"PROBLEM  rainquench.asi is damaged or not a plug-in: its resources are damaged. *"}},
        {"PluginThatCannotBeOpened", [](GameFolder& game) { game.lock(L"vehiclefire.asi"); }, 1,
         {L"PROBLEM  vehiclefire.asi cannot be read (*"}},
    };
    // Copies that Explorer and browsers make, and a doubled extension: each ends in .asi
    // and loads beside the original.
    const std::pair<const char*, std::wstring> copies[] = {{"Numbered", L"gaitwise (1).asi"},
                                                            {"ExplorersCopy", L"gaitwise - Copy.asi"},
                                                            {"OlderExplorersCopy", L"Copy of gaitwise.asi"},
                                                            {"ExtensionTwice", L"gaitwise.asi.asi"}};
    for (const auto& [kind, copy] : copies) {
        cases.push_back({std::string("CopyThatLoadsTwice_") + kind,
                         [copy = copy](GameFolder& game) { game.copyIn(binaryFile("gaitwise.asi"), copy); }, 1,
                         {L"PROBLEM  gaitwise.asi would be loaded twice, as *",
                          L"*" + copy + L" (version " + kVersion + L")*"},
                         {L"NOTE     " + copy}});
    }
    // Every extension Windows hides, with the plug-in installed nowhere else.
    for (const char* extension : {"txt", "ini", "dll", "dat", "log", "htm", "html", "bin"}) {
        const std::wstring name = L"vehiclefire.asi." + wide(extension);
        cases.push_back({std::string("HiddenExtension_") + extension,
                         [name](GameFolder& game) { game.rename(L"vehiclefire.asi", name); }, 1,
                         {L"PROBLEM  " + name + L": its name ends in ." + wide(extension) +
                          L", which Windows hides, so the loader skips it. Rename it to vehiclefire.asi (to see whole "
                          L"names, turn on File name extensions in Explorer's View menu)."},
                         {L"NOTE     vehiclefire.asi: not installed."}});
    }
    // What browsers name a file while they download it.
    for (const char* extension : {"part", "crdownload", "tmp", "download"}) {
        const std::wstring name = L"vehiclefire.asi." + wide(extension);
        cases.push_back({std::string("UnfinishedDownload_") + extension,
                         [name](GameFolder& game) { game.rename(L"vehiclefire.asi", name); }, 1,
                         {L"PROBLEM  " + name + L": an unfinished download, which the loader skips. Download the zip "
                                                L"again and copy vehiclefire.asi from it."},
                         {L"NOTE     vehiclefire.asi: not installed.", L"NOTE     " + name}});
    }
    return cases;
}

std::vector<Case> settingsCases() {
    return {
        // Gaitwise.ini's place.
        {"NoSettingsFile", [](GameFolder& game) { game.remove(L"Gaitwise.ini"); }, 0,
         {L"NOTE     No Gaitwise.ini beside gaitwise.asi (in the game folder): the plug-in changes nothing in the "
          L"game.",
          kNoProblems}},
        {"SettingsFileInAnotherFolder",
         [](GameFolder& game) { game.rename(L"gaitwise.asi", L"scripts\\gaitwise.asi"); }, 1,
         {L"PROBLEM  Gaitwise.ini is not beside gaitwise.asi (in scripts\\): the plug-in reads it only from its own "
          L"folder, so it changes nothing. Move Gaitwise.ini into scripts\\."}},
        {"SettingsFileWithHiddenTxtExtension",
         [](GameFolder& game) { game.rename(L"Gaitwise.ini", L"Gaitwise.ini.txt"); }, 1,
         {L"PROBLEM  Gaitwise.ini.txt: its name ends in .txt, which Windows hides, so gaitwise.asi does not read it "
          L"and changes nothing. Rename it to Gaitwise.ini."}},
        {"SettingsFileAsACopy", [](GameFolder& game) { game.rename(L"Gaitwise.ini", L"Gaitwise (1).ini"); }, 1,
         {L"PROBLEM  Gaitwise (1).ini is a copy under another name, so gaitwise.asi does not read it and changes "
          L"nothing. Rename it to Gaitwise.ini."}},
        {"SettingsFileCopyBesideIt", [](GameFolder& game) { game.copyIn(binaryFile("Gaitwise.ini"), L"Gaitwise - Copy.ini"); },
         0,
         {L"NOTE     Gaitwise - Copy.ini is a copy under another name, so gaitwise.asi does not read it; it reads "
          L"Gaitwise.ini.",
          kNoProblems}},

        // Gaitwise.ini's content, read with the plug-in's own reader.
        {"SettingsInPlayTerms",
         [](GameFolder& game) {
             writeSettings(game, "[MoveAnims]\nWalkByDefault = 0\nWalkSpeed = 0.5\nFixForcedWalkSprint = 1\n"
                                 "BlendProgress = 2\nAnimBlendSpeed = 0\n");
         },
         0,
         {L"OK       Gaitwise.ini: walking by default is off, the game's own: you walk and run as in the game.",
          L"OK       Gaitwise.ini: pace of the walk key: 0.5, slower than the game's own 1.0.",
          L"OK       Gaitwise.ini: sprinting where the game makes you walk: fixed, its blending keeps one pace at any "
          L"frame rate.",
          L"OK       Gaitwise.ini: blending between walking and running: 2.0 times the game's pace.",
          L"OK       Gaitwise.ini: blending of the movement animations: none, the animations do not blend into each "
          L"other.",
          kNoProblems}},
        {"SettingsSavedAsUtf16",
         [](GameFolder& game) {
             const std::string text = "[MoveAnims]\r\nWalkByDefault = 1\r\nWalkSpeed = 1.5\r\n";
             std::string utf16 = "\xFF\xFE";
             for (const char c : text) utf16 += std::string{c, '\0'};
             game.write(L"Gaitwise.ini", utf16);
         },
         0, {L"OK       Gaitwise.ini: pace of every walk: 1.5, faster than the game's own 1.0, up to a run."}},
        {"SwitchThatIsNotAWholeNumber",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = 0.5\nWalkByDefault = yes\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 3: WalkByDefault = yes is not a whole number, so the whole of gaitwise.asi is "
          L"off: it changes nothing. Write 1 to turn it on or 0 to turn it off."},
         {L"OK       Gaitwise.ini"}},
        {"SwitchThatIsEmpty", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nFixForcedWalkSprint\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: FixForcedWalkSprint =  is empty, so the whole of gaitwise.asi is off: *"},
         {L"OK       Gaitwise.ini"}},
        {"SwitchBeyond32Bits", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkByDefault = 99999999999\n"); },
         1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkByDefault = 99999999999 is a whole number beyond -2147483648 to "
          L"2147483647, so the whole of gaitwise.asi is off: *"}},
        {"SwitchThatStartsWithANumberIsOn",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkByDefault = 1abc\n"); }, 0,
         {L"OK       Gaitwise.ini: walking by default is on: *"}},
        {"KeyWithATypo", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkByDefualt = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkByDefualt is not a setting of gaitwise.asi, so it is ignored; the closest "
          L"is WalkByDefault. If you meant WalkByDefault, write it exactly so.",
          L"OK       Gaitwise.ini: walking by default is off, the game's own: *"}},
        // As far from WalkByDefault as from WalkSpeed: the one read first counts.
        {"KeyAsFarFromTwoNames", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkDefaultSpeed = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkDefaultSpeed is not a setting of gaitwise.asi, so it is ignored; the "
          L"closest is WalkByDefault. *"}},
        {"KeyInTheWrongCase", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nwalkspeed = 0.5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: walkspeed is not a setting of gaitwise.asi, so it is ignored; the closest is "
          L"WalkSpeed (names are case-sensitive). If you meant WalkSpeed, write it exactly so."}},
        {"NumberThatIsText",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkByDefault = 1\nWalkSpeed = fast\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 3: WalkSpeed = fast does not begin with a number, so it reads as 0: your "
          L"character stands still when walking. Write a number with a decimal point, such as 1.0.",
          L"OK       Gaitwise.ini: walking by default is on: *"},
         // One fault, one line: the problem says what happens in play.
         {L"OK       Gaitwise.ini: pace", L"NOTE     Gaitwise.ini: pace"}},
        {"WalkSpeedZero", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = 0.0\n"); }, 0,
         {L"NOTE     Gaitwise.ini: pace of the walk key: 0, so your character stands still when walking.", kNoProblems},
         {L"OK       Gaitwise.ini: pace"}},
        {"BlendSettingThatIsText", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nAnimBlendSpeed = double\n"); },
         1,
         {L"PROBLEM  Gaitwise.ini line 2: AnimBlendSpeed = double does not begin with a number, so it reads as 0: it "
          L"stops the movement animations blending into each other. *"}},
        {"DecimalComma", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = 0,5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed = 0,5 has a decimal comma, which ends the number, so it reads as "
          L"0.0: your character stands still when walking. Write a decimal point instead: WalkSpeed = 0.5."},
         {L"OK       Gaitwise.ini: pace", L"NOTE     Gaitwise.ini: pace"}},
        {"BlendSettingWithADecimalComma", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nBlendProgress = 0,5\n"); },
         1,
         {L"PROBLEM  Gaitwise.ini line 2: BlendProgress = 0,5 has a decimal comma, which ends the number, so it reads "
          L"as 0.0: it stops the blending between walking and running. Write a decimal point instead: BlendProgress "
          L"= 0.5.",
          L"OK       Gaitwise.ini: blending of the movement animations: the game's own pace."},
         {L"OK       Gaitwise.ini: blending between walking and running"}},
        {"MillionWithThousandsSeparators",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nAnimBlendSpeed = 1,000,000\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: AnimBlendSpeed = 1,000,000 has a thousands separator, which ends the number, "
          L"so it reads as 1.0. Write it without separators: AnimBlendSpeed = 1000000."}},
        {"CommaBeforeText", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = 0.5,slow\n"); }, 0,
         {L"OK       Gaitwise.ini: pace of the walk key: 0.5, slower than the game's own 1.0.", kNoProblems}},
        {"ThousandsSeparator", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = 1,000.5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed = 1,000.5 has a thousands separator, which ends the number, so it "
          L"reads as 1.0. Write it without separators: WalkSpeed = 1000.5."}},
        {"ThousandsSeparatorAndDecimalComma",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nBlendProgress = 1.000,5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: BlendProgress = 1.000,5 has a thousands separator, which ends the number, so "
          L"it reads as 1.0. Write it without separators: BlendProgress = 1000.5."}},
        {"NotANumberAndInfinity",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = nan\nAnimBlendSpeed = 1e39\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed = nan reads as NaN, \"not a number\", which is no pace or factor "
          L"the game can use. Write a number with a decimal point, such as 1.0.",
          L"PROBLEM  Gaitwise.ini line 3: AnimBlendSpeed = 1e39 reads as infinity, which is no pace or factor the game "
          L"can use. *"}},
        // A line a player meant as a comment: following advice to write it "exactly so"
        // would turn walking off, as the first line of a key counts.
        {"KeyCommentedOutWithHashOrSlashes",
         [](GameFolder& game) {
             writeSettings(game, "[MoveAnims]\n# WalkByDefault = 0\n//WalkSpeed = 0.2\n# my own notes\n"
                                 "WalkByDefault = 1\n");
         },
         0,
         {L"NOTE     Gaitwise.ini line 2: # WalkByDefault = 0 is ignored, as a comment would be (comments begin with "
          L";).",
          L"NOTE     Gaitwise.ini line 3: //WalkSpeed = 0.2 is ignored, as a comment would be (comments begin with ;).",
          L"OK       Gaitwise.ini: walking by default is on: *", kNoProblems},
         {L"NOTE     Gaitwise.ini line 4"}},
        {"NoBreakSpaceInAName",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed\xC2\xA0= 0.5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed holds an invisible character (U+00A0, a no-break space, as pasted "
          L"from a web page), so gaitwise.asi takes it for another name and ignores the line. Delete the line and "
          L"type it again by hand."}},
        {"AnsiNoBreakSpaceInAName", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed\xA0= 0.5\n"); },
         1, {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed holds an invisible character (U+00A0, a no-break space, *"}},
        {"HairSpaceInAName",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalk\xE2\x80\x8A" "Speed = 0.5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed holds an invisible character (a typographic space (U+2000 to "
          L"U+200A), *"}},
        {"AnsiSoftHyphenInAName", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalk\xADSpeed = 0.5\n"); },
         1, {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed holds an invisible character (U+00AD, a soft hyphen, *"}},
        {"ZeroWidthSpaceInAName",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalk\xE2\x80\x8B" "ByDefault = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkByDefault holds an invisible character (U+200B, a zero-width space, *"}},
        {"NoBreakSpaceBeforeAValue",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = \xC2\xA0" "0.5\nWalkByDefault = \xC2\xA0" "1\n"); },
         1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed = \u00A00.5 begins with an invisible character (U+00A0, a no-break "
          L"space), so it reads as 0: your character stands still when walking. Delete the line and type it again by "
          L"hand.",
          L"PROBLEM  Gaitwise.ini line 3: WalkByDefault = \u00A01 begins with an invisible character (U+00A0, a "
          L"no-break space), so it is not a whole number, so the whole of gaitwise.asi is off: it changes nothing. *"}},
        {"ColonInPlaceOfEquals", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed: 0.5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed: 0.5 has a : where gaitwise.asi needs an =, so it ignores the "
          L"line. Write WalkSpeed = 0.5."}},
        {"KeyWrittenTwice",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = 0.5\n; slower\nWalkSpeed = 0.9\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 4: WalkSpeed is written a second time (first on line 2), and only the first one "
          L"counts. Delete the line you do not want.",
          L"OK       Gaitwise.ini: pace of the walk key: 0.5, slower than the game's own 1.0."}},
        {"NoMoveAnimsSection", [](GameFolder& game) { writeSettings(game, "WalkByDefault = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini has no [MoveAnims] section, so gaitwise.asi finds none of its settings and changes "
          L"nothing. Put the line [MoveAnims] above the settings.",
          L"Verdict: 1 problem found. *"},
         {L"OK       Gaitwise.ini", L"PROBLEM  Gaitwise.ini line"}},
        {"SectionInTheWrongCase", [](GameFolder& game) { writeSettings(game, "[moveanims]\nWalkByDefault = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini has no [MoveAnims] section (line 1 says [moveanims]: names are case-sensitive), so "
          L"gaitwise.asi finds none of its settings and changes nothing. *"}},
        {"SectionWithATypo", [](GameFolder& game) { writeSettings(game, "[MoveAnimz]\nWalkByDefault = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini has no [MoveAnims] section (line 1 says [MoveAnimz]), so gaitwise.asi finds none of "
          L"its settings and changes nothing. *"}},
        {"SectionTwoEditsAway", [](GameFolder& game) { writeSettings(game, "[MoveAnmis]\nWalkByDefault = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini has no [MoveAnims] section (line 1 says [MoveAnmis]), so gaitwise.asi finds none of "
          L"its settings and changes nothing. *"}},
        // Saved so that the plug-in reads no line of it: the advice is how to save it.
        {"SettingsWithReturnsAloneAsLineEnds",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\rWalkByDefault = 0\rWalkSpeed = 0.5\r"); }, 1,
         {L"PROBLEM  Gaitwise.ini has line ends of a carriage return alone, not Windows line ends, so gaitwise.asi "
          L"cannot read its lines and changes nothing. Save it again as UTF-8 or ANSI with Windows line ends (in "
          L"Notepad: File, Save As, Encoding UTF-8)."},
         {L"PROBLEM  Gaitwise.ini has no [MoveAnims]", L"OK       Gaitwise.ini"}},
        {"SettingsSavedAsUtf16WithoutItsMark",
         [](GameFolder& game) {
             std::string utf16;
             for (const char c : std::string("[MoveAnims]\r\nWalkSpeed = 0.5\r\n")) utf16 += std::string{c, '\0'};
             game.write(L"Gaitwise.ini", utf16);
         },
         1,
         {L"PROBLEM  Gaitwise.ini is saved as Unicode (UTF-16) without the mark that says so, so gaitwise.asi cannot "
          L"read its lines and changes nothing. *"},
         {L"PROBLEM  Gaitwise.ini has no [MoveAnims]", L"OK       Gaitwise.ini"}},
        // A switch that turns the plug-in off is never counted into the "more lines".
        {"SwitchProblemPastTheLineCap",
         [](GameFolder& game) {
             std::string text = "[MoveAnims]\n";
             for (int i = 0; i < 12; ++i) text += "Unknown" + std::to_string(i) + " = 1\n";
             writeSettings(game, text + "WalkByDefault = yes\n");
         },
         1,
         {L"PROBLEM  Gaitwise.ini line 14: WalkByDefault = yes is not a whole number, so the whole of gaitwise.asi is "
          L"off: *",
          L"PROBLEM  Gaitwise.ini: 2 more lines with problems like these. *"}},
        {"KeyOutsideMoveAnims",
         [](GameFolder& game) {
             writeSettings(game, "WalkSpeed = 0.5\n[MoveAnims]\nWalkByDefault = 1\n[Other]\nBlendProgress=2\n");
         },
         1,
         {L"PROBLEM  Gaitwise.ini line 1: WalkSpeed lies above the [MoveAnims] line, so gaitwise.asi does not read it. "
          L"Move it under the line [MoveAnims].",
          L"PROBLEM  Gaitwise.ini line 5: BlendProgress lies in [Other], not in [MoveAnims], so gaitwise.asi does not "
          L"read it. *"}},
        {"SettingsWithNulBytes",
         [](GameFolder& game) { writeSettings(game, std::string("[MoveAnims]\nWalk\0Speed = 0.5\n\0\0\n", 29)); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: Walk?Speed is not a setting of gaitwise.asi, so it is ignored; the closest is "
          L"WalkSpeed. *"}},
        {"ManyBadLines",
         [](GameFolder& game) {
             std::string text = "[MoveAnims]\n";
             for (int i = 0; i < 15; ++i) text += "Unknown" + std::to_string(i) + " = 1\n";
             writeSettings(game, text);
         },
         1,
         {L"PROBLEM  Gaitwise.ini line 11: Unknown9 *",
          L"PROBLEM  Gaitwise.ini: 5 more lines with problems like these. Replace it with the Gaitwise.ini from the zip "
          L"and make your changes again."},
         {L"PROBLEM  Gaitwise.ini line 12"}},
        {"SettingsFileOfMegabytes",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkByDefault = 1\n" + std::string(3u << 20, ';')); },
         1,
         {L"PROBLEM  Gaitwise.ini is 4 MB, far larger than a settings file: gaitwise.asi reads all of it when the game "
          L"starts, which slows the start, and turns itself off when it does not fit in memory. Replace it with the "
          L"Gaitwise.ini from the zip and make your changes again."},
         {L"OK       Gaitwise.ini"}},
        {"SettingsFileOfExactlyOneMegabyte",
         [](GameFolder& game) {
             std::string text = "[MoveAnims]\nWalkByDefault = 1\n";
             text.resize(std::size_t(1) << 20, ';');
             writeSettings(game, text);
         },
         0, {L"OK       Gaitwise.ini: walking by default is on: *", kNoProblems}},
        {"SettingsFileThatCannotBeOpened", [](GameFolder& game) { game.lock(L"Gaitwise.ini"); }, 1,
         {L"PROBLEM  Gaitwise.ini cannot be read (*"}},
    };
}

std::vector<Case> textureCases() {
    const std::wstring putBack = L" Put the shipped speedometer.txd back into the game folder's models folder.";
    const std::wstring noAlpha =
        L"PROBLEM  models\\speedometer.txd: its first texture has no alpha, so the dial shows as opaque boxes." + putBack;
    const std::wstring noTransparentTexel = L"PROBLEM  models\\speedometer.txd: its first texture has not one fully "
                                            L"transparent texel (alpha 0), so the dial shows as opaque boxes." +
                                            putBack;
    const std::wstring cannotCheck = L", a format this check cannot read, so it cannot tell whether the dial draws "
                                     L"right.";
    // A reskin packed by another tool: a compressed texture, 1024 x 512; its texels are not read.
    const auto compressed = [](std::uint32_t rasterFormat, const char* fourCc) {
        std::string txd = textureDictionary(2, 2, 0x80);
        putU32(txd, kTextureRasterFormat, rasterFormat);
        putU32(txd, kTextureD3DFormat, getU32(fourCc, 0));
        putU32(txd, kTextureSize, 0x02000400);
        txd[kTextureFlags] = 0x09;  // alpha, compressed
        return txd;
    };
    return {
        {"TextureMissing", [](GameFolder& game) { game.remove(L"models\\speedometer.txd"); }, 1,
         {L"PROBLEM  models\\speedometer.txd is missing: speedometer.asi draws no dial. Put the shipped "
          L"speedometer.txd into the game folder's models folder."}},
        {"TextureInScriptsModels",
         [](GameFolder& game) { game.rename(L"models\\speedometer.txd", L"scripts\\models\\speedometer.txd"); }, 1,
         {L"PROBLEM  models\\speedometer.txd is missing: speedometer.asi draws no dial. It lies in "
          L"scripts\\models\\speedometer.txd instead, where the game does not look for it. Move it into the game "
          L"folder's own models folder."}},
        {"TextureWithAHiddenExtension",
         [](GameFolder& game) { game.rename(L"models\\speedometer.txd", L"models\\speedometer.txd.txt"); }, 1,
         {L"PROBLEM  models\\speedometer.txd is missing: speedometer.asi draws no dial. models\\speedometer.txd.txt: its "
          L"name ends in .txt, which Windows hides, so the game does not load it. Rename it to speedometer.txd."}},
        {"TextureAsACopy",
         [](GameFolder& game) { game.rename(L"models\\speedometer.txd", L"models\\speedometer (1).txd"); }, 1,
         {L"PROBLEM  models\\speedometer.txd is missing: speedometer.asi draws no dial. models\\speedometer (1).txd is "
          L"a copy under another name, so the game does not load it. Rename it to speedometer.txd."}},
        // A reskin beside the game: the speedometer reads models\speedometer.txd alone.
        {"StrayTextureBesideTheGame",
         [](GameFolder& game) { game.write(L"speedometer.txd", textureDictionary(2048, 1024, 0xFF, 0)); }, 1,
         {kTextureGood,
          L"PROBLEM  speedometer.txd is a speedometer.txd the speedometer never reads: it draws its dial from "
          L"models\\speedometer.txd alone, so this one changes nothing in play. To see it in play, put it in place of "
          L"models\\speedometer.txd; otherwise delete it."}},
        {"StrayTextureInAFolderOfItsOwn",
         [](GameFolder& game) { game.write(L"mods\\dial\\speedometer.txd", textureDictionary(2048, 1024, 0xFF, 0)); },
         1, {L"PROBLEM  mods\\dial\\speedometer.txd is a speedometer.txd the speedometer never reads: *"}},
        {"StrayCopyOfTheShippedTexture",
         [](GameFolder& game) { game.write(L"scripts\\speedometer.txd", shippedTextureDictionary()); }, 0,
         {L"NOTE     scripts\\speedometer.txd is a speedometer.txd the speedometer never reads: it draws its dial from "
          L"models\\speedometer.txd alone, and this one is the same file.",
          kNoProblems}},
        {"NoTextureCheckWithoutTheSpeedometer",
         [](GameFolder& game) {
             game.remove(L"speedometer.asi");
             game.remove(L"models\\speedometer.txd");
         },
         0, {L"NOTE     speedometer.asi: not installed.", kNoProblems}, {L"PROBLEM  models\\speedometer.txd"}},
        // The dial's pieces lie at fractions of the texture's size.
        {"TextureTwiceAsLarge",
         [](GameFolder& game) { game.write(L"models\\speedometer.txd", textureDictionary(2048, 1024, 0xFF, 0)); }, 0,
         {L"OK       models\\speedometer.txd: the dial's texture, 2048 x 1024 with alpha.", kNoProblems}},
        {"TextureOfAnotherShape",
         [](GameFolder& game) { game.write(L"models\\speedometer.txd", textureDictionary(1024, 256, 0xFF, 0)); }, 1,
         {L"PROBLEM  models\\speedometer.txd: its first texture is 1024 x 256, not twice as wide as high like 1024 x "
          L"512, so the dial shows the wrong parts." +
          putBack}},
        {"TextureOpaqueEverywhere",
         [](GameFolder& game) { game.write(L"models\\speedometer.txd", textureDictionary(1024, 512, 0xFF)); }, 1,
         {noTransparentTexel}},
        // The packer's rule: a texel of alpha 0; a texture translucent everywhere still
        // draws every piece as a box.
        {"TextureWithoutAFullyTransparentTexel",
         [](GameFolder& game) { game.write(L"models\\speedometer.txd", textureDictionary(1024, 512, 0xFE, 0x01)); }, 1,
         {noTransparentTexel}},
        {"TextureOpaqueWithItsMipmapFlag",
         [](GameFolder& game) {
             std::string txd = textureDictionary(1024, 512, 0xFF);
             putU32(txd, kTextureRasterFormat, 0x8500);
             game.write(L"models\\speedometer.txd", txd);
         },
         1, {noTransparentTexel}},
        {"TextureWithoutItsAlphaFlag",
         [](GameFolder& game) {
             std::string txd = shippedTextureDictionary();
             txd[kTextureFlags] = 0;
             game.write(L"models\\speedometer.txd", txd);
         },
         1, {noAlpha}},
        {"CompressedTextureWithAlpha",
         [=](GameFolder& game) { game.write(L"models\\speedometer.txd", compressed(0x0300, "DXT5")); }, 0,
         {kTextureGood}},
        // A raster format without an alpha channel, its alpha flag set all the same.
        {"AlphaFlagOnAFormatWithoutAlpha",
         [=](GameFolder& game) { game.write(L"models\\speedometer.txd", compressed(0x0200, "DXT1")); }, 1, {noAlpha}},
        // 8888 texels whose Direct3D format keeps no alpha: the game draws them opaque.
        {"Texture8888WithoutAlphaInDirect3D",
         [=](GameFolder& game) {
             std::string txd = shippedTextureDictionary();
             putU32(txd, kTextureD3DFormat, 22);  // X8R8G8B8
             game.write(L"models\\speedometer.txd", txd);
         },
         1, {noAlpha}},
        {"PaletteTexture",
         [](GameFolder& game) {
             std::string txd = shippedTextureDictionary();
             putU32(txd, kTextureRasterFormat, 0x2500);
             game.write(L"models\\speedometer.txd", txd);
         },
         0, {L"NOTE     models\\speedometer.txd: its first texture is a palette texture" + cannotCheck, kNoProblems}},
        {"D3D8Texture",
         [](GameFolder& game) {
             std::string txd = shippedTextureDictionary();
             putU32(txd, kTexturePlatform, 8);
             game.write(L"models\\speedometer.txd", txd);
         },
         0, {L"NOTE     models\\speedometer.txd: its first texture is a D3D8 texture" + cannotCheck, kNoProblems}},
        {"TextureEmpty", [](GameFolder& game) { game.write(L"models\\speedometer.txd", ""); }, 1, {kPutTextureBack}},
        {"TextureCutShort",
         [](GameFolder& game) { game.write(L"models\\speedometer.txd", shippedTextureDictionary().substr(0, 1000)); },
         1, {kPutTextureBack}},
        {"TextureChunkLongerThanTheFile",
         [](GameFolder& game) {
             std::string txd = shippedTextureDictionary();
             putU32(txd, 4, 0xFFFFFF00);
             game.write(L"models\\speedometer.txd", txd);
         },
         1, {kPutTextureBack}},
        {"TextureChunkOfLengthZero",
         [](GameFolder& game) {
             std::string txd = shippedTextureDictionary();
             putU32(txd, 0x1C + 4, 0);
             game.write(L"models\\speedometer.txd", txd);
         },
         1, {kPutTextureBack}},
        {"TextureChildChunkPastItsParent",
         [](GameFolder& game) {
             std::string txd = shippedTextureDictionary();
             putU32(txd, 0x28 + 4, getU32(txd, 0x28 + 4) + 64);
             game.write(L"models\\speedometer.txd", txd);
         },
         1, {kPutTextureBack}},
        {"TextureThatCannotBeOpened", [](GameFolder& game) { game.lock(L"models\\speedometer.txd"); }, 1,
         {L"PROBLEM  models\\speedometer.txd cannot be read (*"}},
    };
}

// Builds the whole table when gtest asks for the parameters, before a test runs. No game folder
// exists at that time, which is why the cases hold functions that change a folder later instead of
// changing one themselves.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    // The groups are functions of one type, so they fit in a braced list. A case added to a group
    // is picked up here without more ado; a new group has to be added to this list.
    for (const auto& group : {executableCases, loaderCases, loaderReachCases, pluginCases, settingsCases, textureCases}) {
        // The vector that group() returns lives until the inner loop ends, so its cases can be
        // moved out instead of copied with their texts and functions.
        for (Case& one : group()) cases.push_back(std::move(one));
    }
    return cases;
}

// gtest finds this by the argument's type and prints the case's name with a failure; without it,
// it would show the bytes of the structure.
void PrintTo(const Case& check, std::ostream* out) { *out << check.name; }

// Every case's run starts at once, a few side by side, before the first case is judged: most
// of a run is the program's start under Wine.
class FindingCase : public ::testing::TestWithParam<Case> {
public:
    static void SetUpTestSuite() {
        const std::vector<Case> cases = allCases();
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned worker = 0; worker < kRunsSideBySide; ++worker) {
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < cases.size(); i = next++) {
                    Outcome outcome;
                    try {
                        GameFolder game;
                        installGood(game);
                        cases[i].arrange(game);
                        outcome.run = runCheck(game);
                    } catch (const std::exception& error) {
                        outcome.error = error.what();
                    }
                    const std::lock_guard<std::mutex> hold(outcomesLock());
                    outcomes()[cases[i].name] = std::move(outcome);
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
    }

protected:
    struct Outcome {
        CheckRun run;
        std::string error;  // the case could not be laid out or run
    };
    static constexpr unsigned kRunsSideBySide = 8;

    static std::map<std::string, Outcome>& outcomes() {
        static std::map<std::string, Outcome> all;
        return all;
    }
    static std::mutex& outcomesLock() {
        static std::mutex lock;
        return lock;
    }
};

TEST_P(FindingCase, PrintsItsLineWithItsExitCode) {
    const Case& check = GetParam();
    const Outcome& outcome = outcomes()[check.name];
    ASSERT_EQ(outcome.error, "");
    const CheckRun& run = outcome.run;
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, check.exitCode) << printed(run);
    for (const std::wstring& line : check.lines) EXPECT_TRUE(hasLine(run, line)) << utf8(line) << "\n" << printed(run);
    for (const std::wstring& start : check.absent) {
        EXPECT_EQ(countLinesStartingWith(run, start), 0) << utf8(start) << "\n" << printed(run);
    }
    // Every run ends in its verdict, which counts the problems printed.
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), verdictFor(run)) << printed(run);
}

// The case's name ends the full test name, as in
// InstallCheck/FindingCase.PrintsItsLineWithItsExitCode/NoLoader, so a single case can be picked
// with a gtest filter.
INSTANTIATE_TEST_SUITE_P(InstallCheck, FindingCase, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---- The program as a whole -----------------------------------------------------------

// Without a loader, that problem is the first line of the report, above every note of what
// the plug-ins would do once they run.
TEST(InstallCheck, NoLoaderStandsFirst) {
    GameFolder game;
    installGood(game);
    game.remove(L"dinput8.dll");
    const CheckRun run = runCheck(game);
    ASSERT_TRUE(run.finished);
    const auto first = std::find_if(run.lines.begin(), run.lines.end(), [](const std::wstring& line) {
        return line.compare(0, 2, L"OK") == 0 || line.compare(0, 4, L"NOTE") == 0 || line.compare(0, 7, L"PROBLEM") == 0;
    });
    ASSERT_NE(first, run.lines.end()) << printed(run);
    EXPECT_EQ(*first, kNoLoader) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"PROBLEM"), 1) << printed(run);
}

// A player double-clicks it in the game folder: it checks its own folder.
TEST(InstallCheck, ChecksItsOwnFolderWhenNoneIsNamed) {
    GameFolder game;
    installGood(game, L"scripts\\");
    game.copyIn(kCheckProgram, L"sa-plugins-check.exe");
    // No folder is passed, so the check has to take it from the place of its own file, here a copy
    // inside the game folder. The heading is compared with game.path(), trailing backslash
    // included.
    const CheckRun run = runProgram(game.path() + L"sa-plugins-check.exe", L"--no-pause");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"sa-plugins-check " + kVersion + L": checking " + game.path())) << printed(run);
    EXPECT_TRUE(hasLine(run, installedLine(L"gaitwise", L"scripts\\"))) << printed(run);
    EXPECT_TRUE(hasLine(run, kNoProblems)) << printed(run);
}

// Players often put everything into scripts\ and start it there, or name that folder: the
// game folder is the one above.
TEST(InstallCheck, StartedInAFolderOfTheGameChecksTheGameFolder) {
    GameFolder game;
    installGood(game, L"scripts\\");
    game.copyIn(kCheckProgram, L"scripts\\sa-plugins-check.exe");
    const CheckRun runs[] = {
        runProgram(game.path() + L"scripts\\sa-plugins-check.exe", L"--no-pause"),
        runProgram(kCheckProgram, L"--no-pause " + folderArgument(game.path() + L"scripts\\")),
        // Named in other case, it is still the folder the loader reads.
        runProgram(kCheckProgram, L"--no-pause " + folderArgument(game.path() + L"SCRIPTS\\")),
    };
    for (const CheckRun& run : runs) {
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u) << printed(run);
        EXPECT_TRUE(hasLine(run, L"NOTE     No gta_sa.exe here: this is not the game folder, but the folder above it "
                                 L"is, so this check looks there: " +
                                     game.path()))
            << printed(run);
        EXPECT_TRUE(hasLine(run, L"OK       gta_sa.exe: version 1.0 US.")) << printed(run);
        EXPECT_TRUE(hasLine(run, installedLine(L"speedometer", L"scripts\\"))) << printed(run);
        EXPECT_TRUE(hasLine(run, kTextureGood)) << printed(run);
        EXPECT_TRUE(hasLine(run, kNoProblems)) << printed(run);
        // scripts\ is looked into once, however it is named.
        EXPECT_EQ(countLinesStartingWith(run, L"NOTE"), 1) << printed(run);
    }
    // A folder of its own inside the game folder, which no loader reads.
    game.rename(L"scripts\\vehiclefire.asi", L"sa-plugins\\vehiclefire.asi");
    const CheckRun run = runProgram(kCheckProgram, L"--no-pause " + folderArgument(game.path() + L"sa-plugins\\"));
    EXPECT_EQ(run.exitCode, 1u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"PROBLEM  vehiclefire.asi: in sa-plugins\\, version " + kVersion +
                                 L", but no ASI loader here reads sa-plugins\\ *"))
        << printed(run);
}

// The zip unpacked into a folder of its own, far from the game: one problem that says
// where the files belong, and no word about plug-ins that nothing loads.
TEST(InstallCheck, OutsideTheGameSaysWhereTheFilesBelong) {
    // Uses the class for a folder that holds no game. Its parent is the fresh container, so there
    // is no gta_sa.exe above either, and the folder bears a name like that of an unpacked zip.
    GameFolder downloads(L"sa-plugins-1.0.0");
    for (const std::string& plugin : shippedPlugins()) {
        downloads.copyIn(binaryFile(plugin + ".asi"), wide(plugin) + L".asi");
    }
    downloads.copyIn(binaryFile("Gaitwise.ini"), L"Gaitwise.ini");
    downloads.write(L"models\\speedometer.txd", shippedTextureDictionary());
    downloads.copyIn(kCheckProgram, L"sa-plugins-check.exe");
    const CheckRun run = runProgram(downloads.path() + L"sa-plugins-check.exe", L"--no-pause");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"PROBLEM  No gta_sa.exe here or in the folder above: this is not the game folder, *"))
        << printed(run);
    // The three counts together say that the PROBLEM line stands alone. Findings about plug-ins,
    // settings or texture would mislead here, since nothing in this folder is loaded anyway.
    EXPECT_EQ(countLinesStartingWith(run, L"PROBLEM"), 1) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"OK"), 0) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"NOTE"), 0) << printed(run);
}

// Names outside the ANSI code page reach the program and come back in its report unchanged.
TEST(InstallCheck, FolderAndFileNamesOutsideTheAnsiCodePage) {
    // Mixes Latin, Japanese and accented Greek letters, so that a conversion through a classic
    // ANSI code page would lose some of them. Escapes keep the test independent of the encoding of
    // its source.
    const std::wstring name = L"Spiel \u65E5\u672C \u0395\u03BB\u03BB\u03AC\u03B4\u03B1";
    GameFolder game(name);
    installGood(game);
    // The file's extension is a Japanese character, so the names found in the folder are covered
    // as well as the folder given as an argument. An ending that is neither .asi nor one that
    // Windows hides counts as turned off.
    game.copyIn(binaryFile("rainquench.asi"), L"scripts\\rainquench.asi.\u65E7");
    const CheckRun run = runCheck(game);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"sa-plugins-check " + kVersion + L": checking " + game.path())) << printed(run);
    EXPECT_TRUE(hasLine(run, L"NOTE     scripts\\rainquench.asi.\u65E7: turned off by its name; the loader skips it."))
        << printed(run);
}

// Windows finds a file by its 8.3 short name too, so "*.asi" also finds a plug-in whose
// name was changed to end in .asix or .asi_old; the dinput8.dll kind then loads it, the
// vorbisFile.dll kind wants the whole name to end in .asi, and of another loader the file
// cannot tell. One ending in .off neither finds.
TEST(InstallCheck, RenamedButFoundByItsShortName) {
    enum class Kind { GameFolderOnly, Vorbis, Unknown };
    for (const std::wstring& renamed : {std::wstring(L"gaitwise.asix"), std::wstring(L"gaitwise.asi_old")}) {
        for (const Kind kind : {Kind::GameFolderOnly, Kind::Vorbis, Kind::Unknown}) {
            SCOPED_TRACE(utf8(renamed) + " with loader kind " + std::to_string(int(kind)));
            GameFolder game;
            installGood(game);
            if (kind == Kind::GameFolderOnly) {
                game.copyIn(binaryFile("stand_in_game_folder_loader.dll"), L"dinput8.dll");
            } else if (kind == Kind::Vorbis) {
                installVorbisLoader(game);
            }
            game.rename(L"gaitwise.asi", renamed);
            const std::wstring shortName = shortNameOf(game, renamed);
            ASSERT_FALSE(shortName.empty()) << "the file system makes no short names here";
            const CheckRun run = runCheck(game);
            ASSERT_TRUE(run.finished);
            const std::wstring shortForm = L": its name does not end in .asi, but Windows also knows it by a short form "
                                           L"of its name that does (" + shortName + L"), so ";
            switch (kind) {
            case Kind::GameFolderOnly:
                EXPECT_EQ(run.exitCode, 1u) << printed(run);
                EXPECT_TRUE(hasLine(run, L"PROBLEM  " + renamed + shortForm +
                                             L"it is still loaded. To turn it off, rename it so that its name ends in "
                                             L".off, such as gaitwise.asi.off."))
                    << printed(run);
                EXPECT_TRUE(hasLine(run, L"OK       Gaitwise.ini: walking by default is on: *")) << printed(run);
                break;
            case Kind::Vorbis:
                EXPECT_EQ(run.exitCode, 0u) << printed(run);
                EXPECT_TRUE(hasLine(run, L"NOTE     " + renamed + L": gaitwise.asi under another name, in the game "
                                                                  L"folder, version " +
                                             kVersion +
                                             L", but vorbisFile.dll loads only files whose whole name ends in .asi, so "
                                             L"it is turned off."))
                    << printed(run);
                break;
            case Kind::Unknown:
                EXPECT_EQ(run.exitCode, 0u) << printed(run);
                EXPECT_TRUE(hasLine(run, L"NOTE     " + renamed + shortForm +
                                             L"dinput8.dll may still load it: only the running game shows whether it "
                                             L"does (run this check with --watch). To be sure it is off, rename it so "
                                             L"that its name ends in .off, such as gaitwise.asi.off."))
                    << printed(run);
                break;
            }
            EXPECT_EQ(countLinesStartingWith(run, L"NOTE     gaitwise.asi: not installed."), 0) << printed(run);
        }
    }
}

// gaitwise.asi reads its own path at any length and Gaitwise.ini through the \\?\ form:
// a long path is no problem, and the settings are read there.
TEST(InstallCheck, LongPluginPathFindsItsSettings) {
    // A folder name of 210 letters, together with the temporary path, the container and the file's
    // name, brings the plug-in's path to 260 characters, the value of MAX_PATH. The length of the
    // temporary path varies, so the assertion below confirms it.
    GameFolder game(std::wstring(210, L'g'));
    installGood(game);
    ASSERT_GE((game.path() + L"gaitwise.asi").size(), 260u);
    const CheckRun run = runCheck(game);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    for (const std::wstring& line : kShippedSettings) EXPECT_TRUE(hasLine(run, L"OK       " + line)) << printed(run);
    EXPECT_TRUE(hasLine(run, kTextureGood)) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"PROBLEM"), 0) << printed(run);
}

// "D:\" on a command line arrives as D:" (its backslash escapes the quote).
TEST(InstallCheck, FolderWithItsLastBackslashBeforeTheQuote) {
    GameFolder game;
    installGood(game);
    // Quotes the path with its last backslash, which folderArgument avoids on purpose. The
    // argument then arrives with a quote as its last character, and the check has to recognise the
    // folder in it; the heading must show the clean path.
    const CheckRun run = runProgram(kCheckProgram, L"--no-pause \"" + game.path() + L"\"");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"sa-plugins-check " + kVersion + L": checking " + game.path())) << printed(run);
}

// A folder whose name holds spaces, given without quotes, arrives as several arguments.
TEST(InstallCheck, FolderWithSpacesWithoutQuotes) {
    GameFolder game(L"GTA San Andreas");
    installGood(game);
    // Without quotes the path reaches the program in pieces: one ending in GTA, then San, then
    // Andreas. The check has to join them with spaces to get the folder back. The last backslash
    // is cut, as a player would type it.
    const std::wstring unquoted = game.path().substr(0, game.path().size() - 1);
    const CheckRun run = runProgram(kCheckProgram, L"--no-pause " + unquoted);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"sa-plugins-check " + kVersion + L": checking " + game.path())) << printed(run);
    // Pieces that are no folder together: the player is told to use quotes.
    const CheckRun missing = runProgram(kCheckProgram, L"--no-pause " + unquoted + L" Definitive");
    ASSERT_TRUE(missing.finished);
    // The pieces do not name a folder even when joined, so this is a command line that cannot be
    // used: 2, apart from the 1 that stands for problems found in a folder.
    EXPECT_EQ(missing.exitCode, 2u) << printed(missing);
    EXPECT_TRUE(hasLine(missing, L"Name one game folder only. A folder whose name holds spaces goes in quotes, such "
                                 L"as \"C:\\Program Files\\GTA San Andreas\"."))
        << printed(missing);
}

TEST(InstallCheck, CommandLinesItCannotUseExitWith2) {
    GameFolder game;
    installGood(game);
    const std::wstring folder = folderArgument(game.path());
    const std::wstring usage =
        L"Usage: sa-plugins-check.exe [--watch | --running [--wait]] [--no-pause] [GAME_FOLDER]";
    const struct {
        std::wstring arguments;
        std::wstring line;
    } commandLines[] = {
        {L"--no-pause --bogus " + folder, L"Unknown option --bogus."},
        {L"--no-pause " + folder + L" " + folder,
         L"Name one game folder only. A folder whose name holds spaces goes in quotes, such as \"C:\\Program "
         L"Files\\GTA San Andreas\"."},
        {L"--no-pause \"" + game.path() + L"no such folder\"", L"Not a folder: " + game.path() + L"no such folder"},
        {L"--no-pause \"" + game.path() + L"gta_sa.exe\"", L"Not a folder: " + game.path() + L"gta_sa.exe"},
    };
    for (const auto& commandLine : commandLines) {
        SCOPED_TRACE(utf8(commandLine.arguments));
        const CheckRun run = runProgram(kCheckProgram, commandLine.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2u) << printed(run);
        EXPECT_TRUE(hasLine(run, commandLine.line)) << printed(run);
        EXPECT_TRUE(hasLine(run, usage)) << printed(run);
        EXPECT_EQ(countLinesStartingWith(run, L"Verdict"), 0) << printed(run);
    }
}

TEST(InstallCheck, HelpExitsWith0) {
    const CheckRun run = runProgram(kCheckProgram, L"--help");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"Usage: sa-plugins-check.exe [--watch | --running [--wait]] [--no-pause] [GAME_FOLDER]"))
        << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"Verdict"), 0) << printed(run);
}

// Reserves most of a process's address space before it runs, a megabyte at a time wherever
// nothing is yet (Wine keeps some of it as reserved for the process's own use, so every
// piece is tried), leaving the first kHole of every kStride free and the place of Wine's
// system libraries, which load after this: small allocations still succeed, one of tens of
// megabytes fails. Returns the bytes reserved.
std::uint64_t leaveOnlySmallHoles(HANDLE process) {
    // Of each 16 MB stride the first 2 MB stay free and 14 MB are taken. The largest gap is the 16
    // MB kept for the system libraries with the 2 MB hole behind it, 18 MB in all, which is well
    // below the 40 MB the test needs.
    constexpr std::uintptr_t kPiece = std::uintptr_t(1) << 20;
    constexpr std::uintptr_t kHole = std::uintptr_t(2) << 20;
    constexpr std::uintptr_t kStride = std::uintptr_t(16) << 20;
    constexpr std::uintptr_t kUserSpaceEnd = 0x7FFF0000;
    constexpr std::uintptr_t kSystemLibraries = 0x7B000000, kSystemLibrariesEnd = 0x7C000000;
    std::uint64_t reserved = 0;
    // Starts at 1 MB, because a base address of 0 would let VirtualAllocEx choose the place
    // itself. The condition looks at the end of a piece, so the last one still lies below
    // kUserSpaceEnd.
    for (std::uintptr_t piece = kPiece; piece + kPiece <= kUserSpaceEnd; piece += kPiece) {
        // The remainder picks out the holes: at 16 MB and 17 MB it is 0 and 1 MB, below kHole, so
        // they stay free, and 18 MB to 31 MB are reserved. The second half of the condition spares
        // the range for the system libraries.
        if (piece % kStride < kHole || (piece >= kSystemLibraries && piece < kSystemLibrariesEnd)) continue;
        // A piece with something in it makes the call fail; it is not counted, and the loop goes
        // on with the next. Reserving takes addresses without committing memory, so gigabytes can
        // be taken up without using that much RAM.
        if (VirtualAllocEx(process, reinterpret_cast<void*>(piece), kPiece, MEM_RESERVE, PAGE_NOACCESS)) {
            reserved += kPiece;
        }
    }
    return reserved;
}

// A check that stops on an error of its own (here, memory for a texture dictionary of
// megabytes) says so and exits with 1: it never claims there is no problem.
TEST(InstallCheck, StoppedByAnUnexpectedErrorExitsWith1) {
    GameFolder game;
    installGood(game);
    // Forty megabytes, more than the largest gap that leaveOnlySmallHoles leaves, so one buffer
    // for the whole file cannot be had. The content is of no interest, as the check is not meant
    // to get as far as reading its structure.
    game.write(L"models\\speedometer.txd", std::string(std::size_t(40) << 20, 'x'));
    std::uint64_t reserved = 0;
    // The reservation happens in the callback, while the new process has not yet run an
    // instruction. Later its own libraries and heap would already have spread over the address
    // space, and the holes would be less predictable.
    const CheckRun run = runProgram(kCheckProgram, L"--no-pause " + folderArgument(game.path()), CREATE_NO_WINDOW,
                                    [&](HANDLE process) { reserved = leaveOnlySmallHoles(process); });
    // At least a gigabyte has to be taken. If the reservation failed, the check would read the
    // large file normally, and the run would show nothing about an error of its own.
    ASSERT_GT(reserved, std::uint64_t(1) << 30) << "cannot reserve the program's memory";
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"The check stopped early: *")) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"Verdict"), 0) << printed(run);
}

// It reads only: a good installation and a broken one are left exactly as they were.
TEST(InstallCheck, ChangesNothingInTheFolder) {
    // Runs once on a good and once on a broken installation, since reporting problems takes other
    // paths through the check than reporting none, and neither may write.
    for (const bool broken : {false, true}) {
        GameFolder game;
        installGood(game);
        if (broken) {
            // Three kinds of damage in one folder: a hidden extension, an unreadable texture and
            // an empty executable. These are findings for which the report advises renaming or
            // replacing a file, and that has to remain advice.
            game.rename(L"gaitwise.asi", L"scripts\\gaitwise.asi.txt");
            game.write(L"models\\speedometer.txd", "damaged");
            game.write(L"gta_sa.exe", "");
        }
        // Taken after the folder was broken, so that a difference can come from the check's run
        // and not from the test's own changes.
        const auto before = game.snapshot();
        const CheckRun run = runCheck(game);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, broken ? 1u : 0u) << printed(run);
        EXPECT_EQ(game.snapshot(), before);
    }
}

// Without --no-pause and without a console of its own (started from a prompt, or as here
// from another program), it does not wait for Enter.
TEST(InstallCheck, DoesNotWaitWithoutAConsoleOfItsOwn) {
    GameFolder game;
    installGood(game);
    // DETACHED_PROCESS leaves the program without a console. --no-pause is left out on purpose, so
    // the decision not to wait has to be the program's own; if it did wait, the run would not
    // finish within the time limit.
    const CheckRun run = runProgram(kCheckProgram, folderArgument(game.path()), DETACHED_PROCESS);
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"Press Enter"), 0) << printed(run);
}

// Folders linked into themselves and into the game folder (made by the test set-up on the
// Linux side): it looks into each named folder once, so a loop cannot hold it. scripts\ is
// the game folder itself here, so each plug-in lies in two folders, and loads once.
TEST(InstallCheck, FoldersThatLinkBackDoNotHoldItUp) {
    const std::wstring folder = binaryFile(LINKED_GAME_FOLDER_FROM_BINARIES);
    wchar_t full[MAX_PATH];
    GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr);
    GameFolder game(GameFolder::Existing{}, std::wstring(full) + L"\\");
    game.copyIn(kGameExecutable, L"gta_sa.exe");
    game.copyIn(binaryFile("stand_in_loader.dll"), L"dinput8.dll");
    game.copyIn(binaryFile("vehiclefire.asi"), L"vehiclefire.asi");
    const CheckRun run = runCheck(game);
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, 1u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"NOTE     vehiclefire.asi: in scripts\\, version " + kVersion +
                                 L", but the file of the same name in the game folder is loaded first, *"))
        << printed(run);
    EXPECT_TRUE(hasLine(run, L"Verdict: *")) << printed(run);
}

// ---- The shipped file -----------------------------------------------------------------

// Players drop it alone into the game folder: no runtime DLL may be needed beside it, and
// its properties say what it is and which version, like the plug-ins'.
TEST(ShippedCheckProgram, ImportsOnlySystemLibrariesAndCarriesTheProjectVersion) {
    // The function for plug-in libraries serves for the program too, since a DLL and an EXE share
    // the PE format.
    const sim::PeSummary summary = sim::inspectLibrary(sim::binaryFolder() + "sa-plugins-check.exe");
    ASSERT_FALSE(summary.importedLibraries.empty());
    // Taken by value, because the copy is put in lower case in place. Import names come in
    // differing case, such as KERNEL32.dll, and the comparison below is exact.
    for (std::string library : summary.importedLibraries) {
        // The lambda takes an unsigned char because tolower is not defined for negative values,
        // which a plain char of 0x80 or more could be.
        std::transform(library.begin(), library.end(), library.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        EXPECT_TRUE(library == "kernel32.dll" || library == "msvcrt.dll") << library;
    }
    ASSERT_TRUE(summary.version.has_value()) << "no version resource";
    const sim::VersionResource& version = *summary.version;
    constexpr std::uint32_t kFileTypeApplication = 1;  // VFT_APP
    EXPECT_EQ(version.signature, 0xFEEF04BDu);
    EXPECT_EQ(version.fileType, kFileTypeApplication);
    // All four numbers start at 0 and three are read from the text, so version 1.2.3 is compared
    // as 1, 2, 3, 0 with the fixed part of the resource.
    std::array<std::uint16_t, 4> projectVersion{};
    std::sscanf(PROJECT_VERSION, "%hu.%hu.%hu", &projectVersion[0], &projectVersion[1], &projectVersion[2]);
    EXPECT_EQ(version.fileVersion, projectVersion);
    EXPECT_EQ(version.productVersion, projectVersion);
    // Gives a missing string the text <missing>, so a failed comparison says what is wrong, and
    // the end iterator is not dereferenced.
    const auto text = [&](const char* key) {
        const auto found = version.strings.find(key);
        return found == version.strings.end() ? std::string("<missing>") : found->second;
    };
    EXPECT_EQ(text("ProductName"), PLUGIN_PRODUCT_NAME);
    EXPECT_EQ(text("FileDescription"), CHECK_DESCRIPTION);
    EXPECT_EQ(text("FileVersion"), PROJECT_VERSION);
    EXPECT_EQ(text("OriginalFilename"), "sa-plugins-check.exe");
}

// Windows takes a 32-bit program without a manifest whose file name or version strings
// hold one of these words, in any case and inside any word ("instal" in "installation"),
// for an installer and asks for administrator rights to start it.
TEST(ShippedCheckProgram, NothingAboutItLooksLikeAnInstaller) {
    const std::string name = "sa-plugins-check.exe";
    const sim::PeSummary summary = sim::inspectLibrary(sim::binaryFolder() + name);
    ASSERT_TRUE(summary.version.has_value()) << "no version resource";
    // Pairs a label with a text, so that a failure can tell whether the file name or which version
    // string holds the word.
    std::vector<std::pair<std::string, std::string>> texts{{"file name", name}};
    for (const auto& [key, value] : summary.version->strings) texts.emplace_back(key, value);
    // Guards against passing for want of data: nine entries are the file name and at least eight
    // strings of the version resource. With an empty resource the loop below would find no
    // forbidden word and prove nothing.
    ASSERT_GE(texts.size(), 9u) << "the version resource's strings were not read";
    // Copies the pair, so that putting the text in lower case leaves the list as it is. The words
    // below are in lower case for the same comparison.
    for (auto [what, text] : texts) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        for (const char* word : {"instal", "setup", "update", "patch"}) {
            EXPECT_EQ(text.find(word), std::string::npos) << what << " holds \"" << word << "\": " << text;
        }
    }
}

}  // namespace
