// speedometer.asi: a frame with no vehicle and a full frame after the host's CALL at
// 0x53E4FF, and both text wrappers against the host's bare CALLs of its printers.

#include "benchmarks.h"
#include "host_recorder.h"

#include <cmath>
#include <cstring>

namespace {

// The host addresses the recorder of the speedometer tests names.
using speedometer_host::kRenderStartSite;
using speedometer_host::kFrameDrawSite;
using speedometer_host::kRenderShutdownSite;
using speedometer_host::kTextSite1;
using speedometer_host::kTextSite2;
using speedometer_host::kTextPrinter1;
using speedometer_host::kTextPrinter2;
using speedometer_host::kVehicleQuery;
using speedometer_host::kVectorLength;
using speedometer_host::kColourFill;
using speedometer_host::kRectangleFill;
using speedometer_host::kSharedQuadFill;
using speedometer_host::kSharedQuad;
using speedometer_host::kDrawPrimitive;
using speedometer_host::kRenderEnginePointer;
using speedometer_host::kRenderStateSetterOffset;
using speedometer_host::kDictionaryLoader;
using speedometer_host::kTextureLookup;
using speedometer_host::kDictionaryDestroyer;
using speedometer_host::kScreenWidth;
using speedometer_host::kScreenHeight;
using speedometer_host::kVelocityOffset;
using speedometer_host::kGearOffset;
using speedometer_host::kKindOffset;
using speedometer_host::kEngine;
using speedometer_host::kDictionary;
using speedometer_host::kTexture;
using speedometer_host::kRaster;

constexpr std::uintptr_t kEventCallLength = 5;

constexpr std::uintptr_t kVehicle = 0x920000;

// Primitives of a frame with a vehicle moving: dial, sector, needle, hub, gear ring, gear
// digit and three readout digits.
constexpr std::uint32_t kPrimitivesPerFrame = 9;

struct Vertex {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};

// Cheap stand-ins of the host: they do what the plug-in reads back and count the rest.
std::uintptr_t playerVehicle = 0;
std::uint32_t primitives = 0;
std::uint32_t prints = 0;

std::uintptr_t __cdecl vehicleQuery(std::int32_t, std::int32_t) { return playerVehicle; }

float __thiscall vectorLength(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void* __thiscall colourFill(std::uint8_t* colour, std::uint32_t r, std::uint32_t g,
                            std::uint32_t b, std::uint32_t a) {
    colour[0] = static_cast<std::uint8_t>(r);
    colour[1] = static_cast<std::uint8_t>(g);
    colour[2] = static_cast<std::uint8_t>(b);
    colour[3] = static_cast<std::uint8_t>(a);
    return colour;
}

void* __thiscall rectangleFill(float* rectangle, float left, float top, float right, float bottom) {
    rectangle[0] = left;
    rectangle[1] = top;
    rectangle[2] = right;
    rectangle[3] = bottom;
    return rectangle;
}

void __cdecl sharedQuadFill(const float* rectangle, const std::uint32_t* c0, const std::uint32_t* c1,
                            const std::uint32_t* c2, const std::uint32_t* c3, float u0, float v0,
                            float u1, float v1, float u2, float v2, float u3, float v3) {
    auto* quad = reinterpret_cast<Vertex*>(kSharedQuad);
    quad[0] = {rectangle[0], rectangle[1], 0.0f, 1.0f, *c0, u0, v0};
    quad[1] = {rectangle[2], rectangle[1], 0.0f, 1.0f, *c1, u1, v1};
    quad[3] = {rectangle[0], rectangle[3], 0.0f, 1.0f, *c2, u2, v2};
    quad[2] = {rectangle[2], rectangle[3], 0.0f, 1.0f, *c3, u3, v3};
}

std::int32_t __cdecl drawPrimitive(std::int32_t, const Vertex*, std::int32_t) {
    ++primitives;
    return 1;
}

std::int32_t __cdecl setRenderState(std::int32_t, std::uint32_t) { return 1; }

std::uintptr_t __cdecl loadDictionary(const char*) { return kDictionary; }
std::uintptr_t __cdecl firstTexture(std::uintptr_t) { return kTexture; }
void __cdecl destroyDictionary(std::uintptr_t) {}

std::uint32_t __cdecl printText(float, float, std::uint32_t) {
    ++prints;
    return 0;
}

void seedHost() {
    installHostRoutineWithoutArguments();
    for (const std::uintptr_t site : {kRenderStartSite, kFrameDrawSite, kRenderShutdownSite}) {
        sim::seedCall(site, kHostRoutineWithoutArguments);
        sim::placeExit(site + kEventCallLength);
    }
    sim::installStandIn(kVehicleQuery, &vehicleQuery);
    sim::installStandIn(kVectorLength, &vectorLength);
    sim::installStandIn(kColourFill, &colourFill);
    sim::installStandIn(kRectangleFill, &rectangleFill);
    sim::installStandIn(kSharedQuadFill, &sharedQuadFill);
    sim::installStandIn(kDrawPrimitive, &drawPrimitive);
    sim::installStandIn(kDictionaryLoader, &loadDictionary);
    sim::installStandIn(kTextureLookup, &firstTexture);
    sim::installStandIn(kDictionaryDestroyer, &destroyDictionary);
    sim::installStandIn(kTextPrinter1, &printText);
    sim::installStandIn(kTextPrinter2, &printText);
    sim::poke<std::uint32_t>(kRenderEnginePointer, kEngine);
    sim::poke(kEngine + kRenderStateSetterOffset, reinterpret_cast<std::uint32_t>(&setRenderState));
    sim::poke<std::uint32_t>(kTexture, kRaster);
    sim::poke<std::int32_t>(kScreenWidth, 1920);
    sim::poke<std::int32_t>(kScreenHeight, 1080);
    sim::poke(kVehicle + kVelocityOffset, 0.5f);  // speed 0.5: readout 87, needle at 220
    sim::poke(kVehicle + kVelocityOffset + 4, 0.0f);
    sim::poke(kVehicle + kVelocityOffset + 8, 0.0f);
    sim::poke<std::uint8_t>(kVehicle + kGearOffset, 3);
    sim::poke<std::int32_t>(kVehicle + kKindOffset, 0);
}

// The host's code around a text site: PUSH text; PUSH y; PUSH x; the CALL at the site;
// ADD ESP, 12; then the counted loop back to the first PUSH. Returns the loop's exit.
constexpr std::uintptr_t kPushesLength = 15;
std::uintptr_t seedTextSite(std::uintptr_t site, std::uintptr_t printer) {
    std::vector<std::uint8_t> pushes;
    for (const float value : {1003.5f, 1800.25f}) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        pushes.push_back(0x68);
        for (int i = 0; i < 4; ++i) pushes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    const std::uint32_t text = 0x00C0FFEE;
    std::vector<std::uint8_t> bytes{0x68};
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(text >> (8 * i)));
    bytes.insert(bytes.end(), pushes.begin(), pushes.end());
    sim::writeBytes(site - kPushesLength, bytes);
    sim::seedCall(site, printer);
    sim::writeBytes(site + 5, {0x83, 0xC4, 0x0C});
    return bench::placeLoop(site + 8, site - kPushesLength);
}

sim::HostStack& hostStack() {
    static sim::HostStack stack;
    return stack;
}

// The frame-draw site, the player in a vehicle or not.
bench::Contender frame(const char* name, bool inVehicle, bool drawn, std::uintptr_t exit) {
    bench::Contender c;
    c.name = name;
    c.start = kFrameDrawSite;
    c.exit = exit;
    c.registers = sim::distinctRegisters(hostStack().top());
    c.fitToBudget = drawn;
    c.prepare = [inVehicle] {
        playerVehicle = inVehicle ? kVehicle : 0;
        primitives = 0;
        hostRoutineRuns = 0;
    };
    c.verify = [drawn](std::uint32_t passes) {
        const std::string problem = bench::expectCount("host routine runs", hostRoutineRuns, passes);
        if (!problem.empty()) return problem;
        return bench::expectCount("primitives", primitives, drawn ? kPrimitivesPerFrame * passes : 0);
    };
    return c;
}

// The host's code around a text site (or a copy of it), the player in a vehicle or not.
bench::Contender print(const char* name, std::uintptr_t site, bool inVehicle, std::uintptr_t exit) {
    bench::Contender c;
    c.name = name;
    c.start = site - kPushesLength;
    c.exit = exit;
    c.registers = sim::distinctRegisters(hostStack().top());
    c.prepare = [inVehicle] {
        playerVehicle = inVehicle ? kVehicle : 0;
        prints = 0;
    };
    c.verify = [](std::uint32_t passes) { return bench::expectCount("prints", prints, passes); };
    return c;
}

}  // namespace

