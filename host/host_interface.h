#pragma once
// The plug-ins' whole view of the host, GTA San Andreas 1.0 US at image base 0x400000:
// shared host facts, the calling forms, protected access and the patch operations.

#include "call_site_event.h"
#include "code_patch.h"
#include "game_version.h"
#include "host_call.h"
#include "owned_patches.h"
#include "plugin_entry.h"
#include "protected_memory.h"
#include "register_entry.h"

#include <cfloat>
#include <cstdint>

// The host works in IEEE single precision; float expressions must not be kept in x87
// extended precision (build with -msse2 -mfpmath=sse).
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to single precision");

namespace host {

// The fire manager object; its 40-byte fire slots lie back to back from this address.
constexpr std::uintptr_t kFireManager = 0xB71F80;

// 32-bit vehicle kind code inside a vehicle object.
constexpr std::uint32_t kVehicleKindCodeOffset = 0x594;

}  // namespace host
