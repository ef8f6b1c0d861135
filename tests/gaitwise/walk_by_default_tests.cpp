// The walk-by-default hook of the shipped plug-in, entered at its site with the host's
// registers and stack.

#include "gaitwise_host.h"
#include "host_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace gaitwise_host;

// The walk speed of the fixture's Gaitwise.ini, as written there and as read.
constexpr char kWalkSpeedSetting[] = "0.5";
// Must match the text above. 0.5 is exact in binary, so results can be compared with it bit for
// bit.
constexpr float kWalkSpeed = 0.5f;
// The host's stack word above the move amount, which the hook must leave alone.
constexpr std::uint32_t kWordAboveMoveAmount = 0x5A5A5A5A;

// Each ordered comparison with NaN is false, so this value shows which way the hook falls when its
// comparisons fail.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One pass of the host through the walk hook's site.
struct Pass {
    // Above kWalkSpeed, so a default pass is lowered unless its index is running; isRunning relies
    // on that.
    float moveAmount = 0.9f;
    std::uint32_t index = 0;           // the character's run state index
    float runIntent = 0.0f;            // in the move record
    bool runRequest = false;           // the run request test's answer
    std::uint16_t walkRequest = 0;     // in the input object
};

struct PassResult {
    std::uintptr_t continuation = 0;
    float moveAmount = 0.0f;
    bool runRequestTested = false;
};

class WalkByDefault : public ::testing::Test {
protected:
    void SetUp() override { load(kWalkSpeedSetting); }

    // A fresh host and the plug-in with walking by default at this walk speed.
    void load(const std::string& walkSpeed) {
        // Without this, the assignment below would destroy the old plug-in only after the new one
        // had been built over the freshly seeded host.
        plugin.reset();
        seedHost();
        plugin = std::make_unique<InstalledPlugin>(
            moveAnims("WalkByDefault=1\nWalkSpeed=" + walkSpeed + "\n"));
    }

    // Sets up the host's inputs, enters the site once and checks what must hold on every pass,
    // whatever the outcome. Run states carry over from one call to the next; only load() starts
    // afresh.
    PassResult run(const Pass& pass, std::uint32_t flags = 0) {
        setRunStateIndex(pass.index);
        setRunIntent(pass.runIntent);
        setWalkRequest(pass.walkRequest);
        stack.at<std::uint32_t>(kMoveAmountOffset + 4) = kWordAboveMoveAmount;
        setRunRequestResult(pass.runRequest ? kRunRequest : kNoRunRequest);
        // The count read after the pass must cover this pass alone.
        clearRunRequests();

        const sim::SiteExit out = walkPass(stack, pass.moveAmount, flags);

        EXPECT_FALSE(out.faulted) << std::hex << "fault at 0x" << out.faultAddress;
        sim::expectRegistersKept(out.registers, hostRegisters(stack, flags));
        EXPECT_EQ(stack.at<std::uint32_t>(kMoveAmountOffset + 4), kWordAboveMoveAmount);
        // A pass can be decided without asking the host, and then there is no object to check.
        if (runRequestsAsked() != 0) {
            EXPECT_EQ(lastRunRequestObject(), kInput);
        }
        EXPECT_LE(runRequestsAsked(), 1u);

        PassResult result;
        result.continuation = out.address;
        result.moveAmount = stack.at<float>(kMoveAmountOffset);
        result.runRequestTested = runRequestsAsked() != 0;
        return result;
    }

    // A positive run intent with the default move of 0.9 starts running without the host's run
    // request test. The pass's result is dropped, but the checks in run() still apply.
    void latchRunning(std::uint32_t index) {
        Pass pass;
        pass.index = index;
        pass.runIntent = 1.0f;
        run(pass);
    }

    // Reads the run state of `index` back: a move above the walk speed with no request and
    // no walk request is kept only while running.
    bool isRunning(std::uint32_t index) {
        // The probe leaves the state as it found it, since its move is positive and requests
        // nothing. It needs a walk speed below 0.9 and an index of 0 or 1: any other index also
        // ends at kMoveAmountKept and would read as running.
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
    // False where the move amount or a positive run intent settles the pass before the host is
    // asked.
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
    // A walk request limits the pass but not the latch: a runner's 0.9 comes out as 0.5, yet the
    // index still counts as running afterwards.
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
        // The outcome must not depend on the flags the host happens to enter with.
        for (const std::uint32_t flags : {0u, sim::kArithmeticFlags}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(flags);
            // Each round needs a new start, or a run latched by one case would leak into a case
            // that begins walking.
            load(kWalkSpeedSetting);
            if (c.runningBefore) latchRunning(0);

            const PassResult result = run(c.pass, flags);
            EXPECT_EQ(result.continuation, c.continuation);
            // Compared as bits because NaN is unequal to itself.
            EXPECT_EQ(sim::floatBits(result.moveAmount), sim::floatBits(c.moveAmountAfter));
            EXPECT_EQ(result.runRequestTested, c.runRequestTested);
            // This is a further pass that rewrites the stack and the request count, so it comes
            // after the result has been taken.
            EXPECT_EQ(isRunning(0), c.runningAfter);
        }
    }
}

TEST_F(WalkByDefault, RunningStaysUntilAPassRequestsNoMove) {
    run(pass(0.9f, 0.0f, true));
    for (int i = 0; i < 3; ++i) {
        // These passes carry no request, so only the state latched by the first pass keeps 0.9
        // from being lowered to 0.5.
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
    // Both indices are running here, so a stop that cleared more than its own index would show on
    // 0.
    stop.index = 1;
    run(stop);
    EXPECT_TRUE(isRunning(0));
    EXPECT_FALSE(isRunning(1));
}

// Should an index other than 0 or 1 ever come here, the pass changes nothing at all.
TEST_F(WalkByDefault, AnIndexOutsideTheRunStatesLeavesEverythingAlone) {
    latchRunning(0);
    // 2 is the first index past the end; the other two are negative when read as signed, so a
    // signed upper bound check alone would let them through.
    for (const std::uint32_t index : {2u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        // On a valid index these moves would, in turn, be lowered when walking, clear running and
        // start running.
        for (const Pass& p : {pass(0.9f), pass(0.0f), pass(0.9f, 1.0f, true)}) {
            Pass outside = p;
            outside.index = index;
            const PassResult result = run(outside);
            EXPECT_EQ(result.continuation, kMoveAmountKept);
            EXPECT_EQ(sim::floatBits(result.moveAmount), sim::floatBits(p.moveAmount));
            EXPECT_FALSE(result.runRequestTested);
        }
    }
    // Index 0 was latched and 1 was not, so a stray write to either state would show.
    EXPECT_TRUE(isRunning(0));
    EXPECT_FALSE(isRunning(1));
}

TEST_F(WalkByDefault, ReadsTheWalkSpeedFromTheSettings) {
    // Zero is a real setting, not a missing one: it lowers 0.9 to 0.
    for (const float walkSpeed : {0.6f, 0.0f}) {
        SCOPED_TRACE(walkSpeed);
        load(std::to_string(walkSpeed));
        const PassResult result = run(pass(0.9f));
        EXPECT_EQ(result.continuation, kMoveAmountLowered);
        EXPECT_EQ(result.moveAmount, walkSpeed);
    }
}

}  // namespace
