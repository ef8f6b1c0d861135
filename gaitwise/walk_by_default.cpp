/*
 * Decides on each pass whether the host keeps the requested move amount or gets it lowered to
 * moveSettings.walkSpeed. The decision rests on a run flag per index that outlives the pass, and
 * the handler reports it by choosing the address at which the host continues.
 */
#include "walk_by_default.h"

#include "startup.h"

#include "host_interface.h"

#include <array>

namespace gaitwise {

namespace {

constexpr std::uintptr_t kRunRequestTest = 0x5407A0;  // this-call on the input object
constexpr std::int32_t kMoveAmountOffset = 0x3C;      // from the host's ESP
constexpr std::uint32_t kRunStateIndexOffset = 0x598;  // in the character
constexpr std::uint32_t kMoveRecordOffset = 0x480;     // in the character
constexpr std::uint32_t kRunIntentOffset = 0x1C;       // float in that record
constexpr std::uint32_t kWalkRequestOffset = 0x2A;     // 16 bits in the input object

// false = walk, true = run; one per index at [ESI+0x598].
std::array<bool, 2> runLatched{};

}  // namespace

void walkByDefaultHandler(host::RegisterSnapshot& registers) noexcept {
    float& moveAmount = registers.stack<float>(kMoveAmountOffset);
    const float requested = moveAmount;
    const auto index = host::plainRead<std::uint32_t>(registers.esi + kRunStateIndexOffset);
    if (index >= runLatched.size()) {
        registers.continuation() = kMoveAmountKept;
        return;
    }
    bool& running = runLatched[index];

    // NaN fails this test and takes the other branch; it also fails the comparison with walkSpeed
    // below, so it is never lowered.
    if (requested <= 0.0f) {
        running = false;
    } else {
        const auto record = host::plainRead<std::uint32_t>(registers.esi + kMoveRecordOffset);
        // The host routine is called only when the record's run intent is not positive.
        if (host::plainRead<float>(record + kRunIntentOffset) > 0.0f ||
            host::ThiscallRoutine<std::uint8_t()>{kRunRequestTest}(registers.ebx) != 0) {
            running = true;
        }
    }

    // A walk request limits this pass without clearing the flag, so running resumes once the
    // request ends.
    const bool limited =
        !running || host::plainRead<std::uint16_t>(registers.ebx + kWalkRequestOffset) != 0;
    const float walkSpeed = moveSettings.walkSpeed;
    // With a walkSpeed of 1.0, a limited 1.5 becomes 1.0, while 0.8 stays as it is.
    if (limited && requested > walkSpeed) {
        moveAmount = walkSpeed;
        registers.continuation() = kMoveAmountLowered;
    } else {
        registers.continuation() = kMoveAmountKept;
    }
}

void installWalkByDefaultHook() noexcept {
    host::installInlinePatch<&walkByDefaultHandler>(kWalkByDefaultSite, kWalkByDefaultLength);
}

}  // namespace gaitwise
