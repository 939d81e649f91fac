#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "tests/graphics/core/reference_maths.h"
#include "tests/graphics/core/started_engine.h"

namespace {

using qftest::Ref;

class FrameTest : public qftest::StartedEngine {
protected:
    static int DirtyListLength() {
        int n = 0;
        const QfLink* head = &QfEngine->dirtyFrameList;
        for (const QfLink* l = head->next; l != head; l = l->next) ++n;
        return n;
    }
};

struct CountingObject {
    QfFramedObject object;
    int syncs = 0;
};

QfFramedObject* CountSync(QfFramedObject* object) {
    ++reinterpret_cast<CountingObject*>(object)->syncs;
    return object;
}

CountingObject* MakeObject() {
    auto* o = new CountingObject{};
    QfObjectInitialise(&o->object.object, 200, 0);
    QfLinkInitialise(&o->object.inFrameList);
    o->object.sync = CountSync;
    return o;
}

TEST_F(FrameTest, CreatedFrameIsAnIdentityRoot) {
    QfFrame* f = QfFrameCreate();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->root, f);
    EXPECT_EQ(QfFrameGetParent(f), nullptr);
    EXPECT_EQ(f->modelling.flags, 0x20003u);
    EXPECT_EQ(f->world.flags, 0x20003u);
    EXPECT_EQ(QfFrameIsDirty(f), 0);
    QfFrameDestroy(f);
}

TEST_F(FrameTest, MovingAChildTwiceQueuesItsRootOnce) {
    QfFrame* root = QfFrameCreate();
    QfFrame* child = QfFrameCreate();
    QfFrameAddChild(root, child);
    QfFrameSyncDirty();
    ASSERT_EQ(DirtyListLength(), 0);
    const QfVector3 v{1, 0, 0};
    QfFrameTranslate(child, &v, qfCOMBINEPOSTCONCAT);
    QfFrameTranslate(child, &v, qfCOMBINEPOSTCONCAT);
    EXPECT_EQ(DirtyListLength(), 1);
    EXPECT_EQ(root->object.privateFlags & 0x03, 0x03);
    EXPECT_EQ(child->object.privateFlags & 0x0C, 0x0C);
    QfFrameSyncDirty();
    EXPECT_EQ(DirtyListLength(), 0);
    EXPECT_EQ(root->object.privateFlags & 0x0F, 0);
    EXPECT_EQ(child->object.privateFlags & 0x0F, 0);
    EXPECT_FLOAT_EQ(child->world.pos.x, 2);
    QfFrameDestroyHierarchy(root);
}

// World matrices after a sync equal the product of the modelling matrices
// from the frame up to its root, over random trees and random changes.
TEST_F(FrameTest, WorldMatricesEqualReferenceProductsOverRandomTrees) {
    std::mt19937 rng(3);
    for (int round = 0; round < 10; ++round) {
        std::vector<QfFrame*> frames;
        std::vector<int> parents;
        std::vector<Ref> modelling;
        const int n = 2 + round * 3;
        for (int i = 0; i < n; ++i) {
            QfFrame* f = QfFrameCreate();
            const int parent = i == 0 ? -1 : int(rng() % i);
            const Ref m = qftest::RandomWellConditioned(rng);
            const QfMatrix qm = qftest::FromRef(m, 0);
            QfFrameTransform(f, &qm, qfCOMBINEREPLACE);
            if (parent >= 0) QfFrameAddChild(frames[parent], f);
            frames.push_back(f);
            parents.push_back(parent);
            modelling.push_back(qftest::ToRef(f->modelling));
        }
        auto check = [&] {
            for (int i = 0; i < n; ++i) {
                Ref want = modelling[i];
                for (int p = parents[i]; p >= 0; p = parents[p]) want = qftest::Mul(want, modelling[p]);
                const double scale = 1 + std::abs(want[3][0]) + std::abs(want[3][1]) + std::abs(want[3][2]);
                EXPECT_LT(qftest::MaxDiff(qftest::ToRef(frames[i]->world), want), 1e-4 * scale * (1 << std::min(i, 6)))
                    << "frame " << i;
            }
        };
        QfFrameSyncDirty();
        check();
        // Change a few frames, then sync again: only changed subtrees recompute.
        for (int k = 0; k < 3; ++k) {
            const int i = int(rng() % n);
            const QfVector3 axis{0.3f, 1, -0.2f};
            QfFrameRotate(frames[i], &axis, 17, qfCOMBINEPOSTCONCAT);
            modelling[i] = qftest::ToRef(frames[i]->modelling);
        }
        QfFrameSyncDirty();
        check();
        QfFrameDestroyHierarchy(frames[0]);
    }
}

