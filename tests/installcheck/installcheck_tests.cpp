// sa-plugins-check.exe as it ships, run on game folders laid out from the release's files:
// one case per finding, each with its exit code and its line, from a good installation
// that each case breaks in one way.

#include "built_plugins.h"
#include "program_run.h"
#include "simulated_host.h"
#include "texture_dictionary.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- Wide text and files ------------------------------------------------------------

std::wstring wide(const std::string& text) { return sim::wideFromUtf8(text); }
// Paths and report lines stay wide throughout, so that names outside the ANSI code page survive.
// This direction serves exception texts and failure messages, which gtest takes as narrow strings.
std::string utf8(const std::wstring& text) { return sim::utf8FromWide(text); }

// The name is appended directly, so binaryFolder() has to end in a separator.
std::wstring binaryFile(const std::string& name) { return wide(sim::binaryFolder() + name); }

std::string readBinaryFile(const std::string& name) {
    // Binary mode keeps carriage returns and zero bytes as they are, which matters because callers
    // patch and cut the result by byte offsets. A file that cannot be opened comes back as an
    // empty string.
    std::ifstream in(sim::binaryFolder() + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::wstring kCheckProgram = binaryFile("sa-plugins-check.exe");

// Takes the names from the build's list, so the installations laid out here follow it when a
// plug-in is added. Expected lines that spell out the four plug-ins do not follow by themselves
// and need a matching change.
std::vector<std::string> shippedPlugins() {
    std::vector<std::string> names;
    for (const built_plugins::BuiltPlugin& plugin : built_plugins::kPlugins) {
        if (plugin.shipped) names.push_back(plugin.name);
    }
    return names;
}

using sim::removeTree;

// A game folder of its own under the temporary folder, removed with everything in it.
class GameFolder {
public:
    explicit GameFolder(const std::wstring& name = L"game") {
        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        static unsigned counter = 0;
        container_ = std::wstring(temporary) + L"sa-plugins-check-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(++counter) + L"\\";
        // The result is not looked at here: without the container, making the game folder inside
        // it fails, and that failure throws.
        CreateDirectoryW(container_.c_str(), nullptr);
        path_ = container_ + name + L"\\";
        if (!CreateDirectoryW(path_.c_str(), nullptr)) throw std::runtime_error("cannot make a game folder");
    }
    // An existing folder, left in place.
    struct Existing {};
    // Leaves container_ empty, which tells the destructor to delete nothing.
    GameFolder(Existing, const std::wstring& path) : path_(path) {}

    // Closes the locked files first, since Windows does not delete a file that is held open
    // without delete sharing, and the tree would stay behind. The tree is removed from the
    // container down, not from the game folder.
    ~GameFolder() {
        for (const HANDLE held : held_) CloseHandle(held);
        if (!container_.empty()) removeTree(container_);
    }
    // A copy would close the same handles and remove the same folders a second time when it goes.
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
        // CREATE_ALWAYS empties an existing file, so shorter content leaves no tail of the old
        // one. An empty string gives a file of zero bytes, which the empty-file cases need.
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
        // A missing file throws, so a case that no longer fits the layout of installGood fails
        // loudly instead of testing something else.
        if (!DeleteFileW((path_ + relative).c_str())) throw std::runtime_error("cannot delete " + utf8(relative));
    }
    void rename(const std::wstring& from, const std::wstring& to) const {
        // Moves between folders too, so the target's folders are made first. MoveFileW does not
        // replace an existing file: a case that wants to reuse a name has to remove its present
        // holder before, or this throws.
        makeParent(to);
        if (!MoveFileW((path_ + from).c_str(), (path_ + to).c_str())) {
            throw std::runtime_error("cannot rename " + utf8(from));
        }
    }
    // Keeps the file open without any sharing until the folder goes, so no one else may open it.
    void lock(const std::wstring& relative) {
        // Share mode 0 makes a later attempt to open the file fail with a sharing violation, which
        // stands for a file in use by another program. The handle has to stay open while the check
        // runs, hence held_, and no more changes to the file are possible from then on.
        const HANDLE file = CreateFileW((path_ + relative).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot lock " + utf8(relative));
        held_.push_back(file);
    }

    // Every file below the folder with its size and last write time, for "nothing changed".
    std::map<std::wstring, std::pair<std::uint64_t, std::uint64_t>> snapshot() const {
        // Keys are paths relative to the game folder, so two snapshots can be compared with ==
        // whatever the folder is called. A changed size or time, a new name and a vanished name
        // each make them differ.
        std::map<std::wstring, std::pair<std::uint64_t, std::uint64_t>> files;
        addToSnapshot(L"", files);
        return files;
    }

private:
    void makeParent(const std::wstring& relative) const {
        // Creates the folder in front of each backslash in turn: for scripts\gta_sa\x.asi first
        // scripts, then scripts\gta_sa. A folder that exists already makes CreateDirectoryW fail,
        // which is ignored, and a name without a backslash creates nothing.
        for (std::size_t at = relative.find(L'\\'); at != std::wstring::npos; at = relative.find(L'\\', at + 1)) {
            CreateDirectoryW((path_ + relative.substr(0, at)).c_str(), nullptr);
        }
    }
    // Lists one folder and calls itself for the folders in it. The relative path is either empty
    // or ends in a backslash, so names can be appended directly, both for the search and for the
    // map's keys.
    void addToSnapshot(const std::wstring& relative,
                       std::map<std::wstring, std::pair<std::uint64_t, std::uint64_t>>& files) const {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((path_ + relative + L"*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            const std::wstring name = found.cFileName;
            // The listing also holds the folder itself and its parent; following them would
            // recurse without end.
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // A folder is marked by its trailing backslash and carries zeros: its coming and
                // going counts as a change, its own write time does not.
                files[relative + name + L"\\"] = {0, 0};
                addToSnapshot(relative + name + L"\\", files);
            } else {
                // Size and time arrive in two 32-bit halves and are joined into 64 bits. A high
                // half of 1 with a low half of 0 is a size of 4294967296 bytes; the cast before
                // the shift keeps the high half from being lost.
                files[relative + name] = {
                    (std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                    (std::uint64_t(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime};
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }

    // The temporary folder to delete at the end; empty for an existing folder that stays.
    std::wstring container_;
    // Ends in a backslash, so relative names can be appended directly; folderArgument drops it
    // again for the command line.
    std::wstring path_;
    // Handles opened by lock, owned here and closed before the folder is deleted.
    std::vector<HANDLE> held_;
};

// ---- The shipped files and the game's stand-ins ---------------------------------------

std::string shippedTextureDictionary() {
    // Read from disk once and kept for later callers. It is returned by value, so a case may patch
    // its copy without touching what the next case gets.
    static const std::string bytes = readBinaryFile(SPEEDOMETER_TXD_FROM_BINARIES);
    return bytes;
}

// One texture of `width` x `height`, every texel at `alpha` but the first, which is at
// `firstAlpha`.
std::string textureDictionary(int width, int height, std::uint8_t alpha, std::uint8_t firstAlpha) {
    formats::RgbaImage image(width, height);
    // A texel takes four bytes with its alpha last, so the alpha bytes lie at 3, 7, 11 and so on.
    // The colour bytes stay as the image was constructed, since the findings tested here depend on
    // size and alpha.
    for (std::size_t i = 3; i < image.texels.size(); i += 4) image.texels[i] = alpha;
    // Comes after the loop, which has already written the first texel too. With alpha 0xFF and
    // firstAlpha 0 the picture holds a single transparent texel, and the cases expect that to be
    // enough for an OK.
    image.texels[3] = firstAlpha;
    const std::vector<std::uint8_t> file = formats::writeTextureDictionary("speedometer", image);
    return std::string(file.begin(), file.end());
}
// Gives the first texel the same alpha as the others, for pictures that are uniform throughout: at
// 0xFF no texel is transparent.
std::string textureDictionary(int width, int height, std::uint8_t alpha) {
    return textureDictionary(width, height, alpha, alpha);
}

// Offsets into a texture dictionary of one texture as the tools write it: the raster
// header's platform, raster format, Direct3D format (D3D8: alpha), size and flags.
constexpr std::size_t kTexturePlatform = 0x34;
// This and the offsets below hold for a file with one texture whose chunks come in the order the
// tools write them. They are fixed numbers, so a dictionary with another layout would be patched
// in the wrong place.
constexpr std::size_t kTextureRasterFormat = 0x7C;
constexpr std::size_t kTextureD3DFormat = 0x80;
// Width and height as two 16-bit numbers, width first. Written as one 32-bit value, the height is
// the upper half: 0x02000400 means 0x0400 = 1024 wide and 0x0200 = 512 high.
constexpr std::size_t kTextureSize = 0x84;
constexpr std::size_t kTextureFlags = 0x8B;

// Stores the low byte first, as PE files and texture dictionaries do: 0x8664 is written as 64 and
// then 86. The field has to lie inside the string, since indexing does not check.
void putU16(std::string& bytes, std::size_t at, std::uint16_t value) {
    for (int i = 0; i < 2; ++i) bytes[at + i] = char(value >> (8 * i));
}

// Overwrites four bytes in place, low byte first. The file keeps its length, so offsets worked out
// before the change stay valid.
void putU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i));
}

// The inverse of putU32. The step through uint8_t keeps a byte of 0x80 or more from being
// sign-extended where char is signed: a lone 0x80 would otherwise set the upper 24 bits as well
// and read as 0xFFFFFF80.
std::uint32_t getU32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(std::uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// The stand-in gta_sa.exe: 1.0 US by its entry point, importing what the game imports.
const std::wstring kGameExecutable = binaryFile("stand_in_game.exe");

// Hands out a separate copy on each call, for cases that patch or cut the executable before
// writing it into the game folder.
std::string gameExecutable() { return readBinaryFile("stand_in_game.exe"); }

// The number at 0x3C is the offset of the PE signature. The signature takes 4 bytes and the file
// header 20, so the optional header begins 24 bytes after it: with the signature at 0x80 it begins
// at 0x98.
std::size_t optionalHeaderOf(const std::string& exe) { return getU32(exe, 0x3C) + 24; }

// The stand-in executable with its entry-point field (a relative address) set to `field`.
std::string executableWithEntryField(std::uint32_t field) {
    std::string exe = gameExecutable();
    // The entry-point field lies 16 bytes into the optional header and is relative to the image
    // base. With the base 0x400000, a field of 0x424571 is the address 0x824571 that the report
    // prints.
    putU32(exe, optionalHeaderOf(exe) + 16, field);
    return exe;
}

// A library that holds no loader text (the game's own vorbisFile.dll) with `text` after
// its end, where the check reads it as a part of the file.
std::string libraryWithText(const std::string& text) { return readBinaryFile("stand_in_vorbis.dll") + text; }

// `library` built for the processor `machine` (the PE file header's field).
std::string libraryForMachine(const std::string& library, std::uint16_t machine) {
    std::string bytes = readBinaryFile(library);
    // The machine field is the first of the file header, right after the 4-byte signature, hence
    // the offset plus 4. Just this label changes; the rest of the file remains that of the 32-bit
    // library, so the finding can come from the label alone.
    putU16(bytes, getU32(bytes, 0x3C) + 4, machine);
    return bytes;
}

// `plugin`.asi with the file version of its version resource set to major.minor.0.
std::string pluginOfVersion(const std::string& plugin, std::uint16_t major, std::uint16_t minor) {
    std::string bytes = readBinaryFile(plugin + ".asi");
    // The search is for the signature 0xFEEF04BD of the fixed version block, low byte first as it
    // lies in the file. Finding it this way spares walking the resource tree. The explicit length
    // of 4 makes the needle independent of a terminator.
    const std::size_t fixed = bytes.find(std::string("\xBD\x04\xEF\xFE", 4));
    if (fixed == std::string::npos) throw std::runtime_error("no version resource in " + plugin + ".asi");
    // The upper half of the file version lies 8 bytes after the signature and the lower half at
    // 12. Version 0.9.0 is stored as 0x00000009 followed by 0: major in the upper 16 bits, minor
    // in the lower ones. The product version and the version strings keep their values.
    putU32(bytes, fixed + 8, (std::uint32_t(major) << 16) | minor);
    putU32(bytes, fixed + 12, 0);
    return bytes;
}

// A good installation: the game's executable and its own libraries, a loader that reads
// every folder, and every shipped file, the plug-ins and Gaitwise.ini in `pluginFolder`
// (empty: the game folder; else ending in '\').
void installGood(const GameFolder& game, const std::wstring& pluginFolder = L"") {
    // The names used from here on are the ones that cases remove, rename or overwrite later, so a
    // change here has to be followed in the cases' functions and expected lines.
    game.copyIn(kGameExecutable, L"gta_sa.exe");
    game.copyIn(binaryFile("stand_in_vorbis.dll"), L"vorbisFile.dll");
    game.copyIn(binaryFile("stand_in_miles.dll"), L"mss32.dll");
    // The loader of the good installation lies in dinput8.dll. Cases that test another loader take
    // this file away first, or else the plug-ins would still be loaded through it.
    game.copyIn(binaryFile("stand_in_loader.dll"), L"dinput8.dll");
    for (const std::string& plugin : shippedPlugins()) {
        game.copyIn(binaryFile(plugin + ".asi"), pluginFolder + wide(plugin) + L".asi");
    }
    game.copyIn(binaryFile("Gaitwise.ini"), pluginFolder + L"Gaitwise.ini");
    game.write(L"models\\speedometer.txd", shippedTextureDictionary());
}

// The vorbisFile.dll kind of loader in place of the game's own library, installed as its
// instructions say, as the only loader.
void installVorbisLoader(GameFolder& game) {
    // Expects the layout of installGood, otherwise remove or rename throws. The order matters
    // after that: the game's library has to give up the name vorbisFile.dll before the loader
    // takes it, as copyIn replaces a file of that name and the game's library would be lost.
    game.remove(L"dinput8.dll");
    game.rename(L"vorbisFile.dll", L"vorbisHooked.dll");
    game.copyIn(binaryFile("stand_in_vorbis_loader.dll"), L"vorbisFile.dll");
}

// The 8.3 name the file system gave a file, or "".
std::wstring shortNameOf(const GameFolder& game, const std::wstring& relative) {
    // FindFirstFileW reports the short name along with the long one. The field is empty when the
    // file system made no separate short name, and the function also returns an empty string when
    // the file is not found.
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
CheckRun runProgram(const std::wstring& program, const std::wstring& arguments, DWORD creationFlags = CREATE_NO_WINDOW,
                    const std::function<void(HANDLE)>& prepare = {}) {
    // Holds the defaults for the tests here: CREATE_NO_WINDOW gives the program a console without
    // a window, while the test of a program without a console passes DETACHED_PROCESS instead.
    return sim::runProgram(program, arguments, creationFlags, prepare);
}

// A folder on the command line as a player's shell passes it: quoted, without its last '\'.
std::wstring folderArgument(const std::wstring& folder) {
    return L"\"" + folder.substr(0, folder.size() - 1) + L"\"";
}

// Names the folder explicitly, as the program runs from the build's folder and not from the
// game's. With --no-pause it ends after its report instead of waiting for Enter.
CheckRun runCheck(const GameFolder& game) {
    return runProgram(kCheckProgram, L"--no-pause " + folderArgument(game.path()));
}

// Goes into the message of a failed expectation. The bar in front of each line keeps leading
// spaces and empty lines visible, and a report without lines gives an empty text.
std::string printed(const CheckRun& run) {
    std::string text;
    for (const std::wstring& line : run.lines) text += "  | " + utf8(line) + "\n";
    return text;
}

// `expected` is printed as a line of its own; a '*' at its end stands for any end of the
// line, one at its start for any beginning.
bool hasLine(const CheckRun& run, const std::wstring& expected) {
    // The stars are found first and then cut off. For *abc* both flags are true and count as 1 in
    // the length: 5 - 1 - 1 = 3 characters from index 1 leave abc. A star in the middle is an
    // ordinary character here; matchesPattern handles those.
    const bool anyEnd = !expected.empty() && expected.back() == L'*';
    const bool anyStart = !expected.empty() && expected.front() == L'*';
    const std::wstring wanted = expected.substr(anyStart ? 1 : 0, expected.size() - anyStart - anyEnd);
    return std::any_of(run.lines.begin(), run.lines.end(), [&](const std::wstring& line) {
        if (anyStart && anyEnd) return line.find(wanted) != std::wstring::npos;
        // Compares the beginning of the line. A line shorter than the wanted text does not match,
        // since compare then sees two texts of different length.
        if (anyEnd) return line.compare(0, wanted.size(), wanted) == 0;
        // The length test has to come first: for a line shorter than the wanted text the
        // subtraction would wrap to a huge position, and compare would throw out_of_range.
        if (anyStart) return line.size() >= wanted.size() && line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0;
        return line == wanted;
    });
}

// Compares plain beginnings, without stars. It serves two purposes: a count of 0 shows that a
// finding is absent, and the count of PROBLEM lines has to agree with the number in the verdict.
int countLinesStartingWith(const CheckRun& run, const std::wstring& start) {
    return int(std::count_if(run.lines.begin(), run.lines.end(),
                             [&](const std::wstring& line) { return line.compare(0, start.size(), start) == 0; }));
}

// Comes from the macro that the version resources are compared with too, so the expected lines
// follow the project version by themselves.
const std::wstring kVersion = wide(PROJECT_VERSION);
constexpr wchar_t kNoProblems[] = L"Verdict: no problems found.";
constexpr wchar_t kReadAdvice[] =
    L"Close any program that has it open and make sure your account may read the game folder.";
// Ends in a star, because the reason in the brackets differs with the damage and is left open. The
// cases that use it care that the file is refused, not for which detail.
constexpr wchar_t kPutTextureBack[] =
    L"PROBLEM  models\\speedometer.txd is not a texture dictionary this check can read (*";
// The third folder takes its name from the executable. This text therefore fits gta_sa.exe; the
// case that renames the game to gta-sa.exe spells out a line of its own.
constexpr wchar_t kEveryFolderLoader[] =
    L"OK       ASI loader: dinput8.dll, which loads .asi files from the game folder, scripts\\, scripts\\gta_sa\\ and "
    L"plugins\\.";
constexpr wchar_t kTextureGood[] = L"OK       models\\speedometer.txd: the dial's texture, 1024 x 512 with alpha.";
// The five lines of the shipped Gaitwise.ini, as the plug-in applies it.
const std::wstring kShippedSettings[] = {
    L"Gaitwise.ini: walking by default is on: your character walks unless you ask to run.",
    L"Gaitwise.ini: pace of every walk: 1.0, the game's own.",
    L"Gaitwise.ini: sprinting where the game makes you walk: the game's own.",
    L"Gaitwise.ini: blending between walking and running: the game's own pace.",
    L"Gaitwise.ini: blending of the movement animations: the game's own pace.",
};

// ---- The case table -------------------------------------------------------------------

struct Case {
    // Becomes the last part of the gtest name, so it has to be unique in the table and may hold
    // letters, digits and underscores, nothing else.
    std::string name;
    std::function<void(GameFolder&)> arrange;  // breaks the good installation in the game folder
    // 0 when the report has no PROBLEM line and 1 when it has one or more; a NOTE leaves it at 0.
    // The code 2 for an unusable command line does not occur in this table.
    DWORD exitCode;
    std::vector<std::wstring> lines;  // each must be printed (see hasLine)
    // Plain beginnings for countLinesStartingWith, not patterns: a star at the end would be looked
    // for as a character, and the line to rule out would go unnoticed.
    std::vector<std::wstring> absent = {};  // beginnings of lines that must not be printed
};

// The place is given in the report's own words: "the game folder" for the top folder, otherwise
// the relative folder with its trailing backslash, such as scripts\. The text has no star, so the
// whole line has to match.
std::wstring installedLine(const std::wstring& plugin, const std::wstring& where) {
    return L"OK       " + plugin + L".asi: in " + where + L", version " + kVersion + L".";
}

// Takes the good loader away first, so that the library under test decides whether a loader is
// found. The bytes may also be written as dinput8.dll itself, since the removal comes before the
// writing, or over one of the game's own libraries such as mss32.dll.
void withLibrary(GameFolder& game, const std::wstring& name, const std::string& bytes) {
    game.remove(L"dinput8.dll");
    game.write(name, bytes);
}

// Replaces the shipped file completely, so the line numbers in a case's expected texts count from
// the first line of its own text.
void writeSettings(GameFolder& game, const std::string& text) { game.write(L"Gaitwise.ini", text); }

std::vector<Case> executableCases() {
    return {
        {"GoodInstallationInTheGameFolder", [](GameFolder&) {}, 0,
         {L"OK       gta_sa.exe: version 1.0 US.", kEveryFolderLoader, installedLine(L"gaitwise", L"the game folder"),
          L"OK       " + kShippedSettings[0], L"OK       " + kShippedSettings[1], L"OK       " + kShippedSettings[2],
          L"OK       " + kShippedSettings[3], L"OK       " + kShippedSettings[4],
          installedLine(L"speedometer", L"the game folder"), installedLine(L"rainquench", L"the game folder"),
          installedLine(L"vehiclefire", L"the game folder"), kTextureGood, kNoProblems},
         {L"PROBLEM", L"NOTE"}},
        // The simulated host imports KERNEL32.dll alone: the game's import table decides
        // which libraries count, so its dinput8.dll never runs.
        {"OtherBuildOf10UsThatLoadsNoDinput8",
         [](GameFolder& game) { game.copyIn(binaryFile("sim_host_alternate_entry.exe"), L"gta_sa.exe"); }, 1,
         {L"OK       gta_sa.exe: version 1.0 US.",
          L"PROBLEM  dinput8.dll holds an ASI loader, but gta_sa.exe never loads a library of that name, so it never "
          L"runs. Give it the name its instructions give for this game, one that gta_sa.exe loads."},
         {L"OK       ASI loader"}},
        {"EntryPointOneAboveThe10UsOne",
         [](GameFolder& game) { game.write(L"gta_sa.exe", executableWithEntryField(0x424571)); }, 1,
         {L"PROBLEM  gta_sa.exe is not version 1.0 US (its entry point is 0x824571): the plug-ins do nothing at all "
          L"with it. Play with a gta_sa.exe of version 1.0 US to use them.",
          // What the settings and the texture will do, once the game is 1.0 US.
          L"NOTE     Gaitwise.ini, once gaitwise.asi runs: walking by default is on: *",
          L"NOTE     models\\speedometer.txd, once speedometer.asi runs: the dial's texture, 1024 x 512 with alpha.",
          L"Verdict: 1 problem found. Fix the lines marked PROBLEM, then run this check again."},
         {L"OK       Gaitwise.ini", L"OK       models"}},
        {"EntryFieldOfTheOtherBuildIs10Us",
         [](GameFolder& game) { game.write(L"gta_sa.exe", executableWithEntryField(0x42457C)); }, 0,
         {L"OK       gta_sa.exe: version 1.0 US."}},
        // The plug-ins add 1.0 US's own image base to the entry-point field, whatever base
        // the file names.
        {"ExecutableWithAnotherImageBase",
         [](GameFolder& game) {
             // The image base lies 28 bytes into the 32-bit optional header. The entry field is
             // left alone, so a check that added the file's own base would get 0x10000000 plus the
             // field instead of the 1.0 US address and refuse the version.
             std::string exe = gameExecutable();
             putU32(exe, optionalHeaderOf(exe) + 28, 0x10000000);
             game.write(L"gta_sa.exe", exe);
         },
         0, {L"OK       gta_sa.exe: version 1.0 US."}},
        {"ExecutableCutJustAfterItsEntryPointField",
         [](GameFolder& game) {
             // Keeps 16 + 4 bytes of the optional header, so the entry-point field is complete and
             // the file ends right behind it. The version can still be told, while the import
             // table is gone; that is why the loader gets a NOTE instead of an OK line.
             const std::string exe = gameExecutable();
             game.write(L"gta_sa.exe", exe.substr(0, optionalHeaderOf(exe) + 16 + 4));
         },
         0,
         {L"OK       gta_sa.exe: version 1.0 US.",
          L"NOTE     ASI loader: dinput8.dll, which loads .asi files from the game folder, scripts\\, scripts\\gta_sa\\ "
          L"and plugins\\; whether gta_sa.exe loads it cannot be told, as its list of libraries cannot be read."}},
        {"OtherExecutable",
         [](GameFolder& game) { game.copyIn(binaryFile("sim_host_other_executable.exe"), L"gta_sa.exe"); }, 1,
         {L"PROBLEM  gta_sa.exe is not version 1.0 US (its entry point is 0x*"}},
        // Steam's installs name the game gta-sa.exe.
        {"SteamExecutableName", [](GameFolder& game) { game.rename(L"gta_sa.exe", L"gta-sa.exe"); }, 0,
         {L"OK       gta-sa.exe: version 1.0 US.",
          L"OK       ASI loader: dinput8.dll, which loads .asi files from the game folder, scripts\\, scripts\\gta-sa\\ "
          L"and plugins\\.",
          kNoProblems}},
        {"SteamExecutableOfAnotherVersionBeside10Us",
         [](GameFolder& game) { game.copyIn(binaryFile("sim_host_other_executable.exe"), L"gta-sa.exe"); }, 1,
         {L"OK       gta_sa.exe: version 1.0 US.",
          L"PROBLEM  gta-sa.exe is not version 1.0 US (its entry point is 0x*",
          L"* the plug-ins do nothing at all with it (Steam starts the game by it). Start the game by gta_sa.exe, "
          L"which is 1.0 US, to use them."}},
        {"NoExecutableHereOrAbove", [](GameFolder& game) { game.remove(L"gta_sa.exe"); }, 1,
         {L"PROBLEM  No gta_sa.exe here or in the folder above: this is not the game folder, so nothing here is "
          L"loaded. Copy the files of the zip, with their folders, into the game folder (the one that holds "
          L"gta_sa.exe) and run sa-plugins-check.exe there.",
          L"Verdict: 1 problem found. Fix the lines marked PROBLEM, then run this check again."},
         {L"OK", L"NOTE"}},
        {"EmptyExecutable", [](GameFolder& game) { game.write(L"gta_sa.exe", ""); }, 1,
         {L"PROBLEM  gta_sa.exe is damaged or not the game: the file is empty. Reinstall the game's gta_sa.exe, "
          L"version 1.0 US."}},
        {"TruncatedExecutable", [](GameFolder& game) { game.write(L"gta_sa.exe", gameExecutable().substr(0, 100)); },
         1, {L"PROBLEM  gta_sa.exe is damaged or not the game: its program header lies beyond the end of the file. *"}},
        {"ExecutableCutInsideItsPeHeader",
         [](GameFolder& game) {
             // The 30 bytes after the PE offset are 24 of signature and file header and 6 of the
             // optional header. The cut falls before the entry-point field at 16, so no version
             // can be read, unlike in the case cut just behind that field.
             const std::string exe = gameExecutable();
             game.write(L"gta_sa.exe", exe.substr(0, getU32(exe, 0x3C) + 30));
         },
         1, {L"PROBLEM  gta_sa.exe is damaged or not the game: its program header lies beyond the end of the file. *"}},
        {"ExecutableIsNoProgram", [](GameFolder& game) { game.write(L"gta_sa.exe", std::string(4096, 'x')); }, 1,
         {L"PROBLEM  gta_sa.exe is damaged or not the game: the file is not a Windows program. *"}},
        {"PeHeaderOffsetOutsideTheFile",
         [](GameFolder& game) {
             // An offset close to the top of 32 bits. Adding the 24 bytes of headers in 32-bit
             // arithmetic would wrap to 8 and seem to lie inside the file, so this case also
             // covers the bounds test's own arithmetic.
             std::string exe = gameExecutable();
             putU32(exe, 0x3C, 0xFFFFFFF0);
             game.write(L"gta_sa.exe", exe);
         },
         1, {L"PROBLEM  gta_sa.exe is damaged or not the game: its program header lies beyond the end of the file. *"}},
        {"ExecutableCannotBeOpened", [](GameFolder& game) { game.lock(L"gta_sa.exe"); }, 1,
         {L"PROBLEM  gta_sa.exe cannot be read (*"}},
    };
}

// Varies which library holds an ASI loader, whether the game would load it under its name and
// whether it has what it needs to work. The good installation already has a loader in dinput8.dll,
// so a case removes, renames or replaces it unless it is about a second library beside a working
// loader.
std::vector<Case> loaderCases() {
    // Without a star, so the advice has to be printed in full. The cases that use it include
    // libraries that resemble a loader, and they rely on the exact text to show that none was
    // accepted.
    constexpr wchar_t kNoLoader[] =
        L"PROBLEM  No ASI loader in the game folder: no .asi file is loaded. Install an ASI loader into the game "
        L"folder, as its instructions say (sa-plugins-README.txt, under \"What you need\", says what to look for).";
    // Speaks of winmm.dll, because the cases that use this line put their loader under that name.
    // A loader under another name needs a text of its own.
    constexpr wchar_t kGameFolderOnly[] = L"OK       ASI loader: winmm.dll, which loads .asi files from the game "
                                          L"folder only.";
    return {
        {"NoLoader", [](GameFolder& game) { game.remove(L"dinput8.dll"); }, 1,
         {kNoLoader, L"NOTE     gaitwise.asi: in the game folder, version " + kVersion +
                         L", but no ASI loader loads it.",
          L"NOTE     Gaitwise.ini, once gaitwise.asi runs: walking by default is on: *"},
         {L"OK       gaitwise.asi", L"OK       Gaitwise.ini", L"OK       models"}},
        {"LibraryThatIsNoLoader", [](GameFolder& game) { withLibrary(game, L"ogg.dll", "no loader text here .as i"); },
         1, {kNoLoader}},
        // The game's sound library names .asi files of its own; by its version resource it
        // is the game's, not a loader.
        {"GamesSoundLibraryIsNoLoader", [](GameFolder& game) { game.remove(L"dinput8.dll"); }, 1, {kNoLoader},
         {L"OK       ASI loader: mss32.dll", L"PROBLEM  mss32.dll"}},
        {"LoaderNamedLikeTheSoundLibrary",
         [](GameFolder& game) { withLibrary(game, L"mss32.dll", readBinaryFile("stand_in_loader.dll")); }, 0,
         {L"OK       ASI loader: mss32.dll, which loads *", kNoProblems}},
        {"ForwardedExportIsNoFilePattern",
         [](GameFolder& game) { withLibrary(game, L"dinput8.dll", readBinaryFile("stand_in_forwarder.dll")); }, 1,
         {kNoLoader}},
        {"LoaderTextInUtf16AndUpperCase",
         [](GameFolder& game) { withLibrary(game, L"winmm.dll", libraryWithText(std::string("x\0.\0A\0S\0I\0", 11))); },
         0, {kGameFolderOnly}},
        {"LoaderTextAcrossAReadChunk",
         [](GameFolder& game) {
             std::string bytes = libraryWithText("");
             bytes.resize(65534, 'x');
             withLibrary(game, L"winmm.dll", bytes + ".aSi");
         },
         0, {kGameFolderOnly}},
        {"Utf16LoaderTextAcrossAReadChunk",
         [](GameFolder& game) {
             // Eight bytes from offset 65531 on: the s lies at 65535 and its zero byte at 65536,
             // so the boundary splits a single UTF-16 character. The text also begins at an odd
             // offset, which a search in steps of two bytes from the start would miss.
             std::string bytes = libraryWithText("");
             bytes.resize(65531, 'x');
             withLibrary(game, L"winmm.dll", bytes + std::string(".\0a\0s\0i\0", 8));
         },
         0, {kGameFolderOnly}},
        {"FilePatternFollowedByALetterAcrossAReadChunk",
         [](GameFolder& game) {
             // Here .asi fills offsets 65532 to 65535 and the n is the first byte behind the
             // boundary. A search that decided at the end of a chunk, without waiting for the next
             // byte, would take .asin for a file pattern and report a loader.
             std::string bytes = libraryWithText("");
             bytes.resize(65532, 'x');
             withLibrary(game, L"winmm.dll", bytes + ".asin" + std::string(100, ' '));
         },
         1, {kNoLoader}},
        {"TwoLoaders", [](GameFolder& game) { game.copyIn(binaryFile("stand_in_game_folder_loader.dll"), L"winmm.dll"); },
         0, {kEveryFolderLoader, kGameFolderOnly, kNoProblems}},
        {"LoaderAsABrowsersSecondDownload", [](GameFolder& game) { game.rename(L"dinput8.dll", L"dinput8 (1).dll"); }, 1,
         {L"PROBLEM  dinput8 (1).dll holds an ASI loader, but gta_sa.exe never loads a library of that name, so it "
          L"never runs. Rename dinput8 (1).dll to dinput8.dll."},
         {L"OK       ASI loader", L"PROBLEM  No ASI loader", L"OK       gaitwise.asi"}},
        {"LoaderWithItsExtensionTwice", [](GameFolder& game) { game.rename(L"dinput8.dll", L"dinput8.dll.dll"); }, 1,
         {L"PROBLEM  dinput8.dll.dll holds an ASI loader, but gta_sa.exe never loads a library of that name, so it "
          L"never runs. Rename dinput8.dll.dll to dinput8.dll."}},
        {"LoaderUnderANameTheGameNeverLoads", [](GameFolder& game) { game.rename(L"dinput8.dll", L"d3d11.dll"); }, 1,
         {L"PROBLEM  d3d11.dll holds an ASI loader, but gta_sa.exe never loads a library of that name, so it never "
          L"runs. Give it the name its instructions give for this game, one that gta_sa.exe loads, such as "
          L"dinput8.dll."}},
        {"SecondCopyOfTheLoaderBesideIt",
         [](GameFolder& game) { game.copyIn(binaryFile("stand_in_loader.dll"), L"dinput8 (1).dll"); }, 0,
         {kEveryFolderLoader,
          L"NOTE     dinput8 (1).dll holds an ASI loader, but gta_sa.exe never loads a library of that name, so it "
          L"never runs.",
          kNoProblems}},
        {"SixtyFourBitLoader",
         [](GameFolder& game) { game.write(L"dinput8.dll", libraryForMachine("stand_in_loader.dll", 0x8664)); }, 1,
         {L"PROBLEM  dinput8.dll is the 64-bit build of an ASI loader, which the 32-bit game cannot load. Use the "
          L"loader's 32-bit build (often called x86 or Win32) instead."},
         {L"OK       ASI loader"}},
        {"LoaderForAnotherProcessor",
         [](GameFolder& game) { game.write(L"dinput8.dll", libraryForMachine("stand_in_loader.dll", 0x1C4)); }, 1,
         {L"PROBLEM  dinput8.dll is an ASI loader built for another processor (machine 0x1C4), which the game cannot "
          L"load. *"}},
        {"LoaderSavedAsVorbisHookedBesideTheGamesVorbisFile",
         [](GameFolder& game) {
             // Gives the two vorbis libraries each other's names compared with
             // installVorbisLoader. The dinput8.dll loader is taken away, so that the wrong
             // renaming is what leaves the plug-ins without a loader.
             game.remove(L"dinput8.dll");
             game.copyIn(binaryFile("stand_in_vorbis_loader.dll"), L"vorbisHooked.dll");
         },
         1,
         {L"PROBLEM  vorbisHooked.dll is the ASI loader and vorbisFile.dll the game's own library: the renaming was "
          L"done the wrong way round, so the loader never runs. Swap their names, so that the loader is "
          L"vorbisFile.dll and the game's own library vorbisHooked.dll."},
         {L"OK       ASI loader", L"PROBLEM  No ASI loader"}},
        {"VorbisLoaderWithTheGamesLibrary", [](GameFolder& game) { installVorbisLoader(game); }, 0,
         {L"OK       ASI loader: vorbisFile.dll, which loads .asi files from the game folder, scripts\\ and "
          L"scripts\\gta_sa\\.",
          kNoProblems}},
        {"VorbisLoaderWithoutTheGamesLibrary",
         [](GameFolder& game) {
             // Goes through the full installation and then deletes one file, so the game's own
             // library is the single thing missing. No other loader is left, which is why the
             // plug-ins get a NOTE that nothing loads them.
             installVorbisLoader(game);
             game.remove(L"vorbisHooked.dll");
         },
         1,
         {L"PROBLEM  vorbisFile.dll is an ASI loader, but vorbisHooked.dll is missing: no plug-in loads, and the "
          L"game's audio breaks. Put the game's own vorbisFile.dll back beside it under the name vorbisHooked.dll, as "
          L"the loader's instructions say.",
          L"NOTE     rainquench.asi: in the game folder, version " + kVersion +
              L", but vorbisFile.dll loads nothing without vorbisHooked.dll."},
         {L"OK       rainquench.asi"}},
        {"VorbisLoaderWithoutTheGamesLibraryBesideAnotherLoader",
         [](GameFolder& game) {
             // Leaves dinput8.dll in place, unlike the case above. The plug-ins are still loaded
             // through it and reported OK, while the vorbis loader remains a problem of its own
             // because of the audio.
             game.remove(L"vorbisFile.dll");
             game.copyIn(binaryFile("stand_in_vorbis_loader.dll"), L"vorbisFile.dll");
         },
         1,
         {L"PROBLEM  vorbisFile.dll is an ASI loader, but vorbisHooked.dll is missing: it loads no plug-in, and the "
          L"game's audio breaks. *",
          installedLine(L"rainquench", L"the game folder")}},
        // Only a loader that names vorbisHooked needs it.
        {"VorbisFileLoaderThatNeedsNoVorbisHooked",
         [](GameFolder& game) {
             // The game's library is removed first, because rename does not replace an existing
             // file.
             game.remove(L"vorbisFile.dll");
             game.rename(L"dinput8.dll", L"vorbisFile.dll");
         },
         0, {L"OK       ASI loader: vorbisFile.dll, *", kNoProblems}},
        {"LibraryThatCannotBeOpened",
         [](GameFolder& game) {
             // The content does not matter, as the lock keeps it from being read. The expected
             // lines include the working loader, which shows that one unreadable library does not
             // end the search through the others.
             game.write(L"eax.dll", "locked");
             game.lock(L"eax.dll");
         },
         1, {L"PROBLEM  eax.dll cannot be read (*", kEveryFolderLoader}},
    };
}

// Plug-ins where the loader does not read, and the switches of the vorbisFile.dll kind.
std::vector<Case> loaderReachCases() {
    // Swaps the loader for one that reads the game folder alone, under the same name. What changes
    // is its reach, so a plug-in in another folder becomes a finding. The cases below copy this
    // function into their own.
    const auto gameFolderLoader = [](GameFolder& game) {
        game.remove(L"dinput8.dll");
        game.copyIn(binaryFile("stand_in_game_folder_loader.dll"), L"dinput8.dll");
    };
    const std::wstring notRead = L"no ASI loader here reads ";
    const std::wstring gameFolderOnly = L" (dinput8.dll loads .asi files from the game folder only), so it is not loaded.";
    // Stands between the folder of a plug-in and the reason why it does not load, as in: in
    // scripts\, version 1.0.0, but ... It holds the project version, since the files copied in are
    // those of this build.
    const std::wstring everyPlugin = L", version " + kVersion + L", but ";
    return {
        {"PluginsWhereTheLoaderDoesNotRead",
         [=](GameFolder& game) {
             // The lambda carries its own copy of gameFolderLoader, because it runs long after
             // loaderReachCases has returned and its local variables are gone.
             gameFolderLoader(game);
             // Three plug-ins go to three different folders that this loader does not read, and
             // speedometer.asi stays behind as the one still reported OK. Gaitwise.ini moves along
             // with gaitwise.asi; left in the game folder it would add a finding about its place.
             game.rename(L"gaitwise.asi", L"scripts\\gaitwise.asi");
             game.rename(L"Gaitwise.ini", L"scripts\\Gaitwise.ini");
             game.rename(L"rainquench.asi", L"plugins\\rainquench.asi");
             game.rename(L"vehiclefire.asi", L"scripts\\gta_sa\\vehiclefire.asi");
         },
         1,
         {L"OK       ASI loader: dinput8.dll, which loads .asi files from the game folder only.",
          L"PROBLEM  gaitwise.asi: in scripts\\" + everyPlugin + notRead + L"scripts\\" + gameFolderOnly +
              L" Move it and its Gaitwise.ini into the game folder.",
          L"PROBLEM  rainquench.asi: in plugins\\" + everyPlugin + notRead + L"plugins\\" +
              gameFolderOnly + L" Move it into the game folder.",
          L"PROBLEM  vehiclefire.asi: in scripts\\gta_sa\\" + everyPlugin + notRead + L"scripts\\gta_sa\\" +
              gameFolderOnly + L" *",
          L"NOTE     scripts\\Gaitwise.ini, once gaitwise.asi runs: walking by default is on: *",
          installedLine(L"speedometer", L"the game folder")}},
        {"CopyWhereTheLoaderDoesNotRead",
         [=](GameFolder& game) {
             gameFolderLoader(game);
             game.copyIn(binaryFile("rainquench.asi"), L"scripts\\rainquench.asi");
         },
         0,
         {installedLine(L"rainquench", L"the game folder"),
          L"NOTE     rainquench.asi: in scripts\\" + everyPlugin + notRead +
              L"scripts\\ (dinput8.dll loads .asi files from the game folder only), so this copy is not loaded.",
          kNoProblems}},
        {"GlobalSwitchOff",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.write(L"scripts\\global.ini", "; global switches\r\n[GlobalSets]\r\nLoadPlugins = 0\r\n");
         },
         1,
         {L"PROBLEM  scripts\\global.ini line 3 (LoadPlugins = 0) turns off vorbisFile.dll: it loads no .asi file at "
          L"all. Write loadplugins=1 there to load the plug-ins.",
          L"NOTE     gaitwise.asi: in the game folder" + everyPlugin +
              L"scripts\\global.ini line 3 (LoadPlugins = 0) turns off vorbisFile.dll: it loads no .asi file at all.",
          L"Verdict: 1 problem found. *"},
         {L"OK       gaitwise.asi"}},
        {"GlobalSwitchOffButTheExecutablesSwitchOn",
         [](GameFolder& game) {
             // The global file says 0 and the executable's own file says 1; the plug-ins are
             // expected to load, so the executable's switch wins. Sections and keys are written in
             // all small or all capital letters here, which shows that their case does not matter.
             installVorbisLoader(game);
             game.write(L"scripts\\global.ini", "[globalsets]\nloadplugins=0\n");
             game.write(L"scripts\\gta_sa\\settings.ini", "[EXCLUSIVESETS]\nLOADPLUGINS=1\n");
         },
         0, {installedLine(L"gaitwise", L"the game folder"), kNoProblems}},
        {"ExecutablesSwitchOff",
         [](GameFolder& game) {
             // A 0 in the executable's own file does not turn the loader off but narrows it to
             // scripts\gta_sa\. No plug-in lies there in this case, so the switch is a PROBLEM and
             // the plug-ins get a NOTE that points to it.
             installVorbisLoader(game);
             game.write(L"scripts\\gta_sa\\settings.ini", "[ExclusiveSets]\nloadplugins=0\n");
         },
         1,
         {L"PROBLEM  scripts\\gta_sa\\settings.ini line 2 (loadplugins=0) makes vorbisFile.dll load only the .asi files "
          L"in scripts\\gta_sa\\. Move the plug-ins into scripts\\gta_sa\\, or write loadplugins=1 there.",
          L"NOTE     speedometer.asi: in the game folder" + everyPlugin +
              L"scripts\\gta_sa\\settings.ini line 2 (loadplugins=0) makes vorbisFile.dll load only the .asi files in "
              L"scripts\\gta_sa\\."}},
        {"ExecutablesSwitchOffWithThePluginsInItsFolder",
         [](GameFolder& game) {
             // The same switch with the plug-ins and Gaitwise.ini in the one folder the loader
             // still reads. Nothing is lost then, so the switch drops from a PROBLEM to a NOTE and
             // the exit code is 0.
             installVorbisLoader(game);
             for (const std::string& plugin : shippedPlugins()) {
                 game.rename(wide(plugin) + L".asi", L"scripts\\gta_sa\\" + wide(plugin) + L".asi");
             }
             game.rename(L"Gaitwise.ini", L"scripts\\gta_sa\\Gaitwise.ini");
             game.write(L"scripts\\gta_sa\\settings.ini", "[exclusivesets]\nloadplugins=0\n");
         },
         0,
         {L"NOTE     scripts\\gta_sa\\settings.ini line 2 (loadplugins=0) makes vorbisFile.dll load only the .asi "
          L"files in scripts\\gta_sa\\.",
          installedLine(L"gaitwise", L"scripts\\gta_sa\\"), kNoProblems}},
        // Each line of the list keeps out the first file of its name, the game folder's
        // before scripts\'s.
        {"ExcludedByName",
         [](GameFolder& game) {
             installVorbisLoader(game);
             game.copyIn(binaryFile("rainquench.asi"), L"scripts\\rainquench.asi");
             game.write(L"scripts\\gta_sa\\settings.ini",
                        "[exclusivesets]\n[Excludes]\n; not these\n\nRAINQUENCH.ASI\nvehiclefire.asi\n");
         },
         0,
         {L"NOTE     rainquench.asi: in the game folder" + everyPlugin +
              L"scripts\\gta_sa\\settings.ini line 5 (RAINQUENCH.ASI) keeps vorbisFile.dll from loading it.",
          installedLine(L"rainquench", L"scripts\\"),
          L"NOTE     vehiclefire.asi: in the game folder" + everyPlugin +
              L"scripts\\gta_sa\\settings.ini line 6 (vehiclefire.asi) keeps vorbisFile.dll from loading it.",
          kNoProblems},
         {L"OK       vehiclefire.asi", L"PROBLEM"}},
        {"ExecutablesFolderIsNeverExcluded",
         [](GameFolder& game) {
             // The plug-in is on the list but lies in scripts\gta_sa\, which the list does not
             // touch, so an ordinary OK line is expected instead of a NOTE about the exclusion.
             installVorbisLoader(game);
             game.rename(L"rainquench.asi", L"scripts\\gta_sa\\rainquench.asi");
             game.write(L"scripts\\gta_sa\\settings.ini", "[excludes]\nrainquench.asi\n");
         },
         0, {installedLine(L"rainquench", L"scripts\\gta_sa\\"), kNoProblems}},
    };
}

// Varies the plug-in files: their folder, name, version and damage. A fixed list comes first; two
// loops then add one case per copied name that still loads and one per extension that Windows
// hides, so a new name or extension needs just one more entry.
std::vector<Case> pluginCases() {
    std::vector<Case> cases = {
        {"PluginsInScripts",
         [](GameFolder& game) {
             for (const std::string& plugin : shippedPlugins()) {
                 game.rename(wide(plugin) + L".asi", L"scripts\\" + wide(plugin) + L".asi");
             }
             // Has to follow gaitwise.asi, which looks for its settings in its own folder; left
             // behind, it would turn the run into a problem.
             game.rename(L"Gaitwise.ini", L"scripts\\Gaitwise.ini");
         },
         0,
         {installedLine(L"gaitwise", L"scripts\\"), installedLine(L"speedometer", L"scripts\\"),
          installedLine(L"rainquench", L"scripts\\"), installedLine(L"vehiclefire", L"scripts\\"), kNoProblems}},
        {"PluginsInScriptsForTheExecutableAndInPlugins",
         [](GameFolder& game) {
             // Two plug-ins go into the loader's two remaining folders and the others stay in the
             // game folder, so one run has to find plug-ins in three places.
             game.rename(L"rainquench.asi", L"scripts\\gta_sa\\rainquench.asi");
             game.rename(L"vehiclefire.asi", L"plugins\\vehiclefire.asi");
         },
         0,
         {installedLine(L"rainquench", L"scripts\\gta_sa\\"), installedLine(L"vehiclefire", L"plugins\\"),
          kNoProblems}},
        {"NameInOtherCase",
         [](GameFolder& game) {
             // Deleted before the copy, because file names ignore case and copying over the old
             // file would keep its old spelling. The expected line shows that the report uses the
             // name as it stands on the disk.
             game.remove(L"rainquench.asi");
             game.copyIn(binaryFile("rainquench.asi"), L"RainQuench.ASI");
         },
         0, {L"OK       RainQuench.ASI: in the game folder, version " + kVersion + L"."}},
        {"PluginInTwoFolders",
         [](GameFolder& game) { game.copyIn(binaryFile("gaitwise.asi"), L"scripts\\gaitwise.asi"); }, 1,
         {L"PROBLEM  gaitwise.asi would be loaded twice, as gaitwise.asi (version " + kVersion +
          L") and scripts\\gaitwise.asi (version " + kVersion + L"). Keep one of them and delete the others."}},
        {"CopyOfThePluginUnderAnotherNameOnly",
         [](GameFolder& game) { game.rename(L"vehiclefire.asi", L"vehiclefire (1).asi"); }, 0,
         {L"OK       vehiclefire (1).asi: vehiclefire.asi under another name, in the game folder, version " + kVersion +
              L".",
          kNoProblems}},
        {"ForeignLibraryUnderAPluginsName",
         [](GameFolder& game) { game.copyIn(binaryFile("stand_in_vorbis.dll"), L"speedometer.asi"); }, 1,
         {L"PROBLEM  speedometer.asi is not the speedometer plug-in: it has no version resource. Copy speedometer.asi "
          L"again from the zip.",
          L"NOTE     speedometer.asi: not installed."},
         {L"OK       speedometer.asi", L"OK       models", L"PROBLEM  models"}},
        {"ProgramOfAnotherMakerUnderAPluginsName",
         [](GameFolder& game) { game.copyIn(binaryFile("stand_in_miles.dll"), L"vehiclefire.asi"); }, 1,
         {L"PROBLEM  vehiclefire.asi is not the vehiclefire plug-in: its version resource is another program's. *"}},
        {"OtherPluginUnderAPluginsName",
         [](GameFolder& game) { game.copyIn(binaryFile("rainquench.asi"), L"speedometer.asi"); }, 1,
         {L"PROBLEM  speedometer.asi is not the speedometer plug-in: it is rainquench.asi under another name. Copy "
          L"speedometer.asi again from the zip.",
          L"PROBLEM  rainquench.asi would be loaded twice, as rainquench.asi (version " + kVersion +
              L") and speedometer.asi (version " + kVersion + L"). *"},
         {L"OK       speedometer.asi", L"OK       models"}},
        // A zero-byte gaitwise.asi changes nothing in play: no settings are promised.
        {"EmptyPlugin", [](GameFolder& game) { game.write(L"gaitwise.asi", ""); }, 1,
         {L"PROBLEM  gaitwise.asi is damaged or not a plug-in: the file is empty. Copy gaitwise.asi again from the "
          L"zip."},
         {L"OK       Gaitwise.ini", L"NOTE     Gaitwise.ini"}},
        {"PluginOfAnotherVersion", [](GameFolder& game) { game.write(L"gaitwise.asi", pluginOfVersion("gaitwise", 0, 9)); },
         0,
         {L"NOTE     gaitwise.asi: in the game folder, version 0.9.0; this check is of version " + kVersion +
              L", so what it says of the plug-in is said of that version.",
          kNoProblems},
         {L"OK       gaitwise.asi"}},
        {"HiddenCopyBesideTheInstalledOne",
         [](GameFolder& game) { game.copyIn(binaryFile("rainquench.asi"), L"scripts\\rainquench.asi.txt"); }, 0,
         {L"NOTE     scripts\\rainquench.asi.txt: its name ends in .txt, which Windows hides, so the loader skips "
          L"it."}},
        {"TurnedOffByItsName", [](GameFolder& game) { game.rename(L"rainquench.asi", L"rainquench.asi.off"); }, 0,
         {L"NOTE     rainquench.asi.off: turned off by its name; the loader skips it.", kNoProblems},
         {L"NOTE     rainquench.asi: not installed."}},
        {"NotInstalled", [](GameFolder& game) { game.remove(L"vehiclefire.asi"); }, 0,
         {L"NOTE     vehiclefire.asi: not installed.", kNoProblems}},
        {"DamagedPlugin",
         [](GameFolder& game) { game.write(L"rainquench.asi", readBinaryFile("rainquench.asi").substr(0, 10)); }, 1,
         {L"PROBLEM  rainquench.asi is damaged or not a plug-in: the file is too short to be a program. Copy "
          L"rainquench.asi again from the zip."}},
        {"PluginCutJustAfterItsPeSignature",
         [](GameFolder& game) {
             // Ends 10 bytes behind the PE offset: the 4-byte signature is whole, but just 6 of
             // the file header's 20 bytes follow. The file passes a look at its signature and has
             // to be refused at the header.
             const std::string plugin = readBinaryFile("rainquench.asi");
             game.write(L"rainquench.asi", plugin.substr(0, getU32(plugin, 0x3C) + 10));
         },
         1,
         {L"PROBLEM  rainquench.asi is damaged or not a plug-in: its program header lies beyond the end of the file. "
          L"Copy rainquench.asi again from the zip."}},
        {"PluginWithDamagedResources",
         [](GameFolder& game) {
             // Cut just after the headers: the section table names resources beyond the end.
             game.write(L"rainquench.asi", readBinaryFile("rainquench.asi").substr(0, 1024));
         },
         1, {L"PROBLEM  rainquench.asi is damaged or not a plug-in: its resources are damaged. *"}},
        {"PluginThatCannotBeOpened", [](GameFolder& game) { game.lock(L"vehiclefire.asi"); }, 1,
         {L"PROBLEM  vehiclefire.asi cannot be read (*"}},
    };
    // Copies that Explorer and browsers make, and a doubled extension: each ends in .asi
    // and loads beside the original.
    const std::pair<const char*, std::wstring> copies[] = {{"Numbered", L"gaitwise (1).asi"},
                                                            {"ExplorersCopy", L"gaitwise - Copy.asi"},
                                                            {"OlderExplorersCopy", L"Copy of gaitwise.asi"},
                                                            {"ExtensionTwice", L"gaitwise.asi.asi"}};
    // The entry Numbered gives CopyThatLoadsTwice_Numbered, with gaitwise (1).asi beside
    // gaitwise.asi. Two patterns check one report line, its beginning and the copy's name
    // somewhere in it, so the order in which the files are named stays open.
    for (const auto& [kind, copy] : copies) {
        // The capture makes a new variable from the structured binding, which C++17 does not let a
        // lambda capture by name. It is also a copy, which the lambda needs because the array of
        // names is gone when the case runs.
        cases.push_back({std::string("CopyThatLoadsTwice_") + kind,
                         [copy = copy](GameFolder& game) { game.copyIn(binaryFile("gaitwise.asi"), copy); }, 1,
                         {L"PROBLEM  gaitwise.asi would be loaded twice, as *",
                          L"*" + copy + L" (version " + kVersion + L")*"},
                         {L"NOTE     " + copy}});
    }
    // Every extension Windows hides, with the plug-in installed nowhere else.
    for (const char* extension : {"txt", "ini", "dll", "dat", "log", "tmp", "htm", "html", "bin"}) {
        // For txt the name is vehiclefire.asi.txt. The plug-in exists under this name alone, so
        // the finding is a PROBLEM with advice to rename; HiddenCopyBesideTheInstalledOne expects
        // a mere NOTE when the plug-in is installed as well.
        const std::wstring name = L"vehiclefire.asi." + wide(extension);
        // The absent line keeps the report to one explanation: a plug-in that is there under a
        // hidden extension must not also be called not installed. The name is captured by value,
        // since it ends with this turn of the loop.
        cases.push_back({std::string("HiddenExtension_") + extension,
                         [name](GameFolder& game) { game.rename(L"vehiclefire.asi", name); }, 1,
                         {L"PROBLEM  " + name + L": its name ends in ." + wide(extension) +
                          L", which Windows hides, so the loader skips it. Rename it to vehiclefire.asi (to see whole "
                          L"names, turn on File name extensions in Explorer's View menu)."},
                         {L"NOTE     vehiclefire.asi: not installed."}});
    }
    return cases;
}

std::vector<Case> settingsCases() {
    return {
        // Gaitwise.ini's place.
        {"NoSettingsFile", [](GameFolder& game) { game.remove(L"Gaitwise.ini"); }, 0,
         {L"NOTE     No Gaitwise.ini beside gaitwise.asi (in the game folder): the plug-in changes nothing in the "
          L"game.",
          kNoProblems}},
        {"SettingsFileInAnotherFolder",
         [](GameFolder& game) { game.rename(L"gaitwise.asi", L"scripts\\gaitwise.asi"); }, 1,
         {L"PROBLEM  Gaitwise.ini is not beside gaitwise.asi (in scripts\\): the plug-in reads it only from its own "
          L"folder, so it changes nothing. Move Gaitwise.ini into scripts\\."}},
        {"SettingsFileWithHiddenTxtExtension",
         [](GameFolder& game) { game.rename(L"Gaitwise.ini", L"Gaitwise.ini.txt"); }, 1,
         {L"PROBLEM  Gaitwise.ini.txt: its name ends in .txt, which Windows hides, so gaitwise.asi does not read it "
          L"and changes nothing. Rename it to Gaitwise.ini."}},
        {"SettingsFileAsACopy", [](GameFolder& game) { game.rename(L"Gaitwise.ini", L"Gaitwise (1).ini"); }, 1,
         {L"PROBLEM  Gaitwise (1).ini is a copy under another name, so gaitwise.asi does not read it and changes "
          L"nothing. Rename it to Gaitwise.ini."}},
        {"SettingsFileCopyBesideIt", [](GameFolder& game) { game.copyIn(binaryFile("Gaitwise.ini"), L"Gaitwise - Copy.ini"); },
         0,
         {L"NOTE     Gaitwise - Copy.ini is a copy under another name, so gaitwise.asi does not read it; it reads "
          L"Gaitwise.ini.",
          kNoProblems}},

        // Gaitwise.ini's content, read with the plug-in's own reader.
        {"SettingsInPlayTerms",
         [](GameFolder& game) {
             // Five settings, each with a value other than the shipped one, so that the report's
             // other wording is seen for all of them. WalkByDefault also changes how WalkSpeed is
             // described: with 0 it is the pace of the walk key, with 1 the pace of every walk.
             writeSettings(game, "[MoveAnims]\nWalkByDefault = 0\nWalkSpeed = 0.5\nFixForcedWalkSprint = 1\n"
                                 "BlendProgress = 2\nAnimBlendSpeed = 0\n");
         },
         0,
         {L"OK       Gaitwise.ini: walking by default is off, the game's own: you walk and run as in the game.",
          L"OK       Gaitwise.ini: pace of the walk key: 0.5, slower than the game's own 1.0.",
          L"OK       Gaitwise.ini: sprinting where the game makes you walk: fixed, its blending keeps one pace at any "
          L"frame rate.",
          L"OK       Gaitwise.ini: blending between walking and running: 2.0 times the game's pace.",
          L"OK       Gaitwise.ini: blending of the movement animations: none, the animations do not blend into each "
          L"other.",
          kNoProblems}},
        {"SettingsSavedAsUtf16",
         [](GameFolder& game) {
             // Builds the file by hand: FF FE marks UTF-16 with the low byte first, and a zero
             // byte after each character is enough because the text is plain ASCII. W becomes 57
             // 00. The pace of 1.5 in the expected line shows that the values were read, not just
             // the file accepted.
             const std::string text = "[MoveAnims]\r\nWalkByDefault = 1\r\nWalkSpeed = 1.5\r\n";
             std::string utf16 = "\xFF\xFE";
             for (const char c : text) utf16 += std::string{c, '\0'};
             game.write(L"Gaitwise.ini", utf16);
         },
         0, {L"OK       Gaitwise.ini: pace of every walk: 1.5, faster than the game's own 1.0, up to a run."}},
        {"SwitchThatIsNotAWholeNumber",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = 0.5\nWalkByDefault = yes\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 3: WalkByDefault = yes is not a whole number, so the whole of gaitwise.asi is "
          L"off: it changes nothing. Write 1 to turn it on or 0 to turn it off."},
         {L"OK       Gaitwise.ini"}},
        {"SwitchThatIsEmpty", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nFixForcedWalkSprint\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: FixForcedWalkSprint =  is empty, so the whole of gaitwise.asi is off: *"},
         {L"OK       Gaitwise.ini"}},
        {"SwitchBeyond32Bits", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkByDefault = 99999999999\n"); },
         1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkByDefault = 99999999999 is a whole number beyond -2147483648 to "
          L"2147483647, so the whole of gaitwise.asi is off: *"}},
        {"SwitchThatStartsWithANumberIsOn",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkByDefault = 1abc\n"); }, 0,
         {L"OK       Gaitwise.ini: walking by default is on: *"}},
        {"KeyWithATypo", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkByDefualt = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkByDefualt is not a setting of gaitwise.asi, so it is ignored; the closest "
          L"is WalkByDefault. If you meant WalkByDefault, write it exactly so.",
          L"OK       Gaitwise.ini: walking by default is off, the game's own: *"}},
        // As far from WalkByDefault as from WalkSpeed: the one read first counts.
        {"KeyAsFarFromTwoNames", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkDefaultSpeed = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkDefaultSpeed is not a setting of gaitwise.asi, so it is ignored; the "
          L"closest is WalkByDefault. *"}},
        {"KeyInTheWrongCase", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nwalkspeed = 0.5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: walkspeed is not a setting of gaitwise.asi, so it is ignored; the closest is "
          L"WalkSpeed (names are case-sensitive). If you meant WalkSpeed, write it exactly so."}},
        {"NumberThatIsText",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkByDefault = 1\nWalkSpeed = fast\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 3: WalkSpeed = fast does not begin with a number, so it reads as 0: your "
          L"character stands still when walking. Write a number with a decimal point, such as 1.0.",
          L"OK       Gaitwise.ini: pace of every walk: 0, so your character stands still when walking."}},
        {"BlendSettingThatIsText", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nAnimBlendSpeed = double\n"); },
         1,
         {L"PROBLEM  Gaitwise.ini line 2: AnimBlendSpeed = double does not begin with a number, so it reads as 0: it "
          L"stops the movement animations blending into each other. *"}},
        {"DecimalComma", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = 0,5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed = 0,5 has a decimal comma, which ends the number, so it reads as "
          L"0.0. Write a decimal point instead: WalkSpeed = 0.5."}},
        {"CommaBeforeText", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = 0.5,slow\n"); }, 0,
         {L"OK       Gaitwise.ini: pace of the walk key: 0.5, slower than the game's own 1.0.", kNoProblems}},
        {"ThousandsSeparator", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = 1,000.5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed = 1,000.5 has a thousands separator, which ends the number, so it "
          L"reads as 1.0. Write it without separators: WalkSpeed = 1000.5."}},
        {"ThousandsSeparatorAndDecimalComma",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nBlendProgress = 1.000,5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: BlendProgress = 1.000,5 has a thousands separator, which ends the number, so "
          L"it reads as 1.0. Write it without separators: BlendProgress = 1000.5."}},
        {"NotANumberAndInfinity",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = nan\nAnimBlendSpeed = 1e39\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed = nan reads as NaN, \"not a number\", which is no pace or factor "
          L"the game can use. Write a number with a decimal point, such as 1.0.",
          L"PROBLEM  Gaitwise.ini line 3: AnimBlendSpeed = 1e39 reads as infinity, which is no pace or factor the game "
          L"can use. *"}},
        // A line a player meant as a comment: following advice to write it "exactly so"
        // would turn walking off, as the first line of a key counts.
        {"KeyCommentedOutWithHashOrSlashes",
         [](GameFolder& game) {
             writeSettings(game, "[MoveAnims]\n# WalkByDefault = 0\n//WalkSpeed = 0.2\n# my own notes\n"
                                 "WalkByDefault = 1\n");
         },
         0,
         {L"NOTE     Gaitwise.ini line 2: # WalkByDefault = 0 is ignored, as a comment would be (comments begin with "
          L";).",
          L"NOTE     Gaitwise.ini line 3: //WalkSpeed = 0.2 is ignored, as a comment would be (comments begin with ;).",
          L"OK       Gaitwise.ini: walking by default is on: *", kNoProblems},
         {L"NOTE     Gaitwise.ini line 4"}},
        {"NoBreakSpaceInAName",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed\xC2\xA0= 0.5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed holds an invisible character (U+00A0, a no-break space, as pasted "
          L"from a web page), so gaitwise.asi takes it for another name and ignores the line. Delete the line and "
          L"type it again by hand."}},
        {"AnsiNoBreakSpaceInAName", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed\xA0= 0.5\n"); },
         1, {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed holds an invisible character (U+00A0, a no-break space, *"}},
        {"ZeroWidthSpaceInAName",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalk\xE2\x80\x8B" "ByDefault = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkByDefault holds an invisible character (U+200B, a zero-width space, *"}},
        {"NoBreakSpaceBeforeAValue",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = \xC2\xA0" "0.5\nWalkByDefault = \xC2\xA0" "1\n"); },
         1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed = \u00A00.5 begins with an invisible character (U+00A0, a no-break "
          L"space), so it reads as 0: your character stands still when walking. Delete the line and type it again by "
          L"hand.",
          L"PROBLEM  Gaitwise.ini line 3: WalkByDefault = \u00A01 begins with an invisible character (U+00A0, a "
          L"no-break space), so it is not a whole number, so the whole of gaitwise.asi is off: it changes nothing. *"}},
        {"ColonInPlaceOfEquals", [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed: 0.5\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: WalkSpeed: 0.5 has a : where gaitwise.asi needs an =, so it ignores the "
          L"line. Write WalkSpeed = 0.5."}},
        {"KeyWrittenTwice",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkSpeed = 0.5\n; slower\nWalkSpeed = 0.9\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini line 4: WalkSpeed is written a second time (first on line 2), and only the first one "
          L"counts. Delete the line you do not want.",
          L"OK       Gaitwise.ini: pace of the walk key: 0.5, slower than the game's own 1.0."}},
        {"NoMoveAnimsSection", [](GameFolder& game) { writeSettings(game, "WalkByDefault = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini has no [MoveAnims] section, so gaitwise.asi finds none of its settings and changes "
          L"nothing. Put the line [MoveAnims] above the settings.",
          L"Verdict: 1 problem found. *"},
         {L"OK       Gaitwise.ini", L"PROBLEM  Gaitwise.ini line"}},
        {"SectionInTheWrongCase", [](GameFolder& game) { writeSettings(game, "[moveanims]\nWalkByDefault = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini has no [MoveAnims] section (line 1 says [moveanims]: names are case-sensitive), so "
          L"gaitwise.asi finds none of its settings and changes nothing. *"}},
        {"SectionWithATypo", [](GameFolder& game) { writeSettings(game, "[MoveAnimz]\nWalkByDefault = 1\n"); }, 1,
         {L"PROBLEM  Gaitwise.ini has no [MoveAnims] section (line 1 says [MoveAnimz]), so gaitwise.asi finds none of "
          L"its settings and changes nothing. *"}},
        {"KeyOutsideMoveAnims",
         [](GameFolder& game) {
             writeSettings(game, "WalkSpeed = 0.5\n[MoveAnims]\nWalkByDefault = 1\n[Other]\nBlendProgress=2\n");
         },
         1,
         {L"PROBLEM  Gaitwise.ini line 1: WalkSpeed lies above the [MoveAnims] line, so gaitwise.asi does not read it. "
          L"Move it under the line [MoveAnims].",
          L"PROBLEM  Gaitwise.ini line 5: BlendProgress lies in [Other], not in [MoveAnims], so gaitwise.asi does not "
          L"read it. *"}},
        {"SettingsWithNulBytes",
         [](GameFolder& game) { writeSettings(game, std::string("[MoveAnims]\nWalk\0Speed = 0.5\n\0\0\n", 29)); }, 1,
         {L"PROBLEM  Gaitwise.ini line 2: Walk?Speed is not a setting of gaitwise.asi, so it is ignored; the closest is "
          L"WalkSpeed. *"}},
        {"ManyBadLines",
         [](GameFolder& game) {
             std::string text = "[MoveAnims]\n";
             for (int i = 0; i < 15; ++i) text += "Unknown" + std::to_string(i) + " = 1\n";
             writeSettings(game, text);
         },
         1,
         {L"PROBLEM  Gaitwise.ini line 11: Unknown9 *",
          L"PROBLEM  Gaitwise.ini: 5 more lines with problems like these. Replace it with the Gaitwise.ini from the zip "
          L"and make your changes again."},
         {L"PROBLEM  Gaitwise.ini line 12"}},
        {"SettingsFileOfMegabytes",
         [](GameFolder& game) { writeSettings(game, "[MoveAnims]\nWalkByDefault = 1\n" + std::string(3u << 20, ';')); },
         1,
         {L"PROBLEM  Gaitwise.ini is 4 MB, far larger than a settings file: gaitwise.asi reads all of it when the game "
          L"starts, which slows the start, and turns itself off when it does not fit in memory. Replace it with the "
          L"Gaitwise.ini from the zip and make your changes again."},
         {L"OK       Gaitwise.ini"}},
        {"SettingsFileOfExactlyOneMegabyte",
         [](GameFolder& game) {
             std::string text = "[MoveAnims]\nWalkByDefault = 1\n";
             text.resize(std::size_t(1) << 20, ';');
             writeSettings(game, text);
         },
         0, {L"OK       Gaitwise.ini: walking by default is on: *", kNoProblems}},
        {"SettingsFileThatCannotBeOpened", [](GameFolder& game) { game.lock(L"Gaitwise.ini"); }, 1,
         {L"PROBLEM  Gaitwise.ini cannot be read (*"}},
    };
}

// Varies the dial's texture: its place, name, shape, transparency, format and chunk structure.
// Some cases generate a small picture with textureDictionary, others overwrite a field of the
// shipped file so that a single thing is wrong.
std::vector<Case> textureCases() {
    // Begins with a space, as it is added to a finding that already ends its sentence. Other
    // findings about the texture close with different advice, so they do not use it.
    const std::wstring putBack = L" Put the shipped speedometer.txd back into the game folder's models folder.";
    const std::wstring noAlpha =
        L"PROBLEM  models\\speedometer.txd: its first texture has no alpha, so the dial shows as opaque boxes." + putBack;
    // Differs from noAlpha: there the header says that the texture has no alpha, here it has alpha
    // but no texel at 0. The dial looks the same in play, yet the check words them apart.
    const std::wstring noTransparentTexel = L"PROBLEM  models\\speedometer.txd: its first texture has not one fully "
                                            L"transparent texel (alpha 0), so the dial shows as opaque boxes." +
                                            putBack;
    // Ends a NOTE, not a PROBLEM: a format the check cannot read does not prove that the dial
    // draws wrongly, so the exit code stays 0.
    const std::wstring cannotCheck = L", a format this check cannot read, so it cannot tell whether the dial draws "
                                     L"right.";
    // A reskin packed by another tool: a compressed texture, 1024 x 512; its texels are not read.
    const auto compressed = [](std::uint32_t rasterFormat, const char* fourCc) {
        // Starts from a picture of 2 x 2 texels and rewrites its header, which then claims 1024 x
        // 512 over very little data. This keeps the case small and shows that the verdict on a
        // compressed texture comes from the header.
        std::string txd = textureDictionary(2, 2, 0x80);
        putU32(txd, kTextureRasterFormat, rasterFormat);
        // Both helpers put the low byte first, so the four letters go through getU32 and putU32
        // unchanged and stand in the file as DXT5 or DXT1. The text needs at least four
        // characters.
        putU32(txd, kTextureD3DFormat, getU32(fourCc, 0));
        putU32(txd, kTextureSize, 0x02000400);
        txd[kTextureFlags] = 0x09;  // alpha, compressed
        return txd;
    };
    return {
        {"TextureMissing", [](GameFolder& game) { game.remove(L"models\\speedometer.txd"); }, 1,
         {L"PROBLEM  models\\speedometer.txd is missing: speedometer.asi draws no dial. Put the shipped "
          L"speedometer.txd into the game folder's models folder."}},
        {"TextureInScriptsModels",
         [](GameFolder& game) { game.rename(L"models\\speedometer.txd", L"scripts\\models\\speedometer.txd"); }, 1,
         {L"PROBLEM  models\\speedometer.txd is missing: speedometer.asi draws no dial. It lies in "
          L"scripts\\models\\speedometer.txd instead, where the game does not look for it. Move it into the game "
          L"folder's own models folder."}},
        {"TextureWithAHiddenExtension",
         [](GameFolder& game) { game.rename(L"models\\speedometer.txd", L"models\\speedometer.txd.txt"); }, 1,
         {L"PROBLEM  models\\speedometer.txd is missing: speedometer.asi draws no dial. models\\speedometer.txd.txt: its "
          L"name ends in .txt, which Windows hides, so the game does not load it. Rename it to speedometer.txd."}},
        {"TextureAsACopy",
         [](GameFolder& game) { game.rename(L"models\\speedometer.txd", L"models\\speedometer (1).txd"); }, 1,
         {L"PROBLEM  models\\speedometer.txd is missing: speedometer.asi draws no dial. models\\speedometer (1).txd is "
          L"a copy under another name, so the game does not load it. Rename it to speedometer.txd."}},
        {"NoTextureCheckWithoutTheSpeedometer",
         [](GameFolder& game) {
             // Removes the texture along with its plug-in. Without speedometer.asi nothing uses
             // the file, so its absence must not be reported, which the absent line checks.
             game.remove(L"speedometer.asi");
             game.remove(L"models\\speedometer.txd");
         },
         0, {L"NOTE     speedometer.asi: not installed.", kNoProblems}, {L"PROBLEM  models\\speedometer.txd"}},
        // The dial's pieces lie at fractions of the texture's size.
        {"TextureTwiceAsLarge",
         [](GameFolder& game) { game.write(L"models\\speedometer.txd", textureDictionary(2048, 1024, 0xFF, 0)); }, 0,
         {L"OK       models\\speedometer.txd: the dial's texture, 2048 x 1024 with alpha.", kNoProblems}},
        {"TextureOfAnotherShape",
         [](GameFolder& game) { game.write(L"models\\speedometer.txd", textureDictionary(1024, 256, 0xFF, 0)); }, 1,
         {L"PROBLEM  models\\speedometer.txd: its first texture is 1024 x 256, not twice as wide as high like 1024 x "
          L"512, so the dial shows the wrong parts." +
          putBack}},
        {"TextureOpaqueEverywhere",
         [](GameFolder& game) { game.write(L"models\\speedometer.txd", textureDictionary(1024, 512, 0xFF)); }, 1,
         {noTransparentTexel}},
        // The packer's rule: a texel of alpha 0; a texture translucent everywhere still
        // draws every piece as a box.
        {"TextureWithoutAFullyTransparentTexel",
         [](GameFolder& game) { game.write(L"models\\speedometer.txd", textureDictionary(1024, 512, 0xFE, 0x01)); }, 1,
         {noTransparentTexel}},
        {"TextureOpaqueWithItsMipmapFlag",
         [](GameFolder& game) {
             // Opaque in all texels, with a different raster format word. The changed word must
             // not keep the check from looking at the texels and finding that none has alpha 0.
             std::string txd = textureDictionary(1024, 512, 0xFF);
             putU32(txd, kTextureRasterFormat, 0x8500);
             game.write(L"models\\speedometer.txd", txd);
         },
         1, {noTransparentTexel}},
        {"TextureWithoutItsAlphaFlag",
         [](GameFolder& game) {
             // Clears the flags byte while the texels keep their transparency. The finding is
             // noAlpha all the same, so the header's flag counts here and not what the texels
             // hold.
             std::string txd = shippedTextureDictionary();
             txd[kTextureFlags] = 0;
             game.write(L"models\\speedometer.txd", txd);
         },
         1, {noAlpha}},
        {"CompressedTextureWithAlpha",
         [=](GameFolder& game) { game.write(L"models\\speedometer.txd", compressed(0x0300, "DXT5")); }, 0,
         {kTextureGood}},
        // A raster format without an alpha channel, its alpha flag set all the same.
        {"AlphaFlagOnAFormatWithoutAlpha",
         [=](GameFolder& game) { game.write(L"models\\speedometer.txd", compressed(0x0200, "DXT1")); }, 1, {noAlpha}},
        {"PaletteTexture",
         [](GameFolder& game) {
             // Changes just the raster format of a good file, which the report then calls a
             // palette texture. The exit code 0 shows that a format outside the check's reach is
             // not treated as damage.
             std::string txd = shippedTextureDictionary();
             putU32(txd, kTextureRasterFormat, 0x2500);
             game.write(L"models\\speedometer.txd", txd);
         },
         0, {L"NOTE     models\\speedometer.txd: its first texture is a palette texture" + cannotCheck, kNoProblems}},
        {"D3D8Texture",
         [](GameFolder& game) {
             // Changes just the platform number, which the report then calls D3D8. As with the
             // palette texture, the outcome is a NOTE.
             std::string txd = shippedTextureDictionary();
             putU32(txd, kTexturePlatform, 8);
             game.write(L"models\\speedometer.txd", txd);
         },
         0, {L"NOTE     models\\speedometer.txd: its first texture is a D3D8 texture" + cannotCheck, kNoProblems}},
        {"TextureEmpty", [](GameFolder& game) { game.write(L"models\\speedometer.txd", ""); }, 1, {kPutTextureBack}},
        {"TextureCutShort",
         [](GameFolder& game) { game.write(L"models\\speedometer.txd", shippedTextureDictionary().substr(0, 1000)); },
         1, {kPutTextureBack}},
        {"TextureChunkLongerThanTheFile",
         [](GameFolder& game) {
             // A chunk begins with its type, its length and a version, four bytes each, so offset
             // 4 holds the length of the outermost chunk. The new length reaches far beyond the
             // end of the file.
             std::string txd = shippedTextureDictionary();
             putU32(txd, 4, 0xFFFFFF00);
             game.write(L"models\\speedometer.txd", txd);
         },
         1, {kPutTextureBack}},
        {"TextureChunkOfLengthZero",
         [](GameFolder& game) {
             // The texture's chunk begins at 0x1C: 12 bytes of the outer header, 12 of the first
             // inner header and 4 of its data make 28. Its length lies 4 bytes further on. Set to
             // 0, it leaves no room for the texture inside.
             std::string txd = shippedTextureDictionary();
             putU32(txd, 0x1C + 4, 0);
             game.write(L"models\\speedometer.txd", txd);
         },
         1, {kPutTextureBack}},
        {"TextureChildChunkPastItsParent",
         [](GameFolder& game) {
             // The chunk at 0x28 is the first one inside the texture's chunk, as 0x1C plus a
             // 12-byte header is 0x28. Making it 64 bytes longer moves its end past the end of its
             // parent, so testing against the file's size alone would not be a test of the right
             // bound.
             std::string txd = shippedTextureDictionary();
             putU32(txd, 0x28 + 4, getU32(txd, 0x28 + 4) + 64);
             game.write(L"models\\speedometer.txd", txd);
         },
         1, {kPutTextureBack}},
        {"TextureThatCannotBeOpened", [](GameFolder& game) { game.lock(L"models\\speedometer.txd"); }, 1,
         {L"PROBLEM  models\\speedometer.txd cannot be read (*"}},
    };
}

// Builds the whole table when gtest asks for the parameters, before a test runs. No game folder
// exists at that time, which is why the cases hold functions that change a folder later instead of
// changing one themselves.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    // The groups are functions of one type, so they fit in a braced list. A case added to a group
    // is picked up here without more ado; a new group has to be added to this list.
    for (const auto& group : {executableCases, loaderCases, loaderReachCases, pluginCases, settingsCases, textureCases}) {
        // The vector that group() returns lives until the inner loop ends, so its cases can be
        // moved out instead of copied with their texts and functions.
        for (Case& one : group()) cases.push_back(std::move(one));
    }
    return cases;
}

// gtest finds this by the argument's type and prints the case's name with a failure; without it,
// it would show the bytes of the structure.
void PrintTo(const Case& check, std::ostream* out) { *out << check.name; }

// Carries no state: a case gets its game folder in the test body, so cases do not depend on each
// other or on their order.
class FindingCase : public ::testing::TestWithParam<Case> {};

// Lays out a good installation, lets the case break it, runs the check and compares exit code and
// lines. Further lines may be printed without failing the test; a case that has to rule one out
// names it in absent. Whatever the case, the last line must be a verdict that agrees with the
// PROBLEM lines counted in the same report.
TEST_P(FindingCase, PrintsItsLineWithItsExitCode) {
    const Case& check = GetParam();
    GameFolder game;
    installGood(game);
    check.arrange(game);
    const CheckRun run = runCheck(game);
    // Stops here if the program had to be ended at the time limit, as its exit code and its report
    // would then say nothing about the finding.
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, check.exitCode) << printed(run);
    for (const std::wstring& line : check.lines) EXPECT_TRUE(hasLine(run, line)) << utf8(line) << "\n" << printed(run);
    for (const std::wstring& start : check.absent) {
        EXPECT_EQ(countLinesStartingWith(run, start), 0) << utf8(start) << "\n" << printed(run);
    }
    // Every run ends in its verdict, which counts the problems printed.
    const int problems = countLinesStartingWith(run, L"PROBLEM  ");
    ASSERT_FALSE(run.lines.empty());
    // Builds the verdict from the count: 0 gives kNoProblems, 1 gives "1 problem found" and 2
    // gives "2 problems found". Comparing the last line with it catches a finding that is printed
    // but not counted.
    EXPECT_EQ(run.lines.back(), problems == 0 ? std::wstring(kNoProblems)
                                              : L"Verdict: " + std::to_wstring(problems) +
                                                    (problems == 1 ? L" problem" : L" problems") +
                                                    L" found. Fix the lines marked PROBLEM, then run this check again.")
        << printed(run);
}

// The case's name ends the full test name, as in
// InstallCheck/FindingCase.PrintsItsLineWithItsExitCode/NoLoader, so a single case can be picked
// with a gtest filter.
INSTANTIATE_TEST_SUITE_P(InstallCheck, FindingCase, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---- The program as a whole -----------------------------------------------------------

// A player double-clicks it in the game folder: it checks its own folder.
TEST(InstallCheck, ChecksItsOwnFolderWhenNoneIsNamed) {
    GameFolder game;
    installGood(game, L"scripts\\");
    game.copyIn(kCheckProgram, L"sa-plugins-check.exe");
    // No folder is passed, so the check has to take it from the place of its own file, here a copy
    // inside the game folder. The heading is compared with game.path(), trailing backslash
    // included.
    const CheckRun run = runProgram(game.path() + L"sa-plugins-check.exe", L"--no-pause");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"sa-plugins-check " + kVersion + L": checking " + game.path())) << printed(run);
    EXPECT_TRUE(hasLine(run, installedLine(L"gaitwise", L"scripts\\"))) << printed(run);
    EXPECT_TRUE(hasLine(run, kNoProblems)) << printed(run);
}

// Players often put everything into scripts\ and start it there, or name that folder: the
// game folder is the one above.
TEST(InstallCheck, StartedInAFolderOfTheGameChecksTheGameFolder) {
    GameFolder game;
    installGood(game, L"scripts\\");
    game.copyIn(kCheckProgram, L"scripts\\sa-plugins-check.exe");
    const CheckRun runs[] = {
        runProgram(game.path() + L"scripts\\sa-plugins-check.exe", L"--no-pause"),
        runProgram(kCheckProgram, L"--no-pause " + folderArgument(game.path() + L"scripts\\")),
    };
    for (const CheckRun& run : runs) {
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u) << printed(run);
        EXPECT_TRUE(hasLine(run, L"NOTE     No gta_sa.exe here: this is not the game folder, but the folder above it "
                                 L"is, so this check looks there: " +
                                     game.path()))
            << printed(run);
        EXPECT_TRUE(hasLine(run, L"OK       gta_sa.exe: version 1.0 US.")) << printed(run);
        EXPECT_TRUE(hasLine(run, installedLine(L"speedometer", L"scripts\\"))) << printed(run);
        EXPECT_TRUE(hasLine(run, kTextureGood)) << printed(run);
        EXPECT_TRUE(hasLine(run, kNoProblems)) << printed(run);
    }
    // A folder of its own inside the game folder, which no loader reads.
    game.rename(L"scripts\\vehiclefire.asi", L"sa-plugins\\vehiclefire.asi");
    const CheckRun run = runProgram(kCheckProgram, L"--no-pause " + folderArgument(game.path() + L"sa-plugins\\"));
    EXPECT_EQ(run.exitCode, 1u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"PROBLEM  vehiclefire.asi: in sa-plugins\\, version " + kVersion +
                                 L", but no ASI loader here reads sa-plugins\\ *"))
        << printed(run);
}

