#include "gaitwise_host.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace gaitwise_host {

namespace {

constexpr const char* kPluginFile = "gaitwise.asi";
constexpr const char* kSettingsFile = "Gaitwise.ini";

Bytes filler(std::uint8_t first, std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(first + i));
    return bytes;
}

std::size_t runRequestCount = 0;
std::uint32_t runRequestResult = kNoRunRequest;
std::uint32_t runRequestObject = 0;

std::uint32_t __thiscall runRequestStandIn(void* input) {
    ++runRequestCount;
    runRequestObject = reinterpret_cast<std::uint32_t>(input);
    return runRequestResult;
}

testing::AssertionResult behaves(sim::HostStack& stack) {
    const sim::SiteExit walk = walkPass(stack, 0.9f);
    if (walk.faulted || walk.address != kMoveAmountLowered ||
        stack.at<float>(kMoveAmountOffset) != kAllPatchesWalkSpeed) {
        return testing::AssertionFailure() << "gaitwise: the walk was not limited to 0.6";
    }
    const float before = blendValue();
    const sim::SiteExit sprint = sprintPass(stack);
    // Time step 1.66666 with BlendProgress 2: the step adds 2 x (2 x 0.07).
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
    const std::size_t moving = static_cast<std::size_t>(passes - (passes + 2) / 3);
    if (runRequestCount == moving) return testing::AssertionSuccess();
    return testing::AssertionFailure() << runRequestCount << " run requests for " << moving
                                       << " moving passes";
}

// Each sprint pass adds 2 x (2 x 0.07) at the time step 1.66666.
testing::AssertionResult advancedOnEveryPass(int passes) {
    const float expected = 0.28f * static_cast<float>(passes);
    if (std::fabs(blendValue() - expected) <= 1e-3f * expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "blend value " << blendValue() << " after " << passes
                                       << " passes";
}

}  // namespace

const char* const kAllPatchesSettings =
    "[MoveAnims]\n"
    "WalkByDefault=1\n"
    "WalkSpeed=0.6\n"
    "FixForcedWalkSprint=1\n"
    "BlendProgress=2\n"
    "AnimBlendSpeed=2\n";

std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

Bytes wordBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

Bytes floatBytes(float value) { return wordBytes(floatBits(value)); }

const std::vector<SeededSite>& seededSites() {
    static const std::vector<SeededSite> sites = {
        {kWalkHookSite, filler(0xA0, 5)},
        {kWalkSpeedConstant, floatBytes(1.0f)},
        {kSprintHookSite, filler(0xB0, 18)},
        {kBlendSpeedConstants[0], floatBytes(4.0f)},
        {kBlendSpeedConstants[1], floatBytes(4.0f)},
        {kBlendSpeedConstants[2], floatBytes(4.0f)},
        {kBlendSpeedConstants[3], floatBytes(-4.0f)},
        {kBlendSpeedConstants[4], floatBytes(2.0f)},
        {kBlendSpeedConstants[5], floatBytes(2.0f)},
        {kBlendSpeedConstants[6], floatBytes(-2.0f)},
        {kBlendProgressOperand, wordBytes(kHostBlendProgress)},
    };
    return sites;
}

void seedHost() {
    for (const SeededSite& site : seededSites()) sim::writeBytes(site.address, site.bytes);
    sim::poke(kHostBlendProgress, 0.07f);
    for (const std::uintptr_t exit :
         {kBehindWalkCall, kMoveAmountKept, kMoveAmountLowered, kBehindSprintRange}) {
        sim::placeExit(exit);
    }
    sim::setProtection(0x60AD40, 0x60B2E8 - 0x60AD40, PAGE_EXECUTE_READ);
    sim::setProtection(kWalkHookSite, kBlendProgressOperand + 4 - kWalkHookSite, PAGE_EXECUTE_READ);

    sim::installStandIn(kRunRequestTest, &runRequestStandIn);
    setRunRequestResult(kNoRunRequest);
    clearRunRequests();
    sim::poke<std::uint32_t>(kCharacter + kMoveRecordOffset, kMoveRecord);
    sim::poke<std::uint32_t>(kCharacter + kRunStateIndexOffset, 0);
    sim::poke(kMoveRecord + kRunIntentOffset, 0.0f);
    sim::poke(kMoveRecord + kBlendValueOffset, 0.0f);
    sim::poke<std::uint16_t>(kInput + kWalkRequestOffset, 0);
    sim::poke(kFrameTimeStep, 1.66666f);
}

void setRunRequestResult(std::uint32_t eax) { runRequestResult = eax; }
std::size_t runRequestsAsked() { return runRequestCount; }
std::uint32_t lastRunRequestObject() { return runRequestObject; }
void clearRunRequests() {
    runRequestCount = 0;
    runRequestObject = 0;
}

sim::SiteExit walkPass(sim::HostStack& stack, float moveAmount) {
    stack.at<float>(kMoveAmountOffset) = moveAmount;
    sim::Registers in = sim::distinctRegisters(stack.top());
    in.esi = kCharacter;
    in.ebx = kInput;
    return sim::runFrom(kWalkHookSite, in);
}

sim::SiteExit sprintPass(sim::HostStack& stack) {
    sim::Registers in = sim::distinctRegisters(stack.top());
    in.esi = kCharacter;
    return sim::runFrom(kSprintHookSite, in);
}

float blendValue() { return sim::peek<float>(kMoveRecord + kBlendValueOffset); }

InstalledPlugin::InstalledPlugin(const std::optional<std::string>& settings)
    : folder_(sim::makeTemporaryFolder()) {
    const std::string plugin = folder_ + kPluginFile;
    if (!CopyFileA(sim::pluginPath("gaitwise").c_str(), plugin.c_str(), FALSE)) {
        throw std::runtime_error("cannot copy gaitwise.asi");
    }
    if (settings) sim::writeFile(folder_ + kSettingsFile, *settings);
    library_ = std::make_unique<sim::PluginLibrary>(plugin);
}

InstalledPlugin::~InstalledPlugin() {
    library_.reset();
    DeleteFileA((folder_ + kSettingsFile).c_str());
    DeleteFileA((folder_ + kPluginFile).c_str());
    RemoveDirectoryA(folder_.c_str());
}

bool InstalledPlugin::contains(std::uintptr_t address) const {
    const auto base = reinterpret_cast<std::uintptr_t>(library_->handle());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    return address >= base && address < base + nt->OptionalHeader.SizeOfImage;
}

std::string sampleSettings() {
    std::ifstream in(sim::binaryFolder() + kSettingsFile, std::ios::binary);
    if (!in) throw std::runtime_error("the sample Gaitwise.ini is not beside the plug-in");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const plugin_list::PluginUnderTest& underTest() {
    static const plugin_list::PluginUnderTest plugin{
        "gaitwise",
        true,
        [] {
            std::vector<sim::ByteRange> sites;
            for (const SeededSite& site : seededSites()) sites.push_back({site.address, site.bytes.size()});
            return sites;
        }(),
        {{kMoveRecord + kBlendValueOffset, sizeof(float)}},
        &seedHost,
        kSettingsFile,
        kAllPatchesSettings,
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