TEST_F(FrameTest, LazyWorldMatrixKeepsObjectNotificationForNextSync) {
    QfFrame* root = QfFrameCreate();
    QfFrame* child = QfFrameCreate();
    QfFrameAddChild(root, child);
    CountingObject* obj = MakeObject();
    QfObjectSetFrame(&obj->object, child);
    QfFrameSyncDirty();
    EXPECT_EQ(obj->syncs, 1);
    const QfVector3 v{0, 5, 0};
    QfFrameTranslate(root, &v, qfCOMBINEREPLACE);
    const QfMatrix* world = QfFrameGetWorldMatrix(child);
    EXPECT_FLOAT_EQ(world->pos.y, 5);
    EXPECT_EQ(obj->syncs, 1);
    EXPECT_NE(QfFrameIsDirty(child), 0);
    QfFrameSyncDirty();
    EXPECT_EQ(obj->syncs, 2);
    EXPECT_EQ(QfFrameIsDirty(child), 0);
    QfObjectSetFrame(&obj->object, nullptr);
    EXPECT_EQ(QfObjectGetFrame(&obj->object), nullptr);
    delete obj;
    QfFrameDestroyHierarchy(root);
}

TEST_F(FrameTest, DestroyingAFrameWithTwoChildrenLeavesTwoRoots) {
    QfFrame* parent = QfFrameCreate();
    QfFrame* a = QfFrameCreate();
    QfFrame* b = QfFrameCreate();
    QfFrame* grandchild = QfFrameCreate();
    QfFrameAddChild(parent, a);
    QfFrameAddChild(parent, b);
    QfFrameAddChild(a, grandchild);
    CountingObject* obj = MakeObject();
    QfObjectSetFrame(&obj->object, parent);
    QfFrameSyncDirty();
    QfFrameDestroy(parent);
    EXPECT_EQ(a->root, a);
    EXPECT_EQ(b->root, b);
    EXPECT_EQ(grandchild->root, a);
    EXPECT_EQ(QfFrameGetParent(a), nullptr);
    EXPECT_EQ(a->next, nullptr);
    // An object left on the frame no longer points at freed memory.
    EXPECT_EQ(QfObjectGetFrame(&obj->object), nullptr);
    delete obj;
    QfFrameDestroyHierarchy(a);
    QfFrameDestroy(b);
}

TEST_F(FrameTest, AddChildRefusesCycles) {
    QfFrame* a = QfFrameCreate();
    QfFrame* b = QfFrameCreate();
    QfFrame* c = QfFrameCreate();
    QfFrameAddChild(a, b);
    QfFrameAddChild(b, c);
    EXPECT_EQ(QfFrameAddChild(c, a), nullptr);
    EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
    EXPECT_EQ(QfFrameAddChild(b, b), nullptr);
    EXPECT_EQ(QfFrameAddChildNoUpdate(c, a), nullptr);
    EXPECT_EQ(QfFrameGetParent(a), nullptr);
    EXPECT_EQ(c->root, a);
    // Moving a subtree under another branch still works.
    QfFrame* d = QfFrameCreate();
    QfFrameAddChild(a, d);
    EXPECT_EQ(QfFrameAddChild(d, b), d);
    EXPECT_EQ(c->root, a);
    EXPECT_EQ(a->child, d);
    EXPECT_EQ(d->child, b);
    QfFrameSyncDirty();
    QfFrameDestroyHierarchy(a);
}

TEST_F(FrameTest, AddChildNoUpdateRefusesAChildThatHasAParent) {
    QfFrame* a = QfFrameCreate();
    QfFrame* b = QfFrameCreate();
    QfFrame* c = QfFrameCreate();
    ASSERT_EQ(QfFrameAddChildNoUpdate(a, c), a);
    EXPECT_EQ(QfFrameAddChildNoUpdate(b, c), nullptr);
    EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
    EXPECT_EQ(QfFrameGetParent(c), a);
    EXPECT_EQ(c->root, a);
    EXPECT_EQ(a->child, c);
    EXPECT_EQ(b->child, nullptr);
    const QfVector3 v{0, 2, 0};
    QfFrameTranslate(b, &v, qfCOMBINEREPLACE);
    QfFrameTranslate(a, &v, qfCOMBINEREPLACE);
    QfFrameSyncDirty();
    EXPECT_FLOAT_EQ(c->world.pos.y, 2);
    QfFrameDestroyHierarchy(a);
    QfFrameDestroy(b);
}

