/*
 * Turns one scene into a recorded frame by running the real speedometer plug-in in the simulated
 * host. The scene is seeded first, then the plug-in is loaded and its render start and frame sites
 * are run in that order. The primitives it drew are checked and converted into screen draws. On
 * failure the caller gets false and a reason in the error text.
 */
#include "frame_recording.h"

#include "host_recorder.h"
#include "simulated_host.h"

#include <exception>
#include <sstream>

namespace previews {

namespace {

// The host keeps a vertex colour as 0xAARRGGBB; the frame record holds its bytes r, g, b, a.
std::uint32_t frameColour(std::uint32_t hostColour) {
    // Each cast keeps the low byte of the shifted value: 0x80FF4020 gives r 0xFF, g 0x40, b 0x20
    // and a 0x80.
    return formats::packColour(static_cast<std::uint8_t>(hostColour >> 16), static_cast<std::uint8_t>(hostColour >> 8),
                             static_cast<std::uint8_t>(hostColour), static_cast<std::uint8_t>(hostColour >> 24));
}

// Returns true on a fault, with the reason in `error`; otherwise `error` is left alone.
bool siteFailed(const char* site, const sim::SiteExit& out, std::string& error) {
    if (!out.faulted) return false;
    std::ostringstream reason;
    reason << site << " faulted at 0x" << std::hex << out.faultAddress << " (code 0x" << out.faultCode << ")";
    error = reason.str();
    return true;
}

}  // namespace

bool recordFrame(const FrameScene& scene, formats::ScreenFrame& frame, std::string& error) {
    speedometer_host::Scene host;
    host.screenWidth = scene.screenWidth;
    host.screenHeight = scene.screenHeight;
    host.velocity = {0.0f, scene.speed, 0.0f};
    host.gear = scene.gear;
    speedometer_host::seedHost(host);

    // Declared outside the try block because the plug-in is unloaded at the block's end, before
    // the primitives are converted.
    std::vector<speedometer_host::Primitive> primitives;
    try {
        sim::PluginLibrary plugin(sim::pluginPath("speedometer"));
        if (siteFailed("render start", speedometer_host::runRenderStart(), error)) return false;
        // Clears what render start recorded, so that it does not count towards the frame.
        speedometer_host::clearHostCalls();
        if (siteFailed("frame", speedometer_host::runFrame(), error)) return false;
        primitives = speedometer_host::drawnPrimitives();
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }

    formats::ScreenFrame recorded;
    recorded.width = scene.screenWidth;
    recorded.height = scene.screenHeight;
    for (const speedometer_host::Primitive& primitive : primitives) {
        // Raster 0 means an untextured draw; a raster that is neither 0 nor the seeded one fails
        // the whole recording.
        if (primitive.raster != host.raster && primitive.raster != 0) {
            std::ostringstream reason;
            reason << "a primitive was drawn with raster 0x" << std::hex << primitive.raster
                   << ", neither the atlas's nor none";
            error = reason.str();
            return false;
        }
        if (primitive.vertices.empty()) {
            error = "a primitive was drawn without vertices";
            return false;
        }
        formats::ScreenDraw draw;
        draw.type = primitive.type;
        draw.textured = primitive.raster == host.raster;
        for (const speedometer_host::ScreenVertex& v : primitive.vertices)
            draw.vertices.push_back(formats::ScreenVertex{v.x, v.y, v.z, v.rhw, frameColour(v.colour), v.u, v.v});
        recorded.draws.push_back(std::move(draw));
    }
    // Assigned only once every primitive has passed, so a failed recording leaves the caller's
    // frame as it was.
    frame = std::move(recorded);
    return true;
}

}  // namespace previews
