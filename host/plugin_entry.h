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
// What a plug-in puts into the host and writes back, and when (the one rule; the headers of
// the patch forms and the documents refer to it):
//  - Going in: a patch or event goes in only over bytes it fully knows: the game's own bytes
//    for the whole instruction it replaces (known at the speedometer's text CALLs and
//    vehiclefire's six-byte load), or a whole branch it recognises (E8/E9 rel32, FF 15/FF 25
//    through a slot, PUSH imm32 and RET), no longer than the place, the rest of the place
//    0x90 or the game's bytes. Where the game's bytes are not known (the events, which take
//    only a CALL, and gaitwise's inline patches), bytes in which no offset starts a branch
//    into live code outside the game's image are taken as the game's own. Anything else
//    (another mod's branch inside the place or longer than it, unknown bytes where the
//    game's are known) and it stays out: the event stays unhooked, the patch is not written.
//  - Holding: a branch it went in over is followed. The library it leads into, a library
//    whose slot it jumps through, the library a trampoline's own first branch leads into,
//    and every library whose code such a library's writable data names (where a hooking
//    library keeps the routine it calls on to) get a counted reference: their FreeLibrary
//    unmaps nothing and runs no unload while we may call into them. A trampoline (executable
//    memory outside every library) is watched: its allocation and its first bytes. Over a
//    trampoline, or a branch into no code, only a patch that knows the game's bytes goes in.
//  - Unloaded by FreeLibrary: first its own patches (owned_patches.h), newest first, each
//    only while its place still holds exactly the bytes it wrote (another mod's change there
//    stays, data or code); then each hooked call-site event (call_site_event.h), whatever its
//    place holds, unless that is the game's own CALL (a CALL into the game's image) again.
//    What goes back is whole instructions: what the patch replaced while that is live (its
//    libraries held, each trampoline in the same allocation with its first bytes unchanged),
//    else the game's own bytes: never a branch into memory nothing vouches for.
//  - Then, where the place holds the branch we put back, every library that patch held is
//    pinned: it stays loaded until the game ends. Nothing can tell whether its own unload
//    would still take its branch out (it may have taken its hook out already, finding ours
//    on top, or be waiting on a library under it). Elsewhere the references are given back.
//    The cost: a library one of ours went in over can no longer be unloaded once ours has
//    been; its FreeLibrary does nothing and its hook works on until the game's exit.
//  - At process exit (the detach notification with a non-null reserved pointer): only the
//    events write back, as at every unload; the own patches stay, since the game is ending,
//    and nothing is given back or pinned.
//
// Each unload order next to another library ("theirs") at one of our places. Theirs, at its
// unload, writes back what it found always (as kit-built mods do), only while the place
// still holds its own bytes, or never; "as without us" is how theirs alone leaves the place.
//
//  In first | Unloaded first | What happens
//  ---------+----------------+-------------------------------------------------------------
//  theirs   | theirs         | Its code in its library: its FreeLibrary waits for our
//           |                | reference, so its code stays and ours goes on calling it. Our
//           |                | unload puts its branch back and pins it: it stays loaded and
//           |                | hooked until the game ends, and its own unload never runs
//           |                | before the exit. Its code in a trampoline: an event or an
//           |                | inline patch did not go in; at the text CALLs and vehiclefire's
//           |                | jump, whose trampoline's branch into its library we hold the
//           |                | same way, a trampoline freed or changed by our unload gets the
//           |                | game's bytes back, and the library its reference back.
//  theirs   | ours           | Ours puts its branch back and pins it: it works on, and its
//           |                | FreeLibrary later unmaps nothing (it stays until the game ends).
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
// Theirs in first taking its hook out before its FreeLibrary: finding ours on top, it leaves
// it, and at our unload its branch goes back and it stays pinned; putting the game's CALL back
// over ours, an event leaves that CALL and gives the reference back.
//
// Chains (A in first, B over A, ours over B, and C over ours): ours holds B and, named in B's
// data, A; whatever the order in which A and B are unloaded, their FreeLibrary waits for
// ours, which at its unload puts B's CALL back (over C's, whose hook leads into us) and pins
// both. What stays unsafe: C writing back always after ours has gone (the last row), and a
// library under ours that keeps the routine it calls on to anywhere but its own writable
// data (a heap object, a trampoline that does not start with a branch): the library beyond
// it is not seen, and unloading that one faults at the next pass as soon as it goes.
//
// Two plug-ins of this layer over each other (one's event over the other's, the other's call
// patch over the first's) each hold the other: after a FreeLibrary each, both stay loaded and
// hooked until the game ends; every pass runs.
bool onLibraryNotification(void* instance, std::uint32_t reason, const void* reserved,
                           PluginStart start) noexcept;

// Whether the detach notification under way is the process's end; set before the library's
// static destructors (the events' write-back) run.
bool processIsEnding() noexcept;

}  // namespace host