// The zip unpacked into a folder of its own, far from the game: one problem that says
// where the files belong, and no word about plug-ins that nothing loads.
TEST(InstallCheck, OutsideTheGameSaysWhereTheFilesBelong) {
    // Uses the class for a folder that holds no game. Its parent is the fresh container, so there
    // is no gta_sa.exe above either, and the folder bears a name like that of an unpacked zip.
    GameFolder downloads(L"sa-plugins-1.0.0");
    for (const std::string& plugin : shippedPlugins()) {
        downloads.copyIn(binaryFile(plugin + ".asi"), wide(plugin) + L".asi");
    }
    downloads.copyIn(binaryFile("Gaitwise.ini"), L"Gaitwise.ini");
    downloads.write(L"models\\speedometer.txd", shippedTextureDictionary());
    downloads.copyIn(kCheckProgram, L"sa-plugins-check.exe");
    const CheckRun run = runProgram(downloads.path() + L"sa-plugins-check.exe", L"--no-pause");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"PROBLEM  No gta_sa.exe here or in the folder above: this is not the game folder, *"))
        << printed(run);
    // The three counts together say that the PROBLEM line stands alone. Findings about plug-ins,
    // settings or texture would mislead here, since nothing in this folder is loaded anyway.
    EXPECT_EQ(countLinesStartingWith(run, L"PROBLEM"), 1) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"OK"), 0) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"NOTE"), 0) << printed(run);
}

