#pragma once
// Test-side view of the simulated host: host memory at the game's addresses, recording
// stand-ins for host routines, entering host code with chosen registers and capturing
// where it comes out, and loading the real plug-in libraries.

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// ---- Host memory -------------------------------------------------------------------

void writeBytes(std::uintptr_t address, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(std::uintptr_t address, std::size_t count);

template <typename T>
void poke(std::uintptr_t address, const T& value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    writeBytes(address, std::vector<std::uint8_t>(p, p + sizeof(T)));
}

template <typename T>
T peek(std::uintptr_t address) {
    T value;
    const auto bytes = readBytes(address, sizeof(T));
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// Writes E8 (call) or E9 (jump) rel32 at `site` towards `destination`.
void seedCall(std::uintptr_t site, std::uintptr_t destination);
void seedJump(std::uintptr_t site, std::uintptr_t destination);

// The 32-bit destination of a CALL/JMP rel32 at `site`.
std::uintptr_t relativeDestination(std::uintptr_t site);

// Puts a jump at the host routine's address to `standIn`, a C++ function of the routine's
// calling convention.
template <typename Function>
void installStandIn(std::uintptr_t routine, Function* standIn) {
    seedJump(routine, reinterpret_cast<std::uintptr_t>(standIn));
}

// Page protection of host memory, as VirtualQuery reports it.
DWORD protectionAt(std::uintptr_t address);
// Sets the protection of the pages that hold [address, address + size), as the game's
// loader does for code (PAGE_EXECUTE_READ).
void setProtection(std::uintptr_t address, std::size_t size, DWORD protection);

// The host's memory as a range: from its code page (the version probe at 0x401000) up to
// 0xCFC000, both moved by the image base's shift in a rebased host.
// How far this host's image lies above 0x400000: 0 but in the rebased host.
std::uintptr_t imageShift();

struct HostRange {
    std::uintptr_t begin;
    std::uintptr_t end;
};
HostRange hostRange();

// Every byte of the host range, for comparing before and after.
std::vector<std::uint8_t> snapshotHostRange();

// Host bytes a test expects some code to change, such as data a stand-in writes.
struct ByteRange {
    std::uintptr_t address;
    std::size_t length;
};

// Addresses in the host range whose bytes differ from `before` (a snapshot), outside
// `expected`; at most `limit` of them, lowest first.
std::vector<std::uintptr_t> changedHostBytes(const std::vector<std::uint8_t>& before,
                                             const std::vector<ByteRange>& expected = {},
                                             std::size_t limit = 16);

// Memory whose protection cannot be raised, at fixed addresses outside the host image:
// kWritablePage is the last page of a committed PAGE_EXECUTE_READ allocation, and
// kUnwritablePage right after it is a read-only view of a file mapping, which can be read
// but never made writable. A range from the first into the second crosses from a page that
// can be raised into one that cannot. Both are unmapped again when the object goes.
class UnwritableMemory {
public:
    static constexpr std::uintptr_t kAllocation = 0x20000000;
    static constexpr std::uintptr_t kAllocationSize = 0x10000;
    static constexpr std::uintptr_t kWritablePage = kAllocation + kAllocationSize - 0x1000;
    static constexpr std::uintptr_t kUnwritablePage = kAllocation + kAllocationSize;

    UnwritableMemory();
    ~UnwritableMemory();
    UnwritableMemory(const UnwritableMemory&) = delete;
    UnwritableMemory& operator=(const UnwritableMemory&) = delete;

    // Writes bytes anywhere in the two pages, the unwritable one through a writable view.
    void seed(std::uintptr_t address, const std::vector<std::uint8_t>& bytes);

private:
    void release();

    HANDLE mapping_ = nullptr;
    void* writableView_ = nullptr;
    void* readOnlyView_ = nullptr;
    void* allocation_ = nullptr;
};

// ---- Running host code ---------------------------------------------------------------

struct Registers {
    std::uint32_t eax = 0, ecx = 0, edx = 0, ebx = 0, esp = 0, ebp = 0, esi = 0, edi = 0;
    std::uint32_t eflags = 0x202;
};

// Registers that all differ from one another and from plausible results, with the given
// stack pointer and arithmetic flags, so that a register a hook forgets to keep shows.
Registers distinctRegisters(std::uint32_t esp, std::uint32_t flags = 0);

// Expects every general register, ESP and the arithmetic flags of `actual` to be those of
// `expected` (a GoogleTest expectation per register that differs).
void expectRegistersKept(const Registers& actual, const Registers& expected);

// Expects the registers a routine of either calling form must keep (EBX, ESI, EDI, EBP)
// and ESP to be those of `expected`.
void expectCalleeSavedKept(const Registers& actual, const Registers& expected);

// Flags a test may choose and compare: CF, PF, AF, ZF, SF, OF.
constexpr std::uint32_t kArithmeticFlags = 0x8D5;

struct SiteExit {
    Registers registers;          // as the host code left them at the exit
    std::uintptr_t address = 0;   // the exit reached
    bool faulted = false;         // the code raised a processor exception instead
    std::uintptr_t faultAddress = 0;
    DWORD faultCode = 0;
};

// Marks `address` as a place where host code leaves the simulation: a CALL there to the
// capture stub, which records the registers (ESP as it was at `address`) and returns
// control to runFrom.
void placeExit(std::uintptr_t address);

// Host code at `at` that sends control back to `start` until EDI, counted down, reaches 0,
// and then leaves the simulation (DEC EDI; JNZ start; exit). Hooks keep EDI, so a site
// whose continuation holds this loop runs EDI times in one runFrom.
void placeCountedLoop(std::uintptr_t at, std::uintptr_t start);

// Jumps to `address` with exactly these registers and flags and runs until an exit (or a
// processor exception, which is caught and reported in the result).
SiteExit runFrom(std::uintptr_t address, const Registers& registers);

// A stack for host code, on the test thread's own stack when it is a local variable.
// `top()` is the ESP handed to host code; `at(offset)` is [top + offset]. Below the top
// there is room for the plug-in and the stand-ins to run.
class HostStack {
public:
    HostStack() { words_.fill(0); }
    std::uint32_t top() const { return reinterpret_cast<std::uint32_t>(&words_[kBelow]); }
    template <typename T>
    T& at(std::int32_t offset) {
        return *reinterpret_cast<T*>(top() + static_cast<std::uint32_t>(offset));
    }

private:
    static constexpr std::size_t kBelow = 12 * 1024;  // words below the top
    static constexpr std::size_t kAbove = 256;        // words above it for the host's frame
    std::array<std::uint32_t, kBelow + kAbove> words_;
};

// ---- Plug-in libraries ---------------------------------------------------------------

// Folder of the test driver, where the build puts the plug-ins too (ends with '\').
std::string binaryFolder();

// A fresh, empty folder under the temporary folder (ends with '\').
std::string makeTemporaryFolder();

void writeFile(const std::string& path, const std::string& content);
// The same through the wide API, for paths the ANSI code page cannot spell.
void writeFile(const std::wstring& path, const std::string& content);

// An ANSI path (as binaryFolder and makeTemporaryFolder give) in UTF-16.
std::wstring widened(const std::string& ansiPath);

// UTF-8 and UTF-16 into each other.
std::wstring wideFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& wide);

// Maps a plug-in library into the process (its load-time initialisation runs) and
// unmaps it when destroyed or unloaded.
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    explicit PluginLibrary(const std::wstring& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    HMODULE handle() const { return handle_; }
    void unload();

    // Hands the library the notification Windows sends when the process ends
    // (DLL_PROCESS_DETACH with a non-null reserved pointer), by calling its entry point, while
    // the library stays mapped: what it does at exit can then be looked at. unload() still
    // frees it afterwards.
    void notifyProcessExit();

private:
    HMODULE handle_ = nullptr;
};

// Path of a built plug-in, e.g. pluginPath("vehiclefire") -> <bin>\vehiclefire.asi.
std::string pluginPath(const std::string& name);

// ---- Library files -------------------------------------------------------------------

// A library's version resource (RT_VERSION): its fixed part and the strings of its first
// string table, which Windows shows in the file's properties.
struct VersionResource {
    std::uint32_t signature = 0;                     // 0xFEEF04BD when well formed
    std::array<std::uint16_t, 4> fileVersion{};      // major, minor, patch, build
    std::array<std::uint16_t, 4> productVersion{};
    std::uint32_t fileType = 0;                      // 2 (VFT_DLL) for a library
    std::map<std::string, std::string> strings;      // e.g. "ProductName"; non-ASCII as '?'
};

struct PeSummary {
    std::vector<std::string> importedLibraries;
    std::vector<std::string> importedFunctions;  // by name, of every library
    std::vector<std::uint8_t> bytes;             // the whole file
    std::uint32_t exportedFunctions = 0;
    std::uint32_t exportedNames = 0;
    std::optional<VersionResource> version;  // none when the file has no version resource
};

PeSummary inspectLibrary(const std::string& path);

}  // namespace sim
