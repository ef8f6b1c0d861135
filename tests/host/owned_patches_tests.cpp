// The plug-ins' own patches through a library that is really unloaded: what it wrote goes
// back at FreeLibrary, where the site still holds it.

#include "host_interface.h"
#include "layer_probe.h"
#include "other_mod.h"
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
        ASSERT_TRUE(installBranch(false, kCallSite, kDestination, nullptr));
        ASSERT_TRUE(installBranch(true, kJumpSite, kDestination, nullptr));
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
        ASSERT_TRUE(installBranch(false, kCallSite, kDestination, nullptr)) << "write " << i;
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
    EXPECT_FALSE(installBranch(false, straddling, kDestination, nullptr));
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
    ASSERT_TRUE(installBranch(false, kCallSite, kDestination, nullptr));
    ASSERT_TRUE(installBranch(true, kCallSite, kDestination + 0x100, nullptr));
    EXPECT_EQ(ownedCount(), 2u);
    library->unload();
    EXPECT_EQ(sim::readBytes(kArea, kAreaLength), seeded);
}

// What a patch replaced was another library's CALL or JMP into executable memory outside
// every library, a trampoline. It goes back at unload only while that same executable
// allocation is there; otherwise the game's own bytes at the site go back instead, never a
// branch into memory that is gone, decommitted, or committed again as something else.
// (This used to leave the site holding our CALL into the library being unloaded.)
TEST_F(OwnedPatches, WhatItReplacedGoesBackOnlyWhileLiveElseTheGamesOwnBytes) {
    enum class Fate { Stays, Freed, Decommitted, CommittedAgainAsData, MadeData, AllocatedAgainLarger };
    struct Case {
        const char* name;
        bool jump;
        Fate fate;
    };
    constexpr Case kCases[] = {
        {"a call into a trampoline still there", false, Fate::Stays},
        {"a jump into a trampoline still there", true, Fate::Stays},
        {"a call into a freed trampoline", false, Fate::Freed},
        {"a jump into a freed trampoline", true, Fate::Freed},
        {"a call into a trampoline decommitted, still reserved", false, Fate::Decommitted},
        {"a call into memory freed and committed again as data", false, Fate::CommittedAgainAsData},
        {"a call into a trampoline made read-write data", false, Fate::MadeData},
        {"a call into a trampoline freed and allocated again larger, the same bytes", false,
         Fate::AllocatedAgainLarger},
    };
    const Bytes gameBytes{0xE8, 0xFB, 0x0F, 0x00, 0x00};  // the game's CALL of 0x5A5000
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        void* trampoline = VirtualAlloc(nullptr, 0x10000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
        ASSERT_NE(trampoline, nullptr);
        const auto otherRoutine = reinterpret_cast<std::uintptr_t>(trampoline) + 0x10;
        if (c.jump) {
            sim::seedJump(kCallSite, otherRoutine);
        } else {
            sim::seedCall(kCallSite, otherRoutine);
        }
        const Bytes otherBranch = sim::readBytes(kCallSite, 5);
        ASSERT_TRUE(installBranch(false, kCallSite, kDestination + 0x200, gameBytes.data()));
        switch (c.fate) {
            case Fate::Stays: break;
            case Fate::Freed: VirtualFree(trampoline, 0, MEM_RELEASE); break;
            case Fate::Decommitted: VirtualFree(trampoline, 0x10000, MEM_DECOMMIT); break;
            case Fate::CommittedAgainAsData:
                VirtualFree(trampoline, 0, MEM_RELEASE);
                ASSERT_EQ(VirtualAlloc(trampoline, 0x10000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), trampoline);
                break;
            case Fate::AllocatedAgainLarger:
                VirtualFree(trampoline, 0, MEM_RELEASE);
                ASSERT_EQ(VirtualAlloc(trampoline, 0x20000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE),
                          trampoline);
                break;
            case Fate::MadeData: {
                DWORD previous = 0;
                VirtualProtect(trampoline, 0x1000, PAGE_READWRITE, &previous);
                break;
            }
        }
        library->unload();
        EXPECT_EQ(sim::readBytes(kCallSite, 5), c.fate == Fate::Stays ? otherBranch : gameBytes);
        VirtualFree(trampoline, 0, MEM_RELEASE);
        library = std::make_unique<sim::PluginLibrary>(sim::binaryFolder() + "layer_probe.dll");
        installBranch = function<layer_probe::InstallBranch>("probeInstallBranch");
    }
}

// Where the game's own bytes at the site are not known, a patch over a branch into memory
// outside every library is not written at all: it could not be undone safely.
TEST_F(OwnedPatches, OverATrampolineWithoutTheGamesBytesNothingIsWritten) {
    void* trampoline = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    ASSERT_NE(trampoline, nullptr);
    sim::seedCall(kCallSite, reinterpret_cast<std::uintptr_t>(trampoline));
    const Bytes otherBranch = sim::readBytes(kCallSite, 5);
    EXPECT_FALSE(installBranch(false, kCallSite, kDestination, nullptr));
    EXPECT_FALSE(installOverRange(kCallSite, kRangeLength, kDestination));
    EXPECT_EQ(ownedCount(), 0u);
    EXPECT_EQ(sim::readBytes(kCallSite, 5), otherBranch);
    library->unload();
    EXPECT_EQ(sim::readBytes(kCallSite, 5), otherBranch);
    VirtualFree(trampoline, 0, MEM_RELEASE);
}

