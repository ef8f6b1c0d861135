#include "move_settings.h"

#include <cstdint>

namespace gaitwise {

namespace {

constexpr char kSection[] = "MoveAnims";
constexpr std::int32_t kAbsentSwitch = -1;
constexpr float kAbsentValue = -1.0f;

}  // namespace

MoveSettingsReading readMoveSettings(const SettingsFile& settings) {
    MoveSettings result;
    const IntReading walkByDefault = settings.readInt(kSection, "WalkByDefault", kAbsentSwitch);
    if (!walkByDefault.read()) return {MoveSettings{}, walkByDefault.error};
    result.walkByDefault = walkByDefault.value == 1;
    const float walkSpeed = settings.readFloat(kSection, "WalkSpeed", kAbsentValue);
    if (walkSpeed != kAbsentValue) result.walkSpeed = walkSpeed;
    const IntReading fixForcedWalkSprint =
        settings.readInt(kSection, "FixForcedWalkSprint", kAbsentSwitch);
    if (!fixForcedWalkSprint.read()) return {MoveSettings{}, fixForcedWalkSprint.error};
    result.fixForcedWalkSprint = fixForcedWalkSprint.value == 1;
    const float blendProgress = settings.readFloat(kSection, "BlendProgress", kAbsentValue);
    if (blendProgress != kAbsentValue) result.blendProgress = blendProgress * kBuiltInBlendProgress;
    const float animBlendSpeed = settings.readFloat(kSection, "AnimBlendSpeed", kAbsentValue);
    if (animBlendSpeed != kAbsentValue) {
        result.animBlendSpeed = animBlendSpeed * kBuiltInAnimBlendSpeed;
    }
    return {result, NumberError::None};
}

}  // namespace gaitwise
