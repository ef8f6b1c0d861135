#include "allocation_counter.h"
#include "plugin_memory.h"
#include "speedometer_fixture.h"

#include <cmath>
#include <vector>

namespace {

using namespace speedometer_host;

struct Box {
    float left, top, right, bottom;
};
struct Cell {
    float x0, y0, x1, y1;  // texels of the 1024 x 512 atlas
};
struct Rgba {
    std::uint8_t r, g, b, a;
};

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kNeutralGear{255, 25, 120, 255};
constexpr Rgba kCyan{0, 255, 255, 255};

Scene sceneAt(float speed, std::int32_t width = 1920, std::int32_t height = 1080, std::uint8_t gear = 4) {
    Scene scene;
    scene.screenWidth = width;
    scene.screenHeight = height;
    scene.velocity = {0.0f, speed, 0.0f};
    scene.gear = gear;
    return scene;
}

// The frame as the host must see it, built from the layout in 1080-line units, the atlas
// cells and the whole-degree tables.
class FrameModel {
public:
    explicit FrameModel(const Scene& scene) : scene_(scene) {}

    float ui(float v) const {
        const std::int32_t m =
            scene_.screenWidth > scene_.screenHeight ? scene_.screenHeight : scene_.screenWidth;
        return static_cast<float>(static_cast<std::int32_t>(static_cast<float>(m) * v / 1080.0f));
    }
    float fromRight(float distance) const { return static_cast<float>(scene_.screenWidth) - ui(distance); }
    float fromBottom(float distance) const { return static_cast<float>(scene_.screenHeight) - ui(distance); }
    Box edges(float left, float top, float right, float bottom) const {
        return {fromRight(left), fromBottom(top), fromRight(right), fromBottom(bottom)};
    }
    float centreX() const { return fromRight(209); }
    float centreY() const { return fromBottom(185); }
    float radius() const { return ui(145); }

