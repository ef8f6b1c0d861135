#include "watch.h"

#include "game_files.h"
#include "game_process.h"
#include "game_reading.h"
#include "library_identity.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace installcheck {
namespace {

constexpr unsigned long kEndingWait = 10000;       // ms for the game to go once it is ended
constexpr unsigned long kPluginPoll = 100;         // ms between looks once the loading has settled
constexpr unsigned kHangPolls = 5;                 // looks in a row that find a start-up still running
constexpr UINT kEndedByTheWatch = 1;               // the game's exit code when the watch ends it
constexpr unsigned long kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED

std::wstring seconds(ULONGLONG milliseconds) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%.1f s", double(milliseconds) / 1000.0);
    return text;
}

std::wstring hexText(std::uint32_t value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%X", value);
    return text;
}

// The library's name as the loader gave it in the game's memory: a pointer to a pointer.
std::wstring imageNameOf(HANDLE process, const LOAD_DLL_DEBUG_INFO& load) {
    std::uint32_t name = 0;
    if (!load.lpImageName ||
        !readProcessMemory(process, std::uint32_t(std::uintptr_t(load.lpImageName)), &name, 4) || name == 0) {
        return {};
    }
    std::wstring text;
    for (std::uint32_t at = name; text.size() < 32768; at += load.fUnicode ? 2 : 1) {
        std::uint16_t c = 0;
        if (!readProcessMemory(process, at, &c, load.fUnicode ? 2 : 1) || c == 0) break;
        text += wchar_t(c);
    }
    return withoutLongPathPrefix(text);
}

// The game being watched, for the console handler, which runs on a thread of its own.
HANDLE volatile watchedJob = nullptr;
// Both are copies of handles that WatchedGame owns. start() sets them before it registers the
// handler, and end() clears them after taking it out; the destructor closes the handles only after
// that.
HANDLE volatile watchedProcess = nullptr;

// Ctrl+C, Ctrl+Break or the console window closing: the game goes first, then the
// check-up ends as it would without the handler.
BOOL WINAPI endTheGameToo(DWORD) {
    // The process may not be in the job, so both are ended; the second call does no harm when the
    // first has already worked.
    if (watchedJob) TerminateJobObject(watchedJob, kEndedByTheWatch);
    if (watchedProcess) TerminateProcess(watchedProcess, kEndedByTheWatch);
    // FALSE passes the event on to the next handler, finally the default one, which ends this
    // process.
    return FALSE;
}

// One process of the game's start: the executable started, or one it started in turn (a
// launcher's game).
struct StartedProcess {
    DWORD id = 0;
    HANDLE handle = nullptr;  // the debugger's; Windows closes it after the process's end
    std::wstring path;
    GameSeen seen;
    bool seenFirstBreakpoint = false;
    bool exited = false;
    unsigned long exitCode = 0;
    bool crashed = false;
    unsigned long crashCode = 0;
    std::uint32_t crashAddress = 0;
    ULONGLONG exitedAt = 0;
};

class WatchedGame {
public:
    explicit WatchedGame(const FolderFacts& facts) : facts_(facts) {}
    WatchedGame(const WatchedGame&) = delete;
    WatchedGame& operator=(const WatchedGame&) = delete;
    ~WatchedGame() {
        end();
        if (job_) CloseHandle(job_);
        if (started_.hThread) CloseHandle(started_.hThread);
        if (started_.hProcess) CloseHandle(started_.hProcess);
    }

    // Starts `executable` suspended, as a process it debugs with every process it starts,
    // in a job that ends them all when it closes; false with the system's error when
    // Windows refuses.
    bool start(const std::wstring& executable, const std::wstring& folder, unsigned long& error) {
        job_ = CreateJobObjectW(nullptr, nullptr);
        if (job_) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        std::wstring commandLine = L"\"" + executable + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // Without a console, as Explorer starts it: a Ctrl+C in ours reaches the watch alone.
        if (!CreateProcessW(executable.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                            DEBUG_PROCESS | CREATE_SUSPENDED | DETACHED_PROCESS, nullptr, folder.c_str(), &startup,
                            &started_)) {
            error = GetLastError();
            started_ = PROCESS_INFORMATION{};
            return false;
        }
        running_ = true;
        DebugSetProcessKillOnExit(TRUE);
        // Inside a job that refuses another one (older Windows), the debugger's end still
        // ends the game.
        if (job_) AssignProcessToJobObject(job_, started_.hProcess);
        watchedJob = job_;
        watchedProcess = started_.hProcess;
        SetConsoleCtrlHandler(&endTheGameToo, TRUE);
        start_ = GetTickCount64();
        lastLoad_ = start_;
        ResumeThread(started_.hThread);
        return true;
    }

