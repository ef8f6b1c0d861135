/*
 * Fills and queries the facts that outlive the file report. Recording a gaitwise plug-in also
 * reads its settings at once, so a later gaitwiseSettings call for that path returns the stored
 * result, and any other path is read on demand.
 */
#include "folder_facts.h"

#include "game_files.h"
#include "settings_file.h"


namespace installcheck {
namespace {

constexpr wchar_t kSettingsPlugin[] = L"gaitwise";
constexpr char kSettingsFileName[] = "Gaitwise.ini";

// What the plug-in itself does at the game's start: Gaitwise.ini beside it, the five
// settings read; a switch that is not a whole number turns it off.
GaitwiseSettingsFacts readBeside(const std::wstring& pluginPath) {
    GaitwiseSettingsFacts facts;
    facts.pluginPath = pluginPath;
    const std::wstring path = gaitwise::settingsPathFor(pluginPath, gaitwise::wideFromUtf8(kSettingsFileName));
    std::string content;
    // Leaves the defaults in place, with NoFile as the source.
    if (!gaitwise::readSettingsText(path, content)) return facts;
    const gaitwise::MoveSettingsReading reading =
        gaitwise::readMoveSettings(gaitwise::SettingsFile(gaitwise::utf8FromWide(path), content));
    if (reading.error == gaitwise::NumberError::None) {
        facts.applied = reading.settings;
        facts.source = SettingsSource::Read;
    } else {
        // The values read are dropped here: `applied` keeps its defaults, and only the source
        // tells this case from a missing file.
        facts.source = SettingsSource::SwitchNotANumber;
    }
    return facts;
}

}  // namespace

void recordExecutable(FolderFacts& facts, const std::wstring& path, bool isUs10) {
    facts.executable = path;
    facts.executableIsUs10 = isUs10;
}

void recordInstalledPlugin(FolderFacts& facts, const std::wstring& plugin, const std::wstring& path,
                           const std::wstring& shown) {
    facts.installed.push_back({plugin, path, shown});
    if (sameName(plugin, kSettingsPlugin)) facts.settings.push_back(readBeside(path));
}

GaitwiseSettingsFacts gaitwiseSettings(const FolderFacts& facts, const std::wstring& pluginPath) {
    for (const GaitwiseSettingsFacts& settings : facts.settings) {
        if (sameName(settings.pluginPath, pluginPath)) return settings;
    }
    // The result isn't stored, because `facts` is constant here; each further call for such a path
    // reads the file again.
    return readBeside(pluginPath);
}

}  // namespace installcheck
