#include "loaders.h"

#include "file_names.h"
#include "pe_image.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace installcheck {
namespace {

constexpr wchar_t kLibraryExtension[] = L".dll";
// The loader that takes the place of the game's vorbisFile.dll, and the name it loads the
// game's own library by.
constexpr wchar_t kVorbisLoaderName[] = L"vorbisFile.dll";
constexpr wchar_t kVorbisOriginalName[] = L"vorbisHooked.dll";
// A loader's name that the game maps, offered as an example.
constexpr wchar_t kUsualLoaderName[] = L"dinput8.dll";
// Must stay lower case: the text it is looked for in has been through lowerAscii, so a capital
// here would never match.
constexpr char16_t kMilesSoundSystem[] = u"miles sound system";

constexpr wchar_t kScriptsFolder[] = L"scripts\\";
constexpr wchar_t kGlobalSwitchFile[] = L"global.ini";
constexpr wchar_t kExecutableSwitchFile[] = L"settings.ini";
constexpr wchar_t kGlobalSection[] = L"globalsets";
constexpr wchar_t kExecutableSection[] = L"exclusivesets";
constexpr wchar_t kSwitchKey[] = L"loadplugins";
constexpr int kGlobalSwitchDefault = 1;
// Neither 0 nor 1, so an absent switch can be told from both and leaves the decision to the global
// one.
constexpr int kExecutableSwitchAbsent = -1;
constexpr wchar_t kExcludesLine[] = L"[excludes]";

// Loader files and their settings files are far smaller.
constexpr std::size_t kReadLimit = std::size_t(64) << 20;
constexpr std::size_t kSettingsReadLimit = std::size_t(1) << 20;
constexpr std::size_t kHeadersReadLimit = std::size_t(64) << 10;

constexpr wchar_t kReadAdvice[] =
    L"Close any program that has it open and make sure your account may read the game folder.";

// Copies char by char without a code page, so it is right for ASCII text only.
std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The longest result, "0x" with eight digits and the terminator, takes 11 of the 16 places. For
// example, 448 gives "0x1C0".
std::wstring hexText(std::uint32_t value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%X", value);
    return text;
}

// Cuts at the last dot only: "gta_sa.exe" gives "gta_sa", and "a.b.exe" gives "a.b". A name
// without a dot comes back whole.
std::wstring stemOf(const std::wstring& fileName) {
    const std::size_t dot = fileName.rfind(L'.');
    return dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
}

// The size must exceed 4, so a file named just ".dll" does not count, and the substr below never
// starts before the text.
bool hasLibraryExtension(const std::wstring& name) {
    return name.size() > 4 && sameName(name.substr(name.size() - 4), kLibraryExtension);
}

// The spelling the import table gives `name`, when it names it.
std::optional<std::wstring> importedAs(const std::vector<std::string>& imports, const std::wstring& name) {
    for (const std::string& imported : imports) {
        if (sameName(widen(imported), name)) return widen(imported);
    }
    return std::nullopt;
}

std::u16string lowerAscii(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = char16_t(c + (u'a' - u'A'));
    }
    return text;
}

