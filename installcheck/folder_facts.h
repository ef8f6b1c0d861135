#pragma once
// What the file report found in a game folder that the watch goes on from: the game's
// executable and whether it is 1.0 US, where each shipped plug-in is installed, and the
// settings each gaitwise.asi applies from its Gaitwise.ini. checkGameFolder fills it.

#include "move_settings.h"

#include <string>
#include <vector>

namespace installcheck {

// Why the file report finds that no loader loads a plug-in's file, in its own words above.
enum class NotLoadedReason {
    None,                // a loader loads it
    NoLoader,            // there is no loader
    FolderNotRead,       // no loader reads its folder
    LoaderLoadsNothing,  // the loader that reads it loads nothing
    Switch,              // a loader's switch keeps it out
    Excluded,            // a line of a loader's list keeps it out, as the player meant
    OtherExecutablesFolder,  // it lies in the folder read only when the game starts by its other name
    LongNameNotAsi,      // found by its short name only, which the loader (or this one) skips
    SameNameLoaded,      // a file of the same name is loaded first
};

struct InstalledPluginFacts {
    std::wstring plugin;  // its name on the build's list, e.g. L"gaitwise"
    std::wstring path;    // full
    std::wstring shown;   // relative to the game folder, as the report names it: L"scripts\\gaitwise.asi"
    NotLoadedReason notLoaded = NotLoadedReason::None;
};

enum class SettingsSource {
    NoFile,            // no Gaitwise.ini the plug-in finds (or can open) beside it
    Read,              // read beside it
    SwitchNotANumber,  // read, and a switch that is not a whole number turns the plug-in off
};

// Gaitwise.ini as a gaitwise.asi at `pluginPath` applies it, read with the plug-in's own
// code.
struct GaitwiseSettingsFacts {
    std::wstring pluginPath;  // full
    SettingsSource source = SettingsSource::NoFile;
    gaitwise::MoveSettings applied;  // the game's own values unless Read
};

struct FolderFacts {
    std::wstring gameFolder;  // full, ending in '\'
    std::wstring executable;  // full path of the game's executable the report named; empty
                              // when there is none that it could read as a program
    bool executableIsUs10 = false;
    std::vector<InstalledPluginFacts> installed;
    std::vector<GaitwiseSettingsFacts> settings;  // one per installed gaitwise.asi
};

// The executable the report named, read as a program: 1.0 US or another version.
void recordExecutable(FolderFacts& facts, const std::wstring& path, bool isUs10);

// A shipped plug-in installed at `path`; for gaitwise.asi its settings are read beside it.
void recordInstalledPlugin(FolderFacts& facts, const std::wstring& plugin, const std::wstring& path,
                           const std::wstring& shown);

// The settings the gaitwise.asi at `pluginPath` applies: the report's, or read now the
// same way for a copy the report did not look at.
GaitwiseSettingsFacts gaitwiseSettings(const FolderFacts& facts, const std::wstring& pluginPath);

}  // namespace installcheck
