#pragma once
// PNG files of any colour type and bit depth for the tests, written here byte by byte
// (chunks with their CRC, the zlib stream as stored deflate blocks, filter 0), so the
// reader under test is checked against an encoder of its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace png_fixture {

enum ColourType : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

struct Picture {
    int width = 0;
    int height = 0;
    ColourType colourType = Rgba;
    int bitDepth = 8;                       // 8 or 16 (8 for a palette)
    std::vector<std::uint16_t> samples;     // width * height * channels, row by row
    std::vector<std::uint8_t> palette;      // r, g, b per entry (PLTE)
    std::vector<std::uint8_t> transparency; // the tRNS chunk's bytes, or none
    std::uint32_t gamma = 0;                // a gAMA chunk of this value, or none

    int channels() const {
        switch (colourType) {
        case Grey: case Palette: return 1;
        case GreyAlpha: return 2;
        case Rgb: return 3;
        case Rgba: return 4;
        }
        return 0;
    }
};

inline std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

inline void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    putU32(out, std::uint32_t(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putU32(out, crc32(typed.data(), typed.size()));
}

// The zlib stream of `raw` in stored blocks of at most 65535 bytes.
inline std::vector<std::uint8_t> storedZlib(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t size = std::min<std::size_t>(raw.size() - at, 65535);
        out.push_back(at + size == raw.size() ? 1 : 0);
        out.push_back(std::uint8_t(size));
        out.push_back(std::uint8_t(size >> 8));
        out.push_back(std::uint8_t(~size));
        out.push_back(std::uint8_t(~size >> 8));
        out.insert(out.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + size));
        at += size;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putU32(out, (b << 16) | a);
    return out;
}

inline std::vector<std::uint8_t> encode(const Picture& picture) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putU32(header, std::uint32_t(picture.width));
    putU32(header, std::uint32_t(picture.height));
    header.insert(header.end(), {std::uint8_t(picture.bitDepth), picture.colourType, 0, 0, 0});
    putChunk(out, "IHDR", header);
    if (picture.gamma) {
        std::vector<std::uint8_t> gamma;
        putU32(gamma, picture.gamma);
        putChunk(out, "gAMA", gamma);
    }
    if (!picture.palette.empty()) putChunk(out, "PLTE", picture.palette);
    if (!picture.transparency.empty()) putChunk(out, "tRNS", picture.transparency);
    std::vector<std::uint8_t> raw;
    const std::size_t rowSamples = std::size_t(picture.width) * std::size_t(picture.channels());
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // filter: none
        for (std::size_t i = 0; i < rowSamples; ++i) {
            const std::uint16_t sample = picture.samples[std::size_t(y) * rowSamples + i];
            if (picture.bitDepth == 16) raw.push_back(std::uint8_t(sample >> 8));
            raw.push_back(std::uint8_t(sample));
        }
    }
    putChunk(out, "IDAT", storedZlib(raw));
    putChunk(out, "IEND", {});
    return out;
}

inline bool write(const std::string& path, const Picture& picture) {
    const std::vector<std::uint8_t> bytes = encode(picture);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

}  // namespace png_fixture
