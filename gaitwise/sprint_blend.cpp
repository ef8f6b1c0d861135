/*
 * Adds a step to a float in the host's move record on each pass through a patched site. The
 * handler reads moveSettings.blendProgress every time, so startUp stores the settings before the
 * patch goes in.
 */
#include "sprint_blend.h"

#include "startup.h"

#include "host_interface.h"

namespace gaitwise {

namespace {

constexpr std::uintptr_t kFrameTimeStep = 0xB7CB5C;  // float
constexpr float kTimeStepDivisor = 1.66666f;          // 0x3FD5551D
constexpr std::uint32_t kMoveRecordOffset = 0x480;    // in the character
constexpr std::uint32_t kBlendValueOffset = 0x14;     // float in that record

}  // namespace

void sprintBlendHandler(host::RegisterSnapshot& registers) noexcept {
    const auto record = host::plainRead<std::uint32_t>(registers.esi + kMoveRecordOffset);
    float step = host::plainRead<float>(kFrameTimeStep) / kTimeStepDivisor;
    step = step * moveSettings.blendProgress;
    // With a time step of 1.66666 and a blendProgress of 0.07, the step of 0.07 becomes 0.14 here.
    step = step + step;
    float& blendValue = *reinterpret_cast<float*>(record + kBlendValueOffset);
    blendValue = step + blendValue;
}

void installSprintBlendFix() noexcept {
    host::installInlinePatch<&sprintBlendHandler>(kSprintBlendSite, kSprintBlendLength);
}

}  // namespace gaitwise
