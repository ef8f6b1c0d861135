// The start-up of the shipped plug-in: which host bytes each Gaitwise.ini leads to.

#include "gaitwise_host.h"
#include "host_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>

namespace {

using namespace gaitwise_host;

// What one configuration must leave at the eleven sites; every site not named keeps the
// host's bytes.
struct StartUpCase {
    std::string name;
    std::optional<std::string> settings;
    bool walkHook = false;
    std::optional<float> walkSpeed;      // at kWalkSpeedConstant
    bool sprintHook = false;
    std::optional<float> blendSpeed;     // S; S/2 and the negations where the host has them
    std::optional<float> blendProgress;  // behind the address written at kBlendProgressOperand

    StartUpCase& withWalkHook() { walkHook = true; return *this; }
    StartUpCase& withWalkSpeed(float value) { walkSpeed = value; return *this; }
    StartUpCase& withSprintHook() { sprintHook = true; return *this; }
    StartUpCase& withBlendSpeed(float value) { blendSpeed = value; return *this; }
    StartUpCase& withBlendProgress(float value) { blendProgress = value; return *this; }
};

StartUpCase given(std::string name, std::optional<std::string> settings) {
    StartUpCase c;
    c.name = std::move(name);
    c.settings = std::move(settings);
    return c;
}

Bytes siteBytes(std::uintptr_t address, std::size_t count) { return sim::readBytes(address, count); }

const Bytes& seeded(std::uintptr_t address) {
    for (const SeededSite& site : seededSites()) {
        if (site.address == address) return site.bytes;
    }
    throw std::logic_error("not a seeded site");
}

void expectUntouched(std::uintptr_t address) {
    const Bytes& bytes = seeded(address);
    EXPECT_EQ(siteBytes(address, bytes.size()), bytes) << std::hex << "at 0x" << address;
}

// A CALL into the plug-in at `site`, then 0x90 up to the end of the range.
void expectInlinePatch(const InstalledPlugin& plugin, std::uintptr_t site, std::size_t length) {
    const Bytes bytes = siteBytes(site, length);
    EXPECT_EQ(bytes[0], 0xE8) << std::hex << "at 0x" << site;
    EXPECT_TRUE(plugin.contains(sim::relativeDestination(site)))
        << std::hex << "the CALL at 0x" << site << " leads into the plug-in";
    EXPECT_EQ(Bytes(bytes.begin() + 5, bytes.end()), Bytes(length - 5, 0x90));
}

void expectFloatAt(std::uintptr_t address, float value) {
    EXPECT_EQ(siteBytes(address, sizeof value), sim::floatBytes(value))
        << std::hex << "at 0x" << address;
}

void expectHostBytes(const StartUpCase& c, const InstalledPlugin& plugin) {
    if (c.walkHook) expectInlinePatch(plugin, kWalkHookSite, kWalkHookLength);
    else expectUntouched(kWalkHookSite);

    if (c.walkSpeed) expectFloatAt(kWalkSpeedConstant, *c.walkSpeed);
    else expectUntouched(kWalkSpeedConstant);

    if (c.sprintHook) expectInlinePatch(plugin, kSprintHookSite, kSprintHookLength);
    else expectUntouched(kSprintHookSite);

    if (c.blendSpeed) {
        const float s = *c.blendSpeed;
        const float h = s * 0.5f;
        const float expected[] = {s, s, s, -s, h, h, -h};
        static_assert(std::size(expected) == std::size(kBlendSpeedConstants));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            expectFloatAt(kBlendSpeedConstants[i], expected[i]);
        }
    } else {
        for (const std::uintptr_t address : kBlendSpeedConstants) expectUntouched(address);
    }

    if (c.blendProgress) {
        const auto address = sim::peek<std::uint32_t>(kBlendProgressOperand);
        ASSERT_TRUE(plugin.contains(address)) << "the operand points into the plug-in";
        EXPECT_EQ(sim::floatBits(sim::peek<float>(address)), sim::floatBits(*c.blendProgress));
    } else {
        expectUntouched(kBlendProgressOperand);
    }

    for (const SeededSite& site : seededSites()) {
        EXPECT_EQ(sim::protectionAt(site.address), DWORD{PAGE_EXECUTE_READ})
            << std::hex << "at 0x" << site.address;
    }
}

class StartUp : public ::testing::Test {
protected:
    void SetUp() override { seedHost(); }

    void expectStartUp(const StartUpCase& c) {
        SCOPED_TRACE(c.name);
        seedHost();
        // The loader reports success whatever the settings say (a refused load would throw).
        const InstalledPlugin plugin(c.settings);
        expectHostBytes(c, plugin);
    }
};

