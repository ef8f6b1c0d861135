// libFuzzer target for the Gaitwise.ini parser: the input is the file's content. Besides
// what the sanitizers catch, every input is checked against properties that hold for any
// file:
// - readInt gives what strtoll gives in the same base with a 32-bit range check, or throws
//   one of its two documented errors when strtoll reads no digit or the number does not fit;
// - nothing else is ever thrown;
// - an absent key reads its fallback exactly;
// - the same file with CR LF line ends reads alike;
// - a clean "[S]" / "K=V" pair appended at the end is found, unless an earlier K of S wins.

#include "settings_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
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

[[noreturn]] void fail(const char* what, const std::string& section, const std::string& key) {
    std::fprintf(stderr, "property violated: %s (section '%s', key '%s')\n", what,
                 section.c_str(), key.c_str());
    std::abort();
}

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

IntResult readIntCaught(const SettingsFile& file, const std::string& section,
                        const std::string& key, std::int32_t fallback) {
    try {
        return {IntOutcome::Value, file.readInt(section.c_str(), key.c_str(), fallback)};
    } catch (const std::invalid_argument& error) {
        if (std::strcmp(error.what(), kInvalid) != 0) fail(error.what(), section, key);
        return {IntOutcome::Invalid, 0};
    } catch (const std::out_of_range& error) {
        if (std::strcmp(error.what(), kOutOfRange) != 0) fail(error.what(), section, key);
        return {IntOutcome::OutOfRange, 0};
    } catch (...) {
        fail("readInt threw an undocumented error", section, key);
    }
}

template <typename Read>
auto noThrow(const char* what, const std::string& section, const std::string& key, Read read) {
    try {
        return read();
    } catch (...) {
        fail(what, section, key);
    }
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

            const IntResult got = readIntCaught(file, section, key, fallback);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const Queries q = queriesFrom(content);
    const SettingsFile file("fuzz.ini", content);
    const SettingsFile crLfFile("fuzz.ini", withCrLf(content));

    // The plug-in's own fallback, and the two ends of the range as decimal text.
    const std::int32_t fallbacks[] = {-1, std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max()};
    const std::uint8_t pick = size == 0 ? 0 : data[size - 1];
    checkReads(file, crLfFile, q, fallbacks[pick % 3]);
    checkAppendedPair(content, file, q, pick);
    return 0;
}
