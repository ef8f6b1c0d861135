// From a settings file's bytes to the lines the parser sees: the C runtime's text mode, the
// UTF-16 files Notepad saves, reading through the wide API, and the line report.

#include "settings_file.h"

#include "settings_text.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

namespace {

using gaitwise::SettingsFile;
using gaitwise::SettingsLine;
using gaitwise_host::utf16;

// ---- Files of the tests ---------------------------------------------------------------


// A fresh temporary folder, and the files written into it, removed at the end.
class Folder {
public:
    // `name`: a subfolder of that name inside the temporary folder, made through the wide API.
    explicit Folder(const std::wstring& name = {})
        : temporary_(sim::makeTemporaryFolder()), path_(sim::widened(temporary_)) {
        // The backslash at the end matters: write() puts the file name straight behind path_, so
        // without it the file would land beside the subfolder under a joined name.
        if (!name.empty()) {
            path_ += name + L"\\";
            if (!CreateDirectoryW(path_.c_str(), nullptr)) {
                throw std::runtime_error("cannot create a test folder");
            }
        }
    }
    // Works from the inside out, because Windows removes only empty folders: the files, then the
    // subfolder, then the temporary folder around it. Without a subfolder both removals name the
    // same folder and the second finds nothing. Results are ignored, so a name written several
    // times, and therefore listed several times, does no harm here.
    ~Folder() {
        for (const std::wstring& file : files_) DeleteFileW(file.c_str());
        RemoveDirectoryW(path_.c_str());
        RemoveDirectoryA(temporary_.c_str());
    }
    // A copy would share the folder on disk, and whichever object died first would delete the
    // files under the other.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Returns the full path, ready for the reading functions. The file is listed for deletion only
    // once the write has returned.
    std::wstring write(const std::wstring& name, const std::string& bytes) {
        const std::wstring file = path_ + name;
        sim::writeFile(file, bytes);
        files_.push_back(file);
        return file;
    }
    const std::wstring& path() const { return path_; }

private:
    // Must stay declared before path_, which the constructor initialises from it; members are
    // initialised in the order of declaration.
    std::string temporary_;
    std::wstring path_;
    std::vector<std::wstring> files_;
};

// SettingsFile is given its path in UTF-8 by these tests, while Folder deals in wide paths; this
// bridges the two.
std::string utf8(const std::wstring& wide) { return sim::utf8FromWide(wide); }

// ---- Text mode ------------------------------------------------------------------------

// What msvcrt gives for `bytes` opened with "rt", read in the chunks the plug-in once read.
std::string readByTheCRuntime(const std::string& path, const std::string& bytes) {
    sim::writeFile(path, bytes);
    // The deleter closes the file on every way out, before the caller rewrites or deletes the same
    // path. It is not run for a null pointer, so a failed open reaches the check below.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rt"), &std::fclose);
    if (!file) throw std::runtime_error("cannot open " + path);
    std::string text;
    char chunk[4096];
    // A short count is no sign of the end: text mode drops the CR of a CR LF pair, so fewer
    // characters may arrive than were asked for. Only a count of 0 ends the loop, at the end of
    // the file or at a 0x1A byte.
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
        text.append(chunk, count);
    }
    return text;
}

// `filler` bytes of 'x', then `tail`: puts `tail` across the runtime's 4096-byte buffer.
std::string behind(std::size_t filler, const std::string& tail) {
    // With 4095 fillers and CR LF, the CR has index 4095, the last byte of the first 4096, and the
    // LF has index 4096, the first of the next. 4094 keeps the pair within the first block, 4096
    // puts it wholly in the second, and 8191 splits it at the second boundary. The closing "yz"
    // shows whether reading goes on correctly behind the tail.
    return std::string(filler, 'x') + tail + "yz";
}

TEST(TextMode, ReadsAsTheCRuntimeReadsAFileInTextMode) {
    using namespace std::string_literals;
    // Literals such as "\x1A" "abc" are split because a hex escape swallows every hex digit that
    // follows. The s suffix keeps the NUL bytes, at which a plain literal would be cut off when
    // turned into a string.
    const std::vector<std::string> contents = {
        "",
        "a\r\nb",
        "a\rb",
        "a\r\r\nb",
        "a\r",
        "\r\n\r\n",
        "a\n\rb",
        "a\r\n\nb",
        "a\x1A" "b\r\nc",
        "\x1A" "abc",
        "a\r\x1A\nb",
        "a\0b\r\n\0"s,
        "\xFF\xFE" "a\0\r\0\n\0"s,  // bytes, whatever they would mean as UTF-16
        "\xEF\xBB\xBF[MoveAnims]\r\nk=1\r\n",
        behind(4095, "\r\n"),
        behind(4095, "\rq"),
        behind(4095, "\r\x1A"),
        behind(4094, "\r\n"),
        behind(4096, "\r\n"),
        behind(8191, "\r\n"),
        std::string(9000, '\r'),
        [] {
            // 3000 lines of 5 bytes make 15,000 bytes, so the end mark stands well beyond several
            // buffers, and the line behind it must not appear.
            std::string lines;
            for (int i = 0; i < 3000; ++i) lines += "k=1\r\n";
            return lines + "\x1A" "k=2\r\n";
        }(),
    };
    const std::string folder = sim::makeTemporaryFolder();
    const std::string path = folder + "text-mode.ini";
    for (std::size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE("content " + std::to_string(i));
        // The expected text comes from the runtime itself, not from a table, so a new content
        // needs no hand-written result.
        EXPECT_EQ(gaitwise::readInTextMode(contents[i]), readByTheCRuntime(path, contents[i]));
    }
    DeleteFileA(path.c_str());
    RemoveDirectoryA(folder.c_str());
}

