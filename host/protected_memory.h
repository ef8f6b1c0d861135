#pragma once
// Protected access to host code and data: every write into the host goes through here.

#include <cstddef>
#include <cstdint>

namespace host {

// Raises the protection of exactly [address, address + size) to PAGE_EXECUTE_READWRITE,
// copies `size` bytes from `source` there, and puts the previous protection back.
// Returns false, writing nothing, when the protection cannot be raised: host pages that
// refuse the raise are not writable, and writing them would take the game down.
bool protectedWrite(std::uintptr_t address, const void* source, std::size_t size) noexcept;

// Reads `size` bytes from `address` into `destination` with the protection raised the same
// way. When the raise fails the bytes are read all the same (host code is always readable);
// the previous protection is put back only when the raise succeeded.
void protectedRead(std::uintptr_t address, void* destination, std::size_t size) noexcept;

template <typename T>
bool writeHost(std::uintptr_t address, const T& value) noexcept {
    return protectedWrite(address, &value, sizeof(T));
}

template <typename T>
T readHost(std::uintptr_t address) noexcept {
    T value{};
    protectedRead(address, &value, sizeof(T));
    return value;
}

}  // namespace host