    float speed() const {
        const auto& v = scene_.velocity;
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    float shownSpeed() const { return speed() > 1.2f ? 1.2f : speed(); }
    float needleAngle() const { return shownSpeed() * 200.0f + 120.0f; }

    std::vector<HostCall> frame() const {
        std::vector<HostCall> calls{call(Routine::HostFrameDraw)};
        calls.push_back(call(Routine::VehicleQuery, {0xFFFFFFFF, 1}));
        if (!scene_.inVehicle) return calls;
        for (const std::int32_t kind : {3, 4, 5, 6, 10}) {
            if (scene_.kind == kind) return calls;
        }
        calls.push_back(call(Routine::VectorLength, {}, kVehicle + kVelocityOffset));
        const float shown = shownSpeed();
        const std::uint32_t readout = static_cast<std::uint32_t>(shown * 175.0f);
        calls.push_back(call(Routine::RenderState, {1, scene_.raster}, kEngine));

        appendQuad(calls, edges(354, 330, 64, 40), kWhite, {0, 0, 291, 291});
        if (shown > 0.0f) appendSector(calls, needleAngle());
        appendQuad(calls, edges(217, 330, 201, 214), kWhite, {658, 0, 674, 118}, true);
        appendQuad(calls, edges(247, 223, 171, 147), kWhite, {582, 0, 658, 76});
        const Rgba gear = scene_.gear == 0 ? kNeutralGear : kCyan;
        appendQuad(calls, edges(238, 214, 180, 156), gear, {582, 76, 640, 134});
        const std::uint32_t gearDigit = scene_.gear < 9 ? scene_.gear : 9;
        const float gx0 = gearDigit == 0 ? 978.0f : 582.0f + 44.0f * static_cast<float>(gearDigit - 1);
        const float gearLeft = fromRight(223), gearTop = fromBottom(203);
        appendQuad(calls, {gearLeft, gearTop, gearLeft + ui(28), gearTop + ui(36)}, gear,
                   {gx0, 134, gx0 + 44, 190});

        const std::uint32_t digits[3] = {readout / 100 % 10, readout / 10 % 10, readout % 10};
        const bool solid[3] = {readout >= 100, readout >= 10, readout >= 1};
        const float left = fromRight(217), top = fromBottom(143), step = ui(52);
        const float lefts[3] = {left, left + step, left + (step + step)};
        for (int k = 0; k < 3; ++k) {
            const float x0 = digits[k] == 0 ? 900.0f : 100.0f * static_cast<float>(digits[k] - 1);
            appendQuad(calls, {lefts[k], top, lefts[k] + ui(63), top + ui(100.8f)},
                       {255, 255, 255, static_cast<std::uint8_t>(solid[k] ? 255 : 30)},
                       {x0, 291, x0 + 100, 451});
        }
        calls.push_back(call(Routine::RenderState, {1, 0}, kEngine));
        return calls;
    }

private:
    static HostCall call(Routine routine, std::vector<std::uint32_t> arguments = {}, std::uint32_t object = 0) {
        return HostCall{routine, object, std::move(arguments), {}, {}, 0};
    }

    void appendQuad(std::vector<HostCall>& calls, const Box& box, Rgba colour, const Cell& cell,
                    bool turned = false) const {
        calls.push_back(call(Routine::ColourFill, {colour.r, colour.g, colour.b, colour.a}));
        calls.push_back(call(Routine::RectangleFill, {floatBits(box.left), floatBits(box.top),
                                                      floatBits(box.right), floatBits(box.bottom)}));
        const float u0 = cell.x0 / 1024.0f, u1 = cell.x1 / 1024.0f;
        const float v0 = cell.y0 / 512.0f, v1 = cell.y1 / 512.0f;
        calls.push_back(call(Routine::SharedQuadFill,
                             {0, 0, 0, 0, 0, floatBits(u0), floatBits(v0), floatBits(u1), floatBits(v0),
                              floatBits(u0), floatBits(v1), floatBits(u1), floatBits(v1)}));

        const std::uint32_t packed = packColour(colour.r, colour.g, colour.b, colour.a);
        const ScreenVertex corners[4] = {{box.left, box.top, 0, 1, packed, u0, v0},
                                         {box.right, box.top, 0, 1, packed, u1, v0},
                                         {box.left, box.bottom, 0, 1, packed, u0, v1},
                                         {box.right, box.bottom, 0, 1, packed, u1, v1}};
        std::vector<ScreenVertex> quad(4);
        for (int corner = 0; corner < 4; ++corner) quad[kQuadRecordOfCorner[corner]] = corners[corner];
        if (turned) turn(quad, shownSpeed() * 200.0f + 120.0f + 90.0f);

        HostCall draw = call(Routine::DrawPrimitive, {kTriangleFan, kSharedQuad, 4});
        draw.vertices = quad;
        draw.raster = scene_.raster;
        calls.push_back(draw);
    }

    // Clockwise by the angle rounded up to a whole degree: the tables at the negative angle.
    void turn(std::vector<ScreenVertex>& quad, float angle) const {
        float r = static_cast<float>(std::fmod(static_cast<double>(angle), 360.0));
        if (r < 0.0f) r += 360.0f;
        const std::uint32_t i = static_cast<std::uint32_t>(360.0f - r) % 360;
        const float c = expectedTables().cos[i], s = expectedTables().sin[i];
        const float cx = centreX(), cy = centreY();
        for (ScreenVertex& v : quad) {
            const float dx = v.x - cx, dy = v.y - cy;
            v.x = dx * c + cx + dy * s;
            v.y = cy - dx * s + dy * c;
        }
    }

    ScreenVertex rim(float degrees) const {
        const std::uint32_t i = static_cast<std::uint32_t>(degrees) % 360;
        const float c = expectedTables().cos[i], s = expectedTables().sin[i];
        const float rx = radius(), ry = radius();
        return {centreX() + c * rx, centreY() + s * ry, 0.0f, 1.0f, 0xFFFFFFFF,
                (c * 0.5f + 0.5f) * 291.0f / 1024.0f + 291.0f / 1024.0f,
                (s * 0.5f + 0.5f) * 291.0f / 512.0f + 0.0f / 512.0f};
    }

    void appendSector(std::vector<HostCall>& calls, float end) const {
        const ScreenVertex centre{centreX(), centreY(), 0.0f, 1.0f, 0xFFFFFFFF,
                                  291.0f * 0.5f / 1024.0f + 291.0f / 1024.0f,
                                  291.0f * 0.5f / 512.0f + 0.0f / 512.0f};
        std::vector<ScreenVertex> strip{centre};
        float a = 110.0f;
        for (int step = 0; step < 60; ++step) {
            strip.push_back(rim(a));
            strip.push_back(centre);
            a += 6.0f;
            if (a >= end) {
                strip.push_back(rim(end));
                strip.push_back(centre);
                break;
            }
        }
        // The strip's address is the plug-in's own; it is not compared here.
        HostCall draw = call(Routine::DrawPrimitive,
                             {kTriangleStrip, 0, static_cast<std::uint32_t>(strip.size())});
        draw.vertices = strip;
        draw.raster = scene_.raster;
        calls.push_back(draw);
    }

    Scene scene_;
};

void expectSameFloat(float actual, float expected, const char* field) {
    EXPECT_EQ(floatBits(actual), floatBits(expected)) << field << ": " << actual << " expected " << expected;
}

void expectSameVertices(const std::vector<ScreenVertex>& actual, const std::vector<ScreenVertex>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t j = 0; j < actual.size(); ++j) {
        SCOPED_TRACE(testing::Message() << "vertex " << j);
        expectSameFloat(actual[j].x, expected[j].x, "x");
        expectSameFloat(actual[j].y, expected[j].y, "y");
        expectSameFloat(actual[j].z, expected[j].z, "z");
        expectSameFloat(actual[j].rhw, expected[j].rhw, "rhw");
        EXPECT_EQ(actual[j].colour, expected[j].colour) << std::hex << "colour";
        expectSameFloat(actual[j].u, expected[j].u, "u");
        expectSameFloat(actual[j].v, expected[j].v, "v");
    }
}

// Field by field. The colour and rectangle records live on the plug-in's stack: the shared
// quad fill must be handed the ones just filled.
void expectCalls(const std::vector<HostCall>& actual, const std::vector<HostCall>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    std::uint32_t colourRecord = 0, rectangleRecord = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const HostCall& a = actual[i];
        const HostCall& e = expected[i];
        SCOPED_TRACE(testing::Message() << "call " << i << " (" << routineName(e.routine) << ")");
        ASSERT_EQ(a.routine, e.routine);
        switch (a.routine) {
            case Routine::ColourFill:
                colourRecord = a.object;
                EXPECT_EQ(a.arguments, e.arguments);
                break;
            case Routine::RectangleFill:
                rectangleRecord = a.object;
                ASSERT_EQ(a.arguments.size(), 4u);
                for (int k = 0; k < 4; ++k) {
                    expectSameFloat(bitsFloat(a.arguments[k]), bitsFloat(e.arguments[k]), "rectangle");
                }
                break;
            case Routine::SharedQuadFill:
                ASSERT_EQ(a.arguments.size(), 13u);
                EXPECT_EQ(a.arguments[0], rectangleRecord);
                for (int k = 1; k <= 4; ++k) EXPECT_EQ(a.arguments[k], colourRecord) << "colour " << k;
                for (int k = 5; k < 13; ++k) {
                    expectSameFloat(bitsFloat(a.arguments[k]), bitsFloat(e.arguments[k]), "u/v");
                }
                break;
            case Routine::DrawPrimitive:
                EXPECT_EQ(a.arguments[0], e.arguments[0]) << "type";
                if (e.arguments[1] != 0) {
                    EXPECT_EQ(a.arguments[1], e.arguments[1]) << std::hex << "vertices";
                }
                EXPECT_EQ(a.arguments[2], e.arguments[2]) << "count";
                EXPECT_EQ(a.raster, e.raster) << std::hex << "raster";
                expectSameVertices(a.vertices, e.vertices);
                break;
            default:
                EXPECT_EQ(a.object, e.object) << std::hex;
                EXPECT_EQ(a.arguments, e.arguments);
                break;
        }
    }
}

