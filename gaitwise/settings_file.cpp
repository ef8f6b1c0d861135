/*
 * Turns the bytes of a settings file into sections of keys and values, and reads them back as
 * text, integers or floats. settingsTextFromBytes settles encoding and line ends; parseLines then
 * splits text into lines, both for SettingsFile, which keeps the table, and for
 * forEachSettingsLine, which reports each line and drops the table, so the two agree on what a
 * line means. A missing key yields the caller's fallback, which the number readers send through
 * the same text conversion as a stored value. settingsPathFor stands apart and only works out
 * where the file lies.
 */
#include "settings_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace gaitwise {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkLength = 3;
// The space belongs to the marker: "a //b" is cut to "a", while "a//b" stays whole.
constexpr char kLineCommentMarker[] = " //";

// isspace in the "C" locale, whatever locale the process runs in.
bool isWhiteSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Byte-order marks at the front go whatever left and right say, and before any white space, so a
// mark that follows a blank stays. Text of nothing but white space comes back empty when either
// side is trimmed.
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

using SectionTable = std::map<std::string, std::map<std::string, std::string>>;

constexpr char kUtf16LittleEndianMark[] = "\xFF\xFE";
constexpr char kUtf16BigEndianMark[] = "\xFE\xFF";
constexpr std::size_t kUtf16MarkLength = 2;
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char kEndOfFileMark = '\x1A';

bool isHighSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Picks one to four bytes by the size of c: U+20AC gives E2 82 AC. Surrogates are not checked for
// here; utf8FromUtf16 replaces lone ones before calling.
void appendUtf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The UTF-16 text behind the byte-order mark of `bytes`, in UTF-8.
std::string utf8FromUtf16(const std::string& bytes, bool bigEndian) {
    // Reads two bytes, so at + 1 must lie inside bytes. The casts to unsigned char keep bytes of
    // 0x80 and above from turning negative.
    const auto unitAt = [&](std::size_t at) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = kUtf16MarkLength;
    while (at + 1 < bytes.size()) {
        const char32_t unit = unitAt(at);
        at += 2;
        // A pair joins into one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (isHighSurrogate(unit) && at + 1 < bytes.size() && isLowSurrogate(unitAt(at))) {
            appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(at) - 0xDC00));
            at += 2;
        } else {
            // A surrogate without its partner becomes the replacement character, and the unit
            // after it is not consumed but read in its own right.
            appendUtf8(text, isHighSurrogate(unit) || isLowSurrogate(unit) ? kReplacementCharacter
                                                                            : unit);
        }
    }
    if (at < bytes.size()) appendUtf8(text, kReplacementCharacter);  // an odd last byte
    return text;
}

int digitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Not below any base used here, so the terminating NUL and other non-digits end the digit loop
    // without a test of their own.
    return 36;
}

// strtol's reading of `text` in `base`, with the range of a 32-bit int whatever the
// width of long.
IntReading parseInteger(const char* text, int base) noexcept {
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is out of range.
    constexpr std::uint64_t kMostNegativeMagnitude = 0x80000000u;
    constexpr std::uint64_t kMostPositive = 0x7FFFFFFFu;

    const char* p = text;
    while (isWhiteSpace(*p)) ++p;
    bool negative = false;
    // Steps over a single sign; a second one is no digit, so "--5" ends as Invalid.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The prefix is skipped only when a hexadecimal digit follows. Otherwise the 0 itself is the
    // number, so "0x" reads as 0 and not as Invalid.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        p += 2;
    }
    bool anyDigit = false;
    std::uint64_t magnitude = 0;
    // Stops at the first character that is no digit in this base, and what follows is ignored:
    // "12abc" reads as 12.
    for (int digit = digitValue(*p); digit < base; digit = digitValue(*++p)) {
        anyDigit = true;
        // Past the 32-bit range the exact value no longer matters; stop before 64 bits wrap.
        if (magnitude <= kMostNegativeMagnitude) magnitude = magnitude * base + digit;
    }
    if (!anyDigit) return {0, NumberError::Invalid};
    // Once the loop stops adding digits, magnitude is already above both limits, so a longer
    // number still ends up here.
    if (magnitude > (negative ? kMostNegativeMagnitude : kMostPositive)) {
        return {0, NumberError::OutOfRange};
    }
    // Negating in 64 bits lets 0x80000000 become the lowest 32-bit value without overflow.
    const auto value = static_cast<std::int64_t>(magnitude);
    return {static_cast<std::int32_t>(negative ? -value : value), NumberError::None};
}

