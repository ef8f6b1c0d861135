// Where the settings file lies and how it is read: the Windows half of SettingsFile. Paths
// go through the wide API only, so that a folder named outside the ANSI code page is found.

#include "settings_file.h"

#include <windows.h>

namespace gaitwise {

namespace {

// GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT
constexpr DWORD kModuleFromAddressFlags = 6;
// In UTF-16 units. A longer path could not be opened without the "\\?\" form anyway.
constexpr DWORD kModulePathCapacity = MAX_PATH;
constexpr DWORD kReadChunk = 16 * 1024;

// Full path of the library that holds this code; empty when Windows cannot give it whole
// (a cut path would name another folder).
std::wstring ownLibraryPath() {
    HMODULE library = nullptr;
    if (!GetModuleHandleExW(kModuleFromAddressFlags, reinterpret_cast<LPCWSTR>(&ownLibraryPath),
                            &library)) {
        return {};
    }
    wchar_t buffer[kModulePathCapacity];
    const DWORD length = GetModuleFileNameW(library, buffer, kModulePathCapacity);
    if (length == 0 || length >= kModulePathCapacity) return {};
    return std::wstring(buffer, length);
}

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) noexcept : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE get() const noexcept { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

std::wstring wideFromUtf8(const std::string& text) {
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
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

bool readSettingsText(const std::wstring& path, std::string& content) {
    content.clear();
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return false;
    std::string bytes;
    char chunk[kReadChunk];
    DWORD count = 0;
    while (ReadFile(file.get(), chunk, kReadChunk, &count, nullptr) && count > 0) {
        bytes.append(chunk, count);
    }
    content = settingsTextFromBytes(bytes);
    return true;
}

SettingsFile::SettingsFile(const std::string& fileName) {
    const std::wstring libraryPath = ownLibraryPath();
    const std::wstring name = wideFromUtf8(fileName);
    // Without the library's folder a relative name would be looked for in the current folder.
    if (libraryPath.empty() && name.find(L':') == std::wstring::npos) return;
    const std::wstring path = settingsPathFor(libraryPath, name);
    path_ = utf8FromWide(path);
    std::string content;
    if (readSettingsText(path, content)) parse(content);
}

}  // namespace gaitwise
