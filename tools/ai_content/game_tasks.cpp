/*
 * Checks a configuration's text tree for each time-manager task in kTasks, in table order. The
 * text is split into lines, and each line into whitespace-separated words. A task is found on the
 * first line that reads exactly "element <kind> <name>". For an aperiodic task, the more deeply
 * indented lines that follow it must also give a MaxCall above 0. The first failure returns,
 * either with a 1-based line number or with a message naming the missing task.
 */
#include "tools/ai_content/game_tasks.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace qfaicontent {
namespace {

// `without` is the consequence appended to the error message when the task fails its check.
struct Task {
    const char* kind;  // "Aperiodic" or "Periodic"
    const char* name;
    const char* without;
};

// Tasks are checked and reported in this order.
const Task kTasks[] = {
    {"Aperiodic", "CPathFinder::FindNextMove::ASTAR", "no path search is ever granted"},
    {"Aperiodic", "Tavo::CEntityManager::ComputeCommonInfo", "the soldiers' entity manager does not start"},
    {"Aperiodic", "CHideAgent::ComputeDestination", "the hide agent does not start"},
    {"Aperiodic", "CHideAgent::CheckPositionVisible", "the hide agent does not start"},
    {"Periodic", "CPathFinder::FindNextMove::CheckAccident", "blocked soldiers never replan"},
    {"Periodic", "CPathFinder::FindNextMove::NewSubGoal", "soldiers never take their next sub-goal"},
    {"Periodic", "CPathFinder::FindNextMove::Goto", "soldiers never head for their goal"},
    {"Periodic", "CAttackTeam::GetPosition", "no soldier ever gets an attack position"},
    {"Periodic", "CAttackTeam::GetPositionReInit", "the attack positions are never evaluated afresh"},
};

// Splits on any whitespace; a blank line yields no words.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Counts leading spaces only. Lines that are empty or all spaces never reach this function,
// because lines with no words are skipped first.
std::size_t Indent(const std::string& line) { return line.find_first_not_of(' '); }

}  // namespace

bool CheckGameTasks(const std::string& treeText, std::string* error) {
    std::vector<std::string> lines;
    std::istringstream in(treeText);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (const Task& task : kTasks) {
        bool found = false;
        // Stops at the first matching line, so any later duplicate is never examined.
        for (std::size_t i = 0; i < lines.size() && !found; ++i) {
            const std::vector<std::string> words = Words(lines[i]);
            // The line must have exactly three words; any extra word on it prevents a match.
            if (words.size() != 3 || words[0] != "element" || words[1] != task.kind || words[2] != task.name) continue;
            found = true;
            // A periodic task only has to be present.
            if (std::string(task.kind) != "Aperiodic") continue;
            // Its attributes: the lines indented deeper that follow it.
            const std::size_t depth = Indent(lines[i]);
            // The scan does not stop at a MaxCall line, so the last one found wins. For example,
            // "attribute MaxCall 3" followed by "attribute MaxCall 0" fails. Lines from nested,
            // more deeply indented elements are scanned too.
            bool calls = false;
            for (std::size_t j = i + 1; j < lines.size(); ++j) {
                const std::vector<std::string> child = Words(lines[j]);
                // Blank and '#' lines are skipped before the indentation check, so they never end
                // the element's block.
                if (child.empty() || child[0][0] == '#') continue;
                // The first line at the same or a shallower indentation ends the element's block.
                if (Indent(lines[j]) <= depth) break;
                if (child.size() == 3 && child[0] == "attribute" && child[1] == "MaxCall") {
                    // atoi returns 0 for a non-numeric value, which makes the check fail.
                    calls = std::atoi(child[2].c_str()) > 0;
                }
            }
            if (!calls) {
                *error = "line " + std::to_string(i + 1) + ": the aperiodic task \"" + task.name +
                         "\" needs a MaxCall above 0, or " + task.without;
                return false;
            }
        }
        // The first letter of the kind picks the wording, "aperiodic" or "periodic".
        if (!found) {
            *error = std::string("the time manager lacks the ") + (task.kind[0] == 'A' ? "aperiodic" : "periodic") +
                     " task \"" + task.name + "\": without it " + task.without;
            return false;
        }
    }
    return true;
}

}  // namespace qfaicontent
