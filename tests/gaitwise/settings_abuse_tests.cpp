// The shipped plug-in started with settings files that no editor would write: empty,
// binary, with NUL bytes or stray end-of-file marks, huge, broken UTF-16 (and Notepad's
// UTF-16 beside it), or beside a plug-in in a folder deeper than MAX_PATH. The process
// must come through every load, and the eleven host sites must end up exactly as a plain
// file holding only the readable settings leaves them.

#include "gaitwise_host.h"
#include "host_values.h"
#include "process_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

using namespace gaitwise_host;

// What a load left at one host site, independent of where the plug-in was mapped: a CALL
// into a library keeps its destination as an offset into that library; the blend-progress
// operand, when it points into a library, keeps the offset and the float found there.
struct SiteState {
    std::uintptr_t address;
    Bytes bytes;
    DWORD protection;
    bool operator==(const SiteState& other) const {
        return address == other.address && bytes == other.bytes && protection == other.protection;
    }
};
using HostState = std::vector<SiteState>;

std::ostream& operator<<(std::ostream& out, const SiteState& site) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X:", static_cast<unsigned>(site.address));
    out << text;
    for (const std::uint8_t byte : site.bytes) {
        std::snprintf(text, sizeof text, " %02X", byte);
        out << text;
    }
    std::snprintf(text, sizeof text, " (0x%02X)", static_cast<unsigned>(site.protection));
    return out << text;
}

// The base of the library mapped at `address`, or 0 when it is the host's own image.
std::uintptr_t libraryBaseAt(std::uintptr_t address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(address), &module) ||
        module == GetModuleHandleA(nullptr)) {
        return 0;
    }
    return reinterpret_cast<std::uintptr_t>(module);
}

HostState captureHost() {
    HostState state;
    for (const SeededSite& site : seededSites()) {
        Bytes bytes = sim::readBytes(site.address, site.bytes.size());
        if (site.address == kBlendProgressOperand) {
            const auto target = sim::peek<std::uint32_t>(site.address);
            if (const std::uintptr_t base = libraryBaseAt(target)) {
                bytes = sim::wordBytes(target - base);
                const Bytes value = sim::readBytes(target, 4);
                bytes.insert(bytes.end(), value.begin(), value.end());
            }
        } else if (bytes[0] == 0xE8) {
            const std::uintptr_t destination = sim::relativeDestination(site.address);
            if (const std::uintptr_t base = libraryBaseAt(destination)) {
                const Bytes offset = sim::wordBytes(destination - base);
                std::copy(offset.begin(), offset.end(), bytes.begin() + 1);
            }
        }
        state.push_back({site.address, bytes, sim::protectionAt(site.address)});
    }
    return state;
}

HostState seededState() {
    HostState state;
    for (const SeededSite& site : seededSites()) {
        state.push_back({site.address, site.bytes, DWORD{PAGE_EXECUTE_READ}});
    }
    return state;
}

// What the host holds after the plug-in started with `settings` beside it (none when absent).
HostState hostAfterStartUp(const std::optional<std::string>& settings) {
    seedHost();
    const InstalledPlugin plugin(settings);  // a refused load would throw
    return captureHost();
}

// ---- Contents ----------------------------------------------------------------------

constexpr std::size_t kMegabyte = 1024 * 1024;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char kCrLf[] = "\r\n";

// All five keys, each away from the game's own value, as a plain file states them.
const std::string kAllKeys =
    "WalkByDefault=1\nWalkSpeed=0.5\nFixForcedWalkSprint=1\nBlendProgress=2\nAnimBlendSpeed=2\n";

// The same bytes on every run.
std::string randomBytes(std::size_t count, bool withEndOfFileMark = true) {
    std::string bytes;
    std::uint32_t state = 0x2545F491;
    while (bytes.size() < count) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const char byte = static_cast<char>(state >> 24);
        if (withEndOfFileMark || byte != '\x1A') bytes.push_back(byte);
    }
    return bytes;
}

std::string repeated(const std::string& text, std::size_t totalSize) {
    std::string out;
    out.reserve(totalSize + text.size());
    while (out.size() < totalSize) out += text;
    return out;
}


