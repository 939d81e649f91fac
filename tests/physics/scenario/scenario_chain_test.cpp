// A chain of four links on ball joints hung from a world anchor: small
// bobs (radius 0.05, mass 1) each carrying a rigid rod of length 0.5 up to
// the bob above (or the anchor). Let go along its slowest mode, it swings
// in that mode with the period of the linearised chain; let go straight
// out sideways, it tumbles without its joints coming apart; and it never
// gains energy.
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/physics/scene/joint_scene.h"

namespace scenario_chain_test {

using joint_scene::Distance;
using joint_scene::Finite;

constexpr int kLinks = 4;
constexpr float kRod = 0.5f;
constexpr float kBob = 0.05f;
constexpr float kMass = 1.0f;
constexpr float kG = 10.0f;

// The frame turned by angle about z, at pos.
QfMatrix TurnedAboutZ(QfVector3 pos, float angle) {
    QfMatrix m = physics_scene::Placed(pos);
    const float c = std::cos(angle), s = std::sin(angle);
    m.right = {c, s, 0.0f};
    m.up = {-s, c, 0.0f};
    return m;
}

// The slowest mode of n point masses m on massless rods of length l hung
// from a fixed point, linearised: with link angles t_j (j = 0 at the top),
// kinetic energy 1/2 t' M t' with M_jk = m l^2 (n - max(j, k)) and potential
// 1/2 t K t with K_jj = m g l (n - j). Answers w^2 and fills the mode's
// link angles (largest 1). Inverse iteration: K is diagonal.
float SlowestMode(int n, float l, float g, std::vector<double>& mode) {
    std::vector<double> M(n * n), K(n);
    for (int j = 0; j < n; ++j) {
        K[j] = g * l * (n - j);
        for (int k = 0; k < n; ++k) M[j * n + k] = l * l * (n - std::max(j, k));
    }
    mode.assign(n, 1.0);
    for (int it = 0; it < 500; ++it) {
        std::vector<double> next(n, 0.0);
        double largest = 0.0;
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) next[j] += M[j * n + k] * mode[k];
            next[j] /= K[j];
            largest = std::max(largest, std::fabs(next[j]));
        }
        for (int j = 0; j < n; ++j) mode[j] = next[j] / largest;
    }
    double kk = 0.0, mm = 0.0;
    for (int j = 0; j < n; ++j) {
        kk += K[j] * mode[j] * mode[j];
        for (int k = 0; k < n; ++k) mm += mode[j] * M[j * n + k] * mode[k];
    }
    return static_cast<float>(kk / mm);
}

class ChainScenario : public joint_scene::JointScene {
protected:
    // The chain hung from the origin with link j turned by angles[j] from
    // straight down.
    void Hang(const std::vector<float>& angles) {
        anchor_ = Anchor();
        ASSERT_NE(anchor_, nullptr);
        QfVector3 pivot{0.0f, 0.0f, 0.0f};
        for (int j = 0; j < kLinks; ++j) {
            const QfVector3 centre{pivot.x + kRod * std::sin(angles[j]), pivot.y - kRod * std::cos(angles[j]), 0.0f};
            QfpBodyDef* def = QfpBodyDefCreate();
            ASSERT_NE(def, nullptr);
            QfpSphereInit(def->partDef.volume, kBob);
            QfpPartDefSetMass(&def->partDef, kMass, 1);
            QfpBodyObj* bob = AddBody(def, TurnedAboutZ(centre, angles[j]), kAwake);
            ASSERT_NE(bob, nullptr);
            Undamped(bob);
            // The rod's top in the bob, held at the bob above (its centre).
            QfpJointDef* joint = QfpJointDefCreate();
            ASSERT_NE(joint, nullptr);
            const QfVector3 top{0.0f, kRod, 0.0f};
            QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(joint, 0), &top);
            const bool first = bobs_.empty();
            ASSERT_NE(Join(joint, RefOf(bob), first ? RefOf(anchor_) : RefOf(bobs_.back())), nullptr);
            bobs_.push_back(bob);
            pivot = centre;
        }
    }
    // How far apart the two points of the worst joint are.
    float WorstGap() {
        float worst = Distance(PointOf(bobs_[0], {0.0f, kRod, 0.0f}), {0.0f, 0.0f, 0.0f});
        for (int j = 1; j < kLinks; ++j) {
            worst = std::fmax(worst, Distance(PointOf(bobs_[j], {0.0f, kRod, 0.0f}), Position(bobs_[j - 1])));
        }
        return worst;
    }
    // Kinetic and potential energy of the chain (a bob's spin included).
    float Energy() {
        float e = 0.0f;
        const float spin = 0.4f * kMass * kBob * kBob;
        for (QfpBodyObj* b : bobs_) {
            const QfVector3 v = Velocity(b), w = Spin(b);
            e += 0.5f * kMass * (v.x * v.x + v.y * v.y + v.z * v.z) + 0.5f * spin * (w.x * w.x + w.y * w.y + w.z * w.z);
            e += kMass * kG * Position(b).y;
        }
        return e;
    }

    QfpVolume* anchor_ = nullptr;
    std::vector<QfpBodyObj*> bobs_;
};

