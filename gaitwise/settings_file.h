#pragma once
// The plug-in's INI-style settings file: sections of key = value lines, read once at load.
//
// The parsing half (settings_file.cpp) is plain C++ with no system calls, so it builds and
// runs natively as well; finding the plug-in's folder and reading the file is the small
// Windows half (settings_source.cpp). Other programs that must read Gaitwise.ini exactly as
// the plug-in does link both halves and use readSettingsText, forEachSettingsLine and
// SettingsFile.
//
// Reading a file takes three steps, each available on its own:
//   bytes --settingsTextFromBytes--> text --forEachSettingsLine / SettingsFile--> settings
// readSettingsText does the first one from a path.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace gaitwise {

// ---- From the file's bytes to the text the parser reads -------------------------------

// The text of a settings file whose whole content is `bytes`:
// - A file that starts with a UTF-16 byte-order mark, FF FE (little-endian: Notepad's
//   "Unicode") or FE FF (big-endian: "Unicode big endian"), is turned into UTF-8 without
//   the mark. A surrogate without its partner becomes U+FFFD, and so does an odd last byte;
//   a mark with nothing behind it gives the empty text.
// - Any other file is taken byte for byte: ANSI or UTF-8, with or without the UTF-8 mark
//   (which the parser skips itself). No other encoding is guessed.
// Then comes readInTextMode, so that a UTF-16 file reads exactly like the same text saved
// as UTF-8.
std::string settingsTextFromBytes(const std::string& bytes);

// `bytes` as the C runtime reads a file in text mode: CR LF becomes LF, a CR before
// anything else stays, and everything from the first 0x1A (Ctrl-Z) on is left out.
std::string readInTextMode(const std::string& bytes);

// Reads the file at `path` the way the plug-in reads Gaitwise.ini: its raw bytes, opened
// through the wide API for reading with no sharing restriction (a path of MAX_PATH units or
// more in its "\\?\" form), then settingsTextFromBytes. False, with `content` empty, when
// the file cannot be opened (missing, a folder, access denied); a read that fails part-way
// keeps what came before. Memory for the bytes is taken before the file is opened, never
// while it is open, so that a file too large for memory fails the allocation (see
// own_memory.h for what that does in the plug-in) without leaving the file open.
bool readSettingsText(const std::wstring& path, std::string& content);

// `path` as the wide file API can open it whatever its length: from MAX_PATH units on, an
// absolute path in its "\\?\" form ("\\?\UNC\" for a network path); shorter ones, and
// ones already in that form, as they are.
std::wstring openablePath(const std::wstring& path);

// UTF-8 and UTF-16 into each other, for the names and paths that cross to the wide API.
std::wstring wideFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& wide);

// ---- The lines of the text -------------------------------------------------------------

// A header or key line as the parser sees it: comments cut off and white space trimmed.
// Lines with nothing left are not reported.
struct SettingsLine {
    enum class Kind { Header, Key };

    Kind kind;
    // 1-based; lines are counted at LF in the text the parser reads (settingsTextFromBytes).
    std::size_t number;
    // Header: the section it opens. Key: the section the key goes into, "" before the first
    // header.
    std::string_view section;
    std::string_view key;    // Key lines only; may be empty (the line "=5")
    std::string_view value;  // Key lines only; "" also for a line without '='
    // Header: the section was opened before (for "", also by key lines above the first
    // header); its keys add to the earlier ones. Key: an earlier line already put this key
    // into this section, so this line is dropped: the first one counts.
    bool repeated;
};

using SettingsLineVisitor = std::function<void(const SettingsLine&)>;

// Parses `content` and hands `visit` every header and key line in file order; the views in
// the line hold only during the call. SettingsFile fills its table in the same pass, so
// what is reported here is what it reads.
void forEachSettingsLine(const std::string& content, const SettingsLineVisitor& visit);

// ---- The settings --------------------------------------------------------------------

// Why a whole number could not be read: the two errors of the standard library's stoi.
enum class NumberError {
    None,
    Invalid,     // no digit at all: "invalid stoi argument"
    OutOfRange,  // beyond the signed 32-bit range: "stoi argument out of range"
};

// The text stoi's error carries ("" for None).
const char* numberErrorText(NumberError error) noexcept;

// A whole number read from the settings, or the reason it could not be.
struct IntReading {
    std::int32_t value = 0;  // 0 when `error` is set
    NumberError error = NumberError::None;

    bool read() const noexcept { return error == NumberError::None; }
};

class SettingsFile {
public:
    // Looks for `fileName` (UTF-8) beside the library that holds this code (not in the
    // host's folder, not in the current folder) and reads it with readSettingsText. Never
    // fails: a file that cannot be found or read leaves every section empty.
    explicit SettingsFile(const std::string& fileName);

    // Parses `content`, the text of a file (see settingsTextFromBytes) at `path`.
    SettingsFile(std::string path, const std::string& content);

    // The file the settings were read from, in UTF-8; empty when the library's own path was
    // not available.
    const std::string& path() const noexcept { return path_; }

    // The value of `key` in `section` (exact, case-sensitive byte matches), or `fallback`
    // when either is absent. A key present with nothing behind it gives "".
    std::string lookup(const char* section, const char* key, const std::string& fallback) const;

    // The value read the way strtol reads it, in base 16 when it starts with 0x or 0X and in
    // base 10 otherwise; an absent key reads `fallback`. NumberError::Invalid when no digit
    // can be read, NumberError::OutOfRange when the number does not fit in 32 bits: the
    // error comes back as a value, never thrown.
    IntReading readInt(const char* section, const char* key, std::int32_t fallback) const;

    // The value read the way atof reads it (text that is not a number reads 0.0), rounded
    // to float; an absent key reads `fallback` as printed with "%f".
    float readFloat(const char* section, const char* key, float fallback) const;

private:
    using KeyTable = std::map<std::string, std::string>;

    void parse(const std::string& content);

    std::string path_;
    std::map<std::string, KeyTable> sections_;
};

// Where `fileName` is looked for, given the full path of the plug-in library: a name with
// a ':' is taken as it stands; an empty name means the library's path with its extension
// replaced by ".ini"; any other name is taken relative to the library's folder.
std::string settingsPathFor(const std::string& modulePath, const std::string& fileName);
std::wstring settingsPathFor(const std::wstring& modulePath, const std::wstring& fileName);

}  // namespace gaitwise
