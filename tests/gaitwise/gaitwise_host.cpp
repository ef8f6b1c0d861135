#include "gaitwise_host.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace gaitwise_host {

namespace {

// Gives consecutive byte values, so that a shifted or partly restored site shows: filler(0xA0, 5)
// is A0 A1 A2 A3 A4. The cast wraps past 0xFF.
Bytes filler(std::uint8_t first, std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(first + i));
    return bytes;
}

std::size_t runRequestCount = 0;
// The starting answer has AL zero but the upper bits set, so code testing all of EAX would take
// this "no" for a "yes".
std::uint32_t runRequestResult = kNoRunRequest;
std::uint32_t runRequestObject = 0;

// __thiscall passes the object in ECX, which arrives here as `input`. The pointer fits the 32-bit
// cast because the host is a 32-bit process.
std::uint32_t __thiscall runRequestStandIn(void* input) {
    ++runRequestCount;
    runRequestObject = reinterpret_cast<std::uint32_t>(input);
    return runRequestResult;
}

// Every patch on: both hooks, the walk speed, the blend speed constants and the blend
// progress operand.
constexpr float kAllPatchesWalkSpeed = 0.6f;
// The string is static because underTest keeps its c_str() pointer, which has to outlive the call.
const std::string& allPatchesSettings() {
    static const std::string settings = moveAnims(
        "WalkByDefault=1\n"
        "WalkSpeed=0.6\n"
        "FixForcedWalkSprint=1\n"
        "BlendProgress=2\n"
        "AnimBlendSpeed=2\n");
    return settings;
}

// Needs a seeded host with the plug-in active under allPatchesSettings. The walk enters with 0.9,
// above the limit, so it must leave by the lowering exit with 0.6 in the same stack slot.
testing::AssertionResult behaves(sim::HostStack& stack) {
    const sim::SiteExit walk = walkPass(stack, 0.9f);
    if (walk.faulted || walk.address != kMoveAmountLowered ||
        stack.at<float>(kMoveAmountOffset) != kAllPatchesWalkSpeed) {
        return testing::AssertionFailure() << "gaitwise: the walk was not limited to 0.6";
    }
    // Taking the difference from the value before the pass makes the check independent of earlier
    // sprint passes.
    const float before = blendValue();
    const sim::SiteExit sprint = sprintPass(stack);
    // A full time step with BlendProgress 2: the step adds 2 x (2 x 0.07).
    if (sprint.faulted || sprint.address != kBehindSprintRange ||
        std::fabs(blendValue() - before - 0.28f) > 1e-6f) {
        return testing::AssertionFailure() << "gaitwise: no sprint blend step";
    }
    return testing::AssertionSuccess();
}

// The walk passes cycle through these move amounts: cleared, kept, lowered.
constexpr float kWalkPassAmounts[] = {0.0f, 0.4f, 0.9f};

// Every pass with a positive move amount asks whether running is requested.
testing::AssertionResult askedOnEveryMovingPass(int passes) {
    // The cycle starts with 0.0, so passes 0, 3, 6 and so on do not move, and their number is
    // passes / 3 rounded up. For 10 passes that is 12 / 3 = 4, leaving 6 moving ones. The counter
    // must be cleared before pass 0.
    const std::size_t moving = static_cast<std::size_t>(passes - (passes + 2) / 3);
    if (runRequestCount == moving) return testing::AssertionSuccess();
    return testing::AssertionFailure() << runRequestCount << " run requests for " << moving
                                       << " moving passes";
}

// Each sprint pass adds 2 x (2 x 0.07) at the full time step.
testing::AssertionResult advancedOnEveryPass(int passes) {
    // Compares the total, not a difference, so the blend value must start at 0. The tolerance is
    // relative because rounding adds up over repeated float additions: 100 passes expect 28 within
    // 0.028.
    const float expected = 0.28f * static_cast<float>(passes);
    if (std::fabs(blendValue() - expected) <= 1e-3f * expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "blend value " << blendValue() << " after " << passes
                                       << " passes";
}

}  // namespace

