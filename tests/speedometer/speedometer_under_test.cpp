// speedometer.asi on the list of plug-ins: its host, driving, and one check of each hook.

#include "host_recorder.h"
#include "plugin_list.h"

namespace speedometer_host {

namespace {

void seedDrivingHost() {
    Scene scene;
    scene.velocity = {0.5f, 0.0f, 0.0f};
    scene.gear = 3;
    seedHost(scene);
}

bool called(Routine routine) {
    for (const HostCall& call : hostCalls()) {
        if (call.routine == routine) return true;
    }
    return false;
}

std::size_t callsOf(Routine routine) {
    std::size_t count = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const HostCall& call : hostCalls()) count += call.routine == routine;
    return count;
}

// Goes through start, frame, text and shutdown in that order, since the later steps need the
// loaded dictionary and patched sites. It stops at the first failure and clears the record before
// each step.
testing::AssertionResult behaves(sim::HostStack&) {
    clearHostCalls();
    if (runRenderStart().faulted || !called(Routine::DictionaryLoad)) {
        return testing::AssertionFailure() << "speedometer: nothing loaded at the render start";
    }
    clearHostCalls();
    const auto frame = runFrame();
    const auto primitives = drawnPrimitives();
    // The size is tested before front(), which needs a non-empty list.
    if (frame.faulted || primitives.size() < 7 || primitives.front().raster != kRaster) {
        return testing::AssertionFailure() << "speedometer: no dial drawn";
    }
    clearHostCalls();
    const auto print = printText(1, 1000.0f, 500.0f, 0x1234);
    // An empty record is ruled out before back() is used. The expected x is 1000 - 355 = 645.
    if (print.faulted || hostCalls().empty() || hostCalls().back().routine != Routine::TextPrinter1 ||
        hostCalls().back().arguments[0] != floatBits(1000.0f - 355.0f)) {
        return testing::AssertionFailure() << "speedometer: the text was not moved left";
    }
    clearHostCalls();
    if (runRenderShutdown().faulted || !called(Routine::DictionaryDestroy)) {
        return testing::AssertionFailure() << "speedometer: the dictionary was not given back";
    }
    return testing::AssertionSuccess();
}

// Without a render start the frames would draw no dial and the texts would bypass the wrappers.
void startRendering(sim::HostStack&) { runRenderStart(); }

// The recorder's own log grows with every call; it is the driver's memory, not the
// plug-in's, so it is cleared now and then and counted since the last clearing.
sim::SiteExit frame(sim::HostStack&, int pass) {
    if (pass % 100 == 0) clearHostCalls();
    return runFrame();
}

testing::AssertionResult drewEveryFrame(int passes) {
    // Passes count from 0 and the record is cleared at every hundredth. After 250 passes the last
    // clearing was at pass 200, which leaves 249 % 100 + 1 = 50 frames; after 200 passes it is
    // 100.
    const std::size_t expected = static_cast<std::size_t>((passes - 1) % 100 + 1);
    // The host's routine must run exactly once a frame, while a dial takes several primitives, so
    // their number is only a lower bound.
    if (callsOf(Routine::HostFrameDraw) == expected && callsOf(Routine::DrawPrimitive) >= expected) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << callsOf(Routine::DrawPrimitive) << " primitives in the last "
                                       << expected << " frames";
}

// The driver passes just the host and the pass number, so the site is fixed as a template
// argument.
template <int Site>
sim::SiteExit print(sim::HostStack&, int pass) {
    // Must keep the same rhythm as the count in printedEveryText().
    if (pass % 100 == 0) clearHostCalls();
    return printText(Site, 900.0f, 20.0f, 0);
}

template <Routine Printer>
testing::AssertionResult printedEveryText(int passes) {
    const std::size_t expected = static_cast<std::size_t>((passes - 1) % 100 + 1);
    // An exact count, so a dropped text fails as well as one printed twice.
    if (callsOf(Printer) == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << callsOf(Printer) << " texts printed in the last " << expected;
}

}  // namespace

const plugin_list::PluginUnderTest& underTest() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const plugin_list::PluginUnderTest plugin{
        "speedometer",
        true,
        {{kRenderStartSite, 5}, {kFrameDrawSite, 5}, {kRenderShutdownSite, 5}},
        {{kSharedQuad, 4 * sizeof(ScreenVertex)}},
        &seedDrivingHost,
        nullptr,
        nullptr,
        &behaves,
        {
            {"speedometer frame", &startRendering, &frame, &drewEveryFrame},
            {"text wrapper 1", &startRendering, &print<1>, &printedEveryText<Routine::TextPrinter1>},
            {"text wrapper 2", &startRendering, &print<2>, &printedEveryText<Routine::TextPrinter2>},
        },
    };
    return plugin;
}

}  // namespace speedometer_host
