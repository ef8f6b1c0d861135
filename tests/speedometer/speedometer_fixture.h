#pragma once
// Shared by the speedometer tests: a freshly seeded host and the real plug-in loaded into it.

#include "host_recorder.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <ostream>

namespace speedometer_host {
inline void PrintTo(Routine routine, std::ostream* os) { *os << routineName(routine); }
}  // namespace speedometer_host

// Sine and cosine of whole degrees as the plug-in is to hold them: the angle rounded to
// single precision, its sine and cosine in double precision, narrowed.
struct TrigTables {
    std::array<float, 360> sin;
    std::array<float, 360> cos;
};

inline const TrigTables& expectedTables() {
    static const TrigTables tables = [] {
        TrigTables t{};
        for (std::size_t i = 0; i < 360; ++i) {
            const float angle = static_cast<float>(i) * 0.017453292f;
            t.sin[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
            t.cos[i] = static_cast<float>(std::cos(static_cast<double>(angle)));
        }
        return t;
    }();
    return tables;
}

// The residues of rounding 90 and 180 degrees to single precision first.
constexpr float kCos90 = -4.371139e-8f;
constexpr float kSin180 = -8.742278e-8f;

class SpeedometerPlugin : public ::testing::Test {
protected:
    void SetUp() override { speedometer_host::seedHost(); }
    void TearDown() override { plugin.reset(); }

    // Seeds the host with `scene` and maps the plug-in: its three hooks go in.
    void load(const speedometer_host::Scene& scene = speedometer_host::Scene{}) {
        plugin.reset();
        speedometer_host::seedHost(scene);
        plugin = std::make_unique<sim::PluginLibrary>(sim::pluginPath("speedometer"));
    }

    // Runs the host's render start and forgets what it recorded.
    void startRender() {
        const sim::SiteExit out = speedometer_host::runRenderStart();
        ASSERT_FALSE(out.faulted);
        speedometer_host::clearHostCalls();
    }

    HMODULE module() const { return plugin->handle(); }

    std::unique_ptr<sim::PluginLibrary> plugin;
};

// The host's caller gets its result, its stack and its callee-saved registers back at the
// exit behind the CALL.
inline void expectHostResumes(const sim::SiteExit& out, std::uintptr_t exit, std::uint32_t eax,
                              std::uint32_t stackOffset = 0) {
    const sim::Registers in = speedometer_host::hostRegisters(stackOffset);
    ASSERT_FALSE(out.faulted) << std::hex << "fault at 0x" << out.faultAddress;
    EXPECT_EQ(out.address, exit);
    EXPECT_EQ(out.registers.eax, eax);
    EXPECT_EQ(out.registers.esp, in.esp);
    EXPECT_EQ(out.registers.ebx, in.ebx);
    EXPECT_EQ(out.registers.esi, in.esi);
    EXPECT_EQ(out.registers.edi, in.edi);
    EXPECT_EQ(out.registers.ebp, in.ebp);
}
