// The settings reader, compiled into this driver: parsing from memory and from files, the
// two conversions, and where the file is looked for.

#include "settings_file.h"
#include "move_settings.h"

#include "host_values.h"
#include "settings_text.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

using gaitwise::SettingsFile;

constexpr char kSection[] = "MoveAnims";
// Passed to lookup as the fallback, so a missing key can be told from one that is present but
// empty: "WalkByDefault" without '=' gives "", while a key never stated gives this text. No row
// may use this text as a value.
const std::string kAbsent = "<absent>";

// Picks the reader call that expectRead makes for a row, and with it which of the result members
// below are compared; the others hold fillers.
enum class Read { Lookup, Int, Float };

// One file and one query against it, with what the query gives.
struct ReaderCase {
    std::string name;
    std::string content;
    std::string section;
    std::string key;
    Read read;
    std::string text;        // Lookup
    // A failing row leaves 0 here, and a row whose key is absent states the fallback -1.
    std::int32_t integer;    // Int, unless `failure`
    // Null means that the read must succeed, so it also selects the branch taken in expectRead.
    const char* failure;     // Int: the error's text
    // A NaN here asks for any NaN; every other value must match bit for bit.
    float real;              // Float
};

// The helpers fill ReaderCase by position, as the one row written out in the table does, so a
// member added or moved in the struct must be followed in all of them.
ReaderCase looksUp(std::string name, std::string content, std::string section, std::string key,
                   std::string expected) {
    return {std::move(name), std::move(content), std::move(section), std::move(key), Read::Lookup,
            std::move(expected), 0, nullptr, 0.0f};
}

using gaitwise_host::moveAnims;

// readInt and readFloat rows read "Key" of [MoveAnims] with the plug-in's fallbacks.
ReaderCase readsInt(const std::string& value, std::int32_t expected) {
    // Takes only the value and puts "Key=" before it. The two helpers below take the whole line
    // instead, so their rows can also leave out the '=' ("Key") or state another key ("Other=5",
    // which leaves "Key" absent).
    return {"Key=" + value, moveAnims("Key=" + value), kSection, "Key", Read::Int, "", expected,
            nullptr, 0.0f};
}
ReaderCase failsInt(const std::string& line, const char* failure) {
    return {line, moveAnims(line), kSection, "Key", Read::Int, "", 0, failure, 0.0f};
}
ReaderCase readsFloat(const std::string& line, float expected) {
    return {line, moveAnims(line), kSection, "Key", Read::Float, "", 0, nullptr, expected};
}

// These two must equal what numberErrorText gives, character for character; the last test in the
// file ties each one to its NumberError.
constexpr const char* kInvalid = "invalid stoi argument";
constexpr const char* kOutOfRange = "stoi argument out of range";

