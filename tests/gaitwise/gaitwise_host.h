#pragma once
// The host as gaitwise.asi sees it, inside the simulated host: the host's bytes at every
// site the plug-in may write, the exits at its continuations, the character, its move
// record and input object the hooks read, the frame time step, and a stand-in for the
// host's run request test. And the shipped gaitwise.asi as a player installs it: copied
// into a folder of its own with the chosen Gaitwise.ini beside it, loaded from there.

#include "plugin_list.h"
#include "simulated_host.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gaitwise_host {

using Bytes = std::vector<std::uint8_t>;

// Host sites the plug-in may write, and the host bytes seeded there.
constexpr std::uintptr_t kWalkHookSite = 0x688466;      // 5 bytes
constexpr std::uintptr_t kWalkSpeedConstant = 0x688481;  // float 1.0
constexpr std::uintptr_t kSprintHookSite = 0x60B28F;     // 18 bytes
constexpr std::uintptr_t kBlendProgressOperand = 0x688522;
constexpr std::uintptr_t kHostBlendProgress = 0x858C2C;  // the host's own 0.07, seeded there
// The blend-speed constants in host order: S, S, S, -S, S/2, S/2, -S/2.
constexpr std::uintptr_t kBlendSpeedConstants[] = {0x60B279, 0x60AE23, 0x60AD40, 0x60AF1B,
                                                   0x60B2B0, 0x60B2DD, 0x60B2E4};

// Continuations of the two hooks.
constexpr std::uintptr_t kBehindWalkCall = 0x68846B;  // must never be reached
constexpr std::uintptr_t kMoveAmountKept = 0x688487;
constexpr std::uintptr_t kMoveAmountLowered = 0x68849C;
constexpr std::uintptr_t kBehindSprintRange = 0x60B2A1;

constexpr std::uintptr_t kRunRequestTest = 0x5407A0;
constexpr std::uintptr_t kFrameTimeStep = 0xB7CB5C;

// The hooks' host objects, in otherwise unused host memory.
constexpr std::uintptr_t kCharacter = 0x960000;   // ESI at both sites
constexpr std::uintptr_t kMoveRecord = 0x961000;  // what [ESI+0x480] points at
constexpr std::uintptr_t kInput = 0x962000;       // EBX at the walk site
constexpr std::uint32_t kMoveRecordOffset = 0x480;
constexpr std::uint32_t kRunStateIndexOffset = 0x598;
constexpr std::uint32_t kRunIntentOffset = 0x1C;    // float in the move record
constexpr std::uint32_t kBlendValueOffset = 0x14;   // float in the move record
constexpr std::uint32_t kWalkRequestOffset = 0x2A;  // 16 bits in the input object
constexpr std::int32_t kMoveAmountOffset = 0x3C;    // float on the host's stack at the walk site

struct SeededSite {
    std::uintptr_t address;
    Bytes bytes;
};

// All eleven sites with their seeded bytes.
const std::vector<SeededSite>& seededSites();

// Writes the seeded bytes, the exits at the continuations, and gives the code pages
// PAGE_EXECUTE_READ as the game's loader does; the character with run state index 0, its
// move record with run intent 0 and blend value 0, an input object asking for no walk, a
// time step of 1.66666 and a run request test that answers "no" (and counts its calls).
void seedHost();

// EAX as the host's run request test leaves it: only AL is the answer.
constexpr std::uint32_t kNoRunRequest = 0xFFFFFF00;
constexpr std::uint32_t kRunRequest = 0x00000001;
// The run request test's result from now on; how often it was asked since the last
// clearRunRequests (or seedHost), and on which object it was asked last.
void setRunRequestResult(std::uint32_t eax);
std::size_t runRequestsAsked();
std::uint32_t lastRunRequestObject();
void clearRunRequests();

// Every patch on: both hooks, the walk speed 0.6, the blend speed constants and the blend
// progress operand.
extern const char* const kAllPatchesSettings;
constexpr float kAllPatchesWalkSpeed = 0.6f;

// One pass through the walk hook with move amount `moveAmount`, and one through the sprint
// fix, with the host's registers (ESI the character, EBX the input object).
sim::SiteExit walkPass(sim::HostStack& stack, float moveAmount);
sim::SiteExit sprintPass(sim::HostStack& stack);
float blendValue();

std::uint32_t floatBits(float value);
Bytes floatBytes(float value);
Bytes wordBytes(std::uint32_t value);

class InstalledPlugin {
public:
    // `settings`: the content of Gaitwise.ini beside the plug-in; none when absent.
    explicit InstalledPlugin(const std::optional<std::string>& settings);
    ~InstalledPlugin();
    InstalledPlugin(const InstalledPlugin&) = delete;
    InstalledPlugin& operator=(const InstalledPlugin&) = delete;

    const std::string& folder() const { return folder_; }
    HMODULE handle() const { return library_->handle(); }
    // Whether `address` lies inside the loaded plug-in's image.
    bool contains(std::uintptr_t address) const;

private:
    std::string folder_;
    std::unique_ptr<sim::PluginLibrary> library_;
};

// The sample settings file that ships beside the plug-in.
std::string sampleSettings();

const plugin_list::PluginUnderTest& underTest();

}  // namespace gaitwise_host
