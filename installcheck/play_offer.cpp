#include "play_offer.h"

#include <windows.h>

#include <string>

namespace installcheck {
namespace {

constexpr wchar_t kOffer[] =
    L"Press W and Enter to start the game for a few seconds and watch what it loads, or R and Enter, then start the "
    L"game as you always do (Steam, a shortcut, a mod manager) to have it read as it runs; Enter alone closes this "
    L"window.";
constexpr std::size_t kLongestAnswer = 256;

std::wstring trimmed(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// One line typed on the console, or read from redirected input.
std::wstring answerLine() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return {};
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) {
        FlushConsoleInputBuffer(input);
        wchar_t typed[kLongestAnswer];
        DWORD count = 0;
        if (!ReadConsoleW(input, typed, DWORD(kLongestAnswer), &count, nullptr)) return {};
        return std::wstring(typed, count);
    }
    std::wstring line;
    char c = 0;
    DWORD got = 0;
    while (line.size() < kLongestAnswer && ReadFile(input, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
        line += wchar_t(static_cast<unsigned char>(c));
    }
    return line;
}

}  // namespace

PlayChoice askForAPlayCheck(ConsoleOutput& out) {
    out.line(L"");
    out.line(kOffer);
    const std::wstring answer = trimmed(answerLine());
    if (answer == L"W" || answer == L"w") return PlayChoice::Watch;
    if (answer == L"R" || answer == L"r") return PlayChoice::ReadOwnStart;
    return PlayChoice::Close;
}

}  // namespace installcheck
