/*
 * Changes page protection so that host bytes can be written or read, and tells what kind of memory
 * an address lies in. A WritableSpan raises its pages in the constructor and restores them in the
 * destructor, so protectedWrite and protectedRead need only a local span around their copy. The
 * ownership functions rest on two lookups: moduleAt for loaded libraries and query for everything
 * else. A record from allocationAt is later compared with a fresh one by sameExecutableAllocation.
 */
#include "protected_memory.h"

#include <windows.h>

#include <cstring>

namespace host {

WritableSpan::WritableSpan(std::uintptr_t address, std::size_t size) noexcept {
    const std::uintptr_t end = address + size;
    // A range that wraps is refused with writable_ still false: in 32 bits, 0xFFFFFFF0 + 0x20
    // gives 0x10, which is below the start.
    if (size == 0 || end < address) return;
    for (std::uintptr_t from = address; from < end;) {
        // Cuts the range at page borders: 4 bytes at 0x400FFE become 2 bytes up to 0x401000 and 2
        // more up to 0x401002. On the last page of the address space pageEnd wraps to 0, so the
        // next line takes end instead.
        const std::uintptr_t pageEnd = (from & ~(kPageSize - 1)) + kPageSize;
        const std::uintptr_t to = pageEnd < end && pageEnd != 0 ? pageEnd : end;
        DWORD previous = 0;
        if (raisedCount_ == raised_.size() ||
            !VirtualProtect(reinterpret_cast<void*>(from), to - from, PAGE_EXECUTE_READWRITE,
                            &previous)) {
            restore();
            return;
        }
        // Recorded only after VirtualProtect succeeded, so restore touches exactly the pages that
        // were changed.
        raised_[raisedCount_++] = {from, to - from, previous};
        from = to;
    }
    writable_ = true;
}

WritableSpan::~WritableSpan() { restore(); }

void WritableSpan::write(std::uintptr_t address, const void* source, std::size_t size) noexcept {
    std::memcpy(reinterpret_cast<void*>(address), source, size);
    FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(address), size);
}

// Counts raisedCount_ down to zero, so the destructor finds nothing left to do when a failed
// constructor has already called this.
void WritableSpan::restore() noexcept {
    while (raisedCount_ > 0) {
        const RaisedPage& page = raised_[--raisedCount_];
        DWORD ignored = 0;
        VirtualProtect(reinterpret_cast<void*>(page.address), page.size, page.previous, &ignored);
    }
    writable_ = false;
}

bool protectedWrite(std::uintptr_t address, const void* source, std::size_t size) noexcept {
    WritableSpan span(address, size);
    if (!span.writable()) return false;
    span.write(address, source, size);
    return true;
}

namespace {

constexpr DWORD kExecutableProtections =
    PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

bool query(std::uintptr_t address, MEMORY_BASIC_INFORMATION& region) noexcept {
    return VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == sizeof region;
}

// The state comes first because Protect has no meaning for free or reserved memory. A guard page
// is refused since the first access to it raises an exception.
bool isExecutableCode(const MEMORY_BASIC_INFORMATION& region) noexcept {
    return region.State == MEM_COMMIT && (region.Protect & kExecutableProtections) != 0 &&
           (region.Protect & PAGE_GUARD) == 0;
}

// Without the UNCHANGED_REFCOUNT flag a successful call adds a reference to the module, which
// holdLibraryAt wants and codeOwnerAt must avoid.
HMODULE moduleAt(std::uintptr_t address, DWORD extraFlags) noexcept {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | extraFlags,
                            reinterpret_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

}  // namespace

CodeOwner codeOwnerAt(std::uintptr_t address) noexcept {
    if (const HMODULE module = moduleAt(address, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
        if (module == GetModuleHandleW(nullptr)) return CodeOwner::Game;
        const auto self = reinterpret_cast<std::uintptr_t>(&codeOwnerAt);
        if (module == moduleAt(self, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
            return CodeOwner::ThisLibrary;
        }
        return CodeOwner::OtherLibrary;
    }
    MEMORY_BASIC_INFORMATION region{};
    return query(address, region) && isExecutableCode(region) ? CodeOwner::Allocation : CodeOwner::Nothing;
}

void* holdLibraryAt(std::uintptr_t address) noexcept { return moduleAt(address, 0); }

void releaseLibrary(void* library) noexcept {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

AllocationRecord allocationAt(std::uintptr_t address) noexcept {
    MEMORY_BASIC_INFORMATION region{};
    // The empty record has base 0, which sameExecutableAllocation never accepts.
    if (!query(address, region) || region.State == MEM_FREE) return {};
    AllocationRecord record;
    record.base = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    record.type = region.Type;
    // Its regions follow one another from its base for as long as they name that base.
    for (std::uintptr_t at = record.base; query(at, region) &&
                                          reinterpret_cast<std::uintptr_t>(region.AllocationBase) == record.base &&
                                          region.State != MEM_FREE;) {
        record.size += region.RegionSize;
        at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
        // The region at the very top of the address space ends at 0 after wrapping; going on would
        // query from the bottom.
        if (at == 0) break;
    }
    return record;
}

bool sameExecutableAllocation(std::uintptr_t address, const AllocationRecord& record) noexcept {
    MEMORY_BASIC_INFORMATION region{};
    if (record.base == 0 || !query(address, region) || !isExecutableCode(region) ||
        reinterpret_cast<std::uintptr_t>(region.AllocationBase) != record.base) {
        return false;
    }
    const AllocationRecord now = allocationAt(address);
    return now.size == record.size && now.type == record.type;
}

void protectedRead(std::uintptr_t address, void* destination, std::size_t size) noexcept {
    const WritableSpan span(address, size);
    std::memcpy(destination, reinterpret_cast<const void*>(address), size);
}

}  // namespace host