// 100,000 keys in [MoveAnims], the five real ones spread among them, then each of the five
// again with other values, which the first occurrences outrank.
std::string hundredThousandKeys() {
    const char* realKeys[] = {"WalkByDefault=1", "WalkSpeed=0.5", "FixForcedWalkSprint=1",
                              "BlendProgress=2", "AnimBlendSpeed=2"};
    constexpr int kKeys = 100000;
    std::string lines;
    char line[32];
    for (int i = 0, real = 0; i < kKeys; ++i) {
        if (i % (kKeys / 5) == kKeys / 10) {
            lines += realKeys[real++];
        } else {
            std::snprintf(line, sizeof line, "Key%06d = %d", i, i);
            lines += line;
        }
        lines += '\n';
    }
    return moveAnims(lines + "WalkByDefault=0\nWalkSpeed=0.9\nFixForcedWalkSprint=0\n"
                             "BlendProgress=3\nAnimBlendSpeed=3\n");
}

// About 1 MB of comments and blank lines with CR LF ends, with the five keys spread
// through it, the last one at the very end without a line end.
std::string megabyteFile() {
    const std::string filler = repeated("; a comment that fills the file up\r\n\r\n", kMegabyte / 4);
    return moveAnims(filler + "WalkByDefault=1\r\nWalkSpeed=0.5\r\n" + filler +
                         "FixForcedWalkSprint=1\r\n" + filler + "BlendProgress=2\r\n" + filler +
                         "AnimBlendSpeed=2",
                     kCrLf);
}

// One abusive file and the plain file that says what it can be read to say.
struct AbuseCase {
    std::string name;
    std::string content;
    std::optional<std::string> readable;  // none: as if there were no file
};

class SettingsAbuse : public ::testing::Test {
protected:
    void expectReadAs(const AbuseCase& c) {
        SCOPED_TRACE(c.name);
        const HostState expected = hostAfterStartUp(c.readable);
        if (c.readable) {
            ASSERT_NE(expected, seededState()) << "the readable settings change the host";
        }
        EXPECT_EQ(hostAfterStartUp(c.content), expected);
    }
};

TEST_F(SettingsAbuse, EmptyAndBinaryFiles) {
    const std::vector<AbuseCase> cases = {
        {"empty file", "", std::nullopt},
        {"64 KB of random bytes", randomBytes(64 * 1024), std::nullopt},
        {"64 KB of NUL bytes", std::string(64 * 1024, '\0'), std::nullopt},
        {"random bytes behind the settings", moveAnims(kAllKeys) + randomBytes(64 * 1024),
         moveAnims(kAllKeys)},
        // Text mode ends the file at the first 0x1A, so only bytes free of it come first.
        {"random bytes without 0x1A before the settings",
         randomBytes(64 * 1024, false) + "\n" + moveAnims(kAllKeys), moveAnims(kAllKeys)},
        {"0x1A ends the file in text mode",
         moveAnims("AnimBlendSpeed=2\n\x1A\nWalkSpeed=0.6\n"), moveAnims("AnimBlendSpeed=2\n")},
    };
    for (const AbuseCase& c : cases) expectReadAs(c);
}

// Line ends and the end-of-file mark 0x1A read as the C runtime's text mode reads them: CR LF
// as LF, a CR before anything else kept, and nothing from the first 0x1A on.
TEST_F(SettingsAbuse, LineEndsAndTheEndOfFileMark) {
    const std::string twoKeys = moveAnims("WalkSpeed=0.6\nAnimBlendSpeed=2\n");
    const std::vector<AbuseCase> cases = {
        {"CR LF line ends", moveAnims("WalkSpeed=0.6\r\nAnimBlendSpeed=2\r\n", kCrLf), twoKeys},
        {"CR CR LF line ends", moveAnims("WalkSpeed=0.6\r\r\nAnimBlendSpeed=2\r\r\n", "\r\r\n"),
         twoKeys},
        {"a lone CR ends no line", moveAnims("WalkSpeed=0.6\rAnimBlendSpeed=2\n"),
         moveAnims("WalkSpeed=0.6\n")},
        {"0x1A inside a value", moveAnims("AnimBlendSpeed=2\x1A" "5\nWalkSpeed=0.6\n"),
         moveAnims("AnimBlendSpeed=2\n")},
        {"0x1A between CR and LF", moveAnims("AnimBlendSpeed=2\r\x1A\nWalkSpeed=0.6\r\n", kCrLf),
         moveAnims("AnimBlendSpeed=2\n")},
        {"0x1A before everything", "\x1A" + twoKeys, std::nullopt},
        {"0x1A at the very end", moveAnims("WalkSpeed=0.6\r\nAnimBlendSpeed=2\r\n\x1A", kCrLf),
         twoKeys},
        {"0x1A behind 64 KB of CR LF lines",
         moveAnims(repeated("; filler\r\n", 64 * 1024) +
                       "AnimBlendSpeed=2\r\n\x1AWalkSpeed=0.6\r\n",
                   kCrLf),
         moveAnims("AnimBlendSpeed=2\n")},
    };
    for (const AbuseCase& c : cases) expectReadAs(c);
}