// Names outside the ANSI code page reach the program and come back in its report unchanged.
TEST(InstallCheck, FolderAndFileNamesOutsideTheAnsiCodePage) {
    // Mixes Latin, Japanese and accented Greek letters, so that a conversion through a classic
    // ANSI code page would lose some of them. Escapes keep the test independent of the encoding of
    // its source.
    const std::wstring name = L"Spiel \u65E5\u672C \u0395\u03BB\u03BB\u03AC\u03B4\u03B1";
    GameFolder game(name);
    installGood(game);
    // The file's extension is a Japanese character, so the names found in the folder are covered
    // as well as the folder given as an argument. An ending that is neither .asi nor one that
    // Windows hides counts as turned off.
    game.copyIn(binaryFile("rainquench.asi"), L"scripts\\rainquench.asi.\u65E7");
    const CheckRun run = runCheck(game);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"sa-plugins-check " + kVersion + L": checking " + game.path())) << printed(run);
    EXPECT_TRUE(hasLine(run, L"NOTE     scripts\\rainquench.asi.\u65E7: turned off by its name; the loader skips it."))
        << printed(run);
}

// Windows finds a file by its 8.3 short name too, so "*.asi" still loads a plug-in whose
// name was changed to end in .asix or .asi_old; one ending in .off it does not.
TEST(InstallCheck, RenamedButStillLoadedByItsShortName) {
    // A short name keeps three letters of the extension, so .asix and .asi_old both become .ASI
    // there. Each gets a fresh folder, as the short name depends on what else lies beside the
    // file.
    for (const std::wstring& renamed : {std::wstring(L"gaitwise.asix"), std::wstring(L"gaitwise.asi_old")}) {
        SCOPED_TRACE(utf8(renamed));
        GameFolder game;
        installGood(game);
        game.rename(L"gaitwise.asi", renamed);
        const std::wstring shortName = shortNameOf(game, renamed);
        // The file system chooses the short name, so the test asks for it instead of spelling it
        // out in the expected line. Where none is made the situation cannot arise, and the test
        // stops with that message.
        ASSERT_FALSE(shortName.empty()) << "the file system makes no short names here";
        const CheckRun run = runCheck(game);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1u) << printed(run);
        EXPECT_TRUE(hasLine(run, L"PROBLEM  " + renamed + L": its name does not end in .asi, but Windows also finds it "
                                                          L"by its short name " +
                                     shortName +
                                     L", so it is still loaded. To turn it off, rename it so that its name ends in "
                                     L".off, such as gaitwise.asi.off."))
            << printed(run);
        // The plug-in still runs under its new name, so its settings are reported as in play, and
        // the line below makes sure that it is not called missing at the same time.
        EXPECT_TRUE(hasLine(run, L"OK       Gaitwise.ini: walking by default is on: *")) << printed(run);
        EXPECT_EQ(countLinesStartingWith(run, L"NOTE     gaitwise.asi: not installed."), 0) << printed(run);
    }
}

