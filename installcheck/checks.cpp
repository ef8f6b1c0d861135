#include "checks.h"

#include "file_names.h"
#include "game_files.h"
#include "game_libraries.h"
#include "game_version.h"
#include "library_identity.h"
#include "loaders.h"
#include "pe_image.h"
#include "settings_check.h"
#include "shipped_plugins.h"
#include "texture_check.h"

#include <algorithm>
#include <deque>
#include <cstdio>
#include <iterator>
#include <optional>

namespace installcheck {
namespace {

// The names the game's executable goes by: its own, and the one Steam's installs give it.
constexpr const wchar_t* kExecutableNames[] = {L"gta_sa.exe", L"gta-sa.exe"};
constexpr wchar_t kScriptsFolder[] = L"scripts";
constexpr wchar_t kPluginsFolder[] = L"plugins";
constexpr wchar_t kModelsFolder[] = L"models";
constexpr wchar_t kPluginExtension[] = L".asi";
constexpr wchar_t kSettingsPlugin[] = L"gaitwise";
constexpr wchar_t kSettingsFileName[] = L"Gaitwise.ini";
constexpr wchar_t kDialPlugin[] = L"speedometer";
constexpr wchar_t kDialTextureName[] = L"speedometer.txd";
// The game's own audio library, and the name the vorbisFile.dll kind of loader has it renamed to.
constexpr wchar_t kVorbisLibrary[] = L"vorbisFile.dll";
constexpr wchar_t kVorbisRenamed[] = L"vorbisHooked.dll";
// What every shipped plug-in's version resource says of itself besides its own file name.
constexpr wchar_t kOwnVersion[] = PROJECT_VERSION_TEXT;

// Files are read from their start up to this much; a game executable, a plug-in and the
// dial's texture dictionary are all far smaller.
constexpr std::size_t kReadLimit = std::size_t(64) << 20;
// Shown to the user in place of kReadLimit, so the two must change together; the text about the
// first 64 MB in checkExecutables spells the limit out as well.
constexpr wchar_t kReadLimitText[] = L"64 MB";

// Turns each byte into one wide character without any code page, which is right for ASCII text
// only.
std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring hexText(std::uint32_t value) {
    // The longest result, "0xFFFFFFFF", takes 10 characters and a terminator, so 16 is enough.
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%X", value);
    return text;
}

bool endsWithName(const std::wstring& text, const std::wstring& end) {
    // The text must be longer than the ending, so a file named just ".asi" does not count. The
    // size test also keeps the subtraction from wrapping below zero.
    return text.size() > end.size() && sameName(text.substr(text.size() - end.size()), end);
}

// Gives "a", "a and b" or "a, b and c"; an empty list gives an empty text.
std::wstring joined(const std::vector<std::wstring>& items) {
    std::wstring text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += i == 0 ? L"" : (i + 1 == items.size() ? L" and " : L", ");
        text += items[i];
    }
    return text;
}

// One of the folders looked into, with what it holds.
// OtherExecutableScripts is scripts\<name>\ of the game's other executable name, read only
// when the game is started by that name.
enum class PlaceKind { Game, Scripts, ExecutableScripts, OtherExecutableScripts, Plugins, Elsewhere };

struct Place {
    std::wstring shown;  // relative to the game folder as found, e.g. "scripts\"; "" for the game folder
    std::wstring path;   // full, ending in '\'
    std::vector<FolderEntry> entries;
    PlaceKind kind = PlaceKind::Game;
    std::wstring executable;  // OtherExecutableScripts: the executable's name whose folder it is
    bool executablePresent = false;  // OtherExecutableScripts: that executable is in the game folder
    bool walked = false;      // looked into only to find files put where nothing reads them
};

Place placeAt(const std::wstring& shown, const std::wstring& path, PlaceKind kind) {
    Place place;
    place.shown = shown;
    place.path = path;
    place.kind = kind;
    return place;
}

std::wstring placeName(const Place& place) { return place.shown.empty() ? L"the game folder" : place.shown; }
std::wstring shownFile(const Place& place, const std::wstring& name) { return place.shown + name; }

// The subfolder `name` of `parent`, when it is there; a folder that is there but cannot be
// listed (a link that leads nowhere or loops) is a problem of its own.
std::optional<Place> subfolder(const Place& parent, const std::wstring& name, PlaceKind kind, Report& report) {
    const FolderEntry* entry = findEntry(parent.entries, name, true);
    if (!entry) return std::nullopt;
    Place place = placeAt(parent.shown + entry->name + L"\\", parent.path + entry->name + L"\\", kind);
    unsigned long error = 0;
    if (listFolder(place.path, place.entries, error) == ListOutcome::Failed) {
        report.problem(place.shown + L" cannot be opened (" + systemErrorText(error) +
                           L"); it may be a link to a folder that is gone.",
                       L"Make sure it opens in Explorer, then run this check again.");
        return std::nullopt;
    }
    return place;
}

std::wstring readFailure(const std::wstring& shown, unsigned long error) {
    return shown + L" cannot be read (" + systemErrorText(error) + L").";
}
constexpr wchar_t kReadAdvice[] =
    L"Close any program that has it open and make sure your account may read the game folder.";

// Goes by file name alone. A folder whose executable is of the wrong version still counts as the
// game folder, and checkExecutables then explains the version.
bool holdsExecutable(const std::vector<FolderEntry>& entries) {
    for (const wchar_t* name : kExecutableNames) {
        if (findEntry(entries, name, false)) return true;
    }
    return false;
}

// ---- The game's executables -------------------------------------------------------------

struct Executable {
    // Filled in step by step by checkExecutables. While read is false, the entry point and the
    // imports say nothing, and only the name may be used.
    std::wstring name;  // as found
    bool read = false;  // its header was read
    bool isUs10 = false;
    std::uint32_t entryPoint = 0;
    bool importsRead = false;
    std::vector<std::string> imports;
};

// Every executable of the game folder, each reported: 1.0 US by the plug-ins' own rule
// (the entry-point field plus 1.0 US's image base, whatever base the file names), or not.
std::vector<Executable> checkExecutables(const Place& game, Report& report) {
    std::vector<Executable> found;
    for (const wchar_t* name : kExecutableNames) {
        const FolderEntry* entry = findEntry(game.entries, name, false);
        if (!entry) continue;
        Executable executable;
        executable.name = entry->name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t size = 0;
        unsigned long error = 0;
        if (readFileStart(game.path + entry->name, kReadLimit, bytes, size, error) != ReadOutcome::Read) {
            report.problem(readFailure(entry->name, error), kReadAdvice);
            found.push_back(executable);
            continue;
        }
        std::string reason;
        if (!readEntryPoint(bytes.data(), bytes.size(), executable.entryPoint, reason)) {
            // Only the file's start was read; past it, "beyond the end" would not be true.
            if (bytes.size() < size) reason = "no program header lies within its first 64 MB";
            report.problem(entry->name + L" is damaged or not the game: " + widen(reason) + L".",
                           L"Reinstall the game's " + entry->name + L", version 1.0 US.");
            found.push_back(executable);
            continue;
        }
        executable.read = true;
        executable.entryPoint += std::uint32_t(host::kHostImageBase);
        executable.isUs10 = executable.entryPoint == host::kUs10EntryPoint ||
                            executable.entryPoint == host::kUs10AlternateEntryPoint;
        executable.importsRead = readImportedLibraries(bytes.data(), bytes.size(), executable.imports, reason);
        found.push_back(executable);
    }
    const Executable* us10 = nullptr;
    for (const Executable& executable : found) {
        if (executable.isUs10 && !us10) us10 = &executable;
    }
    for (const Executable& executable : found) {
        if (!executable.read) continue;
        if (executable.isUs10) {
            report.ok(executable.name + L": version 1.0 US.");
            continue;
        }
        const bool steamName = sameName(executable.name, kExecutableNames[1]);
        report.problem(executable.name + L" is not version 1.0 US (the one version the plug-ins work with), so they do "
                                         L"nothing at all with it" +
                           (steamName ? L" (Steam starts the game by it)" : L"") +
                           L". This check tells the version by where the program starts: here " +
                           hexText(executable.entryPoint) + L", in 1.0 US " + hexText(host::kUs10EntryPoint) + L".",
                       us10 ? L"Start the game by " + us10->name + L", which is 1.0 US, to use them."
                            : std::wstring(L"Play with a gta_sa.exe of version 1.0 US to use them."));
    }
    return found;
}

// The executable the plug-ins can work in: the first of version 1.0 US, else the first read.
const Executable* mainExecutable(const std::vector<Executable>& executables) {
    // The result points into the given vector, which must outlive it. It is null only for an empty
    // list; otherwise the last resort is an executable that could not be read, so callers still
    // have to look at read before trusting more than the name.
    for (const Executable& executable : executables) {
        if (executable.isUs10) return &executable;
    }
    for (const Executable& executable : executables) {
        if (executable.read) return &executable;
    }
    return executables.empty() ? nullptr : &executables.front();
}

std::wstring stemOf(const std::wstring& fileName) {
    // Cuts at the last dot, so "gta-sa.exe" gives "gta-sa"; a name without a dot is returned
    // whole.
    const std::size_t dot = fileName.rfind(L'.');
    return dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
}

// ---- The plug-ins' files ------------------------------------------------------------------

// Why a file that a loader's "*.asi" finds is not loaded.
// Closest first from the end: a reason later in the list is nearer to being loaded.
enum class NotLoaded {
    No,
    NoLoader,
    FolderNotRead,
    OtherExecutablesFolder,  // read only when the game is started by the other name
    LoaderLoadsNothing,
    Switch,
    Excluded,
    LongNameNotAsi,  // found by its short name only, by a loader that wants the long name too
    MaybeShortName,  // found by its short name only, by a loader of which that cannot be told
    SameNameLoaded,  // a file of the same name is loaded first
};

struct PluginFile {
    const Place* place = nullptr;
    std::wstring name;
    std::wstring shortName;  // set when only its short name ends in .asi
    const wchar_t* plugin = nullptr;  // the shipped plug-in its version resource names
    std::wstring version;             // of that plug-in, e.g. "1.0.0"
    NotLoaded notLoaded = NotLoaded::No;
    const Loader* loader = nullptr;  // the loader the reason concerns, if any
    const Exclusion* exclusion = nullptr;
    const PluginFile* loadedFirst = nullptr;  // SameNameLoaded: the one of that name loaded
};

// What browsers add to a file's name while they download it.
constexpr const wchar_t* kDownloadExtensions[] = {L".part", L".crdownload", L".tmp", L".download"};

bool isUnfinishedDownload(const std::wstring& extension) {
    for (const wchar_t* download : kDownloadExtensions) {
        if (sameName(extension, download)) return true;
    }
    return false;
}

// Whose name is `<plug-in>.asi`, for a file named so.
const wchar_t* shippedName(const std::wstring& fileName) {
    // Returns the array's own pointer, not a copy, because findPluginFiles compares it with
    // file.plugin by address.
    for (const wchar_t* plugin : kShippedPlugins) {
        if (sameName(fileName, plugin + std::wstring(kPluginExtension))) return plugin;
    }
    return nullptr;
}

// Every file of `places` that "*.asi" finds, by its name or its short name, with the
// shipped plug-in it is. A file under a shipped plug-in's name that is not that plug-in is
// reported here.
std::vector<PluginFile> findPluginFiles(const std::vector<const Place*>& places, Report& report) {
    std::vector<PluginFile> files;
    for (const Place* place : places) {
        for (const FolderEntry& entry : place->entries) {
            if (entry.isFolder) continue;
            const bool byName = endsWithName(entry.name, kPluginExtension);
            if (!byName && !endsWithName(entry.shortName, kPluginExtension)) continue;
            PluginFile file;
            file.place = place;
            file.name = entry.name;
            if (!byName) file.shortName = entry.shortName;
            const wchar_t* namedAs = byName ? shippedName(entry.name) : nullptr;
            std::vector<std::uint8_t> bytes;
            std::uint64_t size = 0;
            unsigned long error = 0;
            if (readFileStart(place->path + entry.name, kReadLimit, bytes, size, error) != ReadOutcome::Read) {
                if (namedAs) report.problem(readFailure(shownFile(*place, entry.name), error), kReadAdvice);
                continue;
            }
            VersionStrings strings;
            std::string reason;
            const VersionOutcome outcome = readVersionStrings(bytes.data(), bytes.size(), strings, reason);
            if (outcome == VersionOutcome::Damaged) {
                if (namedAs) {
                    report.problem(shownFile(*place, entry.name) + L" is damaged or not a plug-in: " + widen(reason) +
                                       L".",
                                   L"Copy " + entry.name + L" again from the zip.");
                }
                continue;
            }
            file.plugin = outcome == VersionOutcome::Found ? shippedPluginNamed(strings) : nullptr;
            // An interrupted copy can keep its version resource and still be refused by Windows.
            if ((namedAs || file.plugin) && bytes.size() == size &&
                !isLoadableLibrary(bytes.data(), bytes.size(), reason)) {
                report.problem(shownFile(*place, entry.name) + L" is damaged or incomplete (" + widen(reason) +
                                   L"), so Windows cannot load it.",
                               L"Copy " + (file.plugin ? file.plugin + std::wstring(kPluginExtension) : entry.name) +
                                   L" again from the zip.");
                continue;
            }
            FileVersion version{};
            if (file.plugin && readFileVersion(bytes.data(), bytes.size(), version, reason) == VersionOutcome::Found) {
                file.version = widen(versionText(version));
            }
            if (namedAs && file.plugin != namedAs) {
                const std::wstring why =
                    file.plugin ? L"it is " + std::wstring(file.plugin) + L".asi under another name"
                                : outcome == VersionOutcome::Found ? std::wstring(L"its version resource is another program's")
                                                                   : std::wstring(L"it has no version resource");
                report.problem(shownFile(*place, entry.name) + L" is not the " + namedAs + L" plug-in: " + why + L".",
                               L"Copy " + entry.name + L" again from the zip.");
            }
            if (file.plugin) files.push_back(file);
        }
    }
    return files;
}

bool loaderReads(const Loader& loader, PlaceKind kind) {
    switch (kind) {
    case PlaceKind::Game: return true;
    case PlaceKind::Scripts:
    case PlaceKind::ExecutableScripts: return loader.text.scriptsFolder;
    case PlaceKind::Plugins: return loader.text.pluginsFolder;
    case PlaceKind::OtherExecutableScripts:
    case PlaceKind::Elsewhere: break;
    }
    return false;
}

// The exclusion of `loader` that keeps `name` in `kind` out: each list line keeps out the
// first file of its name, the game folder's before scripts\'s, and none in scripts\<exe>\ .
const Exclusion* exclusionOf(const Loader& loader, const std::vector<const Place*>& places, const Place& place,
                             const std::wstring& name) {
    // In the other kinds of folder the list has no effect, so nothing there can be kept out by
    // name.
    if (place.kind != PlaceKind::Game && place.kind != PlaceKind::Scripts) return nullptr;
    std::vector<bool> used(loader.exclusions.size(), false);
    for (const PlaceKind kind : {PlaceKind::Game, PlaceKind::Scripts}) {
        for (const Place* folder : places) {
            if (folder->kind != kind || !loaderReads(loader, kind)) continue;
            for (const FolderEntry& entry : folder->entries) {
                if (entry.isFolder || (!endsWithName(entry.name, kPluginExtension) &&
                                       !endsWithName(entry.shortName, kPluginExtension))) {
                    continue;
                }
                for (std::size_t i = 0; i < loader.exclusions.size(); ++i) {
                    if (used[i] || !sameName(loader.exclusions[i].fileName, entry.name)) continue;
                    // Marked before checking whether this is the file asked about, since an
                    // earlier file of the same name uses up the line as well.
                    used[i] = true;
                    if (folder == &place && sameName(entry.name, name)) return &loader.exclusions[i];
                    // One file uses up one line only, so a second line of the same name is left
                    // for the next file.
                    break;
                }
            }
        }
    }
    return nullptr;
}

// Whether any loader loads `file`, and if not, the closest reason: a file kept out by name
// before one stopped by a switch, before one a loader would read but loads nothing, before
// a folder no loader reads.
void decideLoading(PluginFile& file, const std::vector<Loader>& loaders, const std::vector<const Place*>& places) {
    if (loaders.empty()) {
        file.notLoaded = NotLoaded::NoLoader;
        return;
    }
    NotLoaded closest = NotLoaded::FolderNotRead;
    for (const Loader& loader : loaders) {
        NotLoaded reason = NotLoaded::No;
        const Exclusion* exclusion = nullptr;
        if (!loaderReads(loader, file.place->kind)) {
            reason = file.place->kind == PlaceKind::OtherExecutableScripts && loader.text.scriptsFolder
                         ? NotLoaded::OtherExecutablesFolder
                         : NotLoaded::FolderNotRead;
        } else if (loader.loadsNothing) {
            reason = NotLoaded::LoaderLoadsNothing;
        } else if (loader.reach == LoaderReach::Nothing ||
                   (loader.reach == LoaderReach::ExecutableFolderOnly &&
                    file.place->kind != PlaceKind::ExecutableScripts)) {
            reason = NotLoaded::Switch;
        } else if ((exclusion = exclusionOf(loader, places, *file.place, file.name))) {
            reason = NotLoaded::Excluded;
        } else if (!file.shortName.empty() && loader.shortNames == ShortNames::Skipped) {
            reason = NotLoaded::LongNameNotAsi;
        } else if (!file.shortName.empty() && loader.shortNames == ShortNames::Unknown) {
            reason = NotLoaded::MaybeShortName;
        }
        if (reason == NotLoaded::No) {
            file.notLoaded = NotLoaded::No;
            return;
        }
        if (reason > closest || !file.loader) {
            closest = std::max(closest, reason);
            file.loader = &loader;
            file.exclusion = exclusion;
        }
    }
    file.notLoaded = closest;
}

// Windows maps a library once by its file name: a second file of the same name, found later
// (the game folder's first, then scripts\ and its subfolder), gets the one already loaded.
void loadEachNameOnce(std::vector<PluginFile>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].notLoaded != NotLoaded::No) continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (files[j].notLoaded == NotLoaded::No && sameName(files[j].name, files[i].name)) {
                files[i].notLoaded = NotLoaded::SameNameLoaded;
                files[i].loadedFirst = &files[j];
                break;
            }
        }
    }
}

