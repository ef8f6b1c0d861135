#include "host_recorder.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <cstring>

namespace speedometer_host {

namespace {

std::vector<HostCall> calls;
Scene current;
CallHook callHook = nullptr;
// One value for both engines: a set through either setter replaces it.
std::uint32_t textureRasterState = kHostsOwnRaster;
sim::HostStack hostStack;

// A primitive of more vertices than this is recorded without them.
constexpr std::int32_t kMaxCopiedVertices = 4096;
// Bounds the scan of a path, so text without a terminator is cut at 260 characters.
constexpr std::size_t kMaxPathLength = 260;

// Relies on TextPrinter2 being the last enumerator. A routine added after it would index past the
// end of callCounts.
constexpr std::size_t kRoutineCount = static_cast<std::size_t>(Routine::TextPrinter2) + 1;
std::array<std::size_t, kRoutineCount> callCounts{};
bool recording = true;
HostCall unrecorded;  // what a stand-in fills while nothing is recorded

HostCall& record(Routine routine, std::initializer_list<std::uint32_t> arguments,
                 std::uint32_t object = 0) {
    ++callCounts[static_cast<std::size_t>(routine)];
    if (!recording) return unrecorded;
    calls.push_back(HostCall{routine, object, arguments, {}, {}, 0});
    return calls.back();
}

void notify() {
    if (recording && callHook) callHook(calls.back());
}

// Needs a 32-bit build: the cast does not compile where pointers are wider than the result.
std::uint32_t word(const void* pointer) { return reinterpret_cast<std::uint32_t>(pointer); }

std::uint32_t __cdecl hostRenderStart() {
    record(Routine::HostRenderStart, {});
    notify();
    return kRenderStartResult;
}
std::uint32_t __cdecl hostFrameDraw() {
    record(Routine::HostFrameDraw, {});
    notify();
    return kFrameDrawResult;
}
std::uint32_t __cdecl hostRenderShutdown() {
    record(Routine::HostRenderShutdown, {});
    notify();
    return kRenderShutdownResult;
}

// The answer depends on mode alone; player is just logged. With vehicleOnlyForDrawQuery set, (-1,
// 1) yields kVehicle and (-1, 0) yields 0.
std::uint32_t __cdecl vehicleQuery(std::int32_t player, std::int32_t mode) {
    record(Routine::VehicleQuery, {static_cast<std::uint32_t>(player), static_cast<std::uint32_t>(mode)});
    notify();
    if (!current.inVehicle) return 0;
    if (current.vehicleOnlyForDrawQuery && mode != 1) return 0;
    return kVehicle;
}

float __thiscall vectorLength(const float* vector) {
    record(Routine::VectorLength, {}, word(vector));
    notify();
    return std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
}

// Each channel arrives as a full 32-bit word of which the low byte counts, in the log as in the
// record: 0x1FF becomes 0xFF.
void* __thiscall colourFill(std::uint8_t* colour, std::uint32_t r, std::uint32_t g,
                            std::uint32_t b, std::uint32_t a) {
    record(Routine::ColourFill, {r & 0xFF, g & 0xFF, b & 0xFF, a & 0xFF}, word(colour));
    colour[0] = static_cast<std::uint8_t>(r);
    colour[1] = static_cast<std::uint8_t>(g);
    colour[2] = static_cast<std::uint8_t>(b);
    colour[3] = static_cast<std::uint8_t>(a);
    notify();
    return colour;
}

void* __thiscall rectangleFill(float* rectangle, float left, float top, float right, float bottom) {
    // Floats are logged as their bit patterns, so a comparison is exact and tells -0 from 0.
    record(Routine::RectangleFill,
           {floatBits(left), floatBits(top), floatBits(right), floatBits(bottom)}, word(rectangle));
    rectangle[0] = left;
    rectangle[1] = top;
    rectangle[2] = right;
    rectangle[3] = bottom;
    notify();
    return rectangle;
}

void __cdecl sharedQuadFill(const float* rectangle, const std::uint8_t* c0, const std::uint8_t* c1,
                            const std::uint8_t* c2, const std::uint8_t* c3, float u0, float v0,
                            float u1, float v1, float u2, float v2, float u3, float v3) {
    record(Routine::SharedQuadFill,
           {word(rectangle), word(c0), word(c1), word(c2), word(c3), floatBits(u0), floatBits(v0),
            floatBits(u1), floatBits(v1), floatBits(u2), floatBits(v2), floatBits(u3),
            floatBits(v3)});
    const float left = rectangle[0], top = rectangle[1], right = rectangle[2], bottom = rectangle[3];
    const float xs[4] = {left, right, left, right};
    const float ys[4] = {top, top, bottom, bottom};
    const std::uint8_t* colours[4] = {c0, c1, c2, c3};
    const float us[4] = {u0, u1, u2, u3};
    const float vs[4] = {v0, v1, v2, v3};
    // Writes straight to the shared quad's fixed address, so that memory must be mapped before
    // this runs.
    auto* quad = reinterpret_cast<ScreenVertex*>(kSharedQuad);
    for (int corner = 0; corner < 4; ++corner) {
        const std::uint8_t* c = colours[corner];
        // Corners come row by row but are stored around the outline. A rectangle 10, 20, 110, 70
        // gives records (10,20), (110,20), (110,70), (10,70); storing them in argument order would
        // make a fan cross itself.
        quad[kQuadRecordOfCorner[corner]] = ScreenVertex{
            xs[corner], ys[corner], 0.0f, 1.0f, packColour(c[0], c[1], c[2], c[3]), us[corner], vs[corner]};
    }
    notify();
}

std::int32_t __cdecl drawPrimitive(std::int32_t type, const ScreenVertex* vertices, std::int32_t count) {
    HostCall& call = record(Routine::DrawPrimitive,
                            {static_cast<std::uint32_t>(type), word(vertices), static_cast<std::uint32_t>(count)});
    // The vertices are copied because their buffer can be overwritten before the log is read, as
    // the shared quad is by its next fill. A count of zero, below zero or above 4096 leaves the
    // list empty, while arguments[2] still holds the count.
    if (recording && count > 0 && count <= kMaxCopiedVertices) call.vertices.assign(vertices, vertices + count);
    call.raster = textureRasterState;
    notify();
    return 1;
}

std::int32_t setRenderState(std::uintptr_t engine, std::int32_t state, std::uint32_t value) {
    record(Routine::RenderState, {static_cast<std::uint32_t>(state), value}, engine);
    // Kept up to date with recording off too, and set before the hook runs. Other states are
    // logged without being remembered.
    if (state == kTextureRasterState) textureRasterState = value;
    notify();
    return 1;
}

// One setter per engine, so that the log tells which engine's setter was called.
std::int32_t __cdecl renderStateOfEngine(std::int32_t state, std::uint32_t value) {
    return setRenderState(kEngine, state, value);
}
std::int32_t __cdecl renderStateOfOtherEngine(std::int32_t state, std::uint32_t value) {
    return setRenderState(kOtherEngine, state, value);
}

std::uint32_t __cdecl dictionaryLoad(const char* path) {
    HostCall& call = record(Routine::DictionaryLoad, {word(path)});
    // A null path is logged as argument 0 with empty text.
    if (recording && path) call.text.assign(path, strnlen(path, kMaxPathLength));
    notify();
    return current.dictionary;
}

std::uint32_t __cdecl textureLookup(std::uint32_t dictionary) {
    record(Routine::TextureLookup, {dictionary});
    notify();
    return current.texture;
}

// Leaves the scene alone, so a later load gets the same dictionary again.
void __cdecl dictionaryDestroy(std::uint32_t dictionary) {
    record(Routine::DictionaryDestroy, {dictionary});
    notify();
}

std::uint32_t __cdecl textPrinter1(float x, float y, std::uint32_t text) {
    record(Routine::TextPrinter1, {floatBits(x), floatBits(y), text});
    notify();
    return kTextPrinter1Result;
}

std::uint32_t __cdecl textPrinter2(float x, float y, std::uint32_t text) {
    record(Routine::TextPrinter2, {floatBits(x), floatBits(y), text});
    notify();
    return kTextPrinter2Result;
}

// The setter is reached through a pointer stored in the engine record, not at a fixed routine
// address; for kEngine it sits at 0xA40020.
void seedEngine(std::uintptr_t engine, std::int32_t(__cdecl* setter)(std::int32_t, std::uint32_t)) {
    sim::poke(engine + kRenderStateSetterOffset, reinterpret_cast<std::uint32_t>(setter));
}

sim::SiteExit runSite(std::uintptr_t site, std::uint32_t stackOffset = 0) {
    return sim::runFrom(site, hostRegisters(stackOffset));
}

}  // namespace

const std::vector<sim::ByteRange>& textSites() {
    // Five bytes each: the E8 opcode and its 32-bit displacement.
    static const std::vector<sim::ByteRange> sites = {{kTextSite1, 5}, {kTextSite2, 5}};
    return sites;
}

const char* routineName(Routine routine) {
    switch (routine) {
        case Routine::HostRenderStart: return "host render start";
        case Routine::HostFrameDraw: return "host frame draw";
        case Routine::HostRenderShutdown: return "host render shutdown";
        case Routine::VehicleQuery: return "vehicle query";
        case Routine::VectorLength: return "vector length";
        case Routine::ColourFill: return "colour fill";
        case Routine::RectangleFill: return "rectangle fill";
        case Routine::SharedQuadFill: return "shared quad fill";
        case Routine::DrawPrimitive: return "draw primitive";
        case Routine::RenderState: return "render state";
        case Routine::DictionaryLoad: return "dictionary load";
        case Routine::TextureLookup: return "texture lookup";
        case Routine::DictionaryDestroy: return "dictionary destroy";
        case Routine::TextPrinter1: return "text printer 1";
        case Routine::TextPrinter2: return "text printer 2";
    }
    // Reached only by a value that is no enumerator.
    return "?";
}

void seedHost(const Scene& scene) {
    sim::installStandIn(kHostRenderStart, &hostRenderStart);
    sim::installStandIn(kHostFrameDraw, &hostFrameDraw);
    sim::installStandIn(kHostRenderShutdown, &hostRenderShutdown);
    for (const auto& [site, routine] : {std::pair{kRenderStartSite, kHostRenderStart},
                                        std::pair{kFrameDrawSite, kHostFrameDraw},
                                        std::pair{kRenderShutdownSite, kHostRenderShutdown},
                                        std::pair{kTextSite1, kTextPrinter1},
                                        std::pair{kTextSite2, kTextPrinter2}}) {
        sim::seedCall(site, routine);
        // The exit sits right behind the five-byte CALL, where the routine returns to: 0x53E4FF +
        // 5 = 0x53E504 for the frame draw.
        sim::placeExit(site + 5);
    }
    sim::installStandIn(kTextPrinter1, &textPrinter1);
    sim::installStandIn(kTextPrinter2, &textPrinter2);
    sim::installStandIn(kVehicleQuery, &vehicleQuery);
    sim::installStandIn(kVectorLength, &vectorLength);
    sim::installStandIn(kColourFill, &colourFill);
    sim::installStandIn(kRectangleFill, &rectangleFill);
    sim::installStandIn(kSharedQuadFill, &sharedQuadFill);
    sim::installStandIn(kDrawPrimitive, &drawPrimitive);
    sim::installStandIn(kDictionaryLoader, &dictionaryLoad);
    sim::installStandIn(kTextureLookup, &textureLookup);
    sim::installStandIn(kDictionaryDestroyer, &dictionaryDestroy);
    seedEngine(kEngine, &renderStateOfEngine);
    seedEngine(kOtherEngine, &renderStateOfOtherEngine);
    useEngine(kEngine);
    // Marks all 112 bytes of the four vertices, so a record that was never filled stands out from
    // one filled with zeros.
    sim::writeBytes(kSharedQuad, std::vector<std::uint8_t>(4 * sizeof(ScreenVertex), 0xCD));
    textureRasterState = kHostsOwnRaster;
    // Drops a hook left by an earlier test, which would otherwise fire during the next run.
    callHook = nullptr;
    recording = true;
    setScene(scene);
    clearHostCalls();
}

void setScene(const Scene& scene) {
    current = scene;
    sim::poke(kScreenWidth, scene.screenWidth);
    sim::poke(kScreenHeight, scene.screenHeight);
    for (int i = 0; i < 3; ++i) sim::poke(kVehicle + kVelocityOffset + 4 * i, scene.velocity[i]);
    sim::poke(kVehicle + kGearOffset, scene.gear);
    sim::poke(kVehicle + kKindOffset, scene.kind);
    // A texture of 0 stands for none, and there is no record at that address to hold a raster.
    if (scene.texture != 0) sim::poke(scene.texture, scene.raster);
}

// To change one field, copy this, edit the copy and pass it to setScene, which also updates the
// host memory.
const Scene& scene() { return current; }

void useEngine(std::uintptr_t engine) { sim::poke<std::uint32_t>(kRenderEnginePointer, engine); }

void setCallHook(CallHook hook) { callHook = hook; }

const std::vector<HostCall>& hostCalls() { return calls; }

// Raster, scene and hook survive, so a frame run after this still starts with the raster that was
// last set.
void clearHostCalls() {
    calls.clear();
    callCounts.fill(0);
}

void setRecording(bool on) { recording = on; }

std::size_t callCount(Routine routine) { return callCounts[static_cast<std::size_t>(routine)]; }

// Returns copies, which stay valid after the log is cleared. It is empty for calls made with
// recording off.
std::vector<Primitive> drawnPrimitives() {
    std::vector<Primitive> primitives;
    for (const HostCall& call : calls) {
        if (call.routine != Routine::DrawPrimitive) continue;
        primitives.push_back(Primitive{static_cast<std::int32_t>(call.arguments[0]),
                                       call.arguments[1], call.vertices, call.raster});
    }
    return primitives;
}

std::uint32_t textureRaster() { return textureRasterState; }

sim::Registers hostRegisters(std::uint32_t stackOffset) {
    // The stack grows downwards, so a larger offset gives a lower ESP, as if the caller had
    // already pushed that many bytes.
    return sim::distinctRegisters(hostStack.top() - stackOffset);
}

sim::SiteExit runRenderStart() { return runSite(kRenderStartSite); }
sim::SiteExit runFrame(std::uint32_t stackOffset) { return runSite(kFrameDrawSite, stackOffset); }
sim::SiteExit runRenderShutdown() { return runSite(kRenderShutdownSite); }

// The three words must be in place before the run, which uses offset 0 so that ESP matches them.
// Any site other than 1 means site 2.
sim::SiteExit printText(int site, float x, float y, std::uint32_t text) {
    hostStack.at<float>(0) = x;
    hostStack.at<float>(4) = y;
    hostStack.at<std::uint32_t>(8) = text;
    return runSite(site == 1 ? kTextSite1 : kTextSite2);
}

}  // namespace speedometer_host