// A frame moved since the last sync waits on the dirty list as a root: linked
// without an update it would stay there inside another hierarchy.
TEST_F(FrameTest, AddChildNoUpdateRefusesAChildOnTheDirtyList) {
    QfFrame* a = QfFrameCreate();
    QfFrame* b = QfFrameCreate();
    const QfVector3 v{0, 3, 0};
    QfFrameTranslate(b, &v, qfCOMBINEREPLACE);
    ASSERT_TRUE(QfFrameIsDirty(b));
    EXPECT_EQ(QfFrameAddChildNoUpdate(a, b), nullptr);
    EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
    EXPECT_EQ(QfFrameGetParent(b), nullptr);
    EXPECT_EQ(b->root, b);
    EXPECT_EQ(a->child, nullptr);
    // Once synchronised it may be linked, and the parent's moves reach it.
    QfFrameSyncDirty();
    ASSERT_FALSE(QfFrameIsDirty(b));
    ASSERT_EQ(QfFrameAddChildNoUpdate(a, b), a);
    EXPECT_EQ(b->root, a);
    QfFrameTranslate(a, &v, qfCOMBINEREPLACE);
    QfFrameSyncDirty();
    EXPECT_FLOAT_EQ(b->world.pos.y, 6);
    QfFrameDestroyHierarchy(a);
}

// An object callback that moves a frame of the hierarchy being synchronised:
// the move is kept and applied by the next pass (and by the lazy world
// matrix before it), wherever the moved frame lies.
QfFrame* g_moveTarget = nullptr;
QfFramedObject* MoveOnce(QfFramedObject* object) {
    if (g_moveTarget != nullptr) {
        const QfVector3 v{1, 0, 0};
        QfFrameTranslate(g_moveTarget, &v, qfCOMBINEPOSTCONCAT);
        g_moveTarget = nullptr;
    }
    return CountSync(object);
}

TEST_F(FrameTest, FrameMovedBySyncCallbackIsSynchronisedLater) {
    enum Target { kOwn, kRoot, kEarlierSibling, kBelow };
    for (Target target : {kOwn, kRoot, kEarlierSibling, kBelow}) {
        SCOPED_TRACE(target);
        // root -> {sibling, own -> below}; the sibling is visited first.
        QfFrame* root = QfFrameCreate();
        QfFrame* own = QfFrameCreate();
        QfFrame* below = QfFrameCreate();
        QfFrame* sibling = QfFrameCreate();
        QfFrameAddChild(root, own);
        QfFrameAddChild(root, sibling);
        QfFrameAddChild(own, below);
        ASSERT_EQ(root->child, sibling);
        CountingObject* object = MakeObject();
        object->object.sync = MoveOnce;
        QfObjectSetFrame(&object->object, own);
        QfFrameSyncDirty();

        QfFrame* frames[] = {own, root, sibling, below};
        g_moveTarget = frames[target];
        QfFrameMarkDirty(own);
        QfFrameSyncDirty();
        EXPECT_EQ(g_moveTarget, nullptr);
        EXPECT_NE(QfFrameIsDirty(root), 0);
        // Expected x of each frame: 1 for the moved frame and every frame below it.
        auto expected = [&](QfFrame* f) {
            for (QfFrame* p = f; p != nullptr; p = QfFrameGetParent(p)) {
                if (p == frames[target]) return 1.0f;
            }
            return 0.0f;
        };
        for (QfFrame* f : {root, own, below, sibling}) {
            EXPECT_FLOAT_EQ(QfFrameGetWorldMatrix(f)->pos.x, expected(f));
        }
        QfFrameSyncDirty();
        EXPECT_EQ(QfFrameIsDirty(root), 0);
        for (QfFrame* f : {root, own, below, sibling}) EXPECT_FLOAT_EQ(f->world.pos.x, expected(f));
        EXPECT_EQ(object->syncs, 3);
        QfObjectSetFrame(&object->object, nullptr);
        delete object;
        QfFrameDestroyHierarchy(root);
    }
}

