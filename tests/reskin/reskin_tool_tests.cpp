// speedometer-atlas.exe as it ships in the reskin zip: a program players drop files onto,
// which must run where it is unpacked and say what it wrote or what is wrong.

#include "png_file.h"
#include "program_run.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::wstring wide(const std::string& text) { return sim::wideFromUtf8(text); }
std::string utf8(const std::wstring& text) { return sim::utf8FromWide(text); }

const std::wstring kTool = wide(sim::binaryFolder() + "speedometer-atlas.exe");

std::string readWholeFile(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char chunk[65536];
    for (DWORD got = 0; ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0;) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

using sim::removeTree;

// A folder of its own in the temporary folder (inside the build folder's Wine prefix),
// named outside the ANSI code page, removed with everything in it.
class Workshop {
public:
    Workshop() {
        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        // One left by an aborted run of an earlier process with the same id is passed over.
        static unsigned counter = 0;
        for (;;) {
            path_ = std::wstring(temporary) + L"speedometer-atlas-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(++counter) + L" \u00e9t\u00e9 \u0394\u03b9\u03b1\u03c6\u03ac\u03bd\u03b5\u03b9\u03b1\\";
            if (CreateDirectoryW(path_.c_str(), nullptr)) break;
            if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make a folder");
        }
    }
    ~Workshop() { removeTree(path_); }
    Workshop(const Workshop&) = delete;
    Workshop& operator=(const Workshop&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + name; }

private:
    std::wstring path_;
};

using ToolRun = sim::ProgramRun;

// Runs the tool with `arguments`, its output captured and no console input, as
// `creationFlags` says; gives up (and ends it) after 60 s.
ToolRun runTool(const std::wstring& arguments, DWORD creationFlags = DETACHED_PROCESS) {
    return sim::runProgram(kTool, arguments, creationFlags);
}

std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

std::string printed(const ToolRun& run) {
    std::string text;
    for (const std::wstring& line : run.lines) text += "  | " + utf8(line) + "\n";
    return text;
}

bool hasLineStarting(const ToolRun& run, const std::wstring& start) {
    return std::any_of(run.lines.begin(), run.lines.end(),
                       [&](const std::wstring& line) { return line.compare(0, start.size(), start) == 0; });
}

const std::string& shippedDictionary() {
    static const std::string bytes = readWholeFile(wide(sim::binaryFolder() + SPEEDOMETER_TXD_FROM_BINARIES));
    return bytes;
}

const std::wstring kAtlas = wide(sim::binaryFolder() + SPEEDOMETER_ATLAS_FROM_BINARIES);

// ---- The shipped file -----------------------------------------------------------------

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Unpacked anywhere and started from there: nothing but Windows' own libraries beside it,
// its properties saying what it is, and a manifest that runs it as the invoking user.
TEST(ShippedReskinTool, ImportsOnlySystemLibrariesAndRunsAsTheInvokingUser) {
    const sim::PeSummary summary = sim::inspectLibrary(utf8(kTool));
    ASSERT_FALSE(summary.importedLibraries.empty());
    for (const std::string& library : summary.importedLibraries) {
        const std::string lower = lowerCase(library);
        EXPECT_TRUE(lower == "kernel32.dll" || lower == "msvcrt.dll") << library;
    }
    ASSERT_TRUE(summary.version.has_value()) << "no version resource";
    const sim::VersionResource& version = *summary.version;
    constexpr std::uint32_t kFileTypeApplication = 1;  // VFT_APP
    EXPECT_EQ(version.fileType, kFileTypeApplication);
    std::array<std::uint16_t, 4> projectVersion{};
    std::sscanf(PROJECT_VERSION, "%hu.%hu.%hu", &projectVersion[0], &projectVersion[1], &projectVersion[2]);
    EXPECT_EQ(version.fileVersion, projectVersion);
    const auto text = [&](const char* key) {
        const auto found = version.strings.find(key);
        return found == version.strings.end() ? std::string("<missing>") : found->second;
    };
    EXPECT_EQ(text("ProductName"), PLUGIN_PRODUCT_NAME);
    EXPECT_EQ(text("FileDescription"), RESKIN_DESCRIPTION);
    EXPECT_EQ(text("OriginalFilename"), "speedometer-atlas.exe");
    // Words that make Windows take a program without a manifest for an installer.
    for (const auto& [key, value] : version.strings)
        for (const char* word : {"install", "setup", "update", "patch"})
            EXPECT_EQ(lowerCase(value).find(word), std::string::npos) << key << ": " << value;

    const HMODULE image = LoadLibraryExW(kTool.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    const HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr) << "no manifest";
    const char* manifest = static_cast<const char*>(LockResource(LoadResource(image, found)));
    const std::string content(manifest, SizeofResource(image, found));
    FreeLibrary(image);
    EXPECT_NE(content.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << content;
}

// ---- Dropped files ---------------------------------------------------------------------

// An atlas dropped onto the exe (its one argument), started without a console of its own:
// the dictionary and the preview beside it, what it wrote said, and no wait for Enter.
TEST(ReskinToolDropped, AnAtlasGivesTheDictionaryAndAPreviewBesideIt) {
    Workshop workshop;
    const std::wstring atlas = workshop.file(L"my atlas.png");
    ASSERT_TRUE(CopyFileW(kAtlas.c_str(), atlas.c_str(), FALSE));
    const ToolRun run = runTool(quoted(atlas));
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_TRUE(hasLineStarting(run, L"Wrote " + workshop.file(L"speedometer.txd") + L": the texture dictionary of " +
                                         atlas))
        << printed(run);
    EXPECT_TRUE(hasLineStarting(run, L"Wrote " + workshop.file(L"my atlas-preview.png") + L": the dial at speed 0.5"))
        << printed(run);
    EXPECT_FALSE(hasLineStarting(run, L"Press Enter")) << printed(run);
    EXPECT_TRUE(readWholeFile(workshop.file(L"speedometer.txd")) == shippedDictionary());
    formats::RgbaImage picture;
    std::string error;
    ASSERT_TRUE(formats::readPng(utf8(workshop.file(L"my atlas-preview.png")), picture, error)) << error;
    EXPECT_EQ(picture.width, 384);
    EXPECT_EQ(picture.height, 360);
}

// A dictionary dropped onto it: its atlas beside it, once; a second drop does not replace
// the picture, which may hold a reskinner's work by then.
TEST(ReskinToolDropped, ADictionaryGivesItsAtlasBesideItButNeverOverAPicture) {
    Workshop workshop;
    const std::wstring dictionary = workshop.file(L"speedometer.txd");
    ASSERT_TRUE(CopyFileW(wide(sim::binaryFolder() + SPEEDOMETER_TXD_FROM_BINARIES).c_str(), dictionary.c_str(), FALSE));
    const ToolRun first = runTool(quoted(dictionary));
    ASSERT_TRUE(first.finished) << printed(first);
    EXPECT_EQ(first.exitCode, 0u) << printed(first);
    formats::RgbaImage unpacked, committed;
    std::string error;
    ASSERT_TRUE(formats::readPng(utf8(workshop.file(L"speedometer.png")), unpacked, error)) << error;
    ASSERT_TRUE(formats::readPng(utf8(kAtlas), committed, error)) << error;
    EXPECT_TRUE(unpacked.texels == committed.texels);

    const std::string before = readWholeFile(workshop.file(L"speedometer.png"));
    const ToolRun again = runTool(quoted(dictionary));
    ASSERT_TRUE(again.finished) << printed(again);
    EXPECT_EQ(again.exitCode, 1u) << printed(again);
    EXPECT_TRUE(hasLineStarting(again, L"Cannot write " + workshop.file(L"speedometer.png") +
                                           L": it exists already, and unpacking would replace it."))
        << printed(again);
    EXPECT_TRUE(readWholeFile(workshop.file(L"speedometer.png")) == before);
}

// The names of the files in the workshop, sorted: what a run left there.
std::vector<std::wstring> filesIn(const Workshop& workshop) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((workshop.path() + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

bool writeWholeFile(const std::wstring& path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool whole = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return whole;
}

// Dropped with an upper-case name, the last line says where the dictionary goes.
TEST(ReskinToolDropped, TheLastLineSaysWhereTheDictionaryGoes) {
    Workshop workshop;
    const std::wstring atlas = workshop.file(L"ATLAS.PNG");
    ASSERT_TRUE(CopyFileW(kAtlas.c_str(), atlas.c_str(), FALSE));
    const ToolRun run = runTool(quoted(atlas));
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), L"Look at " + workshop.file(L"ATLAS-preview.png") +
                                    L"; once the dial looks right, copy speedometer.txd into the models folder of "
                                    L"the game, beside the other .txd files there.");
    EXPECT_EQ(filesIn(workshop), (std::vector<std::wstring>{L"ATLAS-preview.png", L"ATLAS.PNG", L"speedometer.txd"}));
}

// A drop whose preview an image viewer holds open writes neither file: the dictionary beside
// the picture, there or not, is as it was, and no other file is left.
TEST(ReskinToolDropped, APreviewAnotherProgramHoldsStopsTheWholeDrop) {
    for (const bool earlierDictionary : {false, true}) {
        SCOPED_TRACE(earlierDictionary ? "an earlier dictionary" : "no dictionary");
        Workshop workshop;
        const std::wstring atlas = workshop.file(L"my atlas.png"), preview = workshop.file(L"my atlas-preview.png");
        ASSERT_TRUE(CopyFileW(kAtlas.c_str(), atlas.c_str(), FALSE));
        ASSERT_TRUE(writeWholeFile(preview, "an earlier preview"));
        if (earlierDictionary) {
            ASSERT_TRUE(writeWholeFile(workshop.file(L"speedometer.txd"), "their dictionary"));
        }
        const std::vector<std::wstring> before = filesIn(workshop);
        const HANDLE held = CreateFileW(preview.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const ToolRun run = runTool(quoted(atlas));
        CloseHandle(held);
        ASSERT_TRUE(run.finished) << printed(run);
        EXPECT_EQ(run.exitCode, 1u) << printed(run);
        ASSERT_EQ(run.lines.size(), 1u) << printed(run);
        EXPECT_EQ(run.lines[0], L"Cannot write " + preview +
                                    L": another program has it open. Close any program that has the file open, or "
                                    L"move the picture into a folder of your own (such as Documents) and drop it "
                                    L"again. Nothing was written.");
        EXPECT_EQ(filesIn(workshop), before);
        EXPECT_EQ(readWholeFile(preview), "an earlier preview");
        if (earlierDictionary) {
            EXPECT_EQ(readWholeFile(workshop.file(L"speedometer.txd")), "their dictionary");
        }
    }
}

// Someone else's speedometer.txd beside the picture is kept, under the name the output gives.
TEST(ReskinToolDropped, AnEarlierDictionaryItDidNotWriteIsKept) {
    Workshop workshop;
    const std::wstring atlas = workshop.file(L"speedometer.png"), dictionary = workshop.file(L"speedometer.txd");
    ASSERT_TRUE(CopyFileW(kAtlas.c_str(), atlas.c_str(), FALSE));
    ASSERT_TRUE(writeWholeFile(dictionary, "their dictionary"));
    const ToolRun run = runTool(quoted(atlas));
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0], L"Kept the earlier " + dictionary + L" as " + workshop.file(L"speedometer-backup.txd") +
                                L": it was not packed from speedometer.png by this tool.");
    EXPECT_EQ(readWholeFile(workshop.file(L"speedometer-backup.txd")), "their dictionary");
    EXPECT_TRUE(readWholeFile(dictionary) == shippedDictionary());
}

// Started with nothing dropped on it, it says how to use it and ends as refused.
TEST(ReskinToolDropped, NothingDroppedIsNoSuccess) {
    const ToolRun run = runTool(L"");
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, 2u) << printed(run);
    EXPECT_TRUE(hasLineStarting(run, L"Drop your atlas (a .png of 1024 x 512) onto speedometer-atlas.exe"))
        << printed(run);
    EXPECT_TRUE(hasLineStarting(run, L"usage: speedometer-atlas.exe ")) << printed(run);
}

// ---- What cannot be written ------------------------------------------------------------

// An output another program holds (the game, an image viewer) is named, with what to do
// about it and about a game under Program Files, and the file is left as it was.
TEST(ReskinToolOutput, AFileAnotherProgramHoldsIsLeftAsItWasWithWhatToDo) {
    Workshop workshop;
    const std::wstring output = workshop.file(L"speedometer.txd");
    const HANDLE create = CreateFileW(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(create, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(create, "an earlier file", 15, &written, nullptr);
    CloseHandle(create);
    const HANDLE held = CreateFileW(output.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ToolRun run = runTool(L"pack " + quoted(kAtlas) + L" " + quoted(output));
    CloseHandle(held);
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, 1u) << printed(run);
    ASSERT_EQ(run.lines.size(), 1u) << printed(run);
    EXPECT_EQ(run.lines[0], L"Cannot write " + output +
                                L": another program has it open. Close any program that has the file open, or write "
                                L"it into a folder of your own (such as Documents) and copy it into place from there: "
                                L"a game under Program Files takes administrator rights to copy into. Nothing was "
                                L"written.");
    EXPECT_EQ(readWholeFile(output), "an earlier file");
}

}  // namespace
