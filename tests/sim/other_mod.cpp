// other_mod.dll (see other_mod.h): a hooking mod of the plainest kind, built without the
// patching layer.

#include <windows.h>

#include <cstdint>
#include <cstring>

extern "C" {
// C linkage gives these names the plain form that the assembly below refers to with a leading
// underscore.
std::uintptr_t otherModChained = 0;                  // the routine the site named before
volatile std::uint32_t* otherModCounter = nullptr;  // counts the passes, owned by the test
// Reached by the site's CALL and left by a jump, so the return address on the stack is still the
// site's and the chained routine returns straight there. Both pointers above have to be set before
// the first pass.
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
)");

namespace {

constexpr std::size_t kBranchLength = 5;

// One hook for each loaded copy of the library; a site of 0 means there is nothing to undo. The
// unloadRan flag belongs to the caller and has to outlive the library.
struct Hook {
    std::uintptr_t site = 0;
    std::uint8_t found[kBranchLength]{};
    std::uint8_t written[kBranchLength]{};
    int writeBack = 0;  // sim::OtherWriteBack
    void* trampoline = nullptr;
    volatile bool* unloadRan = nullptr;
} hook;

// The page stays executable while it is writable, as other code on it may be running. The flush
// keeps the processor from running stale instructions.
void writeAt(std::uintptr_t site, const std::uint8_t* bytes) {
    DWORD previous = 0;
    VirtualProtect(reinterpret_cast<void*>(site), kBranchLength, PAGE_EXECUTE_READWRITE, &previous);
    std::memcpy(reinterpret_cast<void*>(site), bytes, kBranchLength);
    VirtualProtect(reinterpret_cast<void*>(site), kBranchLength, previous, &previous);
    FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(site), kBranchLength);
}

// The address is passed apart from the buffer because the bytes may be prepared elsewhere than
// where they will run. A branch at 0x1000 to 0x1100 stores 0x1100 - 0x1005 = 0xFB.
void putBranch(std::uint8_t* bytes, std::uint8_t opcode, std::uintptr_t at, std::uintptr_t to) {
    bytes[0] = opcode;
    const auto displacement = static_cast<std::int32_t>(to - (at + kBranchLength));
    std::memcpy(bytes + 1, &displacement, sizeof displacement);
}

}  // namespace

// Returns the address the site's new CALL leads to, or 0 when nothing was hooked.
extern "C" __declspec(dllexport) std::uintptr_t otherModHook(std::uintptr_t site, int code, int writeBack,
                                                             volatile std::uint32_t* counter,
                                                             volatile bool* unloadRan) {
    if (hook.trampoline != nullptr) return 0;  // one trampoline, freed at its unload
    std::memcpy(hook.found, reinterpret_cast<const void*>(site), kBranchLength);
    if (hook.found[0] != 0xE8 && hook.found[0] != 0xE9) return 0;
    std::int32_t displacement = 0;
    std::memcpy(&displacement, hook.found + 1, sizeof displacement);
    // Reverses the arithmetic of putBranch; a negative displacement wraps to the right lower
    // address.
    otherModChained = site + kBranchLength + static_cast<std::uintptr_t>(displacement);
    otherModCounter = counter;

    auto target = reinterpret_cast<std::uintptr_t>(&otherModForwarder);
    if (code == 1) {
        hook.trampoline = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
        if (hook.trampoline == nullptr) return 0;
        const auto trampoline = reinterpret_cast<std::uintptr_t>(hook.trampoline);
        // A jump and not a CALL, so the trampoline adds no second return address.
        putBranch(static_cast<std::uint8_t*>(hook.trampoline), 0xE9, trampoline, target);
        target = trampoline;
    }
    putBranch(hook.written, 0xE8, site, target);
    hook.site = site;
    hook.writeBack = writeBack;
    hook.unloadRan = unloadRan;
    // Comes last, since a pass may arrive at once and needs the chained routine, the counter and
    // the trampoline ready.
    writeAt(site, hook.written);
    return target;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A non-null reserved means the process is ending, when there is no host left to restore.
    if (reason != DLL_PROCESS_DETACH || reserved != nullptr || hook.site == 0) return TRUE;
    const bool unchanged = std::memcmp(reinterpret_cast<const void*>(hook.site), hook.written, kBranchLength) == 0;
    // The site is written back before the trampoline is freed. With writeBack 0 the found bytes
    // return regardless, with 1 only over the library's own CALL, and with 2 the site is left as
    // it is.
    if (hook.writeBack == 0 || (hook.writeBack == 1 && unchanged)) writeAt(hook.site, hook.found);
    if (hook.trampoline != nullptr) VirtualFree(hook.trampoline, 0, MEM_RELEASE);
    if (hook.unloadRan != nullptr) *hook.unloadRan = true;
    return TRUE;
}