// gaitwise.asi reads its own path at any length and Gaitwise.ini through the \\?\ form:
// a long path is no problem, and the settings are read there.
TEST(InstallCheck, LongPluginPathFindsItsSettings) {
    // A folder name of 210 letters, together with the temporary path, the container and the file's
    // name, brings the plug-in's path to 260 characters, the value of MAX_PATH. The length of the
    // temporary path varies, so the assertion below confirms it.
    GameFolder game(std::wstring(210, L'g'));
    installGood(game);
    ASSERT_GE((game.path() + L"gaitwise.asi").size(), 260u);
    const CheckRun run = runCheck(game);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    for (const std::wstring& line : kShippedSettings) EXPECT_TRUE(hasLine(run, L"OK       " + line)) << printed(run);
    EXPECT_TRUE(hasLine(run, kTextureGood)) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"PROBLEM"), 0) << printed(run);
}

// "D:\" on a command line arrives as D:" (its backslash escapes the quote).
TEST(InstallCheck, FolderWithItsLastBackslashBeforeTheQuote) {
    GameFolder game;
    installGood(game);
    // Quotes the path with its last backslash, which folderArgument avoids on purpose. The
    // argument then arrives with a quote as its last character, and the check has to recognise the
    // folder in it; the heading must show the clean path.
    const CheckRun run = runProgram(kCheckProgram, L"--no-pause \"" + game.path() + L"\"");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"sa-plugins-check " + kVersion + L": checking " + game.path())) << printed(run);
}

