/*
 * Starts the game under the Windows debug interface, records the libraries it loads, ends it and
 * reports what they did. WatchedGame owns the process and turns debug events into a list of
 * libraries and a few outcomes; WatchReport puts that list beside the facts found in the game
 * folder. The order in watchGame matters: wait until loading settles, name the plug-ins, read the
 * game's memory while the process still exists, end it, then tell about the libraries. Positions
 * in the library list serve as identifiers throughout, so entries are flagged when unloaded and
 * not removed.
 */
#include "watch.h"

#include "game_files.h"
#include "library_identity.h"
#include "loaders.h"
#include "patch_sites.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace installcheck {
namespace {

constexpr wchar_t kOffer[] =
    L"Press W and Enter to start the game for a few seconds and watch what it loads; Enter alone closes this window.";
constexpr wchar_t kPluginExtension[] = L".asi";
constexpr wchar_t kSettingsPlugin[] = L"gaitwise";
constexpr unsigned long kEndingWait = 10000;  // ms for the game to go once it is ended
constexpr UINT kEndedByTheWatch = 1;          // the game's exit code when the watch ends it
// Counts characters for console input and bytes for redirected input.
constexpr std::size_t kLongestAnswer = 256;
constexpr unsigned long kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED

// ---- Names and places -----------------------------------------------------------------

std::wstring withoutLongPathPrefix(const std::wstring& path) {
    // The longer prefix has to be tested first, since the shorter one matches it too:
    // \\?\UNC\server\share must become \\server\share, not UNC\server\share.
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    return path;
}

// The path of an open file as the file system names it (links and short names resolved).
std::wstring finalPathOf(HANDLE file) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // On success the call returns the length without the terminator, which is less than the
        // buffer's size; when the buffer is too small it returns the size it needs. So "less than"
        // means done, and anything else means grow and ask again.
        const DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), DWORD(buffer.size()), 0);
        if (length == 0) return {};
        if (length < buffer.size()) return withoutLongPathPrefix(std::wstring(buffer.data(), length));
        buffer.resize(length + 1);
    }
}

// The same for a path, so that it compares with the paths of the libraries the game loads.
std::wstring finalPath(const std::wstring& path) {
    // Access 0 asks for no reading or writing, and full sharing avoids a clash with programs that
    // have the file open. The backup flag is what lets CreateFileW open a folder, which the game
    // folder's path needs.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A path that cannot be opened or resolved comes back as it was given, so callers get a path
    // to compare in any case.
    if (file == INVALID_HANDLE_VALUE) return path;
    const std::wstring final = finalPathOf(file);
    CloseHandle(file);
    return final.empty() ? path : final;
}

// Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::wstring fileName(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// The size is compared first, as the subtraction would otherwise wrap for a text shorter than the
// ending.
bool endsWithName(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && sameName(text.substr(text.size() - end.size()), end);
}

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

// "a", "a and b", "a, b and c".
std::wstring listed(const std::vector<std::wstring>& items) {
    std::wstring text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With three items the separators are nothing, ", " and " and "; with two, the second item
        // is already the last and gets " and ".
        text += i == 0 ? L"" : (i + 1 == items.size() ? L" and " : L", ");
        text += items[i];
    }
    return text;
}

// ---- The game's process ---------------------------------------------------------------

struct Library {
    // Unload events name a library by this address alone. Another library may take the same
    // address later, so it identifies only a library that is still loaded.
    std::uint32_t base = 0;
    AddressRange range;
    std::wstring path;    // as the file system names it; empty when Windows did not say
    std::wstring plugin;  // the shipped plug-in it is; empty for any other library
    bool unloaded = false;
};

// Addresses in the game are kept as 32-bit values and widened to a pointer only here. A read that
// delivers fewer bytes than asked for counts as failed.
bool readMemory(HANDLE process, std::uint32_t address, void* bytes, std::size_t count) {
    SIZE_T got = 0;
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(std::uintptr_t(address)), bytes, count, &got) &&
           got == count;
}

