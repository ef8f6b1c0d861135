// The plug-ins' own patches through a library that is really unloaded: what it wrote goes
// back at FreeLibrary, where the site still holds it.

#include "host_interface.h"
#include "layer_probe.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uintptr_t kCallSite = 0x5A4000;
constexpr std::uintptr_t kJumpSite = 0x5A4010;
constexpr std::uintptr_t kRangeSite = 0x5A4020;
constexpr std::size_t kRangeLength = 18;
constexpr std::uintptr_t kDataSite = 0x5A4040;
constexpr std::uintptr_t kDestination = 0x5A5000;
constexpr std::uintptr_t kArea = 0x5A4000;
constexpr std::size_t kAreaLength = 0x100;

class OwnedPatches : public ::testing::Test {
protected:
    void SetUp() override {
        sim::writeBytes(kArea, Bytes(kAreaLength, 0xCC));
        seeded = sim::readBytes(kArea, kAreaLength);
        library = std::make_unique<sim::PluginLibrary>(sim::binaryFolder() + "layer_probe.dll");
        installBranch = function<layer_probe::InstallBranch>("probeInstallBranch");
        installOverRange = function<layer_probe::InstallOverRange>("probeInstallOverRange");
        installWord = function<layer_probe::InstallWord>("probeInstallWord");
        ownedCount = function<layer_probe::OwnedCount>("probeOwnedCount");
    }

    template <typename F>
    F function(const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library->handle(), name)));
    }

    void installAllForms() {
        ASSERT_TRUE(installBranch(false, kCallSite, kDestination));
        ASSERT_TRUE(installBranch(true, kJumpSite, kDestination));
        ASSERT_TRUE(installOverRange(kRangeSite, kRangeLength, kDestination));
        ASSERT_TRUE(installWord(kDataSite, 0x3F800000));
        ASSERT_EQ(ownedCount(), 4u);
    }

    std::unique_ptr<sim::PluginLibrary> library;
    layer_probe::InstallBranch installBranch = nullptr;
    layer_probe::InstallOverRange installOverRange = nullptr;
    layer_probe::InstallWord installWord = nullptr;
    layer_probe::OwnedCount ownedCount = nullptr;
    Bytes seeded;
};

TEST_F(OwnedPatches, UnloadingWritesBackEveryForm) {
    installAllForms();
    EXPECT_EQ(sim::peek<std::uint8_t>(kCallSite), 0xE8);
    EXPECT_EQ(sim::peek<std::uint8_t>(kJumpSite), 0xE9);
    EXPECT_EQ(sim::readBytes(kRangeSite + 5, kRangeLength - 5), Bytes(kRangeLength - 5, 0x90));
    EXPECT_EQ(sim::peek<std::uint32_t>(kDataSite), 0x3F800000u);
    library->unload();
    EXPECT_EQ(sim::readBytes(kArea, kAreaLength), seeded);
}

TEST_F(OwnedPatches, ASiteAnotherLibraryRewroteSinceIsLeftAlone) {
    installAllForms();
    sim::seedJump(kCallSite, 0x5A6000);
    sim::poke<std::uint32_t>(kDataSite, 0x40000000);
    const Bytes foreignCall = sim::readBytes(kCallSite, 5);
    library->unload();
    EXPECT_EQ(sim::readBytes(kCallSite, 5), foreignCall);
    EXPECT_EQ(sim::peek<std::uint32_t>(kDataSite), 0x40000000u);
    EXPECT_EQ(sim::readBytes(kJumpSite, 5), Bytes(5, 0xCC)) << "the others still go back";
    EXPECT_EQ(sim::readBytes(kRangeSite, kRangeLength), Bytes(kRangeLength, 0xCC));
}

// Written again over its own bytes, as the speedometer's text patches are at every render
// start, a patch keeps one entry, and unloading still finds the host's bytes.
TEST_F(OwnedPatches, WritingAPatchAgainKeepsOneEntry) {
    for (int i = 0; i < 3 * static_cast<int>(host::kMaxOwnedPatches); ++i) {
        ASSERT_TRUE(installBranch(false, kCallSite, kDestination)) << "write " << i;
    }
    EXPECT_EQ(ownedCount(), 1u);
    library->unload();
    EXPECT_EQ(sim::readBytes(kArea, kAreaLength), seeded);
}

