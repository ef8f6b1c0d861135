// A minimal library over the patching layer: its call-site events, version lookup and own
// patches, behind exports, with the plug-ins' entry routine.

#include "layer_probe.h"

#include "host_interface.h"

#include <windows.h>

#include <cstdlib>

namespace {

using layer_probe::Event;
using AnyEvent = host::CallSiteEvent<layer_probe::kAnySite>;
using GatedEvent = host::CallSiteEvent<layer_probe::kGatedSite, host::InstallGate::Us10Builds>;
using UnwritableEvent = host::CallSiteEvent<layer_probe::kUnwritableSite>;
using StraddlingEvent = host::CallSiteEvent<layer_probe::kStraddlingSite>;
using FrameDrawEvent = host::CallSiteEvent<layer_probe::kFrameDrawSite>;

// Each CallSiteEvent instantiation is its own type with static functions, so the event is passed
// as a type and only `after` is decided at run time.
template <typename EventType>
bool subscribeTo(bool after, host::EventHandler handler) {
    return after ? EventType::subscribeAfter(handler) : EventType::subscribeBefore(handler);
}

// Handed to host::onLibraryNotification below. Being empty, it leaves patches and subscriptions to
// the calls the tests make through the exports.
void startNothing() noexcept {}

}  // namespace

extern "C" {
std::uintptr_t probeForwardTo = 0;
void probeForwarder();
}

// The forwarding call's code: on to the routine, stack and registers as they came.
asm(R"(
    .text
    .globl _probeForwarder
_probeForwarder:
    jmp *_probeForwardTo
)");

extern "C" {

__declspec(dllexport) bool probeInstallForwardingCall(std::uintptr_t site, std::uintptr_t routine) {
    probeForwardTo = routine;
    return host::installCallPatch(site, reinterpret_cast<const void*>(&probeForwarder), host::gameCall(site, routine));
}

__declspec(dllexport) bool probeSubscribe(Event event, bool after, host::EventHandler handler) {
    switch (event) {
        case Event::AnyExecutable: return subscribeTo<AnyEvent>(after, handler);
        case Event::Us10Only: return subscribeTo<GatedEvent>(after, handler);
        case Event::Unwritable: return subscribeTo<UnwritableEvent>(after, handler);
        case Event::Straddling: return subscribeTo<StraddlingEvent>(after, handler);
        case Event::FrameDraw: return subscribeTo<FrameDrawEvent>(after, handler);
    }
    return false;
}

__declspec(dllexport) bool probeHooked(Event event) {
    switch (event) {
        case Event::AnyExecutable: return AnyEvent::hooked();
        case Event::Us10Only: return GatedEvent::hooked();
        case Event::Unwritable: return UnwritableEvent::hooked();
        case Event::Straddling: return StraddlingEvent::hooked();
        case Event::FrameDraw: return FrameDrawEvent::hooked();
    }
    return false;
}

__declspec(dllexport) std::uintptr_t probeHookedRoutine(Event event) {
    return event == Event::Us10Only ? GatedEvent::hookedRoutine() : AnyEvent::hookedRoutine();
}

// Takes and gives back heap memory the ways plug-in code could: for the allocation counter.
__declspec(dllexport) void probeAllocate() {
    int* volatile number = new int(5);  // volatile: the pair may not be elided
    delete number;
    void* block = std::malloc(16);
    block = std::realloc(block, 32);
    std::free(block);
}

__declspec(dllexport) int probeGameVersionCode() { return host::gameVersionCode(); }

__declspec(dllexport) std::uintptr_t probeVersionedAddress(std::uintptr_t address) {
    return host::versionedAddress(address);
}

__declspec(dllexport) bool probeInstallBranch(bool jump, std::uintptr_t site, std::uintptr_t destination,
                                              const std::uint8_t* game) {
    const auto* to = reinterpret_cast<const void*>(destination);
    // A non-null `game` must point to at least five bytes. Null gives empty GameBytes, and then a
    // patch over a branch into memory outside every library is refused.
    const host::GameBytes gameBytes =
        game ? host::gameBytes({game[0], game[1], game[2], game[3], game[4]}) : host::GameBytes{};
    return jump ? host::installJumpPatch(site, to, gameBytes) : host::installCallPatch(site, to, gameBytes);
}

__declspec(dllexport) bool probeInstallOverRange(std::uintptr_t site, std::size_t length,
                                                 std::uintptr_t destination) {
    return host::installCallOverRange(site, length, reinterpret_cast<const void*>(destination));
}

__declspec(dllexport) bool probeInstallWord(std::uintptr_t address, std::uint32_t value) {
    return host::installData(address, value);
}

// Counts entries, not writes: the same patch written again over its own bytes keeps its one entry,
// while a different patch at the same site adds a second.
__declspec(dllexport) std::size_t probeOwnedCount() { return host::ownedPatchCount(); }

}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    // At FreeLibrary the probe's patches are written back through this call, newest first. On
    // process attach the returned value decides whether the load succeeds.
    return host::onLibraryNotification(instance, reason, reserved, &startNothing);
}
