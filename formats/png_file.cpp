#include "png_file.h"

#include <cstring>
#include <memory>

#include "file_access.h"

// Memory in, memory out: files go through file_access.h, whose paths are UTF-8.
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_THREAD_LOCALS
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace formats {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kRgba = 4;

bool startsWith(const std::uint8_t* bytes, std::size_t size, const char* start, std::size_t length,
                std::size_t offset = 0) {
    // The size test comes first, so memcmp never reads past the end of a short file.
    return size >= offset + length && std::memcmp(bytes + offset, start, length) == 0;
}

// What a file that is no PNG holds, for the pictures a reskinner might save by mistake.
std::string notPngReason(const std::uint8_t* bytes, std::size_t size) {
    // The length is stored because some signatures contain zero bytes, where strlen would stop:
    // "II*\0" counts 4 bytes, not 3. The offset is for WebP, whose mark stands at byte 8, behind
    // the RIFF header.
    struct Signature {
        const char* bytes;
        std::size_t length;
        std::size_t offset;
        const char* kind;
    };
    const Signature signatures[] = {
        {"\xFF\xD8\xFF", 3, 0, "a JPEG picture"},   {"GIF8", 4, 0, "a GIF picture"},
        {"BM", 2, 0, "a BMP picture"},              {"WEBP", 4, 8, "a WebP picture"},
        {"II*\0", 4, 0, "a TIFF picture"},          {"MM\0*", 4, 0, "a TIFF picture"},
        {"8BPS", 4, 0, "a Photoshop file"},         {"\x16\0\0\0", 4, 0, "a texture dictionary"},
    };
    for (const Signature& signature : signatures)
        if (startsWith(bytes, size, signature.bytes, signature.length, signature.offset))
            return std::string("it is ") + signature.kind + ", not a PNG picture";
    return "it is not a PNG picture";
}

// stb allocates the pixel buffers itself, so they must go back through its own function rather
// than delete.
struct StbFree {
    void operator()(void* pixels) const { stbi_image_free(pixels); }
};

// The callback handed to stb's writer; `context` is the vector encodePng passes along. It appends,
// so the data may arrive in one call or several.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::uint32_t bigEndian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Pictures larger than this are not read at all: more than 64 MB of texels.
constexpr std::uint64_t kMostTexelsRead = 16u * 1024u * 1024u;

}  // namespace

bool pngSize(const std::uint8_t* bytes, std::size_t size, int& width, int& height) {
    // The signature, then the IHDR chunk: length, type, width, height.
    constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 8;
    if (size < kHeaderEnd || std::memcmp(bytes, kPngSignature, sizeof kPngSignature) != 0 ||
        std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    const std::uint32_t w = bigEndian(bytes + 16), h = bigEndian(bytes + 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
    width = int(w);
    height = int(h);
    return true;
}

bool decodePng(const std::uint8_t* bytes, std::size_t size, RgbaImage& image, bool& hasTransparency,
               std::string& reason) {
    if (size < sizeof kPngSignature || std::memcmp(bytes, kPngSignature, sizeof kPngSignature) != 0) {
        reason = notPngReason(bytes, size);
        return false;
    }
    int width = 0, height = 0, channelsInFile = 0;
    if (pngSize(bytes, size, width, height) && std::uint64_t(width) * std::uint64_t(height) > kMostTexelsRead) {
        reason = "it is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels, too large a picture to read";
        return false;
    }
    const int length = int(size);
    RgbaImage result;
    if (stbi_is_16_bit_from_memory(bytes, length)) {
        const std::unique_ptr<stbi_us, StbFree> samples(
            stbi_load_16_from_memory(bytes, length, &width, &height, &channelsInFile, kRgba));
        if (samples) {
            result = RgbaImage(width, height);
            for (std::size_t i = 0; i < result.texels.size(); ++i)
                result.texels[i] = std::uint8_t((unsigned(samples.get()[i]) + 128u) / 257u);
        }
    } else {
        const std::unique_ptr<stbi_uc, StbFree> samples(
            stbi_load_from_memory(bytes, length, &width, &height, &channelsInFile, kRgba));
        if (samples) {
            result = RgbaImage(width, height);
            std::memcpy(result.texels.data(), samples.get(), result.texels.size());
        }
    }
    if (result.texels.empty()) {
        reason = "the PNG picture is damaged or cut short";
        return false;
    }
    // Grey with alpha, RGBA, a palette with tRNS and a grey or RGB image with tRNS all
    // count an alpha channel among the file's channels.
    hasTransparency = channelsInFile == 2 || channelsInFile == 4;
    image = std::move(result);
    return true;
}

std::vector<std::uint8_t> encodePng(const RgbaImage& image, bool withAlpha) {
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* texels = image.texels.data();
    int channels = kRgba;
    if (!withAlpha) {
        // Packs the first three bytes of each texel closely, leaving out the fourth. `rgb` lives
        // outside this block because `texels` points into it until the encoder has run.
        rgb.reserve(image.texels.size() / 4 * 3);
        for (std::size_t i = 0; i < image.texels.size(); i += 4)
            rgb.insert(rgb.end(), &image.texels[i], &image.texels[i] + 3);
        texels = rgb.data();
        channels = 3;
    }
    std::vector<std::uint8_t> out;
    // The last argument is the row length in bytes: for a width of 10 it is 40 with alpha and 30
    // without.
    stbi_write_png_to_func(appendBytes, &out, image.width, image.height, channels, texels, image.width * channels);
    return out;
}

bool readPng(const std::string& path, RgbaImage& image, std::string& error) {
    bool fileHasAlpha = false;
    return readPng(path, image, fileHasAlpha, error);
}

bool readPng(const std::string& path, RgbaImage& image, bool& fileHasAlpha, std::string& error) {
    std::vector<std::uint8_t> bytes;
    FileProblem problem = FileProblem::None;
    std::string reason;
    // Each failing step leaves its fragment in `reason`, and decoding is tried only after a
    // successful read.
    if (!readFileBytes(path, bytes, problem)) reason = describeFileProblem(problem, false);
    else if (decodePng(bytes.data(), bytes.size(), image, fileHasAlpha, reason)) return true;
    error = "Cannot read " + path + ": " + reason + ".";
    return false;
}

bool writePng(const std::string& path, const RgbaImage& image, bool withAlpha, std::string& error) {
    FileProblem problem = FileProblem::None;
    bool incomplete = false;
    // The image is encoded in memory before writeFileBytes opens the file, so an existing file is
    // not emptied until its new content is ready.
    if (writeFileBytes(path, encodePng(image, withAlpha), problem, incomplete)) return true;
    error = "Cannot write " + path + ": " + describeFileProblem(problem, true) + ".";
    return false;
}

}  // namespace formats
