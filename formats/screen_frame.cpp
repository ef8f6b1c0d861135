/*
 * Turns a ScreenFrame into its text form and back. The parser moves through the text with
 * nextLine, which loads one statement at a time into a reused token stream and advances the line
 * number that fail puts into messages. A texture statement sets a running state that later draws
 * copy, and a draw statement consumes its own vertex lines before the main loop continues. The
 * result is built aside and reaches the caller only when the whole text has parsed.
 */
#include "screen_frame.h"

#include "file_access.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace formats {
namespace {

// Returns false so that a parser step can set the message and leave in one statement.
bool fail(std::string& error, int line, const std::string& reason) {
    error = "line " + std::to_string(line) + ": " + reason;
    return false;
}

// The next statement's tokens, skipping blank and comment lines; false at the end.
bool nextLine(std::istringstream& in, int& lineNumber, std::istringstream& tokens) {
    std::string line;
    while (std::getline(in, line)) {
        ++lineNumber;
        // getline cuts at the line feed only, so text with CR LF line ends leaves a carriage
        // return here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // str() replaces the text but not the state flags. Without clear(), the end-of-input flag
        // left by the previous line would make every extraction from this one fail.
        tokens.clear();
        tokens.str(line);
        return true;
    }
    return false;
}

// Tries to read one more word, so trailing blanks pass and anything else is refused. It consumes
// that word, so it has to be the last check on a line.
bool atEnd(std::istringstream& tokens) {
    std::string rest;
    return !(tokens >> rest);
}

bool parseVertex(std::istringstream& tokens, ScreenVertex& vertex) {
    // Read as int, because extraction into a uint8_t takes a single character instead of a number.
    // It also lets 256 be refused below, where a byte would wrap to 0.
    int colour[4];
    if (!(tokens >> vertex.x >> vertex.y >> vertex.z >> vertex.rhw >> colour[0] >> colour[1] >> colour[2] >>
          colour[3] >> vertex.u >> vertex.v))
        return false;
    for (int c : colour)
        if (c < 0 || c > 255) return false;
    vertex.colour = packColour(std::uint8_t(colour[0]), std::uint8_t(colour[1]), std::uint8_t(colour[2]),
                               std::uint8_t(colour[3]));
    return atEnd(tokens);
}

}  // namespace

std::string writeScreenFrame(const ScreenFrame& frame) {
    std::string out = "screen " + std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n";
    bool textured = true;
    char line[256];
    for (const ScreenDraw& draw : frame.draws) {
        // The first draw gets a texture line whatever its state, later ones only at a change:
        // atlas, atlas, none gives one "texture atlas" and one "texture none".
        if (draw.textured != textured || &draw == &frame.draws.front()) {
            textured = draw.textured;
            out += textured ? "texture atlas\n" : "texture none\n";
        }
        out += "draw " + std::to_string(draw.type) + " " + std::to_string(draw.vertices.size()) + "\n";
        for (const ScreenVertex& v : draw.vertices) {
            std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %d %d %d %d %.9g %.9g\n", v.x, v.y, v.z, v.rhw,
                          colourByte(v.colour, 0), colourByte(v.colour, 1), colourByte(v.colour, 2),
                          colourByte(v.colour, 3), v.u, v.v);
            out += line;
        }
    }
    return out;
}

bool parseScreenFrame(const std::string& text, ScreenFrame& frame, std::string& error) {
    std::istringstream in(text);
    std::istringstream tokens;
    // Makes the decimal point a full stop whatever the global locale is; the setting survives the
    // clear() and str() calls in nextLine.
    tokens.imbue(std::locale::classic());
    int lineNumber = 0;
    ScreenFrame result;
    bool textured = true;

    if (!nextLine(in, lineNumber, tokens)) return fail(error, lineNumber, "no screen statement");
    std::string keyword;
    if (!(tokens >> keyword) || keyword != "screen" || !(tokens >> result.width >> result.height) ||
        !atEnd(tokens) || result.width <= 0 || result.height <= 0)
        return fail(error, lineNumber, "expected 'screen <width> <height>' first");

    while (nextLine(in, lineNumber, tokens)) {
        tokens >> keyword;
        if (keyword == "texture") {
            std::string which;
            if (!(tokens >> which) || (which != "atlas" && which != "none") || !atEnd(tokens))
                return fail(error, lineNumber, "expected 'texture atlas' or 'texture none'");
            textured = which == "atlas";
        } else if (keyword == "draw") {
            ScreenDraw draw;
            // Signed, so that a count of -3 is read as it stands and refused; an unsigned type
            // would wrap it to a huge number.
            long count = -1;
            if (!(tokens >> draw.type >> count) || !atEnd(tokens) || count < 0)
                return fail(error, lineNumber, "expected 'draw <type> <count>'");
            if (draw.type != kPrimitiveTriangleList && draw.type != kPrimitiveTriangleStrip &&
                draw.type != kPrimitiveTriangleFan)
                return fail(error, lineNumber, "primitive type must be 3, 4 or 5");
            draw.textured = textured;
            // Vertices are added as their lines are read, with no space reserved from `count`, so
            // an overstated count ends in "missing vertex lines" rather than a huge allocation. A
            // count of 0 gives a draw without vertices.
            for (long i = 0; i < count; ++i) {
                ScreenVertex vertex{};
                if (!nextLine(in, lineNumber, tokens)) return fail(error, lineNumber, "missing vertex lines");
                if (!parseVertex(tokens, vertex))
                    return fail(error, lineNumber, "expected 'x y z rhw r g b a u v' with bytes 0..255");
                draw.vertices.push_back(vertex);
            }
            result.draws.push_back(std::move(draw));
        } else {
            // A second screen statement ends here too, since that keyword is accepted only before
            // this loop.
            return fail(error, lineNumber, "unknown statement '" + keyword + "'");
        }
    }
    frame = std::move(result);
    return true;
}

bool readScreenFrameFile(const std::string& path, ScreenFrame& frame, std::string& error) {
    std::vector<std::uint8_t> bytes;
    FileProblem problem = FileProblem::None;
    if (!readFileBytes(path, bytes, problem)) {
        error = "Cannot read " + path + ": " + describeFileProblem(problem, false) + ".";
        return false;
    }
    if (!parseScreenFrame(std::string(bytes.begin(), bytes.end()), frame, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace formats