// A NUL is an ordinary byte of a name or value, but the lookups and the number readers stop
// at it: a name holding one is never found, and a value ends before it.
TEST_F(SettingsAbuse, NulBytes) {
    using namespace std::string_literals;
    const std::vector<AbuseCase> cases = {
        {"NUL inside a key", moveAnims("Walk\0ByDefault=1\nWalkSpeed=0.6\n"s),
         moveAnims("WalkSpeed=0.6\n")},
        {"NUL inside the section name", "[Move\0Anims]\nAnimBlendSpeed=2\n"s, std::nullopt},
        {"NUL behind a float", moveAnims("AnimBlendSpeed=2\0" "5\nWalkSpeed=0.6\n"s),
         moveAnims("AnimBlendSpeed=2\nWalkSpeed=0.6\n")},
        {"NUL behind a switch", moveAnims("FixForcedWalkSprint=1\0" "0\n"s),
         moveAnims("FixForcedWalkSprint=1\n")},
        {"NUL before a switch's digits turns the plug-in off",
         moveAnims("WalkByDefault=\0" "1\nAnimBlendSpeed=2\n"s), std::nullopt},
        {"NUL lines between the keys",
         moveAnims("WalkSpeed=0.6\n\0\0\0\n\0\nAnimBlendSpeed=2\n"s),
         moveAnims("WalkSpeed=0.6\nAnimBlendSpeed=2\n")},
    };
    for (const AbuseCase& c : cases) expectReadAs(c);
}

TEST_F(SettingsAbuse, HugeFiles) {
    const std::vector<AbuseCase> cases = {
        {"1 MB of comments with the keys spread through it", megabyteFile(), moveAnims(kAllKeys)},
        {"100,000 keys", hundredThousandKeys(), moveAnims(kAllKeys)},
    };
    for (const AbuseCase& c : cases) expectReadAs(c);
}

TEST_F(SettingsAbuse, LinesOfOneMegabyte) {
    const std::string longText(kMegabyte, 'x');
    const std::vector<AbuseCase> cases = {
        {"a 1 MB key line between the keys",
         moveAnims("AnimBlendSpeed=2\nJunk=" + longText + "\nWalkSpeed=0.6\n"),
         moveAnims("AnimBlendSpeed=2\nWalkSpeed=0.6\n")},
        {"a 1 MB comment", moveAnims(";" + longText + "\nWalkSpeed=0.6\n"),
         moveAnims("WalkSpeed=0.6\n")},
        {"a 1 MB section name", "[" + longText + "]\nAnimBlendSpeed=2\n" + moveAnims("WalkSpeed=0.6\n"),
         moveAnims("WalkSpeed=0.6\n")},
        {"a float behind 1 MB of zeros", moveAnims("WalkSpeed=" + std::string(kMegabyte, '0') + ".6\n"),
         moveAnims("WalkSpeed=0.6\n")},
        {"a float with 1 MB of zeros behind its digits",
         moveAnims("WalkSpeed=0.6" + std::string(kMegabyte, '0') + "\n"), moveAnims("WalkSpeed=0.6\n")},
        {"a float with 1 MB of text behind it", moveAnims("WalkSpeed=0.6" + longText + "\n"),
         moveAnims("WalkSpeed=0.6\n")},
        // Not 1 MB: Wine's strtod takes time quadratic in the significant digits (1 MB of
        // them takes about 90 s there).
        {"a float of 16 KB digits", moveAnims("WalkSpeed=0." + std::string(16 * 1024, '5') + "\n"),
         moveAnims("WalkSpeed=0.55555555555555555555\n")},
        {"a switch of 1 MB zeros", moveAnims("WalkByDefault=" + std::string(kMegabyte, '0') + "1\n"),
         moveAnims("WalkByDefault=1\n")},
        {"a switch of 1 MB digits is out of range",
         moveAnims("WalkByDefault=" + std::string(kMegabyte, '1') + "\nAnimBlendSpeed=2\n"),
         std::nullopt},
        {"a value behind 1 MB of byte-order marks",
         moveAnims("WalkSpeed=" + repeated(kByteOrderMark, kMegabyte) + "0.6\n"),
         moveAnims("WalkSpeed=0.6\n")},
    };
    for (const AbuseCase& c : cases) expectReadAs(c);
}