class Chain : public ChainScenario {};

// Let go along its slowest mode with the bottom link at 0.05 rad. Period:
// the mode's 2 pi / w within 3 % (the bobs' own spin adds 0.4 % to each
// link's inertia; the crossings are counted to a step). Gap: each joint's
// two points within 1 cm. Energy: it wobbles with the first-order step, and
// at 1/30 s passes back and forth between the modes (up to +3.2 % of the
// swing's energy in the first six seconds; bound 5 %), and the highest
// energy of the last five of twenty seconds is not above that of the first
// five (the joints' position projection takes energy out: 7-40 %).
TEST_P(Chain, SwingsInItsSlowestModeWithItsPeriod) {
    ASSERT_NE(MakeYUp(kG), nullptr);
    std::vector<double> mode;
    const float w2 = SlowestMode(kLinks, kRod, kG, mode);
    const float amplitude = 0.05f / static_cast<float>(mode[kLinks - 1]);
    std::vector<float> angles(kLinks);
    for (int j = 0; j < kLinks; ++j) angles[j] = amplitude * static_cast<float>(mode[j]);
    ASSERT_NO_FATAL_FAILURE(Hang(angles));
    const float e0 = Energy();
    float swing = 0.0f;  // the swing's energy: e0 less the energy hanging straight
    for (int j = 0; j < kLinks; ++j) swing += kMass * kG * (Position(bobs_[j]).y + kRod * (j + 1));
    ASSERT_GT(swing, 0.0f);
    std::vector<float> crossings;
    float previous = Position(bobs_.back()).x, gap = 0.0f, early = -1.0f, late = -1.0f;
    for (std::int32_t i = 1; i <= Steps(20.0f); ++i) {
        Step(Dt());
        const float x = Position(bobs_.back()).x;
        ASSERT_TRUE(std::isfinite(x)) << "step " << i;
        if (previous > 0 && x <= 0) crossings.push_back(static_cast<float>(i) * Dt());
        previous = x;
        gap = std::fmax(gap, WorstGap());
        const float e = (Energy() - e0) / swing;
        ASSERT_LT(e, 0.05f) << "step " << i;
        if (i <= Steps(5.0f)) early = std::fmax(early, e);
        if (i > Steps(15.0f)) late = std::fmax(late, e);
    }
    EXPECT_LT(gap, 0.01f);
    EXPECT_LE(late, early + 0.005f);
    const float period = 2 * std::numbers::pi_v<float> / std::sqrt(w2);
    ASSERT_GE(crossings.size(), 3u);
    EXPECT_NEAR((crossings.back() - crossings.front()) / static_cast<float>(crossings.size() - 1), period,
                0.03f * period + Dt());
}

// Let go straight out sideways, the chain whips down and tumbles: its joints
// keep together (4.5 cm, measured 4.04 cm at 1/30 s: at the whip the bottom bob moves at about 9 m/s, 15
// to 30 cm a step, and its rod turns by up to 0.6 rad a step, so the
// first-order step alone drifts its end by centimetres) and its energy
// never rises above where it started (by 2 % of the drop's 50 J).
TEST_P(Chain, ThrownOutSidewaysKeepsTogetherAndGainsNoEnergy) {
    ASSERT_NE(MakeYUp(kG), nullptr);
    const float out = std::numbers::pi_v<float> / 2;
    ASSERT_NO_FATAL_FAILURE(Hang(std::vector<float>(kLinks, out)));
    // At the default budgets (100 and 300 per batch).
    ASSERT_EQ(Pipeline()->positionIterations, 100);
    ASSERT_EQ(Pipeline()->velocityIterations, 300);
    const float e0 = Energy();
    const float drop = kMass * kG * kRod * (1 + 2 + 3 + 4);
    float gap = 0.0f, gain = 0.0f;
    for (std::int32_t i = 1; i <= Steps(5.0f); ++i) {
        Step(Dt());
        for (QfpBodyObj* b : bobs_) {
            ASSERT_TRUE(Finite(Position(b)) && Finite(Velocity(b))) << "step " << i;
        }
        gap = std::fmax(gap, WorstGap());
        gain = std::fmax(gain, (Energy() - e0) / drop);
    }
    EXPECT_LT(gap, 0.045f);
    EXPECT_LT(gain, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(StepLengths, Chain, joint_scene::kStepLengths);

}  // namespace scenario_chain_test