std::wstring switchText(const SettingsFileLine& line) {
    if (line.line == 0) return line.file + L" (" + line.text + L")";
    return line.file + L" line " + std::to_wstring(line.line) + L" (" + line.text + L")";
}

std::wstring reachText(const Loader& loader, const std::wstring& stem) {
    if (loader.reach == LoaderReach::Nothing) {
        return switchText(loader.reachSwitch) + L" turns off " + loader.name + L": it loads no .asi file at all";
    }
    return switchText(loader.reachSwitch) + L" makes " + loader.name + L" load only the .asi files in scripts\\" +
           stem + L"\\";
}

// "gaitwise.asi: in the game folder, version 1.0.0", with the plug-in's name when the file
// goes by another.
std::wstring whereAndVersion(const PluginFile& file) {
    const std::wstring plugin = file.plugin + std::wstring(kPluginExtension);
    return file.name + L": " + (sameName(file.name, plugin) ? L"" : plugin + L" under another name, ") + L"in " +
           placeName(*file.place) + L", version " + file.version;
}

// "Move it into `where`.", with gaitwise.asi's settings file along.
std::wstring moveInto(const wchar_t* plugin, const std::wstring& where) {
    return std::wstring(L"Move it") + (sameName(plugin, kSettingsPlugin) ? L" and its Gaitwise.ini" : L"") + L" into " +
           where + L".";
}