// The quads of a drawn frame: colour, rectangle, fill and draw calls of each, in order.
struct DrawnQuad {
    std::vector<std::uint32_t> colour;
    Box box;
    std::vector<float> uv;  // u0, v0, u1, v0, u0, v1, u1, v1
    std::vector<ScreenVertex> vertices;
};

std::vector<DrawnQuad> drawnQuads() {
    std::vector<DrawnQuad> quads;
    const auto& calls = hostCalls();
    for (std::size_t i = 0; i + 3 < calls.size(); ++i) {
        if (calls[i].routine != Routine::ColourFill) continue;
        DrawnQuad q;
        q.colour = calls[i].arguments;
        const auto& r = calls[i + 1].arguments;
        q.box = {bitsFloat(r[0]), bitsFloat(r[1]), bitsFloat(r[2]), bitsFloat(r[3])};
        for (int k = 5; k < 13; ++k) q.uv.push_back(bitsFloat(calls[i + 2].arguments[k]));
        q.vertices = calls[i + 3].vertices;
        quads.push_back(q);
    }
    return quads;
}

enum Piece { kDial, kNeedle, kHub, kGearRing, kGearDigit, kDigit0, kDigit1, kDigit2, kPieces };

const Primitive* strip(const std::vector<Primitive>& primitives) {
    for (const Primitive& p : primitives) {
        if (p.type == kTriangleStrip) return &p;
    }
    return nullptr;
}

