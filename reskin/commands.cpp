#include "commands.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "atlas_png.h"
#include "file_access.h"
#include "output_file.h"
#include "png_file.h"
#include "preview_frames.h"
#include "rasteriser.h"
#include "screen_frame.h"
#include "texture_dictionary.h"

namespace reskin {

namespace {

using formats::RgbaImage;

// Stored in the dictionary as the name of its texture, whatever the atlas or the output file is
// called.
constexpr const char* kTextureName = "speedometer";
constexpr const char* kDictionaryName = "speedometer.txd";
constexpr const char* kPreviewSuffix = "-preview.png";

// The preview's background and the corner it keeps: those of the README's dial pictures.
constexpr Background kPreviewBackground{0x80, 0x80, 0x80};
// The rectangle ends at 1536 + 384 = 1920 and 720 + 360 = 1080, the bottom right corner of a 1920
// x 1080 screen. The message in drawPreview names that size, so both change together.
constexpr int kPreviewLeft = 1536, kPreviewTop = 720, kPreviewWidth = 384, kPreviewHeight = 360;
// These two stay text because they take the same parsing as typed options. They must name a state
// among the built-in frames: a dropped .png is previewed with them, and without a matching frame
// it is refused before it is packed.
constexpr const char* kDefaultSpeed = "0.5";
constexpr const char* kDefaultGear = "3";

int usage(const std::string& program, const std::vector<std::string>& otherCommands, Printer& printer) {
    for (const std::string& line : reskinUsage(program, otherCommands)) printer.error(line);
    return kExitRefused;
}

// Prints the message and hands back the code, so a caller can end in one return statement. This
// one is for work that went wrong on the way, while refused() is for a request that cannot be met
// as it was typed.
int failed(Printer& printer, const std::string& error) {
    printer.error(error);
    return kExitFailed;
}

int refused(Printer& printer, const std::string& error) {
    printer.error(error);
    return kExitRefused;
}

std::string atlasSize(const RgbaImage& image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height) + " texels";
}

std::string lowerCase(std::string text) {
    // std::tolower is undefined for negative values other than EOF, and the bytes of a non-ASCII
    // UTF-8 name are negative where char is signed; hence the cast.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A file beside `path`: `name` in the same folder.
std::string besideFile(const std::string& path, const std::string& name) {
    // A bare file name has an empty parent path, so the result is then `name` alone, relative to
    // the current folder.
    const std::filesystem::path folder = formats::pathFromUtf8(path).parent_path();
    return formats::utf8FromPath(folder / formats::pathFromUtf8(name));
}

// Speed and gear are kept as typed until previewFrame parses them, so its messages can quote the
// user's own words.
struct PreviewRequest {
    std::string speed = kDefaultSpeed;
    std::string gear = kDefaultGear;
    std::string folder;  // empty: the frames built into the tool
};

// The frame of the request, or the exit code and message of one that has none.
const PreviewFrame* previewFrame(const PreviewRequest& request, std::vector<PreviewFrame>& frames, Printer& printer,
                                 int& exitCode) {
    double speed = 0;
    int gear = 0;
    // Set ahead for the refusals below; only the case without frames changes it. It still holds
    // this value when a frame is found, so callers may use it only after a null result.
    exitCode = kExitRefused;
    if (!parseSpeed(request.speed, speed)) {
        refused(printer, "--speed takes a number, such as 0.5; not " + request.speed + ". " + kNothingWritten);
        return nullptr;
    }
    if (!parseGear(request.gear, gear)) {
        refused(printer, "--gear takes a whole number from 0 to 255, such as 3; not " + request.gear + ". " +
                             kNothingWritten);
        return nullptr;
    }
    std::string error;
    if (request.folder.empty()) frames = builtInPreviewFrames();
    // A folder that cannot be listed and one that holds no frames end in the same message.
    if (!request.folder.empty() && (!listPreviewFrames(request.folder, frames, error) || frames.empty())) {
        exitCode = kExitFailed;
        failed(printer, "no recorded frames in " + request.folder +
                            ". The preview draws frames recorded from the real plug-in: without --frames those "
                            "built into the tool, and from a folder named with --frames its files named "
                            "speed-<speed>-gear-<gear>.frame. " +
                            kNothingWritten);
        return nullptr;
    }
    // The frame is looked up in the caller's vector, which must therefore stay alive and unchanged
    // for as long as the result is used.
    const PreviewFrame* frame = findPreviewFrame(frames, speed, gear);
    if (!frame)
        refused(printer, "no frame is recorded at speed " + request.speed + " in gear " + request.gear +
                             ". The preview can show " + describePreviewStates(frames) + ". " + kNothingWritten);
    return frame;
}

// The preview picture of `atlas` in `frame`, or false with the reason.
bool drawPreview(const PreviewFrame& frame, const RgbaImage& atlas, std::vector<std::uint8_t>& png,
                 std::string& error) {
    formats::ScreenFrame screenFrame;
    if (!loadPreviewFrame(frame, screenFrame, error)) {
        error += " " + std::string(kNothingWritten);
        return false;
    }
    const RgbaImage screen = rasteriseFrame(screenFrame, atlas, kPreviewBackground);
    // Guards the crop below, whose rectangle must lie inside the screen. Only a smaller screen is
    // refused: one of 2560 x 1440 passes, and the same fixed rectangle is cut from it.
    if (screen.width < kPreviewLeft + kPreviewWidth || screen.height < kPreviewTop + kPreviewHeight) {
        error = frame.path + ": the screen is smaller than 1920 x 1080. " + kNothingWritten;
        return false;
    }
    png = formats::encodePng(formats::cropImage(screen, kPreviewLeft, kPreviewTop, kPreviewWidth, kPreviewHeight),
                             false);
    return true;
}

std::string previewWhat(const PreviewFrame& frame, const std::string& atlasPath) {
    return "the dial at speed " + frame.speed + " in gear " + std::to_string(frame.gear) + " with " + atlasPath +
           ", " + std::to_string(kPreviewWidth) + " x " + std::to_string(kPreviewHeight) + " pixels";
}

// Shared by pack and packDropped, so a typed and a dropped atlas give the same dictionary.
std::vector<std::uint8_t> dictionaryOf(const RgbaImage& atlas) {
    return formats::writeTextureDictionary(kTextureName, atlas);
}

// Writes the one output of a command and says so.
int writeOne(const std::string& path, std::vector<std::uint8_t> bytes, const std::string& what, Printer& printer) {
    std::vector<OutputFile> outputs{OutputFile(path, std::move(bytes))};
    std::string error;
    if (!writeOutputFiles(outputs, error)) return failed(printer, error);
    printer.out(wroteLine(outputs[0], what));
    return kExitDone;
}

int pack(const std::string& atlasPath, const std::string& dictionaryPath, Printer& printer) {
    std::string error;
    RgbaImage atlas;
    if (!checkOutputFile(dictionaryPath, {atlasPath}, error) || !readAtlasPng(atlasPath, atlas, error))
        return failed(printer, error);
    return writeOne(dictionaryPath, dictionaryOf(atlas),
                    "the texture dictionary of " + atlasPath + ", " + atlasSize(atlas), printer);
}

int unpack(const std::string& dictionaryPath, const std::string& pngPath, Printer& printer) {
    std::string error;
    formats::DictionaryTexture texture;
    if (!checkOutputFile(pngPath, {dictionaryPath}, error) || !readDictionaryFile(dictionaryPath, texture, error))
        return failed(printer, error);
    return writeOne(pngPath, formats::encodePng(texture.image, true),
                    "the atlas of " + dictionaryPath + ", " + atlasSize(texture.image), printer);
}

int preview(const std::string& atlasPath, const std::string& picturePath, const PreviewRequest& request,
            Printer& printer) {
    std::vector<PreviewFrame> frames;
    int exitCode = kExitDone;
    const PreviewFrame* frame = previewFrame(request, frames, printer, exitCode);
    if (!frame) return exitCode;
    std::vector<std::string> inputs{atlasPath};
    if (!frame->path.empty()) inputs.push_back(frame->path);
    std::string error;
    RgbaImage atlas;
    std::vector<std::uint8_t> png;
    if (!checkOutputFile(picturePath, inputs, error) || !readAtlasPng(atlasPath, atlas, error) ||
        !drawPreview(*frame, atlas, png, error))
        return failed(printer, error);
    return writeOne(picturePath, std::move(png), previewWhat(*frame, atlasPath), printer);
}

// Whether the speedometer.txd beside a dropped picture is what an earlier drop of a picture
// of that name wrote: a dictionary as this tool writes it, drawn in `frame` as the preview
// beside it shows. Only then may a new one replace it without a copy kept; one that is the
// new one already loses nothing either.
bool writtenByEarlierDrop(const std::string& dictionaryPath, const std::string& picturePath,
                          const PreviewFrame& frame, const std::vector<std::uint8_t>& dictionary) {
    std::vector<std::uint8_t> earlier, earlierPreview, preview;
    formats::FileProblem problem = formats::FileProblem::None;
    if (!formats::readFileBytes(dictionaryPath, earlier, problem)) return false;
    if (earlier == dictionary) return true;
    formats::DictionaryTexture texture;
    std::string error;
    return formats::readTextureDictionary(earlier.data(), earlier.size(), texture, error) &&
           dictionaryOf(texture.image) == earlier && formats::readFileBytes(picturePath, earlierPreview, problem) &&
           drawPreview(frame, texture.image, preview, error) && preview == earlierPreview;
}

// The first of speedometer-backup.txd, speedometer-backup-2.txd ... beside `path` that is free.
std::string freeBackupName(const std::string& path) {
    const std::filesystem::path original = formats::pathFromUtf8(path);
    const std::string stem = formats::utf8FromPath(original.stem()) + "-backup";
    const std::string extension = formats::utf8FromPath(original.extension());
    for (int number = 1;; ++number) {
        const std::string name = stem + (number == 1 ? "" : "-" + std::to_string(number)) + extension;
        const std::string candidate = besideFile(path, name);
        std::error_code failure;
        if (!std::filesystem::exists(std::filesystem::symlink_status(formats::pathFromUtf8(candidate), failure)))
            return candidate;
    }
}

// A .png dropped onto the tool: its dictionary and its preview, both beside it, both or
// neither; an earlier speedometer.txd there that an earlier drop of this picture did not
// write is kept under a backup name.
int packDropped(const std::string& atlasPath, Printer& printer) {
    const std::string dictionaryPath = besideFile(atlasPath, kDictionaryName);
    const std::string picturePath =
        besideFile(atlasPath, formats::utf8FromPath(formats::pathFromUtf8(atlasPath).stem()) + kPreviewSuffix);
    std::vector<PreviewFrame> frames;
    int exitCode = kExitDone;
    const PreviewFrame* frame = previewFrame(PreviewRequest{}, frames, printer, exitCode);
    if (!frame) return exitCode;
    std::string error;
    RgbaImage atlas;
    std::vector<std::uint8_t> png;
    if (!checkOutputFile(dictionaryPath, {atlasPath}, error, Invocation::Drop) ||
        !checkOutputFile(picturePath, {atlasPath}, error, Invocation::Drop) || !readAtlasPng(atlasPath, atlas, error) ||
        !drawPreview(*frame, atlas, png, error))
        return failed(printer, error);
    std::vector<OutputFile> outputs{OutputFile(dictionaryPath, dictionaryOf(atlas)),
                                    OutputFile(picturePath, std::move(png))};
    std::error_code failure;
    if (std::filesystem::exists(formats::pathFromUtf8(dictionaryPath), failure) &&
        !writtenByEarlierDrop(dictionaryPath, picturePath, *frame, outputs[0].bytes))
        outputs[0].keepEarlierAs = freeBackupName(dictionaryPath);
    if (!writeOutputFiles(outputs, error, Invocation::Drop)) return failed(printer, error);
    const std::string& backup = outputs[0].keepEarlierAs;
    if (!backup.empty()) {
        outputs[0].replaced = false;
        printer.out("Kept the earlier " + dictionaryPath + " as " + backup + ": it was not packed from " +
                    formats::utf8FromPath(formats::pathFromUtf8(atlasPath).filename()) + " by this tool.");
    }
    printer.out(wroteLine(outputs[0], "the texture dictionary of " + atlasPath + ", " + atlasSize(atlas)));
    printer.out(wroteLine(outputs[1], previewWhat(*frame, atlasPath)));
    printer.out("Look at " + picturePath + "; once the dial looks right, copy " + kDictionaryName +
                " into the models folder of the game, beside the other .txd files there.");
    return kExitDone;
}

// A .txd dropped onto the tool: its atlas beside it, never over a picture already there.
int unpackDropped(const std::string& dictionaryPath, Printer& printer) {
    const std::string pngPath =
        besideFile(dictionaryPath, formats::utf8FromPath(formats::pathFromUtf8(dictionaryPath).stem()) + ".png");
    std::error_code failure;
    // The error_code overload does not throw: when the query itself fails it returns false, and
    // unpack goes on to its own check of the path. The typed unpack command does not pass through
    // this test.
    if (std::filesystem::exists(formats::pathFromUtf8(pngPath), failure))
        return failed(printer, cannotWriteMessage(pngPath, "it exists already, and unpacking would replace it",
                                                  "Move or rename it first, then unpack again."));
    const int exitCode = unpack(dictionaryPath, pngPath, printer);
    if (exitCode == kExitDone)
        printer.out("Edit " + pngPath + " in an image editor that keeps transparency, at the same size, then pack it.");
    return exitCode;
}

// What a picture saved in another format is, by its extension, for the advice to save it as PNG.
const char* pictureKind(const std::string& extension) {
    struct Kind {
        const char* extension;
        const char* kind;
    };
    static const Kind kinds[] = {
        {".psd", "a Photoshop file"}, {".psb", "a Photoshop file"}, {".xcf", "a GIMP file"},
        {".kra", "a Krita file"},     {".pdn", "a Paint.NET file"}, {".jpg", "a JPEG picture"},
        {".jpeg", "a JPEG picture"},  {".bmp", "a BMP picture"},    {".tga", "a TGA picture"},
        {".gif", "a GIF picture"},    {".webp", "a WebP picture"},  {".tif", "a TIFF picture"},
        {".tiff", "a TIFF picture"},  {".dds", "a DDS texture"},
    };
    for (const Kind& kind : kinds)
        if (extension == kind.extension) return kind.kind;
    return nullptr;
}

int dropped(const std::string& path, Printer& printer) {
    const std::string extension = lowerCase(formats::utf8FromPath(formats::pathFromUtf8(path).extension()));
    if (extension == ".png") return packDropped(path, printer);
    if (extension == ".txd") return unpackDropped(path, printer);
    if (const char* kind = pictureKind(extension)) {
        printer.error("Cannot use " + path + ": it is " + kind + ", and the tool packs PNG pictures. Open it in "
                      "your image editor, save it as PNG with transparency (keeping the size, 1024 x 512), and "
                      "drop the .png file. " + kNothingWritten);
        return kExitRefused;
    }
    printer.error("Cannot use " + path + ": it is neither an atlas (.png) to pack nor a texture dictionary (.txd) "
                  "to unpack. " + kNothingWritten);
    return kExitRefused;
}

// Whether `word` is one of the commands, the program's own among them.
bool isCommand(const std::string& word, const std::vector<std::string>& otherCommands) {
    if (word == "pack" || word == "unpack" || word == "preview") return true;
    for (const std::string& command : otherCommands)
        if (command.compare(0, word.size() + 1, word + " ") == 0) return true;
    return false;
}

}  // namespace

// The tool's other commands are listed ahead of these.
std::vector<std::string> reskinUsage(const std::string& program, const std::vector<std::string>& otherCommands) {
    std::vector<std::string> commands = otherCommands;
    commands.insert(commands.end(), {
        "pack <atlas.png> <speedometer.txd>",
        "unpack <speedometer.txd> <atlas.png>",
        "preview <atlas.png> <picture.png> [--speed S] [--gear G] [--frames <folder>]",
        "<atlas.png>        (packs it into speedometer.txd and previews it, both beside it)",
        "<speedometer.txd>  (unpacks it into a .png beside it)",
    });
    std::vector<std::string> lines;
    // Only the first line finds `lines` empty and gets the "usage: " prefix; the others get seven
    // spaces, the same width, so the commands line up.
    for (const std::string& command : commands)
        lines.push_back((lines.empty() ? "usage: " : "       ") + program + " " + command);
    return lines;
}

int runReskinCommand(const std::vector<std::string>& arguments, const std::string& program, Printer& printer,
                     const std::vector<std::string>& otherCommands) {
    if (arguments.size() == 1 && !arguments[0].empty() && arguments[0][0] != '-')
        return dropped(arguments[0], printer);
    // Several files dropped at once arrive as several arguments, none a command.
    if (arguments.size() > 1 && !arguments[0].empty() && arguments[0][0] != '-' &&
        !isCommand(arguments[0], otherCommands)) {
        printer.error("Cannot use " + std::to_string(arguments.size()) + " files at once: drop one picture at a "
                      "time (or one speedometer.txd). " + kNothingWritten);
        return kExitRefused;
    }
    if (arguments.size() < 3) return usage(program, otherCommands, printer);
    const std::string& command = arguments[0];
    if (command == "pack" && arguments.size() == 3) return pack(arguments[1], arguments[2], printer);
    if (command == "unpack" && arguments.size() == 3) return unpack(arguments[1], arguments[2], printer);
    if (command == "preview" && arguments.size() % 2 == 1) {
        PreviewRequest request;
        for (std::size_t i = 3; i + 1 < arguments.size(); i += 2) {
            const std::string& option = arguments[i];
            if (option == "--speed") request.speed = arguments[i + 1];
            else if (option == "--gear") request.gear = arguments[i + 1];
            else if (option == "--frames") request.folder = arguments[i + 1];
            else return usage(program, otherCommands, printer);
        }
        return preview(arguments[1], arguments[2], request, printer);
    }
    return usage(program, otherCommands, printer);
}

}  // namespace reskin
