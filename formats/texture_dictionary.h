#pragma once
// The game's texture dictionary file (RenderWare 3.6 binary stream, PC, D3D9 texture
// natives), limited to what the speedometer ships: one uncompressed 32-bit A8R8G8B8
// texture with alpha. Portable C++17 without dependencies, so the same reader serves the
// reskin tool in both its builds, the check-up and the Windows test drivers.
//
// Every chunk is a 12-byte header (u32 type, u32 payload size, u32 library stamp) and its
// payload; all integers are little-endian. The file written here is
//
//   texture dictionary      0x16
//     struct                0x01   u16 texture count = 1, u16 device id = 2 (D3D9)
//     texture native        0x15
//       struct              0x01   88-byte raster header, then u32 level size and texels
//       extension           0x03   empty
//     extension             0x03   empty
//
// with texels in the order B, G, R, A, rows top to bottom, straight alpha: for 1024 x 512
// texels a file of 2,097,320 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rgba_image.h"

namespace formats {

// Version 3.6.0.3, build 0xFFFF: the stamp of the game's own files, on every chunk.
constexpr std::uint32_t kLibraryStamp = 0x1803FFFF;

constexpr std::uint32_t kChunkStruct = 0x01;
constexpr std::uint32_t kChunkExtension = 0x03;
constexpr std::uint32_t kChunkTextureNative = 0x15;
constexpr std::uint32_t kChunkTextureDictionary = 0x16;

constexpr std::uint32_t kPlatformD3D8 = 8;
constexpr std::uint32_t kPlatformD3D9 = 9;
constexpr std::uint16_t kDeviceD3D9 = 2;
constexpr std::uint32_t kRasterFormat8888 = 0x0500;  // 0x8000 added: a full mip chain follows
constexpr std::uint32_t kRasterFormatMipmaps = 0x8000;
constexpr std::uint32_t kD3DFormatA8R8G8B8 = 21;
constexpr std::uint8_t kFilterLinear = 2;
constexpr std::uint8_t kAddressClampBoth = 0x33;  // U in the low nibble, V in the high one
constexpr std::uint8_t kRasterTypeTexture = 4;
constexpr std::uint8_t kRasterFlagAlpha = 0x01;

// The raster header inside the texture native's struct, before the level data.
constexpr std::size_t kRasterHeaderSize = 88;
constexpr std::size_t kTextureNameCapacity = 32;  // NUL-terminated, so 31 characters at most

struct DictionaryTexture {
    std::string name;
    RgbaImage image;  // level 0, straight alpha
};

// The complete file for one texture: one level, filter linear, clamp in U and V.
// `name` longer than 31 characters is cut to 31.
std::vector<std::uint8_t> writeTextureDictionary(const std::string& name, const RgbaImage& image);

// What the raster header of a dictionary's first texture says, whatever its format. A D3D8
// texture native (kPlatformD3D8) has the same size of header with the alpha flag as a
// 32-bit field where D3D9 keeps its Direct3D format, so its d3dFormat is 0.
struct TextureDescription {
    std::uint32_t platform = kPlatformD3D9;
    std::string name;
    int width = 0;
    int height = 0;
    std::uint32_t rasterFormat = 0;  // e.g. kRasterFormat8888, plus kRasterFormatMipmaps
    std::uint32_t d3dFormat = 0;     // e.g. kD3DFormatA8R8G8B8, or a FourCC such as "DXT5"
    bool hasAlpha = false;           // the raster's alpha flag
};

// Checks the chunks of a whole file as readTextureDictionary does, and that the first
// texture native holds a whole D3D9 or D3D8 raster header and its level 0 size field, and describes
// that texture without reading its texels. Returns false with a short reason in `error`
// otherwise, touching `description` only on success.
bool describeFirstTexture(const std::uint8_t* bytes, std::size_t size, TextureDescription& description,
                          std::string& error);

// Parses a whole file and returns the first texture's level 0. Checks the type of every
// chunk, that each chunk's children fill it exactly, the platform, the A8R8G8B8 format and
// the level size; returns false with a short reason in `error` on anything else, touching
// `texture` only on success. Any library stamp is accepted; a mip chain after level 0 is
// skipped.
bool readTextureDictionary(const std::uint8_t* bytes, std::size_t size, DictionaryTexture& texture,
                           std::string& error);

// The same from a file, for the tools and their tests. It has a source file of its own
// (texture_dictionary_file.cpp): the C++ streams it reads with come along only into the
// programs that call it, and the check-up does not.
bool readTextureDictionaryFile(const std::string& path, DictionaryTexture& texture, std::string& error);

}  // namespace formats
