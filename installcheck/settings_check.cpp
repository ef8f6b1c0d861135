#include "settings_check.h"

#include "game_files.h"
#include "settings_file.h"
#include "move_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

namespace installcheck {
namespace {

constexpr char kSection[] = "MoveAnims";
constexpr const char* kSwitchKeys[] = {"WalkByDefault", "FixForcedWalkSprint"};
constexpr const char* kNumberKeys[] = {"WalkSpeed", "BlendProgress", "AnimBlendSpeed"};
// The five in the order the plug-in reads them; of two names at the same distance from an
// unknown one, the earlier counts as the closest.
constexpr const char* kKeysInReadingOrder[] = {"WalkByDefault", "WalkSpeed", "FixForcedWalkSprint", "BlendProgress",
                                               "AnimBlendSpeed"};
// Line starts players use for comments, which the plug-in reads as part of a name.
constexpr const char* kCommentMarks[] = {"#", "//"};
// What a number key at 0 does in play, for a value that reads as 0.
constexpr const wchar_t* kNumberKeyAtZero[] = {
    L"your character stands still when walking",
    L"it stops the blending between walking and running",
    L"it stops the movement animations blending into each other",
};

// The plug-in reads a file of any size at the game's start; far beyond a settings file's
// size that slows the start, and a file that does not fit in memory turns it off.
constexpr std::uint64_t kLargestSettingsFile = 1 << 20;
// Lines with a problem reported one by one; the rest are counted in one line.
constexpr int kMostLineProblems = 10;
constexpr std::size_t kLongestShownText = 40;

constexpr float kBuiltInWalkSpeed = 1.0f;
constexpr float kBuiltInBlendProgress = 0.07f;
constexpr float kBuiltInAnimBlendSpeed = 4.0f;

constexpr wchar_t kUseShippedFile[] =
    L"Replace it with the Gaitwise.ini from the zip and make your changes again.";

// A name or value from the file as a line of the report can show it: control characters
// (NUL among them) as '?', and cut when long.
std::wstring shownText(std::string_view text) {
    std::wstring wide = gaitwise::wideFromUtf8(std::string(text));
    for (wchar_t& c : wide) {
        if (c < L' ' || c == 0x7F) c = L'?';
    }
    if (wide.size() > kLongestShownText) wide = wide.substr(0, kLongestShownText) + L"...";
    return wide;
}

// Three significant digits, and a decimal point in a whole number as players write it: 1.0.
std::wstring numberText(double value) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%.3g", value);
    std::wstring shown = text;
    if (shown.find_first_not_of(L"-0123456789") == std::wstring::npos) shown += L".0";
    return shown;
}

bool isOneOf(std::string_view key, const char* const* names, std::size_t count) {
    return std::any_of(names, names + count, [&](const char* name) { return key == name; });
}

std::size_t numberKeyIndex(std::string_view key) {
    for (std::size_t i = 0; i < std::size(kNumberKeys); ++i) {
        if (key == kNumberKeys[i]) return i;
    }
    return std::size(kNumberKeys);
}

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Edits between `a` and `b` (insertions, deletions, substitutions), letters compared
// without case.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (lowerCase(a[i - 1]) != lowerCase(b[j - 1]));
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

const char* closestKey(std::string_view key) {
    const char* closest = kKeysInReadingOrder[0];
    std::size_t best = editDistance(key, closest);
    for (const char* name : kKeysInReadingOrder) {
        const std::size_t distance = editDistance(key, name);
        if (distance < best) best = distance, closest = name;
    }
    return closest;
}

bool isKnownKey(std::string_view key) {
    return isOneOf(key, kSwitchKeys, std::size(kSwitchKeys)) || isOneOf(key, kNumberKeys, std::size(kNumberKeys));
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && editDistance(a, b) == 0;
}

std::string_view trimmedView(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// ---- Characters a player cannot see -----------------------------------------------------

struct Invisible {
    std::size_t at;     // byte offset of its first byte
    std::size_t bytes;  // its length in the text
    const wchar_t* name;
};

const wchar_t* invisibleName(std::uint32_t codePoint) {
    switch (codePoint) {
    case 0x00A0: return L"U+00A0, a no-break space";
    case 0x00AD: return L"U+00AD, a soft hyphen";
    case 0x200B: return L"U+200B, a zero-width space";
    case 0x200C: return L"U+200C, a zero-width non-joiner";
    case 0x200D: return L"U+200D, a zero-width joiner";
    case 0x2060: return L"U+2060, a word joiner";
    case 0x202F: return L"U+202F, a narrow no-break space";
    case 0x3000: return L"U+3000, an ideographic space";
    case 0xFEFF: return L"U+FEFF, a zero-width no-break space";
    default: break;
    }
    if (codePoint >= 0x2000 && codePoint <= 0x200A) return L"a typographic space (U+2000 to U+200A)";
    return nullptr;
}

// The first character of `text` that shows as nothing or as a plain space but is neither
// white space to the plug-in nor part of a name: in UTF-8, or a single byte of the ANSI
// code page (0xA0 no-break space, 0xAD soft hyphen).
std::optional<Invisible> firstInvisible(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        std::uint32_t codePoint = length == 4 ? lead & 0x07u : length == 3 ? lead & 0x0Fu : lead & 0x1Fu;
        for (std::size_t i = 1; length > 1 && i < length; ++i) {
            const auto next = at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
            if ((next & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        if (length == 0) {
            // Not UTF-8: a byte of the ANSI code page.
            if (lead == 0xA0 || lead == 0xAD) return Invisible{at, 1, invisibleName(lead)};
            ++at;
            continue;
        }
        if (length > 1) {
            if (const wchar_t* name = invisibleName(codePoint)) return Invisible{at, length, name};
        }
        at += length;
    }
    return std::nullopt;
}

// `text` without its invisible characters, and trimmed as the plug-in trims.
std::string withoutInvisible(std::string_view text) {
    std::string clean(text);
    while (const std::optional<Invisible> invisible = firstInvisible(clean)) clean.erase(invisible->at, invisible->bytes);
    return std::string(trimmedView(clean));
}

std::wstring invisibleAdvice() { return L"Delete the line and type it again by hand."; }

// Collects the problems of single lines, at most kMostLineProblems of them in full.
class LineProblems {
public:
    LineProblems(const std::wstring& shown, Report& report) : shown_(shown), report_(report) {}

    void add(std::size_t line, const std::wstring& what, const std::wstring& toDo, bool always = false) {
        if (!always && shownCount_ == kMostLineProblems) {
            ++hidden_;
            return;
        }
        if (!always) ++shownCount_;
        report_.problem(shown_ + L" line " + std::to_wstring(line) + L": " + what, toDo);
    }

    void finish() {
        if (hidden_ == 0) return;
        report_.problem(shown_ + L": " + std::to_wstring(hidden_) + L" more lines with problems like these.",
                        kUseShippedFile);
    }

private:
    const std::wstring& shown_;
    Report& report_;
    int shownCount_ = 0;
    int hidden_ = 0;
};

struct LineFacts {
    bool sectionFound = false;
    std::size_t otherHeaderLine = 0;  // a header whose name is MoveAnims but for its case or a typo
    std::string otherHeader;
    bool switchProblem = false;
    std::vector<std::string> faultyValues;  // keys whose value has a problem of its own
};

// What a number that stops at a ',' between digits was meant to be: with its one decimal
// comma made a point, or with the separators that group thousands left out (the last
// separator is the decimal mark when it differs from the others).
struct MeantNumber {
    std::string text;
    bool decimalComma = false;
};

std::optional<MeantNumber> meantNumber(const std::string& value) {
    const std::size_t digits = value.find_first_not_of("+-");
    if (digits == std::string::npos) return std::nullopt;
    const std::size_t end = std::min(value.find_first_not_of("0123456789.,", digits), value.size());
    const std::string number = value.substr(0, end);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    bool commaBetweenDigits = false;
    for (std::size_t i = 1; i + 1 < number.size(); ++i) {
        commaBetweenDigits = commaBetweenDigits || (number[i] == ',' && isDigit(number[i - 1]) && isDigit(number[i + 1]));
    }
    if (!commaBetweenDigits) return std::nullopt;
    const std::size_t commas = std::size_t(std::count(number.begin(), number.end(), ','));
    const std::size_t points = std::size_t(std::count(number.begin(), number.end(), '.'));
    MeantNumber meant;
    meant.decimalComma = points == 0 && commas == 1;
    const std::size_t decimalMark =
        meant.decimalComma ? number.find(',') : (points > 0 ? number.find_last_of(".,") : std::string::npos);
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (i == decimalMark) {
            meant.text += '.';
        } else if (number[i] != '.' && number[i] != ',') {
            meant.text += number[i];
        }
    }
    meant.text += value.substr(end);
    return meant;
}

void checkNumberValue(const gaitwise::SettingsLine& line, LineProblems& problems, LineFacts& facts) {
    const std::string value(line.value);
    const std::size_t index = numberKeyIndex(line.key);
    const std::wstring shownLine = shownText(line.key) + L" = " + shownText(line.value);
    char* end = nullptr;
    const float reads = float(std::strtod(value.c_str(), &end));
    const std::size_t read = std::size_t(end - value.c_str());
    const std::optional<Invisible> invisible = firstInvisible(value);
    const bool faulty = read == 0 || std::isnan(reads) || std::isinf(reads) || meantNumber(value).has_value();
    if (faulty) facts.faultyValues.emplace_back(line.key);
    // What a value read as 0 does in play, said where the problem is.
    const std::wstring inPlay = reads == 0.0f ? std::wstring(L": ") + kNumberKeyAtZero[index] : L"";
    if (read == 0 && invisible && invisible->at == 0) {
        problems.add(line.number,
                     shownLine + L" begins with an invisible character (" + invisible->name +
                         L"), so it reads as 0: " + kNumberKeyAtZero[index] + L".",
                     invisibleAdvice());
    } else if (read == 0) {
        problems.add(line.number,
                     shownLine + L" does not begin with a number, so it reads as 0: " + kNumberKeyAtZero[index] + L".",
                     L"Write a number with a decimal point, such as 1.0.");
    } else if (std::isnan(reads) || std::isinf(reads)) {
        problems.add(line.number,
                     shownLine + L" reads as " + (std::isnan(reads) ? L"NaN, \"not a number\"" : L"infinity") +
                         L", which is no pace or factor the game can use.",
                     L"Write a number with a decimal point, such as 1.0.");
    } else if (const std::optional<MeantNumber> meant = meantNumber(value)) {
        problems.add(line.number,
                     shownLine +
                         (meant->decimalComma ? L" has a decimal comma, which ends the number"
                                              : L" has a thousands separator, which ends the number") +
                         L", so it reads as " + numberText(reads) + inPlay + L".",
                     (meant->decimalComma ? L"Write a decimal point instead: " : L"Write it without separators: ") +
                         shownText(line.key) + L" = " + shownText(meant->text) + L".");
    }
}

void checkSwitchValue(const gaitwise::SettingsLine& line, const gaitwise::SettingsFile& settings,
                      LineProblems& problems, LineFacts& facts) {
    const std::string key(line.key);
    const std::wstring shownLine = shownText(line.key) + L" = " + shownText(line.value);
    const gaitwise::IntReading reading = settings.readInt(kSection, key.c_str(), -1);
    if (reading.read()) return;
    std::wstring what = reading.error == gaitwise::NumberError::OutOfRange
                            ? L" is a whole number beyond -2147483648 to 2147483647"
                            : line.value.empty() ? L" is empty" : L" is not a whole number";
    std::wstring toDo = L"Write 1 to turn it on or 0 to turn it off.";
    if (const std::optional<Invisible> invisible = firstInvisible(line.value); invisible && invisible->at == 0) {
        what = L" begins with an invisible character (" + std::wstring(invisible->name) + L"), so it is not a whole number";
        toDo = invisibleAdvice();
    }
    facts.switchProblem = true;
    problems.add(line.number, shownLine + what + L", so the whole of gaitwise.asi is off: it changes nothing.", toDo,
                 true);
}

// A key line a player wrote as a comment, with '#' or "//" before a setting's name: the
// plug-in reads it as a name of its own and ignores it, as the player meant. True when
// the line starts so.
bool checkCommentedLine(const gaitwise::SettingsLine& line, const std::wstring& shown, Report& report) {
    for (const char* mark : kCommentMarks) {
        const std::string_view text(mark);
        if (line.key.substr(0, text.size()) != text) continue;
        if (isKnownKey(withoutInvisible(line.key.substr(text.size())))) {
            report.note(shown + L" line " + std::to_wstring(line.number) + L": " + shownText(line.key) + L" = " +
                        shownText(line.value) + L" is ignored, as a comment would be (comments begin with ;).");
        }
        return true;
    }
    return false;
}

// A setting's name spoilt by an invisible character or by a ':' in place of '=': what is
// wrong, and how to write it. Empty when the name is none of these.
std::pair<std::wstring, std::wstring> spoiltName(const gaitwise::SettingsLine& line) {
    const std::wstring shownLine = shownText(line.key) + (line.value.empty() ? L"" : L" = " + shownText(line.value));
    const std::size_t colon = line.key.find(':');
    if (colon != std::string_view::npos) {
        const std::string name = withoutInvisible(line.key.substr(0, colon));
        if (isKnownKey(name)) {
            std::string value(trimmedView(line.key.substr(colon + 1)));
            if (!line.value.empty()) value += (value.empty() ? "" : " ") + std::string(line.value);
            return {shownLine + L" has a : where gaitwise.asi needs an =, so it ignores the line.",
                    L"Write " + gaitwise::wideFromUtf8(name) + L" = " + shownText(value) + L"."};
        }
    }
    const std::optional<Invisible> invisible = firstInvisible(line.key);
    const std::string name = withoutInvisible(line.key);
    if (invisible && isKnownKey(name)) {
        return {gaitwise::wideFromUtf8(name) + L" holds an invisible character (" + invisible->name +
                    L", as pasted from a web page), so gaitwise.asi takes it for another name and ignores the line.",
                invisibleAdvice()};
    }
    return {};
}

void checkLine(const gaitwise::SettingsLine& line, const gaitwise::SettingsFile& settings,
               std::map<std::string, std::size_t>& firstLines, const std::wstring& shown, LineProblems& problems,
               LineFacts& facts, Report& report) {
    if (line.kind == gaitwise::SettingsLine::Kind::Header) {
        if (line.section != kSection && facts.otherHeaderLine == 0 &&
            (editDistance(line.section, kSection) <= 2 || withoutInvisible(line.section) == kSection)) {
            facts.otherHeaderLine = line.number;
            facts.otherHeader = std::string(line.section);
        }
        return;
    }
    if (checkCommentedLine(line, shown, report)) return;
    const bool known = isKnownKey(line.key);
    const std::wstring key = shownText(line.key);
    if (line.section != kSection) {
        // Only settings of this plug-in, or names close to them, are worth a word there;
        // without a [MoveAnims] at all, that one problem says it.
        if (!facts.sectionFound || (!known && editDistance(line.key, closestKey(line.key)) > 2)) return;
        const std::wstring where = line.section.empty() ? std::wstring(L"above the [MoveAnims] line")
                                                        : L"in [" + shownText(line.section) + L"], not in [MoveAnims]";
        problems.add(line.number, key + L" lies " + where + L", so gaitwise.asi does not read it.",
                     L"Move it under the line [MoveAnims].");
        return;
    }
    if (line.key.empty()) {
        problems.add(line.number, L"a line without a name before its = is ignored.",
                     L"Write the setting's name before the =, or delete the line.");
        return;
    }
    if (!known) {
        const auto [what, toDo] = spoiltName(line);
        if (!what.empty()) {
            problems.add(line.number, what, toDo);
            return;
        }
        const std::string closest = closestKey(line.key);
        const bool caseOnly = sameIgnoringCase(line.key, closest);
        problems.add(line.number,
                     key + L" is not a setting of gaitwise.asi, so it is ignored; the closest is " +
                         gaitwise::wideFromUtf8(closest) + (caseOnly ? L" (names are case-sensitive)." : L"."),
                     L"If you meant " + gaitwise::wideFromUtf8(closest) + L", write it exactly so.");
        return;
    }
    const auto first = firstLines.try_emplace(std::string(line.key), line.number);
    if (line.repeated) {
        problems.add(line.number,
                     key + L" is written a second time (first on line " + std::to_wstring(first.first->second) +
                         L"), and only the first one counts.",
                     L"Delete the line you do not want.");
        return;
    }
    if (isOneOf(line.key, kSwitchKeys, std::size(kSwitchKeys))) {
        checkSwitchValue(line, settings, problems, facts);
    } else {
        checkNumberValue(line, problems, facts);
    }
}

std::wstring paceText(float pace) {
    if (std::isnan(pace)) return L"NaN, \"not a number\"";
    return numberText(pace);
}

// The five settings as the plug-in applies them, in play terms; "the game's own" where a
// value is the game's built-in behaviour.
// A setting whose value has a problem is told by that problem alone.
void reportSettings(const gaitwise::MoveSettings& move, const std::wstring& shown, const std::wstring& inEffect,
                    const std::vector<std::string>& faulty, Report& report) {
    const auto told = [&](const char* key) { return std::find(faulty.begin(), faulty.end(), key) != faulty.end(); };
    const char* key = "";
    const auto line = [&](const std::wstring& text, bool worthANote = false) {
        if (told(key)) return;
        if (inEffect.empty() && !worthANote) {
            report.ok(shown + L": " + text);
        } else {
            report.note(shown + inEffect + L": " + text);
        }
    };
    key = "WalkByDefault";
    line(move.walkByDefault ? L"walking by default is on: your character walks unless you ask to run."
                            : L"walking by default is off, the game's own: you walk and run as in the game.");
    const std::wstring whose = move.walkByDefault ? L"pace of every walk: " : L"pace of the walk key: ";
    const std::wstring pace = paceText(move.walkSpeed);
    key = "WalkSpeed";
    if (move.walkSpeed == kBuiltInWalkSpeed) {
        line(whose + pace + L", the game's own.");
    } else if (move.walkSpeed == 0.0f) {
        line(whose + L"0, so your character stands still when walking.", true);
    } else if (move.walkSpeed > 0.0f && move.walkSpeed < kBuiltInWalkSpeed) {
        line(whose + pace + L", slower than the game's own 1.0.");
    } else if (move.walkSpeed > kBuiltInWalkSpeed) {
        line(whose + pace + L", faster than the game's own 1.0, up to a run.");
    } else {
        line(whose + pace + L".");
    }
    key = "FixForcedWalkSprint";
    line(move.fixForcedWalkSprint
             ? L"sprinting where the game makes you walk: fixed, its blending keeps one pace at any frame rate."
             : L"sprinting where the game makes you walk: the game's own.");
    // The two blend settings are factors of the game's own values.
    const auto blend = [&](float value, float builtIn, const wchar_t* what, const wchar_t* stopped) {
        if (value == builtIn) {
            line(std::wstring(what) + L": the game's own pace.");
        } else if (value == 0.0f) {
            line(std::wstring(what) + L": none, " + stopped + L".");
        } else {
            line(std::wstring(what) + L": " + paceText(float(double(value) / double(builtIn))) +
                 L" times the game's pace.");
        }
    };
    key = "BlendProgress";
    blend(move.blendProgress, kBuiltInBlendProgress, L"blending between walking and running",
          L"walking and running do not blend into each other");
    key = "AnimBlendSpeed";
    blend(move.animBlendSpeed, kBuiltInAnimBlendSpeed, L"blending of the movement animations",
          L"the animations do not blend into each other");
}

// How the file is saved, when gaitwise.asi cannot read it as lines: UTF-16 without the mark
// that says so, or line ends of carriage returns alone (old Macs, some editors).
const wchar_t* unreadableForm(const std::wstring& path) {
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    unsigned long error = 0;
    if (readFileStart(path, kLargestSettingsFile, bytes, size, error) != ReadOutcome::Read || bytes.size() < 4) {
        return nullptr;
    }
    const bool marked = (bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF);
    const bool littleEndian = bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0;
    const bool bigEndian = bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0;
    if (!marked && (littleEndian || bigEndian)) return L" is saved as Unicode (UTF-16) without the mark that says so";
    const bool returns = std::find(bytes.begin(), bytes.end(), std::uint8_t('\r')) != bytes.end();
    const bool newLines = std::find(bytes.begin(), bytes.end(), std::uint8_t('\n')) != bytes.end();
    if (!marked && returns && !newLines) return L" has line ends of a carriage return alone, not Windows line ends";
    return nullptr;
}

}  // namespace

void checkSettingsContent(const std::wstring& path, const std::wstring& shown, const std::wstring& inEffect,
                          Report& report) {
    std::vector<std::uint8_t> none;
    std::uint64_t size = 0;
    unsigned long error = 0;
    if (readFileStart(path, 0, none, size, error) != ReadOutcome::Read) {
        report.problem(shown + L" cannot be read (" + systemErrorText(error) + L"): gaitwise.asi cannot read it "
                                                                               L"either and changes nothing.",
                       L"Close any program that has it open and make sure your account may read it.");
        return;
    }
    if (size > kLargestSettingsFile) {
        report.problem(shown + L" is " + std::to_wstring((size + (1 << 20) - 1) >> 20) +
                           L" MB, far larger than a settings file: gaitwise.asi reads all of it when the game starts, "
                           L"which slows the start, and turns itself off when it does not fit in memory.",
                       kUseShippedFile);
        return;
    }
    std::string content;
    // The plug-in opens a long path in the \\?\ form, and so does this check.
    if (!gaitwise::readSettingsText(apiPath(path), content)) {
        report.problem(shown + L" cannot be read: gaitwise.asi cannot read it either and changes nothing.",
                       L"Close any program that has it open and make sure your account may read it.");
        return;
    }

    if (const wchar_t* what = unreadableForm(path)) {
        report.problem(shown + what + L", so gaitwise.asi cannot read its lines and changes nothing.",
                       L"Save it again as UTF-8 or ANSI with Windows line ends (in Notepad: File, Save As, Encoding "
                       L"UTF-8).");
        return;
    }
    const gaitwise::SettingsFile settings(gaitwise::utf8FromWide(path), content);
    LineProblems problems(shown, report);
    LineFacts facts;
    gaitwise::forEachSettingsLine(content, [&](const gaitwise::SettingsLine& line) {
        facts.sectionFound = facts.sectionFound || (line.kind == gaitwise::SettingsLine::Kind::Header &&
                                                    line.section == kSection);
    });
    std::map<std::string, std::size_t> firstLines;
    gaitwise::forEachSettingsLine(content, [&](const gaitwise::SettingsLine& line) {
        checkLine(line, settings, firstLines, shown, problems, facts, report);
    });
    problems.finish();
    if (!facts.sectionFound) {
        std::wstring closest;
        if (facts.otherHeaderLine != 0) {
            const std::optional<Invisible> invisible = firstInvisible(facts.otherHeader);
            closest = L" (line " + std::to_wstring(facts.otherHeaderLine) + L" says [" + shownText(facts.otherHeader) +
                      L"]";
            if (invisible && withoutInvisible(facts.otherHeader) == kSection) {
                closest += L", with an invisible character in it: " + std::wstring(invisible->name) + L")";
            } else if (sameIgnoringCase(facts.otherHeader, kSection)) {
                closest += L": names are case-sensitive)";
            } else {
                closest += L")";
            }
        }
        report.problem(shown + L" has no [MoveAnims] section" + closest +
                           L", so gaitwise.asi finds none of its settings and changes nothing.",
                       L"Put the line [MoveAnims] above the settings.");
        return;
    }
    const gaitwise::MoveSettingsReading reading = gaitwise::readMoveSettings(settings);
    if (reading.error == gaitwise::NumberError::None) {
        reportSettings(reading.settings, shown, inEffect, facts.faultyValues, report);
    } else if (!facts.switchProblem) {
        report.problem(shown + L": a switch is not a whole number, so the whole of gaitwise.asi is off.",
                       L"Write WalkByDefault and FixForcedWalkSprint as 0 or 1.");
    }
}

}  // namespace installcheck
