#pragma once
// The plug-in's own patches: every patch it writes itself (call, jump, inline and data
// patches; not the call-site events, which keep their own bytes), kept so that unloading the
// library writes them back and the host never runs into a library that is gone.

#include "code_patch.h"

#include <cstddef>
#include <cstdint>

namespace host {

// Per library; the largest plug-in keeps eleven.
constexpr std::size_t kMaxOwnedPatches = 16;

// Each writes its patch (see code_patch.h) and keeps it for unloading; true when every byte
// landed. A patch that did not land is not kept, and gives back what it held. Writing a patch
// again over its own bytes keeps nothing new: there is nothing new to write back. A patch
// that could not be written back is not written at all: when the list is full, and when the
// place holds bytes it does not fully know (holdWhatItReplaced). `game`, the game's own bytes
// at the site, is the whole instruction (or instructions) the patch replaces; a call or jump
// patch then covers all of them.
bool installCallPatch(std::uintptr_t site, const void* destination, const GameBytes& game = {}) noexcept;
bool installJumpPatch(std::uintptr_t site, const void* destination, const GameBytes& game = {}) noexcept;
bool installCallOverRange(std::uintptr_t site, std::size_t length, const void* destination,
                          const GameBytes& game = {}) noexcept;
bool installDataPatch(std::uintptr_t address, const void* source, std::size_t size) noexcept;

template <typename T>
bool installData(std::uintptr_t address, const T& value) noexcept {
    return installDataPatch(address, &value, sizeof(T));
}

// How many patches are kept.
std::size_t ownedPatchCount() noexcept;

// Newest first, writes each kept patch back (writeBackOwnPatch: only over its own bytes,
// what it replaced while that is live, else the game's own bytes), pins a library whose
// branch went back and gives back the references (settleWhatItReplaced), and forgets them
// all. Called when the library is unloaded by
// FreeLibrary, not at process exit (plugin_entry.h).
void writeBackOwnedPatches() noexcept;

}  // namespace host
