// gaitwise.asi in a game into which another mod, built with MinGW's default shared runtime,
// has brought libgcc_s_dw2-1.dll, libstdc++-6.dll and libwinpthread-1.dll first. Such a
// runtime in the process takes over the unwind tables of every MinGW library loaded after
// it; a plug-in that threw there would find no handler and end the game. gaitwise throws
// nothing, so the runtime changes nothing: a switch that is not a whole number leaves it
// inert while the game and the other plug-ins go on, and a good file applies.

#include "gaitwise_host.h"
#include "plugin_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace gaitwise_host;

// Loaded once, before any plug-in, and kept for the life of the process, as a mod's runtime is.
class SharedRuntime : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* dll : {"libwinpthread-1.dll", "libgcc_s_dw2-1.dll", "libstdc++-6.dll"}) {
            const std::string path = sim::binaryFolder() + "shared-runtime\\" + dll;
            ASSERT_NE(LoadLibraryA(path.c_str()), nullptr) << "cannot load " << path;
        }
    }
};
const auto* const sharedRuntime = ::testing::AddGlobalTestEnvironment(new SharedRuntime);

testing::AssertionResult hostAsSeeded() {
    for (const SeededSite& site : seededSites()) {
        if (sim::readBytes(site.address, site.bytes.size()) != site.bytes) {
            return testing::AssertionFailure() << std::hex << "gaitwise wrote at 0x" << site.address;
        }
    }
    return testing::AssertionSuccess();
}

// The other plug-ins, loaded beside gaitwise, each patch and work.
testing::AssertionResult othersPatchAndWork(sim::HostStack& stack) {
    std::vector<std::unique_ptr<plugin_list::LoadedPlugin>> loaded;
    for (const plugin_list::PluginUnderTest* plugin : plugin_list::plugins()) {
        if (std::string(plugin->name) == "gaitwise") continue;
        loaded.push_back(std::make_unique<plugin_list::LoadedPlugin>(*plugin));
        const testing::AssertionResult works = plugin->behaves(stack);
        if (!works) return works;
    }
    return testing::AssertionSuccess();
}

class SharedRuntimeInTheGame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetModuleHandleA("libgcc_s_dw2-1.dll"), nullptr);
        plugin_list::seedAllHosts();
    }
    sim::HostStack stack;
};

TEST_F(SharedRuntimeInTheGame, ASwitchThatIsNotANumberLeavesGaitwiseInertAndTheGameGoesOn) {
    const std::string floats = "WalkSpeed=0.6\nBlendProgress=2\nAnimBlendSpeed=2\n";
    for (const std::string& settings :
         {moveAnims("WalkByDefault = yes\n" + floats),
          moveAnims("WalkByDefault=1\nFixForcedWalkSprint=99999999999\n" + floats)}) {
        SCOPED_TRACE(settings.substr(0, 60));
        plugin_list::seedAllHosts();
        const InstalledPlugin gaitwise(settings);
        EXPECT_TRUE(hostAsSeeded());
        EXPECT_TRUE(othersPatchAndWork(stack));
    }
}

TEST_F(SharedRuntimeInTheGame, AGoodFileStillApplies) {
    const plugin_list::PluginUnderTest& gaitwise = plugin_list::plugin("gaitwise");
    const plugin_list::LoadedPlugin loaded(gaitwise);  // every option on
    EXPECT_FALSE(hostAsSeeded());
    EXPECT_TRUE(gaitwise.behaves(stack));
    EXPECT_TRUE(othersPatchAndWork(stack));
}

}  // namespace