    // Handles the game's debug events until no new library has loaded for kSettleTime and
    // no installed plug-in that a loader loads is still awaited, the game hangs in a
    // library's start-up, the loading limit is reached or every process has ended.
    void waitUntilSettled() {
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now - start_ >= kLoadingLimit) {
                limitReached_ = true;
                StartedProcess* game = watched();
                if (game && !game->exited) awaitedPlugins_ = GameReading(facts_, game->seen, unused_).waitsForAPlugin();
                return;
            }
            ULONGLONG until = std::min<ULONGLONG>(lastLoad_ + kSettleTime, start_ + kLoadingLimit);
            if (now >= until) {
                StartedProcess* game = watched();
                if (!game || game->exited) return;
                // A library's start-up that never returns holds the loader's lock for good.
                const unsigned long owner = loaderLockOwner(game->handle);
                lockHeldPolls_ = owner != 0 && (lockHeldPolls_ == 0 || owner == lockOwner_) ? lockHeldPolls_ + 1 : 0;
                lockOwner_ = owner;
                if (lockHeldPolls_ >= kHangPolls) {
                    hangsAfter_ = now - lastLoad_;
                    return;
                }
                GameReading reading(facts_, game->seen, unused_);
                if (lockHeldPolls_ == 0 && !reading.waitsForAPlugin()) return;
                until = now + kPluginPoll;  // a loader that runs late: wait for it
            }
            DEBUG_EVENT event{};
            if (!WaitForDebugEvent(&event, DWORD(until - now))) {
                if (GetLastError() == ERROR_SEM_TIMEOUT) continue;
                return;
            }
            handle(event);
            if (allExited()) return;
        }
    }

    // Ends the game, if it is still running, and waits for it to go.
    void end() {
        if (!running_) return;
        running_ = false;
        endedByTheWatch_ = true;
        if (!allExited()) {
            if (job_) TerminateJobObject(job_, kEndedByTheWatch);
            for (const StartedProcess& process : processes_) {
                if (!process.exited) TerminateProcess(process.handle, kEndedByTheWatch);
            }
            // A debugged process goes only once its last events are continued.
            const ULONGLONG deadline = GetTickCount64() + kEndingWait;
            while (!allExited() && GetTickCount64() < deadline) {
                DEBUG_EVENT event{};
                if (!WaitForDebugEvent(&event, kEndingWait)) break;
                handle(event);
            }
        }
        WaitForSingleObject(started_.hProcess, kEndingWait);
        SetConsoleCtrlHandler(&endTheGameToo, FALSE);
        watchedJob = nullptr;
        watchedProcess = nullptr;
    }

    // The process that is the game: the last one started that still runs (a launcher's
    // game rather than the launcher), else the one the watch started.
    StartedProcess* watched() {
        for (auto process = processes_.rbegin(); process != processes_.rend(); ++process) {
            if (!process->exited) return &*process;
        }
        return processes_.empty() ? nullptr : &processes_.front();
    }
    StartedProcess* first() { return processes_.empty() ? nullptr : &processes_.front(); }

    // Whether every process ended by itself, before the watch ended them.
    bool exited() const { return allExited() && !endedByItsEnd_; }
    bool limitReached() const { return limitReached_; }
    // Whether, at the limit, a plug-in that a loader loads was still awaited.
    bool awaitedPlugins() const { return awaitedPlugins_; }
    bool hangs() const { return hangsAfter_ != 0; }
    ULONGLONG hangsAfter() const { return hangsAfter_; }
    ULONGLONG lastLoadAfter() const { return lastLoad_ - start_; }
    ULONGLONG exitedAfter(const StartedProcess& process) const { return process.exitedAt - start_; }

