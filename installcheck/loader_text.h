#pragma once
// Whether a library file holds the text ".asi" in any case, as single-byte text or as
// UTF-16 (little-endian) text: every ASI loader names the files it loads, so a library in
// the game folder that holds it counts as one. Portable C++17 and fed in chunks, so a large
// file is read a piece at a time; a match may span two chunks.

#include <cstddef>
#include <cstdint>

namespace installcheck {

class LoaderTextScanner {
public:
    // Scans the next `size` bytes of the file.
    void feed(const std::uint8_t* bytes, std::size_t size) noexcept;

    bool found() const noexcept { return found_; }

private:
    // Enough of the bytes before the current chunk to finish the longer, UTF-16 form.
    static constexpr std::size_t kCarry = 7;

    std::uint8_t carry_[kCarry] = {};
    std::size_t carried_ = 0;
    bool found_ = false;
};

}  // namespace installcheck
