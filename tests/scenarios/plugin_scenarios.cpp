#include "plugin_scenarios.h"

#include "host_recorder.h"
#include "installed_plugin.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace scenarios {

namespace {

std::size_t foreignCallCount = 0;

// The count shows that control arrived here, and the fixed result shows that the return value came
// back to the site unchanged.
std::uint32_t __cdecl foreignRoutine() {
    ++foreignCallCount;
    return kForeignResult;
}

}  // namespace

std::size_t foreignCalls() { return foreignCallCount; }

// The displacement of an E8 or E9 branch counts from the end of its five bytes, hence site + 5.
// For site 0x53C077 the stored word is 0x5B8000 - 0x53C07C = 0x7BF84. For a site above
// kForeignRoutine the unsigned subtraction wraps to the negative displacement the processor
// expects.
void seedForeignBranch(std::uintptr_t site, std::uint8_t opcode) {
    sim::writeBytes(site, {opcode});
    sim::poke<std::uint32_t>(site + 1, kForeignRoutine - (site + 5));
}

// The low 12 bits of the site choose the place: 0x53C077 gives 0x5B8000 + 0x100 + 0x77 = 0x5B8177.
// A piece is a CALL and a JMP, ten bytes, so two sites whose low 12 bits lie less than ten apart
// cannot both be detoured. The piece calls hostRoutine and not foreignRoutine, so foreignCalls
// does not count passes through it.
void seedForeignDetour(std::uintptr_t site, std::uintptr_t hostRoutine) {
    // Each site gets its own piece of the other library's code.
    const std::uintptr_t code = kForeignRoutine + 0x100 + (site & 0xFFF);
    sim::seedCall(code, hostRoutine);
    sim::seedJump(code + 5, site + 5);
    sim::seedJump(site, code);
}

// ---- vehiclefire ------------------------------------------------------------------------

namespace vehicle_fire {
namespace {

constexpr std::uintptr_t kStartFire = 0x53A270;
constexpr std::uint32_t kTargetOffset = 0x460;
constexpr std::uint32_t kKindOffset = 0x594;
std::size_t fireStartCount = 0;

// A __thiscall routine takes its first parameter in ecx and removes the rest from the stack
// itself. The parameter list must therefore match what the caller pushes, here six words or 24
// bytes, even though none of them is read; another count would leave the host's stack shifted.
void __thiscall startFire(void*, void*, void*, float, int, int, int) { ++fireStartCount; }

void seedHost() {
    // These six bytes fill the site exactly up to the exit: 0x6A710E + 6 = 0x6A7114.
    sim::writeBytes(kSite, {0x8B, 0x86, 0x94, 0x05, 0x00, 0x00});
    sim::placeExit(kContinuation);
    sim::installStandIn(kStartFire, &startFire);
    sim::poke(kVehicle + kKindOffset, kKind);
    setTarget(0);
    fireStartCount = 0;
}

}  // namespace

void setTarget(std::uint32_t target) { sim::poke(kVehicle + kTargetOffset, target); }
std::size_t fireStarts() { return fireStartCount; }

sim::SiteExit pass(sim::HostStack& stack) {
    // The distinct values make a register that was mixed up or lost show in the result; only esi
    // needs a real value, the address of the vehicle.
    sim::Registers in = sim::distinctRegisters(stack.top());
    in.esi = kVehicle;
    return sim::runFrom(kSite, in);
}

// The target exists only for this one pass and is cleared before the checks, so a failed check
// leaves no target behind for later passes. The kind code in eax is checked as well as the fire,
// because the host code behind the site needs the value the overwritten bytes would have loaded.
testing::AssertionResult behaves(sim::HostStack& stack) {
    setTarget(0x941000);
    const std::size_t before = fireStartCount;
    const sim::SiteExit out = pass(stack);
    setTarget(0);
    if (out.faulted || out.address != kContinuation) {
        return testing::AssertionFailure() << "vehiclefire: the host did not reach 0x6A7114";
    }
    if (fireStartCount != before + 1 || out.registers.eax != kKind) {
        return testing::AssertionFailure() << "vehiclefire: no fire started or no kind code";
    }
    return testing::AssertionSuccess();
}

}  // namespace vehicle_fire

// ---- gaitwise -----------------------------------------------------------------------------