// Collects one plug-in's copies, with loaded a subset of present. The pointers lead into
// checkFolder's files vector, which must not be changed while they are in use.
struct PluginReport {
    std::vector<const PluginFile*> loaded;
    std::vector<const PluginFile*> present;
};

void reportPlugin(const wchar_t* plugin, const std::vector<PluginFile>& files, const std::vector<const Place*>& places,
                  const std::vector<Loader>& loaders, const std::wstring& stem, const std::wstring& otherExecutable,
                  PluginReport& result, Report& report) {
    const std::wstring fileName = plugin + std::wstring(kPluginExtension);
    for (const PluginFile& file : files) {
        if (file.plugin != plugin) continue;
        result.present.push_back(&file);
        if (file.notLoaded == NotLoaded::No) result.loaded.push_back(&file);
    }
    const std::vector<const PluginFile*>& loaded = result.loaded;
    if (loaded.size() > 1) {
        std::vector<std::wstring> copies;
        for (const PluginFile* file : loaded) {
            copies.push_back(shownFile(*file->place, file->name) + L" (version " + file->version + L")");
        }
        report.problem(fileName + L" would be loaded " +
                           (loaded.size() == 2 ? std::wstring(L"twice") : std::to_wstring(loaded.size()) + L" times") +
                           L", as " + joined(copies) + L".",
                       L"Keep one of them and delete the others.");
    } else if (loaded.size() == 1 && !otherExecutable.empty() &&
               loaded[0]->place->kind == PlaceKind::ExecutableScripts) {
        // Another 1.0 US executable beside it reads a folder of its own name instead.
        report.problem(whereAndVersion(*loaded[0]) + L", which is read only when the game is started as " + stem +
                           L".exe, not as " + otherExecutable + L".",
                       moveInto(plugin, L"scripts\\, which is read however the game is started"));
    } else if (loaded.size() == 1 && loaded[0]->shortName.empty()) {
        if (loaded[0]->version == kOwnVersion) {
            report.ok(whereAndVersion(*loaded[0]) + L".");
        } else {
            report.note(whereAndVersion(*loaded[0]) + L"; this check is of version " + kOwnVersion +
                        L", so what it says of the plug-in is said of that version.");
        }
    }
    for (const PluginFile* file : loaded) {
        if (file->shortName.empty()) continue;
        report.problem(shownFile(*file->place, file->name) +
                           L": its name does not end in .asi, but Windows also knows it by a short form of its name "
                           L"that does (" +
                           file->shortName + L"), so it is still loaded.",
                       L"To turn it off, rename it so that its name ends in .off, such as " + fileName + L".off.");
    }
    for (const PluginFile* file : result.present) {
        if (file->notLoaded == NotLoaded::No) continue;
        const std::wstring what = whereAndVersion(*file) + L", but ";
        const std::wstring loader = file->loader ? file->loader->name : L"";
        switch (file->notLoaded) {
        case NotLoaded::NoLoader: report.note(what + L"no ASI loader loads it."); break;
        case NotLoaded::SameNameLoaded:
            report.note(what + L"the file of the same name in " + placeName(*file->loadedFirst->place) +
                        L" is loaded first, and Windows loads no second library of one name, so this copy is not "
                        L"loaded.");
            break;
        case NotLoaded::LongNameNotAsi:
            report.note(what + loader + L" loads only files whose whole name ends in .asi, so it is turned off.");
            break;
        case NotLoaded::MaybeShortName:
            report.note(shownFile(*file->place, file->name) +
                        L": its name does not end in .asi, but Windows also knows it by a short form of its name "
                        L"that does (" +
                        file->shortName + L"), so " + loader +
                        L" may still load it: only the running game shows whether it does (run this check with "
                        L"--watch). To be sure it is off, rename it so that its name ends in .off, such as " +
                        fileName + L".off.");
            break;
        case NotLoaded::OtherExecutablesFolder: {
            const Place& place = *file->place;
            if (place.executablePresent) {
                const std::wstring text = what + place.shown + L" is read only when the game is started as " +
                                          place.executable + L", not as " + stem + L".exe.";
                if (loaded.empty()) {
                    report.problem(text, moveInto(plugin, L"scripts\\, which is read however the game is started"));
                } else {
                    report.note(text);
                }
            } else {
                const std::wstring text = what + place.shown + L" is read only for a game started as " +
                                          place.executable + L", and this game is " + stem + L".exe, so it is not "
                                          L"loaded.";
                if (loaded.empty()) {
                    report.problem(text, moveInto(plugin, L"scripts\\" + stem + L"\\ or scripts\\"));
                } else {
                    report.note(text);
                }
            }
            break;
        }
        case NotLoaded::LoaderLoadsNothing: report.note(what + loader + L" loads nothing without vorbisHooked.dll."); break;
        case NotLoaded::Switch: report.note(what + reachText(*file->loader, stem) + L"."); break;
        case NotLoaded::Excluded:
            report.note(what + switchText(file->exclusion->where) + L" keeps " + loader + L" from loading it.");
            break;
        case NotLoaded::FolderNotRead: {
            std::vector<std::wstring> reads;
            for (const Loader& each : loaders) {
                reads.push_back(each.name + L" loads .asi files " + loaderFolders(each, stem));
            }
            const std::wstring text = what + L"no ASI loader here reads " + placeName(*file->place) + L" (";
            std::wstring list;
            for (const std::wstring& each : reads) list += (list.empty() ? L"" : L"; ") + each;
            if (loaded.empty()) {
                report.problem(text + list + L"), so it is not loaded.",
                               sameName(plugin, kSettingsPlugin)
                                   ? L"Move it and its Gaitwise.ini into the game folder."
                                   : L"Move it into the game folder.");
            } else {
                report.note(text + list + L"), so this copy is not loaded.");
            }
            break;
        }
        case NotLoaded::No: break;
        }
    }

    // Files named after the plug-in that "*.asi" does not find: an extension Windows hides,
    // or a name changed to turn it off.
    bool named = false;
    for (const Place* place : places) {
        if (place->walked) continue;
        for (const FolderEntry& entry : place->entries) {
            if (entry.isFolder || endsWithName(entry.name, kPluginExtension) ||
                endsWithName(entry.shortName, kPluginExtension) || !startsWithName(entry.name, fileName + L".")) {
                continue;
            }
            named = true;
            if (isUnfinishedDownload(entry.name.substr(fileName.size()))) {
                const std::wstring what = shownFile(*place, entry.name) +
                                          L": an unfinished download, which the loader skips.";
                if (result.present.empty()) {
                    report.problem(what, L"Download the zip again and copy " + fileName + L" from it.");
                } else {
                    report.note(what);
                }
                continue;
            }
            const std::wstring hidden = hiddenExtension(entry.name, fileName);
            if (hidden.empty()) {
                report.note(shownFile(*place, entry.name) + L": turned off by its name; the loader skips it.");
                continue;
            }
            const std::wstring what = shownFile(*place, entry.name) + L": its name ends in " + hidden +
                                      L", which Windows hides, so the loader skips it.";
            if (result.present.empty()) {
                report.problem(what, L"Rename it to " + fileName +
                                         L" (to see whole names, turn on File name extensions in Explorer's View "
                                         L"menu).");
            } else {
                report.note(what);
            }
        }
    }
    if (result.present.empty() && !named) report.note(fileName + L": not installed.");
}