// A folder whose name holds spaces, given without quotes, arrives as several arguments.
TEST(InstallCheck, FolderWithSpacesWithoutQuotes) {
    GameFolder game(L"GTA San Andreas");
    installGood(game);
    // Without quotes the path reaches the program in pieces: one ending in GTA, then San, then
    // Andreas. The check has to join them with spaces to get the folder back. The last backslash
    // is cut, as a player would type it.
    const std::wstring unquoted = game.path().substr(0, game.path().size() - 1);
    const CheckRun run = runProgram(kCheckProgram, L"--no-pause " + unquoted);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"sa-plugins-check " + kVersion + L": checking " + game.path())) << printed(run);
    // Pieces that are no folder together: the player is told to use quotes.
    const CheckRun missing = runProgram(kCheckProgram, L"--no-pause " + unquoted + L" Definitive");
    ASSERT_TRUE(missing.finished);
    // The pieces do not name a folder even when joined, so this is a command line that cannot be
    // used: 2, apart from the 1 that stands for problems found in a folder.
    EXPECT_EQ(missing.exitCode, 2u) << printed(missing);
    EXPECT_TRUE(hasLine(missing, L"Name one game folder only. A folder whose name holds spaces goes in quotes, such "
                                 L"as \"C:\\Program Files\\GTA San Andreas\"."))
        << printed(missing);
}

