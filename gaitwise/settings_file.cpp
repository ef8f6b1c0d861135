#include "settings_file.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace gaitwise {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkLength = 3;
constexpr char kLineCommentMarker[] = " //";

// isspace in the "C" locale, whatever locale the process runs in.
bool isWhiteSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trim(std::string text, bool left, bool right) {
    // Every leading mark goes in one erase: one at a time would take quadratic time on a
    // long run of them.
    std::size_t marks = 0;
    while (text.size() - marks >= kByteOrderMarkLength &&
           text.compare(marks, kByteOrderMarkLength, kByteOrderMark) == 0) {
        marks += kByteOrderMarkLength;
    }
    text.erase(0, marks);
    if (left) {
        std::size_t first = 0;
        while (first < text.size() && isWhiteSpace(text[first])) ++first;
        text.erase(0, first);
    }
    if (right) {
        std::size_t end = text.size();
        while (end > 0 && isWhiteSpace(text[end - 1])) --end;
        text.erase(end);
    }
    return text;
}

int digitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 36;
}

// strtol's reading of `text` in `base`, with the range of a 32-bit int whatever the
// width of long.
std::int32_t parseInteger(const char* text, int base) {
    constexpr std::uint64_t kMostNegativeMagnitude = 0x80000000u;
    constexpr std::uint64_t kMostPositive = 0x7FFFFFFFu;

    const char* p = text;
    while (isWhiteSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        p += 2;
    }
    bool anyDigit = false;
    std::uint64_t magnitude = 0;
    for (int digit = digitValue(*p); digit < base; digit = digitValue(*++p)) {
        anyDigit = true;
        // Past the 32-bit range the exact value no longer matters; stop before 64 bits wrap.
        if (magnitude <= kMostNegativeMagnitude) magnitude = magnitude * base + digit;
    }
    if (!anyDigit) throw std::invalid_argument("invalid stoi argument");
    if (magnitude > (negative ? kMostNegativeMagnitude : kMostPositive)) {
        throw std::out_of_range("stoi argument out of range");
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

SettingsFile::SettingsFile(std::string path, const std::string& content) : path_(std::move(path)) {
    parse(content);
}

void SettingsFile::parse(const std::string& content) {
    if (content.empty()) return;
    KeyTable* current = nullptr;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = content.find('\n', start);
        std::string line = content.substr(start, end == std::string::npos ? end : end - start);

        const std::size_t semicolon = line.find(';');
        if (semicolon != std::string::npos) line.erase(semicolon);
        const std::size_t marker = line.rfind(kLineCommentMarker);
        if (marker != std::string::npos) line.erase(marker);
        line = trim(std::move(line), true, true);

        if (line.empty()) {
            // nothing on this line
        } else if (line.front() == '[' && line.back() == ']') {
            current = &sections_[trim(line.substr(1, line.size() - 2), true, true)];
        } else {
            const std::size_t equals = line.find('=');
            std::string key = trim(line.substr(0, equals), false, true);
            std::string value =
                equals == std::string::npos ? std::string() : trim(line.substr(equals + 1), true, false);
            if (current == nullptr) current = &sections_[std::string()];
            current->emplace(std::move(key), std::move(value));  // the first occurrence stays
        }

        if (end == std::string::npos) break;
        start = end + 1;
    }
}

std::string SettingsFile::lookup(const char* section, const char* key,
                                 const std::string& fallback) const {
    const auto keys = sections_.find(section);
    if (keys == sections_.end()) return fallback;
    const auto entry = keys->second.find(key);
    if (entry == keys->second.end()) return fallback;
    return entry->second;
}

std::int32_t SettingsFile::readInt(const char* section, const char* key,
                                   std::int32_t fallback) const {
    const std::string text = lookup(section, key, std::to_string(fallback));
    const bool hexadecimal = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return parseInteger(text.c_str(), hexadecimal ? 16 : 10);
}

float SettingsFile::readFloat(const char* section, const char* key, float fallback) const {
    char fallbackText[64];
    std::snprintf(fallbackText, sizeof fallbackText, "%f", static_cast<double>(fallback));
    const std::string text = lookup(section, key, fallbackText);
    // atof is strtod without the end pointer; strtod is the C99 reading on every runtime.
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

std::string settingsPathFor(const std::string& modulePath, const std::string& fileName) {
    if (fileName.find(':') != std::string::npos) return fileName;
    if (fileName.empty()) return modulePath.substr(0, modulePath.rfind('.')) + ".ini";
    const std::size_t lastSeparator = modulePath.rfind('\\');
    const std::string folder =
        lastSeparator == std::string::npos ? std::string() : modulePath.substr(0, lastSeparator + 1);
    return folder + fileName;
}

}  // namespace gaitwise
