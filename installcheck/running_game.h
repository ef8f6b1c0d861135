#pragma once
// The reading of a running game: the game the player started, however it was started
// (Steam, a shortcut, a launcher, a mod manager). It finds the game's processes, opens each
// with the rights to look and read only, and tells the same lines the watch does
// (game_reading.h), the folder the game was started in among them. It changes nothing and
// leaves the game running, never paused.

#include "console_output.h"
#include "folder_facts.h"
#include "report.h"

#include <string>
#include <vector>

namespace installcheck {

struct RunningGame {
    unsigned long id = 0;
    std::wstring path;  // of its executable; empty when Windows does not say
};

// The running processes of gta_sa.exe, gta-sa.exe and of any program that has one of the
// shipped plug-ins loaded; with `folder` (full, ending in '\') only those whose executable
// lies in it or that loaded a plug-in from it.
std::vector<RunningGame> findRunningGames(const std::wstring& folder);

// Reads each game and adds what it found to `report`.
void readRunningGames(const std::vector<RunningGame>& games, const FolderFacts& facts, Report& report);

// Waits for a game to start (a look every half second, no debugger), then until it has
// loaded no new library for a few seconds, and prints what it does through `out`; Enter
// on the console ends either wait. Returns the games found, a game already running at
// once; none when none started within kStartWait.
std::vector<RunningGame> waitForRunningGame(const std::wstring& folder, ConsoleOutput& out);

// In milliseconds.
constexpr unsigned long kStartWait = 600000;

}  // namespace installcheck