// Notepad's "Unicode" and "Unicode big endian" read as the same text saved in UTF-8, and
// UTF-16 that no editor writes still reads without fault.
TEST_F(SettingsAbuse, Utf16Files) {
    // Cyrillic Ka (U+041A) is the bytes 1A 04 in little-endian: no end-of-file mark.
    const std::u16string notepad =
        u"; \u041A\u043B\u044E\u0447\u0438 \u6B65\u6001\r\n[MoveAnims]\r\n"
        u"WalkSpeed=0.6 ; \u041C\u0435\u0434\u043B\u0435\u043D\u043D\u043E\r\n"
        u"AnimBlendSpeed=2\r\n";
    const std::string notepadInUtf8 =
        u8"; \u041A\u043B\u044E\u0447\u0438 \u6B65\u6001\r\n[MoveAnims]\r\n"
        u8"WalkSpeed=0.6 ; \u041C\u0435\u0434\u043B\u0435\u043D\u043D\u043E\r\n"
        u8"AnimBlendSpeed=2\r\n";
    const std::string twoKeys = moveAnims("WalkSpeed=0.6\nAnimBlendSpeed=2\n");
    const std::vector<AbuseCase> cases = {
        {"Unicode", utf16(notepad, false), notepadInUtf8},
        {"Unicode big endian", utf16(notepad, true), notepadInUtf8},
        {"U+001A ends the text as 0x1A ends a plain file",
         utf16(u"[MoveAnims]\r\nAnimBlendSpeed=2\r\n\x1A\r\nWalkSpeed=0.6\r\n", false),
         moveAnims("AnimBlendSpeed=2\n")},
        {"an odd last byte", utf16(u"[MoveAnims]\nWalkSpeed=0.6\nAnimBlendSpeed=2", true) + "\x32",
         twoKeys},
        {"a high surrogate alone before a line end",
         utf16(u"[MoveAnims]\nWalkSpeed=0.6\xD83D\nAnimBlendSpeed=2\n", false), twoKeys},
        {"a low surrogate alone inside a key",
         utf16(u"[MoveAnims]\nWalk\xDEB6Speed=0.6\nAnimBlendSpeed=2\n", true),
         moveAnims("AnimBlendSpeed=2\n")},
        {"the mark alone, little-endian", "\xFF\xFE", std::nullopt},
        {"the mark alone, big-endian", "\xFE\xFF", std::nullopt},
        {"the mark and one byte", "\xFF\xFE\x31", std::nullopt},
    };
    for (const AbuseCase& c : cases) expectReadAs(c);
}

// ---- A file that does not fit in memory -------------------------------------------

// The process's address space taken (reserved, never committed) until only about `spare`
// bytes of it are left, as in a game near the end of its 2 GB; given back when destroyed.
class ExhaustedAddressSpace {
public:
    explicit ExhaustedAddressSpace(std::size_t spare) {
        for (std::size_t size = std::size_t{256} << 20; size >= kGranularity; size /= 2) {
            while (void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) {
                blocks_.push_back({block, size});
            }
        }
        for (std::size_t freed = 0; freed < spare && !blocks_.empty(); blocks_.pop_back()) {
            freed += blocks_.back().size;
            VirtualFree(blocks_.back().address, 0, MEM_RELEASE);
        }
    }
    ~ExhaustedAddressSpace() {
        for (const Block& block : blocks_) VirtualFree(block.address, 0, MEM_RELEASE);
    }
    ExhaustedAddressSpace(const ExhaustedAddressSpace&) = delete;
    ExhaustedAddressSpace& operator=(const ExhaustedAddressSpace&) = delete;

