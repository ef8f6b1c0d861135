/*
 * Lets tests plant machine code at fixed addresses of the host process, run it with chosen
 * registers and see what it changed. runFrom puts its input in globals and enters through an
 * assembly stub; control comes back through a CALL planted by placeExit or through the exception
 * handler, and both end in simResume. Those globals are shared, so runs cannot be nested or made
 * from two threads at once. The rest compares host memory with a snapshot, provides folders, files
 * and text conversions, loads libraries, and reads a library's exports, imports and version
 * resource straight from its file.
 */
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

// State shared with the entry and capture stubs below.
extern "C" {
// The stubs use fixed offsets into this structure: EAX 0, ECX 4, EDX 8, EBX 12, ESP 16, EBP 20,
// ESI 24, EDI 28, EFLAGS 32. Reordering its fields means changing the assembly too.
sim::Registers simEntryRegisters;
sim::Registers simExitRegisters;
std::uint32_t simTarget;
std::uint32_t simSavedEsp;
std::uint32_t simExitAddress;
// The target address and the flags are pushed on the chosen stack, so the 8 bytes below that ESP
// must be writable. The final POPFL and RET consume both, and the target starts with exactly the
// requested ESP.
void simEnter();
// The return address on the stack is 5 past the CALL that led here, so subtracting 5 names the
// exit. EAX is stored before it is used for that sum, and the flags are saved before the
// subtraction changes them.
void simExit();
// Needs nothing but simSavedEsp, so it works whatever the code under test did to the registers or
// the stack pointer. simExit falls through into it.
void simResume();
}

// simEnter: saves the C++ caller's callee-saved registers and flags, switches to the
// chosen ESP, loads every register and EFLAGS and returns into simTarget.
// simExit: reached by a CALL at an exit address; records the registers, the flags, the
// exit address and ESP as it was before that CALL, then resumes the C++ caller.
asm(R"(
    .text
    .globl _simEnter
_simEnter:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushfl
    movl %esp, _simSavedEsp
    movl _simEntryRegisters+16, %esp
    pushl _simTarget
    pushl _simEntryRegisters+32
    movl _simEntryRegisters+0, %eax
    movl _simEntryRegisters+4, %ecx
    movl _simEntryRegisters+8, %edx
    movl _simEntryRegisters+12, %ebx
    movl _simEntryRegisters+20, %ebp
    movl _simEntryRegisters+24, %esi
    movl _simEntryRegisters+28, %edi
    popfl
    ret

    .globl _simExit
_simExit:
    movl %eax, _simExitRegisters+0
    movl %ecx, _simExitRegisters+4
    movl %edx, _simExitRegisters+8
    movl %ebx, _simExitRegisters+12
    movl %ebp, _simExitRegisters+20
    movl %esi, _simExitRegisters+24
    movl %edi, _simExitRegisters+28
    pushfl
    popl _simExitRegisters+32
    popl %eax
    subl $5, %eax
    movl %eax, _simExitAddress
    movl %esp, _simExitRegisters+16

    .globl _simResume
_simResume:
    movl _simSavedEsp, %esp
    popfl
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

static_assert(offsetof(sim::Registers, esp) == 16 && offsetof(sim::Registers, eflags) == 32,
              "the stubs address the registers by these offsets");

namespace sim {

namespace {

// True only while runFrom is executing host code; the handler leaves faults at other times alone.
bool insideSite = false;
bool siteFaulted = false;
std::uintptr_t siteFaultAddress = 0;
DWORD siteFaultCode = 0;

// A processor exception in host code under runFrom ends the run instead of the process.
LONG CALLBACK catchSiteFault(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    const bool processorFault = code == EXCEPTION_ACCESS_VIOLATION ||
                                code == EXCEPTION_ILLEGAL_INSTRUCTION ||
                                code == EXCEPTION_PRIV_INSTRUCTION ||
                                code == EXCEPTION_INT_DIVIDE_BY_ZERO ||
                                code == EXCEPTION_STACK_OVERFLOW;
    if (!insideSite || !processorFault) return EXCEPTION_CONTINUE_SEARCH;
    // Cleared before execution goes on, so that a later fault in the test's own code is not
    // mistaken for one of the site's.
    insideSite = false;
    siteFaulted = true;
    siteFaultCode = code;
    siteFaultAddress = reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress);
    // Execution continues in the stub instead of at the faulting instruction, which makes simEnter
    // return to runFrom as after a normal exit.
    info->ContextRecord->Eip = reinterpret_cast<DWORD>(&simResume);
    return EXCEPTION_CONTINUE_EXECUTION;
}

void ensureFaultHandler() {
    // The static initialiser registers the handler once, however often runs are made; the 1 puts
    // it ahead of the handlers already registered.
    static const PVOID handler = AddVectoredExceptionHandler(1, &catchSiteFault);
    (void)handler;
}

void raiseToWrite(std::uintptr_t address, std::size_t size, DWORD& previous) {
    if (!VirtualProtect(reinterpret_cast<void*>(address), size, PAGE_EXECUTE_READWRITE,
                        &previous)) {
        throw std::runtime_error("host memory cannot be made writable");
    }
}

std::string folderOf(HMODULE module) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    std::string text(path, length);
    // Keeps the trailing backslash, so callers append a file name directly: "C:\a\b.exe" gives
    // "C:\a\".
    return text.substr(0, text.find_last_of('\\') + 1);
}

}  // namespace