// Either string is enough, and the name may stand anywhere within it, in any ASCII case.
bool isMilesSoundSystem(const VersionStrings& strings) {
    for (const char16_t* key : {u"ProductName", u"FileDescription"}) {
        const auto found = strings.find(key);
        if (found != strings.end() && lowerAscii(found->second).find(kMilesSoundSystem) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

// ---- What a candidate is -----------------------------------------------------------------

enum class Verdict { Loader, GameLibrary, NotALibrary, Damaged, SixtyFourBit, OtherProcessor, NotLoadedByName };

// One library whose text holds ".asi". The name and text are filled in before judge runs; judge
// then returns the verdict and sets the reason or machine that reportRefused puts into its
// message.
struct Candidate {
    std::wstring name;
    LoaderText text;
    Verdict verdict = Verdict::Loader;
    std::string reason;         // NotALibrary: why
    std::uint16_t machine = 0;  // OtherProcessor
};

Verdict judge(const std::vector<std::uint8_t>& bytes, const LoaderSearch& search, Candidate& candidate) {
    VersionStrings strings;
    std::string error;
    if (readVersionStrings(bytes.data(), bytes.size(), strings, error) == VersionOutcome::Found &&
        isMilesSoundSystem(strings)) {
        return Verdict::GameLibrary;
    }
    ImageHeader header;
    if (!readImageHeader(bytes.data(), bytes.size(), header, candidate.reason)) return Verdict::NotALibrary;
    if (header.machine == kMachineX64 || header.machine == kMachineArm64) return Verdict::SixtyFourBit;
    if (header.machine != kMachineX86) {
        candidate.machine = header.machine;
        return Verdict::OtherProcessor;
    }
    if ((header.characteristics & kCharacteristicLibrary) == 0) {
        candidate.reason = "it is a program, not a library";
        return Verdict::NotALibrary;
    }
    if (!isLoadableLibrary(bytes.data(), bytes.size(), candidate.reason)) return Verdict::Damaged;
    if (search.importedLibraries && !importedAs(*search.importedLibraries, candidate.name)) {
        return Verdict::NotLoadedByName;
    }
    return Verdict::Loader;
}

// ---- The switches of the vorbisFile.dll kind ---------------------------------------------

std::wstring trimmed(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(L" \t");
    // Blank text has to leave here, since substr would throw when given npos as its start.
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

std::wstring switchText(const SettingsFileLine& line) {
    if (line.line == 0) return line.file + L" (" + line.text + L")";
    return line.file + L" line " + std::to_wstring(line.line) + L" (" + line.text + L")";
}

// The lines of a settings file as the profile functions read it: UTF-16 with its mark,
// else the ANSI code page. Empty when it cannot be read.
std::vector<std::wstring> settingsFileLines(const std::wstring& path) {
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    unsigned long error = 0;
    if (readFileStart(path, kSettingsReadLimit, bytes, size, error) != ReadOutcome::Read) return {};
    std::wstring text;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // Low byte first: 0x41 0x00 becomes 'A'. Starts at 2 to skip the mark, and an odd byte at
        // the end is dropped.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) text += wchar_t(bytes[i] | (bytes[i + 1] << 8));
    } else if (!bytes.empty()) {
        // The first call only measures and the second converts. As the byte count is passed
        // explicitly, no terminator is counted or written. kSettingsReadLimit keeps the count well
        // within an int.
        const int length = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes.data()),
                                               int(bytes.size()), nullptr, 0);
        text.resize(std::size_t(length));
        MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), &text[0],
                            length);
    }
    std::vector<std::wstring> lines;
    // With <=, text that ends in a line break yields a last empty line, and so does empty text.
    // For "a\r\nb", the line feed at 2 gives "a" once the '\r' is removed, then start is 3 and
    // gives "b"; start becomes 5, past the size of 4, and the loop ends.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The line that sets `key` in the first section named `section`, as the profile functions
// find it.
SettingsFileLine switchLine(const std::vector<std::wstring>& lines, const std::wstring& shownFile,
                            const wchar_t* section, const wchar_t* key) {
    // inSection says whether the current line belongs to the wanted section; sectionSeen stays
    // false until that section's header has been met.
    bool inSection = false, sectionSeen = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::wstring line = trimmed(lines[i]);
        if (!line.empty() && line[0] == L'[') {
            // A header after the wanted section ends the search, so a second section of the same
            // name is not looked into.
            if (sectionSeen) break;
            const std::size_t close = line.find(L']');
            // A header without a closing bracket matches no section. Blanks inside the brackets
            // are ignored, so "[ globalsets ]" matches.
            inSection = close != std::wstring::npos && sameName(trimmed(line.substr(1, close - 1)), section);
            sectionSeen = inSection;
            continue;
        }
        // The key is everything before the first '=', trimmed. A line such as ";loadplugins=0"
        // therefore does not match, because its key is ";loadplugins".
        const std::size_t equals = line.find(L'=');
        if (inSection && equals != std::wstring::npos && sameName(trimmed(line.substr(0, equals)), key)) {
            return {shownFile, i + 1, line};
        }
    }
    return {shownFile, 0, std::wstring(L"[") + section + L"] " + key};
}

// The lines of the list file as the vorbisFile.dll kind reads them: the C library's text
// mode, a line end "\r\n" or "\n" dropped, at most 255 bytes a line (a longer line goes on
// as the next); each byte widened as it is, so that only ASCII names compare in any case.
struct ByteLine {
    std::size_t number = 0;  // 1-based, in the file as an editor shows it
    std::wstring text;
};

