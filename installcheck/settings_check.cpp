#include "settings_check.h"

#include "game_files.h"
#include "settings_file.h"
#include "startup.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace installcheck {
namespace {

constexpr char kSection[] = "MoveAnims";
constexpr const char* kSwitchKeys[] = {"WalkByDefault", "FixForcedWalkSprint"};
constexpr const char* kNumberKeys[] = {"WalkSpeed", "BlendProgress", "AnimBlendSpeed"};
// What a number key at 0 does in play, for a value that reads as 0.
constexpr const wchar_t* kNumberKeyAtZero[] = {
    L"your character stands still when walking",
    L"it stops the blending between walking and running",
    L"it stops the movement animations blending into each other",
};

// The plug-in reads a file of any size at the game's start; far beyond a settings file's
// size that slows the start, and a file that does not fit in memory turns it off.
constexpr std::uint64_t kLargestSettingsFile = 1 << 20;
// GetModuleFileNameW's buffer in the plug-in: from this length on it finds no file.
constexpr std::size_t kLongestPluginPath = MAX_PATH - 1;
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
    const char* closest = kSwitchKeys[0];
    std::size_t best = editDistance(key, closest);
    for (const char* name : {kSwitchKeys[1], kNumberKeys[0], kNumberKeys[1], kNumberKeys[2]}) {
        const std::size_t distance = editDistance(key, name);
        if (distance < best) best = distance, closest = name;
    }
    return closest;
}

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
};

void checkNumberValue(const gaitwise::SettingsLine& line, const gaitwise::SettingsFile& settings,
                      LineProblems& problems) {
    const std::string value(line.value);
    const std::size_t index = numberKeyIndex(line.key);
    const std::wstring shownLine = shownText(line.key) + L" = " + shownText(line.value);
    char* end = nullptr;
    std::strtod(value.c_str(), &end);
    const std::size_t read = std::size_t(end - value.c_str());
    const std::string key(line.key);
    if (read == 0) {
        problems.add(line.number,
                     shownLine + L" does not begin with a number, so it reads as 0: " + kNumberKeyAtZero[index] + L".",
                     L"Write a number with a decimal point, such as 1.0.");
    } else if (read + 1 < value.size() && value[read] == ',' && value[read + 1] >= '0' && value[read + 1] <= '9') {
        const double reads = settings.readFloat(kSection, key.c_str(), -1.0f);
        problems.add(line.number,
                     shownLine + L" has a decimal comma, which ends the number, so it reads as " + numberText(reads) +
                         L".",
                     L"Write a decimal point instead: " + shownText(line.key) + L" = " +
                         shownText(value.substr(0, read) + "." + value.substr(read + 1)) + L".");
    }
}

void checkSwitchValue(const gaitwise::SettingsLine& line, const gaitwise::SettingsFile& settings,
                      LineProblems& problems, LineFacts& facts) {
    const std::string key(line.key);
    const std::wstring shownLine = shownText(line.key) + L" = " + shownText(line.value);
    const gaitwise::IntReading reading = settings.readInt(kSection, key.c_str(), -1);
    if (reading.read()) return;
    const std::wstring what = reading.error == gaitwise::NumberError::OutOfRange
                                  ? L" is a whole number beyond -2147483648 to 2147483647"
                                  : line.value.empty() ? L" is empty" : L" is not a whole number";
    facts.switchProblem = true;
    problems.add(line.number, shownLine + what + L", so the whole of gaitwise.asi is off: it changes nothing.",
                 L"Write 1 to turn it on or 0 to turn it off.", true);
}

void checkLine(const gaitwise::SettingsLine& line, const gaitwise::SettingsFile& settings,
               std::map<std::string, std::size_t>& firstLines, LineProblems& problems, LineFacts& facts) {
    if (line.kind == gaitwise::SettingsLine::Kind::Header) {
        if (line.section != kSection && facts.otherHeaderLine == 0 && editDistance(line.section, kSection) <= 2) {
            facts.otherHeaderLine = line.number;
            facts.otherHeader = std::string(line.section);
        }
        return;
    }
    const bool known = isOneOf(line.key, kSwitchKeys, std::size(kSwitchKeys)) ||
                       isOneOf(line.key, kNumberKeys, std::size(kNumberKeys));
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
        const std::string closest = closestKey(line.key);
        const bool caseOnly = line.key.size() == closest.size() && editDistance(line.key, closest) == 0;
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
        checkNumberValue(line, settings, problems);
    }
}

