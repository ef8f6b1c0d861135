#pragma once
// What a library file names as text, for telling an ASI loader and what it reads: every
// loader names the files it loads as a file pattern (".asi"), and names the folders and
// files it reads besides its own folder. Each text is found in any case, as single-byte
// text or as UTF-16 (little-endian) text, and only as a word of its own: no letter or digit
// (ASCII) may follow it, nor precede a text that begins with a letter. So the export name
// "msvcrt.asin" is no file pattern and "descripts" names no folder. Portable C++17 and fed
// in chunks, so a large file is read a piece at a time; a match may span two chunks.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace installcheck {

struct LoaderText {
    bool filePattern = false;    // ".asi"
    bool scriptsFolder = false;  // "scripts"
    bool pluginsFolder = false;  // "plugins"
    // "vorbisHooked": the name a loader that takes the place of the game's vorbisFile.dll
    // loads the game's own library by.
    bool vorbisHooked = false;
    bool globalIni = false;    // "global.ini", the switch file in scripts\ of that loader
    bool settingsIni = false;  // "settings.ini", the one in scripts\<exe name>\ .
};

class LoaderTextScanner {
public:
    // Scans the next `size` bytes of the file.
    void feed(const std::uint8_t* bytes, std::size_t size);
    // Ends the file: a text that stands at its very end counts too.
    void finish();

    const LoaderText& text() const { return text_; }
    // Every text has been found: the rest of the file can change nothing.
    bool complete() const;

private:
    void scan(bool atEnd);
    void matchAt(std::size_t at);

    std::vector<std::uint8_t> work_;   // the carried bytes, then the chunk
    std::vector<std::uint8_t> carry_;  // the bytes not yet examined, and a few before them
    std::size_t examined_ = 0;         // how many bytes at the start of carry_ are context only
    LoaderText text_;
};

}  // namespace installcheck