// A chain of 100,000 frames, as a crafted frame list could hold: linking
// stays linear (a leaf child needs no cycle walk) and syncing and destroying
// walk the chain without recursion.
TEST_F(FrameTest, VeryDeepHierarchySyncsAndDestroys) {
    constexpr int kDepth = 100000;
    QfFrame* top = QfFrameCreate();
    QfFrame* leaf = top;
    const QfVector3 step{0, 0, 1};
    for (int i = 1; i < kDepth; ++i) {
        QfFrame* f = QfFrameCreate();
        ASSERT_NE(f, nullptr);
        if (i % 1000 == 0) QfFrameTranslate(f, &step, qfCOMBINEREPLACE);
        QfFrameAddChild(leaf, f);
        leaf = f;
    }
    const QfVector3 move{3, 0, 0};
    QfFrameTranslate(top, &move, qfCOMBINEREPLACE);
    QfFrameSyncDirty();
    EXPECT_FLOAT_EQ(leaf->world.pos.x, 3);
    EXPECT_FLOAT_EQ(leaf->world.pos.z, float(kDepth / 1000 - 1));
    EXPECT_EQ(leaf->root, top);
    QfFrameDestroyHierarchy(top);
}

QfFrame* StopAtSecond(QfFrame* child, void* data) {
    auto* seen = static_cast<std::vector<QfFrame*>*>(data);
    seen->push_back(child);
    return seen->size() == 2 ? nullptr : child;
}

TEST_F(FrameTest, ForEachChildStopsAtNull) {
    QfFrame* p = QfFrameCreate();
    QfFrame* kids[3];
    for (QfFrame*& k : kids) {
        k = QfFrameCreate();
        QfFrameAddChild(p, k);
    }
    std::vector<QfFrame*> seen;
    QfFrameForEachChild(p, StopAtSecond, &seen);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], kids[2]); // newest child first
    EXPECT_EQ(seen[1], kids[1]);
    QfFrameSyncDirty();
    QfFrameDestroyHierarchy(p);
}

TEST_F(FrameTest, InvalidCombinationLeavesFrameClean) {
    QfFrame* f = QfFrameCreate();
    const QfVector3 v{1, 2, 3};
    EXPECT_EQ(QfFrameTranslate(f, &v, 9), nullptr);
    EXPECT_EQ(TakeError(), qfERRBADENUM);
    EXPECT_EQ(QfFrameIsDirty(f), 0);
    QfFrameSetIdentity(f);
    EXPECT_NE(QfFrameIsDirty(f), 0);
    QfFrameSyncDirty();
    QfFrameDestroy(f);
}

// A change recomputes world matrices only in the changed subtree, but every
// object of the hierarchy is told, each once.
TEST_F(FrameTest, SyncRecomputesChangedSubtreesAndNotifiesEveryObject) {
    QfFrame* root = QfFrameCreate();
    QfFrame* a = QfFrameCreate();
    QfFrame* a1 = QfFrameCreate();
    QfFrame* b = QfFrameCreate();
    QfFrameAddChild(root, a);
    QfFrameAddChild(a, a1);
    QfFrameAddChild(root, b);
    const QfVector3 up{0, 2, 0};
    QfFrameTranslate(root, &up, qfCOMBINEREPLACE);
    CountingObject* objects[4];
    QfFrame* frames[4] = {root, a, a1, b};
    for (int i = 0; i < 4; ++i) {
        objects[i] = MakeObject();
        QfObjectSetFrame(&objects[i]->object, frames[i]);
    }
    QfFrameSyncDirty();
    for (CountingObject* o : objects) EXPECT_EQ(o->syncs, 1);

    // Marks in the world matrices the sync must not rewrite.
    root->world.pos.z = 777;
    b->world.pos.z = 999;
    const QfVector3 right{5, 0, 0};
    QfFrameTranslate(a, &right, qfCOMBINEPOSTCONCAT);
    EXPECT_EQ(DirtyListLength(), 1);
    QfFrameSyncDirty();
    EXPECT_EQ(root->world.pos.z, 777);
    EXPECT_EQ(b->world.pos.z, 999);
    EXPECT_EQ(a->world.pos.x, 5);
    EXPECT_EQ(a->world.pos.y, 2);
    EXPECT_EQ(a->world.pos.z, 777); // a's parent's world, as it stood
    EXPECT_EQ(a1->world.pos.x, 5);  // the change is carried below a
    EXPECT_EQ(a1->world.pos.z, 777);
    for (CountingObject* o : objects) EXPECT_EQ(o->syncs, 2);
    for (QfFrame* f : frames) EXPECT_EQ(f->object.privateFlags & 0x0F, 0);
    EXPECT_EQ(DirtyListLength(), 0);
    for (CountingObject* o : objects) {
        QfObjectSetFrame(&o->object, nullptr);
        delete o;
    }
    QfFrameDestroyHierarchy(root);
}

