#pragma once
// After the file report of a double-click: the offer of the two ways to see the game
// itself, the watch or the reading of the player's own start.

#include "console_output.h"

namespace installcheck {

enum class PlayChoice {
    Close,       // Enter alone, anything else, or no input
    Watch,       // W: start the game for a few seconds
    ReadOwnStart,  // R: wait for the player to start the game, then read it
};

// Offers both in one line and reads the answer, from the console or, when input is
// redirected, one line of it; W and R in either case.
PlayChoice askForAPlayCheck(ConsoleOutput& out);

}  // namespace installcheck
