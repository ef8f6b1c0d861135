// sa-plugins-check.exe as a player starts it around the watch: double-clicked, it offers the
// watch after the file report and starts nothing without that choice; ended while it
// watches, it ends the game too. A driver of its own, so that it runs beside the watch's
// cases.

#include "check_fixture.h"
#include "watch_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Double-clicked (a console of its own, no --no-pause): after the file report it offers the
// watch in one line, and starts nothing unless the answer is W.
TEST(WatchOffer, StartsNothingWithoutTheChoice) {
    GameFolder game;
    installForWatch(game);
    for (const std::string& answer : {std::string(""), std::string("\r\n"), std::string("x\r\n"),
                                      std::string("watch\r\n")}) {
        SCOPED_TRACE("answer " + answer);
        RunningProgram program(kCheckProgram, folderArgument(game.path()), answer);
        const CheckRun run = program.finish();
        ASSERT_TRUE(run.finished) << printed(run);
        EXPECT_EQ(run.exitCode, 0u) << printed(run);
        ASSERT_FALSE(run.lines.empty());
        // The offer is the last line: then the window closes, without asking for Enter again.
        EXPECT_EQ(run.lines.back(), kOffer) << printed(run);
        EXPECT_FALSE(printsLine(run, kStarting)) << printed(run);
        const std::vector<DWORD> left = processesIn(game.path());
        EXPECT_TRUE(left.empty()) << "the game still runs";
        endLeftovers(left);
    }
}

TEST(WatchOffer, WAndEnterStartTheWatch) {
    GameFolder game;
    installForWatch(game);
    for (const std::string& answer : {std::string("W\r\n"), std::string("w\n")}) {
        SCOPED_TRACE("answer " + answer);
        RunningProgram program(kCheckProgram, folderArgument(game.path()), answer);
        const CheckRun run = program.finish();
        ASSERT_TRUE(run.finished) << printed(run);
        EXPECT_EQ(run.exitCode, 0u) << printed(run);
        const auto offer = std::find(run.lines.begin(), run.lines.end(), kOffer);
        const auto starting = std::find(run.lines.begin(), run.lines.end(), kStarting);
        ASSERT_NE(offer, run.lines.end()) << printed(run);
        EXPECT_GT(starting, offer) << printed(run);
        EXPECT_TRUE(printsLine(run, kSettled)) << printed(run);
        for (const std::wstring& line : everyPluginInPlace()) EXPECT_TRUE(printsLine(run, line)) << printed(run);
        // The file report's verdict, then the one over both, last (it would then wait for
        // Enter, which it asks for only from a console input).
        EXPECT_EQ(countLinesStartingWith(run, kNoProblems), 2) << printed(run);
        EXPECT_EQ(run.lines.back(), kNoProblems) << printed(run);
        const std::vector<DWORD> left = processesIn(game.path());
        EXPECT_TRUE(left.empty()) << "the game still runs";
        endLeftovers(left);
    }
}

// Ctrl+C in the check-up's window during the watch ends the game too; so does the check-up
// ending in any other way, killed outright among them.
TEST(Watch, EndingTheCheckUpEndsTheGame) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "Ctrl+C");
        GameFolder game;
        installForWatch(game);
        RunningProgram program(kCheckProgram, L"--watch --no-pause " + folderArgument(game.path()), "");
        const DWORD deadline = GetTickCount() + 30000;
        while (processesIn(game.path()).empty() && GetTickCount() < deadline) Sleep(20);
        ASSERT_FALSE(processesIn(game.path()).empty()) << "the game did not start";
        if (killed) {
            TerminateProcess(program.handle(), 9);
        } else {
            const CheckRun pressed =
                runProgram(binaryFile("watch_ctrl_c.exe"), std::to_wstring(program.id()));
            ASSERT_EQ(pressed.exitCode, 0u) << "Ctrl+C was not sent";
        }
        const CheckRun run = program.finish(10000);
        ASSERT_TRUE(run.finished) << printed(run);
        EXPECT_EQ(countLinesStartingWith(run, L"Verdict"), 0) << "the watch ran to its end\n" << printed(run);
        const DWORD gone = GetTickCount() + 5000;
        while (!processesIn(game.path()).empty() && GetTickCount() < gone) Sleep(20);
        const std::vector<DWORD> left = processesIn(game.path());
        EXPECT_TRUE(left.empty()) << "the game still runs";
        endLeftovers(left);
    }
}

}  // namespace
