#pragma once
// The plug-in's whole set-up: read Gaitwise.ini, keep the five movement settings, and
// write the patches they ask for into the host.

#include "settings_file.h"

#include <cstdint>

namespace gaitwise {

// The movement settings. The host and the two hooks read them long after the start-up, so
// the one instance lives in static storage for the life of the process.
struct MoveSettings {
    bool walkByDefault = false;
    float walkSpeed = 1.0f;           // move amount the walk-by-default hook limits to
    bool fixForcedWalkSprint = false;
    float blendProgress = 0.07f;      // 0x3D8F5C29; read by the sprint-blend step and the host
    float animBlendSpeed = 4.0f;      // the host's movement-animation blend speed
};

extern MoveSettings moveSettings;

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

// Writes every host byte that moveSettings calls for, and none where it holds the built-in
// values: the walk-by-default hook, or else the host's walk speed constant; the sprint-blend
// fix; the seven blend-speed constants (S, S, S, -S, S/2, S/2, -S/2); the address of
// moveSettings.blendProgress into the host's operand that points at its own. Every one is
// kept for unloading, which writes it back while its site still holds it.
void applyPatchPlan() noexcept;

// Reads "Gaitwise.ini" beside the plug-in (readMoveSettings of it).
MoveSettingsReading readSettingsBesidePlugin();

// The start-up once every setting is read: keeps them in moveSettings and applies the patch
// plan, or, when a switch was not a whole number, writes nothing at all and leaves the
// plug-in inert. The reading comes whole before the first host write (plugin.cpp).
void startUp(const MoveSettingsReading& reading) noexcept;

}  // namespace gaitwise
