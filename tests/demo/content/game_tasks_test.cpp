/*
 * Checks that the game's AI tree file passes CheckGameTasks and that removing any one task it
 * lists makes the check fail with that task's name in quotes. It also checks that setting MaxCall
 * to zero is refused with an error that points to a line.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tools/ai_content/game_tasks.h"

namespace {

std::string GameTreeSource() {
    std::ifstream in(std::string(QF_DEMO_DIR) + "/content/ai/skirmhold.tree", std::ios::binary);
    EXPECT_TRUE(in.good());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text without the line naming the task.
std::string Without(const std::string& text, const std::string& task) {
    // The match needs a space before the name and a newline after it, so a longer name that only
    // starts with the task's name is not cut.
    const std::size_t at = text.find(" " + task + "\n");
    if (at == std::string::npos) return text;
    // If no newline comes before the match, rfind returns npos, and npos + 1 wraps to 0, so a task
    // on the first line is cut from the start of the text.
    const std::size_t begin = text.rfind('\n', at) + 1;
    return text.substr(0, begin) + text.substr(at + task.size() + 2);
}

TEST(AiContentTasks, TheGameConfigurationHasEveryTaskTheGamesClassesAskForAndAMissingOneIsNamed) {
    const std::string tree = GameTreeSource();
    std::string error;
    ASSERT_TRUE(qfaicontent::CheckGameTasks(tree, &error)) << error;
    for (const char* task : {"CPathFinder::FindNextMove::ASTAR", "Tavo::CEntityManager::ComputeCommonInfo",
                             "CHideAgent::ComputeDestination", "CHideAgent::CheckPositionVisible",
                             "CPathFinder::FindNextMove::CheckAccident", "CPathFinder::FindNextMove::NewSubGoal",
                             "CPathFinder::FindNextMove::Goto", "CAttackTeam::GetPosition",
                             "CAttackTeam::GetPositionReInit"}) {
        SCOPED_TRACE(task);
        const std::string broken = Without(tree, task);
        // If the cut left the text unchanged, the task's line is not in the shipped tree, and a
        // failing check below would prove nothing.
        ASSERT_NE(broken, tree);
        error.clear();
        EXPECT_FALSE(qfaicontent::CheckGameTasks(broken, &error));
        EXPECT_NE(error.find(std::string("\"") + task + "\""), std::string::npos) << error;
    }
    // An aperiodic task that may never be called.
    std::string noCalls = tree;
    const std::size_t at = noCalls.find("attribute MaxCall ");
    ASSERT_NE(at, std::string::npos);
    // Only the first MaxCall line is changed: everything after "attribute MaxCall " up to the
    // newline becomes "0".
    noCalls.replace(at, noCalls.find('\n', at) - at, "attribute MaxCall 0");
    EXPECT_FALSE(qfaicontent::CheckGameTasks(noCalls, &error));
    EXPECT_NE(error.find("MaxCall"), std::string::npos) << error;
    // rfind with start 0 can only match at position 0, so this checks that the error begins with
    // "line ".
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
}

}  // namespace