void writeBytes(std::uintptr_t address, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    DWORD previous = 0;
    raiseToWrite(address, bytes.size(), previous);
    std::memcpy(reinterpret_cast<void*>(address), bytes.data(), bytes.size());
    DWORD ignored = 0;
    // VirtualProtect reports the old protection of the first page only, and that value is put back
    // on the whole range. A write across pages therefore expects them to share one protection.
    VirtualProtect(reinterpret_cast<void*>(address), bytes.size(), previous, &ignored);
    FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(address), bytes.size());
}

std::vector<std::uint8_t> readBytes(std::uintptr_t address, std::size_t count) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(address);
    return std::vector<std::uint8_t>(p, p + count);
}

namespace {

void seedBranch(std::uint8_t opcode, std::uintptr_t site, std::uintptr_t destination) {
    // The displacement counts from the end of the five-byte instruction: from 0x402000 to 0x402100
    // it is 0xFB, stored as FB 00 00 00. A backward branch relies on unsigned wrap-around.
    const std::uint32_t displacement = destination - (site + 5);
    std::vector<std::uint8_t> bytes{opcode};
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(displacement >> (8 * i)));
    writeBytes(site, bytes);
}

}  // namespace

void seedCall(std::uintptr_t site, std::uintptr_t destination) { seedBranch(0xE8, site, destination); }
void seedJump(std::uintptr_t site, std::uintptr_t destination) { seedBranch(0xE9, site, destination); }

std::uintptr_t relativeDestination(std::uintptr_t site) {
    // Reverses seedBranch, and is meaningful only where a five-byte CALL or JMP with a relative
    // operand stands at the site.
    return site + 5 + peek<std::uint32_t>(site + 1);
}

DWORD protectionAt(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info);
    return info.Protect;
}

void setProtection(std::uintptr_t address, std::size_t size, DWORD protection) {
    DWORD previous = 0;
    if (!VirtualProtect(reinterpret_cast<void*>(address), size, protection, &previous)) {
        throw std::runtime_error("cannot set the protection of host memory");
    }
}

namespace {

constexpr std::uintptr_t kHostCodePage = 0x401000;
constexpr std::uintptr_t kHostMemoryEnd = 0xCFC000;
constexpr std::uintptr_t kUs10ImageBase = 0x400000;

}  // namespace

std::uintptr_t imageShift() {
    // Zero for a host at its preferred base. One loaded at 0x10000000 gives 0xFC00000, which moves
    // the start of the range from 0x401000 to 0x10001000.
    return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)) - kUs10ImageBase;
}

HostRange hostRange() { return {kHostCodePage + imageShift(), kHostMemoryEnd + imageShift()}; }

std::vector<std::uint8_t> snapshotHostRange() {
    const HostRange range = hostRange();
    return readBytes(range.begin, range.end - range.begin);
}

