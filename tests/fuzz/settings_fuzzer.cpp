// libFuzzer target for the Gaitwise.ini reader: the input is the file's bytes. Besides
// what the sanitizers catch, every input is checked against properties that hold for any
// file. Of the step from bytes to text:
// - the text holds no 0x1A;
// - a file with a UTF-16 mark gives well-formed UTF-8, and the same in the other byte order
//   gives the same text;
// - a well-formed UTF-8 file gives exactly the text of the same characters saved as UTF-16,
//   in either byte order.
// Of the parser, given the bytes as its text and, for a UTF-16 file, its decoded text too:
// - readInt gives what strtoll gives in the same base with a 32-bit range check, or one of
//   its two documented errors, with its text, when strtoll reads no digit or the number does
//   not fit;
// - nothing is ever thrown;
// - an absent key reads its fallback exactly;
// - the same file with CR LF line ends reads alike;
// - a clean "[S]" / "K=V" pair appended at the end is found, unless an earlier K of S wins;
// - the line report comes in file order, flags a header or key as repeated exactly when its
//   section or its key in that section came before, and a key line it does not flag is what
//   lookup reads.

#include "settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using gaitwise::SettingsFile;

constexpr const char* kInvalid = "invalid stoi argument";
constexpr const char* kOutOfRange = "stoi argument out of range";
constexpr const char* kRealSection = "MoveAnims";
constexpr const char* kRealKeys[] = {"WalkByDefault", "WalkSpeed", "FixForcedWalkSprint",
                                     "BlendProgress", "AnimBlendSpeed"};
// A value never holds a LF, so this text comes back only for an absent key.
const std::string kAbsent = "\n<absent>\n";
// How many names of each kind are taken from the input, to keep every run cheap.
constexpr std::size_t kMaxNamesFromInput = 6;

[[noreturn]] void fail(const char* what, const std::string& section = {},
                       const std::string& key = {}) {
    std::fprintf(stderr, "property violated: %s (section '%s', key '%s')\n", what,
                 section.c_str(), key.c_str());
    std::abort();
}

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ---- The step from bytes to text ------------------------------------------------------

bool hasUtf16Mark(const std::string& bytes) {
    return bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0;
}

// The code points of `text`, or false when it is not well-formed UTF-8: no overlong form,
// no surrogate, nothing above U+10FFFF, no sequence cut short.
bool codePointsOf(const std::string& text, std::u32string& codePoints) {
    codePoints.clear();
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2
                                 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return false;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            c = c << 6 | (next & 0x3F);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        codePoints += c;
        at += length;
    }
    return true;
}

// `codePoints` as UTF-16 behind its mark.
std::string utf16File(const std::u32string& codePoints, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    const auto put = [&](char32_t unit) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    for (const char32_t c : codePoints) {
        if (c < 0x10000) {
            put(c);
        } else {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return bytes;
}

// The same UTF-16 file in the other byte order, its mark included; an odd last byte stays.
std::string otherByteOrder(std::string bytes) {
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) std::swap(bytes[at], bytes[at + 1]);
    return bytes;
}

void checkDecoding(const std::string& bytes, const std::string& text) {
    if (text.find('\x1A') != std::string::npos) fail("0x1A left in the text");
    std::u32string codePoints;
    if (hasUtf16Mark(bytes)) {
        if (!codePointsOf(text, codePoints)) fail("a UTF-16 file gave malformed UTF-8");
        if (gaitwise::settingsTextFromBytes(otherByteOrder(bytes)) != text) {
            fail("the other byte order reads otherwise");
        }
    } else if (codePointsOf(bytes, codePoints)) {
        for (const bool bigEndian : {false, true}) {
            if (gaitwise::settingsTextFromBytes(utf16File(codePoints, bigEndian)) != text) {
                fail(bigEndian ? "UTF-16 BE reads otherwise than UTF-8"
                               : "UTF-16 LE reads otherwise than UTF-8");
            }
        }
    }
}

// ---- The reference reading of an integer --------------------------------------------

enum class IntOutcome { Value, Invalid, OutOfRange };

struct IntResult {
    IntOutcome outcome;
    std::int32_t value;
};

IntResult referenceInt(const std::string& text) {
    const char* begin = text.c_str();
    const bool hexadecimal =
        text.size() >= 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X');
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, hexadecimal ? 16 : 10);
    if (end == begin) return {IntOutcome::Invalid, 0};
    if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return {IntOutcome::OutOfRange, 0};
    }
    return {IntOutcome::Value, static_cast<std::int32_t>(value)};
}

