#pragma once
// Host values as bytes and bits: what the tests seed into host memory and compare.

#include <cstdint>
#include <cstring>
#include <vector>

namespace sim {

inline std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float bitsFloat(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Little-endian, as the host keeps them.
inline std::vector<std::uint8_t> wordBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

inline std::vector<std::uint8_t> floatBytes(float value) { return wordBytes(floatBits(value)); }

}  // namespace sim
