#pragma once
// The shipped gaitwise.asi as a player installs it: copied into a folder of its own with
// the chosen Gaitwise.ini beside it, and loaded into the simulated host from there.

#include "simulated_host.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gaitwise_test {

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

struct SeededSite {
    std::uintptr_t address;
    Bytes bytes;
};

// All eleven sites with their seeded bytes.
const std::vector<SeededSite>& seededSites();

// Writes the seeded bytes, the exits at the continuations, and gives the code pages
// PAGE_EXECUTE_READ as the game's loader does.
void seedHost();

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

}  // namespace gaitwise_test
