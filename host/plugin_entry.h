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
//    only while its place still holds exactly the bytes it wrote (another mod's change there
//    stays, data or code); then each hooked call-site event (call_site_event.h), whatever its
//    place holds, unless that is the game's own CALL again.
//  - What goes back is what the patch replaced while that is live, and else the game's own
//    bytes at the place: never a branch into memory nothing vouches for. A branch into
//    another library is live because the patch has held a counted reference on that library
//    since it went in: that library's FreeLibrary unmaps nothing while we may call into it,
//    and its own unload runs once we give the reference back, right after our write-back. A
//    branch into executable memory outside every library (a trampoline) is live while that
//    allocation is still there: the same, committed and executable. Where the game's own
//    bytes at a place are not known (at the events and gaitwise's inline patches; they are
//    at the speedometer's text CALLs and vehiclefire's jump), a patch or event does not go in
//    over such a trampoline at all, nor over a branch into no code.
//  - At process exit (the detach notification with a non-null reserved pointer): only the
//    events write back, as at every unload; the own patches stay, since the game is ending,
//    and no reference is given back.
//
// Each unload order next to another library ("theirs") at one of our places. Theirs, at its
// unload, writes back what it found always (as kit-built mods do), only while the place
// still holds its own bytes, or never; "as without us" is how theirs alone leaves the place.
//
//  In first | Unloaded first | What happens
//  ---------+----------------+-------------------------------------------------------------
//  theirs   | theirs         | Its code in its library: its FreeLibrary waits for our
//           |                | reference, so its code stays and ours goes on calling it. Our
//           |                | unload puts its CALL back and lets it go; its own unload runs
//           |                | then, as without us (never writing back, it leaves its CALL
//           |                | into its freed code: its own doing). Its code in a trampoline:
//           |                | an event or a patch without the game's bytes did not go in; at
//           |                | the text CALLs and vehiclefire's jump, once the trampoline is
//           |                | gone (freed, decommitted, committed again as data), our unload
//           |                | puts the game's bytes back.
//  theirs   | ours           | Ours puts its branch back and lets it go: it works on, and its
//           |                | own unload later is as without us.
//  ours     | theirs         | Writing back always or while unchanged, it puts our CALL back
//           |                | and ours works on. Never: its CALL into its freed code stays,
//           |                | and the game faults at the next pass (its own doing); at our
//           |                | unload an event puts the game's CALL back over it, an own patch
//           |                | leaves it.
//  ours     | ours           | An event puts what it replaced back over theirs: theirs' hook,
//           |                | which leads into us, goes with ours. Should theirs later write
//           |                | back what it found whatever the place holds, that is our CALL
//           |                | into our freed library, and the game faults at the next pass:
//           |                | theirs' write-back, which nothing of ours can mend. An own
//           |                | patch leaves theirs alone: a hook of theirs that calls on
//           |                | through our code calls into our freed library (not ours to
//           |                | mend either). Unload in the reverse order of loading.
//
// Three on one place (A in first, ours over A and holding it, C over ours): ours unloaded
// first puts A's CALL back over C's (C's hook, which leads into us, goes with ours, as in the
// last row) and lets A go; A unloaded first waits for ours; C unloaded first puts ours back,
// or, never writing back, leaves its CALL into its freed code, which ours then replaces by
// A's at its unload.
bool onLibraryNotification(void* instance, std::uint32_t reason, const void* reserved,
                           PluginStart start) noexcept;

// Whether the detach notification under way is the process's end; set before the library's
// static destructors (the events' write-back) run.
bool processIsEnding() noexcept;

}  // namespace host