// Each row is used four times: parsed from memory and read from a file, with LF and with CR LF. A
// new row must therefore mean the same in all four, and may not hold a byte that text mode treats
// specially, such as 0x1A. The table is built on the first call and the returned reference stays
// valid for the later ones.
const std::vector<ReaderCase>& readerCases() {
    // Some literals are split, as in "\xA0" "5\xA0", because a hex escape takes in every hex digit
    // that follows it. Among the readInt rows, "010" is decimal 10 and not octal, "-0x10" stops at
    // the x and gives 0, and "0xFFFFFFFF" is out of range instead of wrapping to -1.
    static const std::vector<ReaderCase> cases = {
        // Comments
        looksUp("';' comment and white space", moveAnims("  WalkSpeed   =   0.8   ; slower"),
                kSection, "WalkSpeed", "0.8"),
        looksUp("' //' comment", moveAnims("WalkSpeed = 0.8 // slower"), kSection, "WalkSpeed",
                "0.8"),
        looksUp("only the last ' //' starts a comment", moveAnims("key = x // first // second"),
                kSection, "key", "x // first"),
        looksUp("';' inside a value", moveAnims("key = a;b"), kSection, "key", "a"),
        looksUp("';' before ' //'", moveAnims("key = a ; b // c"), kSection, "key", "a"),
        looksUp("the first of several ';' starts the comment", moveAnims("key = a;b;c"), kSection,
                "key", "a"),
        looksUp("a ';' behind a ' //' comment", moveAnims("key = a ; b // c ; d"), kSection, "key",
                "a"),
        looksUp("a comment line with a second ';'", moveAnims("; key=1 ; more"), kSection, "; key",
                kAbsent),
        looksUp("'//' without a space is text", moveAnims("key=http://x"), kSection, "key",
                "http://x"),
        looksUp("'//' at the start of a line is text", moveAnims("//key=1"), kSection, "//key", "1"),
        looksUp("a value that is all comment is empty", moveAnims("key = ; nothing"), kSection,
                "key", ""),
        looksUp("a comment line", moveAnims("; key=1"), kSection, "; key", kAbsent),
        // Key lines
        looksUp("a key without '='", moveAnims("WalkByDefault"), kSection, "WalkByDefault", ""),
        looksUp("a key without '=' and trailing blanks", moveAnims("WalkByDefault  \t"), kSection,
                "WalkByDefault", ""),
        looksUp("further '=' and inner blanks stay", moveAnims("key = a = b  c"), kSection, "key",
                "a = b  c"),
        looksUp("the empty key", moveAnims("=5"), kSection, "", "5"),
        looksUp("keys are case-sensitive", moveAnims("walkspeed=0.8"), kSection, "WalkSpeed",
                kAbsent),
        looksUp("the first occurrence wins", moveAnims("WalkSpeed=0.5\nWalkSpeed=0.9"), kSection,
                "WalkSpeed", "0.5"),
        looksUp("the first occurrence wins even when empty", moveAnims("k\nk=2"), kSection, "k", ""),
        looksUp("white space is that of the C locale", moveAnims("\v\fk\t=\v 5\f"), kSection, "k",
                "5"),
        looksUp("bytes 0x80 to 0xFF are not white space", moveAnims("k=\xA0" "5\xA0"), kSection,
                "k", "\xA0" "5\xA0"),
        looksUp("a lone CR is kept", moveAnims("k=x\ry"), kSection, "k", "x\ry"),
        looksUp("blank lines", moveAnims("\n\n   \n\tk=1\n\n"), kSection, "k", "1"),
        // Sections
        looksUp("section names are case-sensitive", "[moveanims]\nWalkSpeed=0.8", kSection,
                "WalkSpeed", kAbsent),
        looksUp("a section of another case", "[moveanims]\nWalkSpeed=0.8", "moveanims",
                "WalkSpeed", "0.8"),
        looksUp("section names are trimmed", "[ \tMoveAnims  ]\nk=1", kSection, "k", "1"),
        looksUp("sections reopen", moveAnims("a=1\n[Other]\nb=2\n[MoveAnims]\nc=3"), kSection,
                "c", "3"),
        looksUp("a reopened section keeps its keys", moveAnims("a=1\n[Other]\n[MoveAnims]\na=4"),
                kSection, "a", "1"),
        looksUp("keys stay in their own section", moveAnims("a=1\n[Other]\nb=2"), kSection, "b",
                kAbsent),
        looksUp("lines before the first header", "WalkSpeed=0.5\n[MoveAnims]\nk=1", kSection,
                "WalkSpeed", kAbsent),
        looksUp("lines before the first header go to the empty section",
                "WalkSpeed=0.5\n[MoveAnims]\nk=1", "", "WalkSpeed", "0.5"),
        looksUp("'[]' is the empty section", moveAnims("k=1\n[]\nWalkSpeed=0.5"), "", "WalkSpeed",
                "0.5"),
        looksUp("an unclosed header is a key line", moveAnims("[Other\nk=1"), kSection, "[Other",
                ""),
        looksUp("an unclosed header leaves the section", moveAnims("[Other\nk=1"), kSection, "k",
                "1"),
        looksUp("a header with text behind it is a key line", moveAnims("[Other] x\nk=1"), kSection,
                "k", "1"),
        looksUp("a header with a ';' comment", "[MoveAnims] ; movement\nk=1", kSection, "k", "1"),
        // Byte-order marks
        looksUp("a byte-order mark", "\xEF\xBB\xBF[MoveAnims]\nk=1", kSection, "k", "1"),
        looksUp("two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[MoveAnims]\nk=1", kSection, "k",
                "1"),
        looksUp("a byte-order mark before a value", moveAnims("k=\xEF\xBB\xBF" "7"), kSection, "k",
                "7"),
        // Files without content
        looksUp("empty content", "", kSection, "k", kAbsent),
        looksUp("comments only", "; one\n // two\n", "", "", kAbsent),

        // readInt
        readsInt("1", 1),
        readsInt("0x1", 1),
        readsInt("0X10", 16),
        readsInt("0x1F", 31),
        readsInt("0xff", 255),
        readsInt("1abc", 1),
        readsInt("1.9", 1),
        readsInt("-12", -12),
        readsInt("+7", 7),
        readsInt("010", 10),
        readsInt("1 // one", 1),
        readsInt("-0x10", 0),
        readsInt("0x", 0),
        readsInt("0xg", 0),
        readsInt("2147483647", 2147483647),
        readsInt("0x7FFFFFFF", 2147483647),
        readsInt("-2147483648", std::numeric_limits<std::int32_t>::min()),
        {"absent key", moveAnims("Other=5"), kSection, "Key", Read::Int, "", -1, nullptr, 0.0f},
        failsInt("Key=", kInvalid),
        failsInt("Key", kInvalid),
        failsInt("Key=yes", kInvalid),
        failsInt("Key=-", kInvalid),
        failsInt("Key=- 5", kInvalid),
        failsInt("Key=ff", kInvalid),
        failsInt("Key=.5", kInvalid),
        failsInt("Key=99999999999", kOutOfRange),
        failsInt("Key=2147483648", kOutOfRange),
        failsInt("Key=-2147483649", kOutOfRange),
        failsInt("Key=0x80000000", kOutOfRange),
        failsInt("Key=0xFFFFFFFF", kOutOfRange),
        failsInt("Key=18446744073709551617", kOutOfRange),
        failsInt("Key=123456789012345678901234567890", kOutOfRange),

        // readFloat
        readsFloat("Key=0.8", 0.8f),
        readsFloat("Key=0.6", 0.6f),
        readsFloat("Key=2", 2.0f),
        readsFloat("Key=-1", -1.0f),
        readsFloat("Key=.5", 0.5f),
        readsFloat("Key=1e3", 1000.0f),
        readsFloat("Key=1.5abc", 1.5f),
        readsFloat("Key=1,5", 1.0f),  // a decimal comma ends the number
        readsFloat("Key=fast", 0.0f),
        readsFloat("Key=", 0.0f),
        readsFloat("Key", 0.0f),
        readsFloat("Key=1e39", std::numeric_limits<float>::infinity()),
        readsFloat("Key=nan", std::numeric_limits<float>::quiet_NaN()),
        readsFloat("Other=5", -1.0f),
    };
    return cases;
}

