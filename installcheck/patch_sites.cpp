/*
 * Works out which places of the running game a plug-in should have changed and whether each change
 * is still there. readPluginPatches walks the table, drops the places that writesSite rules out
 * for the settings, and sorts the remaining ones by the SiteReading that readSite returns. A float
 * is compared with valueBits, while a branch or a stored address is followed to its destination,
 * whose owner whereItLeads looks up. The game's memory is reached only through ProcessView::read,
 * and the constant table is the only thing kept between calls.
 */
#include "patch_sites.h"

#include <algorithm>
#include <cstring>

namespace installcheck {
namespace {

constexpr std::uint8_t kCallOpcode = 0xE8;
constexpr std::uint8_t kJumpOpcode = 0xE9;
constexpr std::uint8_t kIndirectOpcode = 0xFF;
constexpr std::uint8_t kIndirectCall = 0x15;  // FF 15 [m32]
constexpr std::uint8_t kIndirectJump = 0x25;  // FF 25 [m32]

// The game's own values, which gaitwise.asi leaves alone.
constexpr float kBuiltInWalkSpeed = 1.0f;
// writesSite compares by exact equality, so the f suffix matters: 0.07 as a float and as a double
// are different numbers.
constexpr float kBuiltInBlendProgress = 0.07f;
constexpr float kBuiltInAnimBlendSpeed = 4.0f;

std::uint32_t u32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
           (std::uint32_t(bytes[3]) << 24);
}

std::uint32_t floatBits(float value) {
    // Copying the bytes is the defined way to get at a float's bits; 1.0f gives 0x3F800000.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool isBranch(PatchForm form) { return form != PatchForm::Value && form != PatchForm::Address; }

// Where the instruction at `site` leads (the patching layer's own rule): E8/E9 rel32 to
// site + 5 + displacement, FF 15/FF 25 to the address stored at m32; 0 for anything else.
std::uint32_t branchDestination(std::uint32_t site, const std::uint8_t* bytes, const ProcessView& view) {
    // The sum wraps at 32 bits, which is how a backward branch works: at 0x53C077 a displacement
    // of 0xFFFFFFFB (-5) leads back to 0x53C077.
    if (bytes[0] == kCallOpcode || bytes[0] == kJumpOpcode) return site + 5 + u32(bytes + 1);
    if (bytes[0] == kIndirectOpcode && (bytes[1] == kIndirectCall || bytes[1] == kIndirectJump)) {
        std::uint8_t stored[4];
        // m32 holds a pointer, so a second read of the game's memory is needed; if it fails, the
        // result is 0 as well.
        if (view.read(u32(bytes + 2), stored, sizeof stored)) return u32(stored);
    }
    return 0;
}

// `oursIfOwn` tells whether landing inside the plug-in counts as its change; without it such a
// place is Other. The index returned means something for Foreign only.
SiteReading whereItLeads(std::uint32_t destination, bool oursIfOwn, const ProcessView& view,
                         const std::vector<std::size_t>& own) {
    for (std::size_t i = 0; i < view.libraries.size(); ++i) {
        if (!view.libraries[i].contains(destination)) continue;
        const bool isOwn = std::find(own.begin(), own.end(), i) != own.end();
        if (!isOwn) return {SiteState::Foreign, i};
        return {oursIfOwn ? SiteState::Ours : SiteState::Other, 0};
    }
    if (view.game.contains(destination)) return {SiteState::GamesOwn, 0};
    return {SiteState::Other, 0};
}

}  // namespace

const std::vector<PatchSite>& patchSites() {
    using F = PatchForm;
    using C = PatchCondition;
    // The third column is what the plug-in writes, not what is read: of the 18-byte range only the
    // first six bytes are looked at.
    static const std::vector<PatchSite> sites = {
        {L"gaitwise", 0x688466, 5, F::InlineCall, C::WalkByDefault},
        {L"gaitwise", 0x688481, 4, F::Value, C::WalkSpeedAlone},
        {L"gaitwise", 0x60B28F, 18, F::InlineCall, C::SprintFix},
        {L"gaitwise", 0x60B279, 4, F::Value, C::AnimBlendSpeed},
        {L"gaitwise", 0x60AE23, 4, F::Value, C::AnimBlendSpeed},
        {L"gaitwise", 0x60AD40, 4, F::Value, C::AnimBlendSpeed},
        {L"gaitwise", 0x60AF1B, 4, F::Value, C::AnimBlendSpeed, false, true},
        {L"gaitwise", 0x60B2B0, 4, F::Value, C::AnimBlendSpeed, true},
        {L"gaitwise", 0x60B2DD, 4, F::Value, C::AnimBlendSpeed, true},
        {L"gaitwise", 0x60B2E4, 4, F::Value, C::AnimBlendSpeed, true, true},
        {L"gaitwise", 0x688522, 4, F::Address, C::BlendProgress},
        {L"speedometer", 0x5BF3A1, 5, F::Event, C::Always},
        {L"speedometer", 0x53E4FF, 5, F::Event, C::Always},
        {L"speedometer", 0x53D910, 5, F::Event, C::Always},
        {L"speedometer", 0x58AE5D, 5, F::LateCall, C::Always},
        {L"speedometer", 0x58B156, 5, F::LateCall, C::Always},
        {L"rainquench", 0x53C077, 5, F::Event, C::Always},
        {L"vehiclefire", 0x6A710E, 5, F::Jump, C::Always},
    };
    return sites;
}

std::size_t siteLength(PatchForm form) { return isBranch(form) ? 6 : 4; }

bool writesSite(const PatchSite& site, const gaitwise::MoveSettings& settings) {
    switch (site.condition) {
    case PatchCondition::Always: return true;
    case PatchCondition::WalkByDefault: return settings.walkByDefault;
    // The two walk conditions exclude each other: with WalkByDefault on, only the hook is
    // expected, whatever WalkSpeed says.
    case PatchCondition::WalkSpeedAlone: return !settings.walkByDefault && settings.walkSpeed != kBuiltInWalkSpeed;
    case PatchCondition::SprintFix: return settings.fixForcedWalkSprint;
    case PatchCondition::AnimBlendSpeed: return settings.animBlendSpeed != kBuiltInAnimBlendSpeed;
    case PatchCondition::BlendProgress: return settings.blendProgress != kBuiltInBlendProgress;
    }
    return false;
}

// For Value places only. An AnimBlendSpeed of 6.0 gives 0x40C00000, its half 0x40400000, and the
// negated half 0xC0400000.
std::uint32_t valueBits(const PatchSite& site, const gaitwise::MoveSettings& settings) {
    if (site.condition == PatchCondition::WalkSpeedAlone) return floatBits(settings.walkSpeed);
    // As the plug-in computes them: half of the speed, then only the sign bit flipped.
    const std::uint32_t bits = floatBits(site.half ? settings.animBlendSpeed * 0.5f : settings.animBlendSpeed);
    return site.negated ? bits ^ 0x80000000u : bits;
}

SiteReading readSite(const PatchSite& site, const gaitwise::MoveSettings& settings, const ProcessView& view,
                     const std::vector<std::size_t>& own) {
    // Six bytes is the longest siteLength; a longer form needs a larger buffer. An unreadable
    // place returns the default reading, Other.
    std::uint8_t bytes[6] = {};
    if (!view.read(site.address, bytes, siteLength(site.form))) return {};
    switch (site.form) {
    case PatchForm::Value:
        return {u32(bytes) == valueBits(site, settings) ? SiteState::Ours : SiteState::Other, 0};
    case PatchForm::Address: return whereItLeads(u32(bytes), true, view, own);
    case PatchForm::Jump:
    case PatchForm::Event:
    case PatchForm::LateCall:
    case PatchForm::InlineCall: break;
    }
    const std::uint8_t opcode = site.form == PatchForm::Jump ? kJumpOpcode : kCallOpcode;
    // Any known branch is followed, so another library's FF 25 is still traced to it. The opcode
    // only decides whether a branch into the plug-in is Ours.
    return whereItLeads(branchDestination(site.address, bytes, view), bytes[0] == opcode, view, own);
}

PluginPatches readPluginPatches(const std::wstring& plugin, const gaitwise::MoveSettings& settings,
                                const ProcessView& view, const std::vector<std::size_t>& own) {
    PluginPatches patches;
    for (const PatchSite& site : patchSites()) {
        if (plugin != site.plugin || !writesSite(site, settings)) continue;
        ++patches.written;
        const SiteReading reading = readSite(site, settings, view, own);
        if (reading.state == SiteState::Ours) continue;
        if (reading.state == SiteState::Foreign) {
            // Both lists grow together, so equal indices describe the same place.
            patches.foreignSites.push_back(site.address);
            patches.foreignLibraries.push_back(reading.library);
        } else if (site.form == PatchForm::LateCall && reading.state == SiteState::GamesOwn) {
            // Only a late call may still lead into the game; the same reading at an Event place
            // counts as missing.
            patches.lateCallsPending = true;
        } else {
            patches.missing.push_back(site.address);
        }
    }
    return patches;
}

}  // namespace installcheck
