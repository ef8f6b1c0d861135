#pragma once
// The example plug-in of docs/writing-a-plug-in.md. Its own patch makes a game minute last
// two seconds instead of one (a data patch over the host's minute length), and a call-site
// event plays a chime right after the host's clock update whenever the game clock has
// reached a new hour.
//
// Every host address of this plug-in is made up. The places exist only in the simulated host
// of its tests (tests/hourchime/), in host memory no other plug-in uses; in the real game they
// hold something else, and the plug-in is never shipped. A real plug-in takes its addresses
// from its own study of the game's executable.

#include <cstdint>

namespace hourchime {

// The host's CALL (E8 rel32) of its clock update, a routine without stack arguments that
// advances the game clock and returns a 32-bit value.
constexpr std::uintptr_t kClockUpdateSite = 0x5C4000;

// The host's compare of the milliseconds a game minute has run with its length, CMP EAX,
// imm32 (3D E8 03 00 00: 1000 ms); the data patch replaces the 32-bit operand behind the
// opcode.
constexpr std::uintptr_t kMinuteLengthOperand = 0x5C4101;
constexpr std::uint32_t kSlowMinuteLength = 2000;  // milliseconds: game days last twice as long

// The after handler of the clock update's event. Reads the game hour (host data, plainly, at
// every pass) and, when it differs from the hour of the previous pass, calls the host's sound
// routine once with the chime. The first pass after loading only notes the hour: the plug-in
// is loaded long before the game's clock means anything.
void chimeOnANewHour() noexcept;

// The start-up, run only in executable 1.0 US: writes the minute length as one of the
// plug-in's own patches (written back at unload while the operand still holds it) and
// subscribes chimeOnANewHour after the CALL at kClockUpdateSite (hooked only when the site
// holds a CALL; its five bytes go back at unload). Each of the two lands or not on its own.
void startUp() noexcept;

}  // namespace hourchime