TEST(InstallCheck, CommandLinesItCannotUseExitWith2) {
    GameFolder game;
    installGood(game);
    const std::wstring folder = folderArgument(game.path());
    const std::wstring usage = L"Usage: sa-plugins-check.exe [--watch] [--no-pause] [GAME_FOLDER]";
    // The entries cover an unknown option, two folders, a folder that does not exist and a file in
    // place of a folder. The texts for the last two repeat the path, which is why they are put
    // together from game.path().
    const struct {
        std::wstring arguments;
        std::wstring line;
    } commandLines[] = {
        {L"--no-pause --bogus " + folder, L"Unknown option --bogus."},
        {L"--no-pause " + folder + L" " + folder,
         L"Name one game folder only. A folder whose name holds spaces goes in quotes, such as \"C:\\Program "
         L"Files\\GTA San Andreas\"."},
        {L"--no-pause \"" + game.path() + L"no such folder\"", L"Not a folder: " + game.path() + L"no such folder"},
        {L"--no-pause \"" + game.path() + L"gta_sa.exe\"", L"Not a folder: " + game.path() + L"gta_sa.exe"},
    };
    for (const auto& commandLine : commandLines) {
        SCOPED_TRACE(utf8(commandLine.arguments));
        const CheckRun run = runProgram(kCheckProgram, commandLine.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2u) << printed(run);
        EXPECT_TRUE(hasLine(run, commandLine.line)) << printed(run);
        EXPECT_TRUE(hasLine(run, usage)) << printed(run);
        // No folder was checked, so a verdict of either kind would be wrong.
        EXPECT_EQ(countLinesStartingWith(run, L"Verdict"), 0) << printed(run);
    }
}

TEST(InstallCheck, HelpExitsWith0) {
    const CheckRun run = runProgram(kCheckProgram, L"--help");
    ASSERT_TRUE(run.finished);
    // The same usage text is printed as after an unusable command line, but here it was asked for,
    // so the exit code is 0 and not 2.
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"Usage: sa-plugins-check.exe [--watch] [--no-pause] [GAME_FOLDER]")) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"Verdict"), 0) << printed(run);
}

// Reserves most of a process's address space before it runs, a megabyte at a time wherever
// nothing is yet (Wine keeps some of it as reserved for the process's own use, so every
// piece is tried), leaving the first kHole of every kStride free and the place of Wine's
// system libraries, which load after this: small allocations still succeed, one of tens of
// megabytes fails. Returns the bytes reserved.
std::uint64_t leaveOnlySmallHoles(HANDLE process) {
    // Of each 16 MB stride the first 2 MB stay free and 14 MB are taken. The largest gap is the 16
    // MB kept for the system libraries with the 2 MB hole behind it, 18 MB in all, which is well
    // below the 40 MB the test needs.
    constexpr std::uintptr_t kPiece = std::uintptr_t(1) << 20;
    constexpr std::uintptr_t kHole = std::uintptr_t(2) << 20;
    constexpr std::uintptr_t kStride = std::uintptr_t(16) << 20;
    constexpr std::uintptr_t kUserSpaceEnd = 0x7FFF0000;
    constexpr std::uintptr_t kSystemLibraries = 0x7B000000, kSystemLibrariesEnd = 0x7C000000;
    std::uint64_t reserved = 0;
    // Starts at 1 MB, because a base address of 0 would let VirtualAllocEx choose the place
    // itself. The condition looks at the end of a piece, so the last one still lies below
    // kUserSpaceEnd.
    for (std::uintptr_t piece = kPiece; piece + kPiece <= kUserSpaceEnd; piece += kPiece) {
        // The remainder picks out the holes: at 16 MB and 17 MB it is 0 and 1 MB, below kHole, so
        // they stay free, and 18 MB to 31 MB are reserved. The second half of the condition spares
        // the range for the system libraries.
        if (piece % kStride < kHole || (piece >= kSystemLibraries && piece < kSystemLibrariesEnd)) continue;
        // A piece with something in it makes the call fail; it is not counted, and the loop goes
        // on with the next. Reserving takes addresses without committing memory, so gigabytes can
        // be taken up without using that much RAM.
        if (VirtualAllocEx(process, reinterpret_cast<void*>(piece), kPiece, MEM_RESERVE, PAGE_NOACCESS)) {
            reserved += kPiece;
        }
    }
    return reserved;
}

// A check that stops on an error of its own (here, memory for a texture dictionary of
// megabytes) says so and exits with 1: it never claims there is no problem.
TEST(InstallCheck, StoppedByAnUnexpectedErrorExitsWith1) {
    GameFolder game;
    installGood(game);
    // Forty megabytes, more than the largest gap that leaveOnlySmallHoles leaves, so one buffer
    // for the whole file cannot be had. The content is of no interest, as the check is not meant
    // to get as far as reading its structure.
    game.write(L"models\\speedometer.txd", std::string(std::size_t(40) << 20, 'x'));
    std::uint64_t reserved = 0;
    // The reservation happens in the callback, while the new process has not yet run an
    // instruction. Later its own libraries and heap would already have spread over the address
    // space, and the holes would be less predictable.
    const CheckRun run = runProgram(kCheckProgram, L"--no-pause " + folderArgument(game.path()), CREATE_NO_WINDOW,
                                    [&](HANDLE process) { reserved = leaveOnlySmallHoles(process); });
    // At least a gigabyte has to be taken. If the reservation failed, the check would read the
    // large file normally, and the run would show nothing about an error of its own.
    ASSERT_GT(reserved, std::uint64_t(1) << 30) << "cannot reserve the program's memory";
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"The check stopped early: *")) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"Verdict"), 0) << printed(run);
}

// It reads only: a good installation and a broken one are left exactly as they were.
TEST(InstallCheck, ChangesNothingInTheFolder) {
    // Runs once on a good and once on a broken installation, since reporting problems takes other
    // paths through the check than reporting none, and neither may write.
    for (const bool broken : {false, true}) {
        GameFolder game;
        installGood(game);
        if (broken) {
            // Three kinds of damage in one folder: a hidden extension, an unreadable texture and
            // an empty executable. These are findings for which the report advises renaming or
            // replacing a file, and that has to remain advice.
            game.rename(L"gaitwise.asi", L"scripts\\gaitwise.asi.txt");
            game.write(L"models\\speedometer.txd", "damaged");
            game.write(L"gta_sa.exe", "");
        }
        // Taken after the folder was broken, so that a difference can come from the check's run
        // and not from the test's own changes.
        const auto before = game.snapshot();
        const CheckRun run = runCheck(game);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, broken ? 1u : 0u) << printed(run);
        EXPECT_EQ(game.snapshot(), before);
    }
}

// Without --no-pause and without a console of its own (started from a prompt, or as here
// from another program), it does not wait for Enter.
TEST(InstallCheck, DoesNotWaitWithoutAConsoleOfItsOwn) {
    GameFolder game;
    installGood(game);
    // DETACHED_PROCESS leaves the program without a console. --no-pause is left out on purpose, so
    // the decision not to wait has to be the program's own; if it did wait, the run would not
    // finish within the time limit.
    const CheckRun run = runProgram(kCheckProgram, folderArgument(game.path()), DETACHED_PROCESS);
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, 0u) << printed(run);
    EXPECT_EQ(countLinesStartingWith(run, L"Press Enter"), 0) << printed(run);
}

// Folders linked into themselves and into the game folder (made by the test set-up on the
// Linux side): it looks into each named folder once, so a loop cannot hold it. scripts\ is
// the game folder itself here, so each plug-in lies in two folders.
TEST(InstallCheck, FoldersThatLinkBackDoNotHoldItUp) {
    const std::wstring folder = binaryFile(LINKED_GAME_FOLDER_FROM_BINARIES);
    // The folder's path is joined from the binaries' folder and a setting of the build; the full
    // form is what the report and the file functions then work with. It comes back without a
    // trailing backslash, which is added below.
    wchar_t full[MAX_PATH];
    GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr);
    // The tag selects the constructor that leaves the folder in place when the test ends. Files
    // from an earlier run may therefore still be there, and the copies below simply replace them.
    GameFolder game(GameFolder::Existing{}, std::wstring(full) + L"\\");
    game.copyIn(kGameExecutable, L"gta_sa.exe");
    game.copyIn(binaryFile("stand_in_loader.dll"), L"dinput8.dll");
    game.copyIn(binaryFile("vehiclefire.asi"), L"vehiclefire.asi");
    const CheckRun run = runCheck(game);
    // That the run ends at all is the main point: a search that went round the links would keep
    // going until the time limit ends the program.
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, 1u) << printed(run);
    EXPECT_TRUE(hasLine(run, L"PROBLEM  vehiclefire.asi would be loaded twice, as vehiclefire.asi (version " + kVersion +
                                 L") and scripts\\vehiclefire.asi (version " + kVersion + L"). *"))
        << printed(run);
    EXPECT_TRUE(hasLine(run, L"Verdict: *")) << printed(run);
}

