#pragma once
// The ASI loaders of a game folder, decided by what the game itself loads:
// - A library in the game folder is a loader only when a module Windows maps as the game
//   starts names it in its import table (the executable or any library it brings along,
//   game_libraries.h), it is a 32-bit x86 library whose image lies whole in the file, and
//   its text holds ".asi" as a file pattern (loader_text.h). Its headers are read first: a
//   file that is no library is named as that, without its text being read.
// - The game's own libraries are never a loader. Its sound library mss32.dll names the .asi
//   files of its own sound codecs; it is known by its version resource, whose product name
//   or description names the Miles Sound System. The game's own vorbisFile.dll holds no
//   ".asi" at all.
// - What a loader reads follows from its text: the game folder always; scripts\ and
//   scripts\<exe name>\ when it names "scripts"; plugins\ when it names "plugins".
// - A loader that names vorbisHooked hands the game's audio on to the game's own
//   vorbisFile.dll under that name, and loads nothing while it is missing.
// - A loader that names global.ini reads the switch [globalsets] loadplugins (1 when
//   absent) from scripts\global.ini; one that names settings.ini reads [exclusivesets]
//   loadplugins (absent: -1) and the list after the line [excludes] from
//   scripts\<exe name>\settings.ini, as the vorbisFile.dll kind does: with the
//   executable's own switch at 0 only scripts\<exe name>\ loads, at 1 everything loads,
//   otherwise the global switch decides and nothing loads at 0. The switches are read
//   with Windows' own profile reading (sections and keys in any case); the list as that
//   kind reads it, byte by byte in lines of at most 255 bytes, so a file in UTF-16 lists
//   nothing and a space after a name is a part of it (both told to the player). Each
//   [excludes] line (the whole line compared in any case; empty lines and lines starting
//   with ';' skipped) keeps the first file of that name out, the game folder's before
//   scripts\'s, and never one in scripts\<exe name>\.
// Every other library of the game folder that holds the file pattern is a loader the game
// never runs, each reported with what to do about it.

#include "game_files.h"
#include "loader_text.h"
#include "report.h"

#include <string>
#include <vector>

namespace installcheck {

// What to do when no ASI loader runs: the loaders these plug-ins were tested with, one of
// each kind, and the players' read-me.
constexpr wchar_t kInstallLoaderAdvice[] =
    L"Install an ASI loader into the game folder, as its instructions say. These plug-ins were tested with "
    L"nasi-loader, a dinput8.dll (https://github.com/anzz1/nasi-loader), and with the ASI Loader of "
    L"https://github.com/cleolibrary/ASI-Loader, a vorbisFile.dll; other ASI loaders work the same way. "
    L"sa-plugins-README.txt, under \"What you need\", says more.";

// A line of a loader's settings file, for telling the player where a switch is.
struct SettingsFileLine {
    std::wstring file;     // relative to the game folder, e.g. "scripts\global.ini"
    std::size_t line = 0;  // 1-based; 0 when no line could be pointed at
    std::wstring text;     // the line as written
};

enum class LoaderReach { Everything, ExecutableFolderOnly, Nothing };

// What a loader does with a file that "*.asi" finds by its 8.3 short name alone
// ("gaitwise.asix" as GAITWI~1.ASI): the dinput8.dll kind loads it, the vorbisFile.dll kind
// also wants the long name to end in .asi, and of any other loader the file cannot tell.
enum class ShortNames { Loaded, Skipped, Unknown };

struct Exclusion {
    std::wstring fileName;  // as written in the list
    SettingsFileLine where;
};

struct Loader {
    std::wstring name;  // as found in the game folder
    LoaderText text;
    bool loadsNothing = false;  // the library it hands the game's audio on to is missing
    LoaderReach reach = LoaderReach::Everything;
    SettingsFileLine reachSwitch;  // the switch that limits the reach
    std::vector<Exclusion> exclusions;
    ShortNames shortNames = ShortNames::Unknown;
    // What its settings file says otherwise than the player meant, each a NOTE line.
    std::vector<std::wstring> settingsNotes;
};

struct LoaderSearch {
    std::wstring gameFolder;  // full path ending in '\'
    const std::vector<FolderEntry>* entries = nullptr;
    // Every library Windows maps as the game starts: its executable's import table, and the
    // tables of the libraries that names, followed through the game folder and the system's
    // (game_libraries.h); null when the executable's could not be read, and then the names
    // are not checked.
    const std::vector<std::string>* importedLibraries = nullptr;
    std::wstring executableName;  // e.g. "gta_sa.exe"
};

// Reports each library that is an ASI loader (OK) and each that holds the file pattern but
// is not one the game runs (PROBLEM, or NOTE where another loader runs and the game never
// maps that file), or that no loader is there; returns the loaders.
std::vector<Loader> checkLoaders(const LoaderSearch& search, Report& report);

// "from the game folder, scripts\ and scripts\gta_sa\": where `loader` loads .asi files
// from. A loader of the game folder alone reads the folder the game is started from, which
// is the game folder only as Explorer starts it: that is said.
std::wstring loaderFolders(const Loader& loader, const std::wstring& executableStem);

}  // namespace installcheck