std::vector<ByteLine> byteLines(const std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t kLongestLine = 255;
    std::vector<ByteLine> lines;
    std::size_t number = 1;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        std::size_t textEnd = end;
        if (textEnd < bytes.size() && textEnd > start && bytes[textEnd - 1] == '\r') --textEnd;
        for (std::size_t piece = start; piece < textEnd || piece == start; piece += kLongestLine) {
            ByteLine line{number, {}};
            for (std::size_t i = piece; i < textEnd && i < piece + kLongestLine; ++i) line.text += wchar_t(bytes[i]);
            lines.push_back(line);
            if (textEnd == start) break;
        }
        ++number;
        start = end + 1;
    }
    return lines;
}

bool holdsUtf16(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        return true;
    }
    return std::find(bytes.begin(), bytes.end(), std::uint8_t(0)) != bytes.end();
}

void readSwitches(Loader& loader, const LoaderSearch& search) {
    const std::wstring stem = stemOf(search.executableName);
    const std::wstring globalShown = std::wstring(kScriptsFolder) + kGlobalSwitchFile;
    const std::wstring executableShown = kScriptsFolder + stem + L"\\" + kExecutableSwitchFile;
    const int global = loader.text.globalIni ? profileInt(search.gameFolder + globalShown, kGlobalSection, kSwitchKey,
                                                          kGlobalSwitchDefault)
                                             : kGlobalSwitchDefault;
    const int exclusive = loader.text.settingsIni
                              ? profileInt(search.gameFolder + executableShown, kExecutableSection, kSwitchKey,
                                           kExecutableSwitchAbsent)
                              : kExecutableSwitchAbsent;
    if (exclusive == 0) {
        loader.reach = LoaderReach::ExecutableFolderOnly;
        loader.reachSwitch = switchLine(settingsFileLines(search.gameFolder + executableShown), executableShown,
                                        kExecutableSection, kSwitchKey);
    } else if (exclusive != 1 && global == 0) {
        loader.reach = LoaderReach::Nothing;
        loader.reachSwitch = switchLine(settingsFileLines(search.gameFolder + globalShown), globalShown,
                                        kGlobalSection, kSwitchKey);
    }
    if (!loader.text.settingsIni) return;
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    unsigned long error = 0;
    if (readFileStart(search.gameFolder + executableShown, kSettingsReadLimit, bytes, size, error) !=
        ReadOutcome::Read) {
        return;
    }
    if (holdsUtf16(bytes)) {
        // The switches are read all the same; the list is not.
        bool lists = false;
        for (const std::wstring& line : settingsFileLines(search.gameFolder + executableShown)) {
            lists = lists || sameName(trimmed(line), kExcludesLine);
        }
        if (lists) {
            loader.settingsNotes.push_back(executableShown + L" is saved as Unicode (UTF-16), so " + loader.name +
                        L" cannot read its [excludes] list and keeps no .asi file out. To keep files out, save it "
                        L"again as ANSI (in Notepad: File, Save As, Encoding ANSI).");
        }
        return;
    }
    bool listed = false;
    for (const ByteLine& line : byteLines(bytes)) {
        if (!listed) {
            listed = sameName(line.text, kExcludesLine);
            continue;
        }
        if (line.text.empty() || line.text[0] == L';') continue;
        const SettingsFileLine where{executableShown, line.number, line.text};
        const std::wstring name = trimmed(line.text);
        if (!name.empty() && name != line.text && name.compare(0, name.size(), line.text, 0, name.size()) == 0) {
            loader.settingsNotes.push_back(switchText(where) + L" ends in a space, which " + loader.name +
                        L" takes as a part of the name, so it keeps no file out. Delete the space after " + name +
                        L".");
        }
        loader.exclusions.push_back({line.text, where});
    }
}

// ---- The report ----------------------------------------------------------------------------

constexpr wchar_t kUse32Bit[] = L"Use the loader's 32-bit build (often called x86 or Win32) instead.";

