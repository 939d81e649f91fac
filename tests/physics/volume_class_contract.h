// The contract every volume class keeps, as one table-driven suite.
//
// For each class the suite checks, in the 26 axis and diagonal directions
// and a few random ones, unframed and under several frames (identity-flagged,
// translated, turned):
//   - the support point dotted with a direction equals the upper end of the
//     projection along it, and the support point of the opposite direction
//     its lower end;
//   - a support feature's plane offset equals its normal dotted with its
//     first point (for triangles: its support value along the direction),
//     it uses at most the points it has room for, and its face
//     normal stays unit length;
//   - the bounding box and the bounding sphere hold every support point
//     pushed out by the rounding radius along its direction;
//   - a framed answer (support point, support feature, projection, bounding
//     sphere centre) equals the unframed answer carried by the frame;
//   - mass properties are finite, the moments not negative and the axes
//     quaternion unit length.
// A check is skipped for an operation the class fills with a stub
// (volume_stubs.h); an operation that is not a stub must answer.
//
// Adding a class: in the class's own test file, write a function that
// allocates one volume of the class (QfpMemAlignedAlloc, 16 bytes) and fills
// its shape, and instantiate the suite with one case per shape worth
// checking (a zero radius and a rounded one at least):
//
//   using qfptest::VolumeClassContract;  // the macro wants the bare name
//   QfpVolume* MakeUnitBox() { ... QfpBoxInit(v, 1, 2, 3); ... return v; }
//   INSTANTIATE_TEST_SUITE_P(Box, VolumeClassContract,
//       ::testing::Values(qfptest::VolumeContractCase{"unit", MakeUnitBox, 0},
//                         qfptest::VolumeContractCase{"rounded", MakeRoundedBox, 0}),
//       qfptest::VolumeContractCaseName);
//
// The suite destroys each volume with QfpVolumeDestroy and checks that every
// block came back. A class that cannot keep a check (an unbounded plane has
// no finite box) names it in skip, and its test file says why.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "physics/volume/volume.h"
#include "tests/physics/physics_test_engine.h"

namespace qfptest {

enum : std::uint32_t {
    qfpCONTRACTSKIPBOX = 0x01,      // the bounding box check
    qfpCONTRACTSKIPSPHERE = 0x02,   // the bounding sphere check
    qfpCONTRACTSKIPSUPPORT = 0x04,  // support point and projection checks
};

struct VolumeContractCase {
    const char* name;
    QfpVolume* (*make)();
    std::uint32_t skip;
};

inline void PrintTo(const VolumeContractCase& c, std::ostream* os) { *os << c.name; }

std::string VolumeContractCaseName(const ::testing::TestParamInfo<VolumeContractCase>& info);

class VolumeClassContract : public PhysicsEngineTest,
                            public ::testing::WithParamInterface<VolumeContractCase> {
protected:
    void SetUp() override;
    void TearDown() override;
    QfpVolume* volume_ = nullptr;
};

} // namespace qfptest
