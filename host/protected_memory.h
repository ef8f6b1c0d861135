#pragma once
// Access to host code and data: every write into the host goes through here, protected
// for code and constants, plain for the data the game itself writes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

// x86 Windows pages; protection changes apply to whole pages.
constexpr std::uintptr_t kPageSize = 0x1000;
// The most pages one span may cover; every host patch lies within two.
constexpr std::size_t kMaxSpanPages = 4;

// Host bytes made writable for a group of writes that must land together. Each page of
// [address, address + size) is raised to PAGE_EXECUTE_READWRITE over exactly its bytes of
// the range, one page at a time, so that neighbouring pages of different protection (or of
// different allocations) each get their own protection back. When any page refuses the
// raise, the pages already raised are put back at once and the span is not writable:
// nothing may be written then, because a write to a page that refuses would take the game
// down. The destructor puts every raised page's previous protection back.
class WritableSpan {
public:
    WritableSpan(std::uintptr_t address, std::size_t size) noexcept;
    ~WritableSpan();
    WritableSpan(const WritableSpan&) = delete;
    WritableSpan& operator=(const WritableSpan&) = delete;

    bool writable() const noexcept { return writable_; }

    // Copies `size` bytes to `address`, which must lie inside a writable span, and flushes
    // the instruction cache over them.
    void write(std::uintptr_t address, const void* source, std::size_t size) noexcept;

private:
    void restore() noexcept;

    struct RaisedPage {
        std::uintptr_t address;
        std::size_t size;
        unsigned long previous;
    };
    std::array<RaisedPage, kMaxSpanPages> raised_{};
    std::size_t raisedCount_ = 0;
    bool writable_ = false;
};

// One protected write: the bytes land completely, or (returning false) not at all.
bool protectedWrite(std::uintptr_t address, const void* source, std::size_t size) noexcept;

// Reads `size` bytes from `address` into `destination` with the protection raised the same
// way. When the raise fails the bytes are read all the same (host code is always readable);
// the previous protection is put back only where the raise succeeded.
void protectedRead(std::uintptr_t address, void* destination, std::size_t size) noexcept;

// ---- Who owns the code at an address ------------------------------------------------------

// What holds an address that a branch leads to.
enum class CodeOwner {
    Game,          // the game's own image, there for the life of the process
    ThisLibrary,   // the library this layer is linked into
    OtherLibrary,  // another loaded library
    Allocation,    // committed executable memory outside every library
    Nothing,       // anything else: free, reserved only, or memory that is not executable
};
CodeOwner codeOwnerAt(std::uintptr_t address) noexcept;

// A counted reference on the library that holds `address` (its FreeLibrary then unmaps
// nothing until the reference is given back), or nullptr when none holds it.
void* holdLibraryAt(std::uintptr_t address) noexcept;
void releaseLibrary(void* library) noexcept;

// The allocation that holds `address`, as it was when recorded.
struct AllocationRecord {
    std::uintptr_t base = 0;   // where it was allocated
    std::size_t size = 0;      // all of its regions
    std::uint32_t type = 0;    // MEM_PRIVATE or MEM_MAPPED
};
AllocationRecord allocationAt(std::uintptr_t address) noexcept;

// Whether `address` still lies in the same allocation (base, size and type), committed and
// executable: not freed, not decommitted to a reservation, not committed again as data.
bool sameExecutableAllocation(std::uintptr_t address, const AllocationRecord& record) noexcept;

// The two ways of reading the host. Host code may lie on pages that are not readable, so
// reads of code raise the protection first; host data the game itself reads and writes all
// the time is read plainly, anew each time (the host may change it under every call).
template <typename T>
T protectedRead(std::uintptr_t address) noexcept {
    T value{};
    protectedRead(address, &value, sizeof(T));
    return value;
}

template <typename T>
T plainRead(std::uintptr_t address) noexcept {
    return *reinterpret_cast<const volatile T*>(address);
}

// Host data the game itself reads and writes all the time (its variables, its objects'
// fields) lies on pages it writes to, so a hook writes it plainly, as the game would: no
// protection change, one store at every call. Host code and constants are written with
// protectedWrite or a patch instead.
template <typename T>
void plainWrite(std::uintptr_t address, const T& value) noexcept {
    *reinterpret_cast<volatile T*>(address) = value;
}

template <typename T>
bool protectedWrite(std::uintptr_t address, const T& value) noexcept {
    return protectedWrite(address, &value, sizeof(T));
}

}  // namespace host
