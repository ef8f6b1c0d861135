// Where the settings file lies and how it is read: the Windows half of SettingsFile.

#include "settings_file.h"

#include <windows.h>

#include <cstdio>
#include <memory>

namespace gaitwise {

namespace {

// GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT
constexpr DWORD kModuleFromAddressFlags = 6;
constexpr DWORD kModulePathCapacity = 260;

// Full path of the library that holds this code; empty when Windows cannot give it whole
// (a cut path would name another folder).
std::string ownLibraryPath() {
    HMODULE library = nullptr;
    if (!GetModuleHandleExA(kModuleFromAddressFlags, reinterpret_cast<LPCSTR>(&ownLibraryPath),
                            &library)) {
        return {};
    }
    char buffer[kModulePathCapacity];
    const DWORD length = GetModuleFileNameA(library, buffer, kModulePathCapacity);
    if (length == 0 || length >= kModulePathCapacity) return {};
    return std::string(buffer, length);
}

// The whole file in text mode (CR LF read as LF), shared with any other reader or writer.
bool readTextFile(const std::string& path, std::string& content) {
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rt"), &std::fclose);
    if (!file) return false;
    char chunk[4096];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
        content.append(chunk, count);
    }
    return true;
}

}  // namespace

SettingsFile::SettingsFile(const std::string& fileName) {
    const std::string libraryPath = ownLibraryPath();
    // Without the library's folder a relative name would be looked for in the current folder.
    if (libraryPath.empty() && fileName.find(':') == std::string::npos) return;
    path_ = settingsPathFor(libraryPath, fileName);
    std::string content;
    if (readTextFile(path_, content)) parse(content);
}

}  // namespace gaitwise