double radians(double degrees) { return degrees * 3.14159265358979323846 / 180.0; }

using Drawing = SpeedometerPlugin;

TEST_F(Drawing, FramesMatchTheLayoutFieldByField) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> screens = {{1920, 1080}, {1280, 720}, {1080, 1920}};
    for (const auto& [width, height] : screens) {
        for (const float speed : {0.0f, 0.05f, 0.3f, 0.5f, 1.0f, 1.2f, 2.0f}) {
            for (const std::uint8_t gear : {std::uint8_t{0}, std::uint8_t{4}, std::uint8_t{12}}) {
                SCOPED_TRACE(testing::Message() << width << "x" << height << " speed " << speed
                                                << " gear " << int{gear});
                const Scene scene = sceneAt(speed, width, height, gear);
                load(scene);
                startRender();
                expectHostResumes(runFrame(), kFrameDrawSite + 5, kFrameDrawResult);
                expectCalls(hostCalls(), FrameModel(scene).frame());
                EXPECT_EQ(textureRaster(), 0u) << "render state 1 cleared at the end";
                if (HasFailure()) return;
            }
        }
    }
}

struct DialCase {
    std::int32_t width, height;
    Box dial;
};

TEST_F(Drawing, TheDialStaysInTheLowerRightCornerOnEveryScreen) {
    const std::vector<DialCase> cases = {{1920, 1080, {1566, 750, 1856, 1040}},
                                         {1280, 720, {1044, 500, 1238, 694}},
                                         {1080, 1920, {726, 1590, 1016, 1880}}};
    for (const DialCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        load(sceneAt(0.5f, c.width, c.height));
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        const auto quads = drawnQuads();
        ASSERT_EQ(quads.size(), std::size_t{kPieces});
        const Box& box = quads[kDial].box;
        EXPECT_EQ(box.left, c.dial.left);
        EXPECT_EQ(box.top, c.dial.top);
        EXPECT_EQ(box.right, c.dial.right);
        EXPECT_EQ(box.bottom, c.dial.bottom);
        // The dial cell upright on the box: top-left texel at the top-left corner.
        const auto& v = quads[kDial].vertices;
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].x, c.dial.left);
        EXPECT_EQ(v[0].y, c.dial.top);
        EXPECT_EQ(v[0].u, 0.0f);
        EXPECT_EQ(v[0].v, 0.0f);
        EXPECT_EQ(v[2].x, c.dial.right);
        EXPECT_EQ(v[2].y, c.dial.bottom);
        EXPECT_EQ(v[2].u, 291.0f / 1024.0f);
        EXPECT_EQ(v[2].v, 291.0f / 512.0f);
    }
}

TEST_F(Drawing, EveryPieceHasItsBoxOnA1080LineScreen) {
    load(sceneAt(0.5f));
    startRender();
    ASSERT_FALSE(runFrame().faulted);
    const auto quads = drawnQuads();
    ASSERT_EQ(quads.size(), std::size_t{kPieces});
    const Box expected[kPieces] = {
        {1566, 750, 1856, 1040},  // dial
        {1703, 750, 1719, 866},   // needle, before it is turned
        {1673, 857, 1749, 933},   // hub
        {1682, 866, 1740, 924},   // gear ring
        {1697, 877, 1725, 913},   // gear digit
        {1703, 937, 1766, 1037},  // speed digits, 52 apart, 63 x 100
        {1755, 937, 1818, 1037},
        {1807, 937, 1870, 1037},
    };
    for (int piece = 0; piece < kPieces; ++piece) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(quads[piece].box.left, expected[piece].left);
        EXPECT_EQ(quads[piece].box.top, expected[piece].top);
        EXPECT_EQ(quads[piece].box.right, expected[piece].right);
        EXPECT_EQ(quads[piece].box.bottom, expected[piece].bottom);
    }
}

struct SectorCase {
    float speed;
    std::vector<double> rimAngles;  // empty: no sector
};

std::vector<double> rimsUpTo(double lastStep, double end) {
    std::vector<double> angles;
    for (double a = 110; a <= lastStep; a += 6) angles.push_back(a);
    angles.push_back(end);
    return angles;
}

