/*
 * Swaps entries in a loaded module's import table for forwarders that add to a counter and then
 * call the real function. The constructor walks the table, remembers each replaced pointer and
 * installs the forwarder; the destructor puts the pointers back. The counters and the list of
 * replaced slots are file-level state shared with the forwarders, which is why one counter may
 * exist at a time. The module has to stay loaded for the counter's whole life, because the
 * destructor writes into its memory. Calls that do not go through the import table, such as those
 * made through GetProcAddress, are not counted.
 */
#include "allocation_counter.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

std::size_t allocationCount = 0;
std::size_t releaseCount = 0;

// GetModuleHandleA finds only libraries already in the process and loads nothing, so the named one
// must be present. The address comes from the export table and not from a redirected slot, so a
// forwarder cannot end up calling itself.
template <typename F>
F realFunction(const char* library, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(library), name)));
}

// Forwarders: count, then call the real function of the same name.
#define SIM_COUNTING_FORWARDER(counter, library, convention, result, name, params, args) \
    result convention counting_##name params {                                           \
        ++counter;                                                                       \
        using Real = result(convention*) params;                                         \
        static const Real real = realFunction<Real>(library, #name);                     \
        return real args;                                                                \
    }

// The counter rises before the real call, so failed allocations count too, and so does free on a
// null pointer. A realloc adds one allocation and no release. Allocations minus releases is
// therefore not the number of live blocks. What the runtime calls internally bypasses the module's
// slots, so one _strdup counts once. Memory still comes from the real heap, so blocks taken before
// the redirection can be freed during it and the other way round.
SIM_COUNTING_FORWARDER(allocationCount, "msvcrt.dll", __cdecl, void*, malloc, (size_t n), (n))
SIM_COUNTING_FORWARDER(allocationCount, "msvcrt.dll", __cdecl, void*, calloc, (size_t n, size_t s), (n, s))
SIM_COUNTING_FORWARDER(allocationCount, "msvcrt.dll", __cdecl, void*, realloc, (void* p, size_t n), (p, n))
SIM_COUNTING_FORWARDER(allocationCount, "msvcrt.dll", __cdecl, void*, _expand, (void* p, size_t n), (p, n))
SIM_COUNTING_FORWARDER(allocationCount, "msvcrt.dll", __cdecl, char*, _strdup, (const char* s), (s))
SIM_COUNTING_FORWARDER(allocationCount, "msvcrt.dll", __cdecl, wchar_t*, _wcsdup, (const wchar_t* s), (s))
SIM_COUNTING_FORWARDER(allocationCount, "msvcrt.dll", __cdecl, void*, _aligned_malloc, (size_t n, size_t a), (n, a))
SIM_COUNTING_FORWARDER(releaseCount, "msvcrt.dll", __cdecl, void, free, (void* p), (p))
SIM_COUNTING_FORWARDER(releaseCount, "msvcrt.dll", __cdecl, void, _aligned_free, (void* p), (p))
SIM_COUNTING_FORWARDER(allocationCount, "kernel32.dll", WINAPI, LPVOID, HeapAlloc, (HANDLE h, DWORD f, SIZE_T n), (h, f, n))
SIM_COUNTING_FORWARDER(allocationCount, "kernel32.dll", WINAPI, LPVOID, HeapReAlloc, (HANDLE h, DWORD f, LPVOID p, SIZE_T n), (h, f, p, n))
SIM_COUNTING_FORWARDER(releaseCount, "kernel32.dll", WINAPI, BOOL, HeapFree, (HANDLE h, DWORD f, LPVOID p), (h, f, p))
SIM_COUNTING_FORWARDER(allocationCount, "kernel32.dll", WINAPI, HLOCAL, LocalAlloc, (UINT f, SIZE_T n), (f, n))
SIM_COUNTING_FORWARDER(releaseCount, "kernel32.dll", WINAPI, HLOCAL, LocalFree, (HLOCAL p), (p))
SIM_COUNTING_FORWARDER(allocationCount, "kernel32.dll", WINAPI, HGLOBAL, GlobalAlloc, (UINT f, SIZE_T n), (f, n))
SIM_COUNTING_FORWARDER(releaseCount, "kernel32.dll", WINAPI, HGLOBAL, GlobalFree, (HGLOBAL p), (p))
SIM_COUNTING_FORWARDER(allocationCount, "kernel32.dll", WINAPI, LPVOID, VirtualAlloc, (LPVOID a, SIZE_T n, DWORD t, DWORD p), (a, n, t, p))
SIM_COUNTING_FORWARDER(releaseCount, "kernel32.dll", WINAPI, BOOL, VirtualFree, (LPVOID a, SIZE_T n, DWORD t), (a, n, t))

