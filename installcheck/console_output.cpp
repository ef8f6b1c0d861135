/*
 * Writes the player's lines through one standard stream, settling at construction whether they go
 * out as console text or UTF-8 bytes, and can hold the window open until Enter.
 */
#include "console_output.h"

#include "settings_file.h"

#include <windows.h>

namespace installcheck {

ConsoleOutput::ConsoleOutput(unsigned long stream) : handle_(GetStdHandle(stream)), isConsole_(false) {
    DWORD mode = 0;
    // GetConsoleMode fails on a file or pipe, so its success marks a real console.
    isConsole_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
}

void ConsoleOutput::line(const std::wstring& text) {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return;
    const std::wstring withEnd = text + L"\r\n";
    DWORD written = 0;
    if (isConsole_) {
        WriteConsoleW(handle_, withEnd.c_str(), DWORD(withEnd.size()), &written, nullptr);
        return;
    }
    const std::string utf8 = gaitwise::utf8FromWide(withEnd);
    WriteFile(handle_, utf8.data(), DWORD(utf8.size()), &written, nullptr);
}

bool consoleIsOwn() {
    // Two slots are enough: the call returns the full count even when the list doesn't fit.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void waitForEnter(ConsoleOutput& output) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
    output.line(L"");
    output.line(L"Press Enter to close this window.");
    // Drops keys pressed before the prompt, which could otherwise end the wait at once.
    FlushConsoleInputBuffer(input);
    wchar_t typed[256];
    DWORD count = 0;
    ReadConsoleW(input, typed, 256, &count, nullptr);
}

}  // namespace installcheck
