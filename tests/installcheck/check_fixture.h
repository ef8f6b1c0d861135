// What the check-up's drivers share: game folders of their own laid out from the release's
// files and the game's stand-ins, and running sa-plugins-check.exe on them.
#pragma once

#include "built_plugins.h"
#include "program_run.h"
#include "simulated_host.h"
#include "texture_dictionary.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// ---- Wide text and files ------------------------------------------------------------

inline std::wstring wide(const std::string& text) { return sim::wideFromUtf8(text); }
inline std::string utf8(const std::wstring& text) { return sim::utf8FromWide(text); }

inline std::wstring binaryFile(const std::string& name) { return wide(sim::binaryFolder() + name); }

inline std::string readBinaryFile(const std::string& name) {
    std::ifstream in(sim::binaryFolder() + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline const std::wstring kCheckProgram = binaryFile("sa-plugins-check.exe");

inline std::vector<std::string> shippedPlugins() {
    std::vector<std::string> names;
    for (const built_plugins::BuiltPlugin& plugin : built_plugins::kPlugins) {
        if (plugin.shipped) names.push_back(plugin.name);
    }
    return names;
}

using sim::removeTree;

// A game folder of its own under the temporary folder, removed with everything in it; folders
// may be made on several threads at once.
class GameFolder {
public:
    explicit GameFolder(const std::wstring& name = L"game") {
        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        // A name no other folder has: one left by an aborted run of an earlier process with
        // the same id is passed over, never shared.
        static std::atomic<unsigned> counter{0};
        for (;;) {
            container_ = std::wstring(temporary) + L"sa-plugins-check-" + std::to_wstring(GetCurrentProcessId()) +
                         L"-" + std::to_wstring(++counter) + L"\\";
            if (CreateDirectoryW(container_.c_str(), nullptr)) break;
            if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make a game folder");
        }
        path_ = container_ + name + L"\\";
        if (!CreateDirectoryW(path_.c_str(), nullptr)) throw std::runtime_error("cannot make a game folder");
    }
    // An existing folder, left in place.
    struct Existing {};
    GameFolder(Existing, const std::wstring& path) : path_(path) {}

    ~GameFolder() {
        for (const HANDLE held : held_) CloseHandle(held);
        if (!container_.empty()) removeTree(container_);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    const std::wstring& path() const { return path_; }

    void makeFolder(const std::wstring& relative) const { CreateDirectoryW((path_ + relative).c_str(), nullptr); }

    // Copies `from` to `relative`, making the folder it lies in.
    void copyIn(const std::wstring& from, const std::wstring& relative) const {
        makeParent(relative);
        if (!CopyFileW(from.c_str(), (path_ + relative).c_str(), FALSE)) {
            throw std::runtime_error("cannot copy " + utf8(from) + " to " + utf8(relative));
        }
    }
    void write(const std::wstring& relative, const std::string& bytes) const {
        makeParent(relative);
        const HANDLE file = CreateFileW((path_ + relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + utf8(relative));
        DWORD written = 0;
        WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    std::string read(const std::wstring& relative) const {
        const HANDLE file = CreateFileW((path_ + relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + utf8(relative));
        std::string bytes;
        char chunk[65536];
        for (DWORD got = 0; ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0;) bytes.append(chunk, got);
        CloseHandle(file);
        return bytes;
    }
    void remove(const std::wstring& relative) const {
        if (!DeleteFileW((path_ + relative).c_str())) throw std::runtime_error("cannot delete " + utf8(relative));
    }
    void rename(const std::wstring& from, const std::wstring& to) const {
        makeParent(to);
        if (!MoveFileW((path_ + from).c_str(), (path_ + to).c_str())) {
            throw std::runtime_error("cannot rename " + utf8(from));
        }
    }
    // Keeps the file open without any sharing until the folder goes, so no one else may open it.
    void lock(const std::wstring& relative) {
        const HANDLE file = CreateFileW((path_ + relative).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot lock " + utf8(relative));
        held_.push_back(file);
    }

    // Every file below the folder with its size and last write time, for "nothing changed".
    std::map<std::wstring, std::pair<std::uint64_t, std::uint64_t>> snapshot() const {
        std::map<std::wstring, std::pair<std::uint64_t, std::uint64_t>> files;
        addToSnapshot(L"", files);
        return files;
    }

private:
    void makeParent(const std::wstring& relative) const {
        for (std::size_t at = relative.find(L'\\'); at != std::wstring::npos; at = relative.find(L'\\', at + 1)) {
            CreateDirectoryW((path_ + relative.substr(0, at)).c_str(), nullptr);
        }
    }
    void addToSnapshot(const std::wstring& relative,
                       std::map<std::wstring, std::pair<std::uint64_t, std::uint64_t>>& files) const {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((path_ + relative + L"*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                files[relative + name + L"\\"] = {0, 0};
                addToSnapshot(relative + name + L"\\", files);
            } else {
                files[relative + name] = {
                    (std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                    (std::uint64_t(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime};
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }

    std::wstring container_;
    std::wstring path_;
    std::vector<HANDLE> held_;
};

// ---- The shipped files and the game's stand-ins ---------------------------------------

inline std::string shippedTextureDictionary() {
    static const std::string bytes = readBinaryFile(SPEEDOMETER_TXD_FROM_BINARIES);
    return bytes;
}

// One texture of `width` x `height`, every texel at `alpha` but the first, which is at
// `firstAlpha`.
inline std::string textureDictionary(int width, int height, std::uint8_t alpha, std::uint8_t firstAlpha) {
    formats::RgbaImage image(width, height);
    for (std::size_t i = 3; i < image.texels.size(); i += 4) image.texels[i] = alpha;
    image.texels[3] = firstAlpha;
    const std::vector<std::uint8_t> file = formats::writeTextureDictionary("speedometer", image);
    return std::string(file.begin(), file.end());
}
inline std::string textureDictionary(int width, int height, std::uint8_t alpha) {
    return textureDictionary(width, height, alpha, alpha);
}

// Offsets into a texture dictionary of one texture as the tools write it: the raster
// header's platform, raster format, Direct3D format (D3D8: alpha), size and flags.
inline constexpr std::size_t kTexturePlatform = 0x34;
inline constexpr std::size_t kTextureRasterFormat = 0x7C;
inline constexpr std::size_t kTextureD3DFormat = 0x80;
inline constexpr std::size_t kTextureSize = 0x84;
inline constexpr std::size_t kTextureFlags = 0x8B;

inline void putU16(std::string& bytes, std::size_t at, std::uint16_t value) {
    for (int i = 0; i < 2; ++i) bytes[at + i] = char(value >> (8 * i));
}

inline void putU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i));
}

inline std::uint32_t getU32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(std::uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// The stand-in gta_sa.exe: 1.0 US by its entry point, importing what the game imports.
inline const std::wstring kGameExecutable = binaryFile("stand_in_game.exe");

inline std::string gameExecutable() { return readBinaryFile("stand_in_game.exe"); }

inline std::size_t optionalHeaderOf(const std::string& exe) { return getU32(exe, 0x3C) + 24; }

// The stand-in executable with its entry-point field (a relative address) set to `field`.
inline std::string executableWithEntryField(std::uint32_t field) {
    std::string exe = gameExecutable();
    putU32(exe, optionalHeaderOf(exe) + 16, field);
    return exe;
}

// A library that holds no loader text (the game's own vorbisFile.dll) with `text` after
// its end, where the check reads it as a part of the file.
inline std::string libraryWithText(const std::string& text) { return readBinaryFile("stand_in_vorbis.dll") + text; }

// `library` built for the processor `machine` (the PE file header's field).
inline std::string libraryForMachine(const std::string& library, std::uint16_t machine) {
    std::string bytes = readBinaryFile(library);
    putU16(bytes, getU32(bytes, 0x3C) + 4, machine);
    return bytes;
}

// `plugin`.asi with the file version of its version resource set to major.minor.0.
inline std::string pluginOfVersion(const std::string& plugin, std::uint16_t major, std::uint16_t minor) {
    std::string bytes = readBinaryFile(plugin + ".asi");
    const std::size_t fixed = bytes.find(std::string("\xBD\x04\xEF\xFE", 4));
    if (fixed == std::string::npos) throw std::runtime_error("no version resource in " + plugin + ".asi");
    putU32(bytes, fixed + 8, (std::uint32_t(major) << 16) | minor);
    putU32(bytes, fixed + 12, 0);
    return bytes;
}

// A good installation: the game's executable and its own libraries, a loader that reads
// every folder, and every shipped file, the plug-ins and Gaitwise.ini in `pluginFolder`
// (empty: the game folder; else ending in '\').
inline void installGood(const GameFolder& game, const std::wstring& pluginFolder = L"") {
    game.copyIn(kGameExecutable, L"gta_sa.exe");
    game.copyIn(binaryFile("stand_in_vorbis.dll"), L"vorbisFile.dll");
    game.copyIn(binaryFile("stand_in_miles.dll"), L"mss32.dll");
    game.copyIn(binaryFile("stand_in_loader.dll"), L"dinput8.dll");
    for (const std::string& plugin : shippedPlugins()) {
        game.copyIn(binaryFile(plugin + ".asi"), pluginFolder + wide(plugin) + L".asi");
    }
    game.copyIn(binaryFile("Gaitwise.ini"), pluginFolder + L"Gaitwise.ini");
    game.write(L"models\\speedometer.txd", shippedTextureDictionary());
}

// The vorbisFile.dll kind of loader in place of the game's own library, installed as its
// instructions say, as the only loader.
inline void installVorbisLoader(GameFolder& game) {
    game.remove(L"dinput8.dll");
    game.rename(L"vorbisFile.dll", L"vorbisHooked.dll");
    game.copyIn(binaryFile("stand_in_vorbis_loader.dll"), L"vorbisFile.dll");
}

// The 8.3 name the file system gave a file, or "".
inline std::wstring shortNameOf(const GameFolder& game, const std::wstring& relative) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((game.path() + relative).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    FindClose(search);
    return found.cAlternateFileName;
}

// ---- Running the check ----------------------------------------------------------------

using CheckRun = sim::ProgramRun;

// Runs `program` with `arguments`, its standard output and error captured, no console
// input; gives up (and ends the program) after 60 s. `prepare`, when given, is handed the
// process before it runs its first instruction.
inline CheckRun runProgram(const std::wstring& program, const std::wstring& arguments, DWORD creationFlags = CREATE_NO_WINDOW,
                    const std::function<void(HANDLE)>& prepare = {}) {
    return sim::runProgram(program, arguments, creationFlags, prepare);
}

// A folder on the command line as a player's shell passes it: quoted, without its last '\'.
inline std::wstring folderArgument(const std::wstring& folder) {
    return L"\"" + folder.substr(0, folder.size() - 1) + L"\"";
}

inline CheckRun runCheck(const GameFolder& game) {
    return runProgram(kCheckProgram, L"--no-pause " + folderArgument(game.path()));
}

inline std::string printed(const CheckRun& run) {
    std::string text;
    for (const std::wstring& line : run.lines) text += "  | " + utf8(line) + "\n";
    return text;
}

// `expected` is printed as a line of its own; a '*' at its end stands for any end of the
// line, one at its start for any beginning.
inline bool hasLine(const CheckRun& run, const std::wstring& expected) {
    const bool anyEnd = !expected.empty() && expected.back() == L'*';
    const bool anyStart = !expected.empty() && expected.front() == L'*';
    const std::wstring wanted = expected.substr(anyStart ? 1 : 0, expected.size() - anyStart - anyEnd);
    return std::any_of(run.lines.begin(), run.lines.end(), [&](const std::wstring& line) {
        if (anyStart && anyEnd) return line.find(wanted) != std::wstring::npos;
        if (anyEnd) return line.compare(0, wanted.size(), wanted) == 0;
        if (anyStart) return line.size() >= wanted.size() && line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0;
        return line == wanted;
    });
}

inline int countLinesStartingWith(const CheckRun& run, const std::wstring& start) {
    return int(std::count_if(run.lines.begin(), run.lines.end(),
                             [&](const std::wstring& line) { return line.compare(0, start.size(), start) == 0; }));
}


inline const std::wstring kVersion = wide(PROJECT_VERSION);
inline constexpr wchar_t kNoProblems[] = L"Verdict: no problems found.";

// The verdict a run must end in: it counts the PROBLEM lines printed.
inline std::wstring verdictFor(const CheckRun& run) {
    const int problems = countLinesStartingWith(run, L"PROBLEM  ");
    if (problems == 0) return kNoProblems;
    return L"Verdict: " + std::to_wstring(problems) + (problems == 1 ? L" problem" : L" problems") +
           L" found. Fix the lines marked PROBLEM, then run this check again.";
}

inline constexpr wchar_t kReadAdvice[] =
    L"Close any program that has it open and make sure your account may read the game folder.";
inline constexpr wchar_t kPutTextureBack[] =
    L"PROBLEM  models\\speedometer.txd is not a texture dictionary this check can read (*";
inline constexpr wchar_t kEveryFolderLoader[] =
    L"OK       ASI loader: dinput8.dll, which loads .asi files from the game folder, scripts\\, scripts\\gta_sa\\ and "
    L"plugins\\.";
inline constexpr wchar_t kTextureGood[] = L"OK       models\\speedometer.txd: the dial's texture, 1024 x 512 with alpha.";
// The five lines of the shipped Gaitwise.ini, as the plug-in applies it.
inline const std::wstring kShippedSettings[] = {
    L"Gaitwise.ini: walking by default is on: your character walks unless you ask to run.",
    L"Gaitwise.ini: pace of every walk: 1.0, the game's own.",
    L"Gaitwise.ini: sprinting where the game makes you walk: the game's own.",
    L"Gaitwise.ini: blending between walking and running: the game's own pace.",
    L"Gaitwise.ini: blending of the movement animations: the game's own pace.",
};
