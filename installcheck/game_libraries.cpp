#include "game_libraries.h"

#include "pe_image.h"

#include <windows.h>

#include <cctype>
#include <deque>

namespace installcheck {
namespace {

// Enough for the game and everything Windows maps with it; a loop of imports ends sooner.
constexpr std::size_t kMostModules = 400;

// Windows' KnownDLLs, the same on every version the game runs on that has them.
constexpr const char* kUsualKnownLibraries[] = {
    "advapi32.dll", "clbcatq.dll",  "combase.dll", "comdlg32.dll", "coml2.dll",   "gdi32.dll",    "gdiplus.dll",
    "imagehlp.dll", "imm32.dll",    "kernel32.dll", "kernelbase.dll", "msctf.dll", "msvcrt.dll",  "normaliz.dll",
    "nsi.dll",      "ntdll.dll",    "ole32.dll",   "oleaut32.dll", "psapi.dll",   "rpcrt4.dll",   "sechost.dll",
    "setupapi.dll", "shcore.dll",   "shell32.dll", "shlwapi.dll",  "user32.dll",  "wldap32.dll",  "ws2_32.dll"};

std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::vector<std::string> knownLibraries() {
    std::vector<std::string> known;
    for (const char* name : kUsualKnownLibraries) known.push_back(name);
    return known;
}

bool listed(const std::vector<std::string>& names, const std::string& lowerName) {
    for (const std::string& name : names) {
        if (name == lowerName) return true;
    }
    return false;
}

// API sets name no file; Windows resolves them itself.
bool isApiSet(const std::string& lowerName) {
    return lowerName.compare(0, 7, "api-ms-") == 0 || lowerName.compare(0, 7, "ext-ms-") == 0;
}

std::wstring systemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(folder, length) + L"\\";
}

bool fileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(apiPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::string> importsOf(const std::wstring& path) {
    const MappedFile file(path);
    std::vector<std::string> names;
    std::string error;
    if (file.size() == 0 || !readImportedLibraries(file.bytes(), file.size(), names, error)) return {};
    return names;
}

}  // namespace

LibraryClosure followImports(const std::wstring& gameFolder, const std::vector<FolderEntry>& gameEntries,
                             const std::wstring& executableName, const std::vector<std::string>& executableImports) {
    const std::vector<std::string> known = knownLibraries();
    const std::wstring system = systemFolder();
    LibraryClosure closure;
    std::vector<std::string> seen;
    struct Pending {
        std::string name;
        std::wstring importedBy;  // empty when that is a system library
    };
    std::deque<Pending> pending;
    for (const std::string& name : executableImports) pending.push_back({name, executableName});
    while (!pending.empty() && seen.size() < kMostModules) {
        const Pending next = pending.front();
        pending.pop_front();
        const std::string lowerName = lowered(next.name);
        if (isApiSet(lowerName) || listed(seen, lowerName)) continue;
        seen.push_back(lowerName);
        closure.mapped.push_back(next.name);
        const FolderEntry* inGame = listed(known, lowerName) ? nullptr : findEntry(gameEntries, widen(next.name), false);
        std::wstring path;
        if (inGame) {
            path = gameFolder + inGame->name;
        } else if (!system.empty() && fileExists(system + widen(next.name))) {
            path = system + widen(next.name);
        } else {
            if (!next.importedBy.empty()) closure.missing.push_back({next.name, next.importedBy});
            continue;
        }
        for (const std::string& name : importsOf(path)) pending.push_back({name, inGame ? inGame->name : L""});
    }
    return closure;
}

}  // namespace installcheck
