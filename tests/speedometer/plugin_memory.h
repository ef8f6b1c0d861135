#pragma once
// Looking into the loaded plug-in from outside: its image, values in its static storage,
// and counts of the allocations it makes through its C runtime imports.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plugin_memory {

struct ImageRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool contains(std::uintptr_t address) const { return address >= begin && address < end; }
};

// The module's mapped image, from its base to base + SizeOfImage.
ImageRange imageOf(HMODULE module);

// The addresses in the module's readable image where `values` lie back to back, bit for
// bit, at 4-byte alignment.
std::vector<std::uintptr_t> findFloats(HMODULE module, const std::vector<float>& values);

// While alive, the module's msvcrt.dll imports malloc, calloc, realloc and free go through
// forwarders that count the calls. One at a time.
class AllocationCounter {
public:
    explicit AllocationCounter(HMODULE module);
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // How many of the four imports were found and redirected.
    std::size_t redirectedImports() const { return slots_.size(); }
    std::size_t calls() const;

private:
    struct Slot {
        void** entry;
        void* original;
    };
    std::vector<Slot> slots_;
};

}  // namespace plugin_memory
