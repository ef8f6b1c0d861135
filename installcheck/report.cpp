#include "report.h"

namespace installcheck {

void Report::bringProblemsToFront(std::size_t from) {
    std::vector<Finding> problems, rest;
    for (std::size_t i = 0; i < findings_.size(); ++i) {
        (i >= from && findings_[i].level == Level::Problem ? problems : rest).push_back(findings_[i]);
    }
    problems.insert(problems.end(), rest.begin(), rest.end());
    findings_ = std::move(problems);
}

int Report::problemCount() const {
    int count = 0;
    for (const Finding& finding : findings_) count += finding.level == Level::Problem;
    return count;
}

std::wstring findingLine(const Finding& finding) {
    switch (finding.level) {
    case Level::Ok: return L"OK       " + finding.text;
    case Level::Note: return L"NOTE     " + finding.text;
    // Breaks to the return below, so a value outside the enum would also print as PROBLEM.
    case Level::Problem: break;
    }
    return L"PROBLEM  " + finding.text;
}

std::wstring verdictLine(const Report& report) {
    const int problems = report.problemCount();
    if (problems == 0) return L"Verdict: no problems found.";
    // 1 gives "1 problem found.", 2 gives "2 problems found."
    return L"Verdict: " + std::to_wstring(problems) + (problems == 1 ? L" problem" : L" problems") +
           L" found. Fix the lines marked PROBLEM, then run this check again.";
}

}  // namespace installcheck