// Makes the row's query with fixed fallbacks (kAbsent, -1 and -1.0f), which is why rows about
// absent keys expect exactly these values. It only reads from the file, so the same check serves a
// SettingsFile parsed from memory and one read from disk.
void expectRead(const SettingsFile& file, const ReaderCase& c) {
    switch (c.read) {
    case Read::Lookup:
        EXPECT_EQ(file.lookup(c.section.c_str(), c.key.c_str(), kAbsent), c.text);
        break;
    case Read::Int:
    {
        const gaitwise::IntReading reading = file.readInt(c.section.c_str(), c.key.c_str(), -1);
        // An absent key counts as a successful read: its row has no failure text and expects the
        // fallback -1 as the value.
        if (c.failure == nullptr) {
            EXPECT_TRUE(reading.read()) << gaitwise::numberErrorText(reading.error);
            EXPECT_EQ(reading.value, c.integer);
        } else {
            EXPECT_FALSE(reading.read()) << "read " << reading.value << " instead of failing";
            EXPECT_STREQ(gaitwise::numberErrorText(reading.error), c.failure);
            // A key that is present but unreadable gives 0, not the fallback -1 passed above. The
            // fallback stands in for a missing key only, so "Key=" fails while "Other=5" reads as
            // -1.
            EXPECT_EQ(reading.value, 0);
        }
        break;
    }
    case Read::Float: {
        const float value = file.readFloat(c.section.c_str(), c.key.c_str(), -1.0f);
        // NaN compares unequal even to itself and has many bit patterns, so it needs its own test.
        // The rest is compared by bits, which asks for the exact nearest float, covers the
        // infinity expected from "1e39" and tells 0.0 from -0.0.
        if (std::isnan(c.real)) EXPECT_TRUE(std::isnan(value)) << value;
        else EXPECT_EQ(sim::floatBits(value), sim::floatBits(c.real)) << value;
        break;
    }
    }
}