// Where a module lies in the game's memory, from the size of image in its PE header.
AddressRange imageRange(HANDLE process, std::uint32_t base) {
    constexpr std::uint32_t kPeOffsetField = 0x3C;
    // 4 bytes of signature, 20 of file header and 56 into the optional header put the field 80
    // bytes after the start of the PE header.
    constexpr std::uint32_t kSizeOfImageField = 4 + 20 + 56;  // after "PE\0\0" and the file header
    std::uint32_t peOffset = 0, size = 0;
    if (!readMemory(process, base + kPeOffsetField, &peOffset, sizeof peOffset) ||
        !readMemory(process, base + peOffset + kSizeOfImageField, &size, sizeof size)) {
        // When the header cannot be read the range is one byte long, from base to base + 1, so the
        // module keeps its place in the list without claiming memory that may belong to others.
        size = 1;
    }
    return {base, base + size};
}

// The library's name as the loader gave it in the game's memory: a pointer to a pointer.
std::wstring imageNameOf(HANDLE process, const LOAD_DLL_DEBUG_INFO& load) {
    // Either pointer may be null, as Windows does not promise a name; the result is then empty.
    std::uint32_t name = 0;
    if (!load.lpImageName || !readMemory(process, std::uint32_t(std::uintptr_t(load.lpImageName)), &name, 4) ||
        name == 0) {
        return {};
    }
    std::wstring text;
    // One character is read at a time because the string's length is unknown, and a larger read
    // could run into memory that is not readable and fail as a whole. A failed read ends the name
    // with what was gathered, and the limit stops a string that has no terminator.
    for (std::uint32_t at = name; text.size() < 32768; at += load.fUnicode ? 2 : 1) {
        std::uint16_t c = 0;
        if (!readMemory(process, at, &c, load.fUnicode ? 2 : 1) || c == 0) break;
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

// Runs one game from start to end. Windows delivers debug events only to the thread that created
// the process, so start(), waitUntilSettled() and end() must be called on the same thread. It
// cannot be copied, because two objects would close the same handles.
class WatchedGame {
public:
    WatchedGame() = default;
    WatchedGame(const WatchedGame&) = delete;
    WatchedGame& operator=(const WatchedGame&) = delete;
    ~WatchedGame() {
        // Has to come before the handles are closed: it still waits on the process, and the
        // console handler may use the same handles until end() has taken it out.
        end();
        if (job_) CloseHandle(job_);
        if (process_.hThread) CloseHandle(process_.hThread);
        if (process_.hProcess) CloseHandle(process_.hProcess);
    }

    // Starts `executable` suspended, as a process it debugs, in a job that ends it when the
    // job closes; false with the system's error when Windows refuses.
    bool start(const std::wstring& executable, const std::wstring& folder, unsigned long& error) {
        // The job is an extra guard. If it cannot be created, job_ stays null and the watch goes
        // on with the debugger's own hold on the game.
        job_ = CreateJobObjectW(nullptr, nullptr);
        if (job_) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        // CreateProcessW may write into its command line, so it gets a string of its own. The
        // quotes keep a path with spaces together as one argument.
        std::wstring commandLine = L"\"" + executable + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // Without a console, as Explorer starts it: a Ctrl+C in ours reaches the watch alone.
        if (!CreateProcessW(executable.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                            DEBUG_ONLY_THIS_PROCESS | CREATE_SUSPENDED | DETACHED_PROCESS, nullptr, folder.c_str(),
                            &startup, &process_)) {
            // Read before any other call can overwrite the thread's last error.
            error = GetLastError();
            // Leaves no handles behind, so that the destructor has nothing to close after a failed
            // start.
            process_ = PROCESS_INFORMATION{};
            return false;
        }
        running_ = true;
        DebugSetProcessKillOnExit(TRUE);
        // Inside a job that refuses another one (older Windows), the debugger's end still
        // ends the game.
        if (job_) AssignProcessToJobObject(job_, process_.hProcess);
        watchedJob = job_;
        watchedProcess = process_.hProcess;
        SetConsoleCtrlHandler(&endTheGameToo, TRUE);
        start_ = GetTickCount64();
        // Until a library loads, the quiet time is counted from the start.
        lastLoad_ = start_;
        // The game's code runs only from here on; the job, the console handler and the clock are
        // all in place by then.
        ResumeThread(process_.hThread);
        return true;
    }

    // Handles the game's debug events until no new library has loaded for kSettleTime, the
    // loading limit is reached or the game ends by itself.
    void waitUntilSettled() {
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            // Tested before the quiet time, so when the return further down is reached the game
            // has really settled, and limitReached_ tells the two endings apart.
            if (now - start_ >= kLoadingLimit) {
                limitReached_ = true;
                return;
            }
            // The nearer of the two deadlines. Other debug events leave lastLoad_ alone, so a game
            // that only raises exceptions still settles.
            const ULONGLONG settled = std::min<ULONGLONG>(lastLoad_ + kSettleTime, start_ + kLoadingLimit);
            if (now >= settled) return;
            DEBUG_EVENT event{};
            // The difference is above zero, since the line before returns otherwise. It also fits
            // a DWORD, being no longer than the settle time or what is left of the limit.
            if (!WaitForDebugEvent(&event, DWORD(settled - now))) {
                // A timeout goes round again, where one of the two deadlines has now passed; any
                // other failure ends the wait, as no more events can be expected.
                if (GetLastError() == ERROR_SEM_TIMEOUT) continue;
                return;
            }
            handle(event);
            if (exited_) return;
        }
    }

    // Ends the game, if it is still running, and waits for it to go.
    void end() {
        // Makes a second call do nothing. watchGame calls end() itself, and the destructor calls
        // it again; after a failed start there is nothing to end either.
        if (!running_) return;
        running_ = false;
        // Set before the game is ended, so that handle() can tell an exit caused here from one of
        // the game's own.
        endedByTheWatch_ = true;
        if (!exited_) {
            // The game may have no job or may not be in it, so the process is ended directly as
            // well.
            if (job_) TerminateJobObject(job_, kEndedByTheWatch);
            TerminateProcess(process_.hProcess, kEndedByTheWatch);
            // A debugged process goes only once its last events are continued.
            const ULONGLONG deadline = GetTickCount64() + kEndingWait;
            // Events already queued, such as library loads, can arrive before the exit event and
            // each has to be continued. The deadline keeps a long run of them from holding the
            // check-up for good.
            while (!exited_ && GetTickCount64() < deadline) {
                DEBUG_EVENT event{};
                if (!WaitForDebugEvent(&event, kEndingWait)) break;
                handle(event);
            }
        }
        WaitForSingleObject(process_.hProcess, kEndingWait);
        // The handler goes first and the two handles are cleared after it, so a Ctrl+C from now on
        // ends only the check-up.
        SetConsoleCtrlHandler(&endTheGameToo, FALSE);
        watchedJob = nullptr;
        watchedProcess = nullptr;
    }

    HANDLE process() const { return process_.hProcess; }
    AddressRange gameRange() const { return game_; }
    // Can be changed by the caller: WatchReport fills in each library's plugin name through it.
    std::vector<Library>& libraries() { return libraries_; }
    // Whether it ended by itself, before the watch ended it.
    bool exited() const { return exited_ && !endedByItsEnd_; }
    bool limitReached() const { return limitReached_; }
    unsigned long exitCode() const { return exitCode_; }
    bool crashed() const { return crashed_; }
    unsigned long crashCode() const { return crashCode_; }
    std::uint32_t crashAddress() const { return crashAddress_; }
    // Milliseconds from the start to the last library load, or 0 when none was loaded.
    ULONGLONG lastLoadAfter() const { return lastLoad_ - start_; }
    // Has a meaning only after the exit event; before it exitedAt_ is 0 and the unsigned
    // difference wraps.
    ULONGLONG exitedAfter() const { return exitedAt_ - start_; }

private:
    // Records one event and lets the game go on. All the game's threads stand still from the
    // moment the event is delivered until ContinueDebugEvent, so its memory does not change while
    // a module's header or name is read here.
    void handle(const DEBUG_EVENT& event) {
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
            const CREATE_PROCESS_DEBUG_INFO& created = event.u.CreateProcessInfo;
            game_ = imageRange(process_.hProcess, std::uint32_t(std::uintptr_t(created.lpBaseOfImage)));
            // The file handle in this event and in the load event belongs to the debugger, which
            // must close it or it leaks. The process and thread handles that come with the event
            // are closed by Windows.
            if (created.hFile) CloseHandle(created.hFile);
            break;
        }
        case LOAD_DLL_DEBUG_EVENT: {
            const LOAD_DLL_DEBUG_INFO& load = event.u.LoadDll;
            Library library;
            library.base = std::uint32_t(std::uintptr_t(load.lpBaseOfDll));
            library.range = imageRange(process_.hProcess, library.base);
            // The path taken from the file handle has links and short names resolved, so it
            // compares with finalPath(). The name in the game's memory is only the second choice,
            // as it is whatever the loader was given.
            if (load.hFile) {
                library.path = finalPathOf(load.hFile);
                CloseHandle(load.hFile);
            }
            if (library.path.empty()) library.path = imageNameOf(process_.hProcess, load);
            libraries_.push_back(library);
            // Each load starts the quiet time anew.
            lastLoad_ = GetTickCount64();
            break;
        }
        case UNLOAD_DLL_DEBUG_EVENT:
            for (Library& library : libraries_) {
                if (!library.unloaded && library.base == std::uint32_t(std::uintptr_t(event.u.UnloadDll.lpBaseOfDll))) {
                    library.unloaded = true;
                }
            }
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
            if (!seenFirstBreakpoint_ && exception.ExceptionCode == EXCEPTION_BREAKPOINT) {
                seenFirstBreakpoint_ = true;  // the loader's, for a debugger: the game never sees it
                break;
            }
            // Hands the exception back to the game, whose own handlers then run as they would
            // without a debugger. Answering DBG_CONTINUE would hide the exception from them.
            status = DBG_EXCEPTION_NOT_HANDLED;
            // The second chance comes only when no handler in the game took the exception. The
            // first such exception is kept, as later ones may only follow from it.
            if (!event.u.Exception.dwFirstChance && !crashed_) {
                crashed_ = true;
                crashCode_ = exception.ExceptionCode;
                crashAddress_ = std::uint32_t(std::uintptr_t(exception.ExceptionAddress));
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            exited_ = true;
            // Takes over whether end() had been called by now. If the game exits first, this stays
            // false and exited() is true, even after end() has run; if end() came first, this is
            // true and exited() is false.
            endedByItsEnd_ = endedByTheWatch_;
            exitCode_ = event.u.ExitProcess.dwExitCode;
            exitedAt_ = GetTickCount64();
            break;
        default: break;
        }
        // Needed after every event, known or not, as the game stays frozen without it.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }

    PROCESS_INFORMATION process_{};
    HANDLE job_ = nullptr;
    bool running_ = false;
    bool seenFirstBreakpoint_ = false;
    bool exited_ = false;
    bool endedByTheWatch_ = false;  // end() has been called
    bool endedByItsEnd_ = false;    // ... before the game's exit came
    bool limitReached_ = false;
    bool crashed_ = false;
    unsigned long exitCode_ = 0;
    unsigned long crashCode_ = 0;
    std::uint32_t crashAddress_ = 0;
    ULONGLONG start_ = 0;
    ULONGLONG lastLoad_ = 0;
    ULONGLONG exitedAt_ = 0;
    AddressRange game_;
    std::vector<Library> libraries_;
};

// ---- What the watch tells ---------------------------------------------------------------

class WatchReport {
public:
    // Must be built after waitUntilSettled(), because it names the plug-ins among the libraries
    // listed at that moment, and the other methods rely on those names.
    WatchReport(const FolderFacts& facts, WatchedGame& game, Report& report)
        : facts_(facts), game_(game), report_(report), gameFolder_(finalPath(facts.gameFolder)),
          executable_(fileName(facts.executable)) {
        // The closing backslash keeps a neighbour out of the prefix test in placeOf(): without it,
        // C:\Game would also match C:\Game2\a.asi.
        if (!gameFolder_.empty() && gameFolder_.back() != L'\\') gameFolder_ += L'\\';
        for (Library& library : game_.libraries()) library.plugin = shippedPluginOf(library.path);
    }

    // While the game still runs: what each shipped plug-in it loaded did to the game.
    void readPlugins() {
        ProcessView view;
        const HANDLE process = game_.process();
        // The process handle is captured by value, so the view can be read only while WatchedGame
        // keeps that handle open.
        view.read = [process](std::uint32_t address, std::uint8_t* bytes, std::size_t count) {
            return readMemory(process, address, bytes, count);
        };
        view.game = game_.gameRange();
        for (const Library& library : game_.libraries()) {
            // An unloaded library keeps its position with an empty range. Leaving it out would
            // shift the later positions, and the indexes in own and foreignLibraries would then
            // point at the wrong libraries.
            view.libraries.push_back(library.unloaded ? AddressRange{} : library.range);
        }
        for (const std::wstring& plugin : loadedPlugins()) {
            std::vector<std::size_t> own;
            for (std::size_t i = 0; i < game_.libraries().size(); ++i) {
                const Library& library = game_.libraries()[i];
                if (library.plugin == plugin && !library.unloaded) own.push_back(i);
            }
            // Every copy has been unloaded again, so there is nothing in memory to read;
            // tellLibraries() reports those.
            if (own.empty()) continue;
            tellPlugin(plugin, own, view);
        }
    }

    void tellStart() {
        const std::vector<std::wstring> asi = asiFilesLoaded();
        const std::wstring loaded = asi.empty() ? std::wstring(L"no .asi file") : listed(asi);
        // An early end is told first and alone: the lines about the limit and about settling are
        // true only of a game that was still running.
        if (game_.exited()) {
            if (game_.crashed()) {
                report_.problem(executable_ + L" stopped with an error " + seconds(game_.exitedAfter()) +
                                    L" after the start (exception " + hexText(game_.crashCode()) + L" in " +
                                    placeOfAddress(game_.crashAddress()) +
                                    L"), before it had finished loading; by then it had loaded " + loaded + L".",
                                L"Take the .asi files out one at a time, starting the game after each, to find the "
                                L"one it stops with.");
            } else {
                report_.note(executable_ + L" ended by itself " + seconds(game_.exitedAfter()) +
                             L" after the start, with exit code " + std::to_wstring(game_.exitCode()) +
                             L", before it had finished loading; by then it had loaded " + loaded + L".");
            }
            report_.note(L"Some copy protections end the game when a program watches it start: if the game runs "
                         L"when you start it yourself, that is what happened here, and the file report above still "
                         L"stands.");
            return;
        }
        if (game_.limitReached()) {
            report_.note(executable_ + L" was still loading libraries " + seconds(kLoadingLimit) +
                         L" after the start; this check ended it then and looked at what it had loaded by that time.");
        } else {
            report_.ok(executable_ + L" started and had finished loading after " + seconds(game_.lastLoadAfter()) +
                       L"; this check ended it " + seconds(kSettleTime) + L" later.");
        }
    }

    // After the game has gone: the .asi files of others, copies loaded twice or unloaded,
    // and the installed plug-ins the game never loaded.
    void tellLibraries() {
        for (const Library& library : game_.libraries()) {
            if (library.plugin.empty() && endsWithName(library.path, kPluginExtension)) {
                report_.note(fileName(library.path) + L": loaded from " + placeOf(library.path) +
                             L"; not one of these plug-ins.");
            }
        }
        for (const std::wstring& plugin : loadedPlugins()) {
            std::vector<std::wstring> copies;
            for (const Library& library : game_.libraries()) {
                // Copies that were unloaded count here as well, since each load has its own entry
                // in the list.
                if (library.plugin != plugin) continue;
                copies.push_back(fileName(library.path) + L" from " + placeOf(library.path));
            }
            if (copies.size() > 1) {
                const std::wstring times =
                    copies.size() == 2 ? std::wstring(L"twice") : std::to_wstring(copies.size()) + L" times";
                report_.problem(plugin + kPluginExtension + L" was loaded " + times + L": " + listed(copies) + L".",
                                L"Keep one of them and delete the others.");
            }
        }
        for (const Library& library : game_.libraries()) {
            if (library.plugin.empty() || !library.unloaded) continue;
            report_.problem(fileName(library.path) + L" (from " + placeOf(library.path) +
                                L") was loaded and unloaded again while the game started, so it does nothing in play.",
                            L"Start the game without the program that unloads it (a mod manager or another loader).");
        }
        // A game that ended early may not have come to all its plug-ins, so one it did not load
        // proves nothing.
        if (game_.exited()) return;
        for (const InstalledPluginFacts& installed : facts_.installed) {
            // Resolved in the same way as the library paths; a link or a short name would
            // otherwise look like a different file.
            const std::wstring path = finalPath(installed.path);
            const bool loaded = std::any_of(game_.libraries().begin(), game_.libraries().end(),
                                            [&](const Library& library) { return sameName(library.path, path); });
            if (loaded) continue;
            // This exact file was not loaded, but another copy of the same plug-in may have been.
            // That is only a note, because the plug-in does run, from another place.
            const auto other = std::find_if(game_.libraries().begin(), game_.libraries().end(),
                                            [&](const Library& library) { return library.plugin == installed.plugin; });
            if (other != game_.libraries().end()) {
                report_.note(installed.shown + L": the game never loaded it; it loaded " + fileName(other->path) +
                             L" from " + placeOf(other->path) + L" instead.");
            } else if (placeOf(path) == L"the game folder") {
                // The file already lies in the game folder, so moving it would not help and the
                // advice is about the loader.
                report_.problem(installed.shown + L": the game never loaded it, so it does nothing.",
                                kInstallLoaderAdvice);
            } else {
                report_.problem(installed.shown + L": the game never loaded it, so it does nothing.",
                                L"Move it" +
                                    std::wstring(installed.plugin == kSettingsPlugin ? L" and its Gaitwise.ini" : L"") +
                                    L" into the game folder, where every ASI loader looks for plug-ins.");
            }
        }
    }

private:
    // The shipped plug-ins the game loaded, in the order of their first load.
    std::vector<std::wstring> loadedPlugins() const {
        std::vector<std::wstring> plugins;
        for (const Library& library : game_.libraries()) {
            // A plug-in counts even if all its copies were unloaded, and appears once however many
            // were loaded.
            if (!library.plugin.empty() && std::find(plugins.begin(), plugins.end(), library.plugin) == plugins.end()) {
                plugins.push_back(library.plugin);
            }
        }
        return plugins;
    }

    std::vector<std::wstring> asiFilesLoaded() const {
        std::vector<std::wstring> names;
        for (const Library& library : game_.libraries()) {
            // A recognised plug-in is listed whatever its extension; other libraries are listed
            // only when their name ends in .asi.
            if (!library.plugin.empty() || endsWithName(library.path, kPluginExtension)) {
                names.push_back(fileName(library.path));
            }
        }
        return names;
    }

    // "the game folder", "scripts\" inside it, or the whole folder elsewhere.
    std::wstring placeOf(const std::wstring& path) const {
        // Keeps the closing backslash. With the game in C:\Game\, C:\Game\scripts\a.asi gives
        // "scripts\" and C:\Game\a.asi gives "the game folder". tellLibraries() compares with that
        // last text, so the two must change together.
        const std::wstring folder = path.substr(0, path.rfind(L'\\') + 1);
        if (!gameFolder_.empty() && startsWithName(folder, gameFolder_)) {
            const std::wstring inside = folder.substr(gameFolder_.size());
            return inside.empty() ? std::wstring(L"the game folder") : inside;
        }
        return folder;
    }

    std::wstring libraryName(const Library& library) const {
        return fileName(library.path) + L" (in " + placeOf(library.path) + L")";
    }

    std::wstring placeOfAddress(std::uint32_t address) const {
        for (const Library& library : game_.libraries()) {
            // An unloaded library's addresses may since have gone to another one, so its range is
            // passed over.
            if (!library.unloaded && library.range.contains(address)) return fileName(library.path);
        }
        return game_.gameRange().contains(address) ? executable_ : L"no library";
    }

    // Expects at least one position in own, which readPlugins() makes sure of. The cases in which
    // the plug-in changes nothing return early; after them, changes not found and changes made by
    // others can both be reported, and the OK line comes only when there are neither.
    void tellPlugin(const std::wstring& plugin, const std::vector<std::size_t>& own, const ProcessView& view) {
        const Library& first = game_.libraries()[own.front()];
        const std::wstring name = fileName(first.path);
        const std::wstring loaded = name + L": loaded from " + placeOf(first.path);
        // With several copies the name and place come from the first one loaded, the settings from
        // the last.
        const GaitwiseSettingsFacts settings = settingsOf(game_.libraries()[own.back()]);
        // Comes before the patches are read, so the known places are looked up only in the
        // executable version they belong to.
        if (!facts_.executableIsUs10) {
            report_.note(loaded + L", but it changes nothing: " + executable_ + L" is not version 1.0 US (see above).");
            return;
        }
        if (plugin == kSettingsPlugin && settings.source == SettingsSource::SwitchNotANumber) {
            report_.note(loaded + L", but it changes nothing: a switch in its Gaitwise.ini is not a whole number "
                                  L"(see above).");
            return;
        }
        const PluginPatches patches = readPluginPatches(plugin, settings.applied, view, own);
        if (patches.written == 0) {
            report_.note(loaded + (settings.source == SettingsSource::NoFile
                                       ? L"; it changes nothing, as it finds no Gaitwise.ini beside it (see above)."
                                       : L"; it changes nothing, as its Gaitwise.ini keeps everything as in the "
                                         L"game."));
            return;
        }
        if (!patches.missing.empty()) {
            std::vector<std::wstring> places;
            for (const std::uint32_t site : patches.missing) places.push_back(hexText(site));
            report_.problem(loaded + L", but its changes to the game are missing at " + listed(places) + L": this " +
                                executable_ + L" may be changed there.",
                            L"Reinstall the game's " + executable_ + L", version 1.0 US.");
        }
        if (!patches.foreignSites.empty()) {
            std::vector<std::wstring> others;
            // The two lists run in parallel: entry i of foreignLibraries is the position of the
            // library that changed entry i of foreignSites.
            for (std::size_t i = 0; i < patches.foreignSites.size(); ++i) {
                others.push_back(libraryName(game_.libraries()[patches.foreignLibraries[i]]) + L" at " +
                                 hexText(patches.foreignSites[i]));
            }
            report_.problem(loaded + L", but another library changed the same places of the game after it: " +
                                listed(others) + L", so " + name + L" may not work there.",
                            L"If it does not work in play, keep only one of the two.");
        }
        if (patches.missing.empty() && patches.foreignSites.empty()) {
            report_.ok(loaded + L"; its changes to the game are in place" +
                       (patches.lateCallsPending
                            ? L" (the two texts it moves are changed once the game starts drawing, which it had "
                              L"not yet)."
                            : L"."));
        }
    }

    // A loaded library is matched to an installed plug-in by its resolved path, and the settings
    // are then looked up under the path the folder check recorded. A copy that check did not list
    // is looked up under its own path.
    GaitwiseSettingsFacts settingsOf(const Library& library) const {
        for (const InstalledPluginFacts& installed : facts_.installed) {
            if (sameName(finalPath(installed.path), library.path)) return gaitwiseSettings(facts_, installed.path);
        }
        return gaitwiseSettings(facts_, library.path);
    }

    const FolderFacts& facts_;
    WatchedGame& game_;
    Report& report_;
    std::wstring gameFolder_;
    std::wstring executable_;
};

// Needed because a console line arrives with its line end: "W\r\n" has to become "W". Text of
// nothing but blanks gives an empty string.
std::wstring trimmed(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// One line typed on the console, or read from redirected input.
std::wstring answerLine() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // Without an input the answer is empty, which counts as no.
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return {};
    DWORD mode = 0;
    // Succeeds only for a real console, which tells it apart from a file or a pipe.
    if (GetConsoleMode(input, &mode)) {
        // Drops keys pressed while the check-up was still running, so an early Enter does not
        // answer a question not yet asked.
        FlushConsoleInputBuffer(input);
        wchar_t typed[kLongestAnswer];
        DWORD count = 0;
        if (!ReadConsoleW(input, typed, DWORD(kLongestAnswer), &count, nullptr)) return {};
        return std::wstring(typed, count);
    }
    std::wstring line;
    char c = 0;
    DWORD got = 0;
    // One byte at a time, so nothing after the line is taken from the input. The end of the input,
    // a failed read or the length limit ends the line as well.
    while (line.size() < kLongestAnswer && ReadFile(input, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
        // Through unsigned char, so that a byte above 0x7F is not sign-extended into another
        // character.
        line += wchar_t(static_cast<unsigned char>(c));
    }
    return line;
}

}  // namespace

bool canWatch(const FolderFacts& facts) { return !facts.executable.empty(); }

void watchGame(const FolderFacts& facts, Report& report, ConsoleOutput& out) {
    if (!canWatch(facts)) {
        report.note(L"The watch cannot start the game: there is no game executable here that this check can read "
                    L"(see above).");
        return;
    }
    const std::wstring executable = fileName(facts.executable);
    out.line(L"Starting " + executable + L" for a few seconds to watch it load ...");
    // Its destructor ends the game on whatever way this function is left. It is declared before
    // the WatchReport, which holds a reference to it and so goes first.
    WatchedGame game;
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
    // Built only now that the list of libraries has settled, as the constructor names the plug-ins
    // in it.
    WatchReport told(facts, game, report);
    told.tellStart();
    // Reading memory needs a living process, so this comes before end() and is left out when the
    // game has already gone.
    if (!game.exited()) told.readPlugins();
    game.end();
    told.tellLibraries();
}

bool playerAsksForWatch(ConsoleOutput& out) {
    out.line(L"");
    out.line(kOffer);
    const std::wstring answer = trimmed(answerLine());
    // Only a single W in either case means yes; an empty line, a failed read or any longer text
    // means no.
    return answer == L"W" || answer == L"w";
}

}  // namespace installcheck
