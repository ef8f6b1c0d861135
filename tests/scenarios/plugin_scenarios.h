#pragma once
// Each plug-in's host as the tests that load several plug-ins at once need it: the host's
// own bytes at every site the plug-in writes, cheap stand-ins for the routines it calls,
// the objects it reads, and one check that the plug-in still behaves through its sites.
// The four hosts use disjoint memory, so all of them can be seeded together.

#include "simulated_host.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scenarios {

// A host byte range one plug-in may write.
struct Site {
    std::uintptr_t address;
    std::size_t length;
};

enum class Plugin { VehicleFire, Gaitwise, RainQuench, Speedometer };
constexpr Plugin kAllPlugins[] = {Plugin::VehicleFire, Plugin::Gaitwise, Plugin::RainQuench,
                                  Plugin::Speedometer};
const char* pluginName(Plugin plugin);

// The sites a plug-in writes while it loads (the speedometer's text patches come later,
// at the render start, and are listed separately).
const std::vector<Site>& loadSites(Plugin plugin);

// Seeds the host of every plug-in: original bytes at all their sites, exits, stand-ins,
// objects. Resets every stand-in's counters.
void seedAllHosts();

// The plug-in's library, loaded the way a player installs it (gaitwise with settings
// that switch every patch on, beside it in a folder of its own).
class LoadedPlugin {
public:
    explicit LoadedPlugin(Plugin plugin);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    Plugin plugin() const { return plugin_; }
    HMODULE handle() const;

private:
    Plugin plugin_;
    std::string folder_;
    std::unique_ptr<sim::PluginLibrary> library_;
};

// Runs the plug-in's hooks once each through the host's sites and checks the result: a
// started fire; a walk limited to WalkSpeed and a sprint blend step; a capture pass then a
// douse; a render start, a drawn frame and a shifted text.
testing::AssertionResult behaves(Plugin plugin, sim::HostStack& stack);

// ---- Per plug-in hosts ----------------------------------------------------------------

namespace vehicle_fire {
constexpr std::uintptr_t kSite = 0x6A710E;
constexpr std::uintptr_t kContinuation = 0x6A7114;
constexpr std::uintptr_t kVehicle = 0x940000;
constexpr std::uint32_t kKind = 7;
void setTarget(std::uint32_t target);
std::size_t fireStarts();
sim::SiteExit pass(sim::HostStack& stack);
}  // namespace vehicle_fire

namespace gait {
constexpr std::uintptr_t kWalkSite = 0x688466;
constexpr std::uintptr_t kMoveAmountKept = 0x688487;
constexpr std::uintptr_t kMoveAmountLowered = 0x68849C;
constexpr std::uintptr_t kSprintSite = 0x60B28F;
constexpr std::uintptr_t kBehindSprintRange = 0x60B2A1;
constexpr float kWalkSpeed = 0.6f;
// Every patch on: both hooks, the blend speed constants and the blend progress operand.
extern const char* const kAllPatchesSettings;
// One pass through the walk hook with move amount `moveAmount`, nobody asking to run.
sim::SiteExit walkPass(sim::HostStack& stack, float moveAmount);
sim::SiteExit sprintPass(sim::HostStack& stack);
float blendValue();
}  // namespace gait

namespace rain {
constexpr std::uintptr_t kSite = 0x53C077;
constexpr std::uintptr_t kSiteExit = 0x53C07C;
constexpr std::uintptr_t kHookedRoutine = 0x5A3000;
constexpr std::uint32_t kHookedResult = 0x5A3000AB;
void setRain(float amount);
std::size_t douses();
std::size_t hookedRoutineCalls();
sim::SiteExit pass(sim::HostStack& stack);
}  // namespace rain

namespace speedo {
// The text patches written at the render start.
const std::vector<Site>& textSites();
}  // namespace speedo

// Host data that the hooks change through the host's own routines or on purpose, in host
// memory (the stack is the test's): the sprint step's blend value and the shared quad the
// host's quad fill writes for the speedometer. All else in the host range is code and data
// only the plug-ins' patches touch.
const std::vector<sim::ByteRange>& hostDataTheHooksChange();

// A host routine of "another library": counts its calls and returns kForeignResult.
constexpr std::uintptr_t kForeignRoutine = 0x5B8000;
constexpr std::uint32_t kForeignResult = 0xF0F0F0F0;
std::size_t foreignCalls();
// Writes E8 or E9 at `site` towards kForeignRoutine.
void seedForeignBranch(std::uintptr_t site, std::uint8_t opcode);

// Another library's detour over a host CALL: a jump at `site` to its own code, which calls
// `hostRoutine` in the CALL's place and jumps back behind the site.
void seedForeignDetour(std::uintptr_t site, std::uintptr_t hostRoutine);

}  // namespace scenarios