// Another library's CALL into its own image: our patch over it holds that library, so its
// FreeLibrary unmaps nothing (its code stays, its unload does not run) until ours has put its
// CALL back; from then on it is pinned, loaded until the game ends, its CALL working on.
TEST_F(OwnedPatches, AReplacedCallIntoAnotherLibraryKeepsItLoadedWhileItsCallIsThere) {
    for (const sim::OtherWriteBack writeBack : {sim::OtherWriteBack::Always, sim::OtherWriteBack::WhileUnchanged}) {
        SCOPED_TRACE(sim::name(writeBack));
        sim::writeBytes(kArea, Bytes(kAreaLength, 0xCC));
        sim::seedCall(kCallSite, kDestination);
        sim::OtherMod other;
        ASSERT_TRUE(other.hook(kCallSite, sim::OtherCode::OwnImage, writeBack));
        const Bytes otherCall = sim::readBytes(kCallSite, 5);
        ASSERT_TRUE(installBranch(false, kCallSite, kDestination + 0x200, nullptr));

        other.unload();
        EXPECT_FALSE(other.unloadRan()) << "it went while we held it";
        EXPECT_FALSE(other.commitItsCodeAgainAsData()) << "its code was unmapped";
        library->unload();
        EXPECT_EQ(sim::readBytes(kCallSite, 5), otherCall) << "its CALL, put back";
        EXPECT_FALSE(other.unloadRan()) << "it went with its CALL at the site";
        EXPECT_FALSE(other.commitItsCodeAgainAsData()) << "its code was unmapped";
        library = std::make_unique<sim::PluginLibrary>(sim::binaryFolder() + "layer_probe.dll");
        installBranch = function<layer_probe::InstallBranch>("probeInstallBranch");
    }
}

// A patch that differs from the bytes it replaced in its last byte only is kept and written
// back like any other.
TEST_F(OwnedPatches, APatchDifferingOnlyInItsLastByteIsWrittenBack) {
    const Bytes before = sim::readBytes(kDataSite, 4);
    ASSERT_EQ(before, Bytes(4, 0xCC));
    ASSERT_TRUE(installWord(kDataSite, 0xCDCCCCCC));
    EXPECT_EQ(ownedCount(), 1u);
    library->unload();
    EXPECT_EQ(sim::readBytes(kDataSite, 4), before);
}

// A patch that cannot be written (its page refuses) over another library's CALL gives back
// the reference it took at once: that library unloads at its own FreeLibrary.
TEST_F(OwnedPatches, AFailedInstallKeepsNoReferenceOnTheLibraryItReplaced) {
    sim::UnwritableMemory memory;
    constexpr std::uintptr_t kSite = sim::UnwritableMemory::kUnwritablePage + 0x10;
    sim::seedCall(kCallSite, kDestination);
    sim::OtherMod other;
    ASSERT_TRUE(other.hook(kCallSite, sim::OtherCode::OwnImage, sim::OtherWriteBack::WhileUnchanged));
    const auto displacement = static_cast<std::uint32_t>(other.code() - (kSite + 5));
    Bytes call{0xE8};
    for (int i = 0; i < 4; ++i) call.push_back(static_cast<std::uint8_t>(displacement >> (8 * i)));
    memory.seed(kSite, call);
    EXPECT_FALSE(installBranch(false, kSite, kDestination, nullptr));
    EXPECT_EQ(ownedCount(), 0u);
    other.unload();
    EXPECT_TRUE(other.unloadRan()) << "a reference on it was kept";
}

// Another library's FF 15 through a slot in its own data, under a patch of six bytes: that
// slot's library is held (it is not the game's), so it stays while the patch may put the
// FF 15 back, and stays on once it has.
TEST_F(OwnedPatches, AnIndirectCallThroughAnotherLibrarysSlotHoldsThatLibrary) {
    constexpr std::uintptr_t kSite = kRangeSite;
    sim::OtherMod other;
    ASSERT_TRUE(other.hookAs(kSite, sim::OtherForm::IndirectJump, sim::OtherCode::OwnImage,
                             sim::OtherWriteBack::WhileUnchanged));
    sim::poke<std::uint8_t>(kSite + 1, 0x15);  // FF 15: CALL [slot]
    const Bytes indirectCall = sim::readBytes(kSite, 6);
    ASSERT_TRUE(installOverRange(kSite, 6, kDestination));
    other.unload();
    EXPECT_FALSE(other.unloadRan()) << "it went while its FF 15 may go back";
    library->unload();
    EXPECT_EQ(sim::readBytes(kSite, 6), indirectCall);
    EXPECT_FALSE(other.unloadRan()) << "it went with its FF 15 at the site";
}

// A site that another library changed in its last byte only is changed all the same: the
// write-back leaves it.
TEST_F(OwnedPatches, ASiteChangedOnlyInItsLastByteIsLeftAlone) {
    ASSERT_TRUE(installBranch(false, kCallSite, kDestination, nullptr));
    ASSERT_TRUE(installWord(kDataSite, 0x3F800000));
    sim::poke<std::uint8_t>(kCallSite + 4, sim::peek<std::uint8_t>(kCallSite + 4) ^ 0x01);
    sim::poke<std::uint8_t>(kDataSite + 3, 0x40);
    const Bytes changedCall = sim::readBytes(kCallSite, 5);
    const Bytes changedData = sim::readBytes(kDataSite, 4);
    library->unload();
    EXPECT_EQ(sim::readBytes(kCallSite, 5), changedCall);
    EXPECT_EQ(sim::readBytes(kDataSite, 4), changedData);
}

}  // namespace
