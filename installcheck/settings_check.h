#pragma once
// Gaitwise.ini beside a gaitwise.asi, read with the plug-in's own reader (gaitwise/): what
// the plug-in will do with it in play, and every line it reads otherwise than a player
// would expect.

#include "report.h"

#include <string>

namespace installcheck {

// `path` is the settings file's full path, `shown` the same relative to the game folder.
// `inEffect` is empty when gaitwise.asi runs in the game as it is; otherwise it says when
// the settings will apply (", once gaitwise.asi runs"), and the settings are NOTE lines.
void checkSettingsContent(const std::wstring& path, const std::wstring& shown, const std::wstring& inEffect,
                          Report& report);

}  // namespace installcheck
