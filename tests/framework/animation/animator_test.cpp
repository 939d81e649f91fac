// The command pool and the animator, over recording skeletons whose poses
// are vectors of animation weights: pool limits, refusals, the three-play
// rotation, the cross-fade and the one-, two- and four-entry blends.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/animation/animation_command.h"
#include "framework/animation/animator.h"
#include "framework/animation/shared_animation.h"
#include "graphics/core/engine/engine.h"
#include "tests/framework/animation/animation_doubles.h"

namespace {

using animationtest::FakeAnimationReader;
using animationtest::Pose;
using animationtest::RecordingSkeleton;
using animationtest::SkeletonLog;

// Each test starts the engine and installs a fresh fake reader before acquiring clip0 to clip3, so
// clip i is the reader's token number i and sets pose component i; the expected poses below rely
// on that. The model skeleton and every clone made from it count into log_.
class AnimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A nonzero result means the engine started; without it nothing else in the fixture can
        // run.
        ASSERT_NE(QfEngineInit(nullptr, 0, 0), 0);
        reader_ = std::make_unique<FakeAnimationReader>();
        for (int i = 0; i < 4; ++i) {
            clips_[i] = AcquireAnimation(("clip" + std::to_string(i) + ".qfa").c_str());
            ASSERT_NE(clips_[i], nullptr);
        }
        model_ = std::make_unique<RecordingSkeleton>(&log_);
    }
    // The order matters: releasing the animators first lets the last release take the command pool
    // and its clones away, so both checks can see them gone. The clips go back before reader_ is
    // reset, because the reader's destructor fails the test on any token still live.
    void TearDown() override {
        // Release is called explicitly for every animator, including those a test did not release
        // itself, before the unique_ptrs destroy them.
        for (auto& animator : animators_) animator->Release();
        animators_.clear();
        EXPECT_EQ(gAnimationCommandPool, nullptr) << "the pool outlived its animators";
        model_.reset();
        // alive counts the model, every track clone and every pool entry clone, so zero here means
        // all of them were destroyed.
        EXPECT_EQ(log_.alive, 0) << "skeletons left behind";
        for (CSharedAnimation* clip : clips_) ReleaseAnimation(clip);
        reader_.reset();
        QfEngineTerm();
    }
    // The fixture owns each animator so that TearDown can release it whatever the test did.
    CAnimator* NewAnimator() {
        animators_.push_back(std::make_unique<CAnimator>());
        return animators_.back().get();
    }
    CAnimator* SetUpAnimator() {
        CAnimator* animator = NewAnimator();
        EXPECT_TRUE(animator->Setup(model_.get()));
        return animator;
    }
    // Builds a command from the pool out of (clip index, weight) pairs in order, each pair filling
    // the next entry through m_EntryCount. Index -1 gives an entry with a weight but no animation.
    // Speed defaults to 1.
    CAnimationCommand* Command(std::initializer_list<std::pair<int, float>> entries, float speed = 1.0f) {
        CAnimationCommand* command = AllocAnimationCommand(kAnimationCommandKind);
        EXPECT_NE(command, nullptr);
        for (const auto& [clip, weight] : entries) {
            CAnimationEntry& entry = command->m_Entries[command->m_EntryCount++];
            entry.m_Animation = clip >= 0 ? clips_[clip] : nullptr;
            entry.m_Weight = weight;
        }
        command->m_Speed = speed;
        return command;
    }
    // Trailing components left out of expected are padded with zeros, so {1, 0} means component 0
    // at 1 and every other component at 0.
    static void ExpectPose(const Pose& pose, std::vector<float> expected) {
        expected.resize(pose.size(), 0.0f);
        for (std::size_t i = 0; i < pose.size(); ++i) EXPECT_NEAR(pose[i], expected[i], 1e-5f) << "component " << i;
    }

    std::unique_ptr<FakeAnimationReader> reader_;
    CSharedAnimation* clips_[4] = {};
    SkeletonLog log_;
    std::unique_ptr<RecordingSkeleton> model_;
    std::vector<std::unique_ptr<CAnimator>> animators_;
};

