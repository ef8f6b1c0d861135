#include "host_interface.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

namespace {

TEST(SimulatedHost, HoldsMemoryAtTheGamesAddresses) {
    EXPECT_EQ(sim::peek<std::uint32_t>(0x401000), host::kUs10ProbeValue)
        << "the host's first code bytes are the 1.0 US version probe";
    for (const std::uintptr_t address : {0x402000u, 0x6A710Eu, 0xB71F80u, 0xC97B24u, 0xCFBFFCu}) {
        sim::poke<std::uint32_t>(address, address ^ 0x5A5A5A5A);
        EXPECT_EQ(sim::peek<std::uint32_t>(address), address ^ 0x5A5A5A5A);
    }
}

TEST(SimulatedHost, ReportsAFaultInHostCodeInsteadOfDying) {
    constexpr std::uintptr_t kBadCode = 0x520000;
    sim::writeBytes(kBadCode, {0xA1, 0x00, 0x00, 0x00, 0x00});  // mov eax, [0]
    sim::HostStack stack;
    sim::Registers in;
    in.esp = stack.top();
    const sim::SiteExit out = sim::runFrom(kBadCode, in);
    EXPECT_TRUE(out.faulted);
    EXPECT_EQ(out.faultAddress, kBadCode);
}

// Built with -msse2 -mfpmath=sse: the sum is rounded to single precision before the
// subtraction. Kept in x87 extended precision it would come out as 1e-8.
TEST(FloatArithmetic, RoundsEveryStepToSinglePrecision) {
    volatile float one = 1.0f;
    volatile float tiny = 1e-8f;
    const float rounded = (one + tiny) - one;
    EXPECT_EQ(rounded, 0.0f);
}

}  // namespace
