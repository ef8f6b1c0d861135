#include "loader_text.h"

#include <cstring>

namespace installcheck {
namespace {

struct Word {
    const char* text;  // lower case
    bool LoaderText::*found;
};

constexpr Word kWords[] = {
    {".asi", &LoaderText::filePattern},       {"scripts", &LoaderText::scriptsFolder},
    {"plugins", &LoaderText::pluginsFolder},  {"vorbishooked", &LoaderText::vorbisHooked},
    {"global.ini", &LoaderText::globalIni},   {"settings.ini", &LoaderText::settingsIni},
};
constexpr std::size_t kLongestWord = 12;
// The bytes a match at one place may look at: the word in UTF-16 and the unit after it.
constexpr std::size_t kWindow = 2 * (kLongestWord + 1);
// The bytes before a match it may look at: one UTF-16 unit.
constexpr std::size_t kBefore = 2;

unsigned char lowerCase(unsigned c) { return c >= 'A' && c <= 'Z' ? (unsigned char)(c + ('a' - 'A')) : (unsigned char)c; }
bool isLetterOrDigit(unsigned c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool LoaderTextScanner::complete() const {
    for (const Word& word : kWords) {
        if (!(text_.*word.found)) return false;
    }
    return true;
}

void LoaderTextScanner::feed(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0 || complete()) return;
    work_.assign(carry_.begin(), carry_.end());
    work_.insert(work_.end(), bytes, bytes + size);
    scan(false);
}

void LoaderTextScanner::finish() {
    work_.assign(carry_.begin(), carry_.end());
    scan(true);
    carry_.clear();
    examined_ = 0;
}

// Examines every place whose window lies in work_ (every place left, at the end), and keeps
// the rest with its context for the next chunk.
void LoaderTextScanner::scan(bool atEnd) {
    std::size_t at = examined_;
    const std::size_t last = atEnd ? work_.size() : (work_.size() >= kWindow ? work_.size() - kWindow + 1 : 0);
    for (; at < last && !complete(); ++at) {
        // Every word begins with '.' or a letter: anything else is no match.
        const unsigned char first = lowerCase(work_[at]);
        if (first == '.' || (first >= 'a' && first <= 'z')) matchAt(at);
    }
    if (at < last) at = last;
    const std::size_t keepFrom = at >= kBefore ? at - kBefore : 0;
    carry_.assign(work_.begin() + std::ptrdiff_t(keepFrom), work_.end());
    examined_ = at - keepFrom;
}

void LoaderTextScanner::matchAt(std::size_t at) {
    // At the end of the file a window may be cut short: nothing after a word counts as no letter.
    const std::uint8_t* bytes = work_.data();
    const std::size_t size = work_.size();
    for (const Word& word : kWords) {
        if (text_.*word.found) continue;
        const std::size_t length = std::strlen(word.text);
        const bool needsWordStart = word.text[0] != '.';
        // Single-byte text.
        bool narrow = at + length <= size;
        for (std::size_t i = 0; narrow && i < length; ++i) narrow = lowerCase(bytes[at + i]) == word.text[i];
        if (narrow && at + length < size && isLetterOrDigit(bytes[at + length])) narrow = false;
        if (narrow && needsWordStart && at >= 1 && isLetterOrDigit(bytes[at - 1])) narrow = false;
        // UTF-16 text: each character followed by a 0 byte.
        bool wide = at + 2 * length <= size;
        for (std::size_t i = 0; wide && i < length; ++i) {
            wide = lowerCase(bytes[at + 2 * i]) == word.text[i] && bytes[at + 2 * i + 1] == 0;
        }
        if (wide && at + 2 * length + 1 < size && bytes[at + 2 * length + 1] == 0 &&
            isLetterOrDigit(bytes[at + 2 * length])) {
            wide = false;
        }
        if (wide && needsWordStart && at >= 2 && bytes[at - 1] == 0 && isLetterOrDigit(bytes[at - 2])) wide = false;
        if (narrow || wide) text_.*word.found = true;
    }
}

}  // namespace installcheck
