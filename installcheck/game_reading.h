#pragma once
// What the watch and the reading of a running game tell of one game process, in the same
// lines: each .asi file it loaded and from where, what became of each shipped plug-in (its
// changes in place, none and why, or another library's over them), the installed plug-ins
// it never loaded and why, copies loaded twice, libraries loaded and unloaded again, and
// the folder it was started in.

#include "folder_facts.h"
#include "game_process.h"
#include "report.h"

#include <string>
#include <vector>

namespace installcheck {

// One game process as the watch saw it start or as it runs.
struct GameSeen {
    void* process = nullptr;  // readable (PROCESS_VM_READ) while it runs
    AddressRange image;
    std::wstring executable;     // its file name
    std::wstring currentFolder;  // the folder it was started in, ending in '\'; empty when unknown
    std::vector<GameLibrary> libraries;  // in load order
};

class GameReading {
public:
    GameReading(const FolderFacts& facts, GameSeen& game, Report& report);

    // While the game still runs: what each shipped plug-in it loaded did to the game.
    void tellPlugins();

    // The .asi files of others, copies loaded twice, libraries unloaded again; with
    // `complete`, also each installed plug-in the game never loaded and why; with
    // `cutShort`, the game was ended while a loader might still have loaded more.
    void tellLibraries(bool complete, bool cutShort = false);

    // Which .asi files it loaded (unloaded ones left out): "no .asi file", "a.asi and b.asi".
    std::wstring asiFilesLoadedText() const;

    // The library (or the executable) holding `address`.
    std::wstring placeOfAddress(std::uint32_t address) const;

    // "the game folder", "scripts\" inside it, or the whole folder elsewhere.
    std::wstring placeOf(const std::wstring& path) const;

    // Installed plug-ins that the file report finds a loader loads and that are not loaded
    // yet: the watch waits for them.
    bool waitsForAPlugin() const;

private:
    bool isLoaded(const InstalledPluginFacts& installed) const;
    std::vector<std::wstring> loadedPlugins() const;
    void tellPlugin(const std::wstring& plugin, const std::vector<std::size_t>& own, const ProcessView& view);
    bool startedElsewhere() const;

    const FolderFacts& facts_;
    GameSeen& game_;
    Report& report_;
    std::wstring gameFolder_;
    std::vector<std::wstring> installedPaths_;  // facts_.installed's, as the file system names them
};

}  // namespace installcheck
