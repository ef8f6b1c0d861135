#pragma once
// Settings files as the tests write them. Gaitwise.ini is the only one, and every key the
// plug-in reads lives in its one section, so the tests name the section through this
// helper alone. It sits here, beside the simulated host, because the settings reader's own
// driver is built without the gaitwise test host; gaitwise_host.h includes it.

#include <string>

namespace gaitwise_host {

// The "[MoveAnims]" header line, ended by `lineEnd`, then `lines` exactly as given.
inline std::string moveAnims(const std::string& lines, const std::string& lineEnd = "\n") {
    return "[MoveAnims]" + lineEnd + lines;
}

// The file as saved in UTF-16 with its byte-order mark (Notepad's "Unicode", or "Unicode big
// endian"), code unit by code unit, so that a test can hold a surrogate without its partner.
inline std::string utf16(const std::u16string& units, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

}  // namespace gaitwise_host
