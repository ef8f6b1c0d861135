#pragma once
// The one policy of every plug-in's life in the host: each library's DllMain hands its
// notifications here.

#include <cstdint>

namespace host {

// The plug-in's own start-up: everything it does at load. Runs inside the loader's
// notification, so nothing may escape from it.
using PluginStart = void (*)() noexcept;

// Process attach: runs `start` only when the main module identifies as executable 1.0 US
// (identifyExecutable()); its addresses mean nothing in any other executable, so there the
// plug-in writes nothing, subscribes nothing and reads no file, for the life of the process.
// Detach by FreeLibrary: writes back the plug-in's own patches where their sites still hold
// them (owned_patches.h); the call-site events put their bytes back themselves. At process
// exit nothing is written: the game is ending. Thread notifications are switched off.
// Always true: a plug-in never makes the game's load fail.
bool onLibraryNotification(void* instance, std::uint32_t reason, const void* reserved,
                           PluginStart start) noexcept;

}  // namespace host