template <typename Read>
auto noThrow(const char* what, const std::string& section, const std::string& key, Read read) {
    try {
        return read();
    } catch (...) {
        fail(what, section, key);
    }
}

IntResult readIntChecked(const SettingsFile& file, const std::string& section,
                         const std::string& key, std::int32_t fallback) {
    const gaitwise::IntReading reading = noThrow("readInt threw", section, key, [&] {
        return file.readInt(section.c_str(), key.c_str(), fallback);
    });
    switch (reading.error) {
        case gaitwise::NumberError::None:
            return {IntOutcome::Value, reading.value};
        case gaitwise::NumberError::Invalid:
            if (std::strcmp(gaitwise::numberErrorText(reading.error), kInvalid) != 0) {
                fail(gaitwise::numberErrorText(reading.error), section, key);
            }
            if (reading.value != 0) fail("readInt value beside its error", section, key);
            return {IntOutcome::Invalid, 0};
        case gaitwise::NumberError::OutOfRange:
            if (std::strcmp(gaitwise::numberErrorText(reading.error), kOutOfRange) != 0) {
                fail(gaitwise::numberErrorText(reading.error), section, key);
            }
            if (reading.value != 0) fail("readInt value beside its error", section, key);
            return {IntOutcome::OutOfRange, 0};
    }
    fail("readInt gave an undocumented error", section, key);
}


// ---- Names taken from the input -----------------------------------------------------

struct Queries {
    std::vector<std::string> sections;
    std::vector<std::string> keys;
    std::vector<std::string> values;
};

// Rough guesses at the names the file holds: the text between '[' and ']' of a line, the
// text before a line's first '=' and the text after it, untrimmed, so that lookups see
// near misses as well as hits.
Queries queriesFrom(const std::string& content) {
    Queries q;
    q.sections = {kRealSection, ""};
    q.keys.assign(std::begin(kRealKeys), std::end(kRealKeys));
    std::size_t start = 0;
    while (start <= content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        const std::string line = content.substr(start, end - start);
        const std::size_t open = line.find('[');
        const std::size_t close = line.rfind(']');
        if (open != std::string::npos && close != std::string::npos && open < close &&
            q.sections.size() < 2 + kMaxNamesFromInput) {
            q.sections.push_back(line.substr(open + 1, close - open - 1));
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && q.keys.size() < 5 + kMaxNamesFromInput) {
            q.keys.push_back(line.substr(0, equals));
            q.values.push_back(line.substr(equals + 1));
        }
        start = end + 1;
    }
    return q;
}

// `text` reduced to a name or value that reads back unchanged as the last pair of a file:
// nothing that ends a line or starts a comment, no white space or byte-order mark at
// either end; a key holds no '=' and does not start with '['; names hold no NUL, which
// would end them as lookup arguments.
std::string clean(std::string text, bool isKey, bool isValue) {
    std::string kept;
    for (const char c : text) {
        if (c == '\n' || c == ';') continue;
        if (!isValue && c == '\0') continue;
        if (isKey && c == '=') continue;
        kept.push_back(c);
    }
    for (std::size_t marker; (marker = kept.find(" //")) != std::string::npos;) {
        kept.erase(marker, 1);
    }
    for (bool changed = true; changed;) {
        changed = false;
        while (!kept.empty() && isWhiteSpace(kept.front())) kept.erase(0, 1), changed = true;
        while (!kept.empty() && isWhiteSpace(kept.back())) kept.pop_back(), changed = true;
        std::size_t marks = 0;
        while (kept.compare(marks, 3, "\xEF\xBB\xBF") == 0) marks += 3;
        if (marks > 0) kept.erase(0, marks), changed = true;
        while (isKey && !kept.empty() && kept.front() == '[') kept.erase(0, 1), changed = true;
    }
    return kept;
}

