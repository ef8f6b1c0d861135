#pragma once
// The benchmark driver's sections, one per plug-in, run in this order by the driver's entry.

#include "bench_timing.h"

// The host routine the baseline CALLs and the plug-ins' event sites name: returns 0.
constexpr std::uintptr_t kHostRoutineWithoutArguments = 0x5A3000;
void installHostRoutineWithoutArguments();
// Calls of that routine since the last reset.
extern std::uint32_t hostRoutineRuns;

// Baselines of the plug-ins that run inside call-site events, each at a free site of its
// own: a host CALL of that routine, and the same CALL as an event with one empty after
// handler. Set up at the first call; both verify that the routine ran once a pass.
struct EventBaselines {
    bench::Contender bareCall;
    bench::Contender emptyEvent;
};
const EventBaselines& eventBaselines();

void benchVehicleFire();
void benchGaitwise();
void benchRainPass();
void benchSpeedometer();
void benchHourChime();