// What to do about a candidate the game never runs; `another` is set when another loader runs.
void reportRefused(const Candidate& candidate, const std::vector<Candidate>& all, const LoaderSearch& search,
                   bool another, Report& report) {
    const std::wstring& name = candidate.name;
    const bool mappedByGame = !search.importedLibraries || importedAs(*search.importedLibraries, name);
    // A file the game never maps is harmless beside a loader that runs.
    const auto say = [&](const std::wstring& what, const std::wstring& toDo) {
        if (another && !mappedByGame) {
            report.note(what);
        } else {
            report.problem(what, toDo);
        }
    };
    switch (candidate.verdict) {
    case Verdict::NotALibrary:
        say(name + L" holds the text of an ASI loader but is not a Windows library (" + widen(candidate.reason) +
                L"), so the game cannot load it.",
            L"Copy the loader again from its download.");
        return;
    case Verdict::Damaged:
        say(name + L" holds an ASI loader but is damaged or incomplete (" + widen(candidate.reason) +
                L"), so the game cannot load it.",
            L"Copy the loader again from its download.");
        return;
    case Verdict::SixtyFourBit:
        say(name + L" is the 64-bit build of an ASI loader, which the 32-bit game cannot load.", kUse32Bit);
        return;
    case Verdict::OtherProcessor:
        say(name + L" is an ASI loader built for another processor (machine " + hexText(candidate.machine) +
                L"), which the game cannot load.",
            kUse32Bit);
        return;
    default: break;
    }
    if (!search.importedLibraries) return;  // names are judged only against an import table
    // By name: the loader saved as the game's own renamed library, a copy, any other name.
    const Candidate* vorbisLoader = nullptr;
    for (const Candidate& other : all) {
        if (other.verdict == Verdict::Loader && sameName(other.name, kVorbisLoaderName)) vorbisLoader = &other;
    }
    if (candidate.text.vorbisHooked && sameName(name, kVorbisOriginalName)) {
        if (!vorbisLoader && findEntry(*search.entries, kVorbisLoaderName, false)) {
            say(name + L" is the ASI loader and vorbisFile.dll the game's own library: the renaming was done the "
                       L"wrong way round, so the loader never runs.",
                L"Swap their names, so that the loader is vorbisFile.dll and the game's own library "
                L"vorbisHooked.dll.");
        } else if (!vorbisLoader) {
            say(name + L" is an ASI loader under the name the game's own vorbisFile.dll should have, so it never "
                       L"runs.",
                L"Rename it to vorbisFile.dll and put the game's own vorbisFile.dll beside it as vorbisHooked.dll.");
        } else {
            report.problem(name + L" holds an ASI loader, not the game's own vorbisFile.dll, so the game's audio "
                                  L"breaks.",
                           L"Put the game's own vorbisFile.dll there under the name vorbisHooked.dll.");
        }
        return;
    }
    const std::wstring original = copiedName(name);
    const std::optional<std::wstring> originalImported =
        original.empty() ? std::nullopt : importedAs(*search.importedLibraries, original);
    const std::wstring executable = search.executableName;
    if (originalImported) {
        const bool taken = findEntry(*search.entries, original, false) != nullptr;
        say(name + L" holds an ASI loader, but " + executable +
                L" never loads a library of that name, so it never runs.",
            taken ? L"Keep one loader as " + original + L" and delete the other."
                  : L"Rename " + name + L" to " + original + L".");
        return;
    }
    std::wstring example;
    if (importedAs(*search.importedLibraries, kUsualLoaderName)) example = std::wstring(L", such as ") + kUsualLoaderName;
    say(name + L" holds an ASI loader, but " + executable + L" never loads a library of that name, so it never runs.",
        L"Give it the name its instructions give for this game, one that " + executable + L" loads" + example + L".");
}

}  // namespace

std::wstring loaderFolders(const Loader& loader, const std::wstring& executableStem) {
    std::vector<std::wstring> folders{L"the game folder"};
    if (loader.text.scriptsFolder) {
        folders.push_back(kScriptsFolder);
        folders.push_back(kScriptsFolder + executableStem + L"\\");
    }
    if (loader.text.pluginsFolder) folders.push_back(L"plugins\\");
    if (folders.size() == 1) {
        return L"only from the folder the game is started from: the game folder, unless a shortcut's \"Start in\" "
               L"names another";
    }
    std::wstring text = L"from ";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        text += i == 0 ? L"" : (i + 1 == folders.size() ? L" and " : L", ");
        text += folders[i];
    }
    return text;
}