    // The largest block still free.
    static std::size_t largestFreeBlock() {
        std::size_t largest = 0;
        MEMORY_BASIC_INFORMATION info{};
        for (std::uintptr_t at = 0;
             VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == sizeof info;) {
            if (info.State == MEM_FREE) largest = std::max<std::size_t>(largest, info.RegionSize);
            const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
            if (next <= at) break;
            at = next;
        }
        return largest;
    }

private:
    static constexpr std::size_t kGranularity = 64 * 1024;
    struct Block {
        void* address;
        std::size_t size;
    };
    std::vector<Block> blocks_;
};

// A Gaitwise.ini larger than the memory the game has left: the plug-in's reading fails an
// allocation, is abandoned and gives back all it took (its heap, and no file stays open),
// the host stays as it was and the load succeeds: the game goes on without the plug-in.
// With the memory back, the same file applies.
TEST(OutOfMemory, ASettingsFileLargerThanTheMemoryLeftLeavesThePluginInertAndTheGameRunning) {
    constexpr std::size_t kSpare = 8 * kMegabyte;
    const std::string settings =
        moveAnims(repeated("; a comment that fills the file up\n", 24 * kMegabyte) + kAllKeys);
    const HostState applied = hostAfterStartUp(moveAnims(kAllKeys));
    ASSERT_NE(applied, seededState());

    const std::string folder = sim::makeTemporaryFolder();
    const std::string plugin = folder + kPluginFile;
    ASSERT_TRUE(CopyFileA(sim::pluginPath("gaitwise").c_str(), plugin.c_str(), FALSE));
    sim::writeFile(folder + kSettingsFile, settings);

    // The value of a new handle: the lowest free entry, which a handle left open moves up.
    const auto nextHandle = [] {
        const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        CloseHandle(event);
        return event;
    };
    for (const bool exhausted : {true, false}) {
        SCOPED_TRACE(exhausted ? "with 8 MB of address space left" : "with the memory back");
        seedHost();
        const HANDLE handleBefore = nextHandle();
        HostState after;
        {
            std::optional<ExhaustedAddressSpace> space;
            if (exhausted) {
                space.emplace(kSpare);
                ASSERT_LT(ExhaustedAddressSpace::largestFreeBlock(), settings.size())
                    << "the file would still fit";
            }
            const HMODULE library = LoadLibraryA(plugin.c_str());
            ASSERT_NE(library, nullptr) << "the load failed";
            after = captureHost();
            FreeLibrary(library);
        }
        EXPECT_EQ(after, exhausted ? seededState() : applied);
        EXPECT_EQ(nextHandle(), handleBefore) << "a handle stayed open";
    }
    DeleteFileA((folder + kSettingsFile).c_str());
    DeleteFileA(plugin.c_str());
    RemoveDirectoryA(folder.c_str());
}

using sim::committedPrivateBytes;

// A Gaitwise.ini of 48 MB: once the start-up has read it, while the plug-in stays loaded, the
// memory the reading took is given back, heap and all, none of the file's text kept for the
// session.
TEST(OutOfMemory, TheReadingGivesItsMemoryBackWhileThePluginStaysLoaded) {
    constexpr std::size_t kAllowed = 2 * kMegabyte;
    const std::string settings =
        moveAnims(repeated("; a comment that fills the file up\n", 48 * kMegabyte) + kAllKeys);
    const HostState applied = hostAfterStartUp(moveAnims(kAllKeys));
    const std::string folder = sim::makeTemporaryFolder();
    const std::string plugin = folder + kPluginFile;
    ASSERT_TRUE(CopyFileA(sim::pluginPath("gaitwise").c_str(), plugin.c_str(), FALSE));
    sim::writeFile(folder + kSettingsFile, settings);
    seedHost();
    HANDLE heaps[256];
    const DWORD heapsBefore = GetProcessHeaps(256, heaps);
    const std::size_t before = committedPrivateBytes();
    const HMODULE library = LoadLibraryA(plugin.c_str());
    ASSERT_NE(library, nullptr);
    const std::size_t loaded = committedPrivateBytes();
    EXPECT_EQ(GetProcessHeaps(256, heaps), heapsBefore) << "the reading's heap is still there";
    EXPECT_EQ(captureHost(), applied) << "the file did not apply";
    FreeLibrary(library);
    EXPECT_LE(loaded, before + kAllowed) << "the plug-in holds " << (loaded - before) << " bytes more once loaded";
    DeleteFileA((folder + kSettingsFile).c_str());
    DeleteFileA(plugin.c_str());
    RemoveDirectoryA(folder.c_str());
}

