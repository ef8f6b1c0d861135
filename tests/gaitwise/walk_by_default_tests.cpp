// The walk-by-default hook of the shipped plug-in, entered at 0x688466 with the host's
// registers and stack.

#include "gaitwise_host.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace gaitwise_host;

constexpr float kWalkSpeed = 0.5f;
constexpr std::uintptr_t kCharacter = 0x900000;
constexpr std::uintptr_t kMoveRecord = 0x910000;
constexpr std::uintptr_t kInput = 0x920000;
constexpr std::uint32_t kMoveRecordOffset = 0x480;
constexpr std::uint32_t kRunStateIndexOffset = 0x598;
constexpr std::uint32_t kRunIntentOffset = 0x1C;
constexpr std::uint32_t kWalkRequestOffset = 0x2A;
constexpr std::int32_t kMoveAmountOffset = 0x3C;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One pass of the host through 0x688466.
struct Pass {
    float moveAmount = 0.9f;
    std::uint32_t index = 0;
    float runIntent = 0.0f;            // record +0x1C
    bool runRequest = false;           // answer of 0x5407A0
    std::uint16_t walkRequest = 0;     // [EBX+0x2A]
};

struct PassResult {
    std::uintptr_t continuation = 0;
    float moveAmount = 0.0f;
    bool runRequestTested = false;
};

class WalkByDefault : public ::testing::Test {
protected:
    void SetUp() override {
        seedHost();
        plugin = std::make_unique<InstalledPlugin>(
            "[MoveAnims]\nWalkByDefault=1\nWalkSpeed=0.5\n");
    }

    PassResult run(const Pass& pass, std::uint32_t flags = 0) {
        sim::poke<std::uint32_t>(kCharacter + kMoveRecordOffset, kMoveRecord);
        sim::poke(kCharacter + kRunStateIndexOffset, pass.index);
        sim::poke(kMoveRecord + kRunIntentOffset, pass.runIntent);
        sim::poke(kInput + kWalkRequestOffset, pass.walkRequest);
        stack.at<float>(kMoveAmountOffset) = pass.moveAmount;
        stack.at<std::uint32_t>(kMoveAmountOffset + 4) = 0x5A5A5A5A;
        setRunRequestResult(pass.runRequest ? kRunRequest : kNoRunRequest);
        clearRunRequests();

        sim::Registers in = sim::distinctRegisters(stack.top(), flags);
        in.ebx = kInput;
        in.esi = kCharacter;
        const sim::SiteExit out = sim::runFrom(kWalkHookSite, in);

        EXPECT_FALSE(out.faulted) << std::hex << "fault at 0x" << out.faultAddress;
        sim::expectRegistersKept(out.registers, in);
        EXPECT_EQ(stack.at<std::uint32_t>(kMoveAmountOffset + 4), 0x5A5A5A5Au);
        if (runRequestsAsked() != 0) EXPECT_EQ(lastRunRequestObject(), kInput);
        EXPECT_LE(runRequestsAsked(), 1u);

        PassResult result;
        result.continuation = out.address;
        result.moveAmount = stack.at<float>(kMoveAmountOffset);
        result.runRequestTested = runRequestsAsked() != 0;
        return result;
    }

    void latchRunning(std::uint32_t index) {
        Pass pass;
        pass.index = index;
        pass.runIntent = 1.0f;
        run(pass);
    }

    // Reads the run state of `index` back: a move above the walk speed with no request and
    // no walk request is kept only while running.
    bool isRunning(std::uint32_t index) {
        Pass probe;
        probe.index = index;
        return run(probe).continuation == kMoveAmountKept;
    }

    std::unique_ptr<InstalledPlugin> plugin;
    sim::HostStack stack;
};

struct WalkCase {
    const char* name;
    bool runningBefore;
    Pass pass;
    float moveAmountAfter;
    std::uintptr_t continuation;
    bool runRequestTested;
    bool runningAfter;
};

Pass pass(float moveAmount, float runIntent = 0.0f, bool runRequest = false,
          std::uint16_t walkRequest = 0) {
    Pass p;
    p.moveAmount = moveAmount;
    p.runIntent = runIntent;
    p.runRequest = runRequest;
    p.walkRequest = walkRequest;
    return p;
}

