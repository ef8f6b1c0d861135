// Apart from the rest of the reader: the C++ streams it uses would otherwise come along
// into every program that reads a dictionary from memory, such as the check-up.
#include "texture_dictionary.h"

#include <fstream>
#include <iterator>

namespace formats {

bool readTextureDictionaryFile(const std::string& path, DictionaryTexture& texture, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return readTextureDictionary(bytes.data(), bytes.size(), texture, error);
}

}  // namespace formats
