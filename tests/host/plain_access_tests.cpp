#include "host_interface.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A host variable with guard bytes on either side, on a data page of the host.
constexpr std::uintptr_t kGuardedSlot = 0x506000;
constexpr std::uintptr_t kVariable = kGuardedSlot + 4;
constexpr std::uint8_t kGuard = 0xCC;

template <typename T>
void expectWrittenExactly(const T& value, const char* what) {
    sim::writeBytes(kGuardedSlot, Bytes(4 + sizeof(T) + 4, kGuard));
    const DWORD protection = sim::protectionAt(kVariable);

    host::plainWrite(kVariable, value);

    Bytes expected(4, kGuard);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    expected.insert(expected.end(), bytes, bytes + sizeof(T));
    expected.insert(expected.end(), 4, kGuard);
    EXPECT_EQ(sim::readBytes(kGuardedSlot, expected.size()), expected)
        << what << ": its bytes at the variable, nothing beside it";
    EXPECT_EQ(host::plainRead<T>(kVariable), value) << what;
    EXPECT_EQ(sim::protectionAt(kVariable), protection)
        << what << ": a plain write leaves the page as the game has it";
}

TEST(PlainWrite, PutsEachWidthAtItsAddressAndNothingBeside) {
    expectWrittenExactly(std::uint8_t{0x5A}, "a byte");
    expectWrittenExactly(std::uint16_t{0xBEEF}, "a 16-bit field");
    expectWrittenExactly(std::uint32_t{0x11223344}, "a 32-bit field");
    expectWrittenExactly(0.8f, "a float");
    expectWrittenExactly(-1.0f, "a negative float");
}

}  // namespace