// ---- Gaitwise.ini ---------------------------------------------------------------------

void checkSettingsFile(const PluginFile& plugin, const std::vector<const Place*>& places, const std::wstring& inEffect,
                       Report& report) {
    // Only the folder of this copy matters, since the plug-in reads its settings from beside
    // itself. The order of the search is: the right name here, near misses here, then the right
    // name in the other folders.
    const Place& beside = *plugin.place;
    const FolderEntry* settings = findEntry(beside.entries, kSettingsFileName, false);
    // Copies and hidden extensions beside it, which the plug-in never reads.
    for (const FolderEntry& entry : beside.entries) {
        if (entry.isFolder || sameName(entry.name, kSettingsFileName)) continue;
        const std::wstring hidden = hiddenExtension(entry.name, kSettingsFileName);
        if (hidden.empty() && !isNameOrCopy(entry.name, kSettingsFileName)) continue;
        const std::wstring what = shownFile(beside, entry.name) +
                                  (hidden.empty() ? L" is a copy under another name"
                                                  : L": its name ends in " + hidden + L", which Windows hides") +
                                  L", so " + plugin.name + L" does not read it";
        if (settings) {
            report.note(what + L"; it reads " + shownFile(beside, settings->name) + L".");
        } else {
            report.problem(what + L" and changes nothing.", L"Rename it to Gaitwise.ini.");
            // Stops at the first near miss when the real file is absent: renaming it is the whole
            // remedy, and the search in other folders would add a second, competing piece of
            // advice.
            return;
        }
    }
    if (settings) {
        checkSettingsContent(beside.path + settings->name, shownFile(beside, settings->name), inEffect, report);
        return;
    }
    for (const Place* place : places) {
        if (place == &beside) continue;
        if (const FolderEntry* elsewhere = findEntry(place->entries, kSettingsFileName, false)) {
            report.problem(shownFile(*place, elsewhere->name) + L" is not beside " + plugin.name + L" (in " +
                               placeName(beside) + L"): the plug-in reads it only from its own folder, so it "
                               L"changes nothing.",
                           L"Move " + elsewhere->name + L" into " + placeName(beside) + L".");
            // Only the first stray file is named, in the order of places, so the user gets a
            // single instruction.
            return;
        }
    }
    report.note(L"No Gaitwise.ini beside " + plugin.name + L" (in " + placeName(beside) +
                L"): the plug-in changes nothing in the game.");
}

