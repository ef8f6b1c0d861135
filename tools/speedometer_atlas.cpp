// speedometer_atlas: draws the speedometer's atlas, and runs the reskin commands
// (reskin/commands.h: pack, unpack, preview and the drop form) on any 1024 x 512 atlas.
//
//   speedometer_atlas draw <atlas.png> [--font <file.ttf>]
//   speedometer_atlas cells <atlas.png> <picture.png>   (the atlas with its cells marked)
//   speedometer_atlas pack | unpack | preview ...
//
// draw needs cairo and the DejaVu Sans Bold font; a build without them (ATLAS_DRAWING OFF)
// has the reskin commands only.

#include <cstdio>
#include <string>
#include <vector>

#include "atlas_cells.h"
#include "atlas_png.h"
#include "commands.h"
#include "output_file.h"
#include "png_file.h"

#ifdef ATLAS_DRAWING
#include "atlas_art.h"
#endif

namespace {

constexpr char kProgram[] = "speedometer_atlas";
constexpr char kDrawUsage[] = "draw <atlas.png> [--font <file.ttf>]";
constexpr char kCellsUsage[] = "cells <atlas.png> <picture.png>";

class StandardPrinter : public reskin::Printer {
public:
    void out(const std::string& line) override { std::printf("%s\n", line.c_str()); }
    void error(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
};

int cells(const std::string& atlasPath, const std::string& picturePath, reskin::Printer& printer) {
    std::string error;
    formats::RgbaImage atlas;
    if (!reskin::checkOutputFile(picturePath, {atlasPath}, error) || !reskin::readAtlasPng(atlasPath, atlas, error)) {
        printer.error(error);
        return reskin::kExitFailed;
    }
    std::vector<reskin::OutputFile> outputs{
        reskin::OutputFile(picturePath, formats::encodePng(tools::markAtlasCells(atlas), false))};
    if (!reskin::writeOutputFiles(outputs, error)) {
        printer.error(error);
        return reskin::kExitFailed;
    }
    printer.out(reskin::wroteLine(outputs[0], "the cells of " + atlasPath + " marked, 1024 x 512 pixels"));
    return reskin::kExitDone;
}

#ifdef ATLAS_DRAWING
int draw(const std::string& atlasPath, const std::string& font, reskin::Printer& printer) {
    std::string error;
    formats::RgbaImage atlas;
    if (!reskin::checkOutputFile(atlasPath, {font}, error) || !tools::drawSpeedometerAtlas(font, atlas, error)) {
        printer.error(error);
        return reskin::kExitFailed;
    }
    std::vector<reskin::OutputFile> outputs{reskin::OutputFile(atlasPath, formats::encodePng(atlas, true))};
    if (!reskin::writeOutputFiles(outputs, error)) {
        printer.error(error);
        return reskin::kExitFailed;
    }
    printer.out(reskin::wroteLine(outputs[0], "the atlas, " + std::to_string(atlas.width) + " x " +
                                                  std::to_string(atlas.height) + " texels"));
    return reskin::kExitDone;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    StandardPrinter printer;
    if (!arguments.empty() && arguments[0] == "cells") {
        if (arguments.size() == 3) return cells(arguments[1], arguments[2], printer);
        printer.error(std::string("usage: ") + kProgram + " " + kCellsUsage);
        return reskin::kExitRefused;
    }
#ifdef ATLAS_DRAWING
    if (!arguments.empty() && arguments[0] == "draw") {
        if (arguments.size() == 2) return draw(arguments[1], ATLAS_FONT, printer);
        if (arguments.size() == 4 && arguments[2] == "--font") return draw(arguments[1], arguments[3], printer);
        printer.error(std::string("usage: ") + kProgram + " " + kDrawUsage);
        return reskin::kExitRefused;
    }
    return reskin::runReskinCommand(arguments, kProgram, printer, {kDrawUsage, kCellsUsage});
#else
    return reskin::runReskinCommand(arguments, kProgram, printer, {kCellsUsage});
#endif
}
