#pragma once
// The other libraries a hook of another library may run into: the one its branch leads into,
// and those whose code that one keeps the address of, to chain on to. Held while a patch of
// ours stands over such a hook, pinned once it is written back (code_patch.h).

#include <cstddef>
#include <cstdint>

namespace host {

// Up to `capacity` libraries (module handles, no reference taken) into `found`, each another
// loaded library than `library`, the game and this one, and none from the Windows folder, whose
// executable code a 32-bit value in one of `library`'s writable sections points into: where a
// hooking library keeps the routine it calls on to. The first 4 MB of those sections are read.
// Returns how many it wrote.
std::size_t librariesNamedInData(void* library, void** found, std::size_t capacity) noexcept;

// Keeps the library loaded until the process ends: FreeLibrary no longer unmaps it, and its
// own unload does not run before the game's exit.
void pinLibrary(void* library) noexcept;

}  // namespace host
