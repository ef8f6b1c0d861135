// The watch's table of the places each shipped plug-in changes (installcheck/patch_sites.h),
// held to what the real plug-ins write in the simulated host: each loaded with the settings
// that switch everything on, and gaitwise.asi with each group of its settings as well. Every
// host byte a plug-in changes lies in a place of the table that those settings make it
// write, every such place reads as the plug-in's change, and every place of the table is
// the plug-in's change in one of them. So a place the plug-ins start writing, or stop
// writing, fails here until the table follows.

#include "patch_sites.h"
#include "plugin_list.h"
#include "settings_file.h"
#include "settings_text.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using installcheck::PatchForm;
using installcheck::PatchSite;
using installcheck::SiteState;

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

const char* stateName(SiteState state) {
    switch (state) {
    case SiteState::Ours: return "the plug-in's change";
    case SiteState::GamesOwn: return "the game's own branch";
    case SiteState::Foreign: return "another library's";
    case SiteState::Other: break;
    }
    return "something else";
}

// The plug-in's library loaded from a folder of its own, with `settings` (when not empty)
// beside it as its settings file.
class LoadedWith {
public:
    LoadedWith(const plugin_list::PluginUnderTest& plugin, const std::string& settings)
        : folder_(sim::makeTemporaryFolder()), path_(folder_ + plugin.name + ".asi") {
        if (!CopyFileA(sim::pluginPath(plugin.name).c_str(), path_.c_str(), FALSE)) {
            throw std::runtime_error("cannot copy " + path_);
        }
        if (plugin.settingsFileName != nullptr && !settings.empty()) {
            settingsPath_ = folder_ + plugin.settingsFileName;
            sim::writeFile(settingsPath_, settings);
        }
        library_ = std::make_unique<sim::PluginLibrary>(path_);
    }
    ~LoadedWith() {
        library_.reset();
        if (!settingsPath_.empty()) DeleteFileA(settingsPath_.c_str());
        DeleteFileA(path_.c_str());
        RemoveDirectoryA(folder_.c_str());
    }

    installcheck::AddressRange range() const {
        const auto base = reinterpret_cast<std::uintptr_t>(library_->handle());
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        return {std::uint32_t(base), std::uint32_t(base + nt->OptionalHeader.SizeOfImage)};
    }

private:
    std::string folder_;
    std::string path_;
    std::string settingsPath_;
    std::unique_ptr<sim::PluginLibrary> library_;
};

installcheck::ProcessView viewOf(const LoadedWith& loaded) {
    installcheck::ProcessView view;
    view.read = [](std::uint32_t address, std::uint8_t* bytes, std::size_t count) {
        SIZE_T got = 0;
        return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(std::uintptr_t(address)), bytes,
                                 count, &got) &&
               got == count;
    };
    const sim::HostRange host = sim::hostRange();
    view.game = {std::uint32_t(host.begin), std::uint32_t(host.end)};
    view.libraries = {loaded.range()};
    return view;
}

std::vector<const PatchSite*> sitesOf(const std::string& plugin) {
    std::vector<const PatchSite*> sites;
    for (const PatchSite& site : installcheck::patchSites()) {
        if (site.plugin == wide(plugin)) sites.push_back(&site);
    }
    return sites;
}

struct Settings {
    const char* name;
    std::string text;  // the settings file beside the plug-in; empty for none
};

// Each group of gaitwise.asi's settings on its own; the list's own settings switch them all on.
std::vector<Settings> settingsToLoadWith(const plugin_list::PluginUnderTest& plugin) {
    std::vector<Settings> settings = {{"every switch on", plugin.settings ? plugin.settings : ""}};
    if (plugin.settingsFileName == nullptr) return settings;
    for (const char* lines : {"WalkByDefault=0\nWalkSpeed=0.6\n", "WalkByDefault=1\n", "FixForcedWalkSprint=1\n",
                              "AnimBlendSpeed=0.5\n", "BlendProgress=3\n", "WalkByDefault=0\n"}) {
        settings.push_back({lines, gaitwise_host::moveAnims(lines)});
    }
    settings.push_back({"no settings file", ""});
    return settings;
}

gaitwise::MoveSettings applied(const Settings& settings) {
    return gaitwise::readMoveSettings(gaitwise::SettingsFile("Gaitwise.ini", settings.text)).settings;
}

