/*
 * Judges file names by their text alone, without touching the disk. One path looks for a known
 * extension added after an expected name; the other strips a copy's marks to recover the original
 * name, which isNameOrCopy then compares with the wanted one. An empty result means that the name
 * fits no pattern.
 */
#include "file_names.h"

#include "game_files.h"

namespace installcheck {
namespace {

// Extensions of file types Windows knows, which Explorer hides by default.
constexpr const wchar_t* kHiddenExtensions[] = {L"txt", L"ini", L"dll", L"dat", L"log",
                                               L"tmp", L"htm", L"html", L"bin"};

bool isDigits(const std::wstring& text) {
    if (text.empty()) return false;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

bool endsWithName(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && sameName(text.substr(text.size() - end.size()), end);
}

// "name (2)" -> "name"; unchanged when it has no such number.
std::wstring withoutNumber(const std::wstring& stem) {
    // Four characters is the shortest mark, as in " (2)".
    if (stem.size() < 4 || stem.back() != L')') return stem;
    const std::size_t open = stem.rfind(L" (");
    // For "name (2)" the bracket mark starts at 4 and the size is 8, so 8 - 4 - 3 = 1 character,
    // "2", is tested.
    if (open == std::wstring::npos || !isDigits(stem.substr(open + 2, stem.size() - open - 3))) return stem;
    return stem.substr(0, open);
}

}  // namespace

std::wstring hiddenExtension(const std::wstring& fileName, const std::wstring& name) {
    if (fileName.size() <= name.size() + 1 || !startsWithName(fileName, name + L".")) return {};
    const std::wstring extension = fileName.substr(name.size() + 1);
    for (const wchar_t* hidden : kHiddenExtensions) {
        if (sameName(extension, hidden)) return L"." + extension;
    }
    return {};
}

std::wstring copiedName(const std::wstring& fileName) {
    // "Copy of name", "Copy (2) of name".
    if (startsWithName(fileName, L"Copy of ")) return fileName.substr(8);
    if (startsWithName(fileName, L"Copy (")) {
        const std::size_t close = fileName.find(L") of ");
        // In "Copy (2) of name" the closing mark is at 7, so the digits are 6 to 6 and the name
        // starts at 12.
        if (close != std::wstring::npos && isDigits(fileName.substr(6, close - 6))) return fileName.substr(close + 5);
    }
    const std::size_t dot = fileName.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) return {};
    const std::wstring extension = fileName.substr(dot);
    std::wstring stem = fileName.substr(0, dot);
    // "name.dll.dll".
    if (extension.size() > 1 && endsWithName(stem, extension) && stem.size() > extension.size()) return stem;
    // "name (1)", "name - Copy", "name - Copy (2)".
    std::wstring original = withoutNumber(stem);
    // Runs after the number is gone, so "name - Copy (2)" first becomes "name - Copy", then
    // "name".
    if (endsWithName(original, L" - Copy")) original = original.substr(0, original.size() - 7);
    // An equal length means that no mark was removed, so this is no copy.
    if (original.size() == stem.size() || original.empty()) return {};
    return original + extension;
}

bool isNameOrCopy(const std::wstring& fileName, const std::wstring& name) {
    return sameName(fileName, name) || sameName(copiedName(fileName), name);
}

}  // namespace installcheck
