/*
 * Recognises a shipped plug-in by its version resource, so a renamed file is still known.
 * shippedPluginOf reads the start of the file and extracts the strings, and shippedPluginNamed
 * decides on those strings alone.
 */
#include "library_identity.h"

#include "game_files.h"
#include "shipped_plugins.h"

#include <cstdint>
#include <vector>

namespace installcheck {
namespace {

constexpr char16_t kProductName[] = PLUGIN_PRODUCT_NAME_TEXT;
constexpr wchar_t kPluginExtension[] = L".asi";
// A plug-in is far smaller; its version resource lies within this much of its start.
constexpr std::size_t kReadLimit = std::size_t(64) << 20;

}  // namespace

const wchar_t* shippedPluginNamed(const VersionStrings& strings) {
    const auto product = strings.find(u"ProductName");
    const auto original = strings.find(u"OriginalFilename");
    // Both strings must be there, and the product name must match exactly, case included.
    if (product == strings.end() || original == strings.end() || product->second != kProductName) return nullptr;
    const std::wstring originalName(original->second.begin(), original->second.end());
    for (const wchar_t* plugin : kShippedPlugins) {
        // Any case matches: with L"gaitwise" on the list, "GaitWise.ASI" gives that list entry
        // itself, without the extension.
        if (sameName(originalName, plugin + std::wstring(kPluginExtension))) return plugin;
    }
    return nullptr;
}

std::wstring shippedPluginOf(const std::wstring& path) {
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    unsigned long error = 0;
    if (readFileStart(path, kReadLimit, bytes, size, error) != ReadOutcome::Read) return {};
    VersionStrings strings;
    std::string reason;
    if (readVersionStrings(bytes.data(), bytes.size(), strings, reason) != VersionOutcome::Found) return {};
    const wchar_t* plugin = shippedPluginNamed(strings);
    return plugin ? plugin : L"";
}

}  // namespace installcheck
