#pragma once
// Every plug-in the build makes, as the tests that take them all see it. The list comes from
// the build (each add_plugin), and each entry from that plug-in's own test-side host
// description (`<name>_host::underTest()` in tests/<name>/), so a new plug-in is in every
// cross-plug-in test as soon as it is built and described; built but not described, the
// driver does not link.

#include "simulated_host.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plugin_list {

// One hook path run over and over by the allocation tests.
struct HotPath {
    const char* name;
    void (*prepare)(sim::HostStack& stack);  // once, after loading; may be null
    sim::SiteExit (*run)(sim::HostStack& stack, int pass);
    // Whether `passes` runs did the path's work (a counter that saw nothing because nothing
    // ran would prove nothing).
    testing::AssertionResult (*didItsWork)(int passes);
};

struct PluginUnderTest {
    const char* name;  // the library is <name>.asi
    bool shipped;      // false: built and tested, never put into dist/

    // The host byte ranges it writes while loading.
    std::vector<sim::ByteRange> loadSites;
    // Host data its hooks change on purpose or through the host's own routines; every other
    // byte of the host range is code and data only its patches touch.
    std::vector<sim::ByteRange> hostDataTheHooksChange;

    // Original bytes at all its sites, exits, stand-ins, objects; resets its records. The
    // hosts of all plug-ins use disjoint memory, so all of them can be seeded together.
    void (*seedHost)();
    // The settings file to put beside it (name and content), as a player installs it with
    // every option switched on; null when it reads none.
    const char* settingsFileName;
    const char* settings;

    // Runs its hooks once each through the host's sites and checks what they did.
    testing::AssertionResult (*behaves)(sim::HostStack& stack);
    std::vector<HotPath> hotPaths;
};

// In the build's order.
const std::vector<const PluginUnderTest*>& plugins();
const PluginUnderTest& plugin(const std::string& name);

// Seeds the hosts of every plug-in on the list and the other library's routine.
void seedAllHosts();

// The plug-in's files as a player installs them: its library in a folder of its own with its
// settings file beside it, when it has one (removed again when destroyed), else the build's
// library where it lies.
class InstalledPlugin {
public:
    explicit InstalledPlugin(const PluginUnderTest& plugin);
    ~InstalledPlugin();
    InstalledPlugin(const InstalledPlugin&) = delete;
    InstalledPlugin& operator=(const InstalledPlugin&) = delete;

    const PluginUnderTest& plugin() const { return plugin_; }
    const std::string& libraryPath() const { return libraryPath_; }

private:
    const PluginUnderTest& plugin_;
    std::string folder_;
    std::string libraryPath_;
};

// The plug-in's library loaded from such an installation (one of its own, or one that
// outlives it, for loading the same files again and again), unloaded when destroyed.
class LoadedPlugin {
public:
    explicit LoadedPlugin(const PluginUnderTest& plugin);
    explicit LoadedPlugin(const InstalledPlugin& installed);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    const PluginUnderTest& plugin() const { return plugin_; }
    HMODULE handle() const;
    // The notification of the process's end, while the library stays mapped.
    void notifyProcessExit() { library_->notifyProcessExit(); }

private:
    const PluginUnderTest& plugin_;
    std::unique_ptr<InstalledPlugin> ownInstallation_;
    std::unique_ptr<sim::PluginLibrary> library_;
};

// ---- Another library ------------------------------------------------------------------

// A host routine of another library: counts its calls and returns kForeignResult.
constexpr std::uintptr_t kForeignRoutine = 0x5B8000;
constexpr std::uint32_t kForeignResult = 0xF0F0F0F0;
std::size_t foreignCalls();
// Writes E8 or E9 at `site` towards kForeignRoutine.
void seedForeignBranch(std::uintptr_t site, std::uint8_t opcode);
// Another library's detour over a host CALL: a jump at `site` to its own code, which calls
// `hostRoutine` in the CALL's place and jumps back behind the site.
void seedForeignDetour(std::uintptr_t site, std::uintptr_t hostRoutine);

}  // namespace plugin_list