std::string withCrLf(const std::string& content) {
    std::string out;
    out.reserve(content.size() + content.size() / 8);
    for (const char c : content) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// ---- The checks ---------------------------------------------------------------------

void checkReads(const SettingsFile& file, const SettingsFile& crLfFile, const Queries& q,
                std::int32_t fallback) {
    for (const std::string& section : q.sections) {
        for (const std::string& key : q.keys) {
            const std::string text = noThrow("lookup threw", section, key, [&] {
                return file.lookup(section.c_str(), key.c_str(), kAbsent);
            });
            const std::string crLfText = noThrow("lookup threw", section, key, [&] {
                return crLfFile.lookup(section.c_str(), key.c_str(), kAbsent);
            });
            if (text != crLfText) fail("CR LF line ends read otherwise", section, key);

            const IntResult got = readIntChecked(file, section, key, fallback);
            const IntResult expected =
                text == kAbsent ? IntResult{IntOutcome::Value, fallback} : referenceInt(text);
            if (got.outcome != expected.outcome) fail("readInt outcome", section, key);
            if (got.outcome == IntOutcome::Value && got.value != expected.value) {
                fail("readInt value", section, key);
            }

            const float real = noThrow("readFloat threw", section, key, [&] {
                return file.readFloat(section.c_str(), key.c_str(), -1.0f);
            });
            if (text == kAbsent && real != -1.0f) fail("readFloat fallback", section, key);
        }
    }
}

void checkAppendedPair(const std::string& content, const SettingsFile& file, const Queries& q,
                       std::uint8_t pick) {
    const std::string section = clean(q.sections[pick % q.sections.size()], false, false);
    const std::string key = clean(q.keys[pick % q.keys.size()], true, false);
    const std::string value =
        q.values.empty() ? std::string("0.5") : clean(q.values[pick % q.values.size()], false, true);

    const SettingsFile extended("fuzz.ini", content + "\n[" + section + "]\n" + key + "=" + value);
    const std::string earlier = file.lookup(section.c_str(), key.c_str(), kAbsent);
    const std::string expected = earlier == kAbsent ? value : earlier;
    if (extended.lookup(section.c_str(), key.c_str(), kAbsent) != expected) {
        fail("appended pair not read back", section, key);
    }
}

void checkLineReport(const std::string& content, const SettingsFile& file) {
    std::set<std::string> sections;
    std::set<std::pair<std::string, std::string>> keys;
    std::size_t previous = 0;
    std::size_t lines = 0;
    gaitwise::forEachSettingsLine(content, [&](const gaitwise::SettingsLine& line) {
        const std::string section(line.section);
        const std::string key(line.key);
        if (line.number <= previous) fail("lines reported out of order", section, key);
        previous = line.number;
        ++lines;
        if (line.kind == gaitwise::SettingsLine::Kind::Header) {
            if (line.repeated != (sections.count(section) == 1)) {
                fail("header's repeated flag", section);
            }
            sections.insert(section);
            return;
        }
        sections.insert(section);
        const bool seen = !keys.emplace(section, key).second;
        if (line.repeated != seen) fail("key's repeated flag", section, key);
        const bool nameHoldsNul = section.find('\0') != std::string::npos ||
                                  key.find('\0') != std::string::npos;
        if (!line.repeated && !nameHoldsNul &&
            file.lookup(section.c_str(), key.c_str(), kAbsent) != line.value) {
            fail("a reported key reads otherwise", section, key);
        }
    });
    const auto lineEnds = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    if (previous > lineEnds + 1) fail("a line number beyond the last line");
    if (content.empty() && lines != 0) fail("lines reported for empty content");
}

// Every property of the parser, given `content` as its text.
void checkParser(const std::string& content, std::uint8_t pick) {
    const Queries q = queriesFrom(content);
    const SettingsFile file("fuzz.ini", content);
    const SettingsFile crLfFile("fuzz.ini", withCrLf(content));

    // The plug-in's own fallback, and the two ends of the range as decimal text.
    const std::int32_t fallbacks[] = {-1, std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max()};
    checkReads(file, crLfFile, q, fallbacks[pick % 3]);
    checkAppendedPair(content, file, q, pick);
    checkLineReport(content, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::uint8_t pick = size == 0 ? 0 : data[size - 1];
    const std::string text = gaitwise::settingsTextFromBytes(bytes);
    checkDecoding(bytes, text);
    checkParser(bytes, pick);
    if (hasUtf16Mark(bytes)) checkParser(text, pick);
    return 0;
}