std::vector<Loader> checkLoaders(const LoaderSearch& search, Report& report) {
    std::vector<Candidate> candidates;
    for (const FolderEntry& entry : *search.entries) {
        if (entry.isFolder || !hasLibraryExtension(entry.name)) continue;
        const std::wstring path = search.gameFolder + entry.name;
        unsigned long error = 0;
        const auto cannotRead = [&] {
            report.problem(entry.name + L" cannot be read (" + systemErrorText(error) +
                               L"), so this check cannot tell whether it is an ASI loader.",
                           kReadAdvice);
        };
        // The headers first: only a library is worth reading through.
        std::vector<std::uint8_t> start;
        std::uint64_t fileSize = 0;
        if (readFileStart(path, kHeadersReadLimit, start, fileSize, error) != ReadOutcome::Read) {
            cannotRead();
            continue;
        }
        ImageHeader header;
        std::string notLibrary;
        if (!readImageHeader(start.data(), start.size(), header, notLibrary)) {
            if (start.size() < fileSize && notLibrary.find("beyond the end") != std::string::npos) {
                notLibrary = "no program header lies within its first 64 KB";
            }
        } else if (header.machine == kMachineX86 && (header.characteristics & kCharacteristicLibrary) == 0) {
            notLibrary = "it is a program, not a library";
        }
        if (!notLibrary.empty()) {
            const std::wstring what = entry.name + L" is not a Windows library (" + widen(notLibrary) + L"), so ";
            if (!search.importedLibraries || importedAs(*search.importedLibraries, entry.name)) {
                report.problem(what + L"the game cannot load it.",
                               L"Put back the " + entry.name + L" it should be: an ASI loader's from its download, "
                               L"the game's own from the game.");
            } else {
                report.note(what + L"nothing loads it.");
            }
            continue;
        }
        LoaderTextScanner scanner;
        if (scanFile(path, scanner, error) != ReadOutcome::Read) {
            cannotRead();
            continue;
        }
        if (!scanner.text().filePattern) continue;
        Candidate candidate;
        candidate.name = entry.name;
        candidate.text = scanner.text();
        std::vector<std::uint8_t> bytes;
        std::uint64_t size = 0;
        if (readFileStart(path, kReadLimit, bytes, size, error) != ReadOutcome::Read) {
            cannotRead();
            continue;
        }
        candidate.verdict = judge(bytes, search, candidate);
        if (candidate.verdict != Verdict::GameLibrary) candidates.push_back(candidate);
    }

    const std::wstring stem = stemOf(search.executableName);
    std::vector<Loader> loaders;
    for (const Candidate& candidate : candidates) {
        if (candidate.verdict != Verdict::Loader) continue;
        Loader loader;
        loader.name = candidate.name;
        loader.text = candidate.text;
        loader.loadsNothing = candidate.text.vorbisHooked && !findEntry(*search.entries, kVorbisOriginalName, false);
        if (!loader.loadsNothing) readSwitches(loader, search);
        // The vorbisFile.dll kind wants the long name to end in .asi too; a loader that reads
        // the game folder alone is of the dinput8.dll kind, which does not.
        if (candidate.text.vorbisHooked) {
            loader.shortNames = ShortNames::Skipped;
        } else if (!candidate.text.scriptsFolder && !candidate.text.pluginsFolder) {
            loader.shortNames = ShortNames::Loaded;
        }
        loaders.push_back(loader);
    }
    bool anotherRuns = false;
    for (const Loader& loader : loaders) anotherRuns = anotherRuns || !loader.loadsNothing;

    for (const Loader& loader : loaders) {
        const std::wstring what = L"ASI loader: " + loader.name + L", which loads .asi files " +
                                  loaderFolders(loader, stem);
        if (search.importedLibraries) {
            report.ok(what + L".");
        } else {
            report.note(what + L"; whether " + search.executableName +
                        L" loads it cannot be told, as its list of libraries cannot be read.");
        }
        for (const std::wstring& note : loader.settingsNotes) report.note(note);
        if (loader.loadsNothing) {
            report.problem(loader.name + L" is an ASI loader, but vorbisHooked.dll is missing: " +
                               (anotherRuns ? L"it loads no plug-in, and the game's audio breaks."
                                            : L"no plug-in loads, and the game's audio breaks."),
                           L"Put the game's own vorbisFile.dll back beside it under the name vorbisHooked.dll, as "
                           L"the loader's instructions say.");
        }
    }
    for (const Candidate& candidate : candidates) {
        if (candidate.verdict != Verdict::Loader) reportRefused(candidate, candidates, search, anotherRuns, report);
    }
    if (candidates.empty()) {
        report.problem(L"No ASI loader in the game folder: no .asi file is loaded.",
                       kInstallLoaderAdvice);
    }
    return loaders;
}

}  // namespace installcheck