// The one pass over the lines: fills `sections` and, when given, tells `visit` each line.
void parseLines(const std::string& content, SectionTable& sections,
                const SettingsLineVisitor* visit) {
    if (content.empty()) return;
    // Points at a map entry; entries of a std::map stay where they are as others are added, so it
    // holds across later insertions. It is null until the first header or key.
    SectionTable::value_type* current = nullptr;
    std::size_t start = 0;
    // Counts from 1 and includes blank and comment lines, so the number matches the line in the
    // text.
    for (std::size_t number = 1;; ++number) {
        const std::size_t end = content.find('\n', start);
        std::string line = content.substr(start, end == std::string::npos ? end : end - start);

        // A semicolon cuts the line wherever it stands, inside a value too. The marker search then
        // runs from the right, so "a //b //c" keeps "a //b".
        const std::size_t semicolon = line.find(';');
        if (semicolon != std::string::npos) line.erase(semicolon);
        const std::size_t marker = line.rfind(kLineCommentMarker);
        if (marker != std::string::npos) line.erase(marker);
        line = trim(std::move(line), true, true);

        if (line.empty()) {
            // nothing on this line
        } else if (line.front() == '[' && line.back() == ']') {
            // A line that starts with [ and ends with ] has at least two characters, so size() - 2
            // cannot wrap. A repeated header finds the existing section again, later keys join it,
            // and the visitor is told that it is a duplicate.
            const auto opened =
                sections.try_emplace(trim(line.substr(1, line.size() - 2), true, true));
            current = &*opened.first;
            if (visit) {
                (*visit)({SettingsLine::Kind::Header, number, current->first, {}, {},
                          !opened.second});
            }
        } else {
            const std::size_t equals = line.find('=');
            // Without an equals sign the whole line becomes the key, with an empty value. The line
            // is already trimmed at both ends, so only the sides next to the sign are left to do.
            const std::string key = trim(line.substr(0, equals), false, true);
            const std::string value =
                equals == std::string::npos ? std::string() : trim(line.substr(equals + 1), true, false);
            // Keys ahead of any header go into the section with the empty name, the same one that
            // "[]" opens.
            if (current == nullptr) current = &*sections.try_emplace(std::string()).first;
            const bool first = current->second.try_emplace(key, value).second;  // the first stays
            if (visit) {
                (*visit)({SettingsLine::Kind::Key, number, current->first, key, value, !first});
            }
        }

        // Text that ends in a newline gives one last empty line, which is not reported; start may
        // then equal the length, which find and substr both accept.
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// settingsPathFor in bytes or in UTF-16: the rules look only at ASCII characters.
template <typename Text>
Text pathBesideModule(const Text& modulePath, const Text& fileName) {
    using Char = typename Text::value_type;
    // A colon marks a name that carries its own drive, so it is used as it stands.
    if (fileName.find(Char{':'}) != Text::npos) return fileName;
    if (fileName.empty()) {
        // Swaps the module's extension: C:\g\a.asi gives C:\g\a.ini. With no dot in the path, the
        // extension is simply added.
        return modulePath.substr(0, modulePath.rfind(Char{'.'})) +
               Text{Char{'.'}, Char{'i'}, Char{'n'}, Char{'i'}};
    }
    const std::size_t lastSeparator = modulePath.rfind(Char{'\\'});
    // Keeps the trailing backslash, so C:\g\a.asi and b.ini give C:\g\b.ini; a module path without
    // a folder leaves the bare file name.
    const Text folder =
        lastSeparator == Text::npos ? Text() : modulePath.substr(0, lastSeparator + 1);
    return folder + fileName;
}

}  // namespace

std::string readInTextMode(const std::string& bytes) {
    // find returns npos when there is no end mark, and min turns that into the full length.
    const std::size_t end = std::min(bytes.find(kEndOfFileMark), bytes.size());
    std::string text;
    text.reserve(end);
    for (std::size_t at = 0; at < end; ++at) {
        // Drops a carriage return only in front of a newline; a lone one stays in the text.
        if (bytes[at] == '\r' && at + 1 < end && bytes[at + 1] == '\n') continue;
        text += bytes[at];
    }
    return text;
}

// UTF-16 is converted before the text-mode pass, since there a byte of 0x1A or 0x0D may be just
// half of a character, as in U+1A00. Other bytes pass unconverted, and a UTF-8 mark is left for
// trim.
std::string settingsTextFromBytes(const std::string& bytes) {
    if (bytes.compare(0, kUtf16MarkLength, kUtf16LittleEndianMark) == 0) {
        return readInTextMode(utf8FromUtf16(bytes, false));
    }
    if (bytes.compare(0, kUtf16MarkLength, kUtf16BigEndianMark) == 0) {
        return readInTextMode(utf8FromUtf16(bytes, true));
    }
    return readInTextMode(bytes);
}

// The table serves only to recognise repeated headers and keys, and is dropped at the end.
void forEachSettingsLine(const std::string& content, const SettingsLineVisitor& visit) {
    SectionTable sections;
    parseLines(content, sections, &visit);
}

SettingsFile::SettingsFile(std::string path, const std::string& content) : path_(std::move(path)) {
    parse(content);
}

void SettingsFile::parse(const std::string& content) { parseLines(content, sections_, nullptr); }

// Names must match exactly, upper and lower case included. A key that is present with an empty
// value returns that empty text, not the fallback.
std::string SettingsFile::lookup(const char* section, const char* key,
                                 const std::string& fallback) const {
    const auto keys = sections_.find(section);
    if (keys == sections_.end()) return fallback;
    const auto entry = keys->second.find(key);
    if (entry == keys->second.end()) return fallback;
    return entry->second;
}

const char* numberErrorText(NumberError error) noexcept {
    switch (error) {
        case NumberError::None: return "";
        case NumberError::Invalid: return "invalid stoi argument";
        case NumberError::OutOfRange: return "stoi argument out of range";
    }
    return "";
}

IntReading SettingsFile::readInt(const char* section, const char* key,
                                 std::int32_t fallback) const {
    const std::string text = lookup(section, key, std::to_string(fallback));
    // Only a prefix at the very start selects base 16: "0x1F" gives 31, but "-0x10" is read in
    // base 10 and stops at the x with 0.
    const bool hexadecimal = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return parseInteger(text.c_str(), hexadecimal ? 16 : 10);
}

float SettingsFile::readFloat(const char* section, const char* key, float fallback) const {
    char fallbackText[64];
    // The largest float takes 39 digits, a point, six decimals and perhaps a sign, so 64
    // characters suffice. The fallback comes back rounded to six decimals.
    std::snprintf(fallbackText, sizeof fallbackText, "%f", static_cast<double>(fallback));
    // Text that does not start with a number reads as 0 with no error reported, unlike in readInt.
    const std::string text = lookup(section, key, fallbackText);
    // atof is strtod without the end pointer; strtod is the C99 reading on every runtime.
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

std::string settingsPathFor(const std::string& modulePath, const std::string& fileName) {
    return pathBesideModule(modulePath, fileName);
}

std::wstring settingsPathFor(const std::wstring& modulePath, const std::wstring& fileName) {
    return pathBesideModule(modulePath, fileName);
}

}  // namespace gaitwise
