#pragma once
// Walk by default: at 0x688466 in the host's movement code the player's requested move
// amount is limited to the walk speed unless running has been asked for. Running, once
// asked for while a move is requested, stays in force until a pass that requests no move;
// a walk request from the input object forces walking even then.

#include "register_entry.h"

#include <cstdint>

namespace gaitwise {

// Five host bytes replaced by the CALL to the register-saving entry.
constexpr std::uintptr_t kWalkByDefaultSite = 0x688466;
constexpr std::size_t kWalkByDefaultLength = 5;

// Where the host goes on: with the move amount as it was, or after it has been lowered.
// It never continues behind the CALL.
constexpr std::uintptr_t kMoveAmountKept = 0x688487;
constexpr std::uintptr_t kMoveAmountLowered = 0x68849C;

// One pass, with the host's registers at 0x688466: ESI the character, EBX its input
// object, [ESP+0x3C] the requested move amount v (a float).
//  - The run state in use is entry [ESI+0x598] (0 or 1) of two; any other index leaves
//    both and v alone and continues at kMoveAmountKept.
//  - v <= 0 clears the run state. Otherwise (v > 0 or NaN) it is set when the float at
//    +0x1C of the record at [ESI+0x480] is positive, or else when the host's run request
//    test 0x5407A0 (this-call on the input object, answer in AL) says so.
//  - v is limited when the run state is clear, or when the 16-bit walk request at
//    [EBX+0x2A] is nonzero; a limited v above the walk speed becomes the walk speed and
//    the host continues at kMoveAmountLowered, else at kMoveAmountKept.
// Registers and flags are handed back to the host unchanged.
void walkByDefaultHandler(host::RegisterSnapshot& registers) noexcept;

// Fills 0x688466..0x68846A with 0x90 and points a CALL there at the handler's entry.
void installWalkByDefaultHook() noexcept;

}  // namespace gaitwise
