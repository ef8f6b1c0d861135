#pragma once
// Looking into the loaded plug-in from outside: its image and values in its static storage.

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

}  // namespace plugin_memory
