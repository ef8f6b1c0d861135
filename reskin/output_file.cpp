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
// A drop names no output: its files go beside the picture.
constexpr const char* kDropWriteAdvice =
    "Close any program that has the file open, or move the picture into a folder of your own (such as "
    "Documents) and drop it again.";

std::string writeAdvice(Invocation invocation) {
    return invocation == Invocation::Drop ? kDropWriteAdvice : kWriteAdvice;
}

std::string readAdvice(FileProblem problem) {
    switch (problem) {
    case FileProblem::NotFound: return "Check the name and the folder of the file.";
    case FileProblem::IsFolder: return "Name a file in it instead.";
    case FileProblem::TooLarge:
        return "An atlas of 1024 x 512 takes a few MB at most as a PNG picture, and speedometer.txd about 2 MB: "
               "save the picture again as a PNG of 1024 x 512, without layers or anything else in it.";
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

bool checkOutputFile(const std::string& output, const std::vector<std::string>& inputs, std::string& error,
                     Invocation invocation) {
    std::error_code failure;
    const fs::path outputPath = formats::pathFromUtf8(output);
    const fs::file_status status = fs::status(outputPath, failure);
    FileIdentity outputIdentity;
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
    if (fs::exists(status)) {
        FileProblem problem = FileProblem::None;
        if (formats::isSpecialFile(output) || formats::canReplaceFile(output, problem)) return true;
        error = cannotWriteMessage(output, formats::describeFileProblem(problem, true), writeAdvice(invocation));
        return false;
    }

    std::string folder = formats::utf8FromPath(outputPath.parent_path());
    if (folder.empty()) folder = ".";
    const fs::file_status folderStatus = fs::status(formats::pathFromUtf8(folder), failure);
    if (folderStatus.type() == fs::file_type::not_found) {
        error = cannotWriteMessage(output, "the folder " + folder + " does not exist",
                                   "Create the folder first, or name a file in a folder that exists.");
        return false;
    }
    if (fs::exists(folderStatus) && !fs::is_directory(folderStatus)) {
        error = cannotWriteMessage(output, folder + " is not a folder", "Name a file in a folder that exists.");
        return false;
    }
    return true;  // anything else is left to the write to report
}

bool writeOutputFiles(std::vector<OutputFile>& outputs, std::string& error, Invocation invocation) {
    FileProblem problem = FileProblem::None;
    const auto refuse = [&](const std::string& path) {
        error = cannotWriteMessage(path, formats::describeFileProblem(problem, true), writeAdvice(invocation));
        return false;
    };
    // A device has no place to take: it is written into as it is.
    if (outputs.size() == 1 && formats::isSpecialFile(outputs[0].path)) {
        const std::string& path = outputs[0].path;
        bool incomplete = false;
        if (formats::writeFileBytes(path, outputs[0].bytes, problem, incomplete)) return true;
        if (!incomplete) return refuse(path);
        error = "Cannot write " + path + ": " + formats::describeFileProblem(problem, true) + ". " +
                writeAdvice(invocation) + " " + path + " may be incomplete now: write it again.";
        return false;
    }
    // A symlink stays one: its target is what gets replaced.
    std::vector<std::string> places;
    for (const OutputFile& output : outputs) {
        std::error_code failure;
        const fs::path path = formats::pathFromUtf8(output.path);
        const fs::path target = fs::is_symlink(path, failure) ? fs::canonical(path, failure) : path;
        places.push_back(failure ? output.path : formats::utf8FromPath(target));
    }
    for (const std::string& place : places)
        if (!formats::canReplaceFile(place, problem)) return refuse(place);

    std::vector<std::string> temporaries(outputs.size());
    const auto removeTemporaries = [&] {
        for (const std::string& temporary : temporaries)
            if (!temporary.empty()) formats::removeFile(temporary);
    };
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (formats::writeTemporaryBeside(places[i], outputs[i].bytes, temporaries[i], problem)) continue;
        removeTemporaries();
        return refuse(outputs[i].path);
    }

    // Each earlier file steps aside before the new one takes its place, so that it can come
    // back if a later one cannot.
    std::vector<std::string> asides(outputs.size());
    std::size_t placed = 0;
    for (; placed < outputs.size(); ++placed) {
        std::error_code failure;
        const bool existed = fs::exists(formats::pathFromUtf8(places[placed]), failure);
        if (existed) {
            const std::string& keep = outputs[placed].keepEarlierAs;
            const std::string aside = keep.empty() ? temporaries[placed] + ".earlier" : keep;
            if (!formats::renameFile(places[placed], aside, false, problem)) break;
            asides[placed] = aside;
        }
        if (!formats::renameFile(temporaries[placed], places[placed], false, problem)) break;
        temporaries[placed].clear();
        outputs[placed].replaced = existed;
    }
    if (placed == outputs.size()) {
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (!asides[i].empty() && outputs[i].keepEarlierAs.empty()) formats::removeFile(asides[i]);
        return true;
    }

    const std::string failedPath = outputs[placed].path;
    bool restored = true;
    for (std::size_t k = placed + 1; k-- > 0;) {
        FileProblem ignored = FileProblem::None;
        if (k < placed) restored = formats::removeFile(places[k]) && restored;
        if (!asides[k].empty()) restored = formats::renameFile(asides[k], places[k], false, ignored) && restored;
        outputs[k].replaced = false;
    }
    removeTemporaries();
    refuse(failedPath);
    if (!restored)
        error = "Cannot write " + failedPath + ": " + formats::describeFileProblem(problem, true) +
                ", and an earlier file could not be put back: look beside it for a file whose name ends in "
                ".earlier, and rename it back.";
    return false;
}

bool writeOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    std::vector<OutputFile> outputs{OutputFile(path, bytes)};
    return writeOutputFiles(outputs, error);
}

std::string wroteLine(const OutputFile& output, const std::string& what) {
    std::error_code failure;
    const std::uintmax_t size = fs::file_size(formats::pathFromUtf8(output.path), failure);
    return (output.replaced ? "Replaced " : "Wrote ") + output.path + ": " + what + ", " +
           std::to_string(failure ? 0 : size) + " bytes.";
}

std::string wroteLine(const std::string& path, const std::string& what) { return wroteLine(OutputFile(path), what); }

}  // namespace reskin
