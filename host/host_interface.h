#pragma once
// The plug-ins' whole view of the host, GTA San Andreas 1.0 US at image base 0x400000:
// the entry policy, shared host facts, the calling forms, protected access and the patch
// operations.

#include "call_site_event.h"
#include "code_patch.h"
#include "game_version.h"
#include "host_call.h"
#include "owned_patches.h"
#include "plugin_entry.h"
#include "protected_memory.h"
#include "register_entry.h"
#include "shared_host_facts.h"

#include <cfloat>
#include <cstdint>

// The host works in IEEE single precision; float expressions must not be kept in x87
// extended precision (build with -msse2 -mfpmath=sse).
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to single precision");