namespace gait {
namespace {

constexpr std::uintptr_t kCharacter = 0x960000;
constexpr std::uintptr_t kMoveRecord = 0x961000;
constexpr std::uintptr_t kInput = 0x962000;
constexpr std::uintptr_t kRunRequestTest = 0x5407A0;
constexpr std::uintptr_t kFrameTimeStep = 0xB7CB5C;
constexpr std::int32_t kMoveAmountOffset = 0x3C;
constexpr std::uint32_t kMoveRecordOffset = 0x480;
constexpr std::uint32_t kRunStateIndexOffset = 0x598;
constexpr std::uint32_t kRunIntentOffset = 0x1C;
constexpr std::uint32_t kBlendValueOffset = 0x14;
constexpr std::uint32_t kWalkRequestOffset = 0x2A;

std::uint8_t __thiscall noRunRequest(void*) { return 0; }

void seedHost() {
    gaitwise_test::seedHost();
    sim::installStandIn(kRunRequestTest, &noRunRequest);
    // The move record is reached through this pointer in the character. It has to name the same
    // record that blendValue reads, or a sprint step would go unnoticed.
    sim::poke<std::uint32_t>(kCharacter + kMoveRecordOffset, kMoveRecord);
    sim::poke<std::uint32_t>(kCharacter + kRunStateIndexOffset, 0);
    sim::poke(kMoveRecord + kRunIntentOffset, 0.0f);
    sim::poke(kMoveRecord + kBlendValueOffset, 0.0f);
    sim::poke<std::uint16_t>(kInput + kWalkRequestOffset, 0);
    sim::poke(kFrameTimeStep, 1.66666f);
}

}  // namespace

// The checks rest on these values: WalkSpeed has to agree with kWalkSpeed, and BlendProgress=2 is
// a factor in the 0.28 step that behaves expects. Change them together.
const char* const kAllPatchesSettings =
    "[MoveAnims]\n"
    "WalkByDefault=1\n"
    "WalkSpeed=0.6\n"
    "FixForcedWalkSprint=1\n"
    "BlendProgress=2\n"
    "AnimBlendSpeed=2\n";

sim::SiteExit walkPass(sim::HostStack& stack, float moveAmount) {
    // The move amount lives in the host's stack frame, 0x3C above the top. The hook lowers it in
    // place, so a caller reads the outcome from the same slot after the pass.
    stack.at<float>(kMoveAmountOffset) = moveAmount;
    sim::Registers in = sim::distinctRegisters(stack.top());
    in.esi = kCharacter;
    in.ebx = kInput;
    return sim::runFrom(kWalkSite, in);
}

sim::SiteExit sprintPass(sim::HostStack& stack) {
    sim::Registers in = sim::distinctRegisters(stack.top());
    in.esi = kCharacter;
    return sim::runFrom(kSprintSite, in);
}

float blendValue() { return sim::peek<float>(kMoveRecord + kBlendValueOffset); }

// The walk starts at 0.9, above the limit of 0.6, so it has to leave through the exit for a
// lowered amount. The slot is compared exactly, which requires the limit read from the settings to
// be the same float as kWalkSpeed.
testing::AssertionResult behaves(sim::HostStack& stack) {
    const sim::SiteExit walk = walkPass(stack, 0.9f);
    if (walk.faulted || walk.address != kMoveAmountLowered ||
        stack.at<float>(kMoveAmountOffset) != kWalkSpeed) {
        return testing::AssertionFailure() << "gaitwise: the walk was not limited to 0.6";
    }
    // The blend value carries over from pass to pass, so only the growth during this pass is
    // judged. The tolerance absorbs the rounding of float arithmetic.
    const float before = blendValue();
    const sim::SiteExit sprint = sprintPass(stack);
    // Time step 1.66666 with BlendProgress 2: the step adds 2 x (2 x 0.07).
    if (sprint.faulted || sprint.address != kBehindSprintRange ||
        std::fabs(blendValue() - before - 0.28f) > 1e-6f) {
        return testing::AssertionFailure() << "gaitwise: no sprint blend step";
    }
    return testing::AssertionSuccess();
}

}  // namespace gait

// ---- rainquench ---------------------------------------------------------------------------

