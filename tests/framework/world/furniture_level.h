// The generated two-wall level in a game world with its physics world (see
// physics_level.h) and the furniture's content in the scratch folder: the
// switch buttons, the lift platform and the particle picture. Elements are
// given as the configuration reader gives them: name, value, ..., null.
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "framework/world/gameplay_object.h"
#include "tests/framework/physics/physics_level.h"
#include "tools/framework_content/furniture_content.h"

namespace frameworktest {

class FurnitureLevelTest : public PhysicsLevelTest {
protected:
    void SetUp() override {
        PhysicsLevelTest::SetUp();
        if (HasFatalFailure()) return;
        for (const qfcontent::ClumpFile& clump : qfcontent::FurnitureClumps()) {
            ASSERT_FALSE(clump.bytes.empty()) << clump.name;
            WriteFile(clump.name, clump.bytes);
        }
        ASSERT_TRUE(qfcontent::WriteParticlePng("models/textures/particle.png"));
    }

    // The pairs with pair `drop` left out (names and values alternate).
    static std::vector<std::string> Without(const std::vector<std::string>& pairs, std::size_t drop) {
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (i / 2 != drop) kept.push_back(pairs[i]);
        }
        return kept;
    }
    // An attribute array of the pairs, kept alive by the fixture.
    const char** Attributes(const std::vector<std::string>& pairs) {
        texts_.push_back(pairs);
        std::vector<const char*>& array = arrays_.emplace_back();
        for (const std::string& text : texts_.back()) array.push_back(text.c_str());
        array.push_back(nullptr);
        return array.data();
    }

    // Lists: what they hold never moves.
    std::list<std::vector<std::string>> texts_;
    std::list<std::vector<const char*>> arrays_;
};

}  // namespace frameworktest
