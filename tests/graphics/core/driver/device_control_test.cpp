#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "tests/graphics/core/started_engine.h"

namespace {

// A driver block whose system function logs its arguments and answers what
// the test sets (0: refused).
struct Logged {
    int32_t request = -1;
    void* out = nullptr;
    void* in = nullptr;
    int32_t number = -1;
};
Logged logged;
int32_t answer = 0;

int32_t System(int32_t request, void* out, void* in, int32_t number) {
    logged = Logged{request, out, in, number};
    return answer;
}

class DeviceControl : public qftest::StartedEngine {
protected:
    void SetUp() override {
        qftest::StartedEngine::SetUp();
        block = QfDeviceBlock{};
        block.system = System;
        answer = 0;
        TakeError();
    }
    QfDeviceBlock block{};
};

// What a refusing driver gets from the wrapper, request by request.
TEST_F(DeviceControl, RefusedRequestsGetTheirDefaultsOrCoreError24) {
    constexpr int32_t untouched = -7;
    struct Case {
        int32_t request;
        int32_t number;
        int32_t result;
        int32_t outAfter;  // the int written to out (untouched when none)
        const char* name;  // for request 14: the name written, else null
    };
    const Case cases[] = {
        {qfDEVICEGETNUMSUBSYSTEMS, 0, 1, 1, nullptr},
        {qfDEVICEGETSUBSYSTEMINFO, 0, 1, untouched, "Only rendering sub system"},
        {qfDEVICEGETSUBSYSTEMINFO, 1, 0, untouched, nullptr},
        {qfDEVICEGETCURRENTSUBSYSTEM, 0, 1, 0, nullptr},
        {qfDEVICESETSUBSYSTEM, 0, 1, untouched, nullptr},
        {qfDEVICESETSUBSYSTEM, 2, 0, untouched, nullptr},
        {qfDEVICEFINISHSTART, 0, 1, untouched, nullptr},
        {qfDEVICEBEGINSTOP, 0, 1, untouched, nullptr},
        {qfDEVICEOPEN, 0, 0, untouched, nullptr},
        {qfDEVICECLOSE, 0, 0, untouched, nullptr},
        {qfDEVICESTART, 0, 0, untouched, nullptr},
        {qfDEVICESTOP, 0, 0, untouched, nullptr},
        {qfDEVICEREGISTER, 0, 0, untouched, nullptr},
        {qfDEVICEGETNUMVIDEOMODES, 0, 0, untouched, nullptr},
        {qfDEVICEGETVIDEOMODEINFO, 0, 0, untouched, nullptr},
        {qfDEVICESETVIDEOMODE, 0, 0, untouched, nullptr},
        {qfDEVICEFOCUS, 1, 0, untouched, nullptr},
        {qfDEVICEGETCURRENTVIDEOMODE, 0, 0, untouched, nullptr},
        {qfDEVICESTANDARDFUNCTIONS, 29, 0, untouched, nullptr},
        {qfDEVICEGETTEXTUREMEMORY, 0, 0, untouched, nullptr},
        {qfDEVICEGETMAXTEXTURESIZE, 0, 0, untouched, nullptr},
    };
    for (const Case& c : cases) {
        const std::string what = "request " + std::to_string(c.request) + " number " +
                                 std::to_string(c.number);
        // One out buffer serves both shapes: an int, or an 80-character name.
        QfSubSystemInfo out;
        std::memset(out.name, 'x', sizeof out.name);
        std::memcpy(out.name, &untouched, sizeof untouched);
        int in = 0;
        EXPECT_EQ(QfEngineDeviceControl(&block, c.request, &out, &in, c.number), c.result) << what;
        // The driver saw the arguments unchanged.
        EXPECT_EQ(logged.request, c.request) << what;
        EXPECT_EQ(logged.out, &out) << what;
        EXPECT_EQ(logged.in, &in) << what;
        EXPECT_EQ(logged.number, c.number) << what;
        if (c.name) {
            EXPECT_STREQ(out.name, c.name) << what;
        } else {
            int32_t value;
            std::memcpy(&value, out.name, sizeof value);
            EXPECT_EQ(value, c.outAfter) << what;
        }
        const QfError error = [] {
            QfError e{};
            QfErrorGet(&e);
            return e;
        }();
        if (c.result) {
            EXPECT_EQ(error.code, qfERRNONE) << what;
        } else {
            EXPECT_EQ(error.pluginId, qfPLUGINCORE) << what;
            EXPECT_EQ(error.code, qfERRDEVICEREQUEST) << what;
        }
    }
}

// A driver's own answer, whatever its value, is passed back untouched and no
// default is written over what the driver wrote.
TEST_F(DeviceControl, DriverAnswersPassThrough) {
    for (int32_t request : {qfDEVICEGETNUMSUBSYSTEMS, qfDEVICEGETCURRENTSUBSYSTEM,
                            qfDEVICEOPEN, qfDEVICESTART}) {
        for (int32_t value : {1, 5, -3}) {
            answer = value;
            int32_t out = 42;
            EXPECT_EQ(QfEngineDeviceControl(&block, request, &out, nullptr, 0), value)
                << "request " << request;
            EXPECT_EQ(out, 42) << "request " << request;
            EXPECT_EQ(TakeError(), 0u);
        }
    }
}

}  // namespace
