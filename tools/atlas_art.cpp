/*
 * Draws the speedometer's texture atlas with cairo and a FreeType font and turns it into
 * straight-alpha RGBA. drawSpeedometerAtlas sets up one context, runs each piece's function in a
 * clipped cell with a local origin, then adds two rows of digits in atlas coordinates. If cairo
 * reports no error, the pixels are unpacked and each cell's colours are bled into the transparent
 * texels around them. The dial and ring share radii and angles, so the ring can lie over the
 * dial's track. Angles are in degrees and run clockwise from the right, as cairo's y axis points
 * down.
 */
#include "atlas_art.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "atlas_layout.h"

namespace tools {

using namespace formats;

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180.0; }

struct Rgb {
    double r, g, b;
};

// Takes channels from 0 to 255 and returns the 0 to 1 range cairo expects.
Rgb rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

void setColour(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// ---- Dial face ---------------------------------------------------------------------------

// Radii in texels from the centre of the dial or ring cell; the two cells map onto the
// same screen circle, so a radius means the same on both.
constexpr double kDialRadius = 142.5;
// Makes the bezel 4 texels wide and leaves a gap of 1.5 to the track.
constexpr double kBezelInner = 138.5;
constexpr double kTrackOuter = 137.0;  // the ring image's band lies exactly on the track
constexpr double kTrackInner = 129.5;
constexpr double kTickOuter = 127.0;
constexpr double kLabelRadius = 92.0;
constexpr double kLabelSize = 19.0;

// The sector fills from here; the needle's sweep starts at 120.
constexpr double kTrackStartAngle = 110.0;
// With 90 pointing down and 270 up, the track runs from just past the bottom, over the left and
// the top, to the right: 250 degrees.
constexpr double kTrackEndAngle = 360.0;
constexpr int kRedZoneReadout = 180;

// Goes out along the outer arc and back along the inner one; cairo joins the two with straight
// lines. The opposite directions cancel inside the hole, so a fill leaves it empty even for a full
// ring. Only the path is built: the caller sets the source and fills. `from` must be below `to`,
// or cairo adds whole turns to the end angle.
void annulus(cairo_t* cr, double cx, double cy, double inner, double outer, double from, double to) {
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, outer, radians(from), radians(to));
    cairo_arc_negative(cr, cx, cy, inner, radians(to), radians(from));
    cairo_close_path(cr);
}

// Centres the ink of `text` on (x, y) and adds it to the path.
void centredTextPath(cairo_t* cr, const char* text, double x, double y) {
    cairo_text_extents_t ink;
    cairo_text_extents(cr, text, &ink);
    // The bearings lead from the text origin to the corner of the ink. With a bearing of 2 and a
    // width of 10 the origin goes to x - 7, and the ink covers x - 5 to x + 5.
    cairo_move_to(cr, x - ink.x_bearing - ink.width / 2, y - ink.y_bearing - ink.height / 2);
    cairo_text_path(cr, text);
}

