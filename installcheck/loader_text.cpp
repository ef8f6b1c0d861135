#include "loader_text.h"

#include <cstring>

namespace installcheck {
namespace {

constexpr char kText[] = ".asi";
constexpr std::size_t kTextLength = 4;

unsigned char lowerCase(std::uint8_t c) noexcept { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The single-byte form at `at`, or the UTF-16 one (each character followed by a 0 byte).
bool matchesAt(const std::uint8_t* bytes, std::size_t size, std::size_t at) noexcept {
    bool narrow = at + kTextLength <= size;
    bool wide = at + 2 * kTextLength <= size;
    for (std::size_t i = 0; i < kTextLength && (narrow || wide); ++i) {
        const auto wanted = static_cast<unsigned char>(kText[i]);
        if (narrow && lowerCase(bytes[at + i]) != wanted) narrow = false;
        if (wide && (lowerCase(bytes[at + 2 * i]) != wanted || bytes[at + 2 * i + 1] != 0)) wide = false;
    }
    return narrow || wide;
}

}  // namespace

void LoaderTextScanner::feed(const std::uint8_t* bytes, std::size_t size) noexcept {
    if (found_ || size == 0) return;
    // The carried tail and the head of this chunk, for matches that begin before the chunk.
    std::uint8_t seam[2 * kCarry];
    std::memcpy(seam, carry_, carried_);
    const std::size_t head = size < kCarry ? size : kCarry;
    std::memcpy(seam + carried_, bytes, head);
    for (std::size_t at = 0; at < carried_; ++at) {
        if (matchesAt(seam, carried_ + head, at)) {
            found_ = true;
            return;
        }
    }
    for (std::size_t at = 0; at < size; ++at) {
        if (bytes[at] == '.' && matchesAt(bytes, size, at)) {
            found_ = true;
            return;
        }
    }
    // The stream's last bytes, from the carry and this chunk, for the next chunk's seam.
    const std::size_t total = carried_ + size;
    const std::size_t keep = total < kCarry ? total : kCarry;
    std::uint8_t next[kCarry];
    for (std::size_t i = 0; i < keep; ++i) {
        const std::size_t at = total - keep + i;
        next[i] = at < carried_ ? carry_[at] : bytes[at - carried_];
    }
    std::memcpy(carry_, next, keep);
    carried_ = keep;
}

}  // namespace installcheck
