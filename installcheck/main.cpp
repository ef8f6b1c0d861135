// sa-plugins-check [--watch | --running [--wait]] [--no-pause] [GAME_FOLDER]: the check-up of
// a game folder, or of the program's own folder when none is named, then with --watch the
// watch of the game starting, with --running the reading of the game the player started (of
// its folder when none is named), after waiting for its start with --wait; after the report
// of a double-click either is offered. Exit code 0 without a problem, 1 with one, 2 for a
// command line it cannot use.

#include "checks.h"
#include "console_output.h"
#include "game_process.h"
#include "play_offer.h"
#include "report.h"
#include "running_game.h"
#include "watch.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int kExitNoProblem = 0;
constexpr int kExitProblems = 1;
constexpr int kExitBadCommandLine = 2;

constexpr wchar_t kUsage[] =
    L"Usage: sa-plugins-check.exe [--watch | --running [--wait]] [--no-pause] [GAME_FOLDER]";

std::wstring withSeparator(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder;
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ownFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            const std::wstring path(buffer.data(), length);
            return path.substr(0, path.rfind(L'\\') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The full path of a folder named on the command line; empty when it is not a folder.
std::wstring fullFolderPath(const std::wstring& named) {
    const DWORD needed = GetFullPathNameW(named.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::vector<wchar_t> buffer(needed + 1);
    const DWORD length = GetFullPathNameW(named.c_str(), DWORD(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) return {};
    const std::wstring full(buffer.data(), length);
    if (!isFolder(full)) return {};
    return withSeparator(full);
}

struct CommandLine {
    bool noPause = false;
    bool watch = false;
    bool running = false;
    bool wait = false;
    bool help = false;
    std::wstring folder;  // as given; empty for the program's own folder
    std::wstring error;   // set when the command line cannot be used
};

CommandLine parse(int argc, wchar_t** argv) {
    CommandLine command;
    std::vector<std::wstring> words;
    for (int i = 1; i < argc; ++i) {
        const std::wstring word = argv[i];
        if (word == L"--no-pause") {
            command.noPause = true;
        } else if (word == L"--watch") {
            command.watch = true;
        } else if (word == L"--running") {
            command.running = true;
        } else if (word == L"--wait") {
            command.wait = true;
        } else if (word == L"--help" || word == L"-h" || word == L"/?") {
            command.help = true;
        } else if (word.size() > 1 && word[0] == L'-') {
            command.error = L"Unknown option " + word + L".";
        } else {
            // "D:\" on a command line arrives as D:" (the backslash escapes the quote); no
            // folder name holds a '"'.
            words.push_back(word);
            if (!words.back().empty() && words.back().back() == L'"') words.back().back() = L'\\';
        }
    }
    if (words.size() == 1) {
        command.folder = words[0];
        if (command.folder.empty()) command.error = L"The game folder named is empty.";
    } else if (words.size() > 1) {
        // A folder whose name holds spaces, given without quotes, arrives in pieces.
        std::wstring together;
        for (const std::wstring& word : words) together += (together.empty() ? L"" : L" ") + word;
        if (isFolder(together)) {
            command.folder = together;
        } else if (command.error.empty()) {
            command.error = L"Name one game folder only. A folder whose name holds spaces goes in quotes, such as "
                            L"\"C:\\Program Files\\GTA San Andreas\".";
        }
    }
    if (command.error.empty() && command.watch && command.running) {
        command.error = L"--watch starts the game and --running reads the game you started: name one of them.";
    }
    if (command.error.empty() && command.wait && !command.running) command.error = L"--wait goes with --running.";
    return command;
}

// What the file report found, for the watch that may follow it.
struct Checked {
    installcheck::Report report;
    installcheck::FolderFacts facts;
    bool done = false;
    bool watched = false;
};

int exitCodeOf(const installcheck::Report& report) {
    return report.problemCount() == 0 ? kExitNoProblem : kExitProblems;
}

// The lines of the watch or of the reading after the report's, and the verdict over both.
int tellAfter(std::size_t before, Checked& checked, installcheck::ConsoleOutput& out) {
    checked.watched = true;
    const std::vector<installcheck::Finding>& findings = checked.report.findings();
    for (std::size_t i = before; i < findings.size(); ++i) out.line(installcheck::findingLine(findings[i]));
    out.line(L"");
    out.line(installcheck::verdictLine(checked.report));
    return exitCodeOf(checked.report);
}

int watchAndTell(Checked& checked, installcheck::ConsoleOutput& out) {
    const std::size_t before = checked.report.findings().size();
    installcheck::watchGame(checked.facts, checked.report, out);
    return tellAfter(before, checked, out);
}

// `games` found already, or waited for; `others` run from other folders.
int readAndTell(Checked& checked, std::vector<installcheck::RunningGame> games,
                const std::vector<installcheck::RunningGame>& others, bool wait, installcheck::ConsoleOutput& out) {
    const std::size_t before = checked.report.findings().size();
    if (games.empty() && wait) games = installcheck::waitForRunningGame(checked.facts.gameFolder, out);
    out.line(L"Reading the running game ...");
    installcheck::readRunningGames(games, checked.facts, checked.report);
    for (const installcheck::RunningGame& other : others) {
        if (other.path.empty()) continue;  // just starting or ending
        const std::wstring folder = installcheck::folderOf(other.path);
        checked.report.note(L"Another game runs from " + folder + L" (process " + std::to_wstring(other.id) +
                            L"): to read it, run sa-plugins-check.exe --running \"" + folder + L"\".");
    }
    return tellAfter(before, checked, out);
}

int run(int argc, wchar_t** argv, installcheck::ConsoleOutput& out, installcheck::ConsoleOutput& errors,
        bool& noPause, Checked& checked) {
    const CommandLine command = parse(argc, argv);
    noPause = command.noPause;
    if (!command.error.empty()) {
        errors.line(command.error);
        errors.line(kUsage);
        return kExitBadCommandLine;
    }
    if (command.help) {
        out.line(kUsage);
        out.line(L"Checks the installation of the GTA San Andreas plug-ins in GAME_FOLDER, or in the folder of "
                 L"sa-plugins-check.exe when none is named. It reads files only and changes nothing.");
        out.line(L"--watch: then start the game for a few seconds, see which .asi files it loads and whether "
                 L"each plug-in changed the game, and end it again.");
        out.line(L"--running: then read the game you started yourself (Steam, a shortcut, a mod manager) as it "
                 L"runs, the same way, and leave it running; its folder is checked when none is named.");
        out.line(L"--wait: with --running, wait for the game to start when it is not running yet.");
        out.line(L"--no-pause: close at once, without waiting for Enter.");
        return kExitNoProblem;
    }
    std::wstring folder = command.folder.empty() ? ownFolder() : fullFolderPath(command.folder);
    // Reading the running game without a folder named: the folder of the game that runs.
    std::vector<installcheck::RunningGame> games, others;
    if (command.running) {
        games = installcheck::findRunningGames(command.folder.empty() ? std::wstring() : folder);
        if (command.folder.empty() && !games.empty() && !games.front().path.empty()) {
            folder = installcheck::folderOf(games.front().path);
            // A game of another folder is read against that folder's report, not this one's.
            others = games;
            games = installcheck::findRunningGames(folder);
            others.erase(std::remove_if(others.begin(), others.end(),
                                        [&](const installcheck::RunningGame& other) {
                                            return std::any_of(games.begin(), games.end(),
                                                               [&](const installcheck::RunningGame& game) {
                                                                   return game.id == other.id;
                                                               });
                                        }),
                         others.end());
        }
    }
    if (folder.empty()) {
        errors.line(command.folder.empty() ? std::wstring(L"The program's own folder cannot be found.")
                                           : L"Not a folder: " + command.folder);
        errors.line(kUsage);
        return kExitBadCommandLine;
    }

    out.line(L"sa-plugins-check " PROJECT_VERSION_TEXT L": checking " + folder);
    out.line(L"");
    installcheck::checkGameFolder(folder, checked.report, checked.facts);
    checked.done = true;
    for (const installcheck::Finding& finding : checked.report.findings()) {
        out.line(installcheck::findingLine(finding));
    }
    out.line(L"");
    if (command.watch) return watchAndTell(checked, out);
    if (command.running) return readAndTell(checked, games, others, command.wait, out);
    out.line(installcheck::verdictLine(checked.report));
    return exitCodeOf(checked.report);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    installcheck::ConsoleOutput out(STD_OUTPUT_HANDLE);
    installcheck::ConsoleOutput errors(STD_ERROR_HANDLE);
    bool noPause = false;
    int result = kExitProblems;
    Checked checked;
    try {
        result = run(argc, argv, out, errors, noPause, checked);
        // A double-click: the watch and the reading are offered once, after the file report.
        if (!noPause && installcheck::consoleIsOwn() && checked.done && !checked.watched &&
            installcheck::canWatch(checked.facts)) {
            switch (installcheck::askForAPlayCheck(out)) {
            case installcheck::PlayChoice::Close: return result;
            case installcheck::PlayChoice::Watch: result = watchAndTell(checked, out); break;
            case installcheck::PlayChoice::ReadOwnStart: result = readAndTell(checked, {}, {}, true, out); break;
            }
        }
    } catch (const std::exception& error) {
        result = kExitProblems;
        const std::string what = error.what();
        errors.line(L"The check stopped early: " + std::wstring(what.begin(), what.end()));
    }
    if (!noPause && installcheck::consoleIsOwn()) installcheck::waitForEnter(out);
    return result;
}