// The plug-in and its settings file at the end of a chain of nested folders, chosen so that
// the plug-in's full path is `pathLength` characters long. Created and loaded through
// "\\?\" paths, which have no MAX_PATH limit.
class DeeplyInstalledPlugin {
public:
    DeeplyInstalledPlugin(std::size_t pathLength, const std::string& settings) {
        std::string folder = sim::makeTemporaryFolder();
        top_ = folder;
        const std::string pluginName = kPluginFile;
        if (pathLength < folder.size() + pluginName.size() + 2) {
            throw std::logic_error("the temporary folder alone is that long");
        }
        for (std::size_t remaining = pathLength - folder.size() - pluginName.size();
             remaining > 0;) {
            std::size_t length = std::min<std::size_t>(kFolderNameLength, remaining - 1);
            if (remaining - (length + 1) == 1) --length;  // no name can take a single byte
            folder += std::string(length, 'd') + "\\";
            remaining -= length + 1;
            if (!CreateDirectoryW(longPath(folder).c_str(), nullptr)) {
                throw std::runtime_error("cannot create a nested folder");
            }
            folders_.push_back(folder);
        }
        plugin_ = folder + pluginName;
        settings_ = folder + kSettingsFile;
        if (!CopyFileW(longPath(sim::pluginPath("gaitwise")).c_str(), longPath(plugin_).c_str(),
                       FALSE)) {
            throw std::runtime_error("cannot copy gaitwise.asi");
        }
        const HANDLE file = CreateFileW(longPath(settings_).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        const bool wrote = file != INVALID_HANDLE_VALUE &&
                           WriteFile(file, settings.data(), static_cast<DWORD>(settings.size()),
                                     &written, nullptr) &&
                           written == settings.size();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (!wrote) throw std::runtime_error("cannot write Gaitwise.ini");
        handle_ = LoadLibraryW(longPath(plugin_).c_str());
        if (!handle_) throw std::runtime_error("cannot load the deeply installed gaitwise.asi");
    }

    ~DeeplyInstalledPlugin() {
        if (handle_) FreeLibrary(handle_);
        DeleteFileW(longPath(settings_).c_str());
        DeleteFileW(longPath(plugin_).c_str());
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
            RemoveDirectoryW(longPath(*folder).c_str());
        }
        RemoveDirectoryA(top_.c_str());
    }

    DeeplyInstalledPlugin(const DeeplyInstalledPlugin&) = delete;
    DeeplyInstalledPlugin& operator=(const DeeplyInstalledPlugin&) = delete;

    // The full path Windows gives for the loaded library, however long.
    std::size_t loadedPathLength() const {
        std::wstring buffer(4096, L'\0');
        return GetModuleFileNameW(handle_, buffer.data(), static_cast<DWORD>(buffer.size()));
    }

private:
    static constexpr std::size_t kFolderNameLength = 100;

    static std::wstring longPath(const std::string& path) {
        return L"\\\\?\\" + std::wstring(path.begin(), path.end());
    }

    std::string top_;
    std::vector<std::string> folders_;
    std::string plugin_;
    std::string settings_;
    HMODULE handle_ = nullptr;
};

// The plug-in finds its settings however long its path: Windows gives the whole path in a
// buffer that grows as needed, and a path of MAX_PATH units or more is opened in its "\\?\"
// form. Around MAX_PATH and far beyond it the settings apply as in a short folder.
TEST(DeepFolder, SettingsApplyWhateverTheLengthOfThePluginsPath) {
    const std::string settings = moveAnims("WalkSpeed=0.6\nAnimBlendSpeed=2\n");
    const HostState applied = hostAfterStartUp(settings);
    ASSERT_NE(applied, seededState());

    for (const std::size_t pathLength : {std::size_t{MAX_PATH - 1}, std::size_t{MAX_PATH},
                                         std::size_t{MAX_PATH + 1}, std::size_t{600},
                                         std::size_t{1100}}) {
        SCOPED_TRACE("a plug-in path of " + std::to_string(pathLength) + " characters");
        seedHost();
        const DeeplyInstalledPlugin plugin(pathLength, settings);
        ASSERT_EQ(plugin.loadedPathLength(), pathLength);
        EXPECT_EQ(captureHost(), applied);
    }
}

}  // namespace
