#pragma once
// Call-site events: a host CALL redirected to a dispatcher that runs the before handlers,
// the host routine the CALL named, then the after handlers.

#include "code_patch.h"
#include "game_version.h"
#include "host_call.h"
#include "plugin_entry.h"
#include "protected_memory.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

// Handlers run inside the host's frame and must never let an exception out.
using EventHandler = void (*)() noexcept;

// Which executables an event hooks.
enum class InstallGate {
    AnyExecutable,  // the site as it stands, whatever the game version
    Us10Builds,     // only game versions 1001 and 1002, at the site shifted by baseShift()
};

constexpr std::size_t kMaxEventHandlers = 4;  // per list; every plug-in needs one

// One event per host CALL site (a five-byte E8 to a routine with no stack arguments and a
// 32-bit result). The first subscription sets the installed flag and, if the gate allows
// it and the site holds an E8 it may go in over (holdWhatItReplaced), saves the five bytes
// and the CALL's destination and points the CALL at the dispatcher; no later subscription
// tries again. The dispatcher calls that destination on every pass, so the event hooks only a
// CALL into code that stays while it may: the game's own, or another library, which it holds
// (with the libraries that one chains on to) until its unload. Anything else at the site
// (another library's jump, an indirect CALL or JMP, which are six bytes, a CALL into memory
// outside every library, any other code) is someone else's and is left exactly as found: the
// event stays unhooked, its handlers never run and unloading writes nothing. So does a site
// whose bytes cannot be written. Whenever the library goes (FreeLibrary or process exit), a
// hooked site gets its five bytes back, whatever it holds then, unless it holds the game's
// own CALL again: a later library that chained through our dispatcher would otherwise call
// into the void at once. Then, at FreeLibrary, a library whose CALL went back is pinned, and
// the references are given back. The whole rule, by unload order: plugin_entry.h.
template <std::uintptr_t HostSite, InstallGate Gate = InstallGate::AnyExecutable>
class CallSiteEvent {
public:
    // Appends to the before or after list; false when the list is full.
    static bool subscribeBefore(EventHandler handler) noexcept {
        return subscribe(state.before, state.beforeCount, handler);
    }
    static bool subscribeAfter(EventHandler handler) noexcept {
        return subscribe(state.after, state.afterCount, handler);
    }

    static bool hooked() noexcept { return state.patch.installed(); }
    // The routine the host's CALL named when the hook went in.
    static std::uintptr_t hookedRoutine() noexcept { return state.patch.previousDestination; }

private:
    struct State {
        bool installed = false;
        CodePatch patch{};
        std::array<EventHandler, kMaxEventHandlers> before{};
        std::array<EventHandler, kMaxEventHandlers> after{};
        std::size_t beforeCount = 0;
        std::size_t afterCount = 0;

        constexpr State() = default;
        ~State() {
            writeBackEventHook(patch);
            if (!processIsEnding()) settleWhatItReplaced(patch);
        }
    };

    static bool subscribe(std::array<EventHandler, kMaxEventHandlers>& list, std::size_t& count,
                          EventHandler handler) noexcept {
        if (count == list.size()) return false;
        list[count++] = handler;
        installOnce();
        return true;
    }

    static void installOnce() noexcept {
        if (state.installed) return;
        state.installed = true;
        std::uintptr_t site = HostSite;
        if constexpr (Gate == InstallGate::Us10Builds) {
            site = versionedAddress(HostSite);
            if (site == 0) return;
        }
        if (protectedRead<std::uint8_t>(site) != kCallOpcode) return;
        CodePatch patch = planCallPatch(site, reinterpret_cast<const void*>(&dispatch));
        if (!holdWhatItReplaced(patch)) return;
        if (!applyPatch(patch)) {
            releaseWhatItReplaced(patch);
            return;
        }
        state.patch = patch;
    }

    static std::uint32_t dispatch() noexcept {
        for (std::size_t i = 0; i < state.beforeCount; ++i) state.before[i]();
        const std::uint32_t result =
            CdeclRoutine<std::uint32_t()>{state.patch.previousDestination}();
        for (std::size_t i = 0; i < state.afterCount; ++i) state.after[i]();
        return result;
    }

    static inline State state{};
};

}  // namespace host
