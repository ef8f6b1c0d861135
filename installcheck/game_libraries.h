#pragma once
// The libraries Windows maps as the game starts. It resolves every static import of every
// module it maps, the system's own libraries' included, from the game folder first and then
// from the system folder, except the system's KnownDLLs, which always come from the system
// folder. So a library of the game folder runs when any module of that closure names it,
// not only when the game's executable does.

#include "game_files.h"

#include <string>
#include <vector>

namespace installcheck {

struct LibraryClosure {
    // Every library name reached, as first spelled, the executable's own imports first.
    std::vector<std::string> mapped;
    // Names the executable or a library of the game folder imports that are in neither
    // folder: Windows refuses to start the game.
    struct Missing {
        std::string name;
        std::wstring importedBy;  // the file that names it, as found
    };
    std::vector<Missing> missing;
};

// `executableImports` are the names the executable's import table lists; `executableName`
// is its file name; `gameEntries` the game folder's.
LibraryClosure followImports(const std::wstring& gameFolder, const std::vector<FolderEntry>& gameEntries,
                             const std::wstring& executableName, const std::vector<std::string>& executableImports);

}  // namespace installcheck