TEST_F(StartUp, WritesExactlyTheBytesTheSettingsAskFor) {
    const float blendProgressTwice = 2.0f * kBuiltInBlendProgress;
    const std::vector<StartUpCase> cases = {
        given("no settings file", std::nullopt),
        given("empty file", ""),
        given("keys in another section", "[moveanims]\nWalkByDefault=1\nAnimBlendSpeed=2\n"),
        given("walk by default with a walk speed",
              moveAnims("WalkByDefault=1\nWalkSpeed=0.6\n")).withWalkHook(),
        given("walk speed alone", moveAnims("WalkByDefault=0\nWalkSpeed=0.6\n"))
            .withWalkSpeed(0.6f),
        given("walk speed 1", moveAnims("WalkByDefault=0\nWalkSpeed=1\n")),
        given("walk speed -1 counts as absent", moveAnims("WalkSpeed=-1\n")),
        given("walk speed not a number reads 0", moveAnims("WalkSpeed=fast\n")).withWalkSpeed(0.0f),
        given("a switch is on only at 1", moveAnims("WalkByDefault=2\nWalkSpeed=0.6\n"))
            .withWalkSpeed(0.6f),
        given("switch in hexadecimal", moveAnims("WalkByDefault=0x1\n")).withWalkHook(),
        given("sprint fix", moveAnims("FixForcedWalkSprint=1\n")).withSprintHook(),
        given("anim blend speed 2", moveAnims("AnimBlendSpeed=2\n")).withBlendSpeed(8.0f),
        given("anim blend speed 1", moveAnims("AnimBlendSpeed=1\n")),
        given("anim blend speed 0 writes signed zeros", moveAnims("AnimBlendSpeed=0\n"))
            .withBlendSpeed(0.0f),
        given("anim blend speed 0.25", moveAnims("AnimBlendSpeed=0.25\n")).withBlendSpeed(1.0f),
        given("blend progress 2", moveAnims("BlendProgress=2\n"))
            .withBlendProgress(blendProgressTwice),
        given("blend progress 1", moveAnims("BlendProgress=1\n")),
        given("blend progress 0", moveAnims("BlendProgress=0\n")).withBlendProgress(0.0f),
        given("everything", moveAnims("WalkByDefault=1\nWalkSpeed=0.5\nFixForcedWalkSprint=1\n"
                                      "BlendProgress=2\nAnimBlendSpeed=2\n"))
            .withWalkHook()
            .withSprintHook()
            .withBlendSpeed(8.0f)
            .withBlendProgress(blendProgressTwice),
        given("CR LF line ends", moveAnims("WalkSpeed=0.6\r\nAnimBlendSpeed=2\r\n", "\r\n"))
            .withWalkSpeed(0.6f)
            .withBlendSpeed(8.0f),
    };
    for (const StartUpCase& c : cases) expectStartUp(c);
}

// A switch that is not a number stops the start-up before its first write, wherever it
// stands: the plug-in stays inactive, the load succeeds, and the host runs on unchanged.
TEST_F(StartUp, ASwitchThatIsNotANumberLeavesTheHostUnchanged) {
    const std::string validFloats = "WalkSpeed=0.6\nBlendProgress=2\nAnimBlendSpeed=2\n";
    const std::vector<StartUpCase> cases = {
        given("WalkByDefault yes", moveAnims("WalkByDefault=yes\n" + validFloats)),
        given("WalkByDefault empty", moveAnims("WalkByDefault=\n" + validFloats)),
        given("WalkByDefault without '='", moveAnims("WalkByDefault\n" + validFloats)),
        given("FixForcedWalkSprint after valid switches",
              moveAnims("WalkByDefault=1\nFixForcedWalkSprint=on\n" + validFloats)),
        given("FixForcedWalkSprint out of range",
              moveAnims("WalkByDefault=1\nFixForcedWalkSprint=99999999999\n" + validFloats)),
    };
    for (const StartUpCase& c : cases) expectStartUp(c);
}

// A player who installs the plug-in with its Gaitwise.ini walks by default, and nothing
// else of the game changes: across the whole host, only the hook's bytes differ.
TEST_F(StartUp, TheShippedSettingsWriteTheWalkByDefaultHookAndNoOtherHostByte) {
    seedHost();
    const Bytes before = sim::snapshotHostRange();
    const InstalledPlugin plugin(sampleSettings());

    std::vector<std::string> changedOutsideTheHook;  // the first few, in hexadecimal
    for (const std::uintptr_t address :
         sim::changedHostBytes(before, {{kWalkHookSite, kWalkHookLength}})) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(address));
        changedOutsideTheHook.push_back(text);
    }
    EXPECT_EQ(changedOutsideTheHook, std::vector<std::string>{}) << "host bytes written";
    EXPECT_NE(siteBytes(kWalkHookSite, kWalkHookLength), seeded(kWalkHookSite));
    SCOPED_TRACE("the shipped Gaitwise.ini");
    expectHostBytes(given("the shipped Gaitwise.ini", std::nullopt).withWalkHook(), plugin);
}

// The game's current folder is not the plug-in's: a Gaitwise.ini there is never read.
TEST_F(StartUp, ReadsTheSettingsBesideThePluginNotInTheCurrentFolder) {
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    const std::string current = sim::makeTemporaryFolder();
    sim::writeFile(current + kSettingsFile, moveAnims("AnimBlendSpeed=2\n"));
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));

    expectStartUp(given("a file only in the current folder", std::nullopt));
    expectStartUp(given("a file in both folders", moveAnims("AnimBlendSpeed=0.5\n"))
                      .withBlendSpeed(2.0f));

    SetCurrentDirectoryA(previous);
    DeleteFileA((current + kSettingsFile).c_str());
    RemoveDirectoryA(current.c_str());
}

// A game folder named in letters outside the ANSI code page (here Cyrillic and Chinese
// under the Western code page 1252 that Wine gives the C.UTF-8 locale the test runs in):
// the plug-in still finds its folder and Gaitwise.ini there.
TEST_F(StartUp, ReadsTheSettingsInAFolderNamedOutsideTheAnsiCodePage) {
    const std::wstring folderName = L"\u0418\u0433\u0440\u044B \u6E38\u620F";  // "games"
    BOOL lossy = FALSE;
    char ansi[64];
    WideCharToMultiByte(CP_ACP, 0, folderName.c_str(), -1, ansi, sizeof ansi, nullptr, &lossy);
    ASSERT_TRUE(lossy) << "the ANSI code page " << GetACP() << " spells the folder's name, "
                       << "so this test would pass with an ANSI reader too";

    seedHost();
    const InstalledPlugin plugin(moveAnims("WalkByDefault=1\n"), folderName);
    expectHostBytes(given("a folder named in Cyrillic and Chinese", std::nullopt).withWalkHook(),
                    plugin);
}

}  // namespace
