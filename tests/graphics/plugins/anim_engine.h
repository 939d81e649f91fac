#pragma once
// Test fixture for the animation plug-ins: the scene engine with the
// keyframe toolkit and the hierarchical animation attached, and helpers that
// build scheme-1 animations key by key.
#include <cmath>
#include <vector>

#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "tests/graphics/plugins/scene_engine.h"

namespace qftest {

class AnimEngine : public SceneEngine {
protected:
    void RegisterMorePlugins() override {
        ASSERT_EQ(QfAnimPluginAttach(), 1);
        ASSERT_EQ(QfAnimHierarchyPluginAttach(), 1);
        RegisterAnimDependants();
    }
    virtual void RegisterAnimDependants() {}

    // One key of a scheme-1 animation under construction.
    struct Key {
        int32_t node;
        float time;
        QfQuat q;
        QfVector3 t;
    };

    // A scheme-1 animation of n nodes from keys listed per node in time
    // order: stored as a player takes them (first keys, second keys, then by
    // the time of the key each follows), previous pointers set.
    static QfAnimation* MakeAnimation(int32_t n, const std::vector<Key>& keys, float duration) {
        std::vector<std::vector<Key>> perNode(static_cast<size_t>(n));
        for (const Key& k : keys) perNode[static_cast<size_t>(k.node)].push_back(k);
        struct Placed {
            Key key;
            int32_t previousSlot;  // index into order, -1 for the first keys
            float followedTime;
        };
        std::vector<Placed> order;
        std::vector<int32_t> last(static_cast<size_t>(n), -1);
        for (int32_t pass = 0; pass < 2; ++pass) {
            for (int32_t i = 0; i < n; ++i) {
                const Key& k = perNode[static_cast<size_t>(i)][static_cast<size_t>(pass)];
                order.push_back({k, pass ? last[static_cast<size_t>(i)] : -1, 0});
                last[static_cast<size_t>(i)] = static_cast<int32_t>(order.size() - 1);
            }
        }
        // The rest: repeatedly the pending key whose predecessor is earliest.
        std::vector<size_t> next(static_cast<size_t>(n), 2);
        for (;;) {
            int32_t best = -1;
            float bestTime = 0;
            for (int32_t i = 0; i < n; ++i) {
                if (next[static_cast<size_t>(i)] >= perNode[static_cast<size_t>(i)].size()) continue;
                const float followed = order[static_cast<size_t>(last[static_cast<size_t>(i)])].key.time;
                if (best < 0 || followed < bestTime) {
                    best = i;
                    bestTime = followed;
                }
            }
            if (best < 0) break;
            const auto b = static_cast<size_t>(best);
            order.push_back({perNode[b][next[b]++], last[b], bestTime});
            last[b] = static_cast<int32_t>(order.size() - 1);
        }
        QfAnimation* animation = QfAnimationCreate(qfANIMKEYFRAMESCHEME, static_cast<int32_t>(order.size()), 0, duration);
        if (!animation) return nullptr;
        auto* stored = static_cast<QfAnimKeyFrame*>(animation->keys);
        for (size_t i = 0; i < order.size(); ++i) {
            stored[i].time = order[i].key.time;
            stored[i].q = order[i].key.q;
            stored[i].t = order[i].key.t;
            stored[i].previous = order[i].previousSlot < 0 ? &stored[i] : &stored[order[i].previousSlot];
        }
        return animation;
    }

    static QfQuat AxisAngle(float x, float y, float z, float radians) {
        const float s = std::sin(radians / 2);
        return QfQuat{x * s, y * s, z * s, std::cos(radians / 2)};
    }
    static constexpr QfQuat kIdentityQuat{0, 0, 0, 1};

    static const QfAnimInterpFrame* Node(QfAnimPlayer* player, int32_t i) {
        return static_cast<const QfAnimInterpFrame*>(QfAnimPlayerNode(player, i));
    }
};

}  // namespace qftest
