#include "game_process.h"

#include "game_files.h"
#include "library_identity.h"

#include <windows.h>
#include <winternl.h>

namespace installcheck {
namespace {

// The 32-bit layouts of the loader's structures in a game's memory.
constexpr std::uint32_t kPebLoaderData = 0x0C;
constexpr std::uint32_t kPebProcessParameters = 0x10;
constexpr std::uint32_t kPebLoaderLock = 0xA0;
constexpr std::uint32_t kCriticalSectionOwner = 0x0C;
constexpr std::uint32_t kLoaderDataLoadOrder = 0x0C;  // LIST_ENTRY InLoadOrderModuleList
constexpr std::uint32_t kEntryBase = 0x18;
constexpr std::uint32_t kEntryFullName = 0x24;
constexpr std::uint32_t kParametersCurrentFolder = 0x24;
constexpr std::size_t kMostModules = 4096;  // a list longer than this is not a loader's
constexpr std::uint16_t kLongestName = 65534;

using QueryProcess = NTSTATUS(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
constexpr PROCESSINFOCLASS kProcessWow64Information = PROCESSINFOCLASS(26);

// The 32-bit process environment block: on 64-bit Windows the one a 32-bit game runs
// with, elsewhere its only one.
std::uint32_t environmentBlockOf(HANDLE process) {
    const auto query = reinterpret_cast<QueryProcess>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    if (!query) return 0;
    ULONG_PTR wow64 = 0;
    if (query(process, kProcessWow64Information, &wow64, sizeof wow64, nullptr) >= 0 && wow64 != 0) {
        return std::uint32_t(wow64);
    }
    PROCESS_BASIC_INFORMATION basic{};
    if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0) return 0;
    return std::uint32_t(reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress));
}

// A UNICODE_STRING of the process at `at`.
std::wstring unicodeStringAt(HANDLE process, std::uint32_t at) {
    std::uint16_t length = 0;
    std::uint32_t buffer = 0;
    if (!readProcessMemory(process, at, &length, 2) || !readProcessMemory(process, at + 4, &buffer, 4) ||
        buffer == 0 || length == 0 || length > kLongestName) {
        return {};
    }
    std::wstring text(length / 2, L'\0');
    if (!readProcessMemory(process, buffer, &text[0], length & ~1u)) return {};
    return withoutLongPathPrefix(text);
}

std::uint32_t parametersOf(HANDLE process) {
    const std::uint32_t block = environmentBlockOf(process);
    std::uint32_t parameters = 0;
    if (block == 0 || !readProcessMemory(process, block + kPebProcessParameters, &parameters, 4)) return 0;
    return parameters;
}

}  // namespace

bool readProcessMemory(void* process, std::uint32_t address, void* bytes, std::size_t count) {
    SIZE_T got = 0;
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(std::uintptr_t(address)), bytes, count, &got) &&
           got == count;
}

AddressRange imageRange(void* process, std::uint32_t base) {
    constexpr std::uint32_t kPeOffsetField = 0x3C;
    constexpr std::uint32_t kSizeOfImageField = 4 + 20 + 56;  // after "PE\0\0" and the file header
    std::uint32_t peOffset = 0, size = 0;
    if (!readProcessMemory(process, base + kPeOffsetField, &peOffset, sizeof peOffset) ||
        !readProcessMemory(process, base + peOffset + kSizeOfImageField, &size, sizeof size)) {
        size = 1;
    }
    return {base, base + size};
}

std::wstring withoutLongPathPrefix(const std::wstring& path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    if (path.compare(0, 4, L"\\??\\") == 0) return path.substr(4);
    return path;
}

std::wstring finalPathOf(void* file) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), DWORD(buffer.size()), 0);
        if (length == 0) return {};
        if (length < buffer.size()) return withoutLongPathPrefix(std::wstring(buffer.data(), length));
        buffer.resize(length + 1);
    }
}

std::wstring finalPath(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    const std::wstring final = finalPathOf(file);
    CloseHandle(file);
    if (final.empty()) return path;
    // A folder keeps the '\' it was named with.
    return !path.empty() && path.back() == L'\\' && final.back() != L'\\' ? final + L'\\' : final;
}

std::wstring fileNameOf(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\') + 1); }

bool readProcessLayout(void* process, ProcessLayout& layout, bool resolvePaths) {
    const std::uint32_t block = environmentBlockOf(process);
    std::uint32_t loaderData = 0;
    if (block == 0 || !readProcessMemory(process, block + kPebLoaderData, &loaderData, 4) || loaderData == 0) {
        return false;
    }
    layout = ProcessLayout{};
    layout.currentFolder = currentFolderOf(process);
    const std::uint32_t head = loaderData + kLoaderDataLoadOrder;
    std::uint32_t entry = 0;
    if (!readProcessMemory(process, head, &entry, 4)) return false;
    for (std::size_t count = 0; entry != head && entry != 0 && count < kMostModules; ++count) {
        GameLibrary library;
        if (!readProcessMemory(process, entry + kEntryBase, &library.base, 4)) return false;
        library.range = imageRange(process, library.base);
        library.path = unicodeStringAt(process, entry + kEntryFullName);
        if (resolvePaths) library.path = finalPath(library.path);
        if (count == 0) {
            layout.image = library.range;
            layout.imagePath = library.path;
        } else {
            library.plugin = shippedPluginOf(library.path);
            layout.libraries.push_back(library);
        }
        if (!readProcessMemory(process, entry, &entry, 4)) return false;
    }
    return !layout.imagePath.empty();
}

unsigned long loaderLockOwner(void* process) {
    const std::uint32_t block = environmentBlockOf(process);
    std::uint32_t lock = 0, owner = 0;
    if (block == 0 || !readProcessMemory(process, block + kPebLoaderLock, &lock, 4) || lock == 0 ||
        !readProcessMemory(process, lock + kCriticalSectionOwner, &owner, 4)) {
        return 0;
    }
    return owner;
}

std::wstring currentFolderOf(void* process) {
    const std::uint32_t parameters = parametersOf(process);
    if (parameters == 0) return {};
    std::wstring folder = unicodeStringAt(process, parameters + kParametersCurrentFolder);
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

}  // namespace installcheck
