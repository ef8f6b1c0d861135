#include "texture_dictionary.h"

#include <algorithm>
#include <cstring>

namespace formats {
namespace {

constexpr std::size_t kChunkHeaderSize = 12;
constexpr std::uint8_t kRasterFlagCompressed = 0x08;
// Masking leaves the other bits out of the comparison: 0x8500, which is 8888 with mipmaps, gives
// 0x0500 and still counts as 8888.
constexpr std::uint32_t kRasterFormatPixelMask = 0x0F00;
constexpr std::uint32_t kRasterFormatPaletteMask = 0x6000;

// ---- Writing ---------------------------------------------------------------------------

void putU8(std::vector<std::uint8_t>& out, std::uint8_t value) { out.push_back(value); }

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

// Shifting instead of copying memory fixes the byte order on any host: 0x1803FFFF goes out as FF
// FF 03 18.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

// payloadSize leaves out the 12 bytes of this header; a parent's size has to add them for each
// child.
void putChunkHeader(std::vector<std::uint8_t>& out, std::uint32_t type, std::size_t payloadSize) {
    putU32(out, type);
    putU32(out, std::uint32_t(payloadSize));
    putU32(out, kLibraryStamp);
}

// ---- Reading ---------------------------------------------------------------------------

std::uint16_t getU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 as a signed
// int would not fit. The pointer needs no alignment, but four bytes must be readable.
std::uint32_t getU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Holds offsets instead of pointers, so it means something only together with the buffer it was
// split from.
struct Chunk {
    std::uint32_t type = 0;
    std::size_t payload = 0;  // offset of the payload in the file
    std::size_t size = 0;     // payload size
};

// Splits [begin, end) into back-to-back chunks that must fill it exactly.
bool splitChunks(const std::uint8_t* bytes, std::size_t begin, std::size_t end, std::vector<Chunk>& chunks,
                 std::string& error) {
    chunks.clear();
    for (std::size_t at = begin; at < end;) {
        // at is below end here, so the subtraction cannot wrap.
        if (end - at < kChunkHeaderSize) {
            error = "truncated chunk header";
            return false;
        }
        Chunk chunk;
        chunk.type = getU32(bytes + at);
        chunk.size = getU32(bytes + at + 4);
        chunk.payload = at + kChunkHeaderSize;
        // Comparing with the room left, instead of adding size to payload, keeps a huge size field
        // from overflowing the sum.
        if (chunk.size > end - chunk.payload) {
            error = "chunk runs past its parent";
            return false;
        }
        chunks.push_back(chunk);
        // Moves on by at least the 12 header bytes, so the loop ends even on a run of empty
        // chunks, and at never passes end.
        at = chunk.payload + chunk.size;
    }
    // An empty range also succeeds, with no chunks, so callers must check the count before
    // indexing.
    return true;
}

// The struct of a texture native: a D3D9 or D3D8 raster header with a terminated name,
// followed at least by the level 0 size field.
bool rasterHeader(const std::uint8_t* bytes, const Chunk& native, Chunk& header, std::size_t& nameLength,
                  std::string& error) {
    std::vector<Chunk> children;
    if (!splitChunks(bytes, native.payload, native.payload + native.size, children, error)) return false;
    if (children.size() != 2 || children[0].type != kChunkStruct || children[1].type != kChunkExtension) {
        error = "texture native is not a struct followed by an extension";
        return false;
    }
    header = children[0];
    // At least 88 + 4 = 92 bytes: every fixed offset used later, up to the level size at 88,
    // relies on this check.
    if (header.size < kRasterHeaderSize + 4) {
        error = "texture native struct too small";
        return false;
    }
    const std::uint8_t* p = bytes + header.payload;
    // Both platforms pass here because describe understands both; readTextureNative narrows it to
    // D3D9 itself.
    if (getU32(p) != kPlatformD3D9 && getU32(p) != kPlatformD3D8) {
        error = "not a D3D9 texture native";
        return false;
    }
    const char* name = reinterpret_cast<const char*>(p + 8);
    // The search stops after 32 bytes, so it cannot run on into the mask name. Finding nothing
    // yields 32, which the next check refuses; an accepted length is therefore 0 to 31.
    nameLength = std::find(name, name + kTextureNameCapacity, '\0') - name;
    if (nameLength == kTextureNameCapacity) {
        error = "texture name is not terminated";
        return false;
    }
    return true;
}

// Reads at fixed offsets without checking, so rasterHeader must have accepted this header and
// supplied nameLength.
TextureDescription describe(const std::uint8_t* header, std::size_t nameLength) {
    TextureDescription description;
    description.platform = getU32(header);
    description.name.assign(reinterpret_cast<const char*>(header + 8), nameLength);
    // Offset 72 is the 8 bytes before the name plus two names of 32 bytes each.
    description.rasterFormat = getU32(header + 72);
    description.width = getU16(header + 80);
    description.height = getU16(header + 82);
    // The same four bytes at offset 76 are the alpha flag in one platform and the Direct3D format
    // in the other; d3dFormat keeps its default of 0 here.
    if (description.platform == kPlatformD3D8) {
        description.hasAlpha = getU32(header + 76) != 0;
    } else {
        description.d3dFormat = getU32(header + 76);
        description.hasAlpha = (header[87] & kRasterFlagAlpha) != 0;
    }
    return description;
}

bool readTextureNative(const std::uint8_t* bytes, const Chunk& native, DictionaryTexture& texture,
                       std::string& error) {
    Chunk header;
    std::size_t nameLength = 0;
    if (!rasterHeader(bytes, native, header, nameLength, error)) return false;
    const std::uint8_t* p = bytes + header.payload;
    // A D3D8 header gets through rasterHeader, but its field at 76 is no Direct3D format, so it
    // has to be turned away before that field is read as one.
    if (getU32(p) != kPlatformD3D9) {
        error = "not a D3D9 texture native";
        return false;
    }
    const std::uint32_t rasterFormat = getU32(p + 72);
    const std::uint32_t d3dFormat = getU32(p + 76);
    const std::uint16_t width = getU16(p + 80);
    const std::uint16_t height = getU16(p + 82);
    const std::uint8_t depth = p[84];
    const std::uint8_t levels = p[85];
    const std::uint8_t flags = p[87];
    if ((rasterFormat & kRasterFormatPixelMask) != kRasterFormat8888 || (rasterFormat & kRasterFormatPaletteMask) ||
        d3dFormat != kD3DFormatA8R8G8B8 || depth != 32 || (flags & kRasterFlagCompressed)) {
        error = "texture is not uncompressed A8R8G8B8";
        return false;
    }
    if (width == 0 || height == 0 || levels == 0) {
        error = "texture has no texels";
        return false;
    }
    const std::uint32_t levelSize = getU32(p + kRasterHeaderSize);
    // The product is taken in 64 bits, as 65535 x 65535 x 4 = 17,179,344,900 does not fit in 32.
    if (std::uint64_t(levelSize) != std::uint64_t(width) * height * 4) {
        error = "level 0 size does not match width and height";
        return false;
    }
    // rasterHeader guaranteed at least 92 bytes, so this cannot wrap. Bytes left over after level
    // 0 are allowed, which is how further levels are skipped.
    if (levelSize > header.size - kRasterHeaderSize - 4) {
        error = "level 0 runs past the struct";
        return false;
    }

    // Built aside and moved into texture at the end, so the caller's object stays as it was on any
    // earlier exit.
    DictionaryTexture result;
    result.name.assign(reinterpret_cast<const char*>(p + 8), nameLength);
    result.image = RgbaImage(width, height);
    const std::uint8_t* bgra = p + kRasterHeaderSize + 4;
    std::uint8_t* rgba = result.image.texels.data();
    // Swaps the first and third byte of each texel: 10 20 30 FF becomes 30 20 10 FF. levelSize is
    // a multiple of 4 by the check above, so no texel is cut.
    for (std::size_t i = 0; i < levelSize; i += 4) {
        rgba[i + 0] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i + 0];
        rgba[i + 3] = bgra[i + 3];
    }
    texture = std::move(result);
    return true;
}

// The dictionary's first texture native, after checking the dictionary's own chunks.
bool firstTextureNative(const std::uint8_t* bytes, std::size_t size, Chunk& native, std::string& error) {
    if (size < kChunkHeaderSize) {
        error = "file too small";
        return false;
    }
    const std::size_t dictionaryEnd = kChunkHeaderSize + getU32(bytes + 4);
    if (getU32(bytes) != kChunkTextureDictionary) {
        error = "not a texture dictionary";
        return false;
    }
    // The second test catches a sum that wrapped where size_t has 32 bits: 0xFFFFFFF8 + 12 gives
    // 4, which is below 12. Bytes after the dictionary's end are tolerated.
    if (dictionaryEnd > size || dictionaryEnd < kChunkHeaderSize) {
        error = "texture dictionary runs past the end of the file";
        return false;
    }
    std::vector<Chunk> children;
    if (!splitChunks(bytes, kChunkHeaderSize, dictionaryEnd, children, error)) return false;
    // The size of exactly 4 makes the read of the count below valid; the device id beside it is
    // not checked.
    if (children.empty() || children[0].type != kChunkStruct || children[0].size != 4) {
        error = "texture dictionary has no 4-byte struct";
        return false;
    }
    const std::uint16_t count = getU16(bytes + children[0].payload);
    if (count == 0) {
        error = "texture dictionary holds no texture";
        return false;
    }
    // The two extra children are the struct in front and the extension at the back, so one texture
    // means three children.
    if (children.size() != std::size_t(count) + 2 || children.back().type != kChunkExtension) {
        error = "texture dictionary children do not match its texture count";
        return false;
    }
    for (std::size_t i = 1; i <= count; ++i) {
        if (children[i].type != kChunkTextureNative) {
            error = "texture dictionary child is not a texture native";
            return false;
        }
    }
    // Index 1 exists because count is at least 1 and the number of children was matched to it.
    native = children[1];
    return true;
}

}  // namespace

