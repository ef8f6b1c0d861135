// other_mod.dll (see other_mod.h): a hooking mod of the plainest kind, built without the
// patching layer.

#include <windows.h>

#include <cstdint>
#include <cstring>

extern "C" {
std::uintptr_t otherModChained = 0;                  // the routine the site named before
std::uintptr_t otherModRelay = 0;  // a jump hook's copy of the instruction it replaced, then back
std::uintptr_t otherModSlot = 0;   // the slot of its FF 25 hook
void otherModJumpForwarder();
volatile std::uint32_t* otherModCounter = nullptr;  // counts the passes, owned by the test
void otherModForwarder();
}

// The site's CALL lands here: count the pass and jump on, stack and registers as they came.
asm(R"(
    .text
    .globl _otherModForwarder
_otherModForwarder:
    pushl %eax
    movl _otherModCounter, %eax
    incl (%eax)
    popl %eax
    jmp *_otherModChained

    .globl _otherModJumpForwarder
_otherModJumpForwarder:
    pushl %eax
    movl _otherModCounter, %eax
    incl (%eax)
    popl %eax
    jmp *_otherModRelay
)");

namespace {

constexpr std::size_t kBranchLength = 5;
constexpr std::size_t kMaxHookLength = 6;

// How the hook is written (sim::OtherForm) and where its code is (sim::OtherCode).
enum Form { CallChained = 0, CallOverCode = 1, JumpAndNop = 2, IndirectJump = 3, PushReturn = 4 };
enum Code { OwnImage = 0, Trampoline = 1, HeapTrampoline = 2, LeftTrampoline = 3 };

struct Hook {
    std::uintptr_t site = 0;
    std::size_t length = kBranchLength;
    std::uint8_t found[kMaxHookLength]{};
    std::uint8_t written[kMaxHookLength]{};
    int writeBack = 0;  // sim::OtherWriteBack
    int code = 0;
    void* trampoline = nullptr;
    void* relay = nullptr;
    bool unhooked = false;
    volatile bool* unloadRan = nullptr;
} hook;

HANDLE executableHeap = nullptr;

void writeAt(std::uintptr_t site, const std::uint8_t* bytes, std::size_t length) {
    DWORD previous = 0;
    VirtualProtect(reinterpret_cast<void*>(site), length, PAGE_EXECUTE_READWRITE, &previous);
    std::memcpy(reinterpret_cast<void*>(site), bytes, length);
    VirtualProtect(reinterpret_cast<void*>(site), length, previous, &previous);
    FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(site), length);
}

// The address is passed apart from the buffer because the bytes may be prepared elsewhere than
// where they will run. A branch at 0x1000 to 0x1100 stores 0x1100 - 0x1005 = 0xFB.
void putBranch(std::uint8_t* bytes, std::uint8_t opcode, std::uintptr_t at, std::uintptr_t to) {
    bytes[0] = opcode;
    const auto displacement = static_cast<std::int32_t>(to - (at + kBranchLength));
    std::memcpy(bytes + 1, &displacement, sizeof displacement);
}

// Its code's entry: in its image, or a jump there from a trampoline of its own.
std::uintptr_t entryFor(std::uintptr_t forwarder, int code) {
    if (code == OwnImage) return forwarder;
    if (code == HeapTrampoline) {
        if (executableHeap == nullptr) executableHeap = HeapCreate(HEAP_CREATE_ENABLE_EXECUTE, 0, 0);
        hook.trampoline = executableHeap ? HeapAlloc(executableHeap, 0, 16) : nullptr;
    } else {
        hook.trampoline = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    }
    if (hook.trampoline == nullptr) return 0;
    const auto trampoline = reinterpret_cast<std::uintptr_t>(hook.trampoline);
    putBranch(static_cast<std::uint8_t*>(hook.trampoline), 0xE9, trampoline, forwarder);
    return trampoline;
}

void writeBackNow(bool always) {
    const bool unchanged = std::memcmp(reinterpret_cast<const void*>(hook.site), hook.written, hook.length) == 0;
    if (always || unchanged) writeAt(hook.site, hook.found, hook.length);
    hook.unhooked = true;
}

}  // namespace

