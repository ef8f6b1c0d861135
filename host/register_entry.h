#pragma once
// Inline patches: a CALL at a host site to an entry that saves every register, hands a
// handler the register snapshot, restores everything and returns where the handler says.

#include "code_patch.h"
#include "owned_patches.h"

#include <cstddef>
#include <cstdint>

namespace host {

// The registers as the host had them at the patch site, in the memory order the entry
// stores them (PUSHAD, then PUSHFD). ESP is the host's stack pointer at the site, before
// the patch's CALL pushed its return address; that return address sits at [esp - 4].
struct RegisterSnapshot {
    std::uint32_t eflags;
    std::uint32_t edi;
    std::uint32_t esi;
    std::uint32_t ebp;
    std::uint32_t esp;
    std::uint32_t ebx;
    std::uint32_t edx;
    std::uint32_t ecx;
    std::uint32_t eax;

    // The value of type T at [esp + offset] in the host's stack.
    template <typename T>
    T& stack(std::int32_t offset) const noexcept {
        return *reinterpret_cast<T*>(esp + static_cast<std::uint32_t>(offset));
    }

    // Where the host continues once the handler returns. It starts as the address behind
    // the patch's CALL; a handler picks another continuation by overwriting it.
    std::uint32_t& continuation() const noexcept { return stack<std::uint32_t>(-4); }
};

static_assert(sizeof(RegisterSnapshot) == 36);
static_assert(offsetof(RegisterSnapshot, eflags) == 0);
static_assert(offsetof(RegisterSnapshot, edi) == 4);
static_assert(offsetof(RegisterSnapshot, esi) == 8);
static_assert(offsetof(RegisterSnapshot, ebp) == 12);
static_assert(offsetof(RegisterSnapshot, esp) == 16);
static_assert(offsetof(RegisterSnapshot, ebx) == 20);
static_assert(offsetof(RegisterSnapshot, edx) == 24);
static_assert(offsetof(RegisterSnapshot, ecx) == 28);
static_assert(offsetof(RegisterSnapshot, eax) == 32);

// A handler runs inside the host's frame with no unwind information above it, so it must
// never let an exception out.
using InlineHandler = void (*)(RegisterSnapshot&) noexcept;

// The register-saving entry for one handler. The host reaches it by the patch's CALL.
template <InlineHandler Handler>
[[gnu::naked]] void registerSavingEntry() noexcept {
    // Saves EAX..EDI and EFLAGS, corrects the saved ESP to the site's value, clears the
    // direction flag for C++, calls Handler(snapshot), restores all of it and returns
    // through [site ESP - 4].
    asm volatile(
        "pushal\n\t"
        "pushfl\n\t"
        "cld\n\t"
        "addl $4, 16(%%esp)\n\t"
        "pushl %%esp\n\t"
        "call %P0\n\t"
        "addl $4, %%esp\n\t"
        "popfl\n\t"
        "popal\n\t"
        "ret"
        :
        : "i"(Handler));
}

// The address the patch's CALL goes to for Handler.
template <InlineHandler Handler>
const void* entryOf() noexcept {
    return reinterpret_cast<const void*>(&registerSavingEntry<Handler>);
}

// The inline patch over [site, site + length) (see planCallOverRange) with its CALL to
// Handler's entry, as one of the plug-in's own patches (written back at unload). True when
// it landed.
template <InlineHandler Handler>
bool installInlinePatch(std::uintptr_t site, std::size_t length) noexcept {
    return installCallOverRange(site, length, entryOf<Handler>());
}

// The same patch, not kept for unloading: the caller owns the result.
template <InlineHandler Handler>
CodePatch writeInlinePatch(std::uintptr_t site, std::size_t length) noexcept {
    return writeCallOverRange(site, length, entryOf<Handler>());
}

}  // namespace host