TEST_F(AnimatorTest, ThePoolHands315CommandsInPoolOrderResetAndOnlyOfKindOne) {
    // Constructing an animator is enough for the pool to exist; Setup is not needed.
    NewAnimator();
    ASSERT_NE(gAnimationCommandPool, nullptr);
    // Kinds 2 and 0 are refused; only kAnimationCommandKind is handed out.
    EXPECT_EQ(AllocAnimationCommand(2), nullptr);
    EXPECT_EQ(AllocAnimationCommand(0), nullptr);
    std::vector<CAnimationCommand*> taken;
    for (int i = 0; i < MAX_ANIMATION_COMMANDS; ++i) {
        CAnimationCommand* command = AllocAnimationCommand(kAnimationCommandKind);
        // Slots come out in index order, one per call, until MAX_ANIMATION_COMMANDS are taken and
        // the next call gives null.
        ASSERT_EQ(command, &gAnimationCommandPool[i]);
        taken.push_back(command);
    }
    EXPECT_EQ(AllocAnimationCommand(kAnimationCommandKind), nullptr);
    EXPECT_EQ(AnimationCommandsInUse(), MAX_ANIMATION_COMMANDS);
    // A freed command comes back first, emptied.
    taken[7]->m_EntryCount = 3;
    taken[7]->m_Entries[0].m_Animation = clips_[0];
    taken[7]->m_Speed = 2.5f;
    taken[7]->m_Looping = false;
    FreeAnimationCommand(taken[7]);
    // Freeing null has no effect: the next allocation still returns the freed slot.
    FreeAnimationCommand(nullptr);
    CAnimationCommand* again = AllocAnimationCommand(kAnimationCommandKind);
    ASSERT_EQ(again, taken[7]);
    EXPECT_EQ(again->m_EntryCount, 0);
    EXPECT_EQ(again->m_Entries[0].m_Animation, nullptr);
    EXPECT_EQ(again->m_Speed, 1.0f);
    EXPECT_TRUE(again->m_Looping);
    // Every slot is handed back so the pool is empty when TearDown releases the animator.
    for (CAnimationCommand* command : taken) FreeAnimationCommand(command);
}

TEST_F(AnimatorTest, SetUpClonesThreeSkeletonsPerTrackAndTheCommandsSkeletonsOncePerPool) {
    CAnimator* first = SetUpAnimator();
    // 1 is the model, 6 is three clones (result and two blend skeletons) for each track, and each
    // pool command clones one skeleton for each of its four entries.
    EXPECT_EQ(log_.made, 1 + 6 + 4 * MAX_ANIMATION_COMMANDS);
    for (const CAnimationTrack& track : first->m_Tracks) {
        EXPECT_NE(track.m_Result, nullptr);
        EXPECT_NE(track.m_Blend[0], nullptr);
        EXPECT_NE(track.m_Blend[1], nullptr);
    }
    for (int i = 0; i < MAX_ANIMATION_COMMANDS; ++i) {
        for (const CAnimationEntry& entry : gAnimationCommandPool[i].m_Entries) ASSERT_NE(entry.m_Skeleton, nullptr);
    }
    SetUpAnimator();
    // The second animator adds only its own six track clones, because the pool and its clones are
    // shared and made once.
    EXPECT_EQ(log_.made, 1 + 12 + 4 * MAX_ANIMATION_COMMANDS);
}

