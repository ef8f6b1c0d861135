#pragma once
// The plug-in's whole set-up: read Gaitwise.ini, keep the five movement settings, and
// write the patches they ask for into the host.

#include "move_settings.h"

namespace gaitwise {

// The settings the hooks and the host read, from the start-up on.
extern MoveSettings moveSettings;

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