// image.texels must hold width x height x 4 bytes, as the copy loop indexes it without checking.
std::vector<std::uint8_t> writeTextureDictionary(const std::string& name, const RgbaImage& image) {
    const std::size_t levelSize = std::size_t(image.width) * std::size_t(image.height) * 4;
    const std::size_t structSize = kRasterHeaderSize + 4 + levelSize;
    const std::size_t nativeSize = kChunkHeaderSize + structSize + kChunkHeaderSize;
    // Sizes build from the inside out. For 1024 x 512 the level is 2,097,152 bytes, the struct
    // 2,097,244, the native 2,097,268 and the dictionary 2,097,308; its own header brings the file
    // to 2,097,320.
    const std::size_t dictionarySize = kChunkHeaderSize + 4 + kChunkHeaderSize + nativeSize + kChunkHeaderSize;

    std::vector<std::uint8_t> out;
    out.reserve(kChunkHeaderSize + dictionarySize);
    putChunkHeader(out, kChunkTextureDictionary, dictionarySize);
    putChunkHeader(out, kChunkStruct, 4);
    putU16(out, 1);
    putU16(out, kDeviceD3D9);

    putChunkHeader(out, kChunkTextureNative, nativeSize);
    putChunkHeader(out, kChunkStruct, structSize);
    putU32(out, kPlatformD3D9);
    putU8(out, kFilterLinear);
    putU8(out, kAddressClampBoth);
    // These two bytes bring the name to offset 8, where the reader looks for it.
    putU16(out, 0);
    char textureName[kTextureNameCapacity] = {};
    // At most 31 bytes go into a zeroed array of 32, so the terminator that rasterHeader demands
    // is always there.
    std::memcpy(textureName, name.data(), std::min(name.size(), kTextureNameCapacity - 1));
    out.insert(out.end(), textureName, textureName + kTextureNameCapacity);
    out.insert(out.end(), kTextureNameCapacity, 0);  // mask name
    putU32(out, kRasterFormat8888);
    putU32(out, kD3DFormatA8R8G8B8);
    putU16(out, std::uint16_t(image.width));
    putU16(out, std::uint16_t(image.height));
    // Depth, level count, raster type and flags land at offsets 84 to 87; fields are found by
    // position alone, so this order must not change.
    putU8(out, 32);
    putU8(out, 1);
    putU8(out, kRasterTypeTexture);
    putU8(out, kRasterFlagAlpha);
    putU32(out, std::uint32_t(levelSize));
    for (std::size_t i = 0; i < levelSize; i += 4) {
        out.push_back(image.texels[i + 2]);
        out.push_back(image.texels[i + 1]);
        out.push_back(image.texels[i + 0]);
        out.push_back(image.texels[i + 3]);
    }
    // The first empty extension closes the texture native, the second the dictionary; both headers
    // are already counted in the sizes above.
    putChunkHeader(out, kChunkExtension, 0);
    putChunkHeader(out, kChunkExtension, 0);
    return out;
}

bool describeFirstTexture(const std::uint8_t* bytes, std::size_t size, TextureDescription& description,
                          std::string& error) {
    Chunk native, header;
    std::size_t nameLength = 0;
    // The order matters: native is filled in only when the first call succeeds.
    if (!firstTextureNative(bytes, size, native, error) || !rasterHeader(bytes, native, header, nameLength, error)) {
        return false;
    }
    description = describe(bytes + header.payload, nameLength);
    return true;
}

bool readTextureDictionary(const std::uint8_t* bytes, std::size_t size, DictionaryTexture& texture,
                           std::string& error) {
    Chunk native;
    return firstTextureNative(bytes, size, native, error) && readTextureNative(bytes, native, texture, error);
}

}  // namespace formats
