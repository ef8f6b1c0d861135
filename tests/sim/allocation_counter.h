#pragma once
// Counts the heap allocations and releases one loaded library makes, by pointing its
// imports of the C runtime's and the kernel's heap functions at counting forwarders.

#include <windows.h>

#include <cstddef>

namespace sim {

class AllocationCounter {
public:
    // Redirects the heap imports of `module` until destroyed. One counter at a time.
    explicit AllocationCounter(HMODULE module);
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Calls that take memory (malloc, calloc, realloc, _strdup, HeapAlloc, ...).
    std::size_t allocations() const;
    // Calls that give memory back (free, HeapFree, ...).
    std::size_t releases() const;
    // How many import slots were redirected; 0 means the library imports none of them.
    std::size_t redirectedImports() const { return redirected_; }

    void reset();

private:
    HMODULE module_;
    std::size_t redirected_ = 0;
};

}  // namespace sim