// Puts a CR before every LF and leaves a CR that is already there alone: "a\nb" becomes "a\r\nb",
// while the lone CR in "k=x\ry" stays as it is. Text that already has CR LF ends would come out
// with CR CR LF.
std::string withCrLf(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

TEST(SettingsFile, ParsesAndReadsFromMemoryWithEitherLineEnd) {
    for (const ReaderCase& c : readerCases()) {
        SCOPED_TRACE(c.name);
        expectRead(SettingsFile("memory", c.content), c);
        // Both traces last until the end of the loop body, so a failure that shows only the row's
        // name comes from the LF pass, and one that also shows this text from the CR LF pass.
        SCOPED_TRACE("CR LF");
        expectRead(SettingsFile("memory", withCrLf(c.content)), c);
    }
}

TEST(SettingsFile, ReadsFilesLikeTheirTextWithEitherLineEnd) {
    const std::string folder = sim::makeTemporaryFolder();
    const std::string path = folder + "settings.ini";
    for (const ReaderCase& c : readerCases()) {
        SCOPED_TRACE(c.name);
        for (const bool crLf : {false, true}) {
            SCOPED_TRACE(crLf ? "CR LF" : "LF");
            // One path serves all rows, so the write has to replace the previous content, and the
            // SettingsFile has to be constructed after it.
            sim::writeFile(path, crLf ? withCrLf(c.content) : c.content);
            const SettingsFile file(path);
            EXPECT_EQ(file.path(), path) << "a name with ':' is used as it stands";
            expectRead(file, c);
        }
    }
    // RemoveDirectoryA removes only an empty folder, so the file has to go first.
    DeleteFileA(path.c_str());
    RemoveDirectoryA(folder.c_str());
}

TEST(SettingsFile, ReadsBackEveryFallback) {
    const SettingsFile empty("memory", "");
    // The two extremes and the negative value show that a fallback is handed back as given,
    // without passing through the number conversion or its errors.
    for (const std::int32_t fallback : {-1, 0, 7, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max()}) {
        EXPECT_EQ(empty.readInt(kSection, "Key", fallback).value, fallback);
    }
    for (const float fallback : {-1.0f, 2.5f, 0.07f, 4.0f}) {
        EXPECT_EQ(empty.readFloat(kSection, "Key", fallback), fallback);
    }
    EXPECT_EQ(empty.lookup(kSection, "Key", "as given"), "as given");
}

TEST(SettingsFile, AMissingFileReadsAsEmpty) {
    const SettingsFile file("NoSuchGaitwise.ini");
    // The path is resolved even though nothing exists there. The name has to stay unused in the
    // driver's folder, or the checks below would read a real file.
    EXPECT_EQ(file.path(), sim::binaryFolder() + "NoSuchGaitwise.ini");
    EXPECT_EQ(file.readInt(kSection, "WalkByDefault", -1).value, -1);
    EXPECT_EQ(file.readFloat(kSection, "WalkSpeed", -1.0f), -1.0f);
    EXPECT_EQ(file.lookup("", "", kAbsent), kAbsent);
}

TEST(SettingsFile, ResolvesNamesAgainstTheLibrarysOwnPath) {
    EXPECT_EQ(SettingsFile("Gaitwise.ini").path(), sim::binaryFolder() + "Gaitwise.ini");
    // An empty name stands for the library's own file name with the extension .ini. Here the
    // library is this test driver, so renaming the driver changes the expected text.
    EXPECT_EQ(SettingsFile("").path(), sim::binaryFolder() + "gaitwise_settings_tests.ini");
    EXPECT_EQ(SettingsFile("Z:\\elsewhere\\x.ini").path(), "Z:\\elsewhere\\x.ini");

    // settingsPathFor is given the module's path as text, so its rules can be checked with a game
    // folder that need not exist on the machine.
    const std::string module = "C:\\Games\\GTA San Andreas\\gaitwise.asi";
    EXPECT_EQ(gaitwise::settingsPathFor(module, "Gaitwise.ini"),
              "C:\\Games\\GTA San Andreas\\Gaitwise.ini");
    // The module's name is kept as spelled and only its extension changes, hence the small g,
    // unlike the explicit "Gaitwise.ini" above.
    EXPECT_EQ(gaitwise::settingsPathFor(module, ""), "C:\\Games\\GTA San Andreas\\gaitwise.ini");
    EXPECT_EQ(gaitwise::settingsPathFor(module, "sub\\x.ini"),
              "C:\\Games\\GTA San Andreas\\sub\\x.ini");
    // The ':' alone makes a name count as complete, even without a backslash, so the module's
    // folder is not put before it.
    EXPECT_EQ(gaitwise::settingsPathFor(module, "D:x.ini"), "D:x.ini");
    EXPECT_EQ(gaitwise::settingsPathFor("gaitwise.asi", "Gaitwise.ini"), "Gaitwise.ini");
    // A module name without a dot has no extension to replace, so .ini is appended; without a
    // folder in the module's path, none is added.
    EXPECT_EQ(gaitwise::settingsPathFor("gaitwise", ""), "gaitwise.ini");
}

// The reader looks in the folder of the library it is built into, never in the current one.
TEST(SettingsFile, ReadsTheFileBesideTheLibraryNotTheOneInTheCurrentFolder) {
    const std::string name = "gaitwise_reader_probe.ini";
    char previous[MAX_PATH];
    // The current folder belongs to the whole process, so it is saved here and put back below for
    // the tests that run later.
    GetCurrentDirectoryA(MAX_PATH, previous);
    const std::string current = sim::makeTemporaryFolder();
    sim::writeFile(current + name, moveAnims("WalkSpeed=0.25\n"));
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));

    // At this point only the current folder holds the file. A reader that searched there would
    // give 0.25; the fallback shows that it did not.
    EXPECT_EQ(SettingsFile(name).readFloat(kSection, "WalkSpeed", -1.0f), -1.0f);
    sim::writeFile(sim::binaryFolder() + name, moveAnims("WalkSpeed=0.75\n"));
    // Now both folders hold the file, and the value tells which one was read. 0.25 and 0.75 are
    // exact in binary, so plain equality is enough.
    EXPECT_EQ(SettingsFile(name).readFloat(kSection, "WalkSpeed", -1.0f), 0.75f);

    // Were this file left behind, the next run would read 0.75 where the first check expects the
    // fallback.
    DeleteFileA((sim::binaryFolder() + name).c_str());
    // Windows does not remove a folder that is a process's current one, so the former folder is
    // restored before the temporary one is deleted.
    SetCurrentDirectoryA(previous);
    DeleteFileA((current + name).c_str());
    RemoveDirectoryA(current.c_str());
}

