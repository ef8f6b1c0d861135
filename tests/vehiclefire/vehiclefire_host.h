#pragma once
// The host as vehiclefire.asi sees it, inside the simulated host: the site with the host's
// own load of the kind code, the continuation behind it, a vehicle with its target pointer
// and kind code, and a recording stand-in for the fire manager's fire-start routine.

#include "plugin_list.h"
#include "simulated_host.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vehiclefire_host {

// ---- Host addresses and bytes ------------------------------------------------------------

constexpr std::uintptr_t kSite = 0x6A710E;
constexpr std::uintptr_t kContinuation = 0x6A7114;  // behind the six bytes of the load
const std::vector<std::uint8_t> kHostLoad{0x8B, 0x86, 0x94, 0x05, 0x00, 0x00};  // mov eax, [esi+0x594]
constexpr std::uintptr_t kFireManager = 0xB71F80;
constexpr std::uintptr_t kStartFire = 0x53A270;  // this-call on the fire manager, six arguments
constexpr std::uint32_t kTargetOffset = 0x460;
constexpr std::uint32_t kKindOffset = 0x594;

// The vehicle the host holds in ESI at the site, in otherwise unused host memory.
constexpr std::uintptr_t kVehicle = 0x940000;
constexpr std::uint32_t kKind = 7;
constexpr std::uint32_t kStartFireResult = 0xFEEDFACE;  // not used by the hook

// ---- Set-up and records --------------------------------------------------------------------

// The host's load at the site (pages PAGE_EXECUTE_READ, as the game's loader leaves code),
// the exit at the continuation, the stand-in, a vehicle of kind kKind with no target.
void seedHost();
// The vehicle's target pointer.
void setTarget(std::uint32_t target);
// A kind code the stand-in writes into the vehicle while it runs (0: none).
void setKindWrittenByFireStart(std::uint32_t kind);

struct FireStart {
    std::uint32_t fireManager;   // ECX
    std::uint32_t arguments[6];  // first at the lowest address
};
// Since the last seedHost; the stand-in allocates nothing.
std::size_t fireStarts();
const FireStart& lastFireStart();
void resetFireStarts();

// ---- Runs ----------------------------------------------------------------------------------

// The host's registers at the site: distinct values, ESI the vehicle.
sim::Registers hostRegisters(const sim::HostStack& stack, std::uint32_t flags = 0);
// One pass of the host through the site, to the continuation.
sim::SiteExit pass(sim::HostStack& stack);

const plugin_list::PluginUnderTest& underTest();

}  // namespace vehiclefire_host
