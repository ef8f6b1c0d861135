/*
 * Keeps the hour seen at the last clock update and plays a sound when the next update shows
 * another.
 */
#include "hour_chime.h"

#include "host_interface.h"

namespace hourchime {

namespace {

constexpr std::uintptr_t kGameHour = 0x9C0000;  // uint8, 0 to 23, written by the clock update
constexpr host::CdeclRoutine<void(std::int32_t)> playSound{0x5C4200};  // (sound number)
constexpr std::int32_t kChimeSound = 17;
constexpr int kNoHourYet = -1;

using ClockUpdateEvent = host::CallSiteEvent<kClockUpdateSite>;

int lastHour = kNoHourYet;

}  // namespace

void chimeOnANewHour() noexcept {
    const int hour = host::plainRead<std::uint8_t>(kGameHour);
    if (lastHour != kNoHourYet && hour != lastHour) playSound(kChimeSound);
    // Stored at every pass, so that one change sounds once; the step from 23 to 0 counts like any
    // other.
    lastHour = hour;
}

void startUp() noexcept {
    host::installData(kMinuteLengthOperand, kSlowMinuteLength);
    ClockUpdateEvent::subscribeAfter(&chimeOnANewHour);
}

}  // namespace hourchime
