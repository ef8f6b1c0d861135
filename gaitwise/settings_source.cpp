// Where the settings file lies and how it is read: the Windows half of SettingsFile. Paths
// go through the wide API only, so that a folder named outside the ANSI code page is found.

#include "settings_file.h"

#include <windows.h>

#include <algorithm>

namespace gaitwise {

namespace {

// GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT
constexpr DWORD kModuleFromAddressFlags = 6;
// In UTF-16 units: the first guess, and the longest path Windows has.
constexpr DWORD kFirstModulePathCapacity = MAX_PATH;
constexpr DWORD kLongestPath = 32768;
constexpr std::size_t kFirstReadCapacity = 16 * 1024;

// Full path of the library that holds this code, however long; empty when Windows cannot
// give it whole (a cut path would name another folder).
std::wstring ownLibraryPath() {
    HMODULE library = nullptr;
    if (!GetModuleHandleExW(kModuleFromAddressFlags, reinterpret_cast<LPCWSTR>(&ownLibraryPath),
                            &library)) {
        return {};
    }
    for (DWORD capacity = kFirstModulePathCapacity;; capacity *= 2) {
        std::wstring buffer(capacity, L'\0');
        const DWORD length = GetModuleFileNameW(library, buffer.data(), capacity);
        if (length == 0) return {};
        if (length < capacity) return buffer.substr(0, length);  // a cut path fills the buffer
        if (capacity >= kLongestPath) return {};
    }
}

// Twice `size`, or the most there is.
std::size_t doubled(std::size_t size) noexcept {
    return size > static_cast<std::size_t>(-1) / 2 ? static_cast<std::size_t>(-1) : size * 2;
}

// The size of the file at `path` as its folder records it now (the most a size can be for
// one of 4 GB or more); false when there is no such file to ask about.
bool fileSize(const std::wstring& path, std::size_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) return false;
    size = attributes.nFileSizeHigh != 0 ? static_cast<std::size_t>(-1) : attributes.nFileSizeLow;
    return true;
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

std::wstring openablePath(const std::wstring& path) {
    if (path.size() < MAX_PATH || path.compare(0, 4, L"\\\\?\\") == 0) return path;
    if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
    return path;  // a relative path has no such form
}

bool readSettingsText(const std::wstring& path, std::string& content) {
    content.clear();
    const std::wstring openable = openablePath(path);
    std::size_t expected = 0;
    if (!fileSize(openable, expected)) return false;
    // Room for the whole file and one byte more, which shows that it grew in the meantime:
    // then it is read again into more room. The room is taken while no file is open.
    std::string bytes;
    const std::size_t wholeFileAndOne = expected == static_cast<std::size_t>(-1) ? expected : expected + 1;
    for (std::size_t room = std::max(kFirstReadCapacity, wholeFileAndOne);; room = doubled(room)) {
        bytes.resize(room);
        const FileHandle file(CreateFileW(openable.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) return false;
        std::size_t count = 0;
        DWORD piece = 0;
        while (count < room &&
               ReadFile(file.get(), &bytes[count],
                        static_cast<DWORD>(std::min<std::size_t>(room - count, MAXDWORD)), &piece,
                        nullptr) &&
               piece > 0) {
            count += piece;
        }
        if (count < room) {
            bytes.resize(count);
            break;
        }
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
