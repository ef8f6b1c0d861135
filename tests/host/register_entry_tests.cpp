/*
 * Runs the code at a patched site and checks that a handler called from there sees the host's
 * registers and that the host gets them back unchanged. SetUp writes the patch and places the
 * exits; sim::runFrom then enters at the site, the CALL leads through the saving entry to
 * recordingHandler, and the run ends at an exit, where the registers are compared. The handler is
 * fixed as a template argument, so it and the tests exchange values through globals.
 */
#include "host_interface.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uintptr_t kSite = 0x510000;
constexpr std::size_t kLength = 18;
constexpr std::uintptr_t kAfterRange = kSite + kLength;
constexpr std::uintptr_t kChosenContinuation = 0x510100;
// Bit 10 of EFLAGS.
constexpr std::uint32_t kDirectionFlag = 0x400;

host::RegisterSnapshot seen{};
std::uint32_t seenReturnSlot = 0;
std::uint32_t seenStackWord = 0;
std::uint32_t flagsInsideHandler = 0;
int handlerCalls = 0;
// Zero leaves the continuation as the entry set it.
std::uint32_t continuationToChoose = 0;

void recordingHandler(host::RegisterSnapshot& registers) noexcept {
    ++handlerCalls;
    seen = registers;
    // Read before the last line of the handler may overwrite it.
    seenReturnSlot = registers.continuation();
    seenStackWord = registers.stack<std::uint32_t>(0x3C);
    // Takes the flags as they are while the handler runs; registers.eflags holds the host's saved
    // ones.
    asm volatile("pushfl\n\tpopl %0" : "=r"(flagsInsideHandler));
    if (continuationToChoose != 0) registers.continuation() = continuationToChoose;
}

class RegisterSavingEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first, since it would wipe out the patch and both exits.
        sim::writeBytes(kSite, std::vector<std::uint8_t>(0x200, 0xCC));
        patch = host::writeInlinePatch<&recordingHandler>(kSite, kLength);
        sim::placeExit(kAfterRange);
        sim::placeExit(kChosenContinuation);
        handlerCalls = 0;
        continuationToChoose = 0;
    }

    sim::Registers registersWithFlags(std::uint32_t flags) const {
        return sim::distinctRegisters(stack.top(), flags);
    }

    static void expectSameRegisters(const sim::Registers& a, const sim::Registers& b) {
        EXPECT_EQ(a.eax, b.eax);
        EXPECT_EQ(a.ecx, b.ecx);
        EXPECT_EQ(a.edx, b.edx);
        EXPECT_EQ(a.ebx, b.ebx);
        EXPECT_EQ(a.esp, b.esp);
        EXPECT_EQ(a.ebp, b.ebp);
        EXPECT_EQ(a.esi, b.esi);
        EXPECT_EQ(a.edi, b.edi);
        EXPECT_EQ(a.eflags & (sim::kArithmeticFlags | kDirectionFlag),
                  b.eflags & (sim::kArithmeticFlags | kDirectionFlag));
    }

    host::CodePatch patch;
    sim::HostStack stack;
};

TEST_F(RegisterSavingEntry, HandsTheHandlerTheHostRegistersAndRestoresThem) {
    for (const std::uint32_t flags : {0u, sim::kArithmeticFlags, 0x0041u, 0x0880u}) {
        // Offset 0x3C counts from the host's ESP on both sides, so the return address pushed by
        // the CALL must not shift it.
        stack.at<std::uint32_t>(0x3C) = 0x12345678;
        const sim::Registers in = registersWithFlags(flags);
        const sim::SiteExit out = sim::runFrom(kSite, in);

        ASSERT_FALSE(out.faulted);
        EXPECT_EQ(out.address, kAfterRange) << "runs through the nop fill";
        expectSameRegisters(out.registers, in);

        EXPECT_EQ(seen.eax, in.eax);
        EXPECT_EQ(seen.ecx, in.ecx);
        EXPECT_EQ(seen.edx, in.edx);
        EXPECT_EQ(seen.ebx, in.ebx);
        EXPECT_EQ(seen.esp, in.esp) << "ESP is the host's at the site, before the CALL";
        EXPECT_EQ(seen.ebp, in.ebp);
        EXPECT_EQ(seen.esi, in.esi);
        EXPECT_EQ(seen.edi, in.edi);
        EXPECT_EQ(seen.eflags & sim::kArithmeticFlags, flags);
        // The CALL's return address, 0x510005; from there 13 nops lead to the exit at 0x510012.
        EXPECT_EQ(seenReturnSlot, kSite + 5);
        EXPECT_EQ(seenStackWord, 0x12345678u);
    }
    EXPECT_EQ(handlerCalls, 4);
}

TEST_F(RegisterSavingEntry, ContinuesWhereTheHandlerSays) {
    continuationToChoose = kChosenContinuation;
    const sim::Registers in = registersWithFlags(sim::kArithmeticFlags);
    const sim::SiteExit out = sim::runFrom(kSite, in);
    ASSERT_FALSE(out.faulted);
    EXPECT_EQ(out.address, kChosenContinuation);
    expectSameRegisters(out.registers, in);
}

// Compiled code expects the direction flag clear on entry: with it set, string instructions such
// as REP MOVS run towards lower addresses.
TEST_F(RegisterSavingEntry, RunsTheHandlerWithTheDirectionFlagClearAndPutsItBack) {
    const sim::Registers in = registersWithFlags(kDirectionFlag);
    const sim::SiteExit out = sim::runFrom(kSite, in);
    ASSERT_FALSE(out.faulted);
    EXPECT_EQ(flagsInsideHandler & kDirectionFlag, 0u);
    EXPECT_EQ(seen.eflags & kDirectionFlag, kDirectionFlag);
    EXPECT_EQ(out.registers.eflags & kDirectionFlag, kDirectionFlag);
}

}  // namespace
