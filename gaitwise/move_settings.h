#pragma once
// The five movement settings of Gaitwise.ini, as the plug-in reads them. The players'
// check-up reads the file with this same code, without the rest of the start-up.

#include "settings_file.h"

namespace gaitwise {

// The host's own values, which a setting leaves alone unless it changes them.
constexpr float kBuiltInWalkSpeed = 1.0f;
constexpr float kBuiltInBlendProgress = 0.07f;  // 0x3D8F5C29
constexpr float kBuiltInAnimBlendSpeed = 4.0f;

// The movement settings. The host and the two hooks read them long after the start-up, so
// the one instance (startup.h) lives in static storage for the life of the process.
struct MoveSettings {
    bool walkByDefault = false;
    float walkSpeed = kBuiltInWalkSpeed;  // move amount the walk-by-default hook limits to
    bool fixForcedWalkSprint = false;
    float blendProgress = kBuiltInBlendProgress;    // read by the sprint-blend step and the host
    float animBlendSpeed = kBuiltInAnimBlendSpeed;  // the host's movement-animation blend speed
};

// The five settings as read, or the error of the first switch that is not a whole number
// (`settings` then holds the built-in values: nothing of the file counts).
struct MoveSettingsReading {
    MoveSettings settings;
    NumberError error = NumberError::None;
};

// Reads the five keys of section "MoveAnims" in order: WalkByDefault, WalkSpeed,
// FixForcedWalkSprint, BlendProgress, AnimBlendSpeed. A switch is on only at exactly 1; a
// float of -1.0 counts as absent; BlendProgress and AnimBlendSpeed are factors of the
// built-in values. A switch that is not a whole number ends the reading with its error:
// the keys after it are not read.
MoveSettingsReading readMoveSettings(const SettingsFile& settings);

}  // namespace gaitwise