// A patch that could not be written back is not written at all.
TEST_F(OwnedPatches, AFullListRefusesTheNextPatch) {
    for (std::size_t i = 0; i < host::kMaxOwnedPatches; ++i) {
        ASSERT_TRUE(installWord(kArea + 4 * i, 0x11111111));
    }
    const std::uintptr_t beyond = kArea + 4 * host::kMaxOwnedPatches;
    EXPECT_FALSE(installWord(beyond, 0x22222222));
    EXPECT_EQ(sim::peek<std::uint32_t>(beyond), 0xCCCCCCCCu);
    library->unload();
    EXPECT_EQ(sim::readBytes(kArea, kAreaLength), seeded);
}

TEST_F(OwnedPatches, APatchThatDidNotLandIsNotKept) {
    sim::UnwritableMemory memory;
    const std::uintptr_t straddling = sim::UnwritableMemory::kUnwritablePage - 2;
    memory.seed(straddling, Bytes(kRangeLength, 0xCC));
    EXPECT_FALSE(installBranch(false, straddling, kDestination));
    EXPECT_FALSE(installOverRange(straddling, kRangeLength, kDestination));
    EXPECT_FALSE(installWord(sim::UnwritableMemory::kUnwritablePage, 1));
    EXPECT_EQ(ownedCount(), 0u);
    EXPECT_EQ(sim::readBytes(straddling, kRangeLength), Bytes(kRangeLength, 0xCC));
    library->unload();
    EXPECT_EQ(sim::readBytes(straddling, kRangeLength), Bytes(kRangeLength, 0xCC));
}

// Two patches of its own over one site, the second over the first: unloading undoes the
// newest first, so the site ends with the host's bytes and not with the first patch's CALL
// into the unloaded library.
TEST_F(OwnedPatches, TwoPatchesOverOneSiteGoBackNewestFirst) {
    ASSERT_TRUE(installBranch(false, kCallSite, kDestination));
    ASSERT_TRUE(installBranch(true, kCallSite, kDestination + 0x100));
    EXPECT_EQ(ownedCount(), 2u);
    library->unload();
    EXPECT_EQ(sim::readBytes(kArea, kAreaLength), seeded);
}

// What a patch replaced was another library's CALL or JMP. Where that library's code is gone
// by the time ours is unloaded, writing the branch back would plant a jump into the void: the
// site is left as found. Where the code is still there, the branch goes back as always.
TEST_F(OwnedPatches, ABranchIntoCodeFreedSinceIsNotWrittenBack) {
    struct Case {
        const char* name;
        bool jump;
        bool freed;
    };
    constexpr Case kCases[] = {
        {"a call into freed code", false, true},
        {"a jump into freed code", true, true},
        {"a call into live code", false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        void* otherCode = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
        ASSERT_NE(otherCode, nullptr);
        const auto otherRoutine = reinterpret_cast<std::uintptr_t>(otherCode) + 0x10;
        if (c.jump) {
            sim::seedJump(kCallSite, otherRoutine);
        } else {
            sim::seedCall(kCallSite, otherRoutine);
        }
        const Bytes otherBranch = sim::readBytes(kCallSite, 5);
        ASSERT_TRUE(installBranch(false, kCallSite, kDestination));
        const Bytes ours = sim::readBytes(kCallSite, 5);
        if (c.freed) VirtualFree(otherCode, 0, MEM_RELEASE);
        library->unload();
        EXPECT_EQ(sim::readBytes(kCallSite, 5), c.freed ? ours : otherBranch);
        if (!c.freed) VirtualFree(otherCode, 0, MEM_RELEASE);
        library = std::make_unique<sim::PluginLibrary>(sim::binaryFolder() + "layer_probe.dll");
        installBranch = function<layer_probe::InstallBranch>("probeInstallBranch");
    }
}

}  // namespace