void benchSpeedometer() {
    const EventBaselines& events = eventBaselines();
    seedHost();
    const std::uintptr_t text1Exit = seedTextSite(kTextSite1, kTextPrinter1);
    const std::uintptr_t text2Exit = seedTextSite(kTextSite2, kTextPrinter2);
    const std::uintptr_t bareText1 = kTextSite1 + bench::kCopyOffset;
    const std::uintptr_t bareText2 = kTextSite2 + bench::kCopyOffset;
    const std::uintptr_t bareText1Exit = seedTextSite(bareText1, kTextPrinter1);
    const std::uintptr_t bareText2Exit = seedTextSite(bareText2, kTextPrinter2);

    sim::PluginLibrary plugin(sim::pluginPath("speedometer"));
    const sim::Registers registers = sim::distinctRegisters(hostStack().top());
    const sim::SiteExit started = sim::runFrom(kRenderStartSite, registers);
    if (started.faulted || started.address != kRenderStartSite + kEventCallLength) {
        bench::fail("the render start did not come back");
    }
    const std::uintptr_t frameExit = bench::placeLoop(kFrameDrawSite + kEventCallLength, kFrameDrawSite);
    const bench::ImageRange image = bench::imageRange(plugin.handle());
    for (const std::uintptr_t site : {kFrameDrawSite, kTextSite1, kTextSite2}) {
        if (sim::relativeDestination(site) < image.low || sim::relativeDestination(site) >= image.high) {
            bench::fail(bench::format("speedometer did not hook 0x%X", static_cast<unsigned>(site)));
        }
    }

    const std::vector<bench::Contender> contenders{
        events.bareCall,
        events.emptyEvent,
        frame("frame, no vehicle", false, false, frameExit),
        frame("frame with a vehicle", true, true, frameExit),
        print("bare CALL of printer 1", bareText1, false, bareText1Exit),
        print("wrapper 1, on foot", kTextSite1, false, text1Exit),
        print("wrapper 1, in a vehicle", kTextSite1, true, text1Exit),
        print("bare CALL of printer 2", bareText2, false, bareText2Exit),
        print("wrapper 2, on foot", kTextSite2, false, text2Exit),
        print("wrapper 2, in a vehicle", kTextSite2, true, text2Exit),
    };
    const bench::Timings t = bench::timeTogether(contenders);
    playerVehicle = 0;

    const bench::Timing& bareCall = t.paths[0];
    const bench::Timing& emptyEvent = t.paths[1];
    bench::printHeading("speedometer: frame after the CALL at 0x53E4FF, text wrappers at 0x58AE5D and 0x58B156");
    bench::printComparisons(
        {
            {"empty event (one empty after handler)", emptyEvent, "bare host CALL", bareCall, 0},
            {"frame, no vehicle", t.paths[2], "empty event", emptyEvent, 2.0},
            {"frame, no vehicle", t.paths[2], "bare host CALL", bareCall, 0},
            {"frame, vehicle at speed 0.5 (9 primitives, stand-ins)", t.paths[3], "empty event", emptyEvent, 0},
            {"wrapper 1, on foot", t.paths[5], "bare CALL of 0x71A820", t.paths[4], 0},
            {"wrapper 1, in a vehicle (x shifted)", t.paths[6], "bare CALL of 0x71A820", t.paths[4], 0},
            {"wrapper 2, on foot", t.paths[8], "bare CALL of 0x71A700", t.paths[7], 0},
            {"wrapper 2, in a vehicle (x shifted)", t.paths[9], "bare CALL of 0x71A700", t.paths[7], 0},
        },
        t.emptyLoop);
    bench::printLine("");
    bench::printLine("Each text site is entered at the three PUSHes of x, y and the text before "
                     "its CALL, and the ADD ESP, 12 behind it runs too; the bare CALLs of the "
                     "printers run from copies of the two sites at 0x58BE5D and 0x58C156.");
}
