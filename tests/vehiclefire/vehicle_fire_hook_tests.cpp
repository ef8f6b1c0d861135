#include "host_values.h"
#include "vehiclefire_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace vehiclefire_host;
using Bytes = std::vector<std::uint8_t>;

class VehicleFireHook : public ::testing::Test {
protected:
    void SetUp() override { seedHost(); }

    void load() { plugin = std::make_unique<sim::PluginLibrary>(sim::pluginPath("vehiclefire")); }

    // Held by pointer so that a looping test can drop one instance before it seeds and loads
    // again.
    std::unique_ptr<sim::PluginLibrary> plugin;
    sim::HostStack stack;
};

TEST_F(VehicleFireHook, InstallsAJumpIntoThePluginAndKeepsTheSixthByte) {
    load();
    EXPECT_EQ(sim::peek<std::uint8_t>(kSite), 0xE9);
    const auto base = reinterpret_cast<std::uintptr_t>(plugin->handle());
    const std::uintptr_t destination = sim::relativeDestination(kSite);
    EXPECT_GT(destination, base);
    EXPECT_LT(destination, base + 0x100000) << "the jump leads into the plug-in";
    // The jump takes five of the load's six bytes. The hook returns to kSite + 6, so the leftover
    // byte is never run.
    EXPECT_EQ(sim::peek<std::uint8_t>(kSite + 5), kHostLoad[5]);
    EXPECT_EQ(sim::protectionAt(kSite), DWORD{PAGE_EXECUTE_READ});
}

TEST_F(VehicleFireHook, NullTargetLoadsTheKindCodeAndChangesNothingElse) {
    load();
    // Runs once with the arithmetic flags clear and once with them set, so a branch that relies on
    // incoming flags shows up.
    for (const std::uint32_t flags : {0u, sim::kArithmeticFlags}) {
        const sim::Registers in = hostRegisters(stack, flags);
        const sim::SiteExit out = sim::runFrom(kSite, in);
        ASSERT_FALSE(out.faulted);
        EXPECT_EQ(out.address, kContinuation);
        EXPECT_EQ(fireStarts(), 0u);
        EXPECT_EQ(out.registers.eax, kKind);
        // The replaced load writes only EAX, so ECX and EDX must survive here although a call
        // would be free to change them.
        EXPECT_EQ(out.registers.ecx, in.ecx);
        EXPECT_EQ(out.registers.edx, in.edx);
        sim::expectCalleeSavedKept(out.registers, in);
    }
}

TEST_F(VehicleFireHook, NonNullTargetStartsOneFireWithTheHostsArguments) {
    // An ordinary pointer, the smallest non-null value, and one whose + 4 wraps round to 0.
    for (const std::uint32_t target : {0x00A00000u, 0x00000001u, 0xFFFFFFFCu}) {
        SCOPED_TRACE(target);
        seedHost();
        load();
        setTarget(target);
        const sim::Registers in = hostRegisters(stack);
        const sim::SiteExit out = sim::runFrom(kSite, in);
        ASSERT_FALSE(out.faulted);
        EXPECT_EQ(out.address, kContinuation);
        ASSERT_EQ(fireStarts(), 1u);
        const FireStart& call = lastFireStart();
        EXPECT_EQ(call.fireManager, kFireManager);
        EXPECT_EQ(call.arguments[0], target + 4) << "32-bit arithmetic";
        EXPECT_EQ(call.arguments[1], target);
        EXPECT_EQ(call.arguments[2], sim::floatBits(0.8f));
        // The literal encoding backs up the line before, so a wrong floatBits cannot hide.
        EXPECT_EQ(call.arguments[2], 0x3F4CCCCDu);
        EXPECT_EQ(call.arguments[3], 1u);
        EXPECT_EQ(call.arguments[4], 0u);
        EXPECT_EQ(call.arguments[5], 1u);
        EXPECT_EQ(out.registers.eax, kKind) << "the kind code, not the routine's result";
        sim::expectCalleeSavedKept(out.registers, in);  // ESP too: the routine removed its 24 bytes
        // Without this, the next load would construct the new instance before destroying the old
        // one.
        plugin.reset();
    }
}

TEST_F(VehicleFireHook, LoadsTheKindCodeAfterTheFireStarts) {
    load();
    setTarget(0x00A00000);
    // Differs from kKind (7), so a hook that read the code before the call would return 7.
    setKindWrittenByFireStart(0x2A);
    const sim::SiteExit out = pass(stack);
    ASSERT_FALSE(out.faulted);
    ASSERT_EQ(fireStarts(), 1u);
    EXPECT_EQ(out.registers.eax, 0x2Au);
}

TEST_F(VehicleFireHook, EveryPassStartsAnotherFire) {
    load();
    setTarget(0x00A00000);
    for (int i = 0; i < 2; ++i) ASSERT_FALSE(pass(stack).faulted);
    EXPECT_EQ(fireStarts(), 2u);
}

TEST_F(VehicleFireHook, OverwritesAnotherLibrarysCallOrJump) {
    constexpr std::uintptr_t kOtherLibrary = 0x5B0000;
    sim::writeBytes(kOtherLibrary, {0xCC});  // would fault if it ever ran
    for (const std::uint8_t opcode : {std::uint8_t{0xE8}, std::uint8_t{0xE9}}) {
        SCOPED_TRACE(opcode);
        seedHost();
        sim::writeBytes(kSite, {opcode});
        // The displacement counts from the end of the five-byte instruction: 0x5B0000 - 0x6A7113
        // wraps to 0xFFF08EED.
        sim::poke<std::uint32_t>(kSite + 1, kOtherLibrary - (kSite + 5));
        load();
        EXPECT_EQ(sim::peek<std::uint8_t>(kSite), 0xE9);
        EXPECT_NE(sim::relativeDestination(kSite), kOtherLibrary);
        const sim::SiteExit out = pass(stack);
        ASSERT_FALSE(out.faulted) << "the other library's routine ran";
        EXPECT_EQ(out.address, kContinuation);
        EXPECT_EQ(out.registers.eax, kKind);
        plugin.reset();
    }
}

}  // namespace
