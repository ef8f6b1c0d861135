#include "protected_memory.h"

#include <windows.h>

#include <cstring>

namespace host {

WritableSpan::WritableSpan(std::uintptr_t address, std::size_t size) noexcept {
    const std::uintptr_t end = address + size;
    if (size == 0 || end < address) return;
    for (std::uintptr_t from = address; from < end;) {
        const std::uintptr_t pageEnd = (from & ~(kPageSize - 1)) + kPageSize;
        const std::uintptr_t to = pageEnd < end && pageEnd != 0 ? pageEnd : end;
        DWORD previous = 0;
        if (raisedCount_ == raised_.size() ||
            !VirtualProtect(reinterpret_cast<void*>(from), to - from, PAGE_EXECUTE_READWRITE,
                            &previous)) {
            restore();
            return;
        }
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

bool isCommitted(std::uintptr_t address) noexcept {
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == sizeof region &&
           region.State == MEM_COMMIT;
}

void protectedRead(std::uintptr_t address, void* destination, std::size_t size) noexcept {
    const WritableSpan span(address, size);
    std::memcpy(destination, reinterpret_cast<const void*>(address), size);
}

}  // namespace host