TEST_F(Drawing, TheSectorFillsFrom110DegreesUpToTheNeedle) {
    const std::vector<SectorCase> cases = {
        {0.0f, {}},
        {0.05f, {110, 116, 122, 128, 130}},
        {0.5f, rimsUpTo(218, 220)},
        {1.0f, rimsUpTo(314, 320)},
        {2.0f, rimsUpTo(356, 360)},
    };
    const float cx = 1711, cy = 895, r = 145;
    for (const SectorCase& c : cases) {
        SCOPED_TRACE(c.speed);
        load(sceneAt(c.speed));
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        const auto primitives = drawnPrimitives();
        const Primitive* sector = strip(primitives);
        if (c.rimAngles.empty()) {
            EXPECT_EQ(sector, nullptr);
            EXPECT_EQ(primitives.size(), std::size_t{kPieces});
            continue;
        }
        ASSERT_NE(sector, nullptr);
        EXPECT_EQ(sector->raster, kRaster);
        ASSERT_EQ(sector->vertices.size(), 1 + 2 * c.rimAngles.size());
        for (std::size_t k = 0; k < sector->vertices.size(); k += 2) {
            const ScreenVertex& centre = sector->vertices[k];
            EXPECT_EQ(centre.x, cx);
            EXPECT_EQ(centre.y, cy);
            EXPECT_EQ(centre.u, 436.5f / 1024.0f);
            EXPECT_EQ(centre.v, 145.5f / 512.0f);
        }
        for (std::size_t k = 0; k < c.rimAngles.size(); ++k) {
            SCOPED_TRACE(c.rimAngles[k]);
            const ScreenVertex& rim = sector->vertices[1 + 2 * k];
            const double cosine = std::cos(radians(c.rimAngles[k]));
            const double sine = std::sin(radians(c.rimAngles[k]));
            EXPECT_NEAR(rim.x, cx + cosine * r, 2e-4);
            EXPECT_NEAR(rim.y, cy + sine * r, 2e-4);
            EXPECT_NEAR(rim.u, ((cosine * 0.5 + 0.5) * 291 + 291) / 1024, 1e-6);
            EXPECT_NEAR(rim.v, (sine * 0.5 + 0.5) * 291 / 512, 1e-6);
            EXPECT_EQ(rim.z, 0.0f);
            EXPECT_EQ(rim.rhw, 1.0f);
            EXPECT_EQ(rim.colour, 0xFFFFFFFFu);
        }
    }
}

TEST_F(Drawing, TheTableEntriesAt0And180DegreesShowWithTheirResidues) {
    // 2.0 ends the sector at 360, read at entry 0: exactly one radius to the right.
    load(sceneAt(2.0f));
    startRender();
    ASSERT_FALSE(runFrame().faulted);
    const auto full = drawnPrimitives();
    const Primitive* sector = strip(full);
    ASSERT_NE(sector, nullptr);
    ASSERT_EQ(sector->vertices.size(), 87u);
    const ScreenVertex& atZero = sector->vertices[85];
    EXPECT_EQ(atZero.x, 1711.0f + 145.0f);
    EXPECT_EQ(atZero.y, 895.0f);
    EXPECT_EQ(atZero.u, 582.0f / 1024.0f);
    EXPECT_EQ(atZero.v, 145.5f / 512.0f);

    // 0.3 ends it at 180: the sine's residue moves v off the cell's middle row.
    load(sceneAt(0.3f));
    startRender();
    ASSERT_FALSE(runFrame().faulted);
    const auto half = drawnPrimitives();
    sector = strip(half);
    ASSERT_NE(sector, nullptr);
    ASSERT_EQ(sector->vertices.size(), 27u);
    const ScreenVertex& at180 = sector->vertices[25];
    EXPECT_EQ(at180.x, 1711.0f - 145.0f);
    EXPECT_EQ(at180.u, 291.0f / 1024.0f);
    const float withResidue = (kSin180 * 0.5f + 0.5f) * 291.0f / 512.0f + 0.0f / 512.0f;
    ASSERT_NE(withResidue, 145.5f / 512.0f);
    EXPECT_EQ(floatBits(at180.v), floatBits(withResidue)) << at180.v;
}

TEST_F(Drawing, TheTestsOwnTablesCarryTheSinglePrecisionResidues) {
    const TrigTables& t = expectedTables();
    EXPECT_EQ(t.sin[0], 0.0f);
    EXPECT_EQ(t.cos[0], 1.0f);
    EXPECT_EQ(t.sin[90], 1.0f);
    EXPECT_EQ(floatBits(t.cos[90]), floatBits(kCos90));
    EXPECT_EQ(floatBits(t.sin[180]), floatBits(kSin180));
    EXPECT_EQ(t.cos[180], -1.0f);
}

