/*
 * Finds a loaded module's bounds from its PE headers and searches that range for a run of floats.
 * Memory is read directly through pointers, so the module must be mapped in the calling process.
 */
#include "plugin_memory.h"

#include <cstring>
#include <string>

namespace plugin_memory {

namespace {

// An HMODULE is the image's base address, and e_lfanew is the offset from there to the NT headers.
// The 32-bit layout requires a 32-bit module.
const IMAGE_NT_HEADERS32* headersOf(HMODULE module) {
    const auto base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

}  // namespace

ImageRange imageOf(HMODULE module) {
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    return ImageRange{base, base + headersOf(module)->OptionalHeader.SizeOfImage};
}

std::vector<std::uintptr_t> findFloats(HMODULE module, const std::vector<float>& values) {
    std::vector<std::uintptr_t> found;
    const std::size_t size = values.size() * sizeof(float);
    const ImageRange image = imageOf(module);
    for (std::uintptr_t region = image.begin; region < image.end;) {
        MEMORY_BASIC_INFORMATION info{};
        if (!VirtualQuery(reinterpret_cast<void*>(region), &info, sizeof info)) break;
        const std::uintptr_t regionEnd =
            reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                               PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        // Comparing uncommitted or unreadable pages would fault, and touching a guard page raises
        // an exception, so such regions are skipped.
        if (info.State == MEM_COMMIT && (info.Protect & readable) && !(info.Protect & PAGE_GUARD)) {
            const std::uintptr_t last = (regionEnd < image.end ? regionEnd : image.end);
            // The whole run must fit before the end of the region or image, whichever comes first.
            for (std::uintptr_t p = region; p + size <= last; p += 4) {
                if (std::memcmp(reinterpret_cast<const void*>(p), values.data(), size) == 0) {
                    found.push_back(p);
                }
            }
        }
        region = regionEnd;
    }
    return found;
}

}  // namespace plugin_memory
