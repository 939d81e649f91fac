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
        // Whether an error is pending, asked after each step, changes nothing.
        bool pending = false;
        for (const Op& op : table[row]) {
            EXPECT_EQ(QfErrorPending(), pending) << "row " << row;
            pending = op.set;
            if (op.set) {
                EXPECT_EQ(QfErrorSet(&op.error), &op.error);
            } else {
                QfError out{-1, 0};
                EXPECT_EQ(QfErrorGet(&out), &out);
                EXPECT_EQ(out.pluginId, op.error.pluginId) << "row " << row;
                EXPECT_EQ(out.code, op.error.code) << "row " << row;
            }
        }
        EXPECT_EQ(QfErrorPending(), pending) << "row " << row;
    }
}

TEST_F(ErrorRecordTest, TheRecordedErrorKeepsItsFormattedReasonAndContext) {
    QfError out{};
    QfErrorGet(&out);
    QfErrorRecord(7, QfErrorMakeCode(3, "Sector of %d triangles", 70000));
    // A later failure keeps neither its code nor its text.
    QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "No memory for %s", "the block"));
    QfErrorAddContext("sector %d", 3);
    QfErrorAddContext("the world does not read");
    QfErrorGet(&out);
    EXPECT_EQ(out.code, 3u);
    EXPECT_STREQ(QfErrorReason(), "the world does not read: sector 3: Sector of 70000 triangles");
    // A code recorded without a text of its own gets none, and a context
    // with nothing pending is dropped.
    QfErrorAddContext("nothing pending");
    QfErrorMakeCode(9, "made for another code");
    QfErrorRecord(1, 5);
    QfErrorGet(&out);
    EXPECT_EQ(out.code, 5u);
    EXPECT_STREQ(QfErrorReason(), "");
    QfErrorGet(&out);
    EXPECT_EQ(out.code, qfERRNONE);
    EXPECT_STREQ(QfErrorReason(), "");
}

TEST_F(ErrorRecordTest, WarningsAreKeptBesideTheErrorAndCounted) {
    QfError out{};
    char text[16];
    EXPECT_EQ(QfErrorTakeWarning(&out, text, sizeof text), 0);
    EXPECT_EQ(out.code, qfERRNONE);
    QfErrorWarn(0x11D, QfErrorMakeCode(4, "Extension 0x%x of %d bytes not read", 0x11D, 12));
    QfErrorWarn(2, QfErrorMakeCode(qfERRSTREAMREAD, "second"));
    QfErrorGet(&out);
    EXPECT_EQ(out.code, qfERRNONE) << "a warning is no error";
    EXPECT_EQ(QfErrorTakeWarning(&out, text, sizeof text), 2);
    EXPECT_EQ(out.pluginId, 0x11D);
    EXPECT_EQ(out.code, 4u);
    EXPECT_STREQ(text, "Extension 0x11d");  // cut to the capacity
    EXPECT_EQ(QfErrorTakeWarning(&out, nullptr, 0), 0);
}

TEST_F(ErrorRecordTest, NothingIsRecordedOutsideStartAndStop) {
    ASSERT_TRUE(QfEngineStop());
    const QfError error{1, 24};
    QfErrorSet(&error);
    EXPECT_FALSE(QfErrorPending());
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
