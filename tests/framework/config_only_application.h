// An application that only reads its configuration: the game's operations
// do nothing. The reader's tests, the configuration fuzz target and the
// framework view read "config.xml" through it without running the game.
#pragma once

#include "framework/application/standard_application.h"

namespace frameworktest {

class CConfigOnlyApplication : public CStandardApplication {
public:
    using CStandardApplication::CStandardApplication;
    bool Init() override { return true; }
    void Update(float) override {}
    void Render() override {}
    void Terminate() override {}
    const char* GetTitle() const override { return "configuration"; }
};

}  // namespace frameworktest
