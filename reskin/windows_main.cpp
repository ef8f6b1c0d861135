// speedometer-atlas.exe: the reskin commands (commands.h) on Windows. A file dropped onto
// it in Explorer arrives as its one argument; started that way, with a console window of
// its own, it waits for Enter before the window closes, so that the player can read what
// it wrote or what is wrong.

#include "commands.h"
#include "console_output.h"
#include "settings_file.h"

#include <windows.h>

#include <exception>
#include <string>
#include <vector>

namespace {

constexpr char kProgram[] = "speedometer-atlas.exe";

class ConsolePrinter : public reskin::Printer {
public:
    ConsolePrinter() : out_(STD_OUTPUT_HANDLE), errors_(STD_ERROR_HANDLE) {}
    void out(const std::string& line) override { out_.line(gaitwise::wideFromUtf8(line)); }
    void error(const std::string& line) override { errors_.line(gaitwise::wideFromUtf8(line)); }
    installcheck::ConsoleOutput& console() { return out_; }

private:
    installcheck::ConsoleOutput out_;
    installcheck::ConsoleOutput errors_;
};

int run(const std::vector<std::string>& arguments, ConsolePrinter& printer) {
    if (arguments.empty()) {
        printer.out(std::string("Drop your atlas (a .png of 1024 x 512) onto ") + kProgram +
                    " to pack it into speedometer.txd, with a preview picture beside it; drop a speedometer.txd "
                    "onto it to unpack it into a .png.");
        printer.out("");
        for (const std::string& line : reskin::reskinUsage(kProgram)) printer.out(line);
        return reskin::kExitRefused;
    }
    return reskin::runReskinCommand(arguments, kProgram, printer);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    ConsolePrinter printer;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(gaitwise::utf8FromWide(argv[i]));
    int result = reskin::kExitFailed;
    try {
        result = run(arguments, printer);
    } catch (const std::exception& error) {
        printer.error(std::string("The command stopped early: ") + error.what());
    }
    if (installcheck::consoleIsOwn()) installcheck::waitForEnter(printer.console());
    return result;
}