// Every byte changed since `before` lies in a place the plug-in writes with `move`, or in
// host data its hooks change on purpose.
void expectOnlyWrittenPlacesChanged(const plugin_list::PluginUnderTest& plugin, const gaitwise::MoveSettings& move,
                                    const std::vector<std::uint8_t>& before) {
    std::vector<sim::ByteRange> written = plugin.hostDataTheHooksChange;
    for (const PatchSite* site : sitesOf(plugin.name)) {
        if (installcheck::writesSite(*site, move)) written.push_back({site->address, site->length});
    }
    for (const std::uintptr_t address : sim::changedHostBytes(before, written)) {
        ADD_FAILURE() << plugin.name << " changed host byte 0x" << std::hex << address
                      << ", which lies in no place of the table it writes with these settings";
    }
}

TEST(WatchPatchSites, HoldWhatEachShippedPluginWrites) {
    for (const plugin_list::PluginUnderTest* plugin : plugin_list::plugins()) {
        if (!plugin->shipped) continue;
        SCOPED_TRACE(plugin->name);
        const std::vector<const PatchSite*> sites = sitesOf(plugin->name);
        ASSERT_FALSE(sites.empty()) << "the watch's table has no place of " << plugin->name;
        std::set<std::uint32_t> seenAsItsChange;
        for (const Settings& settings : settingsToLoadWith(*plugin)) {
            SCOPED_TRACE(settings.name);
            const gaitwise::MoveSettings move = applied(settings);
            plugin_list::seedAllHosts();
            const std::vector<std::uint8_t> before = sim::snapshotHostRange();
            LoadedWith loaded(*plugin, settings.text);
            const installcheck::ProcessView view = viewOf(loaded);
            const std::vector<std::size_t> own = {0};

            // Loaded: the places it writes at load are its change; a place written when the game
            // starts drawing still holds the game's own CALL; the others are left as they were.
            expectOnlyWrittenPlacesChanged(*plugin, move, before);
            for (const PatchSite* site : sites) {
                const SiteState state = installcheck::readSite(*site, move, view, own).state;
                if (site->form == PatchForm::LateCall) {
                    EXPECT_EQ(state, SiteState::GamesOwn) << "0x" << std::hex << site->address << " holds "
                                                          << stateName(state);
                } else if (installcheck::writesSite(*site, move)) {
                    EXPECT_EQ(state, SiteState::Ours) << "0x" << std::hex << site->address << " holds "
                                                      << stateName(state);
                    seenAsItsChange.insert(site->address);
                } else if (site->form != PatchForm::Value) {
                    // A value the settings leave as in the game reads like one it wrote.
                    EXPECT_NE(state, SiteState::Ours) << "0x" << std::hex << site->address;
                }
            }
            const installcheck::PluginPatches patches =
                installcheck::readPluginPatches(wide(plugin->name), move, view, own);
            EXPECT_TRUE(patches.missing.empty());
            EXPECT_TRUE(patches.foreignSites.empty());

            // Its hooks run once each, as the game runs into them: the late places are its
            // change now, and nothing else has changed.
            if (settings.text != (plugin->settings ? plugin->settings : "")) continue;
            sim::HostStack stack;
            ASSERT_TRUE(plugin->behaves(stack));
            expectOnlyWrittenPlacesChanged(*plugin, move, before);
            for (const PatchSite* site : sites) {
                if (site->form != PatchForm::LateCall) continue;
                EXPECT_EQ(installcheck::readSite(*site, move, view, own).state, SiteState::Ours)
                    << "0x" << std::hex << site->address;
                seenAsItsChange.insert(site->address);
            }
            EXPECT_FALSE(installcheck::readPluginPatches(wide(plugin->name), move, view, own).lateCallsPending);
        }
        for (const PatchSite* site : sites) {
            EXPECT_EQ(seenAsItsChange.count(site->address), 1u)
                << "0x" << std::hex << site->address << " is in the table, but " << plugin->name
                << " never wrote it";
        }
    }
}

// Each place of the table belongs to a plug-in that ships, and no two places overlap.
TEST(WatchPatchSites, BelongToShippedPluginsAndDoNotOverlap) {
    std::set<std::wstring> shipped;
    for (const plugin_list::PluginUnderTest* plugin : plugin_list::plugins()) {
        if (plugin->shipped) shipped.insert(wide(plugin->name));
    }
    const std::vector<PatchSite>& sites = installcheck::patchSites();
    for (const PatchSite& site : sites) {
        EXPECT_EQ(shipped.count(site.plugin), 1u) << "0x" << std::hex << site.address;
        EXPECT_GE(site.length, site.form == PatchForm::Value || site.form == PatchForm::Address ? 4u : 5u);
        for (const PatchSite& other : sites) {
            if (&other == &site) continue;
            EXPECT_TRUE(site.address + site.length <= other.address || other.address + other.length <= site.address)
                << std::hex << "0x" << site.address << " and 0x" << other.address;
        }
    }
}

}  // namespace