#undef SIM_COUNTING_FORWARDER

struct Forwarder {
    const char* name;
    void* function;
};

// The names are compared with the import names exactly, including case and leading underscores. A
// new forwarder takes effect only once it is listed here.
const Forwarder kForwarders[] = {
    {"malloc", reinterpret_cast<void*>(&counting_malloc)},
    {"calloc", reinterpret_cast<void*>(&counting_calloc)},
    {"realloc", reinterpret_cast<void*>(&counting_realloc)},
    {"_expand", reinterpret_cast<void*>(&counting__expand)},
    {"_strdup", reinterpret_cast<void*>(&counting__strdup)},
    {"_wcsdup", reinterpret_cast<void*>(&counting__wcsdup)},
    {"_aligned_malloc", reinterpret_cast<void*>(&counting__aligned_malloc)},
    {"free", reinterpret_cast<void*>(&counting_free)},
    {"_aligned_free", reinterpret_cast<void*>(&counting__aligned_free)},
    {"HeapAlloc", reinterpret_cast<void*>(&counting_HeapAlloc)},
    {"HeapReAlloc", reinterpret_cast<void*>(&counting_HeapReAlloc)},
    {"HeapFree", reinterpret_cast<void*>(&counting_HeapFree)},
    {"LocalAlloc", reinterpret_cast<void*>(&counting_LocalAlloc)},
    {"LocalFree", reinterpret_cast<void*>(&counting_LocalFree)},
    {"GlobalAlloc", reinterpret_cast<void*>(&counting_GlobalAlloc)},
    {"GlobalFree", reinterpret_cast<void*>(&counting_GlobalFree)},
    {"VirtualAlloc", reinterpret_cast<void*>(&counting_VirtualAlloc)},
    {"VirtualFree", reinterpret_cast<void*>(&counting_VirtualFree)},
};

// The original is the address the loader had put in the slot; it is kept so that the destructor
// can restore it.
struct Redirection {
    void** slot;
    void* original;
};

std::vector<Redirection> redirections;
bool active = false;

// Import tables may be read-only once a module is loaded, so the slot is made writable for the one
// store. The last call passes previous twice: its value is the protection to restore, and its
// address satisfies VirtualProtect, which fails without a place for the old protection.
void writeSlot(void** slot, void* value) {
    DWORD previous = 0;
    VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &previous);
    *slot = value;
    VirtualProtect(slot, sizeof(void*), previous, &previous);
}

const Forwarder* forwarderFor(const char* name) {
    for (const Forwarder& f : kForwarders) {
        if (std::strcmp(f.name, name) == 0) return &f;
    }
    return nullptr;
}

}  // namespace

// Both exceptions come before a slot is changed or active is set, so a failed construction leaves
// nothing to undo. A module handle is the image's base address, and the offsets in its headers are
// added to that base.
AllocationCounter::AllocationCounter(HMODULE module) : module_(module) {
    if (active) throw std::logic_error("one allocation counter at a time");
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) throw std::runtime_error("library without imports");

    redirections.clear();
    // The descriptor array has no count; an entry whose Name is zero ends it.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        // The two arrays run in parallel: the first still holds the import names, while the loader
        // has filled the second with addresses. Index i means the same function in both.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + d->OriginalFirstThunk);
        auto** slots = reinterpret_cast<void**>(base + d->FirstThunk);
        for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
            // An import by ordinal has no name, and its value must not be followed as an offset to
            // one.
            if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            const Forwarder* forwarder = forwarderFor(reinterpret_cast<const char*>(byName->Name));
            if (!forwarder) continue;
            // The old pointer has to be saved before writeSlot replaces it.
            redirections.push_back({&slots[i], slots[i]});
            writeSlot(&slots[i], forwarder->function);
        }
    }
    redirected_ = redirections.size();
    active = true;
    // Starts the count at zero, dropping totals left by an earlier counter.
    reset();
}

AllocationCounter::~AllocationCounter() {
    for (const Redirection& r : redirections) writeSlot(r.slot, r.original);
    redirections.clear();
    active = false;
}

std::size_t AllocationCounter::allocations() const { return allocationCount; }
std::size_t AllocationCounter::releases() const { return releaseCount; }

// Clears the totals only; the redirections stay, so a test can call this before each stretch it
// wants to measure.
void AllocationCounter::reset() {
    allocationCount = 0;
    releaseCount = 0;
}

}  // namespace sim