// The shipped Gaitwise.ini names all five keys: walking by default on, every other key at
// the game's own behaviour.
TEST(SampleSettings, ReadBackToWalkByDefaultAndTheBuiltInRest) {
    // The sample has to lie beside the test driver. A missing file reads as empty without an
    // error, and would show up as five failures in the loop below.
    const SettingsFile sample(sim::binaryFolder() + "Gaitwise.ini");
    for (const char* key :
         {"WalkByDefault", "WalkSpeed", "FixForcedWalkSprint", "BlendProgress", "AnimBlendSpeed"}) {
        // Comparing the settings with the built-in ones cannot show that the file names a key, so
        // each key's presence is checked on its own.
        EXPECT_NE(sample.lookup(kSection, key, kAbsent), kAbsent) << key;
    }
    const gaitwise::MoveSettingsReading reading = gaitwise::readMoveSettings(sample);
    // Stops here because after an error the settings hold built-in values, and most of the
    // comparisons below would then pass without saying anything about the file.
    ASSERT_EQ(reading.error, gaitwise::NumberError::None);
    const gaitwise::MoveSettings& read = reading.settings;
    const gaitwise::MoveSettings builtIn;
    EXPECT_TRUE(read.walkByDefault);
    EXPECT_EQ(sim::floatBits(read.walkSpeed), sim::floatBits(builtIn.walkSpeed));
    EXPECT_EQ(read.fixForcedWalkSprint, builtIn.fixForcedWalkSprint);
    EXPECT_EQ(sim::floatBits(read.blendProgress), sim::floatBits(builtIn.blendProgress));
    // Fixes the value itself: the line above would still hold if the built-in value and the sample
    // were changed together.
    EXPECT_EQ(sim::floatBits(read.blendProgress), 0x3D8F5C29u);
    EXPECT_EQ(sim::floatBits(read.animBlendSpeed), sim::floatBits(builtIn.animBlendSpeed));
}

