#pragma once
// The watch: what the game itself loads as it starts. It starts the game's executable that
// the file report named, as Explorer does (the game folder as the current folder), as a
// process it debugs together with every process that one starts (a launcher's game), and
// records every library each loads and unloads. Every exception is passed on to the game
// as unhandled, but the loader's first breakpoint, which only a debugger gets. Once no new
// library has loaded for kSettleTime and no installed plug-in that a loader loads is still
// awaited (a loader may run late), or a library's start-up has not returned, or at most
// kLoadingLimit after the start, it reads the game (game_reading.h), ends every process of
// it and waits for them to go, and reports.
//
// The game is never left running: it is ended by the watch, by a Ctrl+C or the console
// window closing during the watch (a console handler), and with the check-up itself however
// that ends (a job object that ends its processes when it closes, and the debugger's own
// end). Nothing of the game's is written: it is ended while it starts, before any save.

#include "console_output.h"
#include "folder_facts.h"
#include "report.h"

namespace installcheck {

// In milliseconds.
constexpr unsigned long kSettleTime = 2000;
constexpr unsigned long kLoadingLimit = 20000;

// Whether the file report named an executable the watch can start.
bool canWatch(const FolderFacts& facts);

// Prints the line before the start through `out`, watches the game start and adds what it
// saw to `report`.
void watchGame(const FolderFacts& facts, Report& report, ConsoleOutput& out);

}  // namespace installcheck
