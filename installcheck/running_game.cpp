#include "running_game.h"

#include "game_files.h"
#include "game_process.h"
#include "game_reading.h"
#include "library_identity.h"
#include "watch.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>

namespace installcheck {
namespace {

constexpr const wchar_t* kGameExecutables[] = {L"gta_sa.exe", L"gta-sa.exe"};
constexpr DWORD kReadRights = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ;
constexpr unsigned long kStartPoll = 500;  // ms between looks for the game
constexpr unsigned long kSettlePoll = 250;  // ms between looks at its libraries
constexpr wchar_t kPluginExtension[] = L".asi";

class ProcessHandle {
public:
    ProcessHandle(DWORD rights, DWORD id) : handle_(OpenProcess(rights, FALSE, id)) {}
    ~ProcessHandle() {
        if (handle_) CloseHandle(handle_);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

bool isGameName(const std::wstring& name) {
    return std::any_of(std::begin(kGameExecutables), std::end(kGameExecutables),
                       [&](const wchar_t* game) { return sameName(name, game); });
}

bool endsWithName(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && sameName(text.substr(text.size() - end.size()), end);
}

std::wstring imagePathOf(HANDLE process) {
    std::vector<wchar_t> path(32768);
    DWORD length = DWORD(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &length)) return {};
    return finalPath(std::wstring(path.data(), length));
}

// The shipped plug-ins' folders among a process's libraries.
std::vector<std::wstring> pluginFoldersOf(HANDLE process) {
    std::vector<std::wstring> folders;
    ProcessLayout layout;
    if (!readProcessLayout(process, layout, false)) return folders;
    for (const GameLibrary& library : layout.libraries) {
        if (!endsWithName(library.path, kPluginExtension)) continue;
        const std::wstring path = finalPath(library.path);
        if (!shippedPluginOf(path).empty()) folders.push_back(folderOf(path));
    }
    return folders;
}

// How many libraries a game has loaded; -1 once it has gone or cannot be read.
int libraryCount(DWORD id) {
    ProcessHandle process(kReadRights, id);
    ProcessLayout layout;
    if (!process.get() || !readProcessLayout(process.get(), layout, false)) return -1;
    return int(layout.libraries.size());
}

// Whether Enter was pressed on the console since the last look; never with other input.
bool enterPressed() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0, waiting = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return false;
    bool pressed = false;
    while (GetNumberOfConsoleInputEvents(input, &waiting) && waiting > 0) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got) || got == 0) break;
        pressed = pressed || (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                              record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN);
    }
    return pressed;
}

void readGame(const RunningGame& game, const FolderFacts& facts, Report& report) {
    const std::wstring name = game.path.empty() ? std::wstring(L"The game") : fileNameOf(game.path);
    const std::wstring process = L"process " + std::to_wstring(game.id);
    ProcessHandle handle(kReadRights, game.id);
    if (!handle.get()) {
        const unsigned long error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            report.problem(name + L" (" + process + L") runs as administrator, so this check may not read it.",
                           L"Run sa-plugins-check.exe as administrator too (right-click it, Run as administrator).");
        } else {
            report.note(name + L" (" + process + L") has ended, or cannot be read (" + systemErrorText(error) + L").");
        }
        return;
    }
    ProcessLayout layout;
    if (!readProcessLayout(handle.get(), layout)) {
        report.note(name + L" (" + process + L") cannot be read: it has ended or is still starting.");
        return;
    }
    GameSeen seen;
    seen.process = handle.get();
    seen.image = layout.image;
    seen.executable = fileNameOf(layout.imagePath);
    seen.currentFolder = layout.currentFolder;
    seen.libraries = layout.libraries;
    GameReading reading(facts, seen, report);
    report.ok(seen.executable + L" is running (" + process + L", from " + reading.placeOf(layout.imagePath) +
              L"); this check reads it as it runs and changes nothing.");
    reading.tellPlugins();
    reading.tellLibraries(true);
}

}  // namespace

std::vector<RunningGame> findRunningGames(const std::wstring& folder) {
    std::vector<RunningGame> games;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return games;
    const std::wstring inFolder = folder.empty() ? std::wstring() : finalPath(folder);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId() || entry.th32ProcessID == 0) continue;
        RunningGame game;
        game.id = entry.th32ProcessID;
        {
            ProcessHandle limited(PROCESS_QUERY_LIMITED_INFORMATION, game.id);
            if (limited.get()) game.path = imagePathOf(limited.get());
        }
        const bool named = isGameName(game.path.empty() ? std::wstring(entry.szExeFile) : fileNameOf(game.path));
        const bool inside = !inFolder.empty() && !game.path.empty() && startsWithName(game.path, inFolder);
        std::vector<std::wstring> pluginFolders;
        if (!(named && (inFolder.empty() || inside))) {
            ProcessHandle reading(kReadRights, game.id);
            if (reading.get()) pluginFolders = pluginFoldersOf(reading.get());
        }
        if (!named && pluginFolders.empty()) continue;
        if (!inFolder.empty()) {
            // A game whose path Windows does not give (one that is just starting or ending)
            // is not known to be of this folder.
            bool ours = inside;
            for (const std::wstring& plugins : pluginFolders) ours = ours || startsWithName(plugins, inFolder);
            if (!ours) continue;
        }
        games.push_back(game);
    }
    CloseHandle(snapshot);
    return games;
}

void readRunningGames(const std::vector<RunningGame>& games, const FolderFacts& facts, Report& report) {
    if (games.empty()) {
        report.note(L"No game is running now (gta_sa.exe, gta-sa.exe or a program with one of these plug-ins "
                    L"loaded): start it as you always do and run this check again, or add --wait to wait for it.");
        return;
    }
    for (const RunningGame& game : games) readGame(game, facts, report);
}

std::vector<RunningGame> waitForRunningGame(const std::wstring& folder, ConsoleOutput& out) {
    std::vector<RunningGame> games = findRunningGames(folder);
    if (!games.empty()) return games;
    out.line(L"Waiting for the game: start it as you always do (Steam, a shortcut, a mod manager); this check reads "
             L"it once it has loaded and leaves it running. Press Enter to stop waiting.");
    const ULONGLONG start = GetTickCount64();
    while (games.empty()) {
        if (GetTickCount64() - start >= kStartWait || enterPressed()) return games;
        Sleep(kStartPoll);
        games = findRunningGames(folder);
    }
    out.line(L"The game has started; waiting until it has finished loading ...");
    // Settled once no game's libraries have changed for kSettleTime, at most kLoadingLimit.
    const ULONGLONG found = GetTickCount64();
    std::vector<int> counts(games.size(), 0);
    ULONGLONG lastChange = found;
    while (GetTickCount64() - lastChange < kSettleTime && GetTickCount64() - found < kLoadingLimit &&
           !enterPressed()) {
        Sleep(kSettlePoll);
        for (std::size_t i = 0; i < games.size(); ++i) {
            const int count = libraryCount(games[i].id);
            if (count != counts[i]) lastChange = GetTickCount64();
            counts[i] = count;
        }
        // A launcher's game appears as a second process.
        const std::vector<RunningGame> now = findRunningGames(folder);
        if (now.size() != games.size()) {
            games = now;
            counts.assign(games.size(), 0);
            lastChange = GetTickCount64();
        }
    }
    return games;
}

}  // namespace installcheck
