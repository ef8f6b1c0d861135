#pragma once
// Forced-walk sprint fix: a stretch of the host's movement code gives way to one step that
// advances the character's blend value by the frame's share of blendProgress.

#include "register_entry.h"

#include <cstdint>

namespace gaitwise {

// The host bytes the inline patch covers; behind its CALL the host runs through the fill
// to the end of the range.
constexpr std::uintptr_t kSprintBlendSite = 0x60B28F;
constexpr std::size_t kSprintBlendLength = 18;

// One pass, with the host's registers at kSprintBlendSite, ESI the character: the blend
// value of the character's move record grows by 2 * (time step / 1.66666) * blendProgress,
// each step rounded to single precision, with no upper bound. The time step is the host's
// frame time step. Registers and flags are handed back to the host unchanged.
void sprintBlendHandler(host::RegisterSnapshot& registers) noexcept;

// The inline patch (host::installInlinePatch) of the handler over the range.
void installSprintBlendFix() noexcept;

}  // namespace gaitwise
