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
// landed. A patch that did not land is not kept. Writing a patch again over its own bytes
// keeps nothing new: there is nothing new to write back. When the list is full the patch is
// not written at all, since it could not be written back.
bool installCallPatch(std::uintptr_t site, const void* destination) noexcept;
bool installJumpPatch(std::uintptr_t site, const void* destination) noexcept;
bool installCallOverRange(std::uintptr_t site, std::size_t length,
                          const void* destination) noexcept;
bool installDataPatch(std::uintptr_t address, const void* source, std::size_t size) noexcept;

template <typename T>
bool installData(std::uintptr_t address, const T& value) noexcept {
    return installDataPatch(address, &value, sizeof(T));
}

// How many patches are kept.
std::size_t ownedPatchCount() noexcept;

// Newest first, writes each kept patch back where its site still holds exactly the bytes
// it wrote, leaves alone a site that another library has rewritten since and one whose
// replaced bytes are a branch into a library unloaded since, and forgets them all. Called
// when the library is unloaded by FreeLibrary, not at process exit (plugin_entry.h).
void writeBackOwnedPatches() noexcept;

}  // namespace host