TEST_F(WalkByDefault, LimitsWalkingToTheWalkSpeedAndLatchesRunning) {
    const std::vector<WalkCase> cases = {
        {"no move clears running", true, pass(0.0f), 0.0f, kMoveAmountKept, false, false},
        {"backwards move clears running", true, pass(-0.3f), -0.3f, kMoveAmountKept, false, false},
        {"walking is limited", false, pass(0.9f), kWalkSpeed, kMoveAmountLowered, true, false},
        {"running keeps the move", true, pass(0.9f), 0.9f, kMoveAmountKept, true, true},
        {"a walk request limits running", true, pass(0.9f, 0.0f, false, 1), kWalkSpeed,
         kMoveAmountLowered, true, true},
        {"a walk request of 0x8000 counts", true, pass(0.9f, 0.0f, false, 0x8000), kWalkSpeed,
         kMoveAmountLowered, true, true},
        {"a slow walk is kept", false, pass(0.4f), 0.4f, kMoveAmountKept, true, false},
        {"a slow run is kept", true, pass(0.4f), 0.4f, kMoveAmountKept, true, true},
        {"the walk speed itself is kept", false, pass(kWalkSpeed), kWalkSpeed, kMoveAmountKept,
         true, false},
        {"a run request starts running", false, pass(0.9f, 0.0f, true), 0.9f, kMoveAmountKept,
         true, true},
        {"a run request with a walk request", false, pass(0.9f, 0.0f, true, 1), kWalkSpeed,
         kMoveAmountLowered, true, true},
        {"a positive run intent starts running without asking", false, pass(0.9f, 0.25f), 0.9f,
         kMoveAmountKept, false, true},
        {"a negative run intent asks the host", false, pass(0.9f, -1.0f), kWalkSpeed,
         kMoveAmountLowered, true, false},
        {"no move with a run request stays walking", false, pass(0.0f, 1.0f, true), 0.0f,
         kMoveAmountKept, false, false},
        {"NaN walking is never lowered", false, pass(kNaN), kNaN, kMoveAmountKept, true, false},
        {"NaN with a run request starts running", false, pass(kNaN, 0.0f, true), kNaN,
         kMoveAmountKept, true, true},
    };
    for (const WalkCase& c : cases) {
        for (const std::uint32_t flags : {0u, sim::kArithmeticFlags}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(flags);
            plugin.reset();
            seedHost();
            plugin = std::make_unique<InstalledPlugin>(
                "[MoveAnims]\nWalkByDefault=1\nWalkSpeed=0.5\n");
            if (c.runningBefore) latchRunning(0);

            const PassResult result = run(c.pass, flags);
            EXPECT_EQ(result.continuation, c.continuation);
            EXPECT_EQ(floatBits(result.moveAmount), floatBits(c.moveAmountAfter));
            EXPECT_EQ(result.runRequestTested, c.runRequestTested);
            EXPECT_EQ(isRunning(0), c.runningAfter);
        }
    }
}

TEST_F(WalkByDefault, RunningStaysUntilAPassRequestsNoMove) {
    run(pass(0.9f, 0.0f, true));
    for (int i = 0; i < 3; ++i) {
        const PassResult result = run(pass(0.9f));
        EXPECT_EQ(result.continuation, kMoveAmountKept);
        EXPECT_EQ(result.moveAmount, 0.9f);
    }
    run(pass(0.0f));
    const PassResult walking = run(pass(0.9f));
    EXPECT_EQ(walking.continuation, kMoveAmountLowered);
    EXPECT_EQ(walking.moveAmount, kWalkSpeed);
}

TEST_F(WalkByDefault, KeepsOneRunStatePerIndex) {
    latchRunning(1);
    EXPECT_FALSE(isRunning(0));
    EXPECT_TRUE(isRunning(1));

    latchRunning(0);
    Pass stop = pass(0.0f);
    stop.index = 1;
    run(stop);
    EXPECT_TRUE(isRunning(0));
    EXPECT_FALSE(isRunning(1));
}

// Should an index other than 0 or 1 ever come here, the pass changes nothing at all.
TEST_F(WalkByDefault, AnIndexOutsideTheRunStatesLeavesEverythingAlone) {
    latchRunning(0);
    for (const std::uint32_t index : {2u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        for (const Pass& p : {pass(0.9f), pass(0.0f), pass(0.9f, 1.0f, true)}) {
            Pass outside = p;
            outside.index = index;
            const PassResult result = run(outside);
            EXPECT_EQ(result.continuation, kMoveAmountKept);
            EXPECT_EQ(floatBits(result.moveAmount), floatBits(p.moveAmount));
            EXPECT_FALSE(result.runRequestTested);
        }
    }
    EXPECT_TRUE(isRunning(0));
    EXPECT_FALSE(isRunning(1));
}

TEST_F(WalkByDefault, ReadsTheWalkSpeedFromTheSettings) {
    for (const float walkSpeed : {0.6f, 0.0f}) {
        SCOPED_TRACE(walkSpeed);
        plugin.reset();
        seedHost();
        plugin = std::make_unique<InstalledPlugin>(
            "[MoveAnims]\nWalkByDefault=1\nWalkSpeed=" + std::to_string(walkSpeed) + "\n");
        const PassResult result = run(pass(0.9f));
        EXPECT_EQ(result.continuation, kMoveAmountLowered);
        EXPECT_EQ(result.moveAmount, walkSpeed);
    }
}

}  // namespace
