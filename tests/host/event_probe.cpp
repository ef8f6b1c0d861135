// A minimal library over the patching layer's call-site events and version lookup, so the
// tests can load it fresh for each case and unload it again.

#include "host_interface.h"

#include <windows.h>

#include <cstdlib>

namespace {

constexpr std::uintptr_t kAnyExecutableSite = 0x5A0000;
constexpr std::uintptr_t kUs10OnlySite = 0x5A0100;

using AnyEvent = host::CallSiteEvent<kAnyExecutableSite>;
using GatedEvent = host::CallSiteEvent<kUs10OnlySite, host::InstallGate::Us10Builds>;

}  // namespace

extern "C" {

__declspec(dllexport) bool probeSubscribe(bool gated, bool after, host::EventHandler handler) {
    if (gated) return after ? GatedEvent::subscribeAfter(handler) : GatedEvent::subscribeBefore(handler);
    return after ? AnyEvent::subscribeAfter(handler) : AnyEvent::subscribeBefore(handler);
}

__declspec(dllexport) std::uintptr_t probeHookedRoutine(bool gated) {
    return gated ? GatedEvent::hookedRoutine() : AnyEvent::hookedRoutine();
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

}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
