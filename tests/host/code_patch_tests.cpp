/*
 * Checks the functions that overwrite code and data in the host, using memory at fixed addresses.
 * A test typically seeds bytes through sim, has host write a patch and reads the memory back. The
 * returned CodePatch records the site, the bytes found there and the bytes written, and the
 * write-back works from that record. The tests share these addresses, so none may rely on bytes
 * left by another, and those that narrow the protection of a shared page set it to
 * execute-read-write again at the end.
 */
#include "host_interface.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uintptr_t kSite = 0x500010;
// Spelled out again, low byte first, as F0 00 50 00 in the indirect cases below; change both
// together.
constexpr std::uintptr_t kPointerSlot = 0x5000F0;

struct DestinationCase {
    const char* name;
    Bytes bytes;
    // Zero stands for bytes that are none of the four branch forms, so no destination can be read.
    std::uintptr_t expected;
};

TEST(PreviousDestination, ReadsEachInstructionForm) {
    sim::poke<std::uint32_t>(kPointerSlot, 0x00ABCDEF);
    // A relative displacement is signed and counts from the end of the five-byte instruction: E8
    // 00 01 00 00 at 0x500010 leads to 0x500015 + 0x100 = 0x500115, and F0 FF FF FF is -0x10,
    // giving 0x500005. FF 15 and FF 25 name a slot whose content is the destination, so the answer
    // is 0x00ABCDEF and not 0x5000F0. FF D0 goes through a register; the slot address after it
    // would mislead a reader that checks the first byte alone.
    const std::vector<DestinationCase> cases = {
        {"call forwards", {0xE8, 0x00, 0x01, 0x00, 0x00}, kSite + 5 + 0x100},
        {"jump forwards", {0xE9, 0x10, 0x00, 0x00, 0x00}, kSite + 5 + 0x10},
        {"call backwards", {0xE8, 0xF0, 0xFF, 0xFF, 0xFF}, kSite + 5 - 0x10},
        {"indirect call", {0xFF, 0x15, 0xF0, 0x00, 0x50, 0x00}, 0x00ABCDEF},
        {"indirect jump", {0xFF, 0x25, 0xF0, 0x00, 0x50, 0x00}, 0x00ABCDEF},
        {"other FF form", {0xFF, 0xD0, 0xF0, 0x00, 0x50, 0x00}, 0},
        {"plain load", {0x8B, 0x86, 0x94, 0x05, 0x00, 0x00}, 0},
        {"nops", {0x90, 0x90, 0x90, 0x90, 0x90}, 0},
    };
    for (const auto& c : cases) {
        sim::writeBytes(kSite, c.bytes);
        EXPECT_EQ(host::previousDestination(kSite), c.expected) << c.name;
    }
}

TEST(BranchPatch, WritesOpcodeAndDisplacementAndReportsWhatWasThere) {
    // A CALL to 0x500115, then one byte that a five-byte patch must not touch.
    const Bytes original{0xE8, 0x00, 0x01, 0x00, 0x00, 0xC3};
    for (const bool jump : {false, true}) {
        sim::writeBytes(kSite, original);
        const auto* destination = reinterpret_cast<const void*>(0x7F0000);
        const host::CodePatch patch = jump ? host::writeJumpPatch(kSite, destination)
                                           : host::writeCallPatch(kSite, destination);
        EXPECT_EQ(sim::peek<std::uint8_t>(kSite), jump ? 0xE9 : 0xE8);
        // The stored displacement has to be 0x7F0000 - 0x500015 = 0x2EFFEB.
        EXPECT_EQ(sim::relativeDestination(kSite), 0x7F0000u);
        EXPECT_EQ(sim::peek<std::uint8_t>(kSite + 5), 0xC3) << "the byte after the patch stays";
        EXPECT_EQ(patch.site, kSite);
        EXPECT_EQ(patch.previousDestination, kSite + 5 + 0x100);
        ASSERT_EQ(patch.length, 5u);
        EXPECT_EQ(Bytes(patch.replaced.begin(), patch.replaced.begin() + 5),
                  Bytes(original.begin(), original.begin() + 5));

        host::writeBackOwnPatch(patch);
        EXPECT_EQ(sim::readBytes(kSite, 6), original);
    }
}

