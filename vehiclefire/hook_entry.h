#pragma once
// Starts a fire on a vehicle's target object each time the host loads the vehicle's kind
// code at kPatchSite.

#include <cstdint>

namespace vehiclefire {

// Where the host loads EAX with the kind code of the vehicle in ESI (six bytes, 8B 86 and
// host::kVehicleKindCodeOffset), and where it goes on.
constexpr std::uintptr_t kPatchSite = 0x6A710E;
constexpr std::uintptr_t kContinuation = kPatchSite + 6;

// Reached by a JMP from the patch site with the host's registers and stack untouched.
// Reads the vehicle's target pointer; when it is not null, starts a fire on it through
// host::kFireManager's fire-start routine (target + 4, target, 0.8f, 1, 0, 1); then performs
// the replaced load of EAX and jumps to kContinuation. ECX, EDX and the flags are free.
extern "C" void vehicleFireHookEntry() noexcept;

// Writes the jump patch at kPatchSite (written back at unload while the site still holds
// it: what was there before, or the game's own load where that is gone); the destination
// found there before is dropped.
void installVehicleFireHook() noexcept;

}  // namespace vehiclefire