std::vector<std::uintptr_t> changedHostBytes(const std::vector<std::uint8_t>& before,
                                             const std::vector<ByteRange>& expected,
                                             std::size_t limit) {
    const HostRange range = hostRange();
    // The snapshot is compared by position, so it has to cover the whole range; the difference of
    // the two ends is 0x8FB000 bytes.
    if (before.size() != range.end - range.begin) throw std::logic_error("not a host snapshot");
    constexpr std::size_t kChunk = 0x1000;  // compared whole first: most of the range is equal
    const auto* now = reinterpret_cast<const std::uint8_t*>(range.begin);
    std::vector<std::uintptr_t> changed;
    for (std::size_t i = 0; i < before.size() && changed.size() < limit; ++i) {
        // The range is a whole number of chunks, so this comparison cannot run past its end. For
        // an equal chunk at 0x1000, i becomes 0x1FFF and the loop's increment takes it to 0x2000.
        if (i % kChunk == 0 && std::memcmp(now + i, before.data() + i, kChunk) == 0) {
            i += kChunk - 1;
            continue;
        }
        if (now[i] == before[i]) continue;
        const std::uintptr_t address = range.begin + i;
        bool isExpected = false;
        for (const ByteRange& allowed : expected) {
            // Expected ranges are given in actual addresses, already shifted for a rebased host,
            // and exclude their end: address 0x402000 with length 5 covers up to 0x402004.
            isExpected |= address >= allowed.address && address < allowed.address + allowed.length;
        }
        if (!isExpected) changed.push_back(address);
    }
    return changed;
}

UnwritableMemory::UnwritableMemory() {
    allocation_ = VirtualAlloc(reinterpret_cast<void*>(kAllocation), kAllocationSize,
                               MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READ);
    // One page of shared memory is mapped twice. The view at kUnwritablePage has read access only,
    // which VirtualProtect cannot raise to writable, while the other view lets the test change the
    // same bytes.
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x1000, nullptr);
    if (mapping_) writableView_ = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0x1000);
    if (mapping_) {
        readOnlyView_ = MapViewOfFileEx(mapping_, FILE_MAP_READ, 0, 0, 0x1000,
                                        reinterpret_cast<void*>(kUnwritablePage));
    }
    // A mapping at any other address is of no use to the tests. The release is explicit because a
    // destructor does not run for an object whose constructor throws.
    if (allocation_ != reinterpret_cast<void*>(kAllocation) || !writableView_ ||
        readOnlyView_ != reinterpret_cast<void*>(kUnwritablePage)) {
        release();
        throw std::runtime_error("cannot map the unwritable test memory at its fixed address");
    }
}

UnwritableMemory::~UnwritableMemory() { release(); }

void UnwritableMemory::release() {
    if (readOnlyView_) UnmapViewOfFile(readOnlyView_);
    if (writableView_) UnmapViewOfFile(writableView_);
    if (mapping_) CloseHandle(mapping_);
    if (allocation_) VirtualFree(allocation_, 0, MEM_RELEASE);
    // Cleared so that a second release does nothing.
    readOnlyView_ = writableView_ = allocation_ = nullptr;
    mapping_ = nullptr;
}

void UnwritableMemory::seed(std::uintptr_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uintptr_t at = address + i;
        // Decided byte by byte, so a sequence may cross the edge of the page. Inside it the write
        // goes through the second view, since writeBytes would fail to change the protection.
        if (at >= kUnwritablePage && at < kUnwritablePage + 0x1000) {
            static_cast<std::uint8_t*>(writableView_)[at - kUnwritablePage] = bytes[i];
        } else {
            writeBytes(at, {bytes[i]});
        }
    }
}

void placeExit(std::uintptr_t address) {
    // Takes five bytes at the address, and a run that ends here reports this same address as its
    // exit.
    seedCall(address, reinterpret_cast<std::uintptr_t>(&simExit));
}

