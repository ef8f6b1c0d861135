#pragma once
// The host as hourchime.asi sees it, inside the simulated host: the host's CALL of its clock
// update with the exit behind it, the compare that holds the minute length, the game hour,
// and recording stand-ins for the clock update and the sound routine. Like the plug-in's,
// these addresses are made up: free host memory that no other plug-in's host uses.

#include "plugin_list.h"
#include "simulated_host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hourchime_host {

// ---- Host addresses and bytes ------------------------------------------------------------

constexpr std::uintptr_t kSite = 0x5C4000;      // E8 rel32 to the clock update
constexpr std::uintptr_t kSiteExit = 0x5C4005;  // behind the CALL
constexpr std::uintptr_t kClockUpdate = 0x5C4300;  // cdecl, no arguments, 32-bit result
constexpr std::uint32_t kClockUpdateResult = 0x0C10C4ED;

constexpr std::uintptr_t kMinuteCompare = 0x5C4100;  // cmp eax, 1000
const std::vector<std::uint8_t> kHostMinuteCompare{0x3D, 0xE8, 0x03, 0x00, 0x00};
constexpr std::uintptr_t kMinuteLengthOperand = kMinuteCompare + 1;
constexpr std::uint32_t kHostMinuteLength = 1000;
constexpr std::uint32_t kSlowMinuteLength = 2000;

constexpr std::uintptr_t kGameHour = 0x9C0000;   // uint8
constexpr std::uintptr_t kPlaySound = 0x5C4200;  // cdecl (sound number), no result
constexpr std::int32_t kChimeSound = 17;

// ---- Set-up and records --------------------------------------------------------------------

// The host's CALL at the site and the compare (pages PAGE_EXECUTE_READ, as the game's loader
// leaves code), the exit, both stand-ins, the hour at 7, a clock that stays in its hour;
// records cleared.
void seedHost();
void setHour(std::uint8_t hour);
// Hours each clock update moves the game hour on by, modulo 24 (0: it stays).
void setHoursPerUpdate(std::uint8_t hours);

// U: the clock update, S: the sound routine, in the order they ran.
const std::string& callLog();
// The sound numbers played, in order; counts also of calls past what the records keep.
const std::vector<std::int32_t>& soundsPlayed();
std::size_t sounds();
void clearRecords();
// Records keep at most this many calls, so that a long run allocates nothing.
constexpr std::size_t kRecordCapacity = 4096;

// ---- Runs ----------------------------------------------------------------------------------

// One execution of the host's CALL at the site, through to the exit behind it, with
// distinct registers.
sim::SiteExit pass(sim::HostStack& stack);

const plugin_list::PluginUnderTest& underTest();

}  // namespace hourchime_host
