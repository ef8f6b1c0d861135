#pragma once
// Walk by default: at one place of the host's movement code the player's requested move
// amount is limited to the walk speed unless running has been asked for. Running, once
// asked for while a move is requested, stays in force until a pass that requests no move;
// a walk request from the input object forces walking even then.

#include "register_entry.h"

#include <cstdint>

namespace gaitwise {

// The host bytes the inline patch covers: exactly its CALL.
constexpr std::uintptr_t kWalkByDefaultSite = 0x688466;
constexpr std::size_t kWalkByDefaultLength = 5;

// Where the host goes on: with the move amount as it was, or after it has been lowered.
// It never continues behind the CALL.
constexpr std::uintptr_t kMoveAmountKept = 0x688487;
constexpr std::uintptr_t kMoveAmountLowered = 0x68849C;

// One pass, with the host's registers at kWalkByDefaultSite: ESI the character, EBX its
// input object, a float on the host's stack the requested move amount v.
//  - The run state in use is the one the character's run state index (0 or 1) names; any
//    other index leaves both and v alone and continues at kMoveAmountKept.
//  - v <= 0 clears the run state. Otherwise (v > 0 or NaN) it is set when the run intent
//    of the character's move record is positive, or else when the host's run request test
//    (a this-call on the input object, answer in AL) says so.
//  - v is limited when the run state is clear, or when the input object's 16-bit walk
//    request is nonzero; a limited v above the walk speed becomes the walk speed and the
//    host continues at kMoveAmountLowered, else at kMoveAmountKept.
// Registers and flags are handed back to the host unchanged.
void walkByDefaultHandler(host::RegisterSnapshot& registers) noexcept;

// The inline patch (host::installInlinePatch) of the handler over the range.
void installWalkByDefaultHook() noexcept;

}  // namespace gaitwise