// ---- The dial's texture ---------------------------------------------------------------

// Every speedometer.txd outside the game folder's models\, as found: the game reads none of them.
std::vector<std::wstring> strayTextures(const Place& game, const std::vector<const Place*>& places, Report& report) {
    const std::wstring gameModels = game.path + kModelsFolder + L"\\";
    std::vector<std::wstring> found;
    const auto add = [&](const Place& place) {
        if (sameName(place.path, gameModels)) return;
        const FolderEntry* loose = findEntry(place.entries, kDialTextureName, false);
        if (!loose) return;
        const std::wstring shown = shownFile(place, loose->name);
        for (const std::wstring& each : found) {
            if (sameName(each, shown)) return;
        }
        found.push_back(shown);
    };
    for (const Place* place : places) {
        add(*place);
        if (place == &game || place->walked) continue;
        if (const std::optional<Place> models = subfolder(*place, kModelsFolder, PlaceKind::Elsewhere, report)) {
            add(*models);
        }
    }
    return found;
}

void checkDialTexture(const Place& game, const std::vector<const Place*>& places, const std::wstring& inEffect,
                      Report& report) {
    const std::optional<Place> models = subfolder(game, kModelsFolder, PlaceKind::Elsewhere, report);
    const FolderEntry* entry = models ? findEntry(models->entries, kDialTextureName, false) : nullptr;
    // Copies and hidden extensions in models\, which the game never loads.
    const std::vector<FolderEntry> noEntries;
    for (const FolderEntry& other : models ? models->entries : noEntries) {
        if (other.isFolder || sameName(other.name, kDialTextureName)) continue;
        const std::wstring hidden = hiddenExtension(other.name, kDialTextureName);
        if (hidden.empty() && !isNameOrCopy(other.name, kDialTextureName)) continue;
        const std::wstring what = shownFile(*models, other.name) +
                                  (hidden.empty() ? L" is a copy under another name"
                                                  : L": its name ends in " + hidden + L", which Windows hides") +
                                  L", so the game does not load it";
        if (entry) {
            report.note(what + L"; it loads " + shownFile(*models, entry->name) + L".");
        } else {
            report.problem(L"models\\speedometer.txd is missing: speedometer.asi draws no dial. " + what + L".",
                           L"Rename it to speedometer.txd.");
            return;
        }
    }
    const std::vector<std::wstring> strays = strayTextures(game, places, report);
    if (!entry) {
        std::wstring elsewhere;
        for (const std::wstring& path : strays) elsewhere += (elsewhere.empty() ? L"" : L", ") + path;
        if (elsewhere.empty()) {
            report.problem(L"models\\speedometer.txd is missing: speedometer.asi draws no dial.",
                           L"Put the shipped speedometer.txd into the game folder's models folder.");
        } else {
            report.problem(L"models\\speedometer.txd is missing: speedometer.asi draws no dial. It lies in " +
                               elsewhere + L" instead, where the game does not look for it.",
                           L"Move it into the game folder's own models folder.");
        }
        return;
    }
    const std::wstring shown = shownFile(*models, entry->name);
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    unsigned long error = 0;
    if (readFileStart(models->path + entry->name, kReadLimit, bytes, size, error) != ReadOutcome::Read) {
        report.problem(readFailure(shown, error), kReadAdvice);
        return;
    }
    if (bytes.size() < size) {
        report.problem(shown + L" is larger than " + kReadLimitText + L", far too large to be the dial's texture.",
                       L"Put the shipped speedometer.txd back into the game folder's models folder.");
        return;
    }
    checkDialTextureContent(bytes, shown, inEffect, report);
    // A reskin put beside the game or into another folder changes nothing in play.
    for (const std::wstring& stray : strays) {
        std::vector<std::uint8_t> strayBytes;
        std::uint64_t straySize = 0;
        const bool same = readFileStart(game.path + stray, kReadLimit, strayBytes, straySize, error) ==
                              ReadOutcome::Read &&
                          strayBytes == bytes;
        const std::wstring what = stray + L" is a speedometer.txd the speedometer never reads: it draws its dial from " +
                                  shown + L" alone";
        if (same) {
            report.note(what + L", and this one is the same file.");
        } else {
            report.problem(what + L", so this one changes nothing in play.",
                           L"To see it in play, put it in place of " + shown + L"; otherwise delete it.");
        }
    }
}

