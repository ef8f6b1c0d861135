#pragma once
// Programs the tests start as a player would, their output captured, and the folders the
// tests lay out for them.

#include <functional>
#include <string>
#include <vector>

namespace sim {

struct ProgramRun {
    unsigned long exitCode = 0;
    std::vector<std::wstring> lines;  // its standard output and error, as UTF-8, split at LF
    bool finished = false;            // false when it was ended after the time limit
};

// Runs `program` with `arguments` (appended to its quoted path), its standard output and
// error captured and no console input, started with `creationFlags`; gives up (and ends it)
// after 60 s. `prepare`, when given, is handed the process handle before it runs its first
// instruction.
ProgramRun runProgram(const std::wstring& program, const std::wstring& arguments, unsigned long creationFlags,
                      const std::function<void(void* process)>& prepare = {});

// `output` (UTF-8) as lines: split at LF, a CR before it dropped.
std::vector<std::wstring> linesOf(const std::string& output);

// Deletes `folder` (a path ending in '\') with everything in it.
void removeTree(const std::wstring& folder);

}  // namespace sim