// Paints from back to front: face, bezel, track, ticks, labels. The one centre value serves both
// axes, so the cell has to be square.
void drawDial(cairo_t* cr, const AtlasCell& cell) {
    const double c = cell.width() / 2.0;

    // The gradient starts 40 texels above the centre, which puts the light spot in the upper half.
    // The alpha of 0.92 lets a little of the background through.
    cairo_pattern_t* face = cairo_pattern_create_radial(c, c - 40, 0, c, c, kDialRadius);
    cairo_pattern_add_color_stop_rgba(face, 0, 0.16, 0.17, 0.20, 0.92);
    cairo_pattern_add_color_stop_rgba(face, 1, 0.03, 0.035, 0.045, 0.92);
    cairo_new_path(cr);
    cairo_arc(cr, c, c, kDialRadius, 0, 2 * kPi);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    cairo_pattern_destroy(face);

    cairo_pattern_t* bezel = cairo_pattern_create_linear(0, c - kDialRadius, 0, c + kDialRadius);
    cairo_pattern_add_color_stop_rgb(bezel, 0, 0.82, 0.84, 0.87);
    cairo_pattern_add_color_stop_rgb(bezel, 0.5, 0.45, 0.47, 0.50);
    cairo_pattern_add_color_stop_rgb(bezel, 1, 0.22, 0.23, 0.25);
    annulus(cr, c, c, kBezelInner, kDialRadius, 0, 360);
    cairo_set_source(cr, bezel);
    cairo_fill(cr);
    cairo_pattern_destroy(bezel);

    annulus(cr, c, c, kTrackInner, kTrackOuter, kTrackStartAngle, kTrackEndAngle);
    setColour(cr, rgb(44, 48, 56));
    cairo_fill(cr);

    const Rgb major = rgb(242, 242, 242), middle = rgb(212, 215, 220), minor = rgb(150, 155, 162);
    const Rgb red = rgb(255, 72, 56);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (int readout = 0; readout <= kReadoutMaximum; readout += 5) {
        double inner = 120.0, width = 1.6;
        Rgb colour = minor;
        // Multiples of 30 are also multiples of 10, so they must be tested first: 30 gets a long
        // tick, 20 a middle one and 25 a short one.
        if (readout % 30 == 0) {
            inner = 107.0, width = 4.0, colour = major;
        } else if (readout % 10 == 0) {
            inner = 115.0, width = 2.4, colour = middle;
        }
        // Changes the colour only; the tick at 180 keeps its major length and width.
        if (readout >= kRedZoneReadout) colour = red;
        // Ticks and labels take their angles from the same function, so each number sits on the
        // radius of its tick.
        const double a = radians(needleAngleForReadout(readout));
        cairo_new_path(cr);
        cairo_move_to(cr, c + inner * std::cos(a), c + inner * std::sin(a));
        cairo_line_to(cr, c + kTickOuter * std::cos(a), c + kTickOuter * std::sin(a));
        cairo_set_line_width(cr, width);
        setColour(cr, colour);
        cairo_stroke(cr);
    }

    cairo_set_font_size(cr, kLabelSize);
    for (int readout = 0; readout <= kReadoutMaximum; readout += 30) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", readout);
        const double a = radians(needleAngleForReadout(readout));
        cairo_new_path(cr);
        centredTextPath(cr, text, c + kLabelRadius * std::cos(a), c + kLabelRadius * std::sin(a));
        setColour(cr, readout >= kRedZoneReadout ? red : major);
        cairo_fill(cr);
    }
}

// ---- Ring (the filled sector) --------------------------------------------------------------

// Colour of the band by screen angle: cool at rest, red at the top of the sweep. Angles
// below the sector's start never show; they blend back from red to the start colour.
Rgb bandColour(double angle) {
    // The last stop is the first one a full turn later (470 = 110 + 360) with the same colour, so
    // the wheel closes without a seam.
    struct Stop {
        double angle;
        Rgb colour;
    };
    static const Stop stops[] = {
        {110, rgb(0, 214, 255)}, {200, rgb(40, 255, 150)}, {270, rgb(255, 228, 0)},
        {320, rgb(255, 132, 0)}, {360, rgb(255, 44, 40)},  {400, rgb(255, 60, 200)},
        {435, rgb(120, 120, 255)}, {470, rgb(0, 214, 255)},
    };
    // Moves angles below 110 into the second part of the table: 0 becomes 360, pure red, and 75
    // becomes 435.
    if (angle < stops[0].angle) angle += 360;
    for (std::size_t i = 1; i < sizeof stops / sizeof stops[0]; ++i) {
        if (angle <= stops[i].angle) {
            const Stop& a = stops[i - 1];
            const Stop& b = stops[i];
            // Share of the way from stop a to stop b. For 155 it is (155 - 110) / 90 = 0.5, which
            // gives (20, 234.5, 202.5) on the 0 to 255 scale.
            const double t = (angle - a.angle) / (b.angle - a.angle);
            return {a.colour.r + (b.colour.r - a.colour.r) * t, a.colour.g + (b.colour.g - a.colour.g) * t,
                    a.colour.b + (b.colour.b - a.colour.b) * t};
        }
    }
    // Reached only for angles beyond the last stop; drawRing passes 0 to 355.
    return stops[0].colour;
}

