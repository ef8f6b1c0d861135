#pragma once
// The plug-in's memory. Every allocation of the library (operator new, which the standard
// library's strings, maps and functions use) comes from a heap of its own, and the one piece
// of work that allocates, reading Gaitwise.ini at the start-up, runs inside
// readWithOwnMemory.
//
// The plug-in is built without exceptions: nothing of it throws, so no unwinder takes part,
// neither its own nor the one another library brings into the game. What the standard
// library would throw for, above all an allocation that fails on a file too large for
// memory, abandons the reading where it stands instead: control goes back to
// readWithOwnMemory, which gives the heap back whole, with everything the reading held, and
// says that the reading did not complete. So nothing but heap memory may be held across an
// allocation inside the reading (readSettingsText takes its memory before it opens the file).
//
// Linked into gaitwise.asi only: the check-up and the tests read the settings with the
// standard library's own allocation and exceptions.

namespace gaitwise {

// Runs `read(context)`; true when it returned, false when it was abandoned. Either way the
// heap is given back afterwards, so nothing `read` allocated may outlive it.
bool readWithOwnMemory(void (*read)(void* context), void* context) noexcept;

template <typename Read>
bool readWithOwnMemory(Read& read) noexcept {
    return readWithOwnMemory([](void* context) { (*static_cast<Read*>(context))(); }, &read);
}

}  // namespace gaitwise
