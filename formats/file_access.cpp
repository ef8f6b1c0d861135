/*
 * Moves whole files between disk and memory, with one implementation over Win32 calls and one over
 * POSIX calls, chosen at compile time. In both, a small owner object closes the file on every
 * return path, problemOf turns a failed call's system code into a FileProblem, and
 * describeFileProblem puts that value into words. Reading collects the content in a local vector
 * and moves it to the caller only once it is complete. Writing closes the file explicitly before
 * it reports success, because the close may be the first call to report that data could not be
 * stored.
 */
#include "file_access.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace formats {

namespace {

#ifdef _WIN32

FileProblem problemOf(DWORD code, const std::wstring& path) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return FileProblem::NotFound;
    case ERROR_ACCESS_DENIED: {
        // Opening a folder as a file is refused as access denied too.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // INVALID_FILE_ATTRIBUTES has all its bits set, the folder bit among them, so a failed
        // query must be ruled out before that bit is tested.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return FileProblem::IsFolder;
        return FileProblem::AccessDenied;
    }
    case ERROR_WRITE_PROTECT:
        return FileProblem::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FileProblem::InUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileProblem::DiskFull;
    default:
        return FileProblem::Other;
    }
}

// Owns one Win32 file handle. INVALID_HANDLE_VALUE means nothing to close, both after a failed
// CreateFileW and after close(). Copying is deleted because two owners would close the same handle
// twice.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    // Closes early so that the caller learns the result, which the destructor drops. The handle is
    // given up even on failure, so the destructor does not close it again.
    bool close() {
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

#else

FileProblem problemOf(int code) {
    switch (code) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return FileProblem::NotFound;
    // Opening a folder for writing fails with this code; readFileBytes finds a folder through
    // fstat instead.
    case EISDIR:
        return FileProblem::IsFolder;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileProblem::AccessDenied;
    case ETXTBSY:
    case EBUSY:
        return FileProblem::InUse;
    case ENOSPC:
    case EDQUOT:
        return FileProblem::DiskFull;
    default:
        return FileProblem::Other;
    }
}

// Owns one file descriptor under the same rules as the Windows Handle; a negative number, such as
// the -1 of a failed open, means nothing to close.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }
    bool close() {
        const bool closed = ::close(descriptor_) == 0;
        descriptor_ = -1;
        return closed;
    }

private:
    int descriptor_;
};

#endif

}  // namespace

std::string describeFileProblem(FileProblem problem, bool writing) {
    switch (problem) {
    case FileProblem::None: return "it can be";
    case FileProblem::NotFound: return writing ? "the folder it names does not exist" : "there is no such file";
    case FileProblem::IsFolder: return "it is a folder";
    case FileProblem::AccessDenied:
        return writing ? "your account may not write there, or the file is read-only"
                       : "your account may not read it";
    case FileProblem::InUse: return "another program has it open";
    case FileProblem::DiskFull: return "the disk is full";
    case FileProblem::TooLarge: return "it is larger than 64 MB, far too large for an atlas or a texture dictionary";
    case FileProblem::Other: break;
    }
    return writing ? "the system refused to write it" : "the system could not read it";
}

// This pair is bound to C++17: from C++20 on, u8string() returns std::u8string, which does not
// convert to std::string.
std::filesystem::path pathFromUtf8(const std::string& path) { return std::filesystem::u8path(path); }

std::string utf8FromPath(const std::filesystem::path& path) { return path.u8string(); }

#ifdef _WIN32

bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes, FileProblem& problem) {
    const std::wstring wide = pathFromUtf8(path).wstring();
    // Without FILE_SHARE_WRITE the open would fail with a sharing violation while another program
    // has the file open for writing.
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        problem = problemOf(GetLastError(), wide);
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) {
        problem = problemOf(GetLastError(), wide);
        return false;
    }
    // Tested before the allocation, so an oversized file costs no memory. The limit also keeps the
    // size within the DWORD that ReadFile takes; a file of exactly the limit is accepted.
    if (size.QuadPart > LONGLONG(kFileReadLimit)) {
        problem = FileProblem::TooLarge;
        return false;
    }
    std::vector<std::uint8_t> content(std::size_t(size.QuadPart));
    DWORD got = 0;
    // An empty file skips the read and succeeds with an empty vector.
    if (!content.empty() && (!ReadFile(file.get(), content.data(), DWORD(content.size()), &got, nullptr) ||
                             got != content.size())) {
        problem = problemOf(GetLastError(), wide);
        return false;
    }
    bytes = std::move(content);
    problem = FileProblem::None;
    return true;
}

bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, FileProblem& problem,
                    bool& incomplete) {
    const std::wstring wide = pathFromUtf8(path).wstring();
    incomplete = false;
    // CREATE_ALWAYS empties an existing file as it opens it. That is why failures after this point
    // set `incomplete`, while a failed open leaves it false.
    Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        problem = problemOf(GetLastError(), wide);
        return false;
    }
    DWORD written = 0;
    // The order matters: close() runs only after a full write. When the write fails, the
    // destructor closes the file, after the error code has been fetched.
    if ((!bytes.empty() && (!WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
                            written != bytes.size())) ||
        !file.close()) {
        problem = problemOf(GetLastError(), wide);
        incomplete = true;
        return false;
    }
    problem = FileProblem::None;
    return true;
}

#else

bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes, FileProblem& problem) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    // The short circuit keeps fstat away from descriptor -1, where it would replace the errno of
    // the failed open.
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        problem = problemOf(errno);
        return false;
    }
    // POSIX lets a folder be opened read-only, so the open above does not reject it.
    if (S_ISDIR(info.st_mode)) {
        problem = FileProblem::IsFolder;
        return false;
    }
    std::vector<std::uint8_t> content;
    std::uint8_t chunk[65536];
    // Reads until end of file instead of relying on the size from fstat, so a file that grows
    // meanwhile is still read to its end. The limit is checked before each append, so the content
    // never exceeds it.
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        // A signal arrived before any data did; nothing is lost and the read is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            problem = problemOf(errno);
            return false;
        }
        if (got == 0) break;
        if (content.size() + std::size_t(got) > kFileReadLimit) {
            problem = FileProblem::TooLarge;
            return false;
        }
        content.insert(content.end(), chunk, chunk + got);
    }
    bytes = std::move(content);
    problem = FileProblem::None;
    return true;
}

bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, FileProblem& problem,
                    bool& incomplete) {
    incomplete = false;
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        problem = problemOf(errno);
        return false;
    }
    // write may take fewer bytes than offered: if 60 of 100 are taken, the next round offers the
    // remaining 40 from offset 60. Empty input skips the loop and leaves an empty file.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // errno is meaningful only after a negative result, so a write of 0 bytes is reported
            // as Other.
            problem = put < 0 ? problemOf(errno) : FileProblem::Other;
            incomplete = true;
            return false;
        }
        done += std::size_t(put);
    }
    if (!file.close()) {
        problem = problemOf(errno);
        incomplete = true;
        return false;
    }
    problem = FileProblem::None;
    return true;
}

#endif

}  // namespace formats
