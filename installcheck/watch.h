#pragma once
// The watch: the one answer no file can give, what the game itself loads. It starts the
// game's executable that the file report named, as Explorer does (the game folder as the
// current folder), as a process it debugs, and records every library the game loads and
// unloads. Every exception is passed on to the game as unhandled, but the loader's first
// breakpoint, which only a debugger gets. Once no new library has loaded for kSettleTime (at
// most kLoadingLimit after the start), it reads every place of the game that each shipped
// plug-in it loaded changes (patch_sites.h), ends the game and waits for it to go, and
// reports.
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
// saw to `report`: how the start went, each .asi file the game loaded and from where, what
// became of each shipped plug-in (its changes in place, none and why, or another library's
// over them), each installed plug-in the game never loaded, any loaded twice, any loaded
// and unloaded again.
void watchGame(const FolderFacts& facts, Report& report, ConsoleOutput& out);

// After the file report of a double-click: offers the watch in one line and reads the
// answer, from the console or, when input is redirected, one line of it. True only for W
// (either case) and Enter; Enter alone, anything else or no input at all is false.
bool playerAsksForWatch(ConsoleOutput& out);

}  // namespace installcheck