// Appends an arc from angle a0 to a1 (degrees, |a1 - a0| small) as one cubic Bezier.
void meshArc(cairo_pattern_t* mesh, double cx, double cy, double r, double a0, double a1) {
    // The curve begins at the mesh's current point, which must already lie on the circle at a0.
    const double t0 = radians(a0), t1 = radians(a1);
    // Length of the control handles for a circular arc. For 5 degrees it is about 0.029 r, or 4
    // texels at radius 138. When a1 is below a0 it turns negative, which flips both handles, so
    // the same formula draws the arc backwards.
    const double k = 4.0 / 3.0 * std::tan((t1 - t0) / 4) * r;
    cairo_mesh_pattern_curve_to(mesh, cx + r * std::cos(t0) - k * std::sin(t0), cy + r * std::sin(t0) + k * std::cos(t0),
                                cx + r * std::cos(t1) + k * std::sin(t1), cy + r * std::sin(t1) - k * std::cos(t1),
                                cx + r * std::cos(t1), cy + r * std::sin(t1));
}

void drawRing(cairo_t* cr, const AtlasCell& cell) {
    const double c = cell.width() / 2.0;
    // A colour wheel of small patches over the band, as cairo has no conical gradient.
    constexpr double kStep = 5.0;
    // The patches reach one texel past the band on both sides, so its antialiased edges still take
    // their colour from the mesh and not from the emptiness beyond it.
    const double inner = kTrackInner - 1, outer = kTrackOuter + 1;
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    // Makes 72 patches. Every colour stop falls on a multiple of 5, so none lies inside a patch,
    // where blending between the corners would miss it. A new step or stop has to keep to this.
    for (double a0 = 0; a0 < 360; a0 += kStep) {
        const double a1 = a0 + kStep;
        const Rgb c0 = bandColour(a0), c1 = bandColour(std::fmod(a1, 360.0));
        // The four sides run inner to outer at a0, along the outer arc, back inwards at a1, and
        // along the inner arc to the start. Corners are numbered in that order, so 0 and 1 take
        // the colour at a0 and 2 and 3 the colour at a1.
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, c + inner * std::cos(radians(a0)), c + inner * std::sin(radians(a0)));
        cairo_mesh_pattern_line_to(mesh, c + outer * std::cos(radians(a0)), c + outer * std::sin(radians(a0)));
        meshArc(mesh, c, c, outer, a0, a1);
        cairo_mesh_pattern_line_to(mesh, c + inner * std::cos(radians(a1)), c + inner * std::sin(radians(a1)));
        meshArc(mesh, c, c, inner, a1, a0);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 0, c0.r, c0.g, c0.b);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 1, c0.r, c0.g, c0.b);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 2, c1.r, c1.g, c1.b);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 3, c1.r, c1.g, c1.b);
        cairo_mesh_pattern_end_patch(mesh);
    }
    // The annulus cuts the band out of the wider mesh, which serves only as the paint.
    annulus(cr, c, c, kTrackInner, kTrackOuter, 0, 360);
    cairo_set_source(cr, mesh);
    cairo_fill(cr);
    cairo_pattern_destroy(mesh);

    // A light core line makes the band read as lit.
    annulus(cr, c, c, 132.4, 134.2, 0, 360);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.4);
    cairo_fill(cr);
}

// ---- Hub, needle, gear ring ---------------------------------------------------------------

void drawHub(cairo_t* cr, const AtlasCell& cell) {
    const double c = cell.width() / 2.0;
    // As on the dial, the lighter spot sits above the centre, here by 10 texels.
    cairo_pattern_t* cap = cairo_pattern_create_radial(c, c - 10, 0, c, c, 35.0);
    cairo_pattern_add_color_stop_rgb(cap, 0, 0.36, 0.38, 0.41);
    cairo_pattern_add_color_stop_rgb(cap, 1, 0.08, 0.09, 0.10);
    cairo_new_path(cr);
    cairo_arc(cr, c, c, 35.0, 0, 2 * kPi);
    cairo_set_source(cr, cap);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);

    cairo_new_path(cr);
    // The stroke reaches 0.8 to each side of its radius, so its outer edge meets the cap's edge at
    // 35.
    cairo_arc(cr, c, c, 34.2, 0, 2 * kPi);
    cairo_set_line_width(cr, 1.6);
    setColour(cr, rgb(150, 155, 162));
    cairo_stroke(cr);
}