// Every library the game's executable needs is there, or Windows refuses to start it.
void reportMissingLibraries(const LibraryClosure& closure, const Place& game, Report& report) {
    for (const LibraryClosure::Missing& missing : closure.missing) {
        const std::wstring name = widen(missing.name);
        const std::wstring what = missing.importedBy + L" needs " + name +
                                  L", which is neither in the game folder nor one of Windows' own libraries, so the "
                                  L"game does not start at all.";
        // The game's own library, left under the name a loader of its kind gives it.
        if (sameName(name, kVorbisLibrary) && findEntry(game.entries, kVorbisRenamed, false)) {
            report.problem(what, std::wstring(L"Rename ") + kVorbisRenamed + L" back to " + kVorbisLibrary + L".");
            continue;
        }
        const FolderEntry* copy = nullptr;
        for (const FolderEntry& entry : game.entries) {
            if (!entry.isFolder && isNameOrCopy(entry.name, name)) copy = &entry;
        }
        report.problem(what, copy ? L"Rename " + copy->name + L" to " + name + L"."
                                  : L"Put the game's own " + name + L" back into the game folder (reinstall the game "
                                                                    L"if you have no copy).");
    }
}

// The folders below the game folder, two levels deep, that no loader reads, for plug-ins and
// files put where nothing reads them; a folder reached twice through a link is looked into once.
std::deque<Place> otherFolders(const Place& game, const std::vector<const Place*>& known) {
    constexpr int kDepth = 2;
    std::vector<std::wstring> seen;
    for (const Place* place : known) {
        seen.push_back(folderIdentity(place->path));
        seen.push_back(place->path);
    }
    const auto isSeen = [&](const std::wstring& path, const std::wstring& identity) {
        for (const std::wstring& each : seen) {
            if (sameName(each, path) || (!identity.empty() && each == identity)) return true;
        }
        return false;
    };
    std::deque<Place> found;
    std::vector<const Place*> level{&game};
    for (int depth = 0; depth < kDepth; ++depth) {
        std::vector<const Place*> next;
        for (const Place* parent : level) {
            for (const FolderEntry& entry : parent->entries) {
                if (!entry.isFolder) continue;
                Place place =
                    placeAt(parent->shown + entry.name + L"\\", parent->path + entry.name + L"\\", PlaceKind::Elsewhere);
                const std::wstring identity = folderIdentity(place.path);
                if (isSeen(place.path, identity)) {
                    // Looked into already, but its subfolders may not have been.
                    for (const Place* each : known) {
                        if (sameName(each->path, place.path) && depth + 1 < kDepth) next.push_back(each);
                    }
                    continue;
                }
                seen.push_back(place.path);
                if (!identity.empty()) seen.push_back(identity);
                unsigned long error = 0;
                if (listFolder(place.path, place.entries, error) != ListOutcome::Listed) continue;
                place.walked = true;
                found.push_back(std::move(place));
                next.push_back(&found.back());
            }
        }
        level = next;
    }
    return found;
}

