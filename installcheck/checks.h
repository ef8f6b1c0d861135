#pragma once
// The check-up of one game folder: the game's executable, the ASI loader, the plug-ins in
// the folders loaders read, Gaitwise.ini beside gaitwise.asi and the speedometer's
// texture dictionary. It only reads; every damaged or unreadable file becomes a finding.

#include "report.h"

#include <string>

namespace installcheck {

// `gameFolder` is a full path ending in '\'.
void checkGameFolder(const std::wstring& gameFolder, Report& report);

}  // namespace installcheck