namespace rain {
namespace {

constexpr std::uintptr_t kZoneTableInCode = 0x72DAFA;
constexpr std::uintptr_t kTenthSlotsInCode = 0x538BF8;
constexpr std::uintptr_t kRainAmount = 0xC81324;
constexpr std::uintptr_t kAreaNumber = 0xB72914;
constexpr std::uintptr_t kZoneCount = 0xC87AC8;
constexpr std::uintptr_t kFirePool = 0xB71F80;
constexpr std::uintptr_t kDouseRoutine = 0x5394C0;
constexpr std::uintptr_t kVectorRoutine = 0x420B10;
constexpr std::uintptr_t kZoneTable = 0x9A0000;
constexpr std::size_t kSlots = 10;

std::size_t douseCount = 0;
std::size_t hookedCalls = 0;

std::uint32_t __cdecl hookedRoutine() {
    ++hookedCalls;
    return kHookedResult;
}
void __thiscall douse(void*, float, float, float, float, float) { ++douseCount; }
void __thiscall makeVector(void* vector, float x, float y, float z) {
    float* v = static_cast<float*>(vector);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void seedHost() {
    sim::installStandIn(kHookedRoutine, &hookedRoutine);
    sim::seedCall(kSite, kHookedRoutine);
    sim::placeExit(kSiteExit);
    sim::installStandIn(kDouseRoutine, &douse);
    sim::installStandIn(kVectorRoutine, &makeVector);
    // The first word holds the address of the zone table and the second the number of slots in
    // tens, 10 / 10 = 1. kSlots has to stay a multiple of ten, or the division would drop the
    // remainder.
    sim::poke<std::uint32_t>(kZoneTableInCode, kZoneTable);
    sim::poke<std::uint32_t>(kTenthSlotsInCode, kSlots / 10);
    // Ten slots of 40 bytes are cleared first, so that slot 0, filled in below, is the one fire
    // that can be doused. The check for exactly one douse depends on that.
    sim::writeBytes(kFirePool, std::vector<std::uint8_t>(40 * kSlots, 0));
    sim::poke(kFirePool + 4, 100.0f);   // slot 0 burns at (100, 100, 10)
    sim::poke(kFirePool + 8, 100.0f);
    sim::poke(kFirePool + 12, 10.0f);
    sim::poke(kFirePool + 28, 1.0f);
    sim::poke<std::int32_t>(kZoneCount, 0);
    sim::poke<std::int32_t>(kAreaNumber, 0);
    setRain(1.0f);
    douseCount = 0;
    hookedCalls = 0;
}

}  // namespace

void setRain(float amount) { sim::poke(kRainAmount, amount); }
std::size_t douses() { return douseCount; }
std::size_t hookedRoutineCalls() { return hookedCalls; }

sim::SiteExit pass(sim::HostStack& stack) {
    return sim::runFrom(kSite, sim::distinctRegisters(stack.top()));
}

// Needs a plug-in that has not run a pass since its load: the first pass then douses nothing and
// the second douses once. Both passes must return kHookedResult in eax, which shows that the
// routine the site named is still called and its result kept.
testing::AssertionResult behaves(sim::HostStack& stack) {
    const std::size_t before = douseCount;
    for (int i = 0; i < 2; ++i) {  // the first pass after the load only captures the limits
        const sim::SiteExit out = pass(stack);
        if (out.faulted || out.address != kSiteExit || out.registers.eax != kHookedResult) {
            return testing::AssertionFailure() << "rainquench: the host's CALL did not come back";
        }
    }
    if (douseCount != before + 1) {
        return testing::AssertionFailure() << "rainquench: " << douseCount - before
                                           << " douses instead of one";
    }
    return testing::AssertionSuccess();
}

}  // namespace rain

// ---- speedometer --------------------------------------------------------------------------

namespace speedo {
namespace {

speedometer_host::Scene drivingScene() {
    speedometer_host::Scene scene;
    scene.velocity = {0.5f, 0.0f, 0.0f};
    scene.gear = 3;
    return scene;
}

bool called(speedometer_host::Routine routine) {
    for (const auto& call : speedometer_host::hostCalls()) {
        if (call.routine == routine) return true;
    }
    return false;
}

}  // namespace

const std::vector<Site>& textSites() {
    static const std::vector<Site> sites = {{speedometer_host::kTextSite1, 5},
                                            {speedometer_host::kTextSite2, 5}};
    return sites;
}

// The order matters: the text sites are patched during the render start, so printText would meet
// an unpatched site without it. The call log is cleared before each of the three stages, so a call
// recorded by an earlier stage cannot satisfy a later check.
testing::AssertionResult behaves() {
    using namespace speedometer_host;
    clearHostCalls();
    if (runRenderStart().faulted || !called(Routine::DictionaryLoad)) {
        return testing::AssertionFailure() << "speedometer: nothing loaded at the render start";
    }
    clearHostCalls();
    const auto frame = runFrame();
    const auto primitives = drawnPrimitives();
    // The size test comes first because front() needs a primitive to exist.
    if (frame.faulted || primitives.size() < 7 || primitives.front().raster != kRaster) {
        return testing::AssertionFailure() << "speedometer: no dial drawn";
    }
    clearHostCalls();
    const auto print = printText(1, 1000.0f, 500.0f, 0x1234);
    // The emptiness test guards back() in the same way. Arguments are logged as raw words, so the
    // expected position 1000 - 355 = 645 is compared by its float bits.
    if (print.faulted || hostCalls().empty() || hostCalls().back().routine != Routine::TextPrinter1 ||
        hostCalls().back().arguments[0] != floatBits(1000.0f - 355.0f)) {
        return testing::AssertionFailure() << "speedometer: the text was not moved left";
    }
    return testing::AssertionSuccess();
}

}  // namespace speedo

const std::vector<sim::ByteRange>& hostDataTheHooksChange() {
    static const std::vector<sim::ByteRange> data = {
        {gait::kMoveRecord + gait::kBlendValueOffset, sizeof(float)},
        {speedometer_host::kSharedQuad, 4 * sizeof(speedometer_host::ScreenVertex)},
    };
    return data;
}

// ---- All of them --------------------------------------------------------------------------

const char* pluginName(Plugin plugin) {
    // LoadedPlugin passes these names to pluginPath, so they are more than labels: each has to
    // match its library's file name.
    switch (plugin) {
        case Plugin::VehicleFire: return "vehiclefire";
        case Plugin::Gaitwise: return "gaitwise";
        case Plugin::RainQuench: return "rainquench";
        case Plugin::Speedometer: return "speedometer";
    }
    return "?";
}

const std::vector<Site>& loadSites(Plugin plugin) {
    static const std::vector<Site> vehicleFire = {{vehicle_fire::kSite, 6}};
    // Taken from the seeded bytes themselves, so that the lengths follow whatever gaitwise_test
    // seeds. The list is built once, on the first call, and the returned reference stays valid
    // afterwards.
    static const std::vector<Site> gaitwise = [] {
        std::vector<Site> sites;
        for (const auto& seeded : gaitwise_test::seededSites()) {
            sites.push_back({seeded.address, seeded.bytes.size()});
        }
        return sites;
    }();
    static const std::vector<Site> rainQuench = {{rain::kSite, 5}};
    static const std::vector<Site> speedometer = {{speedometer_host::kRenderStartSite, 5},
                                                  {speedometer_host::kFrameDrawSite, 5},
                                                  {speedometer_host::kRenderShutdownSite, 5}};
    switch (plugin) {
        case Plugin::VehicleFire: return vehicleFire;
        case Plugin::Gaitwise: return gaitwise;
        case Plugin::RainQuench: return rainQuench;
        case Plugin::Speedometer: return speedometer;
    }
    throw std::logic_error("no such plug-in");
}

void seedAllHosts() {
    speedometer_host::Scene scene = speedo::drivingScene();
    speedometer_host::seedHost(scene);
    vehicle_fire::seedHost();
    gait::seedHost();
    rain::seedHost();
    sim::installStandIn(kForeignRoutine, &foreignRoutine);
    foreignCallCount = 0;
}

// Gaitwise gets a private copy because its settings file sits beside the library; the others load
// straight from where pluginPath finds them. File names are appended directly, so folder_ has to
// end in a separator.
LoadedPlugin::LoadedPlugin(Plugin plugin) : plugin_(plugin) {
    if (plugin == Plugin::Gaitwise) {
        folder_ = sim::makeTemporaryFolder();
        const std::string path = folder_ + "gaitwise.asi";
        if (!CopyFileA(sim::pluginPath("gaitwise").c_str(), path.c_str(), FALSE)) {
            throw std::runtime_error("cannot copy gaitwise.asi");
        }
        // Written before the library is loaded, since the patches are made during the load and the
        // settings decide which ones.
        sim::writeFile(folder_ + "Gaitwise.ini", gait::kAllPatchesSettings);
        library_ = std::make_unique<sim::PluginLibrary>(path);
    } else {
        library_ = std::make_unique<sim::PluginLibrary>(sim::pluginPath(pluginName(plugin)));
    }
}

LoadedPlugin::~LoadedPlugin() {
    // Windows does not delete a library file that is still mapped, so the library goes first. The
    // two files go before the folder, because RemoveDirectoryA removes only an empty one. folder_
    // is empty for the plug-ins loaded in place, and nothing is deleted for them.
    library_.reset();
    if (!folder_.empty()) {
        DeleteFileA((folder_ + "Gaitwise.ini").c_str());
        DeleteFileA((folder_ + "gaitwise.asi").c_str());
        RemoveDirectoryA(folder_.c_str());
    }
}

HMODULE LoadedPlugin::handle() const { return library_->handle(); }

// Expects seeded hosts and the plug-in still loaded. The speedometer check takes no stack, since
// its host helpers run the sites themselves.
testing::AssertionResult behaves(Plugin plugin, sim::HostStack& stack) {
    switch (plugin) {
        case Plugin::VehicleFire: return vehicle_fire::behaves(stack);
        case Plugin::Gaitwise: return gait::behaves(stack);
        case Plugin::RainQuench: return rain::behaves(stack);
        case Plugin::Speedometer: return speedo::behaves();
    }
    return testing::AssertionFailure() << "no such plug-in";
}

}  // namespace scenarios