// ---- The whole folder ---------------------------------------------------------------

void checkFolder(Place& game, std::optional<Place> started, Report& report, FolderFacts& facts) {
    facts.gameFolder = game.path;
    const std::vector<Executable> executables = checkExecutables(game, report);
    const Executable* main = mainExecutable(executables);
    if (main && main->read) recordExecutable(facts, game.path + main->name, main->isUs10);
    const std::wstring executableName = main ? main->name : std::wstring(kExecutableNames[0]);
    const std::wstring stem = stemOf(executableName);

    LoaderSearch search;
    search.gameFolder = game.path;
    search.entries = &game.entries;
    LibraryClosure closure;
    if (main && main->importsRead) {
        closure = followImports(game.path, game.entries, main->name, main->imports);
        search.importedLibraries = &closure.mapped;
        reportMissingLibraries(closure, game, report);
    }
    search.executableName = executableName;
    const std::size_t beforeLoaders = report.findings().size();
    const std::vector<Loader> loaders = checkLoaders(search, report);
    // Without a loader nothing else matters as much: that problem stands first.
    if (loaders.empty()) report.bringProblemsToFront(beforeLoaders);

    // The folders ASI loaders read, and the one the check was started in when it is none of them.
    std::optional<Place> scripts = subfolder(game, kScriptsFolder, PlaceKind::Scripts, report);
    std::optional<Place> scriptsForExe =
        scripts ? subfolder(*scripts, stem, PlaceKind::ExecutableScripts, report) : std::nullopt;
    // The folder of the game's other name, read only when it is started by that name.
    std::optional<Place> scriptsForOther;
    for (const wchar_t* name : kExecutableNames) {
        if (!scripts || sameName(stemOf(name), stem)) continue;
        scriptsForOther = subfolder(*scripts, stemOf(name), PlaceKind::OtherExecutableScripts, report);
        if (!scriptsForOther) continue;
        const FolderEntry* present = findEntry(game.entries, name, false);
        scriptsForOther->executable = present ? present->name : name;
        scriptsForOther->executablePresent = present != nullptr;
        for (const Loader& loader : loaders) {
            if (present && loader.text.scriptsFolder) {
                report.note(L"Started as " + present->name + L", " + loader.name + L" loads .asi files " +
                            loaderFolders(loader, stemOf(present->name)) + L".");
            }
        }
    }
    std::optional<Place> plugins = subfolder(game, kPluginsFolder, PlaceKind::Plugins, report);
    std::vector<const Place*> places{&game};
    for (const std::optional<Place>* place : {&scripts, &scriptsForExe, &scriptsForOther, &plugins}) {
        if (*place) places.push_back(&**place);
    }
    if (started) {
        bool known = false;
        for (const Place* place : places) known = known || sameName(place->path, started->path);
        if (!known) places.push_back(&*started);
    }
    const std::deque<Place> walked = otherFolders(game, places);
    for (const Place& place : walked) places.push_back(&place);

    std::vector<PluginFile> files = findPluginFiles(places, report);
    for (PluginFile& file : files) decideLoading(file, loaders, places);
    loadEachNameOnce(files);
    for (const PluginFile& file : files) {
        recordInstalledPlugin(facts, file.plugin, file.place->path + file.name, shownFile(*file.place, file.name));
    }

    // A switch that keeps one of the plug-ins from loading at all.
    for (const Loader& loader : loaders) {
        if (loader.reach == LoaderReach::Everything) continue;
        bool stopsOne = false;
        for (const wchar_t* plugin : kShippedPlugins) {
            bool loaded = false, stopped = false;
            for (const PluginFile& file : files) {
                if (file.plugin != plugin) continue;
                loaded = loaded || file.notLoaded == NotLoaded::No;
                stopped = stopped || (file.notLoaded == NotLoaded::Switch && file.loader == &loader);
            }
            stopsOne = stopsOne || (stopped && !loaded);
        }
        const std::wstring what = reachText(loader, stem) + L".";
        if (!stopsOne) {
            report.note(what);
        } else if (loader.reach == LoaderReach::Nothing) {
            report.problem(what, L"Write loadplugins=1 there to load the plug-ins.");
        } else {
            report.problem(what, L"Move the plug-ins into scripts\\" + stem + L"\\, or write loadplugins=1 there.");
        }
    }

    const bool gameIsUs10 = main && main->isUs10;
    // Another 1.0 US executable the player may start the game by.
    std::wstring otherExecutable;
    for (const Executable& executable : executables) {
        if (executable.isUs10 && &executable != main) otherExecutable = executable.name;
    }
    for (const wchar_t* plugin : kShippedPlugins) {
        PluginReport found;
        reportPlugin(plugin, files, places, loaders, stem, otherExecutable, found, report);
        if (found.present.empty()) continue;
        const bool runs = gameIsUs10 && !found.loaded.empty();
        const std::wstring inEffect = runs ? L"" : L", once " + std::wstring(plugin) + kPluginExtension + L" runs";
        if (sameName(plugin, kSettingsPlugin)) {
            // The Gaitwise.ini of each folder a copy is loaded from, once.
            std::vector<const PluginFile*> beside = found.loaded.empty() ? std::vector<const PluginFile*>{found.present[0]}
                                                                         : found.loaded;
            std::vector<const Place*> checked;
            for (const PluginFile* copy : beside) {
                if (std::find(checked.begin(), checked.end(), copy->place) != checked.end()) continue;
                checked.push_back(copy->place);
                checkSettingsFile(*copy, places, inEffect, report);
            }
        }
        if (sameName(plugin, kDialPlugin)) checkDialTexture(game, places, inEffect, report);
    }
}

