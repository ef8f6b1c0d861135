#pragma once
// Where the tools' tests keep their files: inside the build folder, each folder named by
// its test, the process and a count, so that two test runs side by side (two clones, two
// build folders, or two runs of one) never meet, nor meet what an aborted run left.

#include <unistd.h>

#include <filesystem>
#include <string>

namespace tool_tests {

// A new, empty folder `name`-<process>-<n> of the tests' own; the test removes it.
inline std::filesystem::path newWorkFolder(const std::string& name) {
    static unsigned counter = 0;
    std::filesystem::create_directories(TEST_WORK_DIR);
    for (;;) {
        const std::filesystem::path folder = std::filesystem::path(TEST_WORK_DIR) /
            (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        if (std::filesystem::create_directory(folder)) return folder;
    }
}

// A file name of this process's own in the tests' folder, for a run's captured output.
inline std::filesystem::path processFile(const std::string& name) {
    std::filesystem::create_directories(TEST_WORK_DIR);
    return std::filesystem::path(TEST_WORK_DIR) / (name + "-" + std::to_string(::getpid()));
}

}  // namespace tool_tests