struct NeedleCase {
    float speed;
    double pointsAt;  // degrees, clockwise from the right
};

TEST_F(Drawing, TheNeedlePointsAtTheNeedleAngle) {
    const std::vector<NeedleCase> cases = {{0.0f, 120}, {0.05f, 130}, {0.3f, 180}, {0.5f, 220},
                                           {1.0f, 320}, {2.0f, 360}};
    const double cx = 1711, cy = 895;
    for (const NeedleCase& c : cases) {
        SCOPED_TRACE(c.speed);
        load(sceneAt(c.speed));
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        const auto quads = drawnQuads();
        ASSERT_EQ(quads.size(), std::size_t{kPieces});
        const auto& v = quads[kNeedle].vertices;
        ASSERT_EQ(v.size(), 4u);
        // Records 0 and 1 hold the cell's top (the tip), 2 and 3 its root.
        const double tipX = (v[0].x + v[1].x) / 2 - cx, tipY = (v[0].y + v[1].y) / 2 - cy;
        const double expectedX = 145 * std::cos(radians(c.pointsAt));
        const double expectedY = 145 * std::sin(radians(c.pointsAt));
        EXPECT_NEAR(tipX, expectedX, 1e-3);
        EXPECT_NEAR(tipY, expectedY, 1e-3);
        const double rootX = (v[2].x + v[3].x) / 2 - cx, rootY = (v[2].y + v[3].y) / 2 - cy;
        // The cell's bottom edge lies 29 short of the pivot, under the hub.
        EXPECT_NEAR(rootX, 29 * std::cos(radians(c.pointsAt)), 1e-3);
        EXPECT_NEAR(rootY, 29 * std::sin(radians(c.pointsAt)), 1e-3);
        EXPECT_NEAR(std::hypot(v[0].x - v[1].x, v[0].y - v[1].y), 16, 1e-3) << "turned, not stretched";
        EXPECT_EQ(v[0].u, 658.0f / 1024.0f);
        EXPECT_EQ(v[0].v, 0.0f);
        EXPECT_EQ(v[2].v, 118.0f / 512.0f);
        EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    }
}

struct ReadoutCase {
    float speed;
    std::uint32_t digits[3];
    std::uint32_t alphas[3];
};

TEST_F(Drawing, TheReadoutShowsThreeDigitsWithFaintLeadingZeros) {
    // The readout is speed x 175 truncated. The speeds around 10 and 100, where a digit turns
    // solid, put speed x 175 a tenth or more away from a whole number (0.054 gives 9.45,
    // 0.06 gives 10.5, 0.066 11.55, 0.568 99.4, 0.572 100.1), beyond any rounding.
    const std::vector<ReadoutCase> cases = {
        {0.0f, {0, 0, 0}, {30, 30, 30}},       {0.05f, {0, 0, 8}, {30, 30, 255}},
        {0.054f, {0, 0, 9}, {30, 30, 255}},    {0.06f, {0, 1, 0}, {30, 255, 255}},
        {0.066f, {0, 1, 1}, {30, 255, 255}},   {0.5f, {0, 8, 7}, {30, 255, 255}},
        {0.568f, {0, 9, 9}, {30, 255, 255}},   {0.572f, {1, 0, 0}, {255, 255, 255}},
        {1.0f, {1, 7, 5}, {255, 255, 255}},    {2.0f, {2, 1, 0}, {255, 255, 255}},
    };
    // The large glyph row reads 1 2 3 4 5 6 7 8 9 0 from x = 0, 100 texels each.
    const float glyphLeft[10] = {900, 0, 100, 200, 300, 400, 500, 600, 700, 800};
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.speed);
        load(sceneAt(c.speed));
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        const auto quads = drawnQuads();
        ASSERT_EQ(quads.size(), std::size_t{kPieces});
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const DrawnQuad& q = quads[kDigit0 + k];
            EXPECT_EQ(q.colour, (std::vector<std::uint32_t>{255, 255, 255, c.alphas[k]}));
            EXPECT_EQ(q.uv, (std::vector<float>{glyphLeft[c.digits[k]] / 1024, 0.568359375f,
                                                (glyphLeft[c.digits[k]] + 100) / 1024, 0.568359375f,
                                                glyphLeft[c.digits[k]] / 1024, 0.880859375f,
                                                (glyphLeft[c.digits[k]] + 100) / 1024, 0.880859375f}));
            EXPECT_EQ(q.vertices[0].colour, packColour(255, 255, 255, static_cast<std::uint8_t>(c.alphas[k])));
        }
    }
}