private:
    bool allExited() const {
        return !processes_.empty() && std::all_of(processes_.begin(), processes_.end(),
                                                  [](const StartedProcess& process) { return process.exited; });
    }

    StartedProcess* processOf(DWORD id) {
        for (StartedProcess& process : processes_) {
            if (process.id == id && !process.exited) return &process;
        }
        return nullptr;
    }

    void handle(const DEBUG_EVENT& event) {
        DWORD status = DBG_CONTINUE;
        StartedProcess* process = processOf(event.dwProcessId);
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
            const CREATE_PROCESS_DEBUG_INFO& created = event.u.CreateProcessInfo;
            processes_.emplace_back();
            process = &processes_.back();
            process->id = event.dwProcessId;
            process->handle = created.hProcess;
            if (created.hFile) {
                process->path = finalPathOf(created.hFile);
                CloseHandle(created.hFile);
            }
            process->seen.process = created.hProcess;
            process->seen.image = imageRange(created.hProcess, std::uint32_t(std::uintptr_t(created.lpBaseOfImage)));
            process->seen.executable = fileNameOf(process->path.empty() ? facts_.executable : process->path);
            lastLoad_ = GetTickCount64();
            break;
        }
        case LOAD_DLL_DEBUG_EVENT: {
            const LOAD_DLL_DEBUG_INFO& load = event.u.LoadDll;
            GameLibrary library;
            library.base = std::uint32_t(std::uintptr_t(load.lpBaseOfDll));
            if (process) library.range = imageRange(process->handle, library.base);
            // The file is closed at once: held open, it could not be replaced while the game runs.
            if (load.hFile) {
                library.path = finalPathOf(load.hFile);
                CloseHandle(load.hFile);
            }
            if (library.path.empty() && process) library.path = imageNameOf(process->handle, load);
            library.plugin = shippedPluginOf(library.path);
            if (process) process->seen.libraries.push_back(library);
            lastLoad_ = GetTickCount64();
            lockHeldPolls_ = 0;
            break;
        }
        case UNLOAD_DLL_DEBUG_EVENT:
            if (!process) break;
            for (GameLibrary& library : process->seen.libraries) {
                if (!library.unloaded && library.base == std::uint32_t(std::uintptr_t(event.u.UnloadDll.lpBaseOfDll))) {
                    library.unloaded = true;
                }
            }
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
            if (process && !process->seenFirstBreakpoint && exception.ExceptionCode == EXCEPTION_BREAKPOINT) {
                process->seenFirstBreakpoint = true;  // the loader's, for a debugger: the game never sees it
                break;
            }
            status = DBG_EXCEPTION_NOT_HANDLED;
            // Only an exception no handler of the game took is a crash; the game handles the
            // first chance of many itself.
            if (process && !event.u.Exception.dwFirstChance && !process->crashed) {
                process->crashed = true;
                process->crashCode = exception.ExceptionCode;
                process->crashAddress = std::uint32_t(std::uintptr_t(exception.ExceptionAddress));
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            if (!process) break;
            process->exited = true;
            process->seen.process = nullptr;
            process->exitCode = event.u.ExitProcess.dwExitCode;
            process->exitedAt = GetTickCount64();
            if (allExited()) endedByItsEnd_ = endedByTheWatch_;
            break;
        case CREATE_THREAD_DEBUG_EVENT:
        default: break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }

    const FolderFacts& facts_;
    Report unused_;  // the waits' readings tell nothing
    PROCESS_INFORMATION started_{};
    HANDLE job_ = nullptr;
    bool running_ = false;
    bool endedByTheWatch_ = false;  // end() has been called
    bool endedByItsEnd_ = false;    // ... before the last process's exit came
    bool limitReached_ = false;
    bool awaitedPlugins_ = false;
    ULONGLONG hangsAfter_ = 0;
    unsigned lockHeldPolls_ = 0;
    unsigned long lockOwner_ = 0;
    ULONGLONG start_ = 0;
    ULONGLONG lastLoad_ = 0;
    std::deque<StartedProcess> processes_;
};

