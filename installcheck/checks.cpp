#include "checks.h"

#include "game_files.h"
#include "game_version.h"
#include "loader_text.h"
#include "pe_image.h"
#include "settings_check.h"
#include "shipped_plugins.h"
#include "texture_dictionary.h"

#include <cstdio>
#include <iterator>
#include <optional>

namespace installcheck {
namespace {

constexpr wchar_t kExecutableName[] = L"gta_sa.exe";
constexpr wchar_t kExecutableStem[] = L"gta_sa";  // loaders also read scripts\<exe name>\ .
constexpr wchar_t kScriptsFolder[] = L"scripts";
constexpr wchar_t kPluginsFolder[] = L"plugins";
constexpr wchar_t kModelsFolder[] = L"models";
constexpr wchar_t kLibraryExtension[] = L".dll";
constexpr wchar_t kPluginExtension[] = L".asi";
// A loader that takes the place of the game's vorbisFile.dll hands the game's calls on to
// the game's own library under this name.
constexpr wchar_t kVorbisLoaderName[] = L"vorbisFile.dll";
constexpr wchar_t kVorbisOriginalName[] = L"vorbisHooked.dll";
constexpr wchar_t kSettingsPlugin[] = L"gaitwise";
constexpr wchar_t kSettingsFileName[] = L"Gaitwise.ini";
constexpr wchar_t kDialPlugin[] = L"speedometer";
constexpr wchar_t kDialTextureName[] = L"speedometer.txd";
constexpr int kDialTextureWidth = 1024;
constexpr int kDialTextureHeight = 512;
constexpr std::uint32_t kRasterPixelFormatBits = 0x0F00;  // 0x0500: 8888, uncompressed

// Files are read from their start up to this much; a game executable, a plug-in and the
// dial's texture dictionary are all far smaller.
constexpr std::size_t kReadLimit = std::size_t(64) << 20;
constexpr wchar_t kReadLimitText[] = L"64 MB";

// Extensions of file types Windows knows, which Explorer hides by default: a plug-in saved
// as "gaitwise.asi.txt" shows as "gaitwise.asi".
constexpr const wchar_t* kHiddenExtensions[] = {L"txt", L"ini", L"dll", L"dat", L"log",
                                               L"tmp", L"htm", L"html", L"bin"};

std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring hexText(std::uint32_t value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%X", value);
    return text;
}

// One of the folders looked into, with what it holds.
struct Place {
    std::wstring shown;  // relative to the game folder as found, e.g. "scripts\"; "" for the game folder
    std::wstring path;   // full, ending in '\'
    std::vector<FolderEntry> entries;
};

std::wstring placeName(const Place& place) { return place.shown.empty() ? L"the game folder" : place.shown; }
std::wstring shownFile(const Place& place, const std::wstring& name) { return place.shown + name; }

// The subfolder `name` of `parent`, when it is there; a folder that is there but cannot be
// listed (a link that leads nowhere or loops) is a problem of its own.
std::optional<Place> subfolder(const Place& parent, const std::wstring& name, Report& report) {
    const FolderEntry* entry = findEntry(parent.entries, name, true);
    if (!entry) return std::nullopt;
    Place place{parent.shown + entry->name + L"\\", parent.path + entry->name + L"\\", {}};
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

// Whether `fileName` is "<name>." followed by an extension that Windows hides.
bool hasHiddenExtension(const std::wstring& fileName, const std::wstring& name) {
    if (!startsWithName(fileName, name + L".")) return false;
    const std::wstring extension = fileName.substr(name.size() + 1);
    for (const wchar_t* hidden : kHiddenExtensions) {
        if (sameName(extension, hidden)) return true;
    }
    return false;
}

// ---- The game's executable ------------------------------------------------------------

void checkExecutable(const Place& game, Report& report, FolderFacts& facts) {
    const FolderEntry* entry = findEntry(game.entries, kExecutableName, false);
    if (!entry) {
        report.problem(L"No gta_sa.exe here: this is probably not the game folder.",
                       L"Put sa-plugins-check.exe into the folder that holds gta_sa.exe and run it there.");
        return;
    }
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    unsigned long error = 0;
    if (readFileStart(game.path + entry->name, kReadLimit, bytes, size, error) != ReadOutcome::Read) {
        report.problem(readFailure(entry->name, error), kReadAdvice);
        return;
    }
    std::uint32_t entryField = 0;
    std::string reason;
    if (!readEntryPoint(bytes.data(), bytes.size(), entryField, reason)) {
        // Only the file's start was read; past it, "beyond the end" would not be true.
        if (bytes.size() < size) reason = "no program header lies within its first 64 MB";
        report.problem(entry->name + L" is damaged or not the game: " + widen(reason) + L".",
                       L"Reinstall the game's gta_sa.exe, version 1.0 US.");
        return;
    }
    // The plug-ins' own rule: the entry-point field plus the image base of 1.0 US.
    const std::uint32_t entryPoint = entryField + std::uint32_t(host::kHostImageBase);
    const bool isUs10 = entryPoint == host::kUs10EntryPoint || entryPoint == host::kUs10AlternateEntryPoint;
    recordExecutable(facts, game.path + entry->name, isUs10);
    if (isUs10) {
        report.ok(entry->name + L": version 1.0 US.");
        return;
    }
    report.problem(entry->name + L" is not version 1.0 US (its entry point is " + hexText(entryPoint) +
                       L"): the plug-ins do nothing at all with it.",
                   L"Play with a gta_sa.exe of version 1.0 US to use them.");
}

// ---- The ASI loader -------------------------------------------------------------------

void checkLoader(const Place& game, Report& report) {
    std::vector<std::wstring> loaders;
    for (const FolderEntry& entry : game.entries) {
        const std::size_t length = entry.name.size();
        if (entry.isFolder || length <= 4 || !sameName(entry.name.substr(length - 4), kLibraryExtension)) continue;
        LoaderTextScanner scanner;
        unsigned long error = 0;
        if (scanFile(game.path + entry.name, scanner, error) != ReadOutcome::Read) {
            report.problem(entry.name + L" cannot be read (" + systemErrorText(error) +
                               L"), so this check cannot tell whether it is an ASI loader.",
                           kReadAdvice);
            continue;
        }
        if (scanner.found()) loaders.push_back(entry.name);
    }
    if (loaders.empty()) {
        report.problem(L"No ASI loader in the game folder: no .asi file is loaded.",
                       L"Install an ASI loader into the game folder, as its instructions say.");
        return;
    }
    std::wstring names;
    for (const std::wstring& name : loaders) names += (names.empty() ? L"" : L", ") + name;
    report.ok((loaders.size() == 1 ? L"ASI loader: " : L"ASI loaders: ") + names + L".");
    for (const std::wstring& name : loaders) {
        if (sameName(name, kVorbisLoaderName) && !findEntry(game.entries, kVorbisOriginalName, false)) {
            report.problem(name + L" is an ASI loader, but vorbisHooked.dll is missing: no plug-in loads, and "
                                  L"the game's audio breaks.",
                           L"Put the game's own vorbisFile.dll back beside it under the name "
                           L"vorbisHooked.dll, as the loader's instructions say.");
        }
    }
}

// ---- The plug-ins ---------------------------------------------------------------------

struct Installed {
    const Place* place;
    std::wstring name;  // as found
};

// "version 1.0.0" of an installed plug-in; empty, with a problem reported, when it cannot
// be read.
std::wstring versionOf(const Place& place, const std::wstring& name, Report& report) {
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    unsigned long error = 0;
    if (readFileStart(place.path + name, kReadLimit, bytes, size, error) != ReadOutcome::Read) {
        report.problem(readFailure(shownFile(place, name), error), kReadAdvice);
        return {};
    }
    FileVersion version{};
    std::string reason;
    switch (readFileVersion(bytes.data(), bytes.size(), version, reason)) {
    case VersionOutcome::Found: return L"version " + widen(versionText(version));
    case VersionOutcome::NoVersionResource: return L"version unknown";
    case VersionOutcome::Damaged: break;
    }
    report.problem(shownFile(place, name) + L" is damaged or not a plug-in: " + widen(reason) + L".",
                   L"Copy " + name + L" again from the zip.");
    return {};
}

// Where each shipped plug-in is installed, and the copies the loader skips.
std::vector<Installed> checkPlugin(const std::wstring& plugin, const std::vector<const Place*>& places,
                                   Report& report) {
    const std::wstring fileName = plugin + kPluginExtension;
    std::vector<Installed> installed;
    std::vector<Installed> hidden, renamed;
    for (const Place* place : places) {
        for (const FolderEntry& entry : place->entries) {
            if (entry.isFolder) continue;
            if (sameName(entry.name, fileName)) {
                installed.push_back({place, entry.name});
            } else if (hasHiddenExtension(entry.name, fileName)) {
                hidden.push_back({place, entry.name});
            } else if (startsWithName(entry.name, fileName + L".")) {
                renamed.push_back({place, entry.name});
            }
        }
    }

    std::vector<std::wstring> versions;
    for (const Installed& copy : installed) versions.push_back(versionOf(*copy.place, copy.name, report));
    if (installed.size() == 1 && !versions[0].empty()) {
        report.ok(installed[0].name + L": in " + placeName(*installed[0].place) + L", " + versions[0] + L".");
    } else if (installed.size() > 1) {
        std::wstring where;
        for (std::size_t i = 0; i < installed.size(); ++i) {
            where += i == 0 ? L"" : (i + 1 == installed.size() ? L" and " : L", ");
            where += L"in " + placeName(*installed[i].place);
            if (!versions[i].empty()) where += L" (" + versions[i] + L")";
        }
        report.problem(fileName + L" is " + where + L": it would be loaded twice.",
                       L"Keep one of them and delete the others.");
    }
    for (const Installed& copy : hidden) {
        const std::wstring what = shownFile(*copy.place, copy.name) + L": its name ends in " +
                                  copy.name.substr(fileName.size()) +
                                  L", which Windows hides, so the loader skips it.";
        if (installed.empty()) {
            report.problem(what, L"Rename it to " + fileName +
                                     L" (to see whole names, turn on File name extensions in Explorer's View "
                                     L"menu).");
        } else {
            report.note(what);
        }
    }
    for (const Installed& copy : renamed) {
        report.note(shownFile(*copy.place, copy.name) + L": turned off by its name; the loader skips it.");
    }
    if (installed.empty() && hidden.empty() && renamed.empty()) report.note(fileName + L": not installed.");
    return installed;
}

// ---- Gaitwise.ini ---------------------------------------------------------------------

void checkSettingsFile(const Installed& plugin, const std::vector<const Place*>& places, Report& report) {
    const Place& beside = *plugin.place;
    if (const FolderEntry* settings = findEntry(beside.entries, kSettingsFileName, false)) {
        checkSettingsContent(beside.path + settings->name, shownFile(beside, settings->name),
                             beside.path + plugin.name, report);
        return;
    }
    for (const FolderEntry& entry : beside.entries) {
        if (!entry.isFolder && hasHiddenExtension(entry.name, kSettingsFileName)) {
            report.problem(shownFile(beside, entry.name) + L": its name ends in " +
                               entry.name.substr(std::size(kSettingsFileName) - 1) + L", which Windows hides, so " +
                               plugin.name + L" does not read it and changes nothing.",
                           L"Rename it to Gaitwise.ini.");
            return;
        }
    }
    for (const Place* place : places) {
        if (place == &beside) continue;
        if (const FolderEntry* elsewhere = findEntry(place->entries, kSettingsFileName, false)) {
            report.problem(shownFile(*place, elsewhere->name) + L" is not beside " + plugin.name + L" (in " +
                               placeName(beside) + L"): the plug-in reads it only from its own folder, so it "
                               L"changes nothing.",
                           L"Move " + elsewhere->name + L" into " + placeName(beside) + L".");
            return;
        }
    }
    report.note(L"No Gaitwise.ini beside " + plugin.name + L" (in " + placeName(beside) +
                L"): the plug-in changes nothing in the game.");
}

// ---- The dial's texture ---------------------------------------------------------------

bool hasTransparentTexel(const tools::RgbaImage& image) {
    for (std::size_t i = 3; i < image.texels.size(); i += 4) {
        if (image.texels[i] != 0xFF) return true;
    }
    return false;
}

// Where a speedometer.txd lies outside the game folder's models\, as found.
std::wstring misplacedTexture(const Place& game, const std::vector<const Place*>& places, Report& report) {
    std::vector<std::wstring> found;
    for (const Place* place : places) {
        if (const FolderEntry* loose = findEntry(place->entries, kDialTextureName, false)) {
            found.push_back(shownFile(*place, loose->name));
        }
        if (place == &game) continue;
        if (const std::optional<Place> models = subfolder(*place, kModelsFolder, report)) {
            if (const FolderEntry* inModels = findEntry(models->entries, kDialTextureName, false)) {
                found.push_back(shownFile(*models, inModels->name));
            }
        }
    }
    std::wstring where;
    for (const std::wstring& path : found) where += (where.empty() ? L"" : L", ") + path;
    return where;
}

void checkDialTexture(const Place& game, const std::vector<const Place*>& places, Report& report) {
    const std::optional<Place> models = subfolder(game, kModelsFolder, report);
    const FolderEntry* entry = models ? findEntry(models->entries, kDialTextureName, false) : nullptr;
    if (!entry) {
        const std::wstring elsewhere = misplacedTexture(game, places, report);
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
    constexpr wchar_t kPutBack[] = L"Put the shipped speedometer.txd back into the game folder's models folder.";
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    unsigned long error = 0;
    if (readFileStart(models->path + entry->name, kReadLimit, bytes, size, error) != ReadOutcome::Read) {
        report.problem(readFailure(shown, error), kReadAdvice);
        return;
    }
    if (bytes.size() < size) {
        report.problem(shown + L" is larger than " + kReadLimitText + L", far too large to be the dial's texture.",
                       kPutBack);
        return;
    }
    tools::TextureDescription texture;
    std::string reason;
    if (!tools::describeFirstTexture(bytes.data(), bytes.size(), texture, reason)) {
        report.problem(shown + L" is not a texture dictionary this check can read (" + widen(reason) + L").",
                       kPutBack);
        return;
    }
    const std::wstring sizeText = std::to_wstring(texture.width) + L" x " + std::to_wstring(texture.height);
    if (texture.width != kDialTextureWidth || texture.height != kDialTextureHeight) {
        report.problem(shown + L": its first texture is " + sizeText +
                           L", not 1024 x 512, so the dial shows the wrong parts.",
                       kPutBack);
        return;
    }
    bool transparent = texture.hasAlpha;
    // An uncompressed texture shows its alpha texel by texel: one that is opaque throughout
    // draws every piece as a box.
    if (transparent && (texture.rasterFormat & kRasterPixelFormatBits) == tools::kRasterFormat8888) {
        tools::DictionaryTexture texels;
        if (!tools::readTextureDictionary(bytes.data(), bytes.size(), texels, reason)) {
            report.problem(shown + L" is not a texture dictionary this check can read (" + widen(reason) + L").",
                           kPutBack);
            return;
        }
        transparent = hasTransparentTexel(texels.image);
    }
    if (!transparent) {
        report.problem(shown + L": its first texture has no alpha, so the dial shows as opaque boxes.", kPutBack);
        return;
    }
    report.ok(shown + L": the dial's texture, 1024 x 512 with alpha.");
}

}  // namespace

void checkGameFolder(const std::wstring& gameFolder, Report& report, FolderFacts& facts) {
    facts.gameFolder = gameFolder;
    Place game{L"", gameFolder, {}};
    unsigned long error = 0;
    if (listFolder(game.path, game.entries, error) == ListOutcome::Failed) {
        report.problem(L"The game folder cannot be opened (" + systemErrorText(error) + L").",
                       L"Make sure your account may read it, then run this check again.");
        return;
    }
    checkExecutable(game, report, facts);
    checkLoader(game, report);

    // The folders ASI loaders read.
    std::optional<Place> scripts = subfolder(game, kScriptsFolder, report);
    std::optional<Place> scriptsForExe = scripts ? subfolder(*scripts, kExecutableStem, report) : std::nullopt;
    std::optional<Place> plugins = subfolder(game, kPluginsFolder, report);
    std::vector<const Place*> places{&game};
    for (const std::optional<Place>* place : {&scripts, &scriptsForExe, &plugins}) {
        if (*place) places.push_back(&**place);
    }

    for (const wchar_t* plugin : kShippedPlugins) {
        const std::vector<Installed> installed = checkPlugin(plugin, places, report);
        for (const Installed& copy : installed) {
            recordInstalledPlugin(facts, plugin, copy.place->path + copy.name, shownFile(*copy.place, copy.name));
        }
        if (sameName(plugin, kSettingsPlugin)) {
            for (const Installed& copy : installed) checkSettingsFile(copy, places, report);
        }
        if (sameName(plugin, kDialPlugin) && !installed.empty()) checkDialTexture(game, places, report);
    }
}

}  // namespace installcheck
