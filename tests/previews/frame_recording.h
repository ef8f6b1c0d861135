#pragma once
// One frame of the real speedometer.asi as the simulated host records it, turned into a
// frame file's record (screen_frame.h) for the rasteriser and for pictures.

#include "screen_frame.h"

#include <cstdint>
#include <string>

namespace previews {

// What the host shows the plug-in for one frame: the screen and the player's vehicle.
struct FrameScene {
    std::int32_t screenWidth = 1920;
    std::int32_t screenHeight = 1080;
    float speed = 0.0f;      // the length of the vehicle's velocity
    std::uint8_t gear = 1;
};

// Seeds a fresh host with `scene`, loads speedometer.asi from the driver's folder, runs the
// host's render start and then one frame, and unloads the plug-in again. `frame` gets
// every 2D primitive of that frame in drawing order, each marked with the texture that was
// bound: the atlas texture's raster, or none. Returns false with a reason when the plug-in
// cannot be loaded, host code faults, or a primitive is drawn with any other raster.
bool recordFrame(const FrameScene& scene, formats::ScreenFrame& frame, std::string& error);

}  // namespace previews
