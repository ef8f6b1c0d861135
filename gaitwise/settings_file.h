#pragma once
// The plug-in's INI-style settings file: sections of key = value lines, read once at load.
//
// The parsing half (settings_file.cpp) is plain C++ with no system calls, so it builds and
// runs natively as well; finding the plug-in's folder and reading the file is the small
// Windows half (settings_source.cpp).

#include <cstdint>
#include <map>
#include <string>

namespace gaitwise {

class SettingsFile {
public:
    // Looks for `fileName` beside the library that holds this code (not in the host's
    // folder, not in the current folder), reads it in text mode and parses it. Never
    // fails: a file that cannot be found or read leaves every section empty.
    explicit SettingsFile(const std::string& fileName);

    // Parses `content` as the text of a file at `path`.
    SettingsFile(std::string path, const std::string& content);

    // The file the settings were read from; empty when the library's own path was not
    // available.
    const std::string& path() const noexcept { return path_; }

    // The value of `key` in `section` (exact, case-sensitive byte matches), or `fallback`
    // when either is absent. A key present with nothing behind it gives "".
    std::string lookup(const char* section, const char* key, const std::string& fallback) const;

    // The value read the way strtol reads it, in base 16 when it starts with 0x or 0X and in
    // base 10 otherwise; an absent key reads `fallback`. Throws std::invalid_argument
    // ("invalid stoi argument") when no digit can be read and std::out_of_range
    // ("stoi argument out of range") when the number does not fit in 32 bits.
    std::int32_t readInt(const char* section, const char* key, std::int32_t fallback) const;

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

}  // namespace gaitwise
