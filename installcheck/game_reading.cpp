#include "game_reading.h"

#include "game_files.h"
#include "library_identity.h"

#include <algorithm>
#include <cstdio>

namespace installcheck {
namespace {

constexpr wchar_t kPluginExtension[] = L".asi";
constexpr wchar_t kSettingsPlugin[] = L"gaitwise";

bool endsWithName(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && sameName(text.substr(text.size() - end.size()), end);
}

std::wstring hexText(std::uint32_t value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%X", value);
    return text;
}

// "a", "a and b", "a, b and c".
std::wstring listed(const std::vector<std::wstring>& items) {
    std::wstring text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += i == 0 ? L"" : (i + 1 == items.size() ? L" and " : L", ");
        text += items[i];
    }
    return text;
}

std::wstring withSeparator(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

// The file report's reason, said again of what the game did.
std::wstring reasonText(const InstalledPluginFacts& installed, const std::wstring& place) {
    switch (installed.notLoaded) {
    case NotLoadedReason::None: break;
    case NotLoadedReason::NoLoader: return L"no ASI loader loads it (see above).";
    case NotLoadedReason::FolderNotRead: return L"no ASI loader here reads " + place + L" (see above).";
    case NotLoadedReason::LoaderLoadsNothing: return L"its loader loads nothing without vorbisHooked.dll (see above).";
    case NotLoadedReason::Switch: return L"a switch of the loader keeps it out (see above).";
    case NotLoadedReason::Excluded: return L"the loader's list of files to leave out names it (see above).";
    case NotLoadedReason::OtherExecutablesFolder:
        return L"its folder is read only when the game is started by its other name (see above).";
    case NotLoadedReason::LongNameNotAsi: return L"its name does not end in .asi, and its loader skips it.";
    case NotLoadedReason::SameNameLoaded: return L"a file of the same name is loaded first (see above).";
    }
    return {};
}

}  // namespace

GameReading::GameReading(const FolderFacts& facts, GameSeen& game, Report& report)
    : facts_(facts), game_(game), report_(report), gameFolder_(withSeparator(finalPath(facts.gameFolder))) {
    for (GameLibrary& library : game_.libraries) {
        if (library.plugin.empty()) library.plugin = shippedPluginOf(library.path);
    }
    for (const InstalledPluginFacts& installed : facts_.installed) installedPaths_.push_back(finalPath(installed.path));
}

std::wstring GameReading::placeOf(const std::wstring& path) const {
    const std::wstring folder = folderOf(path);
    if (!gameFolder_.empty() && startsWithName(folder, gameFolder_)) {
        const std::wstring inside = folder.substr(gameFolder_.size());
        return inside.empty() ? std::wstring(L"the game folder") : inside;
    }
    return folder;
}

std::wstring GameReading::placeOfAddress(std::uint32_t address) const {
    for (const GameLibrary& library : game_.libraries) {
        if (!library.unloaded && library.range.contains(address)) return fileNameOf(library.path);
    }
    return game_.image.contains(address) ? game_.executable : L"no library";
}

std::vector<std::wstring> GameReading::loadedPlugins() const {
    std::vector<std::wstring> plugins;
    for (const GameLibrary& library : game_.libraries) {
        if (!library.plugin.empty() && !library.unloaded &&
            std::find(plugins.begin(), plugins.end(), library.plugin) == plugins.end()) {
            plugins.push_back(library.plugin);
        }
    }
    return plugins;
}

std::wstring GameReading::asiFilesLoadedText() const {
    std::vector<std::wstring> names;
    for (const GameLibrary& library : game_.libraries) {
        if (!library.unloaded && (!library.plugin.empty() || endsWithName(library.path, kPluginExtension))) {
            names.push_back(fileNameOf(library.path));
        }
    }
    return names.empty() ? std::wstring(L"no .asi file") : listed(names);
}

bool GameReading::isLoaded(const InstalledPluginFacts& installed) const {
    const std::wstring& path = installedPaths_[std::size_t(&installed - facts_.installed.data())];
    return std::any_of(game_.libraries.begin(), game_.libraries.end(),
                       [&](const GameLibrary& library) { return sameName(library.path, path); });
}

bool GameReading::waitsForAPlugin() const {
    for (const InstalledPluginFacts& installed : facts_.installed) {
        if (installed.notLoaded != NotLoadedReason::None || isLoaded(installed)) continue;
        const bool otherCopy =
            std::any_of(game_.libraries.begin(), game_.libraries.end(),
                        [&](const GameLibrary& library) { return library.plugin == installed.plugin; });
        if (!otherCopy) return true;
    }
    return false;
}

bool GameReading::startedElsewhere() const {
    if (game_.currentFolder.empty() || gameFolder_.empty()) return false;
    return !sameName(withSeparator(finalPath(game_.currentFolder)), gameFolder_);
}

void GameReading::tellPlugins() {
    ProcessView view;
    void* const process = game_.process;
    view.read = [process](std::uint32_t address, std::uint8_t* bytes, std::size_t count) {
        return readProcessMemory(process, address, bytes, count);
    };
    view.game = game_.image;
    for (const GameLibrary& library : game_.libraries) {
        view.libraries.push_back(library.unloaded ? AddressRange{} : library.range);
    }
    for (const std::wstring& plugin : loadedPlugins()) {
        std::vector<std::size_t> own;
        for (std::size_t i = 0; i < game_.libraries.size(); ++i) {
            const GameLibrary& library = game_.libraries[i];
            if (library.plugin == plugin && !library.unloaded) own.push_back(i);
        }
        tellPlugin(plugin, own, view);
    }
}

void GameReading::tellPlugin(const std::wstring& plugin, const std::vector<std::size_t>& own,
                             const ProcessView& view) {
    // With two copies loaded, the one whose code the game's places lead into: the later one
    // writes over the earlier.
    std::size_t inPlace = own.front();
    if (own.size() > 1) {
        std::size_t most = 0;
        for (const std::size_t copy : own) {
            const GaitwiseSettingsFacts settings = gaitwiseSettings(facts_, game_.libraries[copy].path);
            std::size_t ours = 0;
            for (const PatchSite& site : patchSites()) {
                if (plugin != site.plugin || !writesSite(site, settings.applied)) continue;
                ours += readSite(site, settings.applied, view, {copy}).state == SiteState::Ours;
            }
            if (ours > most) {
                most = ours;
                inPlace = copy;
            }
        }
    }
    const GameLibrary& named = game_.libraries[inPlace];
    const std::wstring name = fileNameOf(named.path);
    const std::wstring loaded = name + L": loaded from " + placeOf(named.path);
    const GaitwiseSettingsFacts settings = gaitwiseSettings(facts_, named.path);
    if (!facts_.executableIsUs10) {
        report_.note(loaded + L", but it changes nothing: " + game_.executable +
                     L" is not version 1.0 US (see above).");
        return;
    }
    if (plugin == kSettingsPlugin && settings.source == SettingsSource::SwitchNotANumber) {
        report_.note(loaded + L", but it changes nothing: a switch in its Gaitwise.ini is not a whole number "
                              L"(see above).");
        return;
    }
    const PluginPatches patches = readPluginPatches(plugin, settings.applied, view, own);
    if (patches.written == 0) {
        report_.note(loaded + (settings.source == SettingsSource::NoFile
                                   ? L"; it changes nothing, as it finds no Gaitwise.ini beside it (see above)."
                                   : L"; it changes nothing, as its Gaitwise.ini keeps everything as in the game."));
        return;
    }
    if (!patches.missing.empty()) {
        std::vector<std::wstring> places;
        for (const std::uint32_t site : patches.missing) places.push_back(hexText(site));
        report_.problem(loaded + L", but its changes to the game are missing at " + listed(places) + L": this " +
                            game_.executable + L" may be changed there.",
                        L"Reinstall the game's " + game_.executable + L", version 1.0 US.");
    }
    if (!patches.foreignSites.empty()) {
        std::vector<std::wstring> others;
        for (std::size_t i = 0; i < patches.foreignSites.size(); ++i) {
            const GameLibrary& other = game_.libraries[patches.foreignLibraries[i]];
            others.push_back(fileNameOf(other.path) + L" (in " + placeOf(other.path) + L") at " +
                             hexText(patches.foreignSites[i]));
        }
        report_.problem(loaded + L", but another library changed the same places of the game after it: " +
                            listed(others) + L", so " + name + L" may not work there.",
                        L"If it does not work in play, keep only one of the two.");
    }
    if (patches.missing.empty() && patches.foreignSites.empty()) {
        report_.ok(loaded + L"; its changes to the game are in place" +
                   (patches.lateCallsPending
                        ? L" (the two texts it moves are changed once the game starts drawing, which it had not "
                          L"yet)."
                        : L"."));
    }
}

void GameReading::tellLibraries(bool complete, bool cutShort) {
    for (const GameLibrary& library : game_.libraries) {
        if (!library.plugin.empty() || !endsWithName(library.path, kPluginExtension)) continue;
        if (library.unloaded) {
            report_.note(fileNameOf(library.path) + L" (from " + placeOf(library.path) +
                         L") was loaded and unloaded again, so it is not in the game; not one of these plug-ins.");
        } else {
            report_.note(fileNameOf(library.path) + L": loaded from " + placeOf(library.path) +
                         L"; not one of these plug-ins.");
        }
    }
    for (const std::wstring& plugin : loadedPlugins()) {
        std::vector<std::wstring> copies;
        for (const GameLibrary& library : game_.libraries) {
            if (library.plugin == plugin && !library.unloaded) {
                copies.push_back(fileNameOf(library.path) + L" from " + placeOf(library.path));
            }
        }
        if (copies.size() > 1) {
            const std::wstring times =
                copies.size() == 2 ? std::wstring(L"twice") : std::to_wstring(copies.size()) + L" times";
            report_.problem(plugin + kPluginExtension + L" was loaded " + times + L": " + listed(copies) + L".",
                            L"Keep one of them and delete the others.");
        }
    }
    for (const GameLibrary& library : game_.libraries) {
        if (library.plugin.empty() || !library.unloaded) continue;
        report_.problem(fileNameOf(library.path) + L" (from " + placeOf(library.path) +
                            L") was loaded and unloaded again while the game started, so it does nothing in play.",
                        L"Start the game without the program that unloads it (a mod manager or another loader).");
    }
    if (!complete) return;
    const bool elsewhere = startedElsewhere();
    std::vector<std::wstring> missedThere;  // game folder plug-ins a start elsewhere explains
    for (const InstalledPluginFacts& installed : facts_.installed) {
        if (isLoaded(installed)) continue;
        const std::wstring& path = installedPaths_[std::size_t(&installed - facts_.installed.data())];
        const auto other =
            std::find_if(game_.libraries.begin(), game_.libraries.end(), [&](const GameLibrary& library) {
                return library.plugin == installed.plugin && !library.unloaded;
            });
        const std::wstring what = installed.shown + L": the game never loaded it";
        if (other != game_.libraries.end()) {
            report_.note(what + L"; it loaded " + fileNameOf(other->path) + L" from " + placeOf(other->path) +
                         L" instead.");
        } else if (installed.notLoaded != NotLoadedReason::None) {
            // The file report above has said so, and counted it where it is a fault.
            report_.note(what + L": " + reasonText(installed, placeOf(path)));
        } else if (cutShort) {
            report_.note(installed.shown + L": the game had not loaded it yet when this check ended it (see above).");
        } else if (elsewhere && placeOf(path) == L"the game folder") {
            missedThere.push_back(fileNameOf(path));
            report_.note(what + L", as the game was started in another folder (see below).");
        } else if (placeOf(path) == L"the game folder") {
            report_.problem(what + L", though the file report above finds a loader that loads it, so it does nothing.",
                            L"Install the ASI loader again as its instructions say; if the game still does not load "
                            L"it, the loader is not one this check knows.");
        } else {
            report_.problem(what + L", so it does nothing.",
                            L"Move it" +
                                std::wstring(installed.plugin == kSettingsPlugin ? L" and its Gaitwise.ini" : L"") +
                                L" into the game folder, where every ASI loader looks for plug-ins.");
        }
    }
    if (!elsewhere) return;
    const std::wstring started = game_.executable + L" was started in " + game_.currentFolder +
                                 L" (a shortcut's \"Start in\"?), not in the game folder";
    if (missedThere.empty()) {
        report_.note(started + L"; every plug-in it should load is loaded all the same.");
    } else {
        report_.problem(started + L", so its loader, which looks for .asi files in the folder the game is started "
                                  L"in, did not find " + listed(missedThere) + L".",
                        L"Change it to the game folder, " + gameFolder_ + L", or start the game from there.");
    }
}

}  // namespace installcheck
