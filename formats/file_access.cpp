#include "file_access.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace formats {

namespace {

// Beside `path`: ".<name>.writing-<process>-<n>", a name no reskinner picks.
std::filesystem::path temporaryPath(const std::string& path, unsigned long process, unsigned attempt) {
    const std::filesystem::path target = pathFromUtf8(path);
    const std::string name = "." + utf8FromPath(target.filename()) + ".writing-" + std::to_string(process) + "-" +
                             std::to_string(attempt);
    return target.parent_path() / pathFromUtf8(name);
}

constexpr unsigned kTemporaryNameAttempts = 100;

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

bool canReplaceFile(const std::string& path, FileProblem& problem) {
    const std::wstring wide = pathFromUtf8(path).wstring();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // nothing there to replace
    problem = FileProblem::None;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) problem = FileProblem::IsFolder;
    else if (attributes & FILE_ATTRIBUTE_READONLY) problem = FileProblem::AccessDenied;
    if (problem != FileProblem::None) return false;
    // Replacing takes the file's name from it: a program that holds it without sharing
    // that (an image viewer, the game) stops it.
    const HANDLE file = CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem = problemOf(GetLastError(), wide);
        return false;
    }
    CloseHandle(file);
    return true;
}

bool isSpecialFile(const std::string&) { return false; }

bool writeTemporaryBeside(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& temporary,
                          FileProblem& problem) {
    temporary.clear();
    for (unsigned attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::wstring wide = temporaryPath(path, GetCurrentProcessId(), attempt).wstring();
        Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            problem = problemOf(code, wide);
            return false;
        }
        problem = FileProblem::None;
        // A write may put fewer bytes than asked without failing (a disk filling up):
        // the next one then says why.
        for (std::size_t done = 0; done < bytes.size() && problem == FileProblem::None;) {
            const DWORD ask = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            DWORD put = 0;
            if (!WriteFile(file.get(), bytes.data() + done, ask, &put, nullptr))
                problem = problemOf(GetLastError(), wide);
            else if (put == 0)
                problem = FileProblem::DiskFull;
            done += put;
        }
        if (problem == FileProblem::None && !FlushFileBuffers(file.get())) problem = problemOf(GetLastError(), wide);
        if (!file.close() && problem == FileProblem::None) problem = problemOf(GetLastError(), wide);
        if (problem != FileProblem::None) {
            DeleteFileW(wide.c_str());
            return false;
        }
        temporary = utf8FromPath(std::filesystem::path(wide));
        return true;
    }
    problem = FileProblem::Other;
    return false;
}

bool renameFile(const std::string& from, const std::string& to, bool replace, FileProblem& problem) {
    const std::wstring wideTo = pathFromUtf8(to).wstring();
    if (MoveFileExW(pathFromUtf8(from).wstring().c_str(), wideTo.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        problem = FileProblem::None;
        return true;
    }
    problem = problemOf(GetLastError(), wideTo);
    // Refused as access denied: say which of read-only and held it was.
    FileProblem why = FileProblem::None;
    if (problem == FileProblem::AccessDenied && replace && !canReplaceFile(to, why)) problem = why;
    return false;
}

bool removeFile(const std::string& path) {
    const std::wstring wide = pathFromUtf8(path).wstring();
    return DeleteFileW(wide.c_str()) || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES;
}

static bool writeFileInto(const std::string&, const std::vector<std::uint8_t>&, FileProblem& problem, bool& incomplete) {
    problem = FileProblem::Other;
    incomplete = false;
    return false;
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

// Writes all of `bytes` to `descriptor`; false with the problem otherwise.
static bool writeAll(int descriptor, const std::vector<std::uint8_t>& bytes, FileProblem& problem) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            problem = put < 0 ? problemOf(errno) : FileProblem::DiskFull;
            return false;
        }
        done += std::size_t(put);
    }
    return true;
}

bool canReplaceFile(const std::string& path, FileProblem& problem) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return true;  // nothing there to replace
    if (S_ISDIR(info.st_mode)) {
        problem = FileProblem::IsFolder;
        return false;
    }
    // A rename would replace a read-only file too; the file's own bits say no, even to root.
    if (S_ISREG(info.st_mode) && (::access(path.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0)) {
        problem = FileProblem::AccessDenied;
        return false;
    }
    return true;
}

bool isSpecialFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool writeTemporaryBeside(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& temporary,
                          FileProblem& problem) {
    temporary.clear();
    struct stat earlier;
    const bool replacing = ::stat(path.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
    for (unsigned attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::string name = utf8FromPath(temporaryPath(path, static_cast<unsigned long>(::getpid()), attempt));
        Descriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.get() < 0 && errno == EEXIST) continue;
        if (file.get() < 0) {
            problem = problemOf(errno);
            return false;
        }
        problem = FileProblem::None;
        // The new file keeps the permissions of the one it replaces.
        if (replacing) (void)::fchmod(file.get(), earlier.st_mode & 07777);
        if (!writeAll(file.get(), bytes, problem) || (::fsync(file.get()) != 0 && errno != EINVAL)) {
            if (problem == FileProblem::None) problem = problemOf(errno);
        } else if (!file.close()) {
            problem = problemOf(errno);
        }
        if (problem != FileProblem::None) {
            ::unlink(name.c_str());
            return false;
        }
        temporary = name;
        return true;
    }
    problem = FileProblem::Other;
    return false;
}

bool renameFile(const std::string& from, const std::string& to, bool replace, FileProblem& problem) {
    struct stat info;
    if (!replace && ::lstat(to.c_str(), &info) == 0) {
        problem = FileProblem::Other;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        problem = problemOf(errno);
        return false;
    }
    problem = FileProblem::None;
    return true;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// Into an existing device as it is: there is no file to put in its place.
static bool writeFileInto(const std::string& path, const std::vector<std::uint8_t>& bytes, FileProblem& problem,
                          bool& incomplete) {
    incomplete = false;
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (file.get() < 0) {
        problem = problemOf(errno);
        return false;
    }
    incomplete = true;
    if (!writeAll(file.get(), bytes, problem)) return false;
    if (!file.close()) {
        problem = problemOf(errno);
        return false;
    }
    incomplete = false;
    problem = FileProblem::None;
    return true;
}

#endif

bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, FileProblem& problem,
                    bool& incomplete) {
    incomplete = false;
    if (isSpecialFile(path)) return writeFileInto(path, bytes, problem, incomplete);
    if (!canReplaceFile(path, problem)) return false;
    std::string temporary;
    if (!writeTemporaryBeside(path, bytes, temporary, problem)) return false;
    if (!renameFile(temporary, path, true, problem)) {
        removeFile(temporary);
        return false;
    }
    return true;
}

}  // namespace formats