// How the start went, before the plug-ins' lines.
void tellStart(WatchedGame& game, GameReading& reading, Report& report) {
    StartedProcess& watched = *game.watched();
    StartedProcess& first = *game.first();
    const std::wstring executable = watched.seen.executable;
    if (&watched != &first) {
        report.note(first.seen.executable + L" started " + executable + L" (from " + reading.placeOf(watched.path) +
                    L") as a second process" + (first.exited ? L" and ended" : L"") +
                    L"; this check watched that one, the game.");
    }
    if (game.exited()) {
        const std::wstring loaded = reading.asiFilesLoadedText();
        if (watched.crashed) {
            report.problem(executable + L" stopped with an error " + seconds(game.exitedAfter(watched)) +
                               L" after the start (exception " + hexText(watched.crashCode) + L" in " +
                               reading.placeOfAddress(watched.crashAddress) +
                               L"), before it had finished loading; by then it had loaded " + loaded + L".",
                           L"Take the .asi files out one at a time, starting the game after each, to find the one it "
                           L"stops with.");
        } else {
            report.note(executable + L" ended by itself " + seconds(game.exitedAfter(watched)) +
                        L" after the start, with exit code " + std::to_wstring(watched.exitCode) +
                        L", before it had finished loading; by then it had loaded " + loaded + L".");
        }
        report.note(L"Some copy protections end the game when a program watches it start: if the game runs when "
                    L"you start it yourself, that is what happened here, and the file report above still stands.");
        return;
    }
    if (game.hangs()) {
        const GameLibrary* last = nullptr;
        for (const GameLibrary& library : watched.seen.libraries) {
            if (!library.unloaded) last = &library;
        }
        const std::wstring name = last ? fileNameOf(last->path) : executable;
        const std::wstring place = last ? reading.placeOf(last->path) : std::wstring(L"the game folder");
        report.problem(executable + L" hangs while it starts: " + name + L" (from " + place +
                           L") has not finished its own start-up " + seconds(game.hangsAfter()) +
                           L" after it was loaded, so the game never gets past it; by then it had loaded " +
                           reading.asiFilesLoadedText() + L".",
                       L"Take " + name + L" out of " + place + L" and start the game again.");
        return;
    }
    if (game.limitReached() && game.awaitedPlugins()) {
        report.note(executable + L" had not loaded every plug-in its loader should load " + seconds(kLoadingLimit) +
                    L" after the start; this check ended it then. A loader that runs later than that is not seen "
                    L"here: sa-plugins-check.exe --running reads the game as you start it.");
    } else if (game.limitReached()) {
        report.note(executable + L" was still loading libraries " + seconds(kLoadingLimit) +
                    L" after the start; this check ended it then and looked at what it had loaded by that time.");
    } else {
        report.ok(executable + L" started and had finished loading after " + seconds(game.lastLoadAfter()) +
                  L"; this check ended it " + seconds(kSettleTime) + L" later.");
    }
}

// A loader finds the plug-ins in the folder the game is started in, which the watch makes
// the game folder; a player's shortcut may not.
void tellStartFolder(const GameSeen& seen, GameReading& reading, Report& report) {
    const bool fromGameFolder =
        std::any_of(seen.libraries.begin(), seen.libraries.end(), [&](const GameLibrary& library) {
            return !library.plugin.empty() && !library.unloaded && reading.placeOf(library.path) == L"the game folder";
        });
    if (!fromGameFolder) return;
    report.note(L"This check started the game in the game folder. Its loader looks for .asi files in the folder the "
                L"game is started in, so started from another folder (a shortcut's \"Start in\") it would load none "
                L"of them: sa-plugins-check.exe --running reads the game as you start it.");
}

}  // namespace

bool canWatch(const FolderFacts& facts) { return !facts.executable.empty(); }

void watchGame(const FolderFacts& facts, Report& report, ConsoleOutput& out) {
    if (!canWatch(facts)) {
        report.note(L"The watch cannot start the game: there is no game executable here that this check can read "
                    L"(see above).");
        return;
    }
    const std::wstring executable = fileNameOf(facts.executable);
    out.line(L"Starting " + executable + L" for a few seconds to watch it load ...");
    WatchedGame game(facts);
    unsigned long error = 0;
    if (!game.start(facts.executable, facts.gameFolder, error)) {
        if (error == kElevationRequired) {
            report.problem(executable + L" asks for administrator rights, so this check cannot start it to watch it; "
                                        L"the file report above still stands.",
                           L"To watch it, run sa-plugins-check.exe as administrator too (right-click it, Run as "
                           L"administrator).");
        } else {
            report.problem(executable + L" cannot be started to watch it (" + systemErrorText(error) +
                               L"); the file report above still stands.",
                           L"Start the game once as you usually do: if Windows refuses it there too, reinstall it.");
        }
        return;
    }
    game.waitUntilSettled();
    StartedProcess* watched = game.watched();
    if (!watched) {
        report.note(executable + L" was started, but Windows told this check nothing of it.");
        return;
    }
    GameReading reading(facts, watched->seen, report);
    tellStart(game, reading, report);
    if (!game.exited()) {
        reading.tellPlugins();
        tellStartFolder(watched->seen, reading, report);
    }
    game.end();
    // Only a game that got past its loading shows which plug-ins it never loads.
    reading.tellLibraries(!game.exited() && !game.hangs(), game.limitReached());
}

}  // namespace installcheck
