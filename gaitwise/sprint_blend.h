#pragma once
// Forced-walk sprint fix: 18 bytes of the host's movement code at 0x60B28F give way to one
// step that advances the character's blend value by the frame's share of blendProgress.

#include "register_entry.h"

#include <cstdint>

namespace gaitwise {

// Host bytes 0x60B28F..0x60B2A0: the CALL to the register-saving entry and 13 bytes 0x90,
// through which the host runs on to 0x60B2A1.
constexpr std::uintptr_t kSprintBlendSite = 0x60B28F;
constexpr std::size_t kSprintBlendLength = 18;

// One pass, with the host's registers at 0x60B28F, ESI the character: the float at +0x14
// of the record at [ESI+0x480] grows by 2 * (time step / 1.66666) * blendProgress, each
// step rounded to single precision, with no upper bound. The time step is the host's float
// at 0xB7CB5C. Registers and flags are handed back to the host unchanged.
void sprintBlendHandler(host::RegisterSnapshot& registers) noexcept;

// Fills 0x60B28F..0x60B2A0 with 0x90 and points a CALL at 0x60B28F at the handler's entry.
void installSprintBlendFix() noexcept;

}  // namespace gaitwise
