// An AI host fixture that reads why a configuration was refused: the AI
// services leave their refusals and warnings in the graphics engine's error
// record, which lives while that engine runs (here on the headless test
// driver).
#pragma once

#include <string>

#include "tests/support/aihost/ai_host.h"

namespace aihost {

class ErrorRecordHostTest : public AiHostTest {
protected:
    // Starts the graphics engine; the AI engine is started by the test.
    void SetUp() override;
    void TearDown() override;
    // The pending error's reason ("" when none), clearing the record.
    static std::string TakeRefusal();
    // The first warning since the last take ("" when none) and their count.
    static std::string TakeWarning(int* count = nullptr);

private:
    int window_ = 1;
    bool graphicsStarted_ = false;
};

}  // namespace aihost
