/*
 * Draws the recorded primitives in software, in their order, each blended over what is already in
 * the target. rasteriseFrame fills the background and hands over to rasteriseDraws, which cuts
 * lists, strips and fans into single triangles. drawTriangle tests the pixels of the clipped
 * bounding box against three edges, and the same edge values then serve as interpolation weights
 * for colour and texture coordinates. Because blending reads the target back, changing the order
 * of draws changes the picture.
 */
#include "rasteriser.h"

#include <algorithm>
#include <cmath>

namespace reskin {

using namespace formats;

namespace {

// Twice the signed area of (a, b, p); positive when p lies to the right of a -> b on a
// y-down screen, i.e. inside a clockwise triangle.
double edge(double ax, double ay, double bx, double by, double px, double py) {
    // For a (0, 0), b (4, 0) and p (0, 4) this is 4 * 4 - 0 * 0 = 16, twice the area of 8.
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// For a clockwise triangle on a y-down screen: a top edge runs exactly horizontally to
// the right, a left edge runs upwards.
bool isTopLeft(const ScreenVertex& from, const ScreenVertex& to) {
    return (from.y == to.y && to.x > from.x) || to.y < from.y;
}

// The first and last pixel of [0, size) from a coordinate on, clamped before converting.
int pixelAtOrAfter(float coordinate, int size) { return int(std::ceil(std::clamp(double(coordinate), 0.0, double(size)))); }
// The lower bound is -1, not 0: a triangle wholly left of the target then ends at -1 while it
// starts at 0, and the pixel loop stays empty. pixelAtOrAfter does the same at the far side by
// reaching `size`.
int pixelAtOrBefore(float coordinate, int size) {
    return int(std::floor(std::clamp(double(coordinate), -1.0, double(size - 1))));
}

std::uint8_t toByte(double value) { return std::uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

void drawTriangle(ScreenVertex a, ScreenVertex b, ScreenVertex c, bool textured, const RgbaImage& atlas,
                  RgbaImage& target) {
    double area = edge(a.x, a.y, b.x, b.y, c.x, c.y);
    // A triangle without area would divide by zero below. The second test catches infinite and
    // not-a-number coordinates, which the comparison with 0 lets pass.
    if (area == 0 || !std::isfinite(area)) return;
    // Nothing is culled: an anticlockwise triangle is turned round, so that inside means positive
    // edge values for both windings.
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    // Entry i belongs to the edge opposite corner i, in the same order as `e` below, which makes
    // e[i] / area the share of corner i.
    const bool topLeft[3] = {isTopLeft(b, c), isTopLeft(c, a), isTopLeft(a, b)};
    const int x0 = pixelAtOrAfter(std::min({a.x, b.x, c.x}), target.width);
    const int y0 = pixelAtOrAfter(std::min({a.y, b.y, c.y}), target.height);
    const int x1 = pixelAtOrBefore(std::max({a.x, b.x, c.x}), target.width);
    const int y1 = pixelAtOrBefore(std::max({a.y, b.y, c.y}), target.height);
    const ScreenVertex* corner[3] = {&a, &b, &c};
    // With a zero or negative rhw the weights could sum to zero, so such a triangle is
    // interpolated linearly on the screen.
    const bool perspective = a.rhw > 0 && b.rhw > 0 && c.rhw > 0;

    for (int py = y0; py <= y1; ++py) {
        for (int px = x0; px <= x1; ++px) {
            const double e[3] = {edge(b.x, b.y, c.x, c.y, px, py), edge(c.x, c.y, a.x, a.y, px, py),
                                 edge(a.x, a.y, b.x, b.y, px, py)};
            bool inside = true;
            for (int i = 0; i < 3; ++i) inside = inside && (e[i] > 0 || (e[i] == 0 && topLeft[i]));
            if (!inside) continue;

            double weight[3], sum = 0;
            for (int i = 0; i < 3; ++i) {
                // Shares of 0.5, 0.5 and 0 with rhw 1, 3 and 1 become 0.5, 1.5 and 0; divided by
                // their sum of 2, they count as 0.25, 0.75 and 0.
                weight[i] = e[i] / area * (perspective ? corner[i]->rhw : 1.0);
                sum += weight[i];
            }
            double colour[4] = {0, 0, 0, 0}, u = 0, v = 0;
            for (int i = 0; i < 3; ++i) {
                const double w = weight[i] / sum;
                for (int channel = 0; channel < 4; ++channel) colour[channel] += w * colourByte(corner[i]->colour, channel);
                u += w * corner[i]->u;
                v += w * corner[i]->v;
            }
            if (textured) {
                float texel[4];
                sampleBilinear(atlas, float(u), float(v), texel);
                // Both factors run from 0 to 255, so the division brings the product back to that
                // range: 128 times 128 gives about 64.
                for (int channel = 0; channel < 4; ++channel) colour[channel] = texel[channel] * colour[channel] / 255.0;
            }
            const double alpha = colour[3] / 255.0;
            std::uint8_t* pixel = target.at(px, py);
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = toByte(colour[channel] * alpha + pixel[channel] * (1.0 - alpha));
        }
    }
}

}  // namespace

void sampleBilinear(const RgbaImage& texture, float u, float v, float rgba[4]) {
    if (texture.width <= 0 || texture.height <= 0) {
        std::fill(rgba, rgba + 4, 0.0f);
        return;
    }
    // Clamp first, so far-out or not-a-number coordinates stay in range.
    const double tx = std::clamp(std::isnan(u) ? 0.0 : double(u) * texture.width - 0.5, -1.0, double(texture.width));
    const double ty = std::clamp(std::isnan(v) ? 0.0 : double(v) * texture.height - 0.5, -1.0, double(texture.height));
    // floor, not a plain cast, which would round -0.5 up to 0. At u = 0, tx is -0.5: ix is -1, fx
    // is 0.5, and both columns clamp to 0, so the border texel gets the full weight.
    const int ix = int(std::floor(tx)), iy = int(std::floor(ty));
    const double fx = tx - ix, fy = ty - iy;
    const int xs[2] = {std::clamp(ix, 0, texture.width - 1), std::clamp(ix + 1, 0, texture.width - 1)};
    const int ys[2] = {std::clamp(iy, 0, texture.height - 1), std::clamp(iy + 1, 0, texture.height - 1)};
    const double wx[2] = {1 - fx, fx}, wy[2] = {1 - fy, fy};
    for (int channel = 0; channel < 4; ++channel) {
        double value = 0;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) value += wx[i] * wy[j] * texture.at(xs[i], ys[j])[channel];
        rgba[channel] = float(value);
    }
}

void rasteriseDraws(const ScreenFrame& frame, const RgbaImage& atlas, RgbaImage& target) {
    for (const ScreenDraw& draw : frame.draws) {
        const auto& v = draw.vertices;
        const std::size_t n = v.size();
        if (draw.type == kPrimitiveTriangleList) {
            // Written as i + 2 < n because n - 2 would wrap for fewer than two vertices. One or
            // two left over at the end are dropped.
            for (std::size_t i = 0; i + 2 < n; i += 3) drawTriangle(v[i], v[i + 1], v[i + 2], draw.textured, atlas, target);
        } else if (draw.type == kPrimitiveTriangleStrip) {
            // Windings alternate along a strip; drawTriangle evens that out, so no corners are
            // swapped here.
            for (std::size_t i = 0; i + 2 < n; ++i) drawTriangle(v[i], v[i + 1], v[i + 2], draw.textured, atlas, target);
        } else if (draw.type == kPrimitiveTriangleFan) {
            for (std::size_t i = 1; i + 1 < n; ++i) drawTriangle(v[0], v[i], v[i + 1], draw.textured, atlas, target);
        }
    }
}

RgbaImage rasteriseFrame(const ScreenFrame& frame, const RgbaImage& atlas, Background background) {
    RgbaImage target(frame.width, frame.height);
    // Four bytes to a texel. The alpha set here stays 255, as blending writes just the first three
    // channels.
    for (std::size_t i = 0; i < target.texels.size(); i += 4) {
        target.texels[i + 0] = background.r;
        target.texels[i + 1] = background.g;
        target.texels[i + 2] = background.b;
        target.texels[i + 3] = 255;
    }
    rasteriseDraws(frame, atlas, target);
    return target;
}

}  // namespace reskin
