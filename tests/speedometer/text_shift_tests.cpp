/*
 * Checks which x the host's two printers receive when texts go through the patched sites. The
 * tests set up a scene, load the plug-in and start rendering, then compare bits, so even a
 * rounding difference fails. printedX() makes one print and verifies all that must stay unchanged,
 * leaving the x to each test.
 */
#include "speedometer_fixture.h"

#include <vector>

namespace {

using namespace speedometer_host;

constexpr std::uint32_t kText = 0x00C0FFEE;
// 1800.25 and the whole-number shifts are exact in single precision, so their difference is too:
// 1800.25 - 355 = 1445.25.
constexpr float kX = 1800.25f;
constexpr float kY = 1003.5f;

struct Printer {
    int site;
    std::uintptr_t address;
    Routine routine;
    std::uint32_t result;
};
const Printer kPrinters[] = {{1, kTextSite1, Routine::TextPrinter1, kTextPrinter1Result},
                             {2, kTextSite2, Routine::TextPrinter2, kTextPrinter2Result}};

class TextShift : public SpeedometerPlugin {
protected:
    // Prints through the site and returns the x the printer got; checks everything else.
    float printedX(const Printer& printer, float x = kX) {
        // The count below must cover this print alone.
        clearHostCalls();
        const sim::SiteExit out = printText(printer.site, x, kY, kText);
        expectHostResumes(out, printer.address + 5, printer.result);
        const auto& calls = hostCalls();
        EXPECT_EQ(calls.size(), 2u);
        // EXPECT_EQ does not leave the function, so this return guards the indexing. No test here
        // expects -1 as an x.
        if (calls.size() != 2) return -1.0f;
        EXPECT_EQ(calls[0].routine, Routine::VehicleQuery);
        EXPECT_EQ(calls[0].arguments, (std::vector<std::uint32_t>{0xFFFFFFFF, 0}));
        EXPECT_EQ(calls[1].routine, printer.routine);
        EXPECT_EQ(calls[1].arguments[1], floatBits(kY));
        EXPECT_EQ(calls[1].arguments[2], kText);
        return bitsFloat(calls[1].arguments[0]);
    }
};

TEST_F(TextShift, BeforeTheRenderStartTheHostPrintsUnshifted) {
    load();
    for (const Printer& printer : kPrinters) {
        SCOPED_TRACE(printer.site);
        clearHostCalls();
        const sim::SiteExit out = printText(printer.site, kX, kY, kText);
        expectHostResumes(out, printer.address + 5, printer.result);
        // One call, without a vehicle query: the sites are not patched until the render start.
        ASSERT_EQ(hostCalls().size(), 1u);
        EXPECT_EQ(hostCalls()[0].routine, printer.routine);
        EXPECT_EQ(hostCalls()[0].arguments,
                  (std::vector<std::uint32_t>{floatBits(kX), floatBits(kY), kText}));
    }
}

TEST_F(TextShift, OnFootTheTextsPrintWhereTheHostPutThem) {
    Scene onFoot;
    onFoot.inVehicle = false;
    load(onFoot);
    startRender();
    for (const Printer& printer : kPrinters) {
        SCOPED_TRACE(printer.site);
        // Zero and a negative x must come through as they are, not clamped.
        for (const float x : {kX, 0.0f, -12.5f}) {
            EXPECT_EQ(floatBits(printedX(printer, x)), floatBits(x));
        }
    }
}

struct ShiftCase {
    std::int32_t width, height;
    float shift;
};

TEST_F(TextShift, InAVehicleTheTextsMoveLeftByTheScaledShift) {
    // The shifts fit 355 times the shorter side over 1080, cut to a whole number: 720 gives
    // 236.67, so 236, and 600 gives 197.2, so 197. In portrait the width of 1080 counts, which
    // gives 355.
    const std::vector<ShiftCase> cases = {
        {1920, 1080, 355.0f}, {1280, 720, 236.0f}, {800, 600, 197.0f}, {1080, 1920, 355.0f}};
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Scene scene;
        scene.screenWidth = c.width;
        scene.screenHeight = c.height;
        load(scene);
        startRender();
        for (const Printer& printer : kPrinters) {
            SCOPED_TRACE(printer.site);
            EXPECT_EQ(floatBits(printedX(printer)), floatBits(kX - c.shift)) << printedX(printer);
            // At a shift of 355 this lands near -254.9, so a text may leave the screen on the
            // left.
            EXPECT_EQ(floatBits(printedX(printer, 100.1f)), floatBits(100.1f - c.shift));
        }
    }
}

TEST_F(TextShift, VehiclesWithoutASpeedometerStillShiftTheTexts) {
    for (const std::int32_t kind : {3, 4, 5, 6, 10}) {
        SCOPED_TRACE(kind);
        Scene scene;
        scene.kind = kind;
        load(scene);
        startRender();
        for (const Printer& printer : kPrinters) {
            // Being in a vehicle is enough for the shift, whether or not its kind gets a dial.
            EXPECT_EQ(floatBits(printedX(printer)), floatBits(kX - 355.0f));
        }
    }
}

TEST_F(TextShift, AVehicleTheHostGivesOnlyForDrawingGetsADialButNoShift) {
    Scene scene;
    scene.vehicleOnlyForDrawQuery = true;
    load(scene);
    startRender();
    for (const Printer& printer : kPrinters) {
        // The wrapper's own query finds no vehicle in this scene, so x stays; the frame's query
        // below does find one.
        EXPECT_EQ(floatBits(printedX(printer)), floatBits(kX));
    }
    clearHostCalls();
    ASSERT_FALSE(runFrame().faulted);
    EXPECT_FALSE(drawnPrimitives().empty());
}

}  // namespace
