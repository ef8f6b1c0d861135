#include "output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace tools {

namespace {

constexpr const char* kNothingWritten = " Nothing was written.";

}  // namespace

bool checkOutputFile(const std::string& output, const std::vector<std::string>& inputs, std::string& error) {
    struct stat outputInfo;
    if (::stat(output.c_str(), &outputInfo) == 0) {
        for (const std::string& input : inputs) {
            struct stat inputInfo;
            if (::stat(input.c_str(), &inputInfo) != 0) continue;
            if (inputInfo.st_dev == outputInfo.st_dev && inputInfo.st_ino == outputInfo.st_ino) {
                error = (output == input ? output + " is the input file"
                                         : output + " is the same file as the input " + input) +
                        ": writing it would replace it. Name another file to write." + kNothingWritten;
                return false;
            }
        }
        if (S_ISDIR(outputInfo.st_mode)) {
            error = output + " is a folder. Name the file to write, in it or elsewhere." + kNothingWritten;
            return false;
        }
        return true;
    }

    std::string folder = std::filesystem::path(output).parent_path().string();
    if (folder.empty()) folder = ".";
    struct stat folderInfo;
    if (::stat(folder.c_str(), &folderInfo) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return true;  // left to the write to report
        error = "The folder " + folder + " does not exist, so " + output +
                " cannot be written. Create the folder first, or name a file in a folder that exists." +
                kNothingWritten;
        return false;
    }
    if (!S_ISDIR(folderInfo.st_mode)) {
        error = folder + " is not a folder, so " + output + " cannot be written in it." + kNothingWritten;
        return false;
    }
    return true;
}

std::string wroteLine(const std::string& path, const std::string& what) {
    struct stat info;
    const long long size = ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    return "Wrote " + path + ": " + what + ", " + std::to_string(size) + " bytes.";
}

}  // namespace tools
