#include "hook_entry.h"

#include "host_interface.h"

namespace vehiclefire {

namespace {

constexpr std::uintptr_t kStartFireRoutine = 0x53A270;  // this-call on the fire manager
constexpr std::uint32_t kTargetPointerOffset = 0x460;
constexpr std::uint32_t kFireStrengthBits = 0x3F4CCCCD;  // 0.8f

}  // namespace

// Read by the entry's return jump; a memory operand keeps the entry relocatable.
extern "C" const std::uintptr_t vehicleFireContinuation = kContinuation;

// No frame, no saved registers: the host's stack is as it was at the site. The null path
// falls straight through to the replaced load and the jump back to 0x6A7114; only a
// target takes the branch to the fire start. Aligned so that the null path's 22 bytes lie
// in one 32-byte fetch block: split over two it costs a quarter more per pass.
extern "C" [[gnu::naked, gnu::aligned(32)]] void vehicleFireHookEntry() noexcept {
    asm volatile(
        "movl %c[target](%%esi), %%eax\n\t"
        "testl %%eax, %%eax\n\t"
        "jnz 1f\n\t"
        "movl %c[kind](%%esi), %%eax\n\t"
        "jmp *%P[continuation]\n"
        "1:\n\t"
        "pushl $1\n\t"
        "pushl $0\n\t"
        "pushl $1\n\t"
        "pushl %[strength]\n\t"
        "pushl %%eax\n\t"
        "addl $4, %%eax\n\t"
        "pushl %%eax\n\t"
        "movl %[fireManager], %%ecx\n\t"
        "movl %[startFire], %%eax\n\t"
        "call *%%eax\n\t"
        "movl %c[kind](%%esi), %%eax\n\t"
        "jmp *%P[continuation]"
        :
        : [target] "i"(kTargetPointerOffset), [strength] "i"(kFireStrengthBits),
          [fireManager] "i"(host::kFireManager), [startFire] "i"(kStartFireRoutine),
          [kind] "i"(host::kVehicleKindCodeOffset), [continuation] "i"(&vehicleFireContinuation));
}

void installVehicleFireHook() noexcept {
    // The game's whole load of the kind code (six bytes, the jump over its first five): the
    // patch goes in only over them or over another mod's whole branch there, and puts back
    // whole instructions, these where that mod's code is gone by then.
    host::installJumpPatch(kPatchSite, reinterpret_cast<const void*>(&vehicleFireHookEntry),
                           host::gameBytes({0x8B, 0x86, 0x94, 0x05, 0x00, 0x00}));
}

}  // namespace vehiclefire