// ---- The shipped file -----------------------------------------------------------------

// Players drop it alone into the game folder: no runtime DLL may be needed beside it, and
// its properties say what it is and which version, like the plug-ins'.
TEST(ShippedCheckProgram, ImportsOnlySystemLibrariesAndCarriesTheProjectVersion) {
    // The function for plug-in libraries serves for the program too, since a DLL and an EXE share
    // the PE format.
    const sim::PeSummary summary = sim::inspectLibrary(sim::binaryFolder() + "sa-plugins-check.exe");
    ASSERT_FALSE(summary.importedLibraries.empty());
    // Taken by value, because the copy is put in lower case in place. Import names come in
    // differing case, such as KERNEL32.dll, and the comparison below is exact.
    for (std::string library : summary.importedLibraries) {
        // The lambda takes an unsigned char because tolower is not defined for negative values,
        // which a plain char of 0x80 or more could be.
        std::transform(library.begin(), library.end(), library.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        EXPECT_TRUE(library == "kernel32.dll" || library == "msvcrt.dll") << library;
    }
    ASSERT_TRUE(summary.version.has_value()) << "no version resource";
    const sim::VersionResource& version = *summary.version;
    constexpr std::uint32_t kFileTypeApplication = 1;  // VFT_APP
    EXPECT_EQ(version.signature, 0xFEEF04BDu);
    EXPECT_EQ(version.fileType, kFileTypeApplication);
    // All four numbers start at 0 and three are read from the text, so version 1.2.3 is compared
    // as 1, 2, 3, 0 with the fixed part of the resource.
    std::array<std::uint16_t, 4> projectVersion{};
    std::sscanf(PROJECT_VERSION, "%hu.%hu.%hu", &projectVersion[0], &projectVersion[1], &projectVersion[2]);
    EXPECT_EQ(version.fileVersion, projectVersion);
    EXPECT_EQ(version.productVersion, projectVersion);
    // Gives a missing string the text <missing>, so a failed comparison says what is wrong, and
    // the end iterator is not dereferenced.
    const auto text = [&](const char* key) {
        const auto found = version.strings.find(key);
        return found == version.strings.end() ? std::string("<missing>") : found->second;
    };
    EXPECT_EQ(text("ProductName"), PLUGIN_PRODUCT_NAME);
    EXPECT_EQ(text("FileDescription"), CHECK_DESCRIPTION);
    EXPECT_EQ(text("FileVersion"), PROJECT_VERSION);
    EXPECT_EQ(text("OriginalFilename"), "sa-plugins-check.exe");
}

// Windows takes a 32-bit program without a manifest whose file name or version strings
// hold one of these words, in any case and inside any word ("instal" in "installation"),
// for an installer and asks for administrator rights to start it.
TEST(ShippedCheckProgram, NothingAboutItLooksLikeAnInstaller) {
    const std::string name = "sa-plugins-check.exe";
    const sim::PeSummary summary = sim::inspectLibrary(sim::binaryFolder() + name);
    ASSERT_TRUE(summary.version.has_value()) << "no version resource";
    // Pairs a label with a text, so that a failure can tell whether the file name or which version
    // string holds the word.
    std::vector<std::pair<std::string, std::string>> texts{{"file name", name}};
    for (const auto& [key, value] : summary.version->strings) texts.emplace_back(key, value);
    // Guards against passing for want of data: nine entries are the file name and at least eight
    // strings of the version resource. With an empty resource the loop below would find no
    // forbidden word and prove nothing.
    ASSERT_GE(texts.size(), 9u) << "the version resource's strings were not read";
    // Copies the pair, so that putting the text in lower case leaves the list as it is. The words
    // below are in lower case for the same comparison.
    for (auto [what, text] : texts) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        for (const char* word : {"instal", "setup", "update", "patch"}) {
            EXPECT_EQ(text.find(word), std::string::npos) << what << " holds \"" << word << "\": " << text;
        }
    }
}

// ---- The watch --------------------------------------------------------------------------
// sa-plugins-check.exe --watch starts the stand-in game (tests/installcheck/watch_game.c, as
// gta_sa.exe), which imports the tests' own loader watch_loader.dll: it loads the *.asi files
// of the current folder inside its DllMain, as the dinput8.dll kind does, under a name of its
// own, so that Wine never puts one of its libraries in its place.

