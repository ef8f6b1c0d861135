#pragma once
// The host as gaitwise.asi sees it, inside the simulated host: the host's bytes at every
// site the plug-in may write, the exits at its continuations, the character, its move
// record and input object the hooks read, the frame time step, a stand-in for the host's
// run request test and a pass through either hook. And the shipped gaitwise.asi as a
// player installs it: copied into a folder of its own with the chosen Gaitwise.ini beside
// it, loaded from there. Every address and offset of the game that the gaitwise tests and
// the benchmark use is named here and nowhere else.

#include "host_values.h"
#include "plugin_list.h"
#include "settings_text.h"
#include "simulated_host.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gaitwise_host {

using Bytes = std::vector<std::uint8_t>;

// Host sites the plug-in may write, and the host bytes seeded there.
constexpr std::uintptr_t kWalkHookSite = 0x688466;
constexpr std::size_t kWalkHookLength = 5;
constexpr std::uintptr_t kWalkSpeedConstant = 0x688481;  // float 1.0
constexpr std::uintptr_t kSprintHookSite = 0x60B28F;
constexpr std::size_t kSprintHookLength = 18;
constexpr std::uintptr_t kBlendProgressOperand = 0x688522;
constexpr std::uintptr_t kHostBlendProgress = 0x858C2C;  // the operand's float
constexpr float kBuiltInBlendProgress = 0.07f;            // the host's own, seeded there
// The blend-speed constants in host order: S, S, S, -S, S/2, S/2, -S/2.
constexpr std::uintptr_t kBlendSpeedConstants[] = {0x60B279, 0x60AE23, 0x60AD40, 0x60AF1B,
                                                   0x60B2B0, 0x60B2DD, 0x60B2E4};

// Continuations of the two hooks.
constexpr std::uintptr_t kBehindWalkCall = 0x68846B;  // must never be reached
constexpr std::uintptr_t kMoveAmountKept = 0x688487;
constexpr std::uintptr_t kMoveAmountLowered = 0x68849C;
constexpr std::uintptr_t kBehindSprintRange = 0x60B2A1;

constexpr std::uintptr_t kRunRequestTest = 0x5407A0;
constexpr std::uintptr_t kFrameTimeStep = 0xB7CB5C;   // float
// The time step of a frame at the host's own rate, which the sprint step divides by.
constexpr float kFullTimeStep = 1.66666f;

// The hooks' host objects, in otherwise unused host memory.
constexpr std::uintptr_t kCharacter = 0x960000;   // ESI at both sites
constexpr std::uintptr_t kMoveRecord = 0x961000;  // the character's pointer at kMoveRecordOffset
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
// time step of kFullTimeStep and a run request test that answers "no" (and counts its
// calls).
void seedHost();

// What the hooks read, changed after seedHost.
void setRunStateIndex(std::uint32_t index);  // of the character
void setRunIntent(float intent);             // in the move record
void setBlendValue(float value);             // in the move record
void setWalkRequest(std::uint16_t request);  // in the input object
void setTimeStep(float timeStep);
float blendValue();

// EAX as the host's run request test leaves it: only AL is the answer.
constexpr std::uint32_t kNoRunRequest = 0xFFFFFF00;
constexpr std::uint32_t kRunRequest = 0x00000001;
// The run request test's result from now on; how often it was asked since the last
// clearRunRequests (or seedHost), and on which object it was asked last.
void setRunRequestResult(std::uint32_t eax);
std::size_t runRequestsAsked();
std::uint32_t lastRunRequestObject();
void clearRunRequests();

// The host's registers at either site: distinct values with the arithmetic flags `flags`,
// ESI the character, EBX the input object.
sim::Registers hostRegisters(const sim::HostStack& stack, std::uint32_t flags = 0);

// One pass through the walk hook with move amount `moveAmount` on the host's stack, and one
// through the sprint fix, each entered with hostRegisters(stack, flags).
sim::SiteExit walkPass(sim::HostStack& stack, float moveAmount, std::uint32_t flags = 0);
sim::SiteExit sprintPass(sim::HostStack& stack, std::uint32_t flags = 0);

// The plug-in's file and the settings file it reads beside itself.
constexpr const char* kPluginFile = "gaitwise.asi";
constexpr const char* kSettingsFile = "Gaitwise.ini";

class InstalledPlugin {
public:
    // `settings`: the content of Gaitwise.ini beside the plug-in; none when absent.
    // `folderName`: when given, the plug-in's folder is a subfolder of that name inside the
    // fresh temporary folder, created, filled and loaded through the wide API, so that it
    // may be named in letters the ANSI code page lacks.
    explicit InstalledPlugin(const std::optional<std::string>& settings,
                             const std::wstring& folderName = {});
    ~InstalledPlugin();
    InstalledPlugin(const InstalledPlugin&) = delete;
    InstalledPlugin& operator=(const InstalledPlugin&) = delete;

    const std::wstring& folder() const { return folder_; }
    HMODULE handle() const { return library_->handle(); }
    // Whether `address` lies inside the loaded plug-in's image.
    bool contains(std::uintptr_t address) const;

private:
    std::string temporaryFolder_;
    std::wstring folder_;  // ends with '\'
    std::unique_ptr<sim::PluginLibrary> library_;
};

// The sample settings file that ships beside the plug-in.
std::string sampleSettings();

const plugin_list::PluginUnderTest& underTest();

}  // namespace gaitwise_host
