#include "game_files.h"

#include <windows.h>

#include <algorithm>

namespace installcheck {
namespace {

constexpr DWORD kReadChunk = 1 << 16;
// Lets a file be opened even while another program has it open for writing; a narrower share mode
// would make that open fail.
constexpr DWORD kShareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// These errors mean that there is nothing at the path; any other code, such as access denied,
// counts as a failure to read something that may exist.
bool isAbsent(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH;
}

// Owns the handle for one read and closes it on every way out. Copying is deleted because two
// owners would close the same handle twice.
class OpenFile {
public:
    explicit OpenFile(const std::wstring& path)
        : handle_(CreateFileW(apiPath(path).c_str(), GENERIC_READ, kShareEverything, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {}
    ~OpenFile() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    HANDLE handle() const { return handle_; }
    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

ReadOutcome openFailure(unsigned long& systemError) {
    // Fetched first, before another Windows call can replace the code.
    systemError = GetLastError();
    return isAbsent(systemError) ? ReadOutcome::Missing : ReadOutcome::Failed;
}

// Up to `limit` bytes from the start of the file, and at most the size it had when opened,
// so that a file that keeps growing cannot hold us: handed to `take` a piece at a time until
// it returns false. `fileSize` is the file's whole size.
template <typename Take>
ReadOutcome readPieces(const std::wstring& path, std::uint64_t limit, std::uint64_t& fileSize,
                       unsigned long& systemError, Take take) {
    const OpenFile file(path);
    if (!file.isOpen()) return openFailure(systemError);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.handle(), &size)) {
        systemError = GetLastError();
        return ReadOutcome::Failed;
    }
    fileSize = static_cast<std::uint64_t>(size.QuadPart);
    // With no tighter limit, a file of 100,000 bytes is read as 65,536 and then 34,464. An empty
    // file skips the loop and still counts as Read.
    std::uint64_t left = std::min(fileSize, limit);
    std::vector<std::uint8_t> piece(kReadChunk);
    while (left > 0) {
        DWORD got = 0;
        const DWORD wanted = left < kReadChunk ? DWORD(left) : kReadChunk;
        if (!ReadFile(file.handle(), piece.data(), wanted, &got, nullptr)) {
            systemError = GetLastError();
            return ReadOutcome::Failed;
        }
        if (got == 0) break;  // the file shrank while it was read
        left -= got;
        // Stopping early because the callback has enough is a success, not a failure.
        if (!take(piece.data(), std::size_t(got))) break;
    }
    return ReadOutcome::Read;
}

}  // namespace

// Paths beyond MAX_PATH work only in the \\?\ form; shorter ones stay as they are.
std::wstring apiPath(const std::wstring& path) {
    // MAX_PATH is 260, so paths of 248 characters or more get the prefix; one that already has it
    // is returned unchanged. Windows takes prefixed paths literally, so they must be full and use
    // backslashes.
    if (path.size() < MAX_PATH - 12 || path.compare(0, 4, L"\\\\?\\") == 0) return path;
    // A network path swaps its two leading backslashes for the UNC form of the prefix.
    if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

int profileInt(const std::wstring& path, const wchar_t* section, const wchar_t* key, int fallback) {
    // The call returns an unsigned number; the cast brings negative values back.
    return int(GetPrivateProfileIntW(section, key, fallback, path.c_str()));
}

ListOutcome listFolder(const std::wstring& folder, std::vector<FolderEntry>& entries, unsigned long& systemError) {
    entries.clear();
    WIN32_FIND_DATAW found{};
    // The pattern is appended directly, so `folder` must end in a backslash.
    const HANDLE search = FindFirstFileW(apiPath(folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        systemError = GetLastError();
        return isAbsent(systemError) ? ListOutcome::Absent : ListOutcome::Failed;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back({name, found.cAlternateFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &found));
    // The loop ends both at the last entry and on an error, and only this code tells them apart.
    // It is taken before FindClose, which could overwrite it.
    systemError = GetLastError();
    FindClose(search);
    // In name order, so that the report reads the same on every file system.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return CompareStringOrdinal(a.name.c_str(), int(a.name.size()), b.name.c_str(), int(b.name.size()), TRUE) ==
               CSTR_LESS_THAN;
    });
    // On Failed, the entries found before the error stay in the list.
    return systemError == ERROR_NO_MORE_FILES ? ListOutcome::Listed : ListOutcome::Failed;
}

ReadOutcome readFileStart(const std::wstring& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                          std::uint64_t& fileSize, unsigned long& systemError) {
    bytes.clear();
    const ReadOutcome outcome =
        readPieces(path, limit, fileSize, systemError, [&](const std::uint8_t* piece, std::size_t size) {
            bytes.insert(bytes.end(), piece, piece + size);
            return true;
        });
    // A read that breaks off midway leaves no partial bytes behind. After a success, `fileSize`
    // can exceed the number of bytes when `limit` cut the read short.
    if (outcome != ReadOutcome::Read) bytes.clear();
    return outcome;
}

MappedFile::MappedFile(const std::wstring& path) {
    const OpenFile file(path);
    LARGE_INTEGER size{};
    if (!file.isOpen() || !GetFileSizeEx(file.handle(), &size) || size.QuadPart <= 0 ||
        std::uint64_t(size.QuadPart) > SIZE_MAX / 2) {
        return;
    }
    const HANDLE mapping = CreateFileMappingW(file.handle(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return;
    bytes_ = static_cast<const std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    CloseHandle(mapping);
    if (bytes_) size_ = std::size_t(size.QuadPart);
}

MappedFile::~MappedFile() {
    if (bytes_) UnmapViewOfFile(bytes_);
}

ReadOutcome scanFile(const std::wstring& path, LoaderTextScanner& scanner, unsigned long& systemError) {
    std::uint64_t fileSize = 0;
    const ReadOutcome outcome =
        readPieces(path, UINT64_MAX, fileSize, systemError, [&](const std::uint8_t* piece, std::size_t size) {
            scanner.feed(piece, size);
            // Ends the read as soon as the scanner needs nothing more, which spares the rest of a
            // large file.
            return !scanner.complete();
        });
    // Runs whatever the outcome, even when the file couldn't be opened.
    scanner.finish();
    return outcome;
}

std::wstring folderIdentity(const std::wstring& folder) {
    const HANDLE handle = CreateFileW(apiPath(folder).c_str(), 0, kShareEverything, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) return {};
    return std::to_wstring(information.dwVolumeSerialNumber) + L":" + std::to_wstring(information.nFileIndexHigh) +
           L":" + std::to_wstring(information.nFileIndexLow);
}

std::wstring systemErrorText(unsigned long systemError) {
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER, Windows allocates the text and stores its address in `message`, hence
    // the cast and the LocalFree below. IGNORE_INSERTS is needed because no arguments are passed
    // for placeholders in the text.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        systemError, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = length > 0 && message ? std::wstring(message, length) : std::wstring();
    if (message) LocalFree(message);
    // Trims the line end and full stop so that the number can follow: "Access is denied." with
    // code 5 becomes "Access is denied, error 5". Without a system text, only "error 5" is left.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    if (!text.empty()) text += L", ";
    return text + L"error " + std::to_wstring(systemError);
}

bool sameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

bool startsWithName(const std::wstring& text, const std::wstring& prefix) {
    // The size test comes first because the comparison reads `prefix.size()` characters of `text`.
    return text.size() >= prefix.size() &&
           CompareStringOrdinal(text.c_str(), int(prefix.size()), prefix.c_str(), int(prefix.size()), TRUE) ==
               CSTR_EQUAL;
}

// The pointer refers into `entries`, so it holds only while that vector lives and isn't changed. A
// file and a folder are told apart even when the name matches.
const FolderEntry* findEntry(const std::vector<FolderEntry>& entries, const std::wstring& name, bool isFolder) {
    for (const FolderEntry& entry : entries) {
        if (entry.isFolder == isFolder && sameName(entry.name, name)) return &entry;
    }
    return nullptr;
}

}  // namespace installcheck