// Linking a dirty root under a parent takes it off the dirty list: only the
// parent's root stays queued. Moving it to another hierarchy unlinks it from
// the old parent and gives its whole subtree the new root.
TEST_F(FrameTest, AddChildTakesADirtyRootOffTheListAndMovesSubtrees) {
    QfFrame* p = QfFrameCreate();
    QfFrame* c = QfFrameCreate();
    QfFrame* g = QfFrameCreate();
    QfFrame* q = QfFrameCreate();
    QfFrameAddChildNoUpdate(c, g);
    const QfVector3 v{1, 0, 0};
    QfFrameTranslate(p, &v, qfCOMBINEREPLACE);
    QfFrameTranslate(c, &v, qfCOMBINEREPLACE);
    EXPECT_EQ(DirtyListLength(), 2);
    QfFrameAddChild(p, c);
    EXPECT_EQ(DirtyListLength(), 1);
    EXPECT_EQ(c->object.privateFlags & 0x03, 0);
    EXPECT_EQ(c->object.privateFlags & 0x0C, 0x0C);
    EXPECT_EQ(g->root, p);
    QfFrameSyncDirty();
    EXPECT_EQ(g->world.pos.x, 2);

    QfFrameAddChild(q, c);
    EXPECT_EQ(p->child, nullptr);
    EXPECT_EQ(q->child, c);
    EXPECT_EQ(QfFrameGetParent(c), q);
    EXPECT_EQ(c->root, q);
    EXPECT_EQ(g->root, q);
    EXPECT_EQ(DirtyListLength(), 1); // q only
    EXPECT_NE(QfFrameIsDirty(g), 0);
    EXPECT_EQ(QfFrameIsDirty(p), 0);
    QfFrameSyncDirty();
    EXPECT_EQ(g->world.pos.x, 1);
    QfFrameDestroy(p);
    QfFrameDestroyHierarchy(q);
}

// A dirty root that is destroyed leaves the dirty list: the next sync never
// reaches its memory.
TEST_F(FrameTest, DestroyedDirtyRootLeavesTheList) {
    QfFrame* f = QfFrameCreate();
    QfFrame* g = QfFrameCreate();
    const QfVector3 v{1, 2, 3};
    QfFrameTranslate(f, &v, qfCOMBINEREPLACE);
    QfFrameTranslate(g, &v, qfCOMBINEREPLACE);
    ASSERT_EQ(DirtyListLength(), 2);
    QfFrameDestroy(f);
    EXPECT_EQ(DirtyListLength(), 1);
    QfFrameSyncDirty();
    EXPECT_EQ(g->world.pos.z, 3);
    QfFrameDestroy(g);
}

std::vector<QfFramedObject*> g_syncOrder;
QfFramedObject* LogSync(QfFramedObject* object) {
    g_syncOrder.push_back(object);
    return object;
}

// Objects go to the front of their frame's list (the newest is told first);
// moving one takes it off its old frame; unlinking keeps its frame pointer
// but stops its notifications.
TEST_F(FrameTest, ObjectsMoveBetweenFramesAndUnlink) {
    QfFrame* a = QfFrameCreate();
    QfFrame* b = QfFrameCreate();
    QfFramedObject objects[3]{};
    for (QfFramedObject& o : objects) {
        QfObjectInitialise(&o.object, 200, 0);
        QfLinkInitialise(&o.inFrameList);
        o.sync = LogSync;
        EXPECT_EQ(QfObjectSetFrame(&o, a), a);
    }
    g_syncOrder.clear();
    QfFrameSyncDirty();
    EXPECT_EQ(g_syncOrder, (std::vector<QfFramedObject*>{&objects[2], &objects[1], &objects[0]}));

    EXPECT_EQ(QfObjectSetFrame(&objects[1], b), b);
    EXPECT_EQ(QfObjectGetFrame(&objects[1]), b);
    EXPECT_NE(QfFrameIsDirty(b), 0);
    QfObjectUnlinkFrame(&objects[0]);
    EXPECT_EQ(QfObjectGetFrame(&objects[0]), a);
    QfFrameMarkDirty(a);
    g_syncOrder.clear();
    QfFrameSyncDirty();
    // b was queued before a was marked again: a (front of the list) first.
    EXPECT_EQ(g_syncOrder, (std::vector<QfFramedObject*>{&objects[2], &objects[1]}));
    EXPECT_EQ(QfObjectSetFrame(&objects[2], nullptr), nullptr);
    QfObjectSetFrame(&objects[1], nullptr);
    QfFrameDestroy(a);
    QfFrameDestroy(b);
}

} // namespace
