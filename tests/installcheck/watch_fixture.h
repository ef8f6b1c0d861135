// What the check-up's drivers of the game itself share: the stand-in game laid out in a game
// folder, its processes, a program run with its output read while it runs, and lines matched
// with '*' for any text.
#pragma once

#include "check_fixture.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// ---- The watch --------------------------------------------------------------------------
// sa-plugins-check.exe --watch starts the stand-in game (tests/installcheck/watch_game.c, as
// gta_sa.exe), which imports the tests' own loader watch_loader.dll: it loads the *.asi files
// of the current folder inside its DllMain, as the dinput8.dll kind does, under a name of its
// own, so that Wine never puts one of its libraries in its place.

// The programs running from `folder` (a path ending in '\').
inline std::vector<DWORD> processesIn(const std::wstring& folder) {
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
inline void endLeftovers(const std::vector<DWORD>& left) {
    for (const DWORD id : left) {
        const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (!process) continue;
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

// A good installation whose gta_sa.exe is the stand-in game `game`, with its loader.
inline void installForWatch(GameFolder& folder, const std::string& game = "watch_game.exe") {
    installGood(folder);
    folder.remove(L"dinput8.dll");
    folder.copyIn(binaryFile(game), L"gta_sa.exe");
    folder.copyIn(binaryFile("watch_loader.dll"), L"watch_loader.dll");
}

// `pattern` is the whole line, where each '*' stands for any text.
inline bool matchesPattern(const std::wstring& line, const std::wstring& pattern) {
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

inline bool printsLine(const CheckRun& run, const std::wstring& pattern) {
    return std::any_of(run.lines.begin(), run.lines.end(),
                       [&](const std::wstring& line) { return matchesPattern(line, pattern); });
}

inline const std::wstring kStarting = L"Starting gta_sa.exe for a few seconds to watch it load ...";
inline const std::wstring kSettled =
    L"OK       gta_sa.exe started and had finished loading after * s; this check ended it 2.0 s later.";
inline const std::wstring kOffer =
    L"Press W and Enter to start the game for a few seconds and watch what it loads, or R and Enter, then start the "
    L"game as you always do (Steam, a shortcut, a mod manager) to have it read as it runs; Enter alone closes this "
    L"window.";
// Said whenever the watch saw a plug-in loaded from the game folder, the folder it starts the game in.
inline const std::wstring kStartInNote =
    L"NOTE     This check started the game in the game folder. Its loader looks for .asi files in the folder the "
    L"game is started in, so started from another folder (a shortcut's \"Start in\") it would load none of them: "
    L"sa-plugins-check.exe --running reads the game as you start it.";

inline std::wstring changesInPlace(const std::wstring& plugin, const std::wstring& where = L"the game folder") {
    return L"OK       " + plugin + L".asi: loaded from " + where + L"; its changes to the game are in place" +
           (plugin == L"speedometer"
                ? L" (the two texts it moves are changed once the game starts drawing, which it had not yet)."
                : L".");
}

inline std::vector<std::wstring> everyPluginInPlace() {
    std::vector<std::wstring> lines;
    for (const std::string& plugin : shippedPlugins()) lines.push_back(changesInPlace(wide(plugin)));
    return lines;
}

inline std::vector<std::wstring> with(std::vector<std::wstring> lines, const std::vector<std::wstring>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}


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
