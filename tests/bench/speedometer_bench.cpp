// speedometer.asi: a frame with no vehicle and a full frame after the host's CALL at
// 0x53E4FF, and both text wrappers against the host's bare CALLs of its printers.

#include "benchmarks.h"
#include "host_recorder.h"

#include <cmath>
#include <cstring>

namespace {

using namespace speedometer_host;

constexpr std::uintptr_t kEventCallLength = 5;

// Primitives of a frame with a vehicle moving: dial, sector, needle, hub, gear ring, gear
// digit and three readout digits.
constexpr std::uint32_t kPrimitivesPerFrame = 9;

// Speed 0.5 in third gear: readout 87, needle at 220. The recorder's stand-ins do the host's
// work and only count, so that a pass allocates nothing.
Scene benchScene(bool inVehicle) {
    Scene scene;
    scene.inVehicle = inVehicle;
    scene.velocity = {0.5f, 0.0f, 0.0f};
    scene.gear = 3;
    return scene;
}

std::uint32_t counted(Routine routine) { return static_cast<std::uint32_t>(callCount(routine)); }

// The host's code around a text site: PUSH text; PUSH y; PUSH x; the CALL at the site;
// ADD ESP, 12; then the counted loop back to the first PUSH. Returns the loop's exit.
constexpr std::uintptr_t kPushesLength = 15;
std::uintptr_t seedTextSite(std::uintptr_t site, std::uintptr_t printer) {
    std::vector<std::uint8_t> pushes;
    for (const float value : {1003.5f, 1800.25f}) {
        const std::uint32_t bits = floatBits(value);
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
        setScene(benchScene(inVehicle));
        clearHostCalls();
    };
    c.verify = [drawn](std::uint32_t passes) {
        const std::string problem = bench::expectCount("host frame draws", counted(Routine::HostFrameDraw), passes);
        if (!problem.empty()) return problem;
        return bench::expectCount("primitives", counted(Routine::DrawPrimitive),
                                  drawn ? kPrimitivesPerFrame * passes : 0);
    };
    return c;
}

// The host's code around a text site (or a copy of it), the player in a vehicle or not.
bench::Contender print(const char* name, std::uintptr_t site, Routine printer, bool inVehicle,
                       std::uintptr_t exit) {
    bench::Contender c;
    c.name = name;
    c.start = site - kPushesLength;
    c.exit = exit;
    c.registers = sim::distinctRegisters(hostStack().top());
    c.prepare = [inVehicle] {
        setScene(benchScene(inVehicle));
        clearHostCalls();
    };
    c.verify = [printer](std::uint32_t passes) { return bench::expectCount("prints", counted(printer), passes); };
    return c;
}

}  // namespace

void benchSpeedometer() {
    const EventBaselines& events = eventBaselines();
    seedHost(benchScene(false));
    setRecording(false);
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
        print("bare CALL of printer 1", bareText1, Routine::TextPrinter1, false, bareText1Exit),
        print("wrapper 1, on foot", kTextSite1, Routine::TextPrinter1, false, text1Exit),
        print("wrapper 1, in a vehicle", kTextSite1, Routine::TextPrinter1, true, text1Exit),
        print("bare CALL of printer 2", bareText2, Routine::TextPrinter2, false, bareText2Exit),
        print("wrapper 2, on foot", kTextSite2, Routine::TextPrinter2, false, text2Exit),
        print("wrapper 2, in a vehicle", kTextSite2, Routine::TextPrinter2, true, text2Exit),
    };
    const bench::Timings t = bench::timeTogether(contenders);
    setScene(benchScene(false));
    setRecording(true);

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