// `form`, `code`: sim::OtherForm, sim::OtherCode. Returns where its hook leads, 0 when it
// did not hook.
extern "C" __declspec(dllexport) std::uintptr_t otherModHookAs(std::uintptr_t site, int form, int code, int writeBack,
                                                               volatile std::uint32_t* counter,
                                                               volatile bool* unloadRan) {
    if (hook.trampoline != nullptr || hook.relay != nullptr) return 0;  // one trampoline, freed at its unload
    hook.length = form == CallChained || form == CallOverCode ? kBranchLength : kMaxHookLength;
    std::memcpy(hook.found, reinterpret_cast<const void*>(site), hook.length);
    otherModCounter = counter;
    std::uintptr_t forwarder = reinterpret_cast<std::uintptr_t>(&otherModForwarder);
    if (form == CallChained) {
        if (hook.found[0] != 0xE8 && hook.found[0] != 0xE9) return 0;
        std::int32_t displacement = 0;
        std::memcpy(&displacement, hook.found + 1, sizeof displacement);
        otherModChained = site + kBranchLength + static_cast<std::uintptr_t>(displacement);
    } else if (form != CallOverCode) {
        // The instruction it replaced runs from a copy, then the host goes on behind it.
        hook.relay = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
        if (hook.relay == nullptr) return 0;
        auto* relay = static_cast<std::uint8_t*>(hook.relay);
        std::memcpy(relay, hook.found, hook.length);
        putBranch(relay + hook.length, 0xE9, reinterpret_cast<std::uintptr_t>(relay + hook.length),
                  site + hook.length);
        otherModRelay = reinterpret_cast<std::uintptr_t>(relay);
        forwarder = reinterpret_cast<std::uintptr_t>(&otherModJumpForwarder);
    }
    const std::uintptr_t target = entryFor(forwarder, code);
    if (target == 0) return 0;
    switch (form) {
        case CallChained:
        case CallOverCode: putBranch(hook.written, 0xE8, site, target); break;
        case JumpAndNop:
            putBranch(hook.written, 0xE9, site, target);
            hook.written[5] = 0x90;
            break;
        case IndirectJump: {
            otherModSlot = target;
            const auto slot = reinterpret_cast<std::uintptr_t>(&otherModSlot);
            hook.written[0] = 0xFF;
            hook.written[1] = 0x25;
            std::memcpy(hook.written + 2, &slot, sizeof slot);
            break;
        }
        case PushReturn:
            hook.written[0] = 0x68;
            std::memcpy(hook.written + 1, &target, sizeof target);
            hook.written[5] = 0xC3;
            break;
    }
    hook.site = site;
    hook.unhooked = false;
    hook.code = code;
    hook.writeBack = writeBack;
    hook.unloadRan = unloadRan;
    writeAt(site, hook.written, hook.length);
    return target;
}

extern "C" __declspec(dllexport) std::uintptr_t otherModHook(std::uintptr_t site, int code, int writeBack,
                                                             volatile std::uint32_t* counter,
                                                             volatile bool* unloadRan) {
    return otherModHookAs(site, CallChained, code, writeBack, counter, unloadRan);
}

// Takes its hook out now, as a mod manager asks a mod to before its FreeLibrary: as its unload
// would (`always`: whatever the site holds), and then its unload writes nothing.
extern "C" __declspec(dllexport) void otherModUnhook(bool always) {
    if (hook.site != 0 && !hook.unhooked) writeBackNow(always);
}

// Frees its trampoline now, as a mod that takes its hook apart in steps does.
extern "C" __declspec(dllexport) void otherModFreeTrampoline() {
    if (hook.trampoline == nullptr) return;
    if (hook.code == HeapTrampoline) {
        HeapFree(executableHeap, 0, hook.trampoline);
    } else {
        VirtualFree(hook.trampoline, 0, MEM_RELEASE);
    }
    hook.trampoline = nullptr;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason != DLL_PROCESS_DETACH || reserved != nullptr || hook.site == 0) return TRUE;
    if (!hook.unhooked && hook.writeBack != 2) writeBackNow(hook.writeBack == 0);
    if (hook.trampoline != nullptr && hook.code == HeapTrampoline) HeapFree(executableHeap, 0, hook.trampoline);
    if (hook.trampoline != nullptr && hook.code == Trampoline) VirtualFree(hook.trampoline, 0, MEM_RELEASE);
    if (hook.relay != nullptr) VirtualFree(hook.relay, 0, MEM_RELEASE);
    if (hook.unloadRan != nullptr) *hook.unloadRan = true;
    return TRUE;
}
