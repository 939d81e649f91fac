// Laser beams: the on/off timing from the start time, the beam's vertices,
// and the element's messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/lasers/laser_beam.h"
#include "tests/framework/world/furniture_level.h"

namespace laser_beam_test {

using frameworktest::FurnitureLevelTest;

const std::vector<std::string> kLaser = {"p1x",  "0", "p1y",  "1", "p1z",  "0", "p2x",  "4", "p2y",    "1",
                                         "p2z",  "0", "pw1x", "0", "pw1y", "0", "pw1z", "0", "pw2x",   "0",
                                         "pw2y", "0", "pw2z", "0", "timeOn", "1", "timeOff", "2", "startTime", "0"};

class LaserBeamTest : public FurnitureLevelTest {};

TEST_F(LaserBeamTest, OnOneSecondOffTwoFirstLightingSetByTheStartTime) {
    // Whether the beam is on at each tenth of a second from 0.1 to 6.
    struct Case {
        const char* start;
        std::vector<std::pair<float, float>> onIntervals;  // (from, to] in seconds
    };
    const Case cases[] = {
        {"0", {{2.0f, 3.0f}, {5.0f, 6.0f}}},
        {"1.5", {{0.5f, 1.5f}, {3.5f, 4.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        std::vector<std::string> pairs = kLaser;
        pairs.back() = c.start;
        CLaserBeam laser;
        ASSERT_TRUE(laser.StartElement("LaserBeam", Attributes(pairs)));
        EXPECT_FALSE(laser.IsOn());
        for (int tick = 1; tick <= 60; ++tick) {
            laser.Update(0.1f);
            const float t = 0.1f * static_cast<float>(tick);
            // Ticks by a change may fall either side of it (the sums of
            // tenths drift by a tick over a few cycles).
            bool nearChange = false, on = false;
            for (const auto& [from, to] : c.onIntervals) {
                nearChange = nearChange || std::fabs(t - from) < 0.25f || std::fabs(t - to) < 0.25f;
                on = on || (t > from && t <= to);
            }
            if (!nearChange) {
                EXPECT_EQ(laser.IsOn(), on) << "at " << t;
            }
        }
    }
}

TEST_F(LaserBeamTest, BeamIsTwoCrossedRedQuadsFromEndToEnd) {
    CLaserBeam laser;
    ASSERT_TRUE(laser.StartElement("LaserBeam", Attributes(kLaser)));
    QfIm3DVertex v[12] = {};
    ASSERT_TRUE(laser.BuildVertices(v));
    float minX = 100, maxX = -100, widest = 0;
    for (const QfIm3DVertex& vertex : v) {
        EXPECT_EQ(vertex.colour, 0xC0FF0000u);
        minX = std::fmin(minX, vertex.x);
        maxX = std::fmax(maxX, vertex.x);
        widest = std::fmax(widest, std::hypot(vertex.y - 1, vertex.z));
    }
    EXPECT_NEAR(minX, 0.0f, 1e-5);
    EXPECT_NEAR(maxX, 4.0f, 1e-5);
    EXPECT_NEAR(widest, 0.04f, 1e-5);
    // A beam of no length draws nothing; a vertical one still has a side.
    laser.m_P2 = laser.m_P1;
    EXPECT_FALSE(laser.BuildVertices(v));
    laser.m_P2 = {0, 5, 0};
    EXPECT_TRUE(laser.BuildVertices(v));
    for (const QfIm3DVertex& vertex : v) EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.z));
}

TEST_F(LaserBeamTest, EachMissingAttributeHasItsMessage) {
    for (std::size_t drop = 0; drop < kLaser.size() / 2; ++drop) {
        SCOPED_TRACE(kLaser[2 * drop]);
        qfwin32::MessageBoxReset();
        CLaserBeam laser;
        EXPECT_FALSE(laser.StartElement("LaserBeam", Attributes(Without(kLaser, drop))));
        EXPECT_EQ(Messages(), std::vector<std::string>{"'" + kLaser[2 * drop] +
                                                       "' attribute not found in 'LaserBeam' section.\nPlease update "
                                                       "your XML file"});
    }
}

}  // namespace laser_beam_test