TEST_F(AnimatorTest, ThePoolLivesUntilTheLastAnimatorIsReleasedAndGetsBackWhatAReleasedAnimatorPlayed) {
    CAnimator* first = SetUpAnimator();
    CAnimator* second = SetUpAnimator();
    ASSERT_TRUE(first->Play(Command({{0, 1.0f}})));
    ASSERT_TRUE(first->Play(Command({{1, 1.0f}})));
    ASSERT_TRUE(second->Play(Command({{2, 1.0f}})));
    EXPECT_EQ(AnimationCommandsInUse(), 3);
    // Releasing the first animator returns both of the commands it held, current and previous, so
    // only the second animator's command stays in use.
    first->Release();
    ASSERT_NE(gAnimationCommandPool, nullptr);
    EXPECT_EQ(AnimationCommandsInUse(), 1);
    // Only the first animator's six clones are gone; the pool and its clones stay while the second
    // animator lives.
    EXPECT_EQ(log_.alive, 1 + 6 + 4 * MAX_ANIMATION_COMMANDS);
    second->Release();
    // The last release destroys the pool and all its clones, leaving only the model alive.
    EXPECT_EQ(gAnimationCommandPool, nullptr);
    EXPECT_EQ(log_.alive, 1);
    // A pool made again clones its skeletons again.
    CAnimator* third = SetUpAnimator();
    ASSERT_NE(gAnimationCommandPool, nullptr);
    EXPECT_NE(gAnimationCommandPool[0].m_Entries[0].m_Skeleton, nullptr);
    third->Release();
}

TEST_F(AnimatorTest, ACommandWithoutAnEntryOfWeightAndAnimationStartsNothing) {
    CAnimator* animator = SetUpAnimator();
    CAnimationCommand* playing = Command({{0, 1.0f}});
    ASSERT_TRUE(animator->Play(playing));
    // Advancing the playing command makes the state one a refusal could disturb.
    animator->Update(0.5f);
    const struct {
        std::initializer_list<std::pair<int, float>> entries;
    } refused[] = {{{{1, 0.0f}}}, {{{-1, 1.0f}}}, {{{1, 0.0f}, {-1, 0.5f}}}, {{}}};
    for (const auto& c : refused) {
        CAnimationCommand* command = Command(c.entries);
        EXPECT_FALSE(animator->Play(command));
        EXPECT_EQ(animator->m_CurrentTrack->m_Command, playing);
        EXPECT_EQ(animator->m_PreviousTrack->m_Command, nullptr);
        // A fade of 1 means no cross-fade is running; a refused command must not start one.
        EXPECT_EQ(animator->m_Fade, 1.0f);
        // A refused command is not taken by the animator, so the test returns it to the pool
        // itself.
        FreeAnimationCommand(command);
    }
}

TEST_F(AnimatorTest, TheThirdPlayReturnsTheFirstCommandToThePool) {
    CAnimator* animator = SetUpAnimator();
    CAnimationCommand* commands[3] = {Command({{0, 1.0f}}), Command({{1, 1.0f}}), Command({{2, 1.0f}})};
    ASSERT_TRUE(animator->Play(commands[0]));
    ASSERT_TRUE(animator->Play(commands[1]));
    // After two plays the first command is still held, as the previous track's.
    EXPECT_FALSE(commands[0]->m_Free);
    EXPECT_EQ(animator->m_PreviousTrack->m_Command, commands[0]);
    ASSERT_TRUE(animator->Play(commands[2]));
    // The animator holds only two commands: the third play moves the second one to the previous
    // track and frees the first.
    EXPECT_TRUE(commands[0]->m_Free);
    EXPECT_FALSE(commands[1]->m_Free);
    EXPECT_EQ(animator->m_CurrentTrack->m_Command, commands[2]);
    EXPECT_EQ(animator->m_PreviousTrack->m_Command, commands[1]);
    // Every started entry's animation went to its own skeleton, the model
    // skeleton and the current track's three skeletons.
    auto* entry = static_cast<RecordingSkeleton*>(commands[2]->m_Entries[0].m_Skeleton);
    // The entry's own skeleton was set exactly once, to clip 2.
    ASSERT_EQ(entry->animations.size(), 1u);
    EXPECT_EQ(entry->animations[0], clips_[2]);
    // The model was set once for each of the three single-entry plays.
    EXPECT_EQ(model_->animations.size(), 3u);
    for (CSkeleton* s : {animator->m_CurrentTrack->m_Result, animator->m_CurrentTrack->m_Blend[0],
                         animator->m_CurrentTrack->m_Blend[1]}) {
        EXPECT_EQ(static_cast<RecordingSkeleton*>(s)->animations.back(), clips_[2]);
    }
}

