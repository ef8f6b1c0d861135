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
// Thread notifications are switched off. Always true: a plug-in never makes the game's load
// fail.
//
// What a plug-in writes back into the host, and when (the one rule; the headers of the patch
// forms and the documents refer to it):
//  - Unloaded by FreeLibrary: first its own patches (owned_patches.h), newest first, each
//    only while its site still holds exactly the bytes it wrote; then each hooked call-site
//    event (call_site_event.h) puts back the five bytes it replaced, whatever the site holds.
//  - At process exit (the detach notification with a non-null reserved pointer): only the
//    events put their five bytes back, as they do whenever their library goes; the own
//    patches stay, since the game is ending.
//  - Neither ever writes back a CALL or JMP into memory that is no longer committed, the hook
//    of another library that has been unloaded since: that site is left as found.
bool onLibraryNotification(void* instance, std::uint32_t reason, const void* reserved,
                           PluginStart start) noexcept;

// Whether the detach notification under way is the process's end; set before the library's
// static destructors (the events' write-back) run.
bool processIsEnding() noexcept;

}  // namespace host
