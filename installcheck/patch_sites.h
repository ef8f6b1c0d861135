#pragma once
// Every place of the game that a shipped plug-in changes, in one table, and how the watch
// tells from the bytes found there whether that plug-in's change is in place. Portable
// C++17 over bytes read from the game's memory: the watch reads them from the running game,
// and a hosted test (tests/installcheck/patch_site_tests.cpp) holds the table to what the
// plug-ins really write in the simulated host.

#include "move_settings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace installcheck {

enum class PatchForm {
    Event,       // E8 rel32 into the plug-in over the game's own CALL, when it is loaded
    LateCall,    // E8 rel32 into the plug-in, written only when the game starts drawing; until
                 // then the place holds the game's own CALL
    InlineCall,  // E8 rel32 into the plug-in at the start of a range of the game's code
    Jump,        // E9 rel32 into the plug-in
    Value,       // a float from Gaitwise.ini's settings
    Address,     // a 32-bit address inside the plug-in
};

// Which of Gaitwise.ini's settings makes gaitwise.asi write the place; the other plug-ins
// write theirs whenever they run in 1.0 US.
enum class PatchCondition {
    Always,
    WalkByDefault,   // the walk hook
    WalkSpeedAlone,  // the game's walk speed, when WalkByDefault is off and WalkSpeed is not 1.0
    SprintFix,       // FixForcedWalkSprint
    AnimBlendSpeed,  // the blend speeds, when AnimBlendSpeed is not the game's own
    BlendProgress,   // the blend progress's address, when BlendProgress is not the game's own
};

struct PatchSite {
    const wchar_t* plugin;  // its name on the build's list
    std::uint32_t address;  // in executable 1.0 US
    std::size_t length;     // bytes the plug-in writes there
    PatchForm form;
    PatchCondition condition;
    bool half = false;     // a Value of the blend speed: half of it
    bool negated = false;  // ... and negated
};

const std::vector<PatchSite>& patchSites();

// Bytes the watch reads at a place: six at a branch (an indirect one is six long), four at
// a value or an address.
std::size_t siteLength(PatchForm form);

// Whether the plug-in writes `site` with `settings` applied (they matter for gaitwise.asi
// only), and the bits of a Value it writes there.
bool writesSite(const PatchSite& site, const gaitwise::MoveSettings& settings);
std::uint32_t valueBits(const PatchSite& site, const gaitwise::MoveSettings& settings);

// ---- The game's memory ----------------------------------------------------------------

struct AddressRange {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;  // exclusive
    bool contains(std::uint32_t address) const { return address >= begin && address < end; }
};

struct ProcessView {
    // Reads `count` bytes at `address` of the game's memory; false when they are not there.
    std::function<bool(std::uint32_t address, std::uint8_t* bytes, std::size_t count)> read;
    AddressRange game;                   // the game's executable
    std::vector<AddressRange> libraries;  // every library loaded, one entry each
};

enum class SiteState {
    Ours,      // the plug-in's change
    GamesOwn,  // a branch into the game itself: its own instruction
    Foreign,   // a branch or an address into another library
    Other,     // anything else: another value, other code, or not readable
};

struct SiteReading {
    SiteState state = SiteState::Other;
    std::size_t library = 0;  // Foreign: the index into ProcessView::libraries
};

// What `site` holds, when the libraries at `own` (indices into view.libraries, every copy
// of the plug-in that is loaded) count as the plug-in.
SiteReading readSite(const PatchSite& site, const gaitwise::MoveSettings& settings, const ProcessView& view,
                     const std::vector<std::size_t>& own);

struct PluginPatches {
    std::size_t written = 0;                 // places the settings make it write at load
    std::vector<std::uint32_t> missing;      // of those, places holding neither its change nor a library's
    std::vector<std::uint32_t> foreignSites;  // places another library changed after it
    std::vector<std::size_t> foreignLibraries;  // the library at each of them
    bool lateCallsPending = false;           // its LateCall places still hold the game's own CALLs
};

// Reads every place of `plugin` that it writes with `settings`.
PluginPatches readPluginPatches(const std::wstring& plugin, const gaitwise::MoveSettings& settings,
                                const ProcessView& view, const std::vector<std::size_t>& own);

}  // namespace installcheck
