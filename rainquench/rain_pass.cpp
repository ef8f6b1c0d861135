#include "rain_pass.h"

#include "host_interface.h"

namespace rainquench {

namespace {

constexpr std::uintptr_t kRainAmount = 0xC81324;        // float
constexpr std::uintptr_t kAreaNumber = 0xB72914;        // int32, through the versioned lookup
constexpr std::uintptr_t kZoneCount = 0xC87AC8;         // int32
constexpr std::uintptr_t kZoneTableInCode = 0x72DAFA;   // host code holding the table address
constexpr std::uintptr_t kTenthSlotsInCode = 0x538BF8;  // host code holding slot count / 10
constexpr std::uint32_t kSlotsPerUnit = 10;

constexpr std::uintptr_t kFireSlotSize = 40;
constexpr std::uintptr_t kFireX = 4;
constexpr std::uintptr_t kFireY = 8;
constexpr std::uintptr_t kFireZ = 12;
constexpr std::uintptr_t kFireStrength = 28;

constexpr float kDryRain = 0.3f;       // 0x3E99999A
constexpr float kMinimumExcess = 0.1f;  // 0x3DCCCCCD
constexpr float kWaterPerExcess = 0.75f;
constexpr float kDouseRange = 0.5f;

constexpr host::ThiscallRoutine<void(float, float, float)> makeVector{0x420B10};
constexpr host::ThiscallRoutine<void(float, float, float, float, float)> douse{0x5394C0};

using RainPassEvent = host::CallSiteEvent<kRainPassSite, host::InstallGate::Us10Builds>;

// Bound by the start-up, before the subscription; without an address (not a 1.0 US build)
// the hook never goes in, so the pass never reads it.
std::uintptr_t areaNumberAddress = 0;

// Captured from host code by the first pass; a slot count of 0 means "not yet".
std::uintptr_t zoneTable = 0;
std::uint32_t slotCount = 0;

void captureLimits() noexcept {
    zoneTable = host::protectedRead<std::uint32_t>(kZoneTableInCode);
    slotCount = kSlotsPerUnit * host::protectedRead<std::uint32_t>(kTenthSlotsInCode);
}

// Two squares of 16-bit values reach 2^31, one past the int32 range.
float squaredLength(std::int16_t x, std::int16_t y) noexcept {
    const std::uint32_t exact = static_cast<std::uint32_t>(x * x) + static_cast<std::uint32_t>(y * y);
    return static_cast<float>(exact);
}

// The host's vector routine gives the same point for every record: it is made once a fire.
bool shelteredFromRain(float x, float y, float z) noexcept {
    if (host::plainRead<std::int32_t>(kZoneCount) <= 0) return false;
    Point p{};
    makeVector(&p, x, y, z);
    std::uint32_t flags = 0;
    for (std::int32_t j = 0; j < host::plainRead<std::int32_t>(kZoneCount); ++j) {
        const auto& zone =
            *reinterpret_cast<const ZoneRecord*>(zoneTable + sizeof(ZoneRecord) * j);
        if (insideZone(zone, p)) flags |= zone.flags;
    }
    return (flags & kRainShelterFlag) != 0;
}

}  // namespace

bool insideZone(const ZoneRecord& zone, const Point& p) noexcept {
    if (static_cast<float>(zone.bottomHeight) >= p.z || p.z >= static_cast<float>(zone.topHeight)) {
        return false;
    }
    const float dx = p.x - static_cast<float>(zone.cornerX);
    const float dy = p.y - static_cast<float>(zone.cornerY);
    const float u = static_cast<float>(zone.firstEdgeX) * dx + static_cast<float>(zone.firstEdgeY) * dy;
    if (!(u >= 0.0f && u <= squaredLength(zone.firstEdgeX, zone.firstEdgeY))) return false;
    const float v = static_cast<float>(zone.secondEdgeX) * dx + static_cast<float>(zone.secondEdgeY) * dy;
    return v >= 0.0f && v <= squaredLength(zone.secondEdgeX, zone.secondEdgeY);
}

void runRainPass() noexcept {
    if (slotCount == 0) {
        captureLimits();
        return;
    }
    const float excess = host::plainRead<float>(kRainAmount) - kDryRain;
    if (!(excess > kMinimumExcess)) return;  // a NaN rain amount fails too
    if (host::plainRead<std::int32_t>(areaNumberAddress) != 0) return;
    const float waterStrength = excess * kWaterPerExcess;

    for (std::uint32_t i = 0; i < slotCount; ++i) {
        const std::uintptr_t slot = host::kFireManager + kFireSlotSize * i;
        // An earlier douse of this pass may have put this fire out already.
        if (!(host::plainRead<float>(slot + kFireStrength) > 0.0f)) continue;
        const float x = host::plainRead<float>(slot + kFireX);
        const float y = host::plainRead<float>(slot + kFireY);
        const float z = host::plainRead<float>(slot + kFireZ);
        if (shelteredFromRain(x, y, z)) continue;
        douse(host::kFireManager, x, y, z, kDouseRange, waterStrength);
    }
}

void subscribeRainPass() noexcept {
    areaNumberAddress = host::versionedAddress(kAreaNumber);
    RainPassEvent::subscribeAfter(&runRainPass);
}

}  // namespace rainquench
