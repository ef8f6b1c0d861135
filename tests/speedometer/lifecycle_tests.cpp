/*
 * Drives the plug-in from mapping to unloading and checks what the host sees at each stage.
 * Mapping hooks the event sites, the render start loads a dictionary and patches the text sites,
 * frames then draw, and the shutdown gives the dictionary back. The tests run a site and read the
 * shared record behind hostCalls(), in which order matters. The record grows until it is cleared,
 * so a test clears it between phases; startRender() does so itself. Bytes of an unpatched site
 * have to be read before load() or the render start changes them.
 */
#include "plugin_memory.h"
#include "speedometer_fixture.h"

#include <vector>

namespace {

using namespace speedometer_host;
using Bytes = std::vector<std::uint8_t>;

// The unloading test pairs these with its saved bytes by index, so both lists must keep the same
// order.
constexpr std::uintptr_t kEventSites[] = {kRenderStartSite, kFrameDrawSite, kRenderShutdownSite};
constexpr std::uintptr_t kTextSites[] = {kTextSite1, kTextSite2};
// A second set of handles for a later render start, so that a fresh load can be told from values
// kept from the first.
constexpr std::uintptr_t kOtherDictionary = 0xA11000;
constexpr std::uintptr_t kOtherTexture = 0xA21000;
constexpr std::uint32_t kOtherRaster = 0x00A31000;

// Comparing the whole list checks order, number and absence of other recorded calls at once.
std::vector<Routine> routines() {
    std::vector<Routine> list;
    for (const HostCall& call : hostCalls()) list.push_back(call.routine);
    return list;
}

// Five bytes are one whole CALL: the opcode and a 32-bit displacement. For a fixed site, equal
// bytes therefore mean an equal destination.
std::vector<Bytes> siteBytes(const std::uintptr_t (&sites)[2]) {
    return {sim::readBytes(sites[0], 5), sim::readBytes(sites[1], 5)};
}

// Whether a frame in a vehicle binds anything, and what.
std::vector<std::uint32_t> rastersBoundByAFrame() {
    // Whatever the caller had recorded is lost here, so it must be checked beforehand.
    clearHostCalls();
    EXPECT_FALSE(runFrame().faulted);
    std::vector<std::uint32_t> bound;
    for (const HostCall& call : hostCalls()) {
        // Zero values are left out and repeats are kept. An expected list with one raster thus
        // also rules out a second binding in the same frame.
        if (call.routine == Routine::RenderState && call.arguments[1] != 0) bound.push_back(call.arguments[1]);
        if (call.routine == Routine::DrawPrimitive) {
            // A primitive recorded with the host's raster would have been drawn with the wrong
            // texture.
            EXPECT_NE(call.raster, kHostsOwnRaster);
        }
    }
    return bound;
}

using Lifecycle = SpeedometerPlugin;

TEST_F(Lifecycle, LoadingHooksTheThreeEventSitesAndNothingElse) {
    // SetUp() has already seeded the host, so the sites hold their unpatched bytes here. load()
    // seeds them once more before it maps the plug-in.
    const Bytes textBefore[] = {sim::readBytes(kTextSite1, 5), sim::readBytes(kTextSite2, 5)};
    load();
    const plugin_memory::ImageRange image = plugin_memory::imageOf(module());
    std::vector<std::uintptr_t> dispatchers;
    for (const std::uintptr_t site : kEventSites) {
        SCOPED_TRACE(site);
        // 0xE8 is the x86 near CALL, whose destination is relative to the instruction behind it.
        EXPECT_EQ(sim::peek<std::uint8_t>(site), 0xE8);
        EXPECT_TRUE(image.contains(sim::relativeDestination(site))) << "the CALL leads into the plug-in";
        dispatchers.push_back(sim::relativeDestination(site));
    }
    // Two sites sharing a destination would enter the same code for different events.
    EXPECT_NE(dispatchers[0], dispatchers[1]);
    EXPECT_NE(dispatchers[1], dispatchers[2]);
    EXPECT_NE(dispatchers[0], dispatchers[2]);
    EXPECT_EQ(sim::readBytes(kTextSite1, 5), textBefore[0]) << "text sites wait for the render start";
    EXPECT_EQ(sim::readBytes(kTextSite2, 5), textBefore[1]);
    EXPECT_TRUE(hostCalls().empty()) << "nothing is loaded while the library is mapped";
}

TEST_F(Lifecycle, RenderStartLoadsTheDictionaryAfterTheHostsRoutineAndPatchesTheTexts) {
    load();
    const sim::SiteExit out = runRenderStart();
    // The CALL is five bytes long, so the host must go on at site + 5 with its own routine's
    // result in eax.
    expectHostResumes(out, kRenderStartSite + 5, kRenderStartResult);
    EXPECT_EQ(routines(), (std::vector<Routine>{Routine::HostRenderStart, Routine::DictionaryLoad,
                                                Routine::TextureLookup}));
    // Stops the test before the indexing below could run past the end of the record.
    ASSERT_EQ(hostCalls().size(), 3u);
    EXPECT_EQ(hostCalls()[1].text, "models\\speedometer.txd");
    // The lookup has to receive the handle that the load returned.
    EXPECT_EQ(hostCalls()[2].arguments, (std::vector<std::uint32_t>{kDictionary}));

    const plugin_memory::ImageRange image = plugin_memory::imageOf(module());
    for (const std::uintptr_t site : kTextSites) {
        SCOPED_TRACE(site);
        EXPECT_EQ(sim::peek<std::uint8_t>(site), 0xE8);
        EXPECT_TRUE(image.contains(sim::relativeDestination(site)));
    }
    // Each wrapper forwards to its own printer, so the two sites cannot share one.
    EXPECT_NE(sim::relativeDestination(kTextSite1), sim::relativeDestination(kTextSite2));
}

TEST_F(Lifecycle, RenderStartBuildsTheTrigTables) {
    load();
    // findFloats() compares bits, so the expected values must be rounded in the same steps as the
    // plug-in's.
    const TrigTables& expected = expectedTables();
    const std::vector<float> sinTable(expected.sin.begin(), expected.sin.end());
    const std::vector<float> cosTable(expected.cos.begin(), expected.cos.end());
    // Without this check, tables already present in the image at mapping would pass the test too.
    EXPECT_TRUE(plugin_memory::findFloats(module(), sinTable).empty()) << "built before the start";

    startRender();
    const auto sinAt = plugin_memory::findFloats(module(), sinTable);
    const auto cosAt = plugin_memory::findFloats(module(), cosTable);
    // The search covers the full run of 360 floats, 1440 bytes, so a stray 0 or 1 elsewhere cannot
    // match.
    ASSERT_EQ(sinAt.size(), 1u) << "one sine table of whole degrees in the plug-in";
    ASSERT_EQ(cosAt.size(), 1u) << "one cosine table of whole degrees in the plug-in";
    // Entries are four bytes wide and indexed by degree: 90 degrees lies 360 bytes behind the
    // start of the table.
    const auto entry = [](std::uintptr_t table, int i) { return sim::peek<float>(table + 4 * i); };
    // These entries are held against fixed numbers, so a mistake in expectedTables() shared with
    // the plug-in would still show.
    EXPECT_EQ(entry(sinAt[0], 0), 0.0f);
    EXPECT_EQ(entry(cosAt[0], 0), 1.0f);
    EXPECT_EQ(entry(sinAt[0], 90), 1.0f);
    // Not zero: 90 degrees in single precision lies slightly above a right angle, which leaves a
    // tiny negative cosine. The bits are compared because the residue itself is wanted.
    EXPECT_EQ(floatBits(entry(cosAt[0], 90)), floatBits(kCos90)) << entry(cosAt[0], 90);
    EXPECT_EQ(floatBits(entry(sinAt[0], 180)), floatBits(kSin180)) << entry(sinAt[0], 180);
    EXPECT_EQ(entry(cosAt[0], 180), -1.0f);
}

TEST_F(Lifecycle, FrameDrawsAfterTheHostsRoutineAndHandsItsResultBack) {
    load();
    startRender();
    const sim::SiteExit out = runFrame();
    expectHostResumes(out, kFrameDrawSite + 5, kFrameDrawResult);
    // Three calls at least, so that the last one checked below is not one of the first two.
    ASSERT_GE(hostCalls().size(), 3u);
    EXPECT_EQ(hostCalls()[0].routine, Routine::HostFrameDraw);
    EXPECT_EQ(hostCalls()[1].routine, Routine::VehicleQuery);
    // The frame closes with a state call, so no primitive follows the last state change.
    EXPECT_EQ(hostCalls().back().routine, Routine::RenderState);
}

TEST_F(Lifecycle, ShutdownDestroysTheDictionaryBeforeTheHostsRoutine) {
    load();
    startRender();
    const sim::SiteExit out = runRenderShutdown();
    expectHostResumes(out, kRenderShutdownSite + 5, kRenderShutdownResult);
    // The reverse of the render start: there the host's routine runs first, here the plug-in's
    // work does.
    EXPECT_EQ(routines(), (std::vector<Routine>{Routine::DictionaryDestroy, Routine::HostRenderShutdown}));
    ASSERT_FALSE(hostCalls().empty());
    EXPECT_EQ(hostCalls()[0].arguments, (std::vector<std::uint32_t>{kDictionary}));
}

TEST_F(Lifecycle, AfterShutdownTheDestroyedTextureIsNeverBoundAndNothingIsDestroyedTwice) {
    load();
    startRender();
    ASSERT_FALSE(runRenderShutdown().faulted);
    clearHostCalls();
    ASSERT_FALSE(runFrame().faulted);
    // Not even the vehicle is queried: without a texture the frame ends right after the host's
    // routine.
    EXPECT_EQ(routines(), (std::vector<Routine>{Routine::HostFrameDraw}));
    EXPECT_EQ(textureRaster(), kHostsOwnRaster);

    clearHostCalls();
    ASSERT_FALSE(runRenderShutdown().faulted);
    // The first shutdown must have made the plug-in forget its handle, or a second
    // DictionaryDestroy would stand here.
    EXPECT_EQ(routines(), (std::vector<Routine>{Routine::HostRenderShutdown}));
}

TEST_F(Lifecycle, ShutdownOrFrameBeforeAnyRenderStartTouchNothing) {
    load();
    expectHostResumes(runFrame(), kFrameDrawSite + 5, kFrameDrawResult);
    expectHostResumes(runRenderShutdown(), kRenderShutdownSite + 5, kRenderShutdownResult);
    // The record was not cleared between the two events, so one list covers both.
    EXPECT_EQ(routines(), (std::vector<Routine>{Routine::HostFrameDraw, Routine::HostRenderShutdown}));
    EXPECT_EQ(textureRaster(), kHostsOwnRaster);
}

TEST_F(Lifecycle, ARenderStartAfterShutdownLoadsAfresh) {
    load();
    startRender();
    const std::vector<Bytes> firstPatches = siteBytes(kTextSites);
    EXPECT_EQ(rastersBoundByAFrame(), (std::vector<std::uint32_t>{kRaster}));
    ASSERT_FALSE(runRenderShutdown().faulted);

    // The scene is changed under the running plug-in. load() would map it anew and hide any state
    // left over from the first start.
    Scene next;
    next.dictionary = kOtherDictionary;
    next.texture = kOtherTexture;
    next.raster = kOtherRaster;
    setScene(next);
    clearHostCalls();
    expectHostResumes(runRenderStart(), kRenderStartSite + 5, kRenderStartResult);
    EXPECT_EQ(routines(), (std::vector<Routine>{Routine::HostRenderStart, Routine::DictionaryLoad,
                                                Routine::TextureLookup}));
    ASSERT_EQ(hostCalls().size(), 3u);
    // A handle kept from the first start would show up here as kDictionary.
    EXPECT_EQ(hostCalls()[2].arguments, (std::vector<std::uint32_t>{kOtherDictionary}));
    EXPECT_EQ(siteBytes(kTextSites), firstPatches) << "the same call patches again";
    EXPECT_EQ(rastersBoundByAFrame(), (std::vector<std::uint32_t>{kOtherRaster}));

    clearHostCalls();
    ASSERT_FALSE(runRenderShutdown().faulted);
    ASSERT_FALSE(hostCalls().empty());
    // The shutdown must release the dictionary of the latest start, not that of the first.
    EXPECT_EQ(hostCalls()[0].arguments, (std::vector<std::uint32_t>{kOtherDictionary}));
}

TEST_F(Lifecycle, ASecondRenderStartWithoutShutdownLoadsAgainAndKeepsOnePairOfTextPatches) {
    load();
    startRender();
    const std::vector<Bytes> firstPatches = siteBytes(kTextSites);

    Scene next;
    next.dictionary = kOtherDictionary;
    next.texture = kOtherTexture;
    next.raster = kOtherRaster;
    setScene(next);
    expectHostResumes(runRenderStart(), kRenderStartSite + 5, kRenderStartResult);
    // startRender() cleared the record, so these are the calls of the second start alone.
    EXPECT_EQ(routines(), (std::vector<Routine>{Routine::HostRenderStart, Routine::DictionaryLoad,
                                                Routine::TextureLookup}));
    EXPECT_EQ(siteBytes(kTextSites), firstPatches);
    EXPECT_EQ(rastersBoundByAFrame(), (std::vector<std::uint32_t>{kOtherRaster}));

    // The wrapper calls the printer itself: printed once, shifted once.
    clearHostCalls();
    ASSERT_FALSE(printText(1, 1000.0f, 20.0f, 0x1234).faulted);
    EXPECT_EQ(routines(), (std::vector<Routine>{Routine::VehicleQuery, Routine::TextPrinter1}));
    ASSERT_EQ(hostCalls().size(), 2u);
    // One shift gives 645. A wrapper that took the earlier patch for the printer would shift twice
    // and give 290.
    EXPECT_EQ(hostCalls()[1].arguments[0], floatBits(1000.0f - 355.0f));
}

// One way for the resources to be missing, with the routines expected at the render start and at
// the shutdown. A zero handle means that the host's load or lookup yields nothing.
struct MissingResourceCase {
    const char* name;
    std::uintptr_t dictionary;
    std::uintptr_t texture;
    std::vector<Routine> atStart;
    std::vector<Routine> atShutdown;
};

TEST_F(Lifecycle, WithoutDictionaryOrTextureNothingIsDrawnAndOnlyALoadedDictionaryIsDestroyed) {
    // Without a dictionary there is nothing to search and nothing to destroy. With a dictionary
    // but no texture the lookup fails, yet the loaded dictionary still has to be given back.
    const std::vector<MissingResourceCase> cases = {
        {"file missing", 0, kTexture,
         {Routine::HostRenderStart, Routine::DictionaryLoad},
         {Routine::HostRenderShutdown}},
        {"dictionary without texture", kDictionary, 0,
         {Routine::HostRenderStart, Routine::DictionaryLoad, Routine::TextureLookup},
         {Routine::DictionaryDestroy, Routine::HostRenderShutdown}},
    };
    for (const MissingResourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.dictionary = c.dictionary;
        scene.texture = c.texture;
        // Drops the plug-in of the case before and seeds the host again, so no state carries over.
        load(scene);
        expectHostResumes(runRenderStart(), kRenderStartSite + 5, kRenderStartResult);
        EXPECT_EQ(routines(), c.atStart);

        // A second frame shows that the failed load is not tried again while drawing.
        for (int frame = 0; frame < 2; ++frame) {
            clearHostCalls();
            expectHostResumes(runFrame(), kFrameDrawSite + 5, kFrameDrawResult);
            EXPECT_EQ(routines(), (std::vector<Routine>{Routine::HostFrameDraw}));
        }
        EXPECT_EQ(textureRaster(), kHostsOwnRaster) << "no texture is bound";

        // The texts still make room, as they do whenever the hooks are in.
        clearHostCalls();
        ASSERT_FALSE(printText(2, 1500.0f, 30.0f, 0x5678).faulted);
        ASSERT_EQ(hostCalls().size(), 2u);
        // 1500 becomes 1145: the shift depends on the vehicle, not on a loaded texture.
        EXPECT_EQ(hostCalls()[1].arguments[0], floatBits(1500.0f - 355.0f));

        clearHostCalls();
        expectHostResumes(runRenderShutdown(), kRenderShutdownSite + 5, kRenderShutdownResult);
        EXPECT_EQ(routines(), c.atShutdown);
        // The expectation above does not stop the test, so an empty record must be ruled out
        // before indexing.
        if (c.dictionary != 0 && !hostCalls().empty()) {
            EXPECT_EQ(hostCalls()[0].arguments, (std::vector<std::uint32_t>{c.dictionary}));
        }
    }
}

// Unloaded after a render start, the plug-in leaves no CALL into its image behind: the host
// prints its texts through its own printers again.
TEST_F(Lifecycle, UnloadingWritesBackTheEventSitesAndTheTextPatches) {
    // Read before load(), since mapping the plug-in already overwrites these sites.
    const Bytes eventOriginals[] = {sim::readBytes(kRenderStartSite, 5), sim::readBytes(kFrameDrawSite, 5),
                                    sim::readBytes(kRenderShutdownSite, 5)};
    const std::vector<Bytes> textOriginals = siteBytes(kTextSites);
    load();
    startRender();
    // Proves that the text sites were patched; otherwise the comparison after unloading would hold
    // without any restoring.
    ASSERT_NE(siteBytes(kTextSites), textOriginals);
    plugin->unload();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kEventSites[i]);
        EXPECT_EQ(sim::readBytes(kEventSites[i], 5), eventOriginals[i]);
    }
    EXPECT_EQ(siteBytes(kTextSites), textOriginals);

    // The host's own routines run as before.
    clearHostCalls();
    expectHostResumes(runFrame(), kFrameDrawSite + 5, kFrameDrawResult);
    EXPECT_EQ(routines(), (std::vector<Routine>{Routine::HostFrameDraw}));
    clearHostCalls();
    ASSERT_FALSE(printText(1, 1500.0f, 30.0f, 0x5678).faulted);
    EXPECT_EQ(routines(), (std::vector<Routine>{Routine::TextPrinter1}));
    // The printer is now the first recorded call, as no wrapper queries the vehicle before it.
    EXPECT_EQ(hostCalls()[0].arguments[0], floatBits(1500.0f)) << "not moved any more";
}

// A text site that another library redirected after the render start is its now.
TEST_F(Lifecycle, UnloadingLeavesATextSiteAnotherLibraryRewroteSince) {
    // Only compared as a destination; this test never runs the site.
    constexpr std::uintptr_t kOtherLibrary = 0x5B9000;
    const Bytes secondOriginal = sim::readBytes(kTextSite2, 5);
    load();
    startRender();
    // Overwrites the plug-in's patch with a CALL to the other library, as a later hook would.
    sim::seedCall(kTextSite1, kOtherLibrary);
    const Bytes rewritten = sim::readBytes(kTextSite1, 5);
    plugin->unload();
    // Putting the original bytes back here would cut off the other library's hook.
    EXPECT_EQ(sim::readBytes(kTextSite1, 5), rewritten);
    // The choice is made for each site: the one still holding the plug-in's patch is restored.
    EXPECT_EQ(sim::readBytes(kTextSite2, 5), secondOriginal);
}

}  // namespace
