#pragma once
// Host facts that more than one plug-in relies on, named once.

#include <cstdint>

namespace host {

// The fire manager object; its 40-byte fire slots lie back to back from this address.
// rainquench douses through it, vehiclefire starts fires through it.
constexpr std::uintptr_t kFireManager = 0xB71F80;

// 32-bit vehicle kind code inside a vehicle object: the speedometer leaves some kinds out,
// vehiclefire's site is the host's load of it.
constexpr std::uint32_t kVehicleKindCodeOffset = 0x594;

}  // namespace host
