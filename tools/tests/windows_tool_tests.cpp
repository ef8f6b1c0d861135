// The two builds of the reskin tool on the same files: speedometer_atlas here and
// speedometer-atlas.exe under Wine write the same bytes for pack, unpack, preview and the
// drop form, and print the same lines.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "committed_atlas.h"
#include "png_file.h"
#include "work_folder.h"

namespace reskin {

using namespace formats;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode = -1;
    std::vector<std::string> printed;  // stdout's lines
    std::vector<std::string> errors;   // stderr's lines
};

std::string quoted(const std::string& word) {
    std::string text = "'";
    for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            result.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty()) result.push_back(line);
    return result;
}

std::string fileContent(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ToolRun run(const std::string& commandLine) {
    const fs::path errors = tool_tests::processFile("windows-tool-errors");
    ToolRun result;
    FILE* pipe = popen((commandLine + " </dev/null 2>" + quoted(errors.string())).c_str(), "r");
    if (!pipe) return result;
    std::string printed;
    char chunk[256];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) printed.append(chunk, count);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.printed = lines(printed);
    result.errors = lines(fileContent(errors));
    fs::remove(errors);
    return result;
}

// A Linux path as the Windows program sees it: on Wine's drive Z:, the root.
std::string windowsPath(const std::string& path) {
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

// The same arguments for both builds: the Linux tool takes them as they are, the
// Windows one with every absolute path on drive Z:.
ToolRun runLinux(const std::vector<std::string>& arguments) {
    std::string line = quoted(SPEEDOMETER_ATLAS_TOOL);
    for (const std::string& argument : arguments) line += " " + quoted(argument);
    return run(line);
}

ToolRun runWindows(const std::vector<std::string>& arguments) {
    std::string line = std::string(WINE_RUNNER) + " " + quoted(WINDOWS_RESKIN_TOOL);
    for (const std::string& argument : arguments)
        line += " " + quoted(!argument.empty() && argument[0] == '/' ? windowsPath(argument) : argument);
    return run(line);
}

// A build's lines with its paths spelled alike: Linux paths, and the build's own folder
// (`build`) as "<build>".
std::vector<std::string> comparable(std::vector<std::string> lines, const fs::path& buildFolder) {
    const std::string own = buildFolder.string() + "/";
    for (std::string& line : lines) {
        for (std::size_t at; (at = line.find("Z:\\")) != std::string::npos;) line.replace(at, 3, "/");
        for (char& c : line)
            if (c == '\\') c = '/';
        for (std::size_t at; (at = line.find(own)) != std::string::npos;) line.replace(at, own.size(), "<build>/");
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  | " + line + "\n";
    return text;
}

class WindowsTool : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = tool_tests::newWorkFolder(std::string("windows-tool-") + test->name());
        for (const char* build : {"linux", "windows"}) fs::create_directories(folder / build);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the same command in both builds, each with its own output folder ({out} in
    // `arguments`), and expects the same exit code and the same lines.
    void expectSameRun(const std::vector<std::string>& arguments, int exitCode) {
        std::vector<ToolRun> runs;
        for (const char* build : {"linux", "windows"}) {
            std::vector<std::string> withFolder = arguments;
            for (std::string& argument : withFolder)
                for (std::size_t at; (at = argument.find("{out}")) != std::string::npos;)
                    argument.replace(at, 5, (folder / build).string());
            runs.push_back(std::string(build) == "linux" ? runLinux(withFolder) : runWindows(withFolder));
        }
        const ToolRun& linux = runs[0];
        const ToolRun& windows = runs[1];
        EXPECT_EQ(linux.exitCode, exitCode) << joined(linux.printed) << joined(linux.errors);
        EXPECT_EQ(windows.exitCode, exitCode) << joined(windows.printed) << joined(windows.errors);
        std::vector<std::string> linuxLines = linux.printed, windowsLines = windows.printed;
        linuxLines.insert(linuxLines.end(), linux.errors.begin(), linux.errors.end());
        windowsLines.insert(windowsLines.end(), windows.errors.begin(), windows.errors.end());
        EXPECT_EQ(comparable(windowsLines, folder / "windows"), comparable(linuxLines, folder / "linux"))
            << "Linux:\n" << joined(linuxLines) << "Windows:\n" << joined(windowsLines);
    }

    // Both builds wrote `name` in their folders, with the same bytes.
    void expectSameFile(const std::string& name) {
        const fs::path linux = folder / "linux" / name, windows = folder / "windows" / name;
        ASSERT_TRUE(fs::exists(linux)) << linux;
        ASSERT_TRUE(fs::exists(windows)) << windows;
        EXPECT_TRUE(fileContent(linux) == fileContent(windows)) << name << " differs between the builds";
    }

    fs::path folder;
};

// The committed atlas with its colours turned: red to green, green to blue, blue to red.
RgbaImage recolouredAtlas() {
    RgbaImage atlas = committedAtlas();
    for (std::size_t i = 0; i < atlas.texels.size(); i += 4) {
        const std::uint8_t red = atlas.texels[i];
        atlas.texels[i] = atlas.texels[i + 2];
        atlas.texels[i + 2] = atlas.texels[i + 1];
        atlas.texels[i + 1] = red;
    }
    return atlas;
}

TEST_F(WindowsTool, PacksUnpacksAndPreviewsToTheSameBytesAsTheLinuxTool) {
    const fs::path recoloured = folder / "recoloured.png";
    std::string error;
    ASSERT_TRUE(writePng(recoloured.string(), recolouredAtlas(), true, error)) << error;
    for (const std::string& atlas : {std::string(SPEEDOMETER_ATLAS_PNG), recoloured.string()}) {
        SCOPED_TRACE(atlas);
        expectSameRun({"pack", atlas, "{out}/speedometer.txd"}, 0);
        expectSameFile("speedometer.txd");
        expectSameRun({"unpack", "{out}/speedometer.txd", "{out}/unpacked.png"}, 0);
        expectSameFile("unpacked.png");
        expectSameRun({"preview", atlas, "{out}/preview.png"}, 0);
        expectSameFile("preview.png");
        expectSameRun({"preview", atlas, "{out}/preview-1.2-0.png", "--speed", "1.2", "--gear", "0"}, 0);
        expectSameFile("preview-1.2-0.png");
    }
    // The texels of the recoloured atlas came through: its dictionary is not the shipped one.
    RgbaImage back;
    ASSERT_TRUE(readPng((folder / "windows" / "unpacked.png").string(), back, error)) << error;
    EXPECT_TRUE(back.texels == recolouredAtlas().texels);
}

TEST_F(WindowsTool, DropFormWritesTheSameFilesBesideTheDroppedOne) {
    for (const char* build : {"linux", "windows"}) {
        fs::copy_file(SPEEDOMETER_ATLAS_PNG, folder / build / "My Atlas.png");
    }
    expectSameRun({"{out}/My Atlas.png"}, 0);
    expectSameFile("speedometer.txd");
    expectSameFile("My Atlas-preview.png");
    expectSameRun({"{out}/speedometer.txd"}, 0);
    expectSameFile("speedometer.png");
    // Dropped again, the dictionary is not unpacked over the picture it gave.
    expectSameRun({"{out}/speedometer.txd"}, 1);
}

// An earlier dictionary beside the dropped picture: kept by both, then replaced by both once
// their own drop wrote it, in the same words.
TEST_F(WindowsTool, DropFormKeepsAndReplacesTheSameWay) {
    for (const char* build : {"linux", "windows"}) {
        fs::copy_file(SPEEDOMETER_ATLAS_PNG, folder / build / "speedometer.png");
        std::ofstream(folder / build / "speedometer.txd", std::ios::binary) << "their dictionary";
    }
    expectSameRun({"{out}/speedometer.png"}, 0);
    for (const char* name : {"speedometer.txd", "speedometer-backup.txd", "speedometer-preview.png"})
        expectSameFile(name);
    EXPECT_EQ(fileContent(folder / "windows" / "speedometer-backup.txd"), "their dictionary");
    expectSameRun({"{out}/speedometer.png"}, 0);
    expectSameFile("speedometer.txd");
    EXPECT_FALSE(fs::exists(folder / "windows" / "speedometer-backup-2.txd"));
}

// ---- A full disk, in both builds ----------------------------------------------------------

// Whether this system lets a test mount a small disk of its own, in a user and mount
// namespace of its own.
bool smallDisksPossible() {
    static const bool possible = std::system("unshare -rm true >/dev/null 2>&1") == 0;
    return possible;
}

// A Wine prefix of the test's own, so that the Wine server of a run inside a namespace is
// its own too and sees the namespace's disk: the shared prefix's registry, and its Windows
// folder lent through a symlink.
void makeOwnPrefix(const fs::path& prefix) {
    const fs::path shared = WINE_PREFIX;
    fs::create_directories(prefix / "drive_c");
    fs::create_directories(prefix / "dosdevices");
    for (const char* name : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
        fs::copy_file(shared / name, prefix / name);
    fs::create_directory_symlink(shared / "drive_c" / "windows", prefix / "drive_c" / "windows");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
}

std::string wineServer() {
    const fs::path beside = fs::path(WINE_PROGRAM).parent_path() / "wineserver";
    return fs::exists(beside) ? beside.string() : std::string("wineserver");
}

struct FullDiskCase {
    const char* what;
    std::vector<std::string> arguments;  // {disk} stands for the disk's folder
    std::size_t roomLeft;                // kilobytes free once the seed is copied in
    int exitCode;
    std::vector<std::string> filesAfter;
};

std::size_t diskKilobytes(std::uintmax_t bytes) { return std::size_t((bytes + 4095) / 4096 * 4); }

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// On a disk too full for the new files, both builds leave every earlier file as it was and
// nothing partial, and both say that the disk is full.
TEST_F(WindowsTool, AFullDiskLeavesEveryEarlierFileAsItWasInBothBuilds) {
    if (!smallDisksPossible()) GTEST_SKIP() << "no user and mount namespaces here (unshare -rm)";
    const fs::path seed = folder / "seed", prefix = folder / "prefix";
    fs::create_directories(seed);
    fs::copy_file(SPEEDOMETER_ATLAS_PNG, seed / "atlas.png");
    const std::string theirs(600 * 1024, '\x5A');  // someone else's dictionary, smaller than ours
    std::ofstream(seed / "speedometer.txd", std::ios::binary) << theirs;
    makeOwnPrefix(prefix);
    const std::size_t seedKilobytes = diskKilobytes(fs::file_size(seed / "atlas.png")) + diskKilobytes(theirs.size());
    const std::size_t dictionaryKilobytes = diskKilobytes(2097320);
    const FullDiskCase cases[] = {
        {"pack over a dictionary", {"pack", "{disk}/atlas.png", "{disk}/speedometer.txd"}, 256, 1,
         {"atlas.png", "speedometer.txd"}},
        {"a drop: the dictionary fits, the preview does not", {"{disk}/atlas.png"}, dictionaryKilobytes + 40, 1,
         {"atlas.png", "speedometer.txd"}},
        {"a drop with room for both", {"{disk}/atlas.png"}, dictionaryKilobytes + 200, 0,
         {"atlas-preview.png", "atlas.png", "speedometer-backup.txd", "speedometer.txd"}},
    };
    int number = 0;
    for (const FullDiskCase& c : cases) {
        SCOPED_TRACE(c.what);
        ++number;
        std::vector<std::vector<std::string>> printed;
        for (const std::string build : {"linux", "windows"}) {
            const bool windows = build == "windows";
            const fs::path disk = folder / build / "disk", result = folder / build / ("after-" + std::to_string(number));
            fs::create_directories(disk);
            fs::create_directories(result);
            std::string tool = windows ? quoted(WINE_PROGRAM) + " " + quoted(WINDOWS_RESKIN_TOOL)
                                       : quoted(SPEEDOMETER_ATLAS_TOOL);
            for (std::string argument : c.arguments) {
                for (std::size_t at; (at = argument.find("{disk}")) != std::string::npos;)
                    argument.replace(at, 6, disk.string());
                tool += " " + quoted(windows && argument[0] == '/' ? windowsPath(argument) : argument);
            }
            // A Wine server of the run's own: Wine keeps its servers' sockets in
            // /tmp/.wine-<uid>, over which the namespace mounts a folder of its own (never over
            // all of /tmp, where the build folder may lie).
            const std::string wine = "export WINEPREFIX=" + quoted(prefix.string()) +
                                     " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='; sockets=/tmp/.wine-$(id -u); "
                                     "mkdir -p \"$sockets\" && mount -t tmpfs -o mode=0700 none \"$sockets\" || exit 99; ";
            const std::string script = (windows ? wine : std::string()) + "mount -t tmpfs -o size=" +
                                       std::to_string(seedKilobytes + c.roomLeft) + "k none " + quoted(disk.string()) +
                                       " || exit 99; cp -a " + quoted(seed.string() + "/.") + " " +
                                       quoted(disk.string()) + " || exit 99; " + tool + " </dev/null; code=$?; " +
                                       (windows ? wineServer() + " -k; " : std::string()) + "cp -a " +
                                       quoted(disk.string() + "/.") + " " + quoted(result.string()) + "; exit $code";
            const ToolRun run = reskin::run("unshare -rm sh -c " + quoted(script));
            ASSERT_NE(run.exitCode, 99) << build << ": the small disk could not be made";
            EXPECT_EQ(run.exitCode, c.exitCode) << build << "\n" << joined(run.printed) << joined(run.errors);
            std::vector<std::string> all = run.printed;
            all.insert(all.end(), run.errors.begin(), run.errors.end());
            printed.push_back(comparable(all, folder / build));
            EXPECT_EQ(filesIn(result), c.filesAfter) << build;
            const std::string kept = c.exitCode == 0 ? "speedometer-backup.txd" : "speedometer.txd";
            EXPECT_TRUE(fileContent(result / kept) == theirs) << build << ": the earlier dictionary changed";
            if (c.exitCode != 0) {
                ASSERT_FALSE(all.empty()) << build;
                EXPECT_NE(all[0].find(": the disk is full."), std::string::npos) << build << ": " << all[0];
            }
        }
        EXPECT_EQ(printed[1], printed[0]) << "Linux:\n" << joined(printed[0]) << "Windows:\n" << joined(printed[1]);
    }
}

// Each refusal in the same words, the file named as each build names it.
TEST_F(WindowsTool, RefusesInTheSameWords) {
    for (const char* build : {"linux", "windows"}) {
        std::ofstream(folder / build / "photo.png", std::ios::binary) << "\xFF\xD8\xFF\xE0 a JPEG";
        fs::copy_file(SPEEDOMETER_ATLAS_PNG, folder / build / "atlas.png");
        // The start of a 16384 x 16384 16-bit RGBA PNG, and a sparse file over 64 MB.
        std::ofstream(folder / build / "huge.png", std::ios::binary)
            << std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x40\0\0\0\x40\0\x10\x06\0\0\0", 29)
            << std::string(16, '\0');
        fs::copy_file(SPEEDOMETER_ATLAS_PNG, folder / build / "big.png");
        fs::resize_file(folder / build / "big.png", 65u * 1024u * 1024u);
    }
    expectSameRun({"pack", "{out}/photo.png", "{out}/speedometer.txd"}, 1);
    expectSameRun({"pack", "{out}/absent.png", "{out}/speedometer.txd"}, 1);
    expectSameRun({"pack", "{out}/huge.png", "{out}/speedometer.txd"}, 1);
    expectSameRun({"{out}/big.png"}, 1);
    expectSameRun({"unpack", "{out}/atlas.png", "{out}/back.png"}, 1);
    expectSameRun({"pack", "{out}/atlas.png", "{out}/missing/speedometer.txd"}, 1);
    expectSameRun({"pack", "{out}/atlas.png", "{out}/atlas.png"}, 1);
    expectSameRun({"preview", "{out}/atlas.png", "{out}/preview.png", "--gear", "255"}, 2);
    expectSameRun({"{out}/notes.txt"}, 2);
    expectSameRun({"{out}/skin.psd"}, 2);
    expectSameRun({"{out}/atlas.png", "{out}/photo.png"}, 2);
    for (const char* build : {"linux", "windows"}) EXPECT_FALSE(fs::exists(folder / build / "speedometer.txd"));
}

}  // namespace
}  // namespace reskin