// The folder without its last name: "C:\Games\GTA\scripts\" -> "C:\Games\GTA\"; empty at a root.
std::wstring parentFolder(const std::wstring& folder) {
    if (folder.size() < 2) return {};
    // Starts at the character before the closing separator, so that one is not found again. For
    // "C:\" the search covers only "C:", finds nothing and gives an empty result; "C:\Games\"
    // gives "C:\".
    const std::size_t separator = folder.find_last_of(L"\\/", folder.size() - 2);
    if (separator == std::wstring::npos) return {};
    const std::wstring parent = folder.substr(0, separator + 1);
    // "\\server\share\" and "\\?\C:\" have no parent worth a look.
    if (parent == L"\\\\" || parent.size() < 3) return {};
    return parent;
}

}  // namespace

void checkGameFolder(const std::wstring& gameFolder, Report& report, FolderFacts& facts) {
    Place game = placeAt(L"", gameFolder, PlaceKind::Game);
    unsigned long error = 0;
    if (listFolder(game.path, game.entries, error) == ListOutcome::Failed) {
        report.problem(L"The game folder cannot be opened (" + systemErrorText(error) + L").",
                       L"Make sure your account may read it, then run this check again.");
        return;
    }
    if (holdsExecutable(game.entries)) {
        checkFolder(game, std::nullopt, report, facts);
        return;
    }
    // Started in a subfolder of the game folder, such as scripts\: the folder above it is the game's.
    const std::wstring parent = parentFolder(gameFolder);
    Place above = placeAt(L"", parent, PlaceKind::Game);
    if (!parent.empty() && listFolder(above.path, above.entries, error) == ListOutcome::Listed &&
        holdsExecutable(above.entries)) {
        const std::wstring name = gameFolder.substr(parent.size());
        report.note(L"No gta_sa.exe here: this is not the game folder, but the folder above it is, so this check "
                    L"looks there: " +
                    parent);
        Place started = placeAt(name, gameFolder, PlaceKind::Elsewhere);
        started.entries = game.entries;
        checkFolder(above, started, report, facts);
        return;
    }
    report.problem(L"No gta_sa.exe here or in the folder above: this is not the game folder, so nothing here is "
                   L"loaded.",
                   L"Copy the files of the zip, with their folders, into the game folder (the one that holds "
                   L"gta_sa.exe) and run sa-plugins-check.exe there.");
}

}  // namespace installcheck