// Ends a loop body that begins at `start`: EDI is the number of passes, must be at least 1 and
// must survive the body. The code takes 12 bytes: DEC, JNZ and the exit CALL at offset 7.
void placeCountedLoop(std::uintptr_t at, std::uintptr_t start) {
    constexpr std::size_t kJnzLength = 6;  // 0F 85 rel32
    // For a loop from 0x402000 closed at 0x402010 this is 0x402000 - 0x402017, or 0xFFFFFFE9.
    const std::uint32_t displacement = start - (at + 1 + kJnzLength);
    std::vector<std::uint8_t> bytes{0x4F, 0x0F, 0x85};  // DEC EDI; JNZ rel32
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(displacement >> (8 * i)));
    writeBytes(at, bytes);
    placeExit(at + 1 + kJnzLength);
}

Registers distinctRegisters(std::uint32_t esp, std::uint32_t flags) {
    Registers r;
    // Each register gets its own repeated byte, so a lost, swapped or partly overwritten value
    // shows up in a comparison.
    r.eax = 0xA0A0A0A0;
    r.ecx = 0xC1C1C1C1;
    r.edx = 0xD2D2D2D2;
    r.ebx = 0xB3B3B3B3;
    r.ebp = 0xE5E5E5E5;
    r.esi = 0x5E5E5E5E;
    r.edi = 0xD1D1D1D1;
    r.esp = esp;
    // 0x202 is the interrupt flag plus bit 1, which always reads as one; asking for the carry flag
    // gives 0x203.
    r.eflags = 0x202 | flags;
    return r;
}

void expectCalleeSavedKept(const Registers& actual, const Registers& expected) {
    // EXPECT rather than ASSERT, so one failing run reports every register that differs.
    EXPECT_EQ(actual.esp, expected.esp) << "ESP";
    EXPECT_EQ(actual.ebx, expected.ebx) << "EBX";
    EXPECT_EQ(actual.esi, expected.esi) << "ESI";
    EXPECT_EQ(actual.edi, expected.edi) << "EDI";
    EXPECT_EQ(actual.ebp, expected.ebp) << "EBP";
}

void expectRegistersKept(const Registers& actual, const Registers& expected) {
    EXPECT_EQ(actual.eax, expected.eax) << "EAX";
    EXPECT_EQ(actual.ecx, expected.ecx) << "ECX";
    EXPECT_EQ(actual.edx, expected.edx) << "EDX";
    expectCalleeSavedKept(actual, expected);
    EXPECT_EQ(actual.eflags & kArithmeticFlags, expected.eflags & kArithmeticFlags) << "flags";
}

SiteExit runFrom(std::uintptr_t address, const Registers& registers) {
    ensureFaultHandler();
    simEntryRegisters = registers;
    // A run that faults never reaches simExit, so its registers and exit address are reported as
    // zero.
    simExitRegisters = Registers{};
    simTarget = address;
    simExitAddress = 0;
    siteFaulted = false;
    insideSite = true;
    // Returns after a planted exit or a processor fault. Code that reaches neither keeps control,
    // as there is no time limit here.
    simEnter();
    insideSite = false;

    SiteExit exit;
    exit.registers = simExitRegisters;
    exit.address = simExitAddress;
    exit.faulted = siteFaulted;
    // The fault address and code are not reset between runs, so they mean something only when
    // `faulted` is set.
    exit.faultAddress = siteFaultAddress;
    exit.faultCode = siteFaultCode;
    return exit;
}

std::string binaryFolder() {
    HMODULE self = nullptr;
    // Looks up the module that contains this very function, which need not be the executable. The
    // reference count is left alone, so there is nothing to release.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&binaryFolder), &self);
    return folderOf(self);
}

std::string makeTemporaryFolder() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    static unsigned counter = 0;
    for (;;) {
        char name[MAX_PATH];
        std::snprintf(name, sizeof name, "%ssimhost-%lu-%u\\", base, GetCurrentProcessId(),
                      ++counter);
        if (CreateDirectoryA(name, nullptr)) return name;
        // The process id and the counter keep names apart, but an earlier process with the same id
        // may have left its folder behind; then the next number is tried.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            throw std::runtime_error("cannot create a temporary folder");
        }
    }
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::wstring& path, const std::string& content) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    // Each step runs only if the one before it succeeded, and a short write counts as a failure.
    // The handle is closed before the exception is thrown.
    const bool wrote = file != INVALID_HANDLE_VALUE &&
                       WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written,
                                 nullptr) &&
                       written == content.size();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!wrote) throw std::runtime_error("cannot write a file through the wide API");
}

