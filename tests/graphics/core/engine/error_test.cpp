#include <gtest/gtest.h>

#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "tests/graphics/core/started_engine.h"

namespace {

using ErrorRecordTest = qftest::StartedEngine;

struct Op {
    bool set;  // false: get, and expect `error`
    QfError error;
};

TEST_F(ErrorRecordTest, SequencesOfSetAndGet) {
    const std::vector<std::vector<Op>> table = {
        {{false, {0, 0x80000000u}}},                           // nothing pending
        {{true, {7, 0x80000013u}}, {false, {0, 0x80000013u}}},  // generic codes drop the id
        {{true, {7, 3}}, {false, {7, 3}}},                      // plug-in codes keep it
        {{true, {1, 24}}, {true, {0, 0x80000016u}}, {false, {1, 24}}},  // the first is kept
        {{true, {0, 0x80000013u}}, {true, {0, 0x80000016u}}, {true, {3, 7}},
         {false, {0, 0x80000013u}}},  // also when the first is generic
        // Codes made with a message and arguments keep only the code.
        {{true, {2, QfErrorMakeCode(0x80000003u, "Invalid combination type %d", 9)}},
         {false, {0, 0x80000003u}}},
        {{true, {1, 5}}, {false, {1, 5}}, {false, {0, 0x80000000u}}},  // get resets
        {{true, {1, 5}}, {false, {1, 5}}, {true, {2, 9}}, {false, {2, 9}}},  // recorded again
    };
    for (size_t row = 0; row < table.size(); ++row) {
        QfError reset;
        QfErrorGet(&reset);
        for (const Op& op : table[row]) {
            if (op.set) {
                EXPECT_EQ(QfErrorSet(&op.error), &op.error);
            } else {
                QfError out{-1, 0};
                EXPECT_EQ(QfErrorGet(&out), &out);
                EXPECT_EQ(out.pluginId, op.error.pluginId) << "row " << row;
                EXPECT_EQ(out.code, op.error.code) << "row " << row;
            }
        }
    }
}

TEST_F(ErrorRecordTest, NothingIsRecordedOutsideStartAndStop) {
    ASSERT_TRUE(QfEngineStop());
    const QfError error{1, 24};
    QfErrorSet(&error);
    QfError out{-1, 0};
    QfErrorGet(&out);
    EXPECT_EQ(out.pluginId, 0);
    EXPECT_EQ(out.code, 0x80000000u);
    // Start gives a fresh record.
    ASSERT_TRUE(QfEngineStart());
    QfErrorGet(&out);
    EXPECT_EQ(out.code, 0x80000000u);
}

}  // namespace
