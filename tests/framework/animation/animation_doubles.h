// Doubles for the animation tests: an animation-file reader that hands out
// token animations (strict: it fails on a token it never made and checks at
// teardown that every one came back), and a skeleton whose "pose" is a
// vector of animation weights, so blends are exact and readable.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "framework/animation/shared_animation.h"
#include "framework/animation/skeleton.h"
#include "graphics/plugins/anim/anim.h"

namespace animationtest {

// Files whose name contains "missing" do not exist. A token's flags field
// holds its index in creation order (the pose basis it stands for).
class FakeAnimationReader final : public IAnimationFileReader {
public:
    FakeAnimationReader() { m_Previous = SetAnimationFileReader(this); }
    ~FakeAnimationReader() override {
        SetAnimationFileReader(m_Previous);
        EXPECT_TRUE(m_Live.empty()) << m_Live.size() << " animations never destroyed";
    }
    QfAnimation* Read(const char* path) override {
        reads.push_back(path);
        if (std::string(path).find("missing") != std::string::npos) return nullptr;
        auto* animation = new QfAnimation{};
        animation->flags = m_Made++;
        animation->duration = 1.0f;
        m_Live.insert(animation);
        return animation;
    }
    void Destroy(QfAnimation* animation) override {
        ASSERT_EQ(m_Live.count(animation), 1u) << "destroyed an animation the reader never made";
        m_Live.erase(animation);
        delete animation;
    }
    int Live() const { return static_cast<int>(m_Live.size()); }
    std::vector<std::string> reads;

private:
    IAnimationFileReader* m_Previous = nullptr;
    std::set<QfAnimation*> m_Live;
    int m_Made = 0;
};

constexpr int kPoseSize = 8;
using Pose = std::array<float, kPoseSize>;

// What every recording skeleton of one family writes.
struct SkeletonLog {
    int made = 0;
    int alive = 0;
    int matrixUpdates = 0;
    std::vector<float> blendFactors;  // of every Blend, in call order
};

// Pose: SetAnimation makes it the basis vector of the animation's index;
// CopyFrom and Blend combine linearly; AddTime adds to the time.
class RecordingSkeleton : public CSkeleton {
public:
    explicit RecordingSkeleton(SkeletonLog* log) : m_Log(log) {
        ++log->made;
        ++log->alive;
    }
    ~RecordingSkeleton() override { --m_Log->alive; }
    CSkeleton* NewClone() override { return new RecordingSkeleton(m_Log); }
    void SetAnimation(CSharedAnimation* animation) override {
        pose.fill(0.0f);
        pose[static_cast<std::size_t>(animation->m_Animation->flags) % kPoseSize] = 1.0f;
        time = 0.0f;
        animations.push_back(animation);
    }
    void AddTime(float dt) override { time += dt; }
    float GetTime() const override { return time; }
    void CopyFrom(CSkeleton* other) override { pose = static_cast<RecordingSkeleton*>(other)->pose; }
    void Blend(CSkeleton* first, CSkeleton* second, float factor) override {
        const Pose& a = static_cast<RecordingSkeleton*>(first)->pose;
        const Pose& b = static_cast<RecordingSkeleton*>(second)->pose;
        for (std::size_t i = 0; i < pose.size(); ++i) pose[i] = a[i] + (b[i] - a[i]) * factor;
        m_Log->blendFactors.push_back(factor);
    }
    void UpdateMatrices() override { ++m_Log->matrixUpdates; }

    Pose pose{};
    float time = 0.0f;
    std::vector<CSharedAnimation*> animations;

private:
    SkeletonLog* m_Log;
};

}  // namespace animationtest
