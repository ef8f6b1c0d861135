#pragma once
// What layer_probe.dll, a minimal library over the patching layer, offers the layer's tests:
// its event sites and its exported functions. The tests load it fresh for each case, so
// each case starts from new events and an empty list of owned patches.

#include "call_site_event.h"

#include <cstdint>

namespace layer_probe {

// Its call-site events, one per site.
enum class Event : int {
    AnyExecutable,  // at kAnySite, hooked whatever the game version
    Us10Only,       // at kGatedSite, hooked only for the game versions 1001 and 1002
    Unwritable,     // inside sim::UnwritableMemory's read-only page
    Straddling,     // from its writable page into the read-only one
    FrameDraw,      // at kFrameDrawSite, where the speedometer hooks its frame
};

constexpr std::uintptr_t kAnySite = 0x5A0000;
constexpr std::uintptr_t kGatedSite = 0x5A0100;
constexpr std::uintptr_t kUnwritableSite = 0x20010010;
constexpr std::uintptr_t kStraddlingSite = 0x2000FFFE;
constexpr std::uintptr_t kFrameDrawSite = 0x53E4FF;

// The exports, by name.
using Subscribe = bool (*)(Event event, bool after, host::EventHandler handler);
using Hooked = bool (*)(Event event);
using HookedRoutine = std::uintptr_t (*)(Event event);
using VersionCode = int (*)();
using VersionedAddress = std::uintptr_t (*)(std::uintptr_t address);
// The plug-ins' own patch operations, kept in the probe's list for its unload.
// `game`: the game's own five bytes at the site, or null when not known.
using InstallBranch = bool (*)(bool jump, std::uintptr_t site, std::uintptr_t destination,
                               const std::uint8_t* game);
using InstallOverRange = bool (*)(std::uintptr_t site, std::size_t length, std::uintptr_t destination);
using InstallWord = bool (*)(std::uintptr_t address, std::uint32_t value);
using OwnedCount = std::size_t (*)();
// A call patch at `site` to code of its own that jumps on to `routine`, with the game's own
// CALL of `routine` there as the game's bytes: a wrapper of the simplest kind.
using InstallForwardingCall = bool (*)(std::uintptr_t site, std::uintptr_t routine);

}  // namespace layer_probe