TEST(ProtectedWrite, LeavesThePageProtectionAsItWas) {
    // Writable protections of image pages read back as copy-on-write once written, so the
    // cases are the read-only ones host code and constants have.
    for (const DWORD protection : {DWORD{PAGE_EXECUTE_READ}, DWORD{PAGE_READONLY}}) {
        // Protection belongs to whole pages, so these 16 bytes change it for everything else in
        // the page too.
        sim::setProtection(kSite, 16, protection);
        ASSERT_EQ(sim::protectionAt(kSite), protection);
        host::writeCallPatch(kSite, reinterpret_cast<const void*>(0x600000));
        EXPECT_EQ(sim::protectionAt(kSite), protection);
        EXPECT_EQ(sim::relativeDestination(kSite), 0x600000u);
        sim::setProtection(kSite, 16, PAGE_EXECUTE_READWRITE);
    }
}

TEST(ProtectedWrite, WritesAcrossAPageBoundary) {
    // Four bytes from here end at 0x502001: 44 33 goes to the last two bytes of page 0x501000 and
    // 22 11 to the first two of page 0x502000.
    constexpr std::uintptr_t kStraddling = 0x501FFE;
    sim::setProtection(0x501000, 0x2000, PAGE_EXECUTE_READ);
    const std::uint32_t value = 0x11223344;
    EXPECT_TRUE(host::protectedWrite(kStraddling, &value, sizeof value));
    EXPECT_EQ(sim::peek<std::uint32_t>(kStraddling), value);
    EXPECT_EQ(sim::protectionAt(0x501000), DWORD{PAGE_EXECUTE_READ});
    EXPECT_EQ(sim::protectionAt(0x502000), DWORD{PAGE_EXECUTE_READ});
    sim::setProtection(0x501000, 0x2000, PAGE_EXECUTE_READWRITE);
}

TEST(ProtectedWrite, GivesEachPageItsOwnProtectionBack) {
    // Code followed by read-only data: one protection restored over both pages would leave
    // the second one executable, or the first one not.
    constexpr std::uintptr_t kStraddling = 0x504FFE;
    sim::setProtection(0x504000, 0x1000, PAGE_EXECUTE_READ);
    sim::setProtection(0x505000, 0x1000, PAGE_READONLY);
    const std::uint32_t value = 0x55667788;
    EXPECT_TRUE(host::protectedWrite(kStraddling, &value, sizeof value));
    EXPECT_EQ(sim::peek<std::uint32_t>(kStraddling), value);
    EXPECT_EQ(sim::protectionAt(0x504000), DWORD{PAGE_EXECUTE_READ});
    EXPECT_EQ(sim::protectionAt(0x505000), DWORD{PAGE_READONLY});
    sim::setProtection(0x504000, 0x2000, PAGE_EXECUTE_READWRITE);
}

