#include "simulated_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uintptr_t kSite = 0x6A710E;
constexpr std::uintptr_t kContinuation = 0x6A7114;
constexpr std::uintptr_t kFireManager = 0xB71F80;
constexpr std::uintptr_t kStartFire = 0x53A270;
constexpr std::uintptr_t kVehicle = 0x900000;
constexpr std::uint32_t kTargetOffset = 0x460;
constexpr std::uint32_t kKindOffset = 0x594;
const Bytes kHostLoad{0x8B, 0x86, 0x94, 0x05, 0x00, 0x00};  // mov eax, [esi+0x594]

struct StartFireCall {
    std::uint32_t fireManager;
    std::uint32_t arguments[6];
};

std::vector<StartFireCall> startFireCalls;
std::uint32_t kindWrittenDuringCall = 0;

std::uint32_t __thiscall startFireStandIn(void* fireManager, std::uint32_t a1, std::uint32_t a2,
                                          std::uint32_t a3, std::uint32_t a4, std::uint32_t a5,
                                          std::uint32_t a6) {
    startFireCalls.push_back({reinterpret_cast<std::uint32_t>(fireManager), {a1, a2, a3, a4, a5, a6}});
    if (kindWrittenDuringCall != 0) sim::poke(kVehicle + kKindOffset, kindWrittenDuringCall);
    return 0xFEEDFACE;  // not used by the hook
}

std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class VehicleFireHook : public ::testing::Test {
protected:
    void SetUp() override { seedHost(kHostLoad); }

    void seedHost(const Bytes& siteBytes) {
        sim::writeBytes(kSite, siteBytes);
        sim::placeExit(kContinuation);
        sim::setProtection(kSite, 16, PAGE_EXECUTE_READ);
        sim::installStandIn(kStartFire, &startFireStandIn);
        sim::poke<std::uint32_t>(kVehicle + kKindOffset, 7);
        sim::poke<std::uint32_t>(kVehicle + kTargetOffset, 0);
        startFireCalls.clear();
        kindWrittenDuringCall = 0;
    }

    void load() { plugin = std::make_unique<sim::PluginLibrary>(sim::pluginPath("vehiclefire")); }

    sim::Registers hostRegisters(std::uint32_t flags = 0) const {
        sim::Registers r = sim::distinctRegisters(stack.top(), flags);
        r.esi = kVehicle;
        return r;
    }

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
    EXPECT_EQ(sim::peek<std::uint8_t>(kSite + 5), 0x00);
    EXPECT_EQ(sim::protectionAt(kSite), DWORD{PAGE_EXECUTE_READ});
}

TEST_F(VehicleFireHook, NullTargetLoadsTheKindCodeAndChangesNothingElse) {
    load();
    for (const std::uint32_t flags : {0u, sim::kArithmeticFlags}) {
        const sim::Registers in = hostRegisters(flags);
        const sim::SiteExit out = sim::runFrom(kSite, in);
        ASSERT_FALSE(out.faulted);
        EXPECT_EQ(out.address, kContinuation);
        EXPECT_TRUE(startFireCalls.empty());
        EXPECT_EQ(out.registers.eax, 7u);
        EXPECT_EQ(out.registers.ecx, in.ecx);
        EXPECT_EQ(out.registers.edx, in.edx);
        EXPECT_EQ(out.registers.ebx, in.ebx);
        EXPECT_EQ(out.registers.esi, in.esi);
        EXPECT_EQ(out.registers.edi, in.edi);
        EXPECT_EQ(out.registers.ebp, in.ebp);
        EXPECT_EQ(out.registers.esp, in.esp);
    }
}

TEST_F(VehicleFireHook, NonNullTargetStartsOneFireWithTheHostsArguments) {
    for (const std::uint32_t target : {0x00A00000u, 0x00000001u, 0xFFFFFFFCu}) {
        SCOPED_TRACE(target);
        seedHost(kHostLoad);
        load();
        sim::poke(kVehicle + kTargetOffset, target);
        const sim::Registers in = hostRegisters();
        const sim::SiteExit out = sim::runFrom(kSite, in);
        ASSERT_FALSE(out.faulted);
        EXPECT_EQ(out.address, kContinuation);
        ASSERT_EQ(startFireCalls.size(), 1u);
        const StartFireCall& call = startFireCalls[0];
        EXPECT_EQ(call.fireManager, kFireManager);
        EXPECT_EQ(call.arguments[0], target + 4) << "32-bit arithmetic";
        EXPECT_EQ(call.arguments[1], target);
        EXPECT_EQ(call.arguments[2], floatBits(0.8f));
        EXPECT_EQ(call.arguments[2], 0x3F4CCCCDu);
        EXPECT_EQ(call.arguments[3], 1u);
        EXPECT_EQ(call.arguments[4], 0u);
        EXPECT_EQ(call.arguments[5], 1u);
        EXPECT_EQ(out.registers.eax, 7u) << "the kind code, not the routine's result";
        EXPECT_EQ(out.registers.esp, in.esp) << "the routine removed its 24 bytes";
        EXPECT_EQ(out.registers.ebx, in.ebx);
        EXPECT_EQ(out.registers.esi, in.esi);
        EXPECT_EQ(out.registers.edi, in.edi);
        EXPECT_EQ(out.registers.ebp, in.ebp);
        plugin.reset();
    }
}

TEST_F(VehicleFireHook, LoadsTheKindCodeAfterTheFireStarts) {
    load();
    sim::poke<std::uint32_t>(kVehicle + kTargetOffset, 0x00A00000);
    kindWrittenDuringCall = 0x2A;
    const sim::SiteExit out = sim::runFrom(kSite, hostRegisters());
    ASSERT_FALSE(out.faulted);
    ASSERT_EQ(startFireCalls.size(), 1u);
    EXPECT_EQ(out.registers.eax, 0x2Au);
}

TEST_F(VehicleFireHook, EveryPassStartsAnotherFire) {
    load();
    sim::poke<std::uint32_t>(kVehicle + kTargetOffset, 0x00A00000);
    for (int pass = 0; pass < 2; ++pass) ASSERT_FALSE(sim::runFrom(kSite, hostRegisters()).faulted);
    EXPECT_EQ(startFireCalls.size(), 2u);
}

TEST_F(VehicleFireHook, OverwritesAnotherLibrarysCallOrJump) {
    constexpr std::uintptr_t kOtherLibrary = 0x5B0000;
    sim::writeBytes(kOtherLibrary, {0xCC});  // would fault if it ever ran
    for (const std::uint8_t opcode : {std::uint8_t{0xE8}, std::uint8_t{0xE9}}) {
        SCOPED_TRACE(opcode);
        seedHost(kHostLoad);
        sim::writeBytes(kSite, {opcode});
        sim::poke<std::uint32_t>(kSite + 1, kOtherLibrary - (kSite + 5));
        load();
        EXPECT_EQ(sim::peek<std::uint8_t>(kSite), 0xE9);
        EXPECT_NE(sim::relativeDestination(kSite), kOtherLibrary);
        const sim::SiteExit out = sim::runFrom(kSite, hostRegisters());
        ASSERT_FALSE(out.faulted) << "the other library's routine ran";
        EXPECT_EQ(out.address, kContinuation);
        EXPECT_EQ(out.registers.eax, 7u);
        plugin.reset();
    }
}

}  // namespace
