// The forced-walk sprint fix of the shipped plug-in, entered at 0x60B28F with the host's
// registers.

#include "gaitwise_host.h"

#include <gtest/gtest.h>

namespace {

using namespace gaitwise_host;

constexpr std::uintptr_t kCharacter = 0x900000;
constexpr std::uintptr_t kMoveRecord = 0x910000;
constexpr std::uint32_t kMoveRecordOffset = 0x480;
constexpr std::uint32_t kBlendValueOffset = 0x14;

class SprintBlend : public ::testing::Test {
protected:
    void load(const std::string& blendProgressLine) {
        plugin.reset();
        seedHost();
        plugin = std::make_unique<InstalledPlugin>("[MoveAnims]\nFixForcedWalkSprint=1\n" +
                                                   blendProgressLine);
        sim::poke<std::uint32_t>(kCharacter + kMoveRecordOffset, kMoveRecord);
        sim::poke(kMoveRecord + kBlendValueOffset - 4, 0x11111111u);
        sim::poke(kMoveRecord + kBlendValueOffset + 4, 0x22222222u);
    }

    // One pass with this time step from this blend value; returns the value after it.
    float advanceFrom(float blendValue, float timeStep, std::uint32_t flags = 0) {
        sim::poke(kFrameTimeStep, timeStep);
        sim::poke(kMoveRecord + kBlendValueOffset, blendValue);
        return advanceAgain(timeStep, flags);
    }

    // One more pass with the blend value as the last one left it.
    float advanceAgain(float timeStep, std::uint32_t flags = 0) {
        sim::Registers in = sim::distinctRegisters(stack.top(), flags);
        in.esi = kCharacter;
        const sim::SiteExit out = sim::runFrom(kSprintHookSite, in);

        EXPECT_FALSE(out.faulted) << std::hex << "fault at 0x" << out.faultAddress;
        EXPECT_EQ(out.address, kBehindSprintRange) << "runs on through the 0x90 fill";
        sim::expectRegistersKept(out.registers, in);
        EXPECT_EQ(floatBits(sim::peek<float>(kFrameTimeStep)), floatBits(timeStep));
        EXPECT_EQ(sim::peek<std::uint32_t>(kMoveRecord + kBlendValueOffset - 4), 0x11111111u);
        EXPECT_EQ(sim::peek<std::uint32_t>(kMoveRecord + kBlendValueOffset + 4), 0x22222222u);
        return sim::peek<float>(kMoveRecord + kBlendValueOffset);
    }

    std::unique_ptr<InstalledPlugin> plugin;
    sim::HostStack stack;
};

// The host's order of single-precision steps: time step / 1.66666, times blendProgress,
// doubled, added to the value.
float advanced(float value, float timeStep, float blendProgress) {
    float step = timeStep / 1.66666f;
    step = step * blendProgress;
    step = step + step;
    return step + value;
}

struct BlendCase {
    const char* name;
    std::string settingsLine;
    float blendProgress;
};

TEST_F(SprintBlend, AdvancesTheBlendValueByTheTimeStepsShare) {
    const std::vector<BlendCase> cases = {
        {"built-in blend progress", "", 0.07f},
        {"blend progress 2", "BlendProgress=2\n", 2.0f * 0.07f},
        {"blend progress 0.5", "BlendProgress=0.5\n", 0.5f * 0.07f},
        {"blend progress 0", "BlendProgress=0\n", 0.0f},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.settingsLine);
        for (const float timeStep : {1.66666f, 1.0f, 0.5f, 3.3f, 0.0f}) {
            SCOPED_TRACE(timeStep);
            for (const std::uint32_t flags : {0u, sim::kArithmeticFlags}) {
                const float after = advanceFrom(0.25f, timeStep, flags);
                EXPECT_EQ(floatBits(after), floatBits(advanced(0.25f, timeStep, c.blendProgress)));
            }
        }
    }
}

TEST_F(SprintBlend, OneFullTimeStepAddsTwiceTheBlendProgress) {
    load("");
    EXPECT_NEAR(advanceFrom(0.0f, 1.66666f), 0.14f, 1e-6f);
    EXPECT_EQ(advanceFrom(0.3f, 0.0f), 0.3f) << "no time, no change";
    load("BlendProgress=2\n");
    EXPECT_NEAR(advanceFrom(0.0f, 1.66666f), 0.28f, 1e-6f);
    load("BlendProgress=0\n");
    EXPECT_EQ(advanceFrom(0.3f, 1.66666f), 0.3f);
}

TEST_F(SprintBlend, PassesAddUpWithoutABound) {
    load("");
    const float start = 0.9f;
    float expected = start;
    sim::poke(kFrameTimeStep, 1.0f);
    sim::poke(kMoveRecord + kBlendValueOffset, start);
    for (int pass = 0; pass < 40; ++pass) {
        expected = advanced(expected, 1.0f, 0.07f);
        ASSERT_EQ(floatBits(advanceAgain(1.0f)), floatBits(expected)) << "pass " << pass;
    }
    EXPECT_NEAR(expected, start + 40 * 2 * 0.07f / 1.66666f, 1e-4f);
    EXPECT_GT(expected, 1.0f);
}

}  // namespace