struct GearCase {
    std::uint8_t gear;
    Rgba colour;
    float glyphLeft;  // small row reads 1 2 3 4 5 6 7 8 9 0 from x = 582, 44 texels each
};

TEST_F(Drawing, TheGearRingAndDigitShowTheGear) {
    const std::vector<GearCase> cases = {{0, kNeutralGear, 978}, {1, kCyan, 582}, {4, kCyan, 714},
                                         {9, kCyan, 934},        {12, kCyan, 934}, {255, kCyan, 934}};
    for (const GearCase& c : cases) {
        SCOPED_TRACE(int{c.gear});
        load(sceneAt(0.5f, 1920, 1080, c.gear));
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        const auto quads = drawnQuads();
        ASSERT_EQ(quads.size(), std::size_t{kPieces});
        const std::vector<std::uint32_t> colour{c.colour.r, c.colour.g, c.colour.b, 255};
        EXPECT_EQ(quads[kGearRing].colour, colour);
        EXPECT_EQ(quads[kGearDigit].colour, colour);
        EXPECT_EQ(quads[kGearRing].uv, (std::vector<float>{582.0f / 1024, 76.0f / 512, 640.0f / 1024,
                                                           76.0f / 512, 582.0f / 1024, 134.0f / 512,
                                                           640.0f / 1024, 134.0f / 512}));
        EXPECT_EQ(quads[kGearDigit].uv[0], c.glyphLeft * 0.0009765625f);
        EXPECT_EQ(quads[kGearDigit].uv[2], (c.glyphLeft + 44) * 0.0009765625f);
        EXPECT_EQ(quads[kGearDigit].uv[1], 0.26171875f);
        EXPECT_EQ(quads[kGearDigit].uv[5], 0.37109375f);
    }
}

TEST_F(Drawing, NoVehicleOrAKindWithoutASpeedometerDrawsNothing) {
    std::vector<Scene> scenes;
    Scene onFoot = sceneAt(0.5f);
    onFoot.inVehicle = false;
    scenes.push_back(onFoot);
    for (const std::int32_t kind : {3, 4, 5, 6, 10}) {
        Scene scene = sceneAt(0.5f);
        scene.kind = kind;
        scenes.push_back(scene);
    }
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(testing::Message() << "in vehicle " << scene.inVehicle << " kind " << scene.kind);
        load(scene);
        startRender();
        expectHostResumes(runFrame(), kFrameDrawSite + 5, kFrameDrawResult);
        ASSERT_EQ(hostCalls().size(), 2u);
        EXPECT_EQ(hostCalls()[0].routine, Routine::HostFrameDraw);
        EXPECT_EQ(hostCalls()[1].routine, Routine::VehicleQuery);
        EXPECT_EQ(hostCalls()[1].arguments, (std::vector<std::uint32_t>{0xFFFFFFFF, 1}));
        EXPECT_EQ(textureRaster(), kHostsOwnRaster) << "render state untouched";
    }
}

TEST_F(Drawing, EveryOtherKindGetsASpeedometer) {
    for (const std::int32_t kind : {0, 1, 2, 7, 8, 9, 11, -3, 0x10003}) {
        SCOPED_TRACE(kind);
        Scene scene = sceneAt(0.5f);
        scene.kind = kind;
        load(scene);
        startRender();
        ASSERT_FALSE(runFrame().faulted);
        expectCalls(hostCalls(), FrameModel(scene).frame());
    }
}

TEST_F(Drawing, OneBindCoversEveryPieceAndTheSectorUsesOneStaticBuffer) {
    load(sceneAt(1.0f));
    startRender();
    const plugin_memory::ImageRange image = plugin_memory::imageOf(module());
    std::uintptr_t buffer = 0;
    for (const float speed : {1.0f, 0.05f, 2.0f}) {
        setScene(sceneAt(speed));
        clearHostCalls();
        ASSERT_FALSE(runFrame().faulted);
        std::size_t binds = 0;
        for (const HostCall& call : hostCalls()) binds += call.routine == Routine::RenderState;
        EXPECT_EQ(binds, 2u) << "bind and clear";
        const auto primitives = drawnPrimitives();
        const Primitive* sector = strip(primitives);
        ASSERT_NE(sector, nullptr);
        EXPECT_TRUE(image.contains(sector->address)) << "the plug-in's static storage";
        if (buffer == 0) buffer = sector->address;
        EXPECT_EQ(sector->address, buffer);
        for (const Primitive& p : primitives) {
            if (p.type == kTriangleFan) {
                EXPECT_EQ(p.address, kSharedQuad);
            }
            EXPECT_EQ(p.raster, kRaster);
        }
    }
}

