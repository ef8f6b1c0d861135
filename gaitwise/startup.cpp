#include "startup.h"

#include "settings_file.h"
#include "sprint_blend.h"
#include "walk_by_default.h"

#include "host_interface.h"

#include <cstdint>
#include <cstring>

namespace gaitwise {

MoveSettings moveSettings;

namespace {

constexpr char kSettingsFileName[] = "Gaitwise.ini";
constexpr std::uintptr_t kWalkSpeedConstant = 0x688481;
constexpr std::uintptr_t kBlendProgressOperand = 0x688522;

// The host's blend-speed constants, in the order they are written, and the multiple of
// S that each one holds.
struct BlendSpeedConstant {
    std::uintptr_t address;
    bool half;
    bool negated;
};
constexpr BlendSpeedConstant kBlendSpeedConstants[] = {
    {0x60B279, false, false}, {0x60AE23, false, false}, {0x60AD40, false, false},
    {0x60AF1B, false, true},  {0x60B2B0, true, false},  {0x60B2DD, true, false},
    {0x60B2E4, true, true},
};

// Exact negation, also of 0.0 and NaN: only the sign bit changes.
float flipSign(float value) noexcept {
    // The bits are copied out and back because reading a float through an integer pointer is
    // undefined; 0x3F800000 (1.0) becomes 0xBF800000 (-1.0).
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits ^= 0x80000000u;
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

}  // namespace

void applyPatchPlan() noexcept {
    const MoveSettings& settings = moveSettings;
    // The two are alternatives: the hook applies walkSpeed itself and sends the host on to
    // 0x688487 or 0x68849C, both beyond the constant at 0x688481.
    if (settings.walkByDefault) {
        installWalkByDefaultHook();
    } else if (settings.walkSpeed != kBuiltInWalkSpeed) {
        host::installData(kWalkSpeedConstant, settings.walkSpeed);
    }
    if (settings.fixForcedWalkSprint) installSprintBlendFix();
    if (settings.animBlendSpeed != kBuiltInAnimBlendSpeed) {
        const float speed = settings.animBlendSpeed;
        const float half = speed * 0.5f;
        // An animBlendSpeed of 6 writes 6, 6, 6, -6, 3, 3, -3 in table order.
        for (const BlendSpeedConstant& constant : kBlendSpeedConstants) {
            const float value = constant.half ? half : speed;
            host::installData(constant.address, constant.negated ? flipSign(value) : value);
        }
    }
    if (settings.blendProgress != kBuiltInBlendProgress) {
        // The operand receives the address of the field, not its value, so moveSettings must never
        // move or go away while the host can run this code.
        host::installData(kBlendProgressOperand,
                        static_cast<std::uint32_t>(
                            reinterpret_cast<std::uintptr_t>(&moveSettings.blendProgress)));
    }
}

MoveSettingsReading readSettingsBesidePlugin() {
    return readMoveSettings(SettingsFile(kSettingsFileName));
}

void startUp(const MoveSettingsReading& reading) noexcept {
    if (reading.error != NumberError::None) return;
    moveSettings = reading.settings;
    applyPatchPlan();
}

}  // namespace gaitwise
