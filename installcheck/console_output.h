#pragma once
// Lines of text for the player: through the console's own wide-character output when the
// stream is a console window, as UTF-8 when it is redirected to a file or a pipe.

#include <string>

namespace installcheck {

class ConsoleOutput {
public:
    // `stream` is STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
    explicit ConsoleOutput(unsigned long stream);

    void line(const std::wstring& text);

private:
    void* handle_;
    bool isConsole_;
};

// Whether the console was made for this process alone (started from Explorer), so that
// its window closes as soon as the program ends.
bool consoleIsOwn();

// Asks for Enter and waits for it on the console; returns at once without a console input.
void waitForEnter(ConsoleOutput& output);

}  // namespace installcheck
