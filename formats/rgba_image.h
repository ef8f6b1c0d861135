#pragma once
// An image of 8-bit texels in memory order r, g, b, a (straight alpha), rows top to bottom,
// no row padding.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> texels;  // width * height * 4 bytes

    RgbaImage() = default;
    RgbaImage(int w, int h) : width(w), height(h), texels(std::size_t(w) * std::size_t(h) * 4, 0) {}

    std::uint8_t* at(int x, int y) { return &texels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]; }
    const std::uint8_t* at(int x, int y) const {
        return &texels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
    }
};

// The rectangle of `image` from (left, top), width x height texels; it must lie inside.
inline RgbaImage cropImage(const RgbaImage& image, int left, int top, int width, int height) {
    RgbaImage part(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int channel = 0; channel < 4; ++channel) part.at(x, y)[channel] = image.at(left + x, top + y)[channel];
    return part;
}

}  // namespace formats