// Tip 3.2 texels below the top edge, root 3 above the bottom edge, symmetric about the
// cell's vertical centre line, which passes through the pivot below the cell.
void drawNeedle(cairo_t* cr, const AtlasCell& cell) {
    const double axis = cell.width() / 2.0;
    const double tip = 3.2, shoulder = 11.0, root = cell.height() - 3.0;
    cairo_new_path(cr);
    // Widens from a point to 3.2 texels at the shoulder and 8.4 at the root.
    cairo_move_to(cr, axis, tip);
    cairo_line_to(cr, axis + 1.6, shoulder);
    cairo_line_to(cr, axis + 4.2, root);
    cairo_line_to(cr, axis - 4.2, root);
    cairo_line_to(cr, axis - 1.6, shoulder);
    cairo_close_path(cr);
    // The shading spans the root's full width, so the narrow part near the tip shows only the
    // bright middle of it.
    cairo_pattern_t* shade = cairo_pattern_create_linear(axis - 4.2, 0, axis + 4.2, 0);
    cairo_pattern_add_color_stop_rgb(shade, 0, 0.62, 0.07, 0.05);
    cairo_pattern_add_color_stop_rgb(shade, 0.5, 1.0, 0.30, 0.22);
    cairo_pattern_add_color_stop_rgb(shade, 1, 0.62, 0.07, 0.05);
    cairo_set_source(cr, shade);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
}

// White, so that the vertex colour gives the ring its colour.
void drawGearRing(cairo_t* cr, const AtlasCell& cell) {
    const double c = cell.width() / 2.0;
    // The gradient runs from radius 22 to 27, so the brightest line lies halfway, at 24.5.
    cairo_pattern_t* band = cairo_pattern_create_radial(c, c, 22.0, c, c, 27.0);
    cairo_pattern_add_color_stop_rgb(band, 0, 0.78, 0.78, 0.78);
    cairo_pattern_add_color_stop_rgb(band, 0.5, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(band, 1, 0.78, 0.78, 0.78);
    annulus(cr, c, c, 22.0, 27.0, 0, 360);
    cairo_set_source(cr, band);
    cairo_fill(cr);
    cairo_pattern_destroy(band);
}

// Declared ahead because drawDigitRow needs it before its definition.
void enterCell(cairo_t* cr, const AtlasCell& cell, bool local);

// ---- Digits --------------------------------------------------------------------------------

struct DigitStyle {
    double inkTop, inkHeight;  // in the cell, texels
    double maxInkWidth;
    double outline;            // dark edge width outside the white glyph
};

// The ink runs from 13 to 147 texels below the cell's top, and with the outline from 9.5 to 150.5.
// Changes here must leave room for the margin that enterCell clips away.
constexpr DigitStyle kLargeDigits{13.0, 134.0, 70.0, 3.5};
constexpr DigitStyle kSmallDigits{8.0, 40.0, 26.0, 2.0};

// One scale for all ten digits (they share a height), each digit's ink centred across its
// cell, all on one baseline, each clipped to its cell.
void drawDigitRow(cairo_t* cr, const DigitStyle& style, AtlasCell (*cellOf)(int)) {
    // Digits are measured at this size and the results scaled. That works because
    // drawSpeedometerAtlas turns metric hinting off, so extents grow in proportion to the size.
    constexpr double kReference = 100.0;
    cairo_set_font_size(cr, kReference);
    double top = 0, bottom = 0, widest = 0;
    for (int digit = 0; digit <= 9; ++digit) {
        const char text[2] = {char('0' + digit), 0};
        cairo_text_extents_t ink;
        cairo_text_extents(cr, text, &ink);
        // Bearings above the baseline are negative. Both limits start at 0, the baseline, so the
        // measured height always includes it.
        top = std::min(top, ink.y_bearing);
        bottom = std::max(bottom, ink.y_bearing + ink.height);
        widest = std::max(widest, ink.width);
    }
    // With a top of -72 and a bottom of 1, the large digits get 134 / 73, about 1.84.
    const double sy = style.inkHeight / (bottom - top);
    // Digits are narrowed when the widest would not fit, but never stretched. If the widest ink is
    // 50, the large style takes 70 / 50 = 1.4 instead of 1.84, and the height stays as it was.
    const double sx = std::min(sy, style.maxInkWidth / widest);

    for (int digit = 0; digit <= 9; ++digit) {
        const AtlasCell cell = cellOf(digit);
        const char text[2] = {char('0' + digit), 0};
        cairo_set_font_size(cr, kReference);
        cairo_text_extents_t ink;
        // Measured before the scaled font matrix is set, as the formulas below apply sx and sy
        // themselves.
        cairo_text_extents(cr, text, &ink);

        enterCell(cr, cell, false);
        cairo_matrix_t scale;
        cairo_matrix_init_scale(&scale, kReference * sx, kReference * sy);
        cairo_set_font_matrix(cr, &scale);
        // Puts the middle of the ink on the cell's centre. With a bearing of 5, a width of 40 and
        // sx of 1.4, the origin lies (5 + 20) * 1.4 = 35 texels to the left of it.
        const double x = cell.centreX() - (ink.x_bearing + ink.width / 2) * sx;
        // The shared top, not the digit's own, sets the baseline. As it is negative, subtracting
        // it moves the baseline down.
        const double baseline = cell.y0 + style.inkTop - top * sy;
        cairo_new_path(cr);
        cairo_move_to(cr, x, baseline);
        cairo_text_path(cr, text);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // A stroke lies half inside the glyph, so it is drawn at twice the outline's width and the
        // white fill then covers the inner half. This is why the stroke comes first and preserves
        // the path.
        cairo_set_line_width(cr, style.outline * 2);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.75);
        cairo_stroke_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        // Ends the state saved in enterCell, which drops both the clip and the scaled font matrix.
        cairo_restore(cr);
    }
}

