// The forced-walk sprint fix of the shipped plug-in, entered at its site with the host's
// registers.

#include "gaitwise_host.h"
#include "host_values.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gaitwise_host;

// The move record's words on either side of the blend value, which the step must leave alone.
constexpr std::uintptr_t kWordBelowBlendValue = kMoveRecord + kBlendValueOffset - 4;
constexpr std::uintptr_t kWordAboveBlendValue = kMoveRecord + kBlendValueOffset + 4;
constexpr std::uint32_t kBelowBlendValue = 0x11111111;
constexpr std::uint32_t kAboveBlendValue = 0x22222222;

class SprintBlend : public ::testing::Test {
protected:
    void load(const std::string& blendProgressLine) {
        plugin.reset();
        seedHost();
        plugin = std::make_unique<InstalledPlugin>(
            moveAnims("FixForcedWalkSprint=1\n" + blendProgressLine));
        sim::poke(kWordBelowBlendValue, kBelowBlendValue);
        sim::poke(kWordAboveBlendValue, kAboveBlendValue);
    }

    // One pass with this time step from this blend value; returns the value after it.
    float advanceFrom(float blendValue, float timeStep, std::uint32_t flags = 0) {
        setTimeStep(timeStep);
        setBlendValue(blendValue);
        return advanceAgain(timeStep, flags);
    }

    // One more pass with the blend value as the last one left it.
    float advanceAgain(float timeStep, std::uint32_t flags = 0) {
        const sim::SiteExit out = sprintPass(stack, flags);

        EXPECT_FALSE(out.faulted) << std::hex << "fault at 0x" << out.faultAddress;
        EXPECT_EQ(out.address, kBehindSprintRange) << "runs on through the 0x90 fill";
        sim::expectRegistersKept(out.registers, hostRegisters(stack, flags));
        EXPECT_EQ(sim::floatBits(sim::peek<float>(kFrameTimeStep)), sim::floatBits(timeStep));
        EXPECT_EQ(sim::peek<std::uint32_t>(kWordBelowBlendValue), kBelowBlendValue);
        EXPECT_EQ(sim::peek<std::uint32_t>(kWordAboveBlendValue), kAboveBlendValue);
        return blendValue();
    }

    std::unique_ptr<InstalledPlugin> plugin;
    sim::HostStack stack;
};

// The host's order of single-precision steps: time step / full time step, times
// blendProgress, doubled, added to the value.
float advanced(float value, float timeStep, float blendProgress) {
    float step = timeStep / kFullTimeStep;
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
        {"built-in blend progress", "", kBuiltInBlendProgress},
        {"blend progress 2", "BlendProgress=2\n", 2.0f * kBuiltInBlendProgress},
        {"blend progress 0.5", "BlendProgress=0.5\n", 0.5f * kBuiltInBlendProgress},
        {"blend progress 0", "BlendProgress=0\n", 0.0f},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.settingsLine);
        for (const float timeStep : {kFullTimeStep, 1.0f, 0.5f, 3.3f, 0.0f}) {
            SCOPED_TRACE(timeStep);
            for (const std::uint32_t flags : {0u, sim::kArithmeticFlags}) {
                const float after = advanceFrom(0.25f, timeStep, flags);
                EXPECT_EQ(sim::floatBits(after),
                          sim::floatBits(advanced(0.25f, timeStep, c.blendProgress)));
            }
        }
    }
}

TEST_F(SprintBlend, OneFullTimeStepAddsTwiceTheBlendProgress) {
    load("");
    EXPECT_NEAR(advanceFrom(0.0f, kFullTimeStep), 0.14f, 1e-6f);
    EXPECT_EQ(advanceFrom(0.3f, 0.0f), 0.3f) << "no time, no change";
    load("BlendProgress=2\n");
    EXPECT_NEAR(advanceFrom(0.0f, kFullTimeStep), 0.28f, 1e-6f);
    load("BlendProgress=0\n");
    EXPECT_EQ(advanceFrom(0.3f, kFullTimeStep), 0.3f);
}

TEST_F(SprintBlend, PassesAddUpWithoutABound) {
    load("");
    const float start = 0.9f;
    float expected = start;
    setTimeStep(1.0f);
    setBlendValue(start);
    for (int pass = 0; pass < 40; ++pass) {
        expected = advanced(expected, 1.0f, kBuiltInBlendProgress);
        ASSERT_EQ(sim::floatBits(advanceAgain(1.0f)), sim::floatBits(expected)) << "pass " << pass;
    }
    EXPECT_NEAR(expected, start + 40 * 2 * kBuiltInBlendProgress / kFullTimeStep, 1e-4f);
    EXPECT_GT(expected, 1.0f);
}

}  // namespace