TEST_F(Drawing, DrawingReadsTheTablesBuiltAtTheRenderStart) {
    const Scene scene = sceneAt(2.0f);  // sector ends at entry 0, needle turned at entry 270
    load(scene);
    startRender();
    const TrigTables& t = expectedTables();
    const auto sinAt = plugin_memory::findFloats(module(), std::vector<float>(t.sin.begin(), t.sin.end()));
    const auto cosAt = plugin_memory::findFloats(module(), std::vector<float>(t.cos.begin(), t.cos.end()));
    ASSERT_EQ(sinAt.size(), 1u);
    ASSERT_EQ(cosAt.size(), 1u);
    sim::poke(cosAt[0] + 4 * 0, 0.25f);
    sim::poke(sinAt[0] + 4 * 0, 0.5f);
    sim::poke(cosAt[0] + 4 * 270, 0.5f);
    sim::poke(sinAt[0] + 4 * 270, -0.75f);

    ASSERT_FALSE(runFrame().faulted);
    const auto primitives = drawnPrimitives();
    const Primitive* sector = strip(primitives);
    ASSERT_NE(sector, nullptr);
    ASSERT_EQ(sector->vertices.size(), 87u);
    EXPECT_EQ(sector->vertices[85].x, 1711.0f + 0.25f * 145.0f);
    EXPECT_EQ(sector->vertices[85].y, 895.0f + 0.5f * 145.0f);
    const auto quads = drawnQuads();
    ASSERT_EQ(quads.size(), std::size_t{kPieces});
    const float dx = 1703.0f - 1711.0f, dy = 750.0f - 895.0f;  // the needle's top-left corner
    EXPECT_EQ(quads[kNeedle].vertices[0].x, dx * 0.5f + 1711.0f + dy * -0.75f);
    EXPECT_EQ(quads[kNeedle].vertices[0].y, 895.0f - dx * -0.75f + dy * 0.5f);

    // The next render start builds them afresh.
    startRender();
    ASSERT_FALSE(runFrame().faulted);
    expectCalls(hostCalls(), FrameModel(scene).frame());
}

TEST_F(Drawing, AFrameAllocatesNothing) {
    load(sceneAt(0.5f));
    startRender();
    sim::AllocationCounter counter(module());
    ASSERT_GT(counter.redirectedImports(), 0u);
    for (const float speed : {0.0f, 0.05f, 0.5f, 1.0f, 2.0f}) {
        setScene(sceneAt(speed));
        ASSERT_FALSE(runFrame().faulted);
        ASSERT_FALSE(printText(1, 100.0f, 100.0f, 0).faulted);
        ASSERT_FALSE(printText(2, 100.0f, 100.0f, 0).faulted);
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.releases(), 0u);
}

TEST_F(Drawing, FramesDrawTheSameWhateverTheHostsStackAlignment) {
    const Scene scene = sceneAt(1.0f);
    load(scene);
    startRender();
    for (const std::uint32_t offset : {0u, 4u, 8u, 12u}) {
        SCOPED_TRACE(offset);
        clearHostCalls();
        expectHostResumes(runFrame(offset), kFrameDrawSite + 5, kFrameDrawResult, offset);
        expectCalls(hostCalls(), FrameModel(scene).frame());
    }
}

void switchEngineAfterTheBind(const HostCall& call) {
    if (call.routine == Routine::RenderState) useEngine(kOtherEngine);
}

TEST_F(Drawing, TheRenderStateSetterIsLookedUpForEachCall) {
    load(sceneAt(0.5f));
    startRender();
    setCallHook(&switchEngineAfterTheBind);
    ASSERT_FALSE(runFrame().faulted);
    setCallHook(nullptr);
    std::vector<std::uint32_t> engines;
    for (const HostCall& call : hostCalls()) {
        if (call.routine == Routine::RenderState) engines.push_back(call.object);
    }
    EXPECT_EQ(engines, (std::vector<std::uint32_t>{kEngine, kOtherEngine}));
}

}  // namespace
