#pragma once
// One reader of a game's process, for the watch (a game it started and debugs) and for the
// reading of a game the player started: the process's memory, where each library lies and
// which file it is, and the folder the game was started in. Everything here only reads.

#include "patch_sites.h"

#include <cstdint>
#include <string>
#include <vector>

namespace installcheck {

struct GameLibrary {
    std::uint32_t base = 0;
    AddressRange range;
    std::wstring path;    // as the file system names it; empty when Windows did not say
    std::wstring plugin;  // the shipped plug-in it is; empty for any other library
    bool unloaded = false;
};

// `count` bytes at `address` of the process; false unless all of them were read.
bool readProcessMemory(void* process, std::uint32_t address, void* bytes, std::size_t count);

// Where the module at `base` lies, from the size of image in its PE header.
AddressRange imageRange(void* process, std::uint32_t base);

// A path without its \\?\ or \\?\UNC\ prefix.
std::wstring withoutLongPathPrefix(const std::wstring& path);

// The path of an open file as the file system names it (links and short names resolved).
std::wstring finalPathOf(void* file);

// The same for a path, so that it compares with the paths of the libraries a game loads;
// `path` itself when it cannot be opened.
std::wstring finalPath(const std::wstring& path);

std::wstring fileNameOf(const std::wstring& path);
std::wstring folderOf(const std::wstring& path);  // ending in '\'

// What the loader's own list in a running 32-bit process holds: its executable, every
// module it has loaded in load order (the executable not among them), and the folder it
// was started in, from its process parameters. Needs PROCESS_QUERY_LIMITED_INFORMATION and
// PROCESS_VM_READ only; false when the process's memory cannot be read.
struct ProcessLayout {
    AddressRange image;
    std::wstring imagePath;
    std::wstring currentFolder;  // ending in '\'
    std::vector<GameLibrary> libraries;
};
// With `resolvePaths` false, the paths are the loader's own, unresolved: quicker, for a look
// over every process.
bool readProcessLayout(void* process, ProcessLayout& layout, bool resolvePaths = true);

// The folder `process` is started in now, ending in '\'; empty when it cannot be read.
std::wstring currentFolderOf(void* process);

// The thread that holds the loader's lock of `process` (Windows holds it while a library
// starts or ends): its id, 0 when none does or it cannot be read.
unsigned long loaderLockOwner(void* process);

}  // namespace installcheck
