#pragma once
// The host as speedometer.asi sees it, inside the simulated host: recording stand-ins for
// every host routine it calls, the host data it reads, and the host's own CALLs at the
// sites it hooks, with one log of host calls in the order they were made.
//
// Typical use (a test, or a tool that renders one frame):
//   speedometer_host::Scene scene;            // screen, vehicle, dictionary
//   speedometer_host::seedHost(scene);        // before the plug-in is loaded
//   sim::PluginLibrary plugin(sim::pluginPath("speedometer"));
//   speedometer_host::runRenderStart();
//   speedometer_host::clearHostCalls();
//   speedometer_host::runFrame();
//   for (const auto& p : speedometer_host::drawnPrimitives()) { ... p.vertices, p.raster ... }

#include "host_values.h"
#include "simulated_host.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace speedometer_host {

// ---- Host sites and routines ----------------------------------------------------------

// Event sites: each holds E8 to a host routine of its own, and an exit follows it.
constexpr std::uintptr_t kRenderStartSite = 0x5BF3A1;
constexpr std::uintptr_t kFrameDrawSite = 0x53E4FF;
constexpr std::uintptr_t kRenderShutdownSite = 0x53D910;
// The host routines those CALLs name (stand-ins in otherwise unused host memory) and the
// results they hand back to their callers.
constexpr std::uintptr_t kHostRenderStart = 0x8A0000;
constexpr std::uintptr_t kHostFrameDraw = 0x8A0010;
constexpr std::uintptr_t kHostRenderShutdown = 0x8A0020;
constexpr std::uint32_t kRenderStartResult = 0x5BF30001;
constexpr std::uint32_t kFrameDrawResult = 0x53E40002;
constexpr std::uint32_t kRenderShutdownResult = 0x53D90003;

// Text sites: E8 to the two printers, an exit right after each CALL.
constexpr std::uintptr_t kTextSite1 = 0x58AE5D;
constexpr std::uintptr_t kTextSite2 = 0x58B156;
constexpr std::uintptr_t kTextPrinter1 = 0x71A820;
constexpr std::uintptr_t kTextPrinter2 = 0x71A700;
constexpr std::uint32_t kTextPrinter1Result = 0x71A82011;
constexpr std::uint32_t kTextPrinter2Result = 0x71A70022;

constexpr std::uintptr_t kVehicleQuery = 0x56E0D0;
constexpr std::uintptr_t kVectorLength = 0x4082C0;
constexpr std::uintptr_t kColourFill = 0x7170C0;
constexpr std::uintptr_t kRectangleFill = 0x4041C0;
constexpr std::uintptr_t kSharedQuadFill = 0x727710;
constexpr std::uintptr_t kSharedQuad = 0xC80468;
constexpr std::uintptr_t kDrawPrimitive = 0x734E90;
constexpr std::uintptr_t kRenderEnginePointer = 0xC97B24;
constexpr std::uint32_t kRenderStateSetterOffset = 0x20;
constexpr std::uintptr_t kDictionaryLoader = 0x5B3860;
constexpr std::uintptr_t kTextureLookup = 0x734940;
constexpr std::uintptr_t kDictionaryDestroyer = 0x7F36A0;
constexpr std::uintptr_t kScreenWidth = 0xC17044;
constexpr std::uintptr_t kScreenHeight = 0xC17048;

// Host objects the stand-ins hand out.
constexpr std::uintptr_t kVehicle = 0x900000;
constexpr std::uint32_t kVelocityOffset = 0x44;
constexpr std::uint32_t kGearOffset = 0x4B4;
constexpr std::uint32_t kKindOffset = 0x594;
constexpr std::uintptr_t kEngine = 0xA40000;       // what 0xC97B24 points at
constexpr std::uintptr_t kOtherEngine = 0xA40100;  // a second engine, with a setter of its own
constexpr std::uintptr_t kDictionary = 0xA10000;
constexpr std::uintptr_t kTexture = 0xA20000;      // texture record: raster in its first field
constexpr std::uint32_t kRaster = 0x00A30000;

// The value of render state 1 before anybody set it: the host's own raster.
constexpr std::uint32_t kHostsOwnRaster = 0x0051ED00;

constexpr std::int32_t kTextureRasterState = 1;
constexpr std::int32_t kTriangleStrip = 4;
constexpr std::int32_t kTriangleFan = 5;

// ---- Records --------------------------------------------------------------------------

// The host's 28-byte immediate-mode 2D vertex.
struct ScreenVertex {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);

// How the host's shared-quad fill lays out the shared quad: the corners in fan order, each
// with the colour of its corner and the u/v pair of its corner. Corner k of the fill's
// arguments (0 left-top, 1 right-top, 2 left-bottom, 3 right-bottom) lands in record
// kQuadRecordOfCorner[k]; z is 0, rhw 1.
constexpr std::array<int, 4> kQuadRecordOfCorner{0, 1, 3, 2};
// Colours packed as the host's vertices hold them: a in the top byte, then r, g, b.
constexpr std::uint32_t packColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}
// The rectangle record keeps left, top, right, bottom in that order.