// ---- UTF-16 files -----------------------------------------------------------------------

struct TextCase {
    std::string name;
    std::string bytes;
    // The result after both steps, decoding and text mode, which is why CR LF in the bytes appears
    // here as a bare LF.
    std::string text;  // what the parser gets
};

TEST(SettingsText, TurnsUtf16FilesIntoUtf8AndTakesEveryOtherFileByteForByte) {
    using namespace std::string_literals;
    // The helper utf16 puts the byte order mark first; its second argument selects big-endian.
    // Decoding has to come before text mode: Cyrillic Ka is stored as 1A 04 in little-endian, and
    // a text mode run over the raw bytes would stop there. U+1F6B6 is the pair D83D DEB6, since
    // 0x1F6B6 - 0x10000 = 0xF6B6 splits into 0x3D and 0x2B6. Each unpaired surrogate or odd last
    // byte becomes one U+FFFD, EF BF BD in UTF-8.
    const std::vector<TextCase> cases = {
        {"ASCII, little-endian", utf16(u"[A]\r\nk=1", false), "[A]\nk=1"},
        {"ASCII, big-endian", utf16(u"[A]\r\nk=1", true), "[A]\nk=1"},
        {"two-byte letters: e acute, Cyrillic Ka (a 0x1A byte in little-endian)",
         utf16(u"\u00E9\u041A", false), "\xC3\xA9\xD0\x9A"},
        {"three-byte letters, big-endian: Chinese bu, Korean ga", utf16(u"\u6B65\uAC00", true),
         "\xE6\xAD\xA5\xEA\xB0\x80"},
        {"a surrogate pair: pedestrian U+1F6B6", utf16(u"\U0001F6B6", false), "\xF0\x9F\x9A\xB6"},
        {"a surrogate pair, big-endian", utf16(u"\U0001F6B6", true), "\xF0\x9F\x9A\xB6"},
        {"a high surrogate at the end", utf16(u"a\xD83D", false), "a\xEF\xBF\xBD"},
        {"a high surrogate before a LF keeps the LF", utf16(u"a\xD83D\nb", false),
         "a\xEF\xBF\xBD\nb"},
        {"a low surrogate alone", utf16(u"a\xDEB6" "b", true), "a\xEF\xBF\xBD" "b"},
        {"two high surrogates, then a low one", utf16(u"\xD83D\xD83D\xDEB6", false),
         "\xEF\xBF\xBD\xF0\x9F\x9A\xB6"},
        {"an odd last byte", utf16(u"k=1", false) + "2", "k=1\xEF\xBF\xBD"},
        {"an odd last byte after a high surrogate", utf16(u"k\xD83D", true) + "\xDE",
         "k\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"the mark alone, little-endian", "\xFF\xFE", ""},
        {"the mark alone, big-endian", "\xFE\xFF", ""},
        {"the mark and one byte", "\xFF\xFE" "k", "\xEF\xBF\xBD"},
        {"a second mark stays, as the UTF-8 mark", utf16(u"\uFEFF[A]", false),
         "\xEF\xBB\xBF[A]"},
        {"U+001A ends the text", utf16(u"k=1\r\n\x1A\r\nj=2", false), "k=1\n"},
        {"U+0000 is a NUL byte", utf16(u"a\0b"s, true), "a\0b"s},
        {"a UTF-32 mark is read as UTF-16", "\xFF\xFE\0\0a\0\0\0"s, "\0a\0"s},
        {"no mark: bytes as they are", "k=\xE9\xFF\xFE\r\n", "k=\xE9\xFF\xFE\n"},
        {"a UTF-8 mark stays for the parser", "\xEF\xBB\xBF[A]\r\n", "\xEF\xBB\xBF[A]\n"},
        {"a mark behind the first byte is no mark", " \xFF\xFE" "a\0"s, " \xFF\xFE" "a\0"s},
        {"a single 0xFF", "\xFF", "\xFF"},
        {"nothing", "", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gaitwise::settingsTextFromBytes(c.bytes), c.text);
    }
}

// ---- The line report --------------------------------------------------------------------

struct Line {
    // Holds its own strings, so a report can be kept and compared after the callback that
    // delivered it has returned.
    SettingsLine::Kind kind;
    std::size_t number;
    // For a header its own name, for a key the section in force, which is empty before the first
    // header.
    std::string section;
    std::string key;
    std::string value;
    // Set when an earlier line already had the same section and key, or, for a header, when its
    // section was already known, even if other sections stood between.
    bool repeated;
    bool operator==(const Line& other) const {
        return std::tie(kind, number, section, key, value, repeated) ==
               std::tie(other.kind, other.number, other.section, other.key, other.value,
                        other.repeated);
    }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the namespace of Line; otherwise the failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << (line.kind == SettingsLine::Kind::Header ? "header" : "key") << " line "
               << line.number << " [" << line.section << "] '" << line.key << "' = '" << line.value
               << "'" << (line.repeated ? " repeated" : "");
}

// Keeps the order in which the lines are reported, which the comparisons below depend on.
std::vector<Line> linesOf(const std::string& content) {
    std::vector<Line> lines;
    gaitwise::forEachSettingsLine(content, [&](const SettingsLine& line) {
        lines.push_back({line.kind, line.number, std::string(line.section), std::string(line.key),
                         std::string(line.value), line.repeated});
    });
    return lines;
}

constexpr auto kHeader = SettingsLine::Kind::Header;
constexpr auto kKey = SettingsLine::Kind::Key;

TEST(SettingsLines, ReportsEveryHeaderAndKeyLineAsTheParserReadsIt) {
    const std::string content =
        "\xEF\xBB\xBF; the settings\n"  // 1
        "Early = 1\n"                    // 2
        "[MoveAnims]\n"                  // 3
        "  WalkSpeed = 0.5 // slower\n"  // 4
        "\n"                             // 5
        "WalkByDefault\n"                // 6
        "WalkSpeed=0.9 ; again\n"        // 7
        "[ Other ]  ; another section\n" // 8
        "=5\n"                           // 9
        "[MoveAnims\n"                   // 10: no header
        "[MoveAnims]\r\n"                // 11
        "WalkSpeed=0.7\n"                // 12
        "AnimBlendSpeed = 0,5 = x\n"     // 13
        "[]\n"                           // 14
        "Early=2";                       // 15, without a line end
    const std::vector<Line> expected = {
        {kKey, 2, "", "Early", "1", false},
        {kHeader, 3, "MoveAnims", "", "", false},
        {kKey, 4, "MoveAnims", "WalkSpeed", "0.5", false},
        {kKey, 6, "MoveAnims", "WalkByDefault", "", false},
        {kKey, 7, "MoveAnims", "WalkSpeed", "0.9", true},
        {kHeader, 8, "Other", "", "", false},
        {kKey, 9, "Other", "", "5", false},
        {kKey, 10, "Other", "[MoveAnims", "", false},
        {kHeader, 11, "MoveAnims", "", "", true},
        {kKey, 12, "MoveAnims", "WalkSpeed", "0.7", true},
        {kKey, 13, "MoveAnims", "AnimBlendSpeed", "0,5 = x", false},
        {kHeader, 14, "", "", "", true},
        {kKey, 15, "", "Early", "2", true},
    };
    EXPECT_EQ(linesOf(content), expected);
    EXPECT_EQ(linesOf(""), std::vector<Line>{});
    // With no key before it, the first nameless header is new; only the second is a repeat.
    EXPECT_EQ(linesOf("[]\n[]"), (std::vector<Line>{{kHeader, 1, "", "", "", false},
                                                     {kHeader, 2, "", "", "", true}}));
}

// ---- Reading files ----------------------------------------------------------------------

// A Gaitwise.ini as a player might save it from Notepad, with Cyrillic, Chinese and a
// character beyond the first 65,536 in comments, a key and a value.
const char16_t kNotepadText[] =
    u"; \u041A\u043B\u044E\u0447\u0438 \u6B65\u6001 \U0001F6B6\r\n"
    u"[MoveAnims]\r\n"
    u"WalkByDefault = 1 ; \u0432\u043A\u043B\r\n"
    u"WalkSpeed = 0.6 // \u6162\r\n"
    u"\u041F\u0435\u0448\u043A\u043E\u043C = \u0434\u0430 \U0001F6B6\r\n"
    u"WalkSpeed = 0.9\r\n"
    u"[Other]\r\n"
    u"AnimBlendSpeed=2\r\n";
// Must match kNotepadText character for character, as the expected lines are derived from this
// copy. Initialising plain char from u8 literals needs a language mode before C++20 or char8_t
// switched off.
const char kNotepadTextInUtf8[] =
    u8"; \u041A\u043B\u044E\u0447\u0438 \u6B65\u6001 \U0001F6B6\r\n"
    u8"[MoveAnims]\r\n"
    u8"WalkByDefault = 1 ; \u0432\u043A\u043B\r\n"
    u8"WalkSpeed = 0.6 // \u6162\r\n"
    u8"\u041F\u0435\u0448\u043A\u043E\u043C = \u0434\u0430 \U0001F6B6\r\n"
    u8"WalkSpeed = 0.9\r\n"
    u8"[Other]\r\n"
    u8"AnimBlendSpeed=2\r\n";

TEST(SettingsText, UnicodeFilesReadExactlyLikeTheSameTextInUtf8) {
    Folder folder;
    const std::string utf8Text = kNotepadTextInUtf8;
    const std::vector<Line> expected = linesOf(gaitwise::readInTextMode(utf8Text));
    // Eight lines less the opening comment. This is an ASSERT because the next check indexes the
    // vector.
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(expected[3], (Line{kKey, 5, "MoveAnims",
                                 u8"\u041F\u0435\u0448\u043A\u043E\u043C", u8"\u0434\u0430 \U0001F6B6",
                                 false}));

    const std::vector<std::pair<const char*, std::string>> files = {
        {"UTF-8", utf8Text},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8Text},
        {"Unicode", utf16(kNotepadText, false)},
        {"Unicode big endian", utf16(kNotepadText, true)},
    };
    for (const auto& [encoding, bytes] : files) {
        SCOPED_TRACE(encoding);
        // The same name is written for each encoding, so each pass reads the file that replaced
        // the last one.
        const std::wstring path = folder.write(L"Gaitwise.ini", bytes);
        std::string content;
        ASSERT_TRUE(gaitwise::readSettingsText(path, content));
        EXPECT_EQ(linesOf(content), expected);

        const SettingsFile file(utf8(path));
        EXPECT_EQ(file.path(), utf8(path));
        // The fallback of -1 occurs nowhere in the file, so a key that was not found cannot pass
        // for one that was.
        EXPECT_EQ(file.readInt("MoveAnims", "WalkByDefault", -1).value, 1);
        // WalkSpeed stands twice in the section, as 0.6 and then 0.9; the first one counts.
        EXPECT_EQ(file.readFloat("MoveAnims", "WalkSpeed", -1.0f), 0.6f);
        EXPECT_EQ(file.readFloat("Other", "AnimBlendSpeed", -1.0f), 2.0f);
        EXPECT_EQ(file.lookup("MoveAnims", u8"\u041F\u0435\u0448\u043A\u043E\u043C", ""),
                  u8"\u0434\u0430 \U0001F6B6");
    }
}