// A switch that is not a whole number ends the reading with its error, as a value: nothing
// of the file counts then, not even the keys read before it.
TEST(MoveSettings, ASwitchThatIsNoWholeNumberEndsTheReadingWithItsError) {
    struct Case {
        const char* name;
        std::string content;
        gaitwise::NumberError error;
    };
    // Readable floats that follow the switches in every row, so a built-in value found after an
    // error shows that they were not taken over.
    const std::string floats = "WalkSpeed=0.6\nBlendProgress=2\nAnimBlendSpeed=2\n";
    const std::vector<Case> cases = {
        {"WalkByDefault yes", moveAnims("WalkByDefault=yes\n" + floats), gaitwise::NumberError::Invalid},
        {"WalkByDefault empty", moveAnims("WalkByDefault=\n" + floats), gaitwise::NumberError::Invalid},
        {"FixForcedWalkSprint after a good switch",
         moveAnims("WalkByDefault=1\nFixForcedWalkSprint=on\n" + floats), gaitwise::NumberError::Invalid},
        {"FixForcedWalkSprint beyond 32 bits",
         moveAnims("WalkByDefault=1\nFixForcedWalkSprint=99999999999\n" + floats),
         gaitwise::NumberError::OutOfRange},
        {"both switches good", moveAnims("WalkByDefault=1\nFixForcedWalkSprint=0\n" + floats),
         gaitwise::NumberError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The SettingsFile is a temporary that is gone after this statement, so the reading has to
        // hold its values itself and not refer to the file.
        const gaitwise::MoveSettingsReading reading =
            gaitwise::readMoveSettings(SettingsFile("memory", c.content));
        EXPECT_EQ(reading.error, c.error);
        const gaitwise::MoveSettings builtIn;
        if (c.error != gaitwise::NumberError::None) {
            // In the two FixForcedWalkSprint error rows WalkByDefault=1 was already readable, so
            // false here shows that a later error discards it.
            EXPECT_FALSE(reading.settings.walkByDefault);
            EXPECT_EQ(sim::floatBits(reading.settings.walkSpeed), sim::floatBits(builtIn.walkSpeed));
            EXPECT_EQ(sim::floatBits(reading.settings.animBlendSpeed), sim::floatBits(builtIn.animBlendSpeed));
        } else {
            EXPECT_TRUE(reading.settings.walkByDefault);
            // With both switches good the reading goes on to the floats: WalkSpeed=0.6 arrives as
            // the nearest float to 0.6.
            EXPECT_EQ(sim::floatBits(reading.settings.walkSpeed), sim::floatBits(0.6f));
        }
    }
    EXPECT_STREQ(gaitwise::numberErrorText(gaitwise::NumberError::Invalid), kInvalid);
    EXPECT_STREQ(gaitwise::numberErrorText(gaitwise::NumberError::OutOfRange), kOutOfRange);
}

}  // namespace