// ---- Atlas ---------------------------------------------------------------------------------

// Limits drawing to the cell less its margin; `local` moves the origin to the cell.
void enterCell(cairo_t* cr, const AtlasCell& cell, bool local) {
    // The caller must match this with cairo_restore. Clips only ever shrink by intersection, so
    // without it the next cell would be cut by this one's rectangle.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, cell.x0 + kCellMargin, cell.y0 + kCellMargin, cell.width() - 2 * kCellMargin,
                    cell.height() - 2 * kCellMargin);
    cairo_clip(cr);
    // Comes after the clip, whose rectangle is given in atlas coordinates.
    if (local) cairo_translate(cr, cell.x0, cell.y0);
}

// Cairo keeps premultiplied texels in native-endian 32-bit words.
RgbaImage straightAlpha(cairo_surface_t* surface) {
    // Finishes pending drawing before the pixels are read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    RgbaImage image(kAtlasWidth, kAtlasHeight);
    for (int y = 0; y < kAtlasHeight; ++y) {
        // The stride counts bytes and may exceed four per texel, so rows are found by bytes and
        // only then read as words.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < kAtlasWidth; ++x) {
            const std::uint32_t p = row[x];
            const unsigned a = p >> 24;
            std::uint8_t* t = image.at(x, y);
            t[3] = std::uint8_t(a);
            // Nothing can be recovered at alpha 0, and the division below would be by zero.
            // bleedColour fills in such texels near a piece.
            if (a == 0) continue;
            for (int channel = 0; channel < 3; ++channel) {
                const unsigned premultiplied = (p >> (16 - 8 * channel)) & 0xFF;
                // Undoes the premultiplication, rounding to nearest: 64 at alpha 128 gives (16320
                // + 64) / 128 = 128. The limit keeps a channel above its alpha from overflowing
                // the byte.
                t[channel] = std::uint8_t(std::min(255u, (premultiplied * 255 + a / 2) / a));
            }
        }
    }
    return image;
}