TEST(ProtectedWrite, RefusesMemoryWhoseProtectionCannotBeRaised) {
    // Reserved but not committed: VirtualProtect fails there, and so must the write.
    void* reserved = VirtualAlloc(nullptr, 0x1000, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(reserved, nullptr);
    const std::uint32_t value = 1;
    EXPECT_FALSE(host::protectedWrite(reinterpret_cast<std::uintptr_t>(reserved), &value,
                                      sizeof value));
    VirtualFree(reserved, 0, MEM_RELEASE);
}

TEST(ProtectedRead, ReadsUnreadablePagesAndRestoresTheirProtection) {
    sim::poke<std::uint32_t>(0x503000, 0xCAFEF00D);
    // Comes after the seeding, as nothing can be written here directly once the page is
    // PAGE_NOACCESS.
    sim::setProtection(0x503000, 4, PAGE_NOACCESS);
    EXPECT_EQ(host::protectedRead<std::uint32_t>(0x503000), 0xCAFEF00Du);
    EXPECT_EQ(sim::protectionAt(0x503000), DWORD{PAGE_NOACCESS});
    sim::setProtection(0x503000, 4, PAGE_EXECUTE_READWRITE);
}

TEST(CallOverRange, FillsWithNopsThenCallsAtTheStart) {
    // 18 bytes for the range and two beyond it to show an overrun. The five-byte CALL leaves 18 -
    // 5 = 13 bytes for the nops.
    sim::writeBytes(kSite, Bytes(20, 0xCC));
    const host::CodePatch patch =
        host::writeCallOverRange(kSite, 18, reinterpret_cast<const void*>(0x600000));
    EXPECT_EQ(sim::peek<std::uint8_t>(kSite), 0xE8);
    EXPECT_EQ(sim::relativeDestination(kSite), 0x600000u);
    EXPECT_EQ(sim::readBytes(kSite + 5, 13), Bytes(13, 0x90));
    EXPECT_EQ(sim::readBytes(kSite + 18, 2), Bytes(2, 0xCC)) << "nothing past the range";
    EXPECT_EQ(patch.length, 18u);
    host::writeBackOwnPatch(patch);
    EXPECT_EQ(sim::readBytes(kSite, 20), Bytes(20, 0xCC));
}

// ---- Patches that cannot land ------------------------------------------------------------

struct PatchForm {
    const char* name;
    // Bytes the form writes. The straddling site and the comparisons are worked out from it, so it
    // must match what `write` does.
    std::size_t length;
    host::CodePatch (*write)(std::uintptr_t site);
};

const PatchForm kPatchForms[] = {
    {"call patch", 5,
     [](std::uintptr_t site) { return host::writeCallPatch(site, reinterpret_cast<const void*>(0x600000)); }},
    {"jump patch", 5,
     [](std::uintptr_t site) { return host::writeJumpPatch(site, reinterpret_cast<const void*>(0x600000)); }},
    {"inline patch", 18,
     [](std::uintptr_t site) {
         return host::writeCallOverRange(site, 18, reinterpret_cast<const void*>(0x600000));
     }},
    {"data patch", 4,
     [](std::uintptr_t site) {
         const std::uint32_t value = 0x3F800000;
         return host::writeDataPatch(site, &value, sizeof value);
     }},
};

// A patch lands wholly or not at all: the opcode without its displacement, or the 0x90 fill
// without its CALL, would send the host into garbage.
TEST(PatchThatCannotLand, WritesNothingAndIsNotInstalled) {
    sim::UnwritableMemory memory;
    const Bytes seeded(0x40, 0xCC);
    // The second site leaves exactly one byte on the refusing page: with length 5 it is the page
    // minus 4, so four bytes could be written before the fifth is refused.
    for (const PatchForm& form : kPatchForms) {
        // Inside the page that refuses, and from a page that accepts into it.
        for (const std::uintptr_t site :
             {sim::UnwritableMemory::kUnwritablePage + 0x10,
              sim::UnwritableMemory::kUnwritablePage - form.length + 1}) {
            SCOPED_TRACE(std::string(form.name) + " at " + std::to_string(site));
            // The compared window begins 0x20 bytes before the refusing page, earlier than the
            // lowest site (18 - 1 = 17 bytes before it), so a partial write on the accepting side
            // shows up.
            const std::uintptr_t around = sim::UnwritableMemory::kUnwritablePage - 0x20;
            memory.seed(around, seeded);
            const host::CodePatch patch = form.write(site);
            EXPECT_FALSE(patch.installed());
            EXPECT_EQ(sim::readBytes(around, seeded.size()), seeded);
            // The accepting page must not stay writable after an attempt that failed in its
            // neighbour.
            EXPECT_EQ(sim::protectionAt(sim::UnwritableMemory::kWritablePage),
                      DWORD{PAGE_EXECUTE_READ});
        }
    }
}

TEST(PatchThatCannotLand, IsReportedInstalledOnceTheMemoryAcceptsIt) {
    // The same forms on ordinary host code: each lands and reports so.
    for (const PatchForm& form : kPatchForms) {
        SCOPED_TRACE(form.name);
        sim::writeBytes(kSite, Bytes(0x20, 0xCC));
        const host::CodePatch patch = form.write(kSite);
        EXPECT_TRUE(patch.installed());
        EXPECT_EQ(patch.length, form.length);
        // `written` must equal what is in memory, as the write-back goes ahead only over those
        // bytes.
        EXPECT_EQ(sim::readBytes(kSite, form.length),
                  Bytes(patch.written.begin(), patch.written.begin() + form.length));
        host::writeBackOwnPatch(patch);
        EXPECT_EQ(sim::readBytes(kSite, 0x20), Bytes(0x20, 0xCC));
    }
}

TEST(WriteBackOwnPatch, WritesBackOnlyOverThePatchsOwnBytes) {
    sim::writeBytes(kSite, Bytes(8, 0xCC));
    const host::CodePatch patch = host::writeCallPatch(kSite, reinterpret_cast<const void*>(0x600000));
    ASSERT_TRUE(patch.installed());

    // Another library rewrote the site since: its bytes stay.
    sim::seedJump(kSite, 0x610000);
    const Bytes foreign = sim::readBytes(kSite, 5);
    // False means the site was left alone. The refusal does not use the record up: the same patch
    // is written back below once its own bytes are there again.
    EXPECT_FALSE(host::writeBackOwnPatch(patch));
    EXPECT_EQ(sim::readBytes(kSite, 5), foreign);

    sim::writeBytes(kSite, Bytes(patch.written.begin(), patch.written.begin() + 5));
    EXPECT_TRUE(host::writeBackOwnPatch(patch));
    EXPECT_EQ(sim::readBytes(kSite, 8), Bytes(8, 0xCC));
}

}  // namespace
