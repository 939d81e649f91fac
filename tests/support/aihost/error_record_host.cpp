/*
 * Brings the graphics engine up on the reset test driver before each test (init, open, start) and
 * takes it down in reverse order afterward.
 */
#include "tests/support/aihost/error_record_host.h"

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "tests/support/driver/test_driver.h"

namespace aihost {

void ErrorRecordHostTest::SetUp() {
    QfTestDriverReset();
    ASSERT_NE(QfEngineInit(nullptr, 0, 0), 0);
    ASSERT_EQ(QfEngineOpen(&window_), 1);
    ASSERT_EQ(QfEngineStart(), 1);
    // This is set only after all three steps pass, so TearDown does not stop an engine that a
    // failed SetUp left unstarted.
    graphicsStarted_ = true;
}

void ErrorRecordHostTest::TearDown() {
    if (!graphicsStarted_) return;
    QfEngineStop();
    QfEngineClose();
    QfEngineTerm();
}

std::string ErrorRecordHostTest::TakeRefusal() {
    QfError error{};
    QfErrorGet(&error);
    // qfERRNONE means no pending error, which is answered as "".
    return error.code == qfERRNONE ? "" : QfErrorReason();
}

std::string ErrorRecordHostTest::TakeWarning(int* count) {
    QfError warning{};
    char text[256];
    const int warnings = QfErrorTakeWarning(&warning, text, sizeof text);
    if (count != nullptr) *count = warnings;
    // text is read only when at least one warning was taken.
    return warnings > 0 ? text : "";
}

}  // namespace aihost
