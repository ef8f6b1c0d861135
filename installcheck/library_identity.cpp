#include "library_identity.h"

#include "game_files.h"
#include "shipped_plugins.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace installcheck {
namespace {

constexpr wchar_t kPluginExtension[] = L".asi";
constexpr WORD kVersionResourceType = 16;  // RT_VERSION
constexpr WORD kVersionResourceId = 1;     // VS_VERSION_INFO, as the plug-ins' template names it
constexpr WORD kTextValue = 1;          // a value in UTF-16 characters, not bytes
constexpr int kStringDepth = 3;         // VS_VERSION_INFO > StringFileInfo > table > string

// A version resource's nodes: length, value length, type, key, value, children, each part
// aligned to four bytes from the resource's start.
class VersionNodes {
public:
    VersionNodes(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    // The text of the string `key` of the first string table holding it; empty when none.
    std::wstring find(const std::wstring& key) const {
        std::wstring value;
        search(0, size_, 0, key, value);
        return value;
    }

private:
    struct Node {
        std::size_t end = 0;
        std::size_t value = 0;
        std::size_t valueBytes = 0;
        std::size_t children = 0;
        std::wstring key;
    };

    static std::size_t aligned(std::size_t offset) { return (offset + 3) & ~std::size_t(3); }

    std::uint16_t u16(std::size_t at) const { return std::uint16_t(bytes_[at] | (bytes_[at + 1] << 8)); }

    bool node(std::size_t at, std::size_t limit, Node& node) const {
        if (at + 6 > limit) return false;
        const std::size_t length = u16(at);
        if (length < 6 || at + length > limit) return false;
        node.end = at + length;
        std::size_t cursor = at + 6;
        node.key.clear();
        for (; cursor + 2 <= node.end && u16(cursor) != 0; cursor += 2) node.key += wchar_t(u16(cursor));
        if (cursor + 2 > node.end) return false;
        node.value = aligned(cursor + 2);
        node.valueBytes = u16(at + 4) == kTextValue ? std::size_t(u16(at + 2)) * 2 : u16(at + 2);
        if (node.value > node.end || node.valueBytes > node.end - node.value) return false;
        node.children = aligned(node.value + node.valueBytes);
        return true;
    }

    bool search(std::size_t at, std::size_t limit, int depth, const std::wstring& key, std::wstring& value) const {
        Node current;
        if (!node(at, limit, current)) return false;
        if (depth == kStringDepth) {
            if (current.key != key) return false;
            for (std::size_t i = 0; i + 1 < current.valueBytes; i += 2) {
                const wchar_t c = wchar_t(u16(current.value + i));
                if (c == 0) break;
                value += c;
            }
            return true;
        }
        for (std::size_t child = current.children; child < current.end;) {
            Node next;
            if (!node(child, current.end, next)) return false;
            if (search(child, current.end, depth + 1, key, value)) return true;
            child = aligned(next.end);
        }
        return false;
    }

    const std::uint8_t* bytes_;
    std::size_t size_;
};

}  // namespace

std::wstring shippedPluginOf(const std::wstring& path) {
    const HMODULE file =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!file) return {};
    std::wstring found;
    const HRSRC resource =
        FindResourceW(file, MAKEINTRESOURCEW(kVersionResourceId), MAKEINTRESOURCEW(kVersionResourceType));
    const HGLOBAL loaded = resource ? LoadResource(file, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes) {
        const VersionNodes nodes(static_cast<const std::uint8_t*>(bytes), SizeofResource(file, resource));
        const std::wstring originalName = nodes.find(L"OriginalFilename");
        if (nodes.find(L"ProductName") == PLUGIN_PRODUCT_NAME_TEXT) {
            for (const wchar_t* plugin : kShippedPlugins) {
                if (sameName(originalName, std::wstring(plugin) + kPluginExtension)) found = plugin;
            }
        }
    }
    FreeLibrary(file);
    return found;
}

}  // namespace installcheck
