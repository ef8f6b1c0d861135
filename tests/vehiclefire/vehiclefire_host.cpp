#include "vehiclefire_host.h"

namespace vehiclefire_host {

namespace {

constexpr std::uint32_t kSomeTarget = 0x941000;

std::size_t fireStartCount = 0;
FireStart lastCall{};
std::uint32_t kindWrittenDuringCall = 0;

// A this-call receives the object in ECX and removes its own six stack arguments, 24 bytes, so the
// hook must push exactly six and clean up none.
std::uint32_t __thiscall startFireStandIn(void* fireManager, std::uint32_t a1, std::uint32_t a2,
                                          std::uint32_t a3, std::uint32_t a4, std::uint32_t a5,
                                          std::uint32_t a6) {
    ++fireStartCount;
    lastCall = {reinterpret_cast<std::uint32_t>(fireManager), {a1, a2, a3, a4, a5, a6}};
    // Written while the hook is still inside the call, so only a later load sees it.
    if (kindWrittenDuringCall != 0) sim::poke(kVehicle + kKindOffset, kindWrittenDuringCall);
    return kStartFireResult;
}

testing::AssertionResult behaves(sim::HostStack& stack) {
    setTarget(kSomeTarget);
    // Compared as a difference, so fires from earlier passes do not matter.
    const std::size_t before = fireStartCount;
    const sim::SiteExit out = pass(stack);
    // Cleared before the checks, so the vehicle is left without a target on failure too.
    setTarget(0);
    if (out.faulted || out.address != kContinuation) {
        return testing::AssertionFailure() << "vehiclefire: the host did not reach 0x6A7114";
    }
    if (fireStartCount != before + 1 || out.registers.eax != kKind) {
        return testing::AssertionFailure() << "vehiclefire: no fire started or no kind code";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult startedNoFire(int) {
    if (fireStartCount == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << fireStartCount << " fires started";
}

testing::AssertionResult startedAFireEachPass(int passes) {
    if (fireStartCount == static_cast<std::size_t>(passes)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << fireStartCount << " fires for " << passes << " passes";
}

}  // namespace

void seedHost() {
    sim::writeBytes(kSite, kHostLoad);
    sim::placeExit(kContinuation);
    // Covers 6 + 5 = 11 bytes: the load and the first five bytes at the continuation.
    sim::setProtection(kSite, kHostLoad.size() + 5, PAGE_EXECUTE_READ);
    sim::installStandIn(kStartFire, &startFireStandIn);
    sim::poke(kVehicle + kKindOffset, kKind);
    setTarget(0);
    resetFireStarts();
    kindWrittenDuringCall = 0;
}

void setTarget(std::uint32_t target) { sim::poke(kVehicle + kTargetOffset, target); }
void setKindWrittenByFireStart(std::uint32_t kind) { kindWrittenDuringCall = kind; }
std::size_t fireStarts() { return fireStartCount; }
const FireStart& lastFireStart() { return lastCall; }
void resetFireStarts() {
    fireStartCount = 0;
    lastCall = FireStart{};
}

sim::Registers hostRegisters(const sim::HostStack& stack, std::uint32_t flags) {
    sim::Registers r = sim::distinctRegisters(stack.top(), flags);
    // The host's load addresses the vehicle through ESI, here 0x940000 + 0x594.
    r.esi = kVehicle;
    return r;
}

sim::SiteExit pass(sim::HostStack& stack) { return sim::runFrom(kSite, hostRegisters(stack)); }

const plugin_list::PluginUnderTest& underTest() {
    static const plugin_list::PluginUnderTest plugin{
        "vehiclefire",
        true,
        {{kSite, kHostLoad.size()}},
        {},
        &seedHost,
        nullptr,
        nullptr,
        &behaves,
        {
            {"vehiclefire, null target", [](sim::HostStack&) { setTarget(0); },
             [](sim::HostStack& s, int) { return pass(s); }, &startedNoFire},
            {"vehiclefire, a target", [](sim::HostStack&) { setTarget(kSomeTarget); },
             [](sim::HostStack& s, int) { return pass(s); }, &startedAFireEachPass},
        },
    };
    return plugin;
}

}  // namespace vehiclefire_host
