// The shared animation cache: one entry per file name (letter case aside),
// reference counts, the 128-entry limit and its message, releases.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/animation/shared_animation.h"
#include "framework/application/framework_globals.h"
#include "graphics/core/engine/engine.h"
#include "platform/win32/message_box.h"
#include "tests/framework/animation/animation_doubles.h"

namespace {

using animationtest::FakeAnimationReader;

// The text AcquireAnimation shows when the table is full, compared character for character.
constexpr char kTableFull[] = "Too much animations ; please increase __DODEZU_ANIMATION_MAX_ANIMATIONS value";

// Every test starts with the engine running and the message-box log and gErrorShown cleared.
// Acquire keeps each non-null entry in held_, once for each acquisition, so TearDown can give back
// every reference before the reader's destructor checks that all tokens came back.
class SharedAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(QfEngineInit(nullptr, 0, 0), 0);
        qfwin32::MessageBoxReset();
        gErrorShown = false;
    }
    void TearDown() override {
        for (CSharedAnimation* entry : held_) ReleaseAnimation(entry);
        // Zero entries left means every reference a test took was given back.
        EXPECT_EQ(SharedAnimationCount(), 0);
        reader_.reset();
        qfwin32::MessageBoxReset();
        gErrorShown = false;
        QfEngineTerm();
    }
    CSharedAnimation* Acquire(const std::string& name) {
        CSharedAnimation* entry = AcquireAnimation(name.c_str());
        if (entry != nullptr) held_.push_back(entry);
        return entry;
    }
    std::vector<CSharedAnimation*> held_;
    std::unique_ptr<FakeAnimationReader> reader_ = std::make_unique<FakeAnimationReader>();
    // Declared after reader_, so it binds to a reader that already exists.
    FakeAnimationReader& reader = *reader_;
};

TEST_F(SharedAnimationTest, NamesDifferingOnlyInCaseShareOneEntryReadOnceFromTheNativePath) {
    CSharedAnimation* a = Acquire("Anims/Walk.QFA");
    CSharedAnimation* b = Acquire("anims/walk.qfa");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->m_RefCount, 2);
    EXPECT_STREQ(a->m_FileName, "Anims/Walk.QFA");
    ASSERT_EQ(reader.reads.size(), 1u);
    // The file is read once, under the first spelling, with '/' turned into '\\'.
    EXPECT_EQ(reader.reads[0], "Anims\\Walk.QFA");
    // The first release keeps it, the second destroys it.
    ReleaseAnimation(a);
    // Popping keeps held_ in step with the references, so TearDown does not release the entry
    // again.
    held_.pop_back();
    EXPECT_EQ(reader.Live(), 1);
    ReleaseAnimation(a);
    held_.pop_back();
    EXPECT_EQ(reader.Live(), 0);
    EXPECT_EQ(SharedAnimationCount(), 0);
}

TEST_F(SharedAnimationTest, AnUnreadableFileGivesNullWithoutAMessageOrAnEntry) {
    EXPECT_EQ(Acquire("missing.qfa"), nullptr);
    EXPECT_EQ(SharedAnimationCount(), 0);
    EXPECT_TRUE(qfwin32::MessageBoxes().empty());
    // A name too long for an entry is refused before anything is read.
    EXPECT_EQ(Acquire(std::string(256, 'a')), nullptr);
    // Only missing.qfa reached the reader; the 256-character name was refused before any read,
    // while 255 characters are still accepted.
    EXPECT_EQ(reader.reads.size(), 1u);
    EXPECT_NE(Acquire(std::string(255, 'a')), nullptr);
}

TEST_F(SharedAnimationTest, The129thNameAndEvenAKnownNameAreRefusedWithTheMessageWhileTheTableIsFull) {
    for (int i = 0; i < kMaxSharedAnimations; ++i) {
        ASSERT_NE(Acquire("clip" + std::to_string(i) + ".qfa"), nullptr) << i;
    }
    EXPECT_TRUE(qfwin32::MessageBoxes().empty());
    EXPECT_EQ(Acquire("clip128.qfa"), nullptr);
    // While the table is full even a name already in it is refused and shows the message again,
    // and the existing entry's count stays at 1.
    EXPECT_EQ(Acquire("CLIP0.qfa"), nullptr);
    ASSERT_EQ(qfwin32::MessageBoxes().size(), 2u);
    EXPECT_EQ(qfwin32::MessageBoxes()[0].text, kTableFull);
    EXPECT_EQ(qfwin32::MessageBoxes()[0].caption, kErrorCaption);
    EXPECT_TRUE(gErrorShown);
    EXPECT_EQ(held_[0]->m_RefCount, 1);
    // A released slot takes the next file.
    ReleaseAnimation(held_[5]);
    held_.erase(held_.begin() + 5);
    // Freeing one slot makes room for one new file, bringing the count back to the limit.
    EXPECT_NE(Acquire("clip128.qfa"), nullptr);
    EXPECT_EQ(SharedAnimationCount(), kMaxSharedAnimations);
}

TEST_F(SharedAnimationTest, ReleasingAnEntryNoLongerInTheTableOrNullDoesNothing) {
    CSharedAnimation* kept = Acquire("kept.qfa");
    CSharedAnimation stranger{};
    stranger.m_RefCount = 1;
    // An entry the table does not hold is ignored: its count stays at 1 and the table's entry and
    // token are untouched.
    ReleaseAnimation(&stranger);
    ReleaseAnimation(nullptr);
    EXPECT_EQ(stranger.m_RefCount, 1);
    EXPECT_EQ(kept->m_RefCount, 1);
    EXPECT_EQ(reader.Live(), 1);
}

}  // namespace