// Each entry's byte count also serves as the site's length, both for the page protection in
// seedHost and for the ranges in underTest. The blend speed constants are seeded for S = 4. The
// last entry holds the address of the blend progress float, not its value.
const std::vector<SeededSite>& seededSites() {
    static const std::vector<SeededSite> sites = {
        {kWalkHookSite, filler(0xA0, kWalkHookLength)},
        {kWalkSpeedConstant, sim::floatBytes(1.0f)},
        {kSprintHookSite, filler(0xB0, kSprintHookLength)},
        {kBlendSpeedConstants[0], sim::floatBytes(4.0f)},
        {kBlendSpeedConstants[1], sim::floatBytes(4.0f)},
        {kBlendSpeedConstants[2], sim::floatBytes(4.0f)},
        {kBlendSpeedConstants[3], sim::floatBytes(-4.0f)},
        {kBlendSpeedConstants[4], sim::floatBytes(2.0f)},
        {kBlendSpeedConstants[5], sim::floatBytes(2.0f)},
        {kBlendSpeedConstants[6], sim::floatBytes(-2.0f)},
        {kBlendProgressOperand, sim::wordBytes(kHostBlendProgress)},
    };
    return sites;
}

void seedHost() {
    for (const SeededSite& site : seededSites()) sim::writeBytes(site.address, site.bytes);
    sim::poke(kHostBlendProgress, kBuiltInBlendProgress);
    // A hook run ends at one of these exits and reports its address. The one behind the walk call
    // is placed too, so that a wrong return there is reported as such.
    for (const std::uintptr_t exit :
         {kBehindWalkCall, kMoveAmountKept, kMoveAmountLowered, kBehindSprintRange}) {
        sim::placeExit(exit);
    }
    // Every site's page, as the game's loader leaves code.
    for (const SeededSite& site : seededSites()) {
        // Comes after the seed bytes and exits are written, since pages with this protection
        // refuse plain writes.
        sim::setProtection(site.address, site.bytes.size(), PAGE_EXECUTE_READ);
    }

    sim::installStandIn(kRunRequestTest, &runRequestStandIn);
    setRunRequestResult(kNoRunRequest);
    clearRunRequests();
    // The hooks reach the move record through this pointer, while the setters below write to the
    // record directly; both must mean the same address.
    sim::poke<std::uint32_t>(kCharacter + kMoveRecordOffset, kMoveRecord);
    setRunStateIndex(0);
    setRunIntent(0.0f);
    setBlendValue(0.0f);
    setWalkRequest(0);
    setTimeStep(kFullTimeStep);
}

void setRunStateIndex(std::uint32_t index) { sim::poke(kCharacter + kRunStateIndexOffset, index); }
void setRunIntent(float intent) { sim::poke(kMoveRecord + kRunIntentOffset, intent); }
void setBlendValue(float value) { sim::poke(kMoveRecord + kBlendValueOffset, value); }
void setWalkRequest(std::uint16_t request) { sim::poke(kInput + kWalkRequestOffset, request); }
void setTimeStep(float timeStep) { sim::poke(kFrameTimeStep, timeStep); }
float blendValue() { return sim::peek<float>(kMoveRecord + kBlendValueOffset); }

void setRunRequestResult(std::uint32_t eax) { runRequestResult = eax; }
std::size_t runRequestsAsked() { return runRequestCount; }
std::uint32_t lastRunRequestObject() { return runRequestObject; }
// Leaves the chosen answer as it is; seedHost resets that separately.
void clearRunRequests() {
    runRequestCount = 0;
    runRequestObject = 0;
}

// ESI and EBX are set after the distinct values are filled in, which would otherwise overwrite
// them.
sim::Registers hostRegisters(const sim::HostStack& stack, std::uint32_t flags) {
    sim::Registers r = sim::distinctRegisters(stack.top(), flags);
    r.esi = kCharacter;
    r.ebx = kInput;
    return r;
}

