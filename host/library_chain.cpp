#include "library_chain.h"

#include <windows.h>
#include <psapi.h>

#include <cwchar>

namespace host {

namespace {

// Beyond this many loaded libraries the rest are not looked at, and beyond this much of a
// library's writable data neither (a hook's own variables lie in its first pages).
constexpr DWORD kMaxModules = 256;
constexpr std::size_t kMaxScannedBytes = 4 * 1024 * 1024;
constexpr DWORD kExecutableProtections =
    PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kReadableProtections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                       PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

struct ImageRange {
    HMODULE module;
    std::uintptr_t begin;
    std::uintptr_t end;
};

const IMAGE_NT_HEADERS32* headersOf(HMODULE module) noexcept {
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

bool fromWindowsFolder(HMODULE module) noexcept {
    wchar_t windows[MAX_PATH];
    wchar_t path[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || GetModuleFileNameW(module, path, MAX_PATH) == 0) return false;
    return _wcsnicmp(path, windows, length) == 0 && (path[length] == L'\\' || path[length] == L'/');
}

HMODULE moduleOf(const void* address) noexcept {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

bool isExecutable(std::uintptr_t address) noexcept {
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == sizeof region &&
           region.State == MEM_COMMIT && (region.Protect & kExecutableProtections) != 0 &&
           (region.Protect & PAGE_GUARD) == 0;
}

}  // namespace

std::size_t librariesNamedInData(void* library, void** found, std::size_t capacity) noexcept {
    static HMODULE modules[kMaxModules];
    static ImageRange candidates[kMaxModules];
    DWORD needed = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed)) return 0;
    const DWORD moduleCount = needed / sizeof(HMODULE) < kMaxModules ? needed / sizeof(HMODULE) : kMaxModules;
    const HMODULE self = moduleOf(reinterpret_cast<const void*>(&librariesNamedInData));
    const HMODULE scanned = static_cast<HMODULE>(library);
    std::size_t candidateCount = 0;
    for (DWORD i = 0; i < moduleCount; ++i) {
        const HMODULE module = modules[i];
        if (module == scanned || module == self || module == GetModuleHandleW(nullptr) || fromWindowsFolder(module)) {
            continue;
        }
        const auto begin = reinterpret_cast<std::uintptr_t>(module);
        candidates[candidateCount++] = {module, begin, begin + headersOf(module)->OptionalHeader.SizeOfImage};
    }
    if (candidateCount == 0) return 0;

    std::size_t count = 0;
    std::size_t scannedBytes = 0;
    const auto base = reinterpret_cast<std::uintptr_t>(scanned);
    const IMAGE_NT_HEADERS32* headers = headersOf(scanned);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    for (WORD s = 0; s < headers->FileHeader.NumberOfSections; ++s, ++section) {
        if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) == 0) continue;
        if (scannedBytes >= kMaxScannedBytes) break;
        const std::size_t size = section->Misc.VirtualSize < kMaxScannedBytes - scannedBytes
                                     ? section->Misc.VirtualSize
                                     : kMaxScannedBytes - scannedBytes;
        scannedBytes += size;
        const std::uintptr_t end = base + section->VirtualAddress + size;
        for (std::uintptr_t at = base + section->VirtualAddress; at + sizeof(std::uint32_t) <= end;) {
            MEMORY_BASIC_INFORMATION region{};
            if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) != sizeof region) break;
            const std::uintptr_t regionEnd = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
            const std::uintptr_t stop = regionEnd < end ? regionEnd : end;
            if (region.State == MEM_COMMIT && (region.Protect & kReadableProtections) != 0 &&
                (region.Protect & PAGE_GUARD) == 0) {
                for (; at + sizeof(std::uint32_t) <= stop; at += sizeof(std::uint32_t)) {
                    const std::uintptr_t value = *reinterpret_cast<const std::uint32_t*>(at);
                    for (std::size_t c = 0; c < candidateCount; ++c) {
                        ImageRange& candidate = candidates[c];
                        if (candidate.module == nullptr || value < candidate.begin || value >= candidate.end) continue;
                        if (!isExecutable(value)) break;
                        if (count == capacity) return count;
                        found[count++] = candidate.module;
                        candidate.module = nullptr;  // named once
                        break;
                    }
                }
            }
            at = stop;
        }
    }
    return count;
}

void pinLibrary(void* library) noexcept {
    HMODULE pinned = nullptr;
    if (library != nullptr) {
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           static_cast<LPCWSTR>(library), &pinned);
    }
}

}  // namespace host
