#pragma once
// Gaitwise.ini beside a gaitwise.asi, read with the plug-in's own reader (gaitwise/): what
// the plug-in will do with it in play, and every line it reads otherwise than a player
// would expect.

#include "report.h"

#include <string>

namespace installcheck {

// `path` is the settings file's full path, `shown` the same relative to the game folder and
// `pluginPath` the full path of the gaitwise.asi beside it.
void checkSettingsContent(const std::wstring& path, const std::wstring& shown, const std::wstring& pluginPath,
                          Report& report);

}  // namespace installcheck