// The move amount must be on the stack before the hook runs. A lowered amount is left in the same
// slot, where the caller can read it.
sim::SiteExit walkPass(sim::HostStack& stack, float moveAmount, std::uint32_t flags) {
    stack.at<float>(kMoveAmountOffset) = moveAmount;
    return sim::runFrom(kWalkHookSite, hostRegisters(stack, flags));
}

sim::SiteExit sprintPass(sim::HostStack& stack, std::uint32_t flags) {
    return sim::runFrom(kSprintHookSite, hostRegisters(stack, flags));
}

// The folder path is built from temporaryFolder_, which is declared first and so initialized
// first. Without a folder name both paths mean the same directory.
InstalledPlugin::InstalledPlugin(const std::optional<std::string>& settings,
                                 const std::wstring& folderName)
    : temporaryFolder_(sim::makeTemporaryFolder()), folder_(sim::widened(temporaryFolder_)) {
    if (!folderName.empty()) {
        folder_ += folderName + L"\\";
        if (!CreateDirectoryW(folder_.c_str(), nullptr)) {
            throw std::runtime_error("cannot create the plug-in's folder");
        }
    }
    const std::wstring plugin = folder_ + sim::widened(kPluginFile);
    if (!CopyFileW(sim::widened(sim::pluginPath("gaitwise")).c_str(), plugin.c_str(), FALSE)) {
        throw std::runtime_error("cannot copy gaitwise.asi");
    }
    // Written before the library loads, so the plug-in can find it from its first instruction on.
    // An empty string still creates an empty file; nullopt creates none.
    if (settings) sim::writeFile(folder_ + sim::widened(kSettingsFile), *settings);
    library_ = std::make_unique<sim::PluginLibrary>(plugin);
}

// The library is unloaded first because Windows does not delete a loaded module's file. The files
// go before their folder and the subfolder before its parent, as only empty directories can be
// removed. Failed calls are ignored: the settings file may be absent, and without a subfolder the
// last call finds nothing left.
InstalledPlugin::~InstalledPlugin() {
    library_.reset();
    DeleteFileW((folder_ + sim::widened(kSettingsFile)).c_str());
    DeleteFileW((folder_ + sim::widened(kPluginFile)).c_str());
    RemoveDirectoryW(folder_.c_str());
    RemoveDirectoryA(temporaryFolder_.c_str());
}

// A module handle is its image's base address, from which the PE headers give the mapped size. The
// end is exclusive: base 0x10000000 with size 0x5000 ends at 0x10004FFF.
bool InstalledPlugin::contains(std::uintptr_t address) const {
    const auto base = reinterpret_cast<std::uintptr_t>(library_->handle());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    return address >= base && address < base + nt->OptionalHeader.SizeOfImage;
}

// Binary mode keeps the line endings as shipped.
std::string sampleSettings() {
    std::ifstream in(sim::binaryFolder() + kSettingsFile, std::ios::binary);
    if (!in) throw std::runtime_error("the sample Gaitwise.ini is not beside the plug-in");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Built once, on the first call. The walk entry picks its move amount by pass % 3, which
// askedOnEveryMovingPass relies on; the sprint entry ignores the pass number.
const plugin_list::PluginUnderTest& underTest() {
    static const plugin_list::PluginUnderTest plugin{
        "gaitwise",
        true,
        [] {
            // Derived from seededSites, so a site added there is covered here as well.
            std::vector<sim::ByteRange> sites;
            for (const SeededSite& site : seededSites()) sites.push_back({site.address, site.bytes.size()});
            return sites;
        }(),
        {{kMoveRecord + kBlendValueOffset, sizeof(float)}},
        &seedHost,
        kSettingsFile,
        allPatchesSettings().c_str(),
        &behaves,
        {
            {"gaitwise walk hook", nullptr,
             [](sim::HostStack& s, int pass) { return walkPass(s, kWalkPassAmounts[pass % 3]); },
             &askedOnEveryMovingPass},
            {"gaitwise sprint blend", nullptr, [](sim::HostStack& s, int) { return sprintPass(s); },
             &advancedOnEveryPass},
        },
    };
    return plugin;
}

}  // namespace gaitwise_host
