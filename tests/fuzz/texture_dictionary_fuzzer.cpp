// libFuzzer target for the texture dictionary reader: the input is the file. Besides what
// the sanitizers catch (a read beyond the input among them), every input is checked
// against properties that hold for any file:
// - a file whose first texture reads whole is also described, with the same name and size;
// - the texels read are exactly width x height x 4 bytes;
// - a small image made from the input, written and read back, comes back texel for texel.

#include "texture_dictionary.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    formats::TextureDescription description;
    std::string describeError;
    const bool described = formats::describeFirstTexture(data, size, description, describeError);
    if (!described && describeError.empty()) fail("no reason given for an undescribed file");

    formats::DictionaryTexture texture;
    std::string readError;
    const bool read = formats::readTextureDictionary(data, size, texture, readError);
    if (!read && readError.empty()) fail("no reason given for an unread file");
    if (read) {
        if (!described) fail("read but not described");
        if (texture.name != description.name || texture.image.width != description.width ||
            texture.image.height != description.height) {
            fail("read and described differently");
        }
        if (texture.image.texels.size() != std::size_t(description.width) * description.height * 4) {
            fail("texel count");
        }
    }

    if (size >= 2) {
        formats::RgbaImage image(1 + data[0] % 8, 1 + data[1] % 8);
        for (std::size_t i = 0; i < image.texels.size(); ++i) image.texels[i] = data[i % size];
        const std::vector<std::uint8_t> file = formats::writeTextureDictionary(std::string(data, data + size), image);
        formats::DictionaryTexture back;
        std::string error;
        if (!formats::readTextureDictionary(file.data(), file.size(), back, error)) fail("written file not read");
        if (back.image.texels != image.texels) fail("written texels read back otherwise");
    }
    return 0;
}
