#include "hourchime_host.h"

namespace hourchime_host {

namespace {

constexpr std::uint8_t kSeededHour = 7;
constexpr std::uint8_t kHoursPerDay = 24;

std::string log;
std::vector<std::int32_t> soundRecords;
std::size_t updateCount = 0;
std::size_t soundCount = 0;
std::uint8_t hoursPerUpdate = 0;

std::uint8_t hour() { return sim::peek<std::uint8_t>(kGameHour); }

// Stops at the capacity reserved in seedHost, so that appending does not reallocate during a run;
// the counters go on past it.
void note(char routine) {
    if (log.size() < kRecordCapacity) log += routine;
}

std::uint32_t __cdecl clockUpdateStandIn() {
    ++updateCount;
    note('U');
    // Wraps at the end of the day: hour 23 with one hour per update gives 24 % 24 = 0.
    setHour(static_cast<std::uint8_t>((hour() + hoursPerUpdate) % kHoursPerDay));
    return kClockUpdateResult;
}

void __cdecl playSoundStandIn(std::int32_t sound) {
    ++soundCount;
    note('S');
    if (soundRecords.size() < kRecordCapacity) soundRecords.push_back(sound);
}

// The stack pointer must be back where pass put it, which shows that the CALL's return and
// clean-up balance.
bool cameBack(const sim::SiteExit& out, const sim::HostStack& stack) {
    return !out.faulted && out.address == kSiteExit && out.registers.eax == kClockUpdateResult &&
           out.registers.esp == stack.top();
}

// A pass within the hour, which notes it, then a pass into the next hour: one chime.
testing::AssertionResult behaves(sim::HostStack& stack) {
    setHoursPerUpdate(0);
    const bool first = cameBack(pass(stack), stack);
    // Counted between the two passes, so that a sound in the first one is not taken for the
    // expected chime.
    const std::size_t before = soundCount;
    setHoursPerUpdate(1);
    const bool second = cameBack(pass(stack), stack);
    setHoursPerUpdate(0);
    if (!first || !second) {
        return testing::AssertionFailure() << "hourchime: the host's CALL did not come back";
    }
    if (soundCount != before + 1 || soundRecords.empty() || soundRecords.back() != kChimeSound) {
        return testing::AssertionFailure() << "hourchime: " << soundCount - before
                                           << " sounds for a new hour instead of one chime";
    }
    return testing::AssertionSuccess();
}

// The hot paths start with the hour noted and the records empty.
void noteTheHour(sim::HostStack& stack, std::uint8_t hours) {
    setHoursPerUpdate(0);
    // With the clock standing still, this pass lets the plug-in note the hour. Without it the
    // first counted pass would be silent, and chimedEveryPass would see 999 chimes for 1000
    // passes.
    pass(stack);
    clearRecords();
    setHoursPerUpdate(hours);
}

testing::AssertionResult updatedWithoutChime(int passes) {
    if (updateCount == static_cast<std::size_t>(passes) && soundCount == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << updateCount << " clock updates and " << soundCount
                                       << " sounds for " << passes << " passes";
}

testing::AssertionResult chimedEveryPass(int passes) {
    if (updateCount == static_cast<std::size_t>(passes) &&
        soundCount == static_cast<std::size_t>(passes)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << updateCount << " clock updates and " << soundCount
                                       << " chimes for " << passes << " passes";
}

}  // namespace

void seedHost() {
    sim::installStandIn(kClockUpdate, &clockUpdateStandIn);
    sim::installStandIn(kPlaySound, &playSoundStandIn);
    sim::seedCall(kSite, kClockUpdate);
    sim::placeExit(kSiteExit);
    sim::writeBytes(kMinuteCompare, kHostMinuteCompare);
    sim::setProtection(kSite, 5, PAGE_EXECUTE_READ);
    sim::setProtection(kMinuteCompare, kHostMinuteCompare.size(), PAGE_EXECUTE_READ);
    setHour(kSeededHour);
    hoursPerUpdate = 0;
    // Reserved before a pass runs; clearing the records keeps the capacity.
    log.reserve(kRecordCapacity);
    soundRecords.reserve(kRecordCapacity);
    clearRecords();
}

void setHour(std::uint8_t hour) { sim::poke(kGameHour, hour); }
void setHoursPerUpdate(std::uint8_t hours) { hoursPerUpdate = hours; }

const std::string& callLog() { return log; }
const std::vector<std::int32_t>& soundsPlayed() { return soundRecords; }
std::size_t sounds() { return soundCount; }

void clearRecords() {
    log.clear();
    soundRecords.clear();
    updateCount = 0;
    soundCount = 0;
}

sim::SiteExit pass(sim::HostStack& stack) {
    return sim::runFrom(kSite, sim::distinctRegisters(stack.top()));
}

const plugin_list::PluginUnderTest& underTest() {
    static const plugin_list::PluginUnderTest plugin{
        "hourchime",
        false,
        {{kSite, 5}, {kMinuteLengthOperand, sizeof(std::uint32_t)}},
        {{kGameHour, sizeof(std::uint8_t)}},  // moved by the host's clock update
        &seedHost,
        nullptr,
        nullptr,
        &behaves,
        {
            {"hourchime, within the hour", [](sim::HostStack& s) { noteTheHour(s, 0); },
             [](sim::HostStack& s, int) { return pass(s); }, &updatedWithoutChime},
            {"hourchime, a new hour each pass", [](sim::HostStack& s) { noteTheHour(s, 1); },
             [](sim::HostStack& s, int) { return pass(s); }, &chimedEveryPass},
        },
    };
    return plugin;
}

}  // namespace hourchime_host
