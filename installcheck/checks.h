#pragma once
// The check-up of one game folder: the game's executable and the libraries it needs, the
// ASI loader, the plug-ins in the folders loaders read and in any folder down to two levels
// below the game folder, Gaitwise.ini beside gaitwise.asi and the speedometer's texture
// dictionary. It only reads; every damaged or unreadable file becomes a finding.

#include "folder_facts.h"
#include "report.h"

#include <string>

namespace installcheck {

// `gameFolder` is a full path ending in '\'. `facts` gets what the watch goes on from.
void checkGameFolder(const std::wstring& gameFolder, Report& report, FolderFacts& facts);

}  // namespace installcheck
