/*
 * Turns loader notifications into the plug-in's start and its write-back, and keeps the kind of
 * detach in a flag for code that runs later in the unload.
 */
#include "plugin_entry.h"

#include "game_version.h"
#include "owned_patches.h"

#include <windows.h>

namespace host {

namespace {

bool processEnding = false;

}  // namespace

bool processIsEnding() noexcept { return processEnding; }

bool onLibraryNotification(void* instance, std::uint32_t reason, const void* reserved,
                           PluginStart start) noexcept {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(static_cast<HMODULE>(instance));
        if (identifyExecutable().isUs10) start();
    } else if (reason == DLL_PROCESS_DETACH) {
        // For a detach, null means FreeLibrary.
        processEnding = reserved != nullptr;
        if (!processEnding) writeBackOwnedPatches();
    }
    return true;
}

}  // namespace host
