/*
 * Words the failures of reading and writing files, tests whether an output path may be written,
 * and writes it. checkOutputFile is the dry run: it compares file identities, then looks at the
 * path and at its folder. writeOutputFile does the real write and picks its message by whether the
 * file may be left half written; wroteLine belongs after it, as it asks the disk for the size.
 * Nothing is kept between calls, so a passed check holds for that moment and the write still
 * reports its own failures.
 */
#include "output_file.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace reskin {

namespace {

namespace fs = std::filesystem;
using formats::FileProblem;

constexpr const char* kWriteAdvice =
    "Close any program that has the file open, or write it into a folder of your own (such as Documents) and "
    "copy it into place from there: a game under Program Files takes administrator rights to copy into.";

std::string readAdvice(FileProblem problem) {
    switch (problem) {
    case FileProblem::NotFound: return "Check the name and the folder of the file.";
    case FileProblem::IsFolder: return "Name a file in it instead.";
    case FileProblem::TooLarge: return "Name the atlas (.png) or the texture dictionary (.txd) itself.";
    default: return "Close any program that has it open and make sure your account may read it.";
    }
}

}  // namespace

// `reason` comes without a full stop and `advice` with its own: the joining text adds a stop after
// the first and just a space after the second.
std::string cannotReadMessage(const std::string& path, const std::string& reason, const std::string& advice) {
    return "Cannot read " + path + ": " + reason + ". " + advice + " " + kNothingWritten;
}

std::string cannotReadFileMessage(const std::string& path, FileProblem problem) {
    return cannotReadMessage(path, formats::describeFileProblem(problem, false), readAdvice(problem));
}

std::string cannotWriteMessage(const std::string& path, const std::string& reason, const std::string& advice) {
    return "Cannot write " + path + ": " + reason + ". " + advice + " " + kNothingWritten;
}

// Inode numbers and file indexes can repeat from one volume to the next, so the device has to
// agree as well.
bool sameFile(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }

#ifdef _WIN32

bool fileIdentity(const std::string& path, FileIdentity& identity) {
    const std::wstring wide = formats::pathFromUtf8(path).wstring();
    // No access asked, every sharing allowed: a file another program holds still tells
    // who it is. The backup flag opens folders too.
    const HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    // Closed before `known` is tested, so both ways out release the handle.
    CloseHandle(file);
    if (!known) return false;
    identity.device = information.dwVolumeSerialNumber;
    // Widened to 64 bits before the shift, because shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    identity.inode = (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return true;
}

#else

bool fileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat information;
    // stat follows symbolic links, so a link yields the identity of its target.
    if (::stat(path.c_str(), &information) != 0) return false;
    identity.device = std::uint64_t(information.st_dev);
    identity.inode = std::uint64_t(information.st_ino);
    return true;
}

#endif

bool checkOutputFile(const std::string& output, const std::vector<std::string>& inputs, std::string& error) {
    std::error_code failure;
    const fs::path outputPath = formats::pathFromUtf8(output);
    const fs::file_status status = fs::status(outputPath, failure);
    FileIdentity outputIdentity;
    // An output that is not there yet cannot be one of the inputs, so identities are compared just
    // for an existing one.
    if (fs::exists(status) && fileIdentity(output, outputIdentity)) {
        for (const std::string& input : inputs) {
            FileIdentity inputIdentity;
            if (!fileIdentity(input, inputIdentity) || !sameFile(inputIdentity, outputIdentity)) continue;
            error = cannotWriteMessage(output,
                                       (output == input ? std::string("it is the input file")
                                                        : "it is the same file as the input " + input) +
                                           ", and writing it would replace it",
                                       "Name another file to write.");
            return false;
        }
    }
    if (fs::is_directory(status)) {
        error = cannotWriteMessage(output, "it is a folder", "Name the file to write, in it or elsewhere.");
        return false;
    }
    if (fs::exists(status)) return true;

    // A bare name such as atlas.png has an empty parent path, which stands for the current folder.
    std::string folder = formats::utf8FromPath(outputPath.parent_path());
    if (folder.empty()) folder = ".";
    const fs::file_status folderStatus = fs::status(formats::pathFromUtf8(folder), failure);
    if (folderStatus.type() == fs::file_type::not_found) {
        error = cannotWriteMessage(output, "the folder " + folder + " does not exist",
                                   "Create the folder first, or name a file in a folder that exists.");
        return false;
    }
    // Catches a path such as a.png/b.txd where a.png is a file.
    if (fs::exists(folderStatus) && !fs::is_directory(folderStatus)) {
        error = cannotWriteMessage(output, folder + " is not a folder", "Name a file in a folder that exists.");
        return false;
    }
    return true;  // anything else is left to the write to report
}

bool writeOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    FileProblem problem = FileProblem::None;
    bool incomplete = false;
    if (formats::writeFileBytes(path, bytes, problem, incomplete)) return true;
    const std::string reason = formats::describeFileProblem(problem, true);
    // "Nothing was written." would be untrue after a part-way failure, so that message is put
    // together here without cannotWriteMessage.
    error = incomplete ? "Cannot write " + path + ": " + reason + ". " + kWriteAdvice + " " + path +
                             " may be incomplete now: write it again."
                       : cannotWriteMessage(path, reason, kWriteAdvice);
    return false;
}

std::string wroteLine(const std::string& path, const std::string& what) {
    std::error_code failure;
    // Given an error code, file_size returns the largest uintmax_t on failure; the line then shows
    // 0 instead.
    const std::uintmax_t size = fs::file_size(formats::pathFromUtf8(path), failure);
    return "Wrote " + path + ": " + what + ", " + std::to_string(failure ? 0 : size) + " bytes.";
}

}  // namespace reskin