enum class Routine {
    HostRenderStart,
    HostFrameDraw,
    HostRenderShutdown,
    VehicleQuery,      // arguments: the two ints
    VectorLength,      // object: the vector; result: its length
    ColourFill,        // object: the colour record; arguments: r, g, b, a (low bytes)
    RectangleFill,     // object: the rectangle record; arguments: left, top, right, bottom bits
    SharedQuadFill,    // arguments: rectangle, 4 colour pointers, 8 u/v float bits
    DrawPrimitive,     // arguments: type, vertex pointer, count; vertices and raster kept
    RenderState,       // arguments: state, value; object: the engine whose setter it was
    DictionaryLoad,    // text: the path; arguments: the path pointer
    TextureLookup,     // arguments: the dictionary
    DictionaryDestroy, // arguments: the dictionary
    TextPrinter1,      // arguments: x bits, y bits, text
    TextPrinter2,
};
const char* routineName(Routine routine);

struct HostCall {
    Routine routine;
    std::uint32_t object = 0;               // ECX of a this-call; the engine of a render state
    std::vector<std::uint32_t> arguments;   // stack arguments as 32-bit words, in order
    std::string text;                       // the dictionary path
    std::vector<ScreenVertex> vertices;     // a primitive's vertices, copied when drawn
    std::uint32_t raster = 0;               // render state 1 when a primitive was drawn
};

// One 2D primitive as the host was asked to draw it.
struct Primitive {
    std::int32_t type = 0;                  // 4 strip, 5 fan
    std::uintptr_t address = 0;             // where the vertices were
    std::vector<ScreenVertex> vertices;     // count of them, every field
    std::uint32_t raster = 0;               // the texture raster bound then (0: none)
};

// What the host shows the plug-in.
struct Scene {
    std::int32_t screenWidth = 1920;
    std::int32_t screenHeight = 1080;
    bool inVehicle = true;
    bool vehicleOnlyForDrawQuery = false;   // the query answers only when asked with (-1, 1)
    std::int32_t kind = 0;
    std::array<float, 3> velocity{0.0f, 0.0f, 0.0f};
    std::uint8_t gear = 1;
    std::uintptr_t dictionary = kDictionary;   // 0: the file is missing
    std::uintptr_t texture = kTexture;         // 0: the dictionary holds no texture
    std::uint32_t raster = kRaster;            // first field of the texture record
};

// ---- Set-up and runs ------------------------------------------------------------------

// Puts the host's original code at every site the plug-in patches, the stand-ins at every
// routine it calls, the render engine, the scene, a marked shared quad and render state 1
// at kHostsOwnRaster; clears the log. Call it before loading the plug-in: it writes the
// host's CALLs back over the sites the plug-in hooks.
void seedHost(const Scene& scene = Scene{});
// Changes what the host shows (screen, vehicle, dictionary answers) without touching code.
void setScene(const Scene& scene);
const Scene& scene();

// Makes 0xC97B24 point at `engine` (kEngine or kOtherEngine).
void useEngine(std::uintptr_t engine);

// Called by the stand-in of the given routine right after it has recorded itself.
using CallHook = void (*)(const HostCall& call);
void setCallHook(CallHook hook);

const std::vector<HostCall>& hostCalls();
// Clears the log and the counts.
void clearHostCalls();
// Off: the stand-ins still do the host's work and count their calls, but log nothing, so
// that a run of many passes allocates nothing (the benchmarks). On after seedHost.
void setRecording(bool on);
// Calls of a routine since the last clearHostCalls, logged or not.
std::size_t callCount(Routine routine);
// The DrawPrimitive calls of the log.
std::vector<Primitive> drawnPrimitives();
// Render state 1 as the setter last left it.
std::uint32_t textureRaster();

// Registers a host caller has at each site: recognisable values in every register, ESP at
// the top of the recorder's host stack less `stackOffset` bytes.
sim::Registers hostRegisters(std::uint32_t stackOffset = 0);

// Each runs the host's CALL at the site through to the exit behind it.
sim::SiteExit runRenderStart();
sim::SiteExit runFrame(std::uint32_t stackOffset = 0);
sim::SiteExit runRenderShutdown();
// The host's print at text site 1 or 2: x, y and text are on the stack, as the host's code
// pushes them, when its CALL runs.
sim::SiteExit printText(int site, float x, float y, std::uint32_t text);

// The text patches the render start writes.
const std::vector<sim::ByteRange>& textSites();

// ---- Helpers --------------------------------------------------------------------------

using sim::bitsFloat;
using sim::floatBits;

}  // namespace speedometer_host