// The checker's way in: a wide path that the ANSI code page cannot spell, a missing file, a
// folder.
TEST(SettingsText, ReadsFromAnyPathTheWideApiNames) {
    // "Games" in Russian and in Chinese.
    const std::wstring name = L"\u0418\u0433\u0440\u044B \u6E38\u620F";
    Folder folder(name);
    const std::wstring path = folder.write(L"Gaitwise.ini", "[MoveAnims]\r\nWalkByDefault=1\r\n");
    // Filled beforehand to show that a successful read replaces the content instead of appending
    // to it.
    std::string content = "left over";
    ASSERT_TRUE(gaitwise::readSettingsText(path, content));
    EXPECT_EQ(content, "[MoveAnims]\nWalkByDefault=1\n");
    EXPECT_EQ(SettingsFile(utf8(path)).readInt("MoveAnims", "WalkByDefault", -1).value, 1);

    content = "left over";
    // A failed read returns false and also empties the content, so a caller never goes on with the
    // text of an earlier file.
    EXPECT_FALSE(gaitwise::readSettingsText(folder.path() + L"Missing.ini", content));
    EXPECT_EQ(content, "");
    EXPECT_FALSE(gaitwise::readSettingsText(folder.path(), content));
    EXPECT_EQ(content, "");

    // The settings name takes the place of everything behind the plug-in's last backslash. An
    // empty name falls back to the plug-in's own name with .ini, and a name with a drive, such as
    // D:x.ini, is kept as given and not joined to the folder.
    EXPECT_EQ(gaitwise::settingsPathFor(L"C:\\" + name + L"\\gaitwise.asi", L"Gaitwise.ini"),
              L"C:\\" + name + L"\\Gaitwise.ini");
    EXPECT_EQ(gaitwise::settingsPathFor(L"C:\\" + name + L"\\gaitwise.asi", L""),
              L"C:\\" + name + L"\\gaitwise.ini");
    EXPECT_EQ(gaitwise::settingsPathFor(L"C:\\" + name + L"\\gaitwise.asi", L"D:x.ini"),
              L"D:x.ini");
}

}  // namespace
