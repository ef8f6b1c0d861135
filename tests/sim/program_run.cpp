/*
 * Starts a child process with its output sent into a pipe, collects that output while polling for
 * the exit, and returns it as lines together with the exit code. Reading and waiting alternate in
 * one thread, so neither the child nor the test blocks on the other. The folder removal at the end
 * is independent of the runs.
 */
#include "program_run.h"

#include "simulated_host.h"

#include <windows.h>

#include <stdexcept>

namespace sim {

namespace {

constexpr DWORD kTimeLimit = 60000;
constexpr DWORD kPollInterval = 20;

// Whatever the pipe holds now, without waiting for more.
void drain(HANDLE pipe, std::string& output) {
    // ReadFile would block on an empty pipe while a writer is open, so the peek comes first; a
    // failed peek also ends the loop.
    for (DWORD available = 0; PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0;) {
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) || got == 0) break;
        output.append(chunk, got);
    }
}

}  // namespace

ProgramRun runProgram(const std::wstring& program, const std::wstring& arguments, unsigned long creationFlags,
                      const std::function<void(void* process)>& prepare) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    // Only the write end and the input handle are meant for the child, so the read end loses the
    // inheritable mark the pipe was created with.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const HANDLE noInput =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = noInput;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the mutable buffer.
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                        creationFlags | (prepare ? CREATE_SUSPENDED : 0), nullptr, nullptr, &startup, &process)) {
        CloseHandle(readEnd), CloseHandle(writeEnd), CloseHandle(noInput);
        throw std::runtime_error("cannot start " + utf8FromWide(program));
    }
    if (prepare) {
        prepare(process.hProcess);
        ResumeThread(process.hThread);
    }
    CloseHandle(writeEnd);
    CloseHandle(noInput);

    ProgramRun run;
    std::string output;
    const DWORD deadline = GetTickCount() + kTimeLimit;
    for (;;) {
        // A child that fills the pipe's buffer stops in its write and never exits, so the pipe is
        // emptied before each wait.
        drain(readEnd, output);
        if (WaitForSingleObject(process.hProcess, kPollInterval) == WAIT_OBJECT_0) {
            run.finished = true;
            break;
        }
        if (GetTickCount() > deadline) {
            TerminateProcess(process.hProcess, 99);
            break;
        }
    }
    // Picks up what the child wrote between the last drain and its end.
    drain(readEnd, output);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    run.lines = linesOf(output);
    return run;
}

std::vector<std::wstring> linesOf(const std::string& output) {
    const std::wstring text = wideFromUtf8(output);
    std::vector<std::wstring> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(L'\n', start);
        // A last line without LF still counts, and a final LF adds no empty line: "a\n\nb" gives
        // "a", "" and "b".
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Following these two entries would recurse without end; `continue` still evaluates
            // the loop condition, so the search moves on.
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(folder + name + L"\\");
            } else {
                DeleteFileW((folder + name).c_str());
            }
        } while (FindNextFileW(search, &found));
        // The search holds the folder open, so it is closed before the folder is removed.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace sim