// The programs running from `folder` (a path ending in '\').
std::vector<DWORD> processesIn(const std::wstring& folder) {
    // Goes through a snapshot of the running processes and keeps those whose program file lies
    // below the folder. The folder's trailing backslash matters: without it D:\game would also
    // match a program in D:\game2. If no snapshot can be made, the list is empty.
    std::vector<DWORD> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW refuses a structure whose dwSize is not set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        // A process that has just ended or that this account may not open gives no handle; it is
        // passed over, and the search goes on.
        if (!process) continue;
        wchar_t path[32768];
        // Goes in as the size of the buffer in characters and comes back as the length of the
        // path, which the comparison below uses.
        DWORD length = 32768;
        // Compares the first folder.size() characters of the path, or fewer when the path is
        // shorter; it then differs from the folder in length and does not match. The comparison
        // goes by character values and ignores case, as Windows file names do.
        if (QueryFullProcessImageNameW(process, 0, path, &length) &&
            CompareStringOrdinal(path, int(std::min<std::size_t>(length, folder.size())), folder.c_str(),
                                 int(folder.size()), TRUE) == CSTR_EQUAL) {
            found.push_back(entry.th32ProcessID);
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

// Ends the stand-ins a failing watch left running, so that a failure ends the test instead of
// holding it up; they are the ones this test started.
void endLeftovers(const std::vector<DWORD>& left) {
    for (const DWORD id : left) {
        const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        // A process that ended since it was listed can no longer be opened, and there is nothing
        // left to end.
        if (!process) continue;
        TerminateProcess(process, 99);
        // TerminateProcess returns before the process is gone. The wait of at most 5 s lets it
        // release its program file, which could not be deleted with the folder otherwise;
        // SYNCHRONIZE above is the right needed for waiting.
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

// A good installation whose gta_sa.exe is the stand-in game `game`, with its loader.
void installForWatch(GameFolder& folder, const std::string& game = "watch_game.exe") {
    installGood(folder);
    folder.remove(L"dinput8.dll");
    folder.copyIn(binaryFile(game), L"gta_sa.exe");
    folder.copyIn(binaryFile("watch_loader.dll"), L"watch_loader.dll");
}

// `pattern` is the whole line, where each '*' stands for any text.
bool matchesPattern(const std::wstring& line, const std::wstring& pattern) {
    // Takes the pattern apart at its stars, left to right. One position marks the first character
    // of the line not yet used, the other the start of the next piece. For a*c and the line abc, a
    // matches at 0, the used part ends at 1, and c is then compared with the end of the line.
    std::size_t at = 0, from = 0;
    bool first = true;
    for (;;) {
        const std::size_t star = pattern.find(L'*', from);
        const std::wstring piece = pattern.substr(from, star == std::wstring::npos ? std::wstring::npos : star - from);
        if (star == std::wstring::npos) {
            // No star at all: the line has to equal the pattern.
            if (first) return line == piece;
            // The piece behind the last star has to end the line. The length test keeps it from
            // using characters twice: ab*b does not match ab, as 2 is less than 2 + 1. A pattern
            // that ends in a star has an empty last piece, which fits any end.
            return line.size() >= at + piece.size() &&
                   line.compare(line.size() - piece.size(), piece.size(), piece) == 0;
        }
        // The first piece has to stand at the beginning of the line; later ones may follow
        // anywhere behind the used part. Taking the earliest place is enough, since it leaves the
        // most text for the pieces still to come, so no second try is needed.
        const std::size_t found = first ? (line.compare(0, piece.size(), piece) == 0 ? 0 : std::wstring::npos)
                                        : line.find(piece, at);
        if (found == std::wstring::npos) return false;
        at = found + piece.size();
        from = star + 1;
        first = false;
    }
}

// Like hasLine, but with stars anywhere in the pattern, which the watch's lines need for times and
// short names in the middle of a sentence.
bool printsLine(const CheckRun& run, const std::wstring& pattern) {
    return std::any_of(run.lines.begin(), run.lines.end(),
                       [&](const std::wstring& line) { return matchesPattern(line, pattern); });
}

const std::wstring kStarting = L"Starting gta_sa.exe for a few seconds to watch it load ...";
// The star stands for the loading time, which differs from run to run. The 2.0 s behind it are the
// watch's fixed time of quiet, so they are spelled out.
const std::wstring kSettled =
    L"OK       gta_sa.exe started and had finished loading after * s; this check ended it 2.0 s later.";
// Stands in full, since the tests compare it with whole lines and look up its position in the
// report.
const std::wstring kOffer =
    L"Press W and Enter to start the game for a few seconds and watch what it loads; Enter alone closes this window.";

std::wstring changesInPlace(const std::wstring& plugin, const std::wstring& where = L"the game folder") {
    return L"OK       " + plugin + L".asi: loaded from " + where + L"; its changes to the game are in place" +
           (plugin == L"speedometer"
                ? L" (the two texts it moves are changed once the game starts drawing, which it had not yet)."
                : L".");
}

// One line per shipped plug-in, for installations in which the whole set lies in the game folder
// and takes effect.
std::vector<std::wstring> everyPluginInPlace() {
    std::vector<std::wstring> lines;
    for (const std::string& plugin : shippedPlugins()) lines.push_back(changesInPlace(wide(plugin)));
    return lines;
}

// Takes the first list by value and returns it lengthened, so that calls can be nested inside the
// table's initialisers, where statements are not possible.
std::vector<std::wstring> with(std::vector<std::wstring> lines, const std::vector<std::wstring>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

struct WatchCase {
    // Names the test and is also the key under which outcomes() keeps the run. Two cases of the
    // same name would share one entry, so it has to be unique, and gtest allows letters, digits
    // and underscores.
    const char* name;
    const char* game;                          // the stand-in copied in as gta_sa.exe
    std::function<void(GameFolder&)> arrange;  // changes the installation
    // Covers the file report and the watch together: 1 when either of them prints a PROBLEM line.
    DWORD exitCode;
    std::vector<std::wstring> lines;        // each printed (matchesPattern)
    std::vector<std::wstring> absent = {};  // no line matches any of these
};

void PrintTo(const WatchCase& check, std::ostream* out) { *out << check.name; }

const WatchCase kWatchCases[] = {
    {"EachPluginLoadedAndPatched", "watch_game.exe", [](GameFolder&) {}, 0,
     with({kStarting, kSettled}, with(everyPluginInPlace(), {kNoProblems})), {L"PROBLEM*", L"NOTE*"}},
    {"EverySwitchOfGaitwiseOn", "watch_game.exe",
     [](GameFolder& game) {
         // Moves five settings away from the game's own values together. The next case sets the
         // walking pace alone, so the watch has to recognise the changes both when the whole set
         // is in use and when a part of it is.
         game.write(L"Gaitwise.ini", "[MoveAnims]\nWalkByDefault=1\nWalkSpeed=0.6\nFixForcedWalkSprint=1\n"
                                     "BlendProgress=2\nAnimBlendSpeed=2\n");
     },
     0, {changesInPlace(L"gaitwise"), kNoProblems}},
    {"WalkSpeedAlone", "watch_game.exe",
     [](GameFolder& game) { game.write(L"Gaitwise.ini", "[MoveAnims]\nWalkByDefault=0\nWalkSpeed=0.6\n"); }, 0,
     {changesInPlace(L"gaitwise"), kNoProblems}},
    {"NoSettingsFile", "watch_game.exe", [](GameFolder& game) { game.remove(L"Gaitwise.ini"); }, 0,
     {L"NOTE     gaitwise.asi: loaded from the game folder; it changes nothing, as it finds no Gaitwise.ini beside "
      L"it (see above).",
      changesInPlace(L"vehiclefire")}},
    {"SettingsThatChangeNothing", "watch_game.exe",
     [](GameFolder& game) { game.write(L"Gaitwise.ini", "[MoveAnims]\nWalkByDefault=0\n"); }, 0,
     {L"NOTE     gaitwise.asi: loaded from the game folder; it changes nothing, as its Gaitwise.ini keeps everything "
      L"as in the game."}},
    {"SwitchThatTurnsGaitwiseOff", "watch_game.exe",
     [](GameFolder& game) { game.write(L"Gaitwise.ini", "[MoveAnims]\nWalkByDefault = yes\n"); }, 1,
     {L"NOTE     gaitwise.asi: loaded from the game folder, but it changes nothing: a switch in its Gaitwise.ini is "
      L"not a whole number (see above)."}},
    {"PluginsInScriptsAreNeverLoaded", "watch_game.exe",
     [](GameFolder& game) {
         for (const std::string& plugin : shippedPlugins()) {
             game.rename(wide(plugin) + L".asi", L"scripts\\" + wide(plugin) + L".asi");
         }
         game.rename(L"Gaitwise.ini", L"scripts\\Gaitwise.ini");
     },
     1,
     {kSettled,
      L"PROBLEM  scripts\\gaitwise.asi: the game never loaded it, so it does nothing. Move it and its Gaitwise.ini "
      L"into the game folder, where every ASI loader looks for plug-ins.",
      L"PROBLEM  scripts\\speedometer.asi: the game never loaded it, so it does nothing. Move it into the game "
      L"folder, where every ASI loader looks for plug-ins.",
      L"PROBLEM  scripts\\rainquench.asi: the game never loaded it, so it does nothing. *",
      L"PROBLEM  scripts\\vehiclefire.asi: the game never loaded it, so it does nothing. *",
      // The file report's four lines foretold it, one a plug-in; the watch confirms each.
      L"PROBLEM  gaitwise.asi: in scripts\\, version *, but no ASI loader here reads scripts\\ *",
      L"Verdict: 8 problems found. *"},
     {L"*: loaded from*"}},
    {"OtherVersion", "watch_game_other_version.exe", [](GameFolder&) {}, 1,
     {L"PROBLEM  gta_sa.exe is not version 1.0 US *", kSettled,
      L"NOTE     gaitwise.asi: loaded from the game folder, but it changes nothing: gta_sa.exe is not version 1.0 US "
      L"(see above).",
      L"NOTE     speedometer.asi: loaded from the game folder, but it changes nothing: gta_sa.exe is not version 1.0 "
      L"US (see above).",
      L"NOTE     rainquench.asi: loaded from the game folder, but it changes nothing: *",
      L"NOTE     vehiclefire.asi: loaded from the game folder, but it changes nothing: *",
      L"Verdict: 1 problem found. *"}},
    {"CopyUnderAnotherName", "watch_game.exe",
     [](GameFolder& game) { game.copyIn(binaryFile("gaitwise.asi"), L"gaitwise (1).asi"); }, 1,
     {L"PROBLEM  gaitwise.asi was loaded twice: gaitwise* from the game folder and gaitwise* from the game folder. "
      L"Keep one of them and delete the others.",
      L"OK       gaitwise*.asi: loaded from the game folder; its changes to the game are in place."}},
    {"RenamedButStillLoadedByItsShortName", "watch_game.exe",
     [](GameFolder& game) { game.rename(L"gaitwise.asi", L"gaitwise.asix"); }, 1,
     {L"PROBLEM  gaitwise.asix: its name does not end in .asi, but Windows also finds it by its short name *, so it "
      L"is still loaded. *",
      L"OK       gaitwise.asix: loaded from the game folder; its changes to the game are in place."}},
    {"AnotherModChangesAPlaceAfterIt", "watch_game.exe",
     [](GameFolder& game) { game.copyIn(binaryFile("watch_other_mod.dll"), L"othermod.asi"); }, 1,
     {L"NOTE     othermod.asi: loaded from the game folder; not one of these plug-ins.",
      L"PROBLEM  vehiclefire.asi: loaded from the game folder, but another library changed the same places of the "
      L"game after it: othermod.asi (in the game folder) at 0x6A710E, so vehiclefire.asi may not work there. If it "
      L"does not work in play, keep only one of the two.",
      changesInPlace(L"rainquench")}},
    {"UnloadedAgain", "watch_game_unloads.exe", [](GameFolder&) {}, 1,
     {L"PROBLEM  vehiclefire.asi (from the game folder) was loaded and unloaded again while the game started, so it "
      L"does nothing in play. Start the game without the program that unloads it (a mod manager or another loader).",
      changesInPlace(L"gaitwise")},
     {L"*vehiclefire.asi: loaded*", L"*never loaded*"}},
    {"ExitsAtOnce", "watch_game_exits.exe", [](GameFolder&) {}, 0,
     {L"NOTE     gta_sa.exe ended by itself * s after the start, with exit code 3, before it had finished loading; by "
      L"then it had loaded *gaitwise.asi*",
      L"NOTE     gta_sa.exe ended by itself *rainquench.asi*", L"NOTE     gta_sa.exe ended by itself *speedometer.asi*",
      L"NOTE     gta_sa.exe ended by itself *vehiclefire.asi*",
      L"NOTE     Some copy protections end the game when a program watches it start: if the game runs when you start "
      L"it yourself, that is what happened here, and the file report above still stands.",
      kNoProblems},
     {L"*never loaded*", L"*: loaded from*", kSettled}},
    {"StopsWithAnError", "watch_game_crashes.exe", [](GameFolder&) {}, 1,
     {L"PROBLEM  gta_sa.exe stopped with an error * s after the start (exception 0xC0000005 in gta_sa.exe), before it "
      L"had finished loading; by then it had loaded *. Take the .asi files out one at a time, starting the game "
      L"after each, to find the one it stops with."}},
    {"TakesAnExceptionInItsOwnHandler", "watch_game_handles_exception.exe",
     [](GameFolder& game) { game.rename(L"vehiclefire.asi", L"late\\vehiclefire.asi"); }, 0,
     {kSettled, changesInPlace(L"vehiclefire", L"late\\"), changesInPlace(L"gaitwise")},
     {L"*stopped with an error*"}},
    {"KeepsLoadingPastTheLimit", "watch_game_keeps_loading.exe",
     [](GameFolder& game) { game.copyIn(binaryFile("stand_in_loader.dll"), L"watch_library.dll"); }, 0,
     with({L"NOTE     gta_sa.exe was still loading libraries 20.0 s after the start; this check ended it then and "
           L"looked at what it had loaded by that time."},
          everyPluginInPlace()),
     {kSettled}},
    {"NoExecutable", "watch_game.exe", [](GameFolder& game) { game.remove(L"gta_sa.exe"); }, 1,
     {L"NOTE     The watch cannot start the game: there is no game executable here that this check can read (see "
      L"above)."},
     {kStarting}},
    {"ExecutableThatCannotStart", "watch_game.exe",
     [](GameFolder& game) { game.write(L"gta_sa.exe", readBinaryFile("watch_game.exe").substr(0, 1024)); }, 1,
     {L"OK       gta_sa.exe: version 1.0 US.", kStarting,
      L"PROBLEM  gta_sa.exe cannot be started to watch it (*); the file report above still stands. Start the game "
      L"once as you usually do: if Windows refuses it there too, reinstall it."}},
};

// Every case runs at once, each in its own folder, since each takes the watch's 2 s of quiet
// (and one its 20 s limit); the cases then look at their own run.
class WatchCaseTest : public ::testing::TestWithParam<WatchCase> {
public:
    // What one run leaves for its test to look at. It is filled in SetUpTestSuite and merely read
    // by the tests.
    struct Outcome {
        CheckRun run;
        std::vector<DWORD> left;  // processes still running from the game folder afterwards
        // Taken before and after the run. Equal snapshots show that neither the check nor the game
        // it started left a trace in the folder.
        std::map<std::wstring, std::pair<std::uint64_t, std::uint64_t>> before, after;
    };

    // Works in three rounds: lay out the folders, run the checks side by side, then look at what
    // they left. gtest calls it once before the first case of the suite, so even a single case
    // picked by a filter waits for the whole table.
    static void SetUpTestSuite() {
        // Owns the folders until this function ends and deletes them then; the tests work from
        // outcomes() and do not touch the disk. The pointers are needed because GameFolder can be
        // neither copied nor moved.
        std::vector<std::unique_ptr<GameFolder>> folders;
        for (const WatchCase& check : kWatchCases) {
            folders.push_back(std::make_unique<GameFolder>());
            installForWatch(*folders.back(), check.game);
            check.arrange(*folders.back());
            // Also creates the entry for this case, while there is still one thread. The threads
            // below then find existing keys, so the map's structure does not change under them,
            // and each writes to an entry of its own.
            outcomes()[check.name].before = folders.back()->snapshot();
        }
        std::vector<std::thread> runs;
        for (std::size_t i = 0; i < std::size(kWatchCases); ++i) {
            // The index is captured by value, because the loop moves on while the thread starts.
            // The folders may be captured by reference, since the threads are joined before the
            // vector goes out of scope.
            runs.emplace_back([i, &folders] {
                outcomes()[kWatchCases[i].name].run =
                    runProgram(kCheckProgram, L"--watch --no-pause " + folderArgument(folders[i]->path()));
            });
        }
        // Waits for all runs before a folder is looked at. The join is also required by
        // std::thread: destroying one that is still joinable ends the whole program.
        for (std::thread& run : runs) run.join();
        for (std::size_t i = 0; i < std::size(kWatchCases); ++i) {
            Outcome& outcome = outcomes()[kWatchCases[i].name];
            // The processes are recorded first, so that the test can still fail on them, and ended
            // next. Both come before the folders are deleted, as the file of a running program
            // cannot be removed.
            outcome.left = processesIn(folders[i]->path());
            endLeftovers(outcome.left);
            outcome.after = folders[i]->snapshot();
        }
    }

    // Built on first use and kept until the program ends, which is how the results get from
    // SetUpTestSuite to the tests, each of which runs in an object of its own.
    static std::map<std::string, Outcome>& outcomes() {
        static std::map<std::string, Outcome> all;
        return all;
    }
};

TEST_P(WatchCaseTest, PrintsItsLinesAndLeavesNoGameRunning) {
    const WatchCase& check = GetParam();
    // Uses at, which throws for an unknown name; operator[] would create an empty outcome and is
    // not available on a const result anyway.
    const Outcome& outcome = outcomes().at(check.name);
    const CheckRun& run = outcome.run;
    ASSERT_TRUE(run.finished) << printed(run);
    EXPECT_EQ(run.exitCode, check.exitCode) << printed(run);
    for (const std::wstring& line : check.lines) {
        EXPECT_TRUE(printsLine(run, line)) << utf8(line) << "\n" << printed(run);
    }
    for (const std::wstring& line : check.absent) {
        EXPECT_FALSE(printsLine(run, line)) << utf8(line) << "\n" << printed(run);
    }
    EXPECT_TRUE(outcome.left.empty()) << outcome.left.size() << " processes of the game still run\n" << printed(run);
    // The game is ended while it starts: nothing of its folder is written.
    EXPECT_EQ(outcome.after, outcome.before);
    // One verdict at the end, over the file report and the watch.
    const int problems = countLinesStartingWith(run, L"PROBLEM  ");
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(countLinesStartingWith(run, L"Verdict: "), 1) << printed(run);
    EXPECT_EQ(run.lines.back(), problems == 0 ? std::wstring(kNoProblems)
                                              : L"Verdict: " + std::to_wstring(problems) +
                                                    (problems == 1 ? L" problem" : L" problems") +
                                                    L" found. Fix the lines marked PROBLEM, then run this check again.")
        << printed(run);
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchCaseTest, ::testing::ValuesIn(kWatchCases),
                         [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

// A program started with its output captured and `input` on its standard input, which it
// reads until the end; the test may look at it while it runs.
class RunningProgram {
public:
    // Starts the program with two pipes. One carries the input and is closed after it, so the
    // program meets the end of its input; the other collects standard output and error together,
    // read by a thread while the test goes on. If the program does not start, the constructor
    // throws.
    RunningProgram(const std::wstring& program, const std::wstring& arguments, const std::string& input) {
        // TRUE makes the pipes' handles inheritable, without which the child could not use them as
        // its standard handles.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE inputRead = nullptr, inputWrite = nullptr, outputWrite = nullptr;
        CreatePipe(&inputRead, &inputWrite, &inherit, 0);
        // Takes the test's own end out of the inheritance. A child that held the write end of its
        // own input would keep that pipe open, and its reads would not come to an end. The read
        // end of the output gets the same treatment below.
        SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
        CreatePipe(&output_, &outputWrite, &inherit, 0);
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead;
        startup.hStdOutput = outputWrite;
        startup.hStdError = outputWrite;
        // The quoted program name comes first, because a program takes the first part of the
        // command line as its own name. CreateProcessW may write into this buffer, so it has to be
        // a string of its own that is not const.
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        // A console of its own without a window: what a double-click gives it.
        const bool started = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                            nullptr, nullptr, &startup, &process_);
        // The child has its own copies of these two ends by now. If this process kept the write
        // end of the output open, the reader thread would wait on after the child's exit, and
        // joining it would not return.
        CloseHandle(inputRead);
        CloseHandle(outputWrite);
        if (!started) throw std::runtime_error("cannot start " + utf8(program));
        DWORD written = 0;
        // Written before the reader thread starts, which works because the answers are a few bytes
        // and fit into the pipe's buffer.
        WriteFile(inputWrite, input.data(), DWORD(input.size()), &written, nullptr);
        // Closing the write end gives the program the end of its input after the answer; with an
        // empty answer it meets the end at once.
        CloseHandle(inputWrite);
        // Reads while the program runs, since a full pipe would stop it in the middle of its
        // output. From here until the join, the collected text belongs to this thread.
        reader_ = std::thread([this] {
            char chunk[4096];
            // ReadFile fails once the last write end of the pipe is closed and its data is used
            // up, which ends the loop.
            for (DWORD got = 0; ReadFile(output_, chunk, sizeof chunk, &got, nullptr) && got > 0;) {
                text_.append(chunk, got);
            }
        });
    }
    // The order matters. The program has to be ended first, as its open end of the pipe keeps the
    // reader waiting; then the reader is joined, and just after that the pipe is closed under it.
    // When finish has run before, the reader is no longer joinable and that step is skipped.
    ~RunningProgram() {
        if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 99);
        if (reader_.joinable()) reader_.join();
        CloseHandle(output_);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }

    DWORD id() const { return process_.dwProcessId; }
    HANDLE handle() const { return process_.hProcess; }

    // Waits up to `milliseconds` for it to end; its lines and exit code.
    CheckRun finish(DWORD milliseconds = 60000) {
        // To be called once, since it joins the reader thread. When the time runs out the program
        // is ended and finished stays false, but the lines printed so far are still returned, so
        // that a failure can show them.
        CheckRun run;
        run.finished = WaitForSingleObject(process_.hProcess, milliseconds) == WAIT_OBJECT_0;
        if (!run.finished) TerminateProcess(process_.hProcess, 99);
        // Has to come before the text is used: the program may have ended while its last output
        // was still in the pipe, and the join makes sure that the thread has stored it.
        reader_.join();
        GetExitCodeProcess(process_.hProcess, &run.exitCode);
        run.lines = sim::linesOf(text_);
        return run;
    }

private:
    PROCESS_INFORMATION process_{};
    // The test's end of the output pipe. The reader thread uses it until the pipe runs dry; the
    // destructor closes it.
    HANDLE output_ = nullptr;
    std::thread reader_;
    // Filled by the reader thread without a lock, so it may be read after the join and not before.
    std::string text_;
};

// Double-clicked (a console of its own, no --no-pause): after the file report it offers the
// watch in one line, and starts nothing unless the answer is W.
TEST(WatchOffer, StartsNothingWithoutTheChoice) {
    GameFolder game;
    installForWatch(game);
    // The answers are the end of input at once, Enter alone, another letter, and a word that
    // begins with w. The last shows that W has to stand alone: a test of the first letter would
    // start the game here.
    for (const std::string& answer : {std::string(""), std::string("\r\n"), std::string("x\r\n"),
                                      std::string("watch\r\n")}) {
        SCOPED_TRACE("answer " + answer);
        // Passes neither --watch nor --no-pause, as the offer is made to a player who has just
        // double-clicked the program. RunningProgram provides the console of its own that belongs
        // to that situation.
        RunningProgram program(kCheckProgram, folderArgument(game.path()), answer);
        const CheckRun run = program.finish();
        ASSERT_TRUE(run.finished) << printed(run);
        EXPECT_EQ(run.exitCode, 0u) << printed(run);
        ASSERT_FALSE(run.lines.empty());
        // The offer is the last line: then the window closes, without asking for Enter again.
        EXPECT_EQ(run.lines.back(), kOffer) << printed(run);
        EXPECT_FALSE(printsLine(run, kStarting)) << printed(run);
        // Looked at after the check has ended, so a game that was started against the answer and
        // left running would be seen. It is then ended, so the next answer begins without it.
        const std::vector<DWORD> left = processesIn(game.path());
        EXPECT_TRUE(left.empty()) << "the game still runs";
        endLeftovers(left);
    }
}

TEST(WatchOffer, WAndEnterStartTheWatch) {
    GameFolder game;
    installForWatch(game);
    // A capital W with a Windows line end and a small one with a bare line feed: neither letter
    // case nor line end may make a difference.
    for (const std::string& answer : {std::string("W\r\n"), std::string("w\n")}) {
        SCOPED_TRACE("answer " + answer);
        RunningProgram program(kCheckProgram, folderArgument(game.path()), answer);
        const CheckRun run = program.finish();
        ASSERT_TRUE(run.finished) << printed(run);
        EXPECT_EQ(run.exitCode, 0u) << printed(run);
        // Positions are needed here, not just presence, because the game may be started after the
        // question and not before it. The offer has to be found before its position can be
        // compared.
        const auto offer = std::find(run.lines.begin(), run.lines.end(), kOffer);
        const auto starting = std::find(run.lines.begin(), run.lines.end(), kStarting);
        ASSERT_NE(offer, run.lines.end()) << printed(run);
        EXPECT_GT(starting, offer) << printed(run);
        EXPECT_TRUE(printsLine(run, kSettled)) << printed(run);
        for (const std::wstring& line : everyPluginInPlace()) EXPECT_TRUE(printsLine(run, line)) << printed(run);
        // The file report's verdict, then the one over both, last (it would then wait for
        // Enter, which it asks for only from a console input).
        EXPECT_EQ(countLinesStartingWith(run, kNoProblems), 2) << printed(run);
        EXPECT_EQ(run.lines.back(), kNoProblems) << printed(run);
        const std::vector<DWORD> left = processesIn(game.path());
        EXPECT_TRUE(left.empty()) << "the game still runs";
        endLeftovers(left);
    }
}

// Ctrl+C in the check-up's window during the watch ends the game too; so does the check-up
// ending in any other way, killed outright among them.
TEST(Watch, EndingTheCheckUpEndsTheGame) {
    // The two ways differ in what the check can still do: on Ctrl+C it gets a chance to react,
    // when killed it gets none. Each uses a new game folder, so processes of one turn are not
    // taken for those of the other.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "Ctrl+C");
        GameFolder game;
        installForWatch(game);
        RunningProgram program(kCheckProgram, L"--watch --no-pause " + folderArgument(game.path()), "");
        // Waits until a process runs from the game folder, 30 s at the longest; ending the check
        // before the game exists would prove nothing. The check itself runs from the build's
        // folder and is not counted.
        const DWORD deadline = GetTickCount() + 30000;
        while (processesIn(game.path()).empty() && GetTickCount() < deadline) Sleep(20);
        ASSERT_FALSE(processesIn(game.path()).empty()) << "the game did not start";
        if (killed) {
            // None of the check's own code runs after this, so the end of the game cannot depend
            // on its clean-up.
            TerminateProcess(program.handle(), 9);
        } else {
            // A console control event goes to the console of the program that sends it, and the
            // test does not share the check's console. A helper is therefore started with the
            // check's process id.
            const CheckRun pressed =
                runProgram(binaryFile("watch_ctrl_c.exe"), std::to_wstring(program.id()));
            ASSERT_EQ(pressed.exitCode, 0u) << "Ctrl+C was not sent";
        }
        // Allows 10 s for the check to end. A check that went on watching would reach its verdict,
        // and the count below looks for that.
        const CheckRun run = program.finish(10000);
        ASSERT_TRUE(run.finished) << printed(run);
        EXPECT_EQ(countLinesStartingWith(run, L"Verdict"), 0) << "the watch ran to its end\n" << printed(run);
        // The game may end a moment after the check, so it gets up to 5 s before a process still
        // running counts as a failure.
        const DWORD gone = GetTickCount() + 5000;
        while (!processesIn(game.path()).empty() && GetTickCount() < gone) Sleep(20);
        const std::vector<DWORD> left = processesIn(game.path());
        EXPECT_TRUE(left.empty()) << "the game still runs";
        // Ends a game that outlived the check after all, so that its folder can be deleted when
        // this turn of the loop is over.
        endLeftovers(left);
    }
}

}  // namespace