TEST_F(AnimatorTest, TheNewCommandFadesInOverTwoTenthsOfASecond) {
    CAnimator* animator = SetUpAnimator();
    ASSERT_TRUE(animator->Play(Command({{0, 1.0f}})));
    // After a second of clip 0 alone the model pose is clip 0's basis vector.
    animator->Update(1.0f);
    ExpectPose(model_->pose, {1, 0});
    ASSERT_TRUE(animator->Play(Command({{1, 1.0f}})));
    // Each update raises the fade by step / 0.2, capped at 1, and the model pose is old * (1 -
    // fade) + new * fade. A step of 0 leaves the fade at 0, so Play starts it there; a further 0.1
    // gives 0.5 and {0.5, 0.5}; another 0.05 gives 0.75 and {0.25, 0.75}.
    const struct {
        float step;
        float fade;
        std::vector<float> pose;
    } steps[] = {
        {0.0f, 0.0f, {1, 0}}, {0.1f, 0.5f, {0.5f, 0.5f}}, {0.05f, 0.75f, {0.25f, 0.75f}},
        {0.05f, 1.0f, {0, 1}}, {0.3f, 1.0f, {0, 1}},
    };
    for (const auto& s : steps) {
        animator->Update(s.step);
        EXPECT_NEAR(animator->m_Fade, s.fade, 1e-6f) << "after " << s.step;
        ExpectPose(model_->pose, s.pose);
    }
    // One matrix update per Update call: the first update plus the five steps make 6.
    EXPECT_EQ(log_.matrixUpdates, 6);
}

TEST_F(AnimatorTest, EntriesAdvanceByTheTimeStepTimesTheSpeedAndBlendByPosition) {
    CAnimator* animator = SetUpAnimator();
    // Weights 0.25 and 0.75 at speed 2.
    CAnimationCommand* two = Command({{0, 0.25f}, {1, 0.75f}}, 2.0f);
    ASSERT_TRUE(animator->Play(two));
    animator->Update(0.3f);
    // Both entries advanced by 0.3 s times speed 2, giving 0.6.
    EXPECT_NEAR(two->m_Entries[0].m_Skeleton->GetTime(), 0.6f, 1e-6f);
    EXPECT_NEAR(two->m_Entries[1].m_Skeleton->GetTime(), 0.6f, 1e-6f);
    // Two entries: the factor is the first entry's weight (weighing the
    // second pose).
    ExpectPose(model_->pose, {0.75f, 0.25f});
    ASSERT_FALSE(log_.blendFactors.empty());
    // Tracing Blend: a + (b - a) * 0.25 with a = clip 0's basis and b = clip 1's gives 0.75 and
    // 0.25, the pose checked above.
    EXPECT_FLOAT_EQ(log_.blendFactors[0], 0.25f);
}

TEST_F(AnimatorTest, FourEntriesMixBilinearlyAndThreeKeepTheLastPose) {
    CAnimator* animator = SetUpAnimator();
    // The character's aiming weights for x = 0.3, y = 0.6 (level Up, side
    // Right): middle side, middle front, up front, up side.
    const float x = 0.3f;
    const float y = 0.6f;
    // The four weights sum to 1: 0.28, 0.18, 0.12 and 0.42 for x = 0.3 and y = 0.6.
    ASSERT_TRUE(animator->Play(Command({{0, (1 - x) * y}, {1, x * y}, {2, x * (1 - y)}, {3, (1 - x) * (1 - y)}})));
    animator->Update(0.5f);
    // Middle front (1 - x)(1 - y), middle side x (1 - y), up front (1 - x) y,
    // up side x y.
    ExpectPose(model_->pose, {x * (1 - y), (1 - x) * (1 - y), (1 - x) * y, x * y});
    // Three entries of weight 1 each.
    ASSERT_TRUE(animator->Play(Command({{0, 1.0f}, {1, 1.0f}, {2, 1.0f}})));
    animator->Update(0.5f);
    // The new track's result was never written: it still holds the pose
    // its animation was set to (the last entry started).
    ExpectPose(static_cast<RecordingSkeleton*>(animator->m_CurrentTrack->m_Result)->pose, {0, 0, 1});
}

}  // namespace
