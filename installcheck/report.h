#pragma once
// The players' report: one line per finding, marked OK, NOTE or PROBLEM, every PROBLEM with
// what to do, and a verdict at the end.

#include <string>
#include <vector>

namespace installcheck {

enum class Level { Ok, Note, Problem };

struct Finding {
    Level level;
    std::wstring text;  // one line, without its mark
};

class Report {
public:
    void ok(const std::wstring& text) { findings_.push_back({Level::Ok, text}); }
    void note(const std::wstring& text) { findings_.push_back({Level::Note, text}); }
    // `what` is wrong; `toDo` says, in one sentence, what the player does about it.
    void problem(const std::wstring& what, const std::wstring& toDo) {
        findings_.push_back({Level::Problem, what + L" " + toDo});
    }

    // Moves the problems found from the finding `from` on before all other findings, each
    // keeping its order.
    void bringProblemsToFront(std::size_t from);

    const std::vector<Finding>& findings() const { return findings_; }
    int problemCount() const;

private:
    std::vector<Finding> findings_;
};

// The finding as printed: its mark padded to one width, then its text.
std::wstring findingLine(const Finding& finding);

// The last line: how many problems, and what to do next.
std::wstring verdictLine(const Report& report);

}  // namespace installcheck
