// Entry of every test driver library: the simulated host calls runHostedTests, which runs
// GoogleTest with the words that followed the driver's name on the host's command line.

#include <windows.h>

#include <gtest/gtest.h>

#include <shellapi.h>

extern "C" __declspec(dllexport) int runHostedTests() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    // words[0] is the host executable; from words[1] (the driver) on, GoogleTest's argv.
    int argc = count - 1;
    testing::InitGoogleTest(&argc, words + 1);
    const int result = RUN_ALL_TESTS();
    LocalFree(words);
    return result;
}