std::wstring widened(const std::string& ansiPath) {
    // The first call only measures. As the size is passed explicitly, no terminator is counted and
    // the string gets its exact length.
    const int length = MultiByteToWideChar(CP_ACP, 0, ansiPath.data(),
                                           static_cast<int>(ansiPath.size()), nullptr, 0);
    std::wstring path(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansiPath.data(), static_cast<int>(ansiPath.size()), path.data(),
                        length);
    return path;
}

std::wstring wideFromUtf8(const std::string& text) {
    // The conversion treats a size of zero as an error, so empty text is answered without calling
    // it.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string utf8FromWide(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

PluginLibrary::PluginLibrary(const std::string& path) {
    handle_ = LoadLibraryA(path.c_str());
    if (!handle_) throw std::runtime_error("cannot load " + path);
}

PluginLibrary::PluginLibrary(const std::wstring& path) {
    handle_ = LoadLibraryW(path.c_str());
    if (!handle_) throw std::runtime_error("cannot load a library through the wide API");
}

PluginLibrary::~PluginLibrary() { unload(); }

void PluginLibrary::unload() {
    if (handle_) FreeLibrary(handle_);
    // Cleared so that the destructor does not free a library the test has already unloaded.
    handle_ = nullptr;
}

// Calls the library's entry point directly, found through its headers in memory, since the real
// notice comes only when the process ends. The library must still be loaded. The loader does not
// know of this call, so a later unload sends its own detach notice.
void PluginLibrary::notifyProcessExit() {
    const auto base = reinterpret_cast<std::uintptr_t>(handle_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const auto entry = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>(
        base + nt->OptionalHeader.AddressOfEntryPoint);
    static int processEnding;  // any non-null pointer says the process is ending
    entry(handle_, DLL_PROCESS_DETACH, &processEnding);
}

std::string pluginPath(const std::string& name) { return binaryFolder() + name + ".asi"; }

namespace {

// Holds a library as it lies on disk, not as the loader maps it, so each RVA has to be turned into
// a file offset before it is read.
struct PeFile {
    std::vector<std::uint8_t> bytes;

    template <typename T>
    T at(std::size_t offset) const {
        // Every typed read passes this check, so a damaged offset raises an exception instead of
        // reading beyond the buffer.
        if (offset + sizeof(T) > bytes.size()) throw std::runtime_error("truncated PE file");
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }

    std::size_t fileOffset(std::uint32_t rva) const {
        const auto pe = at<std::uint32_t>(0x3C);
        const auto sections = at<std::uint16_t>(pe + 6);
        const auto optionalSize = at<std::uint16_t>(pe + 20);
        // The section table follows the 4-byte signature, the 20-byte file header and the optional
        // header, whose size varies.
        const std::size_t table = pe + 24 + optionalSize;
        for (std::uint16_t i = 0; i < sections; ++i) {
            const std::size_t s = table + 40u * i;
            const auto virtualSize = at<std::uint32_t>(s + 8);
            const auto virtualAddress = at<std::uint32_t>(s + 12);
            const auto rawOffset = at<std::uint32_t>(s + 20);
            if (rva >= virtualAddress && rva < virtualAddress + virtualSize) {
                // With a section at RVA 0x2000 stored at file offset 0x600, RVA 0x2010 becomes
                // 0x610.
                return rawOffset + (rva - virtualAddress);
            }
        }
        throw std::runtime_error("RVA outside every section");
    }

    std::string textAt(std::uint32_t rva) const {
        std::string text;
        for (std::size_t o = fileOffset(rva); o < bytes.size() && bytes[o]; ++o) {
            text.push_back(static_cast<char>(bytes[o]));
        }
        return text;
    }
};

constexpr std::uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr std::uint32_t kResourceSubdirectory = 0x80000000;
constexpr std::uint16_t kVersionTextValue = 1;

// The data of the first resource of `type`: the tree's levels are type, name, language,
// each an IMAGE_RESOURCE_DIRECTORY with its entries behind it, offsets relative to the
// tree's root; the last entry leads to an IMAGE_RESOURCE_DATA_ENTRY (RVA, size).
std::optional<std::size_t> firstResourceOfType(const PeFile& file, std::uint32_t rootRva,
                                               std::uint32_t type) {
    const std::size_t root = file.fileOffset(rootRva);
    std::size_t directory = root;
    for (int level = 0; level < 3; ++level) {
        const auto named = file.at<std::uint16_t>(directory + 12);
        const auto numbered = file.at<std::uint16_t>(directory + 14);
        std::optional<std::uint32_t> target;
        for (std::size_t i = 0; i < std::size_t{named} + numbered && !target; ++i) {
            const std::size_t entry = directory + 16 + 8 * i;
            // Only the top level is matched by number; below it the first name and the first
            // language are taken.
            if (level > 0 || file.at<std::uint32_t>(entry) == type) {
                target = file.at<std::uint32_t>(entry + 4);
            }
        }
        if (!target) return std::nullopt;
        const bool subdirectory = (*target & kResourceSubdirectory) != 0;
        // The first two levels must lead to another directory and the third to a data entry;
        // anything else is rejected before it is read as the wrong structure.
        if (subdirectory != (level < 2)) throw std::runtime_error("malformed resource tree");
        directory = root + (*target & ~kResourceSubdirectory);
    }
    // Unlike the offsets inside the tree, the address in the data entry is an RVA of the image, so
    // it goes through the section table.
    return file.fileOffset(file.at<std::uint32_t>(directory));
}

// One block of a version resource: u16 length, u16 value length, u16 type (1: text),
// the UTF-16 key, then the value and the child blocks, each starting on 32 bits.
struct VersionBlock {
    std::string key;
    std::size_t value = 0;  // file offset of the value
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;
    // File offset of the first child block, equal to `end` when there is none.
    std::size_t children = 0;
    std::size_t end = 0;
};

std::size_t alignTo32Bits(std::size_t offset, std::size_t base) {
    // Alignment counts from the start of the resource, not of the file: with base 0x1002, offset
    // 0x1009 becomes 0x100A.
    return base + ((offset - base + 3) & ~std::size_t{3});
}

// Moves `at` past the text and its terminator, if one is met within maxCharacters, so the caller
// can go on reading from there. Characters outside ASCII become '?'.
std::string narrowText(const PeFile& file, std::size_t& at, std::size_t maxCharacters) {
    std::string text;
    for (std::size_t i = 0; i < maxCharacters; ++i, at += 2) {
        const auto c = file.at<std::uint16_t>(at);
        if (c == 0) {
            at += 2;
            break;
        }
        text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return text;
}

VersionBlock readVersionBlock(const PeFile& file, std::size_t at, std::size_t base) {
    VersionBlock block;
    block.end = at + file.at<std::uint16_t>(at);
    block.valueLength = file.at<std::uint16_t>(at + 2);
    block.type = file.at<std::uint16_t>(at + 4);
    std::size_t cursor = at + 6;
    block.key = narrowText(file, cursor, (block.end - cursor) / 2);
    block.value = alignTo32Bits(cursor, base);
    const std::size_t valueBytes =
        block.type == kVersionTextValue ? 2u * block.valueLength : block.valueLength;
    // Refusing an end at or before the start also rules out a zero length, which would keep
    // forEachChild on the same block forever.
    if (block.end <= at || block.value + valueBytes > block.end) {
        throw std::runtime_error("malformed version resource");
    }
    // A block's length leaves out the padding behind its last value.
    block.children = std::min(alignTo32Bits(block.value + valueBytes, base), block.end);
    return block;
}

// Calls `visit` with each child block of `parent`.
template <typename Visit>
void forEachChild(const PeFile& file, const VersionBlock& parent, std::size_t base, Visit visit) {
    for (std::size_t at = parent.children; at < parent.end;) {
        const VersionBlock child = readVersionBlock(file, at, base);
        visit(child);
        // The next sibling starts on a 32-bit boundary, while the stated end of a block may fall
        // before it.
        at = alignTo32Bits(child.end, base);
    }
}

VersionResource readVersionResource(const PeFile& file, std::size_t base) {
    const VersionBlock root = readVersionBlock(file, base, base);
    if (root.key != "VS_VERSION_INFO") throw std::runtime_error("not a version resource");
    VersionResource version;
    // VS_FIXEDFILEINFO: signature, structure version, file version (MS, LS), product
    // version (MS, LS), flags mask, flags, OS, file type, ...
    version.signature = file.at<std::uint32_t>(root.value);
    // Each version is two 32-bit words with two parts apiece, the high half first: 0x00010002 and
    // 0x00030004 give 1, 2, 3, 4.
    const auto halves = [&](std::size_t offset) {
        const auto high = file.at<std::uint32_t>(root.value + offset);
        const auto low = file.at<std::uint32_t>(root.value + offset + 4);
        return std::array<std::uint16_t, 4>{
            static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
            static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)};
    };
    version.fileVersion = halves(8);
    version.productVersion = halves(16);
    version.fileType = file.at<std::uint32_t>(root.value + 36);

    bool tableRead = false;
    forEachChild(file, root, base, [&](const VersionBlock& info) {
        if (info.key != "StringFileInfo") return;
        forEachChild(file, info, base, [&](const VersionBlock& table) {
            // There may be one string table per language; only the first is read, so later ones
            // cannot overwrite its entries.
            if (tableRead) return;
            tableRead = true;
            forEachChild(file, table, base, [&](const VersionBlock& entry) {
                // narrowText advances its position, and the block is const, so it works on a copy.
                std::size_t cursor = entry.value;
                version.strings[entry.key] = narrowText(file, cursor, entry.valueLength);
            });
        });
    });
    return version;
}

}  // namespace

PeSummary inspectLibrary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    PeFile file{std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})};
    const auto pe = file.at<std::uint32_t>(0x3C);
    const std::size_t optional = pe + 24;
    // The directory entries take 8 bytes each (RVA, size): exports at 0, imports at 8, resources
    // at 16. An RVA of zero means the library has no such table.
    const std::size_t directories = optional + 96;  // PE32 optional header
    PeSummary summary;
    summary.bytes = file.bytes;

    const auto exportRva = file.at<std::uint32_t>(directories + 0);
    if (exportRva != 0) {
        const auto e = file.fileOffset(exportRva);
        // The two counts can differ, since a function may be exported by ordinal alone.
        summary.exportedFunctions = file.at<std::uint32_t>(e + 20);
        summary.exportedNames = file.at<std::uint32_t>(e + 24);
    }
    const auto importRva = file.at<std::uint32_t>(directories + 8);
    if (importRva != 0) {
        for (std::size_t d = file.fileOffset(importRva);; d += 20) {
            const auto nameRva = file.at<std::uint32_t>(d + 12);
            // The table of 20-byte import descriptors has no count; an entry without a library
            // name closes it.
            if (nameRva == 0) break;
            summary.importedLibraries.push_back(file.textAt(nameRva));
            const auto lookupRva = file.at<std::uint32_t>(d + 0);
            // Some libraries have no separate lookup table. In the file the address table at
            // offset 16 holds the same entries, because only loading replaces them with addresses.
            for (std::size_t t = file.fileOffset(lookupRva != 0 ? lookupRva : file.at<std::uint32_t>(d + 16));;
                 t += 4) {
                const auto entry = file.at<std::uint32_t>(t);
                if (entry == 0) break;
                // A set top bit marks an import by ordinal, which has no name to list. Otherwise
                // the entry points at a two-byte hint with the name behind it.
                if ((entry & 0x80000000u) == 0) summary.importedFunctions.push_back(file.textAt(entry + 2));
            }
        }
    }
    const auto resourceRva = file.at<std::uint32_t>(directories + 16);
    if (resourceRva != 0) {
        if (const auto data = firstResourceOfType(file, resourceRva, kResourceTypeVersion)) {
            summary.version = readVersionResource(file, *data);
        }
    }
    return summary;
}

}  // namespace sim
