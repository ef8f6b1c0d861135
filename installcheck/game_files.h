#pragma once
// Read-only access to a player's game folder through the wide-character API, so that any
// Unicode name works. Nothing here writes, moves or deletes, and nothing recurses: callers
// name each folder they look into.

#include "loader_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace installcheck {

struct FolderEntry {
    std::wstring name;       // as the file system spells it
    std::wstring shortName;  // the 8.3 name the file system made for a longer name; empty when none
    bool isFolder = false;
};

enum class ListOutcome { Listed, Absent, Failed };

// The entries of `folder` (a path ending in '\'), without "." and "..", in name order.
// `systemError` is set on Failed: a folder that exists but cannot be listed, a link that
// leads nowhere.
ListOutcome listFolder(const std::wstring& folder, std::vector<FolderEntry>& entries, unsigned long& systemError);

enum class ReadOutcome { Read, Missing, Failed };

// Up to `limit` bytes from the start of the file; `fileSize` is the file's whole size.
ReadOutcome readFileStart(const std::wstring& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                          std::uint64_t& fileSize, unsigned long& systemError);

// A file mapped read-only into memory, so that a few of its bytes can be read wherever they
// lie without reading the rest. Empty when it cannot be opened or holds nothing.
class MappedFile {
public:
    explicit MappedFile(const std::wstring& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::uint8_t* bytes() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// Feeds the whole file to `scanner`, a piece at a time, stopping once it has found every
// text, and ends it.
ReadOutcome scanFile(const std::wstring& path, LoaderTextScanner& scanner, unsigned long& systemError);

// `path` in the form the wide API opens at any length: from MAX_PATH on, the \\?\ form.
std::wstring apiPath(const std::wstring& path);

// A whole number from an INI file with Windows' own profile reading (GetPrivateProfileIntW),
// the way ASI loaders read their switches: sections and keys in any case, `fallback` when
// the file, the section or the key is missing.
int profileInt(const std::wstring& path, const wchar_t* section, const wchar_t* key, int fallback);

// Which folder `folder` (ending in '\') is, whatever path leads to it: the volume and the
// file index, so that a folder reached twice through a link is known; empty when unknown.
std::wstring folderIdentity(const std::wstring& folder);

// Windows' own short text for an error code, with the code, e.g. "Access is denied, error 5".
std::wstring systemErrorText(unsigned long systemError);

// Case-insensitive comparison of names, as the file system compares them.
bool sameName(const std::wstring& a, const std::wstring& b);
bool startsWithName(const std::wstring& text, const std::wstring& prefix);

// The entry of `entries` named `name` in any case, of the kind asked for; null when none.
const FolderEntry* findEntry(const std::vector<FolderEntry>& entries, const std::wstring& name, bool isFolder);

}  // namespace installcheck
