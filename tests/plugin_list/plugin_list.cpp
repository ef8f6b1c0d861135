/*
 * Copies plug-ins into temporary folders, loads them from there, and writes another library's
 * branches into the simulated host. A loaded plug-in either owns its installation or borrows one
 * that must outlive it. The foreign routine and its call counter are shared by all tests, so
 * seeding the hosts again also starts the count anew.
 */
#include "plugin_list.h"

#include <stdexcept>

namespace plugin_list {

namespace {

std::size_t foreignCallCount = 0;

std::uint32_t __cdecl foreignRoutine() {
    ++foreignCallCount;
    return kForeignResult;
}

}  // namespace

const PluginUnderTest& plugin(const std::string& name) {
    for (const PluginUnderTest* entry : plugins()) {
        if (name == entry->name) return *entry;
    }
    throw std::logic_error("no plug-in " + name + " on the list");
}

void seedAllHosts() {
    for (const PluginUnderTest* entry : plugins()) entry->seedHost();
    sim::installStandIn(kForeignRoutine, &foreignRoutine);
    foreignCallCount = 0;
}

InstalledPlugin::InstalledPlugin(const PluginUnderTest& plugin)
    : plugin_(plugin), libraryPath_(sim::pluginPath(plugin.name)) {
    // Without a settings file folder_ stays empty, which tells the destructor that libraryPath_ is
    // the build's own library and must not be deleted.
    if (plugin.settingsFileName == nullptr) return;
    folder_ = sim::makeTemporaryFolder();
    const std::string path = folder_ + plugin.name + ".asi";
    if (!CopyFileA(libraryPath_.c_str(), path.c_str(), FALSE)) throw std::runtime_error("cannot copy " + libraryPath_);
    sim::writeFile(folder_ + plugin.settingsFileName, plugin.settings);
    libraryPath_ = path;
}

InstalledPlugin::~InstalledPlugin() {
    if (folder_.empty()) return;
    DeleteFileA((folder_ + plugin_.settingsFileName).c_str());
    DeleteFileA(libraryPath_.c_str());
    RemoveDirectoryA(folder_.c_str());
}

LoadedPlugin::LoadedPlugin(const PluginUnderTest& plugin)
    : plugin_(plugin), ownInstallation_(std::make_unique<InstalledPlugin>(plugin)),
      library_(std::make_unique<sim::PluginLibrary>(ownInstallation_->libraryPath())) {}

LoadedPlugin::LoadedPlugin(const InstalledPlugin& installed)
    : plugin_(installed.plugin()), library_(std::make_unique<sim::PluginLibrary>(installed.libraryPath())) {}

// The library goes first, because Windows does not delete the file of a DLL that is still mapped.
LoadedPlugin::~LoadedPlugin() { library_.reset(); }

HMODULE LoadedPlugin::handle() const { return library_->handle(); }

std::size_t foreignCalls() { return foreignCallCount; }

void seedForeignBranch(std::uintptr_t site, std::uint8_t opcode) {
    sim::writeBytes(site, {opcode});
    // The displacement counts from the end of the five-byte branch: at site 0x53C077 it is
    // 0x5B8000 - 0x53C07C = 0x7BF84.
    sim::poke<std::uint32_t>(site + 1, kForeignRoutine - (site + 5));
}

void seedForeignDetour(std::uintptr_t site, std::uintptr_t hostRoutine) {
    // Each site gets its own piece of the other library's code.
    const std::uintptr_t code = kForeignRoutine + 0x100 + (site & 0xFFF);
    // Site 0x53C077 gets its code at 0x5B8177. CALL and jump take ten bytes there, so sites seeded
    // together need low 12 bits at least ten apart.
    sim::seedCall(code, hostRoutine);
    sim::seedJump(code + 5, site + 5);
    sim::seedJump(site, code);
}

}  // namespace plugin_list