// Gives transparent texels near a piece the mean colour of their coloured neighbours,
// a few texels deep, within the cell only. Alpha stays 0.
void bleedColour(RgbaImage& image, const AtlasCell& cell) {
    // Texture filtering blends in the colour of transparent neighbours, which would otherwise tint
    // the edges of a piece. Each pass carries colour one texel further, so this is also the reach
    // in texels.
    constexpr int kPasses = 4;
    const int w = cell.width(), h = cell.height();
    std::vector<std::uint8_t> coloured(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) coloured[std::size_t(y) * w + x] = image.at(cell.x0 + x, cell.y0 + y)[3] != 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        // New texels are marked in a copy, so they serve as sources only from the next pass on.
        // Marking them in place would let colour run along the scan direction within one pass.
        std::vector<std::uint8_t> next = coloured;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (coloured[std::size_t(y) * w + x]) continue;
                unsigned sum[3] = {0, 0, 0}, count = 0;
                const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
                for (int n = 0; n < 4; ++n) {
                    const int nx = x + dx[n], ny = y + dy[n];
                    // Neighbours outside the cell are skipped, so the colours of adjacent pieces
                    // never mix.
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || !coloured[std::size_t(ny) * w + nx]) continue;
                    const std::uint8_t* t = image.at(cell.x0 + nx, cell.y0 + ny);
                    for (int channel = 0; channel < 3; ++channel) sum[channel] += t[channel];
                    ++count;
                }
                if (count == 0) continue;
                std::uint8_t* t = image.at(cell.x0 + x, cell.y0 + y);
                // Rounds to nearest: a sum of 301 from two neighbours gives 302 / 2 = 151.
                for (int channel = 0; channel < 3; ++channel) t[channel] = std::uint8_t((sum[channel] + count / 2) / count);
                next[std::size_t(y) * w + x] = 1;
            }
        }
        coloured.swap(next);
    }
}

}  // namespace

// Returns false with `error` set when FreeType, the font or cairo fails; `atlas` is assigned only
// on success.
bool drawSpeedometerAtlas(const std::string& fontPath, RgbaImage& atlas, std::string& error) {
    // One FreeType instance for the process; each face lives as long as cairo holds it.
    static FT_Library freetype = nullptr;
    if (!freetype && FT_Init_FreeType(&freetype) != 0) {
        error = "cannot start FreeType";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(freetype, fontPath.c_str(), 0, &face) != 0) {
        error = "cannot load the font " + fontPath;
        return false;
    }

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kAtlasWidth, kAtlasHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    // Cairo identifies user data by the key's address, so the key must be static.
    static const cairo_user_data_key_t kFaceKey{};
    // Hands the FreeType face over to cairo's font face. Cairo may keep that alive in its caches
    // after the destroy call below, so the face is released by this callback and not directly.
    cairo_font_face_set_user_data(font, &kFaceKey, face, [](void* owned) { FT_Done_Face(FT_Face(owned)); });
    cairo_set_font_face(cr, font);
    // Outlines as designed: no hinting, so glyph shapes and metrics scale exactly.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    // Covers the drawn shapes; the font options above apply only to text.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);

    struct Piece {
        const AtlasCell& cell;
        void (*draw)(cairo_t*, const AtlasCell&);
    };
    const Piece pieces[] = {{kDialCell, drawDial},     {kRingCell, drawRing},         {kHubCell, drawHub},
                            {kNeedleCell, drawNeedle}, {kGearRingCell, drawGearRing}};
    for (const Piece& piece : pieces) {
        // The save and restore around each piece also undo its line width, font size and source,
        // so no piece depends on the one before.
        enterCell(cr, piece.cell, true);
        piece.draw(cr, piece.cell);
        cairo_restore(cr);
    }
    drawDigitRow(cr, kSmallDigits, smallDigitCell);
    drawDigitRow(cr, kLargeDigits, largeDigitCell);

    // A cairo context keeps its first error and ignores later drawing, so one check covers
    // everything above. It has to be read before the context is destroyed.
    const cairo_status_t status = cairo_status(cr);
    if (status == CAIRO_STATUS_SUCCESS) {
        atlas = straightAlpha(surface);
        // Needs the unpacked image, since a premultiplied texel with alpha 0 has no room for a
        // colour.
        for (const AtlasCell& cell : allAtlasCells()) bleedColour(atlas, cell);
    } else {
        error = std::string("cairo: ") + cairo_status_to_string(status);
    }

    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_font_face_destroy(font);
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS;
}

}  // namespace tools