// The five settings as the plug-in applies them, in play terms.
void reportSettings(const gaitwise::MoveSettings& move, const std::wstring& shown, Report& report) {
    report.ok(shown + (move.walkByDefault ? L": walking by default is on: your character walks unless you ask to run."
                                          : L": walking by default is off: you walk and run as in the game."));
    const std::wstring whose = move.walkByDefault ? L": every walk goes at pace " : L": the walk key walks at pace ";
    const std::wstring pace = numberText(move.walkSpeed);
    if (move.walkSpeed == kBuiltInWalkSpeed) {
        report.ok(shown + whose + pace + L", the game's own.");
    } else if (move.walkSpeed == 0.0f) {
        report.ok(shown + whose + L"0: your character stands still when walking.");
    } else if (move.walkSpeed > 0.0f && move.walkSpeed < kBuiltInWalkSpeed) {
        report.ok(shown + whose + pace + L", slower than the game's own 1.0.");
    } else if (move.walkSpeed > kBuiltInWalkSpeed) {
        report.ok(shown + whose + pace + L", faster than the game's own 1.0, up to a run.");
    } else {
        report.ok(shown + whose + pace + L".");
    }
    report.ok(shown + (move.fixForcedWalkSprint ? L": the sprint fix while walking is forced is on."
                                                : L": the sprint fix while walking is forced is off."));
    // The two blend settings are factors of the game's own values.
    const auto blend = [&](float value, float builtIn, const wchar_t* what, const wchar_t* stopped) {
        if (value == builtIn) {
            report.ok(shown + L": " + what + L" at the game's own pace.");
        } else if (value == 0.0f) {
            report.ok(shown + L": " + stopped + L".");
        } else {
            report.ok(shown + L": " + what + L" at " + numberText(double(value) / double(builtIn)) +
                      L" times the game's pace.");
        }
    };
    blend(move.blendProgress, kBuiltInBlendProgress, L"walking and running blend into each other",
          L"walking and running do not blend into each other");
    blend(move.animBlendSpeed, kBuiltInAnimBlendSpeed, L"the movement animations blend into each other",
          L"the movement animations do not blend into each other");
}

}  // namespace

void checkSettingsContent(const std::wstring& path, const std::wstring& shown, const std::wstring& pluginPath,
                          Report& report) {
    if (pluginPath.size() > kLongestPluginPath) {
        report.problem(L"The path of gaitwise.asi is " + std::to_wstring(pluginPath.size()) +
                           L" characters long, too long for it to find " + shown + L": it changes nothing.",
                       L"Move the game to a folder with a shorter path.");
        return;
    }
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
    if (!gaitwise::readSettingsText(path, content)) {
        report.problem(shown + L" cannot be read: gaitwise.asi cannot read it either and changes nothing.",
                       L"Close any program that has it open and make sure your account may read it.");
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
        checkLine(line, settings, firstLines, problems, facts);
    });
    problems.finish();
    if (!facts.sectionFound) {
        std::wstring closest;
        if (facts.otherHeaderLine != 0) {
            const bool caseOnly = facts.otherHeader.size() == std::size(kSection) - 1;
            closest = L" (line " + std::to_wstring(facts.otherHeaderLine) + L" says [" + shownText(facts.otherHeader) +
                      (caseOnly ? L"]: names are case-sensitive)" : L"])");
        }
        report.problem(shown + L" has no [MoveAnims] section" + closest +
                           L", so gaitwise.asi finds none of its settings and changes nothing.",
                       L"Put the line [MoveAnims] above the settings.");
        return;
    }
    const gaitwise::MoveSettingsReading reading = gaitwise::readMoveSettings(settings);
    if (reading.error == gaitwise::NumberError::None) {
        reportSettings(reading.settings, shown, report);
    } else if (!facts.switchProblem) {
        report.problem(shown + L": a switch is not a whole number, so the whole of gaitwise.asi is off.",
                       L"Write WalkByDefault and FixForcedWalkSprint as 0 or 1.");
    }
}

}  // namespace installcheck
