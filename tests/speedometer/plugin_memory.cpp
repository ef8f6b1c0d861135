#include "plugin_memory.h"

#include <cstring>
#include <string>

namespace plugin_memory {

namespace {

std::size_t allocationCalls = 0;

using Malloc = void*(__cdecl*)(std::size_t);
using Calloc = void*(__cdecl*)(std::size_t, std::size_t);
using Realloc = void*(__cdecl*)(void*, std::size_t);
using Free = void(__cdecl*)(void*);
Malloc originalMalloc = nullptr;
Calloc originalCalloc = nullptr;
Realloc originalRealloc = nullptr;
Free originalFree = nullptr;

void* __cdecl countedMalloc(std::size_t size) {
    ++allocationCalls;
    return originalMalloc(size);
}
void* __cdecl countedCalloc(std::size_t count, std::size_t size) {
    ++allocationCalls;
    return originalCalloc(count, size);
}
void* __cdecl countedRealloc(void* block, std::size_t size) {
    ++allocationCalls;
    return originalRealloc(block, size);
}
void __cdecl countedFree(void* block) {
    ++allocationCalls;
    originalFree(block);
}

const IMAGE_NT_HEADERS32* headersOf(HMODULE module) {
    const auto base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

bool sameName(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

void writeEntry(void** entry, void* value) {
    DWORD previous = 0;
    VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &previous);
    *entry = value;
    DWORD ignored = 0;
    VirtualProtect(entry, sizeof *entry, previous, &ignored);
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
        if (info.State == MEM_COMMIT && (info.Protect & readable) && !(info.Protect & PAGE_GUARD)) {
            const std::uintptr_t last = (regionEnd < image.end ? regionEnd : image.end);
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

AllocationCounter::AllocationCounter(HMODULE module) {
    allocationCalls = 0;
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const IMAGE_DATA_DIRECTORY& directory =
        headersOf(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         d->Name != 0; ++d) {
        if (!sameName(reinterpret_cast<const char*>(base + d->Name), "msvcrt.dll")) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + d->OriginalFirstThunk);
        auto** entries = reinterpret_cast<void**>(base + d->FirstThunk);
        for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
            if (names[i].u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            const std::string name = reinterpret_cast<const char*>(byName->Name);
            void* forwarder = nullptr;
            if (name == "malloc") {
                originalMalloc = reinterpret_cast<Malloc>(entries[i]);
                forwarder = reinterpret_cast<void*>(&countedMalloc);
            } else if (name == "calloc") {
                originalCalloc = reinterpret_cast<Calloc>(entries[i]);
                forwarder = reinterpret_cast<void*>(&countedCalloc);
            } else if (name == "realloc") {
                originalRealloc = reinterpret_cast<Realloc>(entries[i]);
                forwarder = reinterpret_cast<void*>(&countedRealloc);
            } else if (name == "free") {
                originalFree = reinterpret_cast<Free>(entries[i]);
                forwarder = reinterpret_cast<void*>(&countedFree);
            }
            if (!forwarder) continue;
            slots_.push_back(Slot{&entries[i], entries[i]});
            writeEntry(&entries[i], forwarder);
        }
    }
}

AllocationCounter::~AllocationCounter() {
    for (const Slot& slot : slots_) writeEntry(slot.entry, slot.original);
}

std::size_t AllocationCounter::calls() const { return allocationCalls; }

}  // namespace plugin_memory
