// The keyframe toolkit: the scheme table, animation files, and players
// advancing, wrapping, blending and copying.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/win32_fs.h"
#include "tests/graphics/plugins/anim_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;

// Fixture helpers for the tests below. TwoNodes builds the standard animation, Write serialises an
// animation through a ChunkWriter, Read finds the first animation chunk in a byte buffer and
// parses it, and Angle measures a quaternion's rotation.
class AnimToolkit : public qftest::AnimEngine {
protected:
    // Two nodes: node 0 turns about z from 0 to 90 degrees and back over
    // 2 s; node 1 moves along x from 0 to 4.
    static QfAnimation* TwoNodes(float duration = 2.0f) {
        // Node 0 has a middle key at 1 s holding the 90-degree turn, so it peaks halfway. Node 1
        // has keys only at 0 and 2 s, so its x is 2t over the whole animation, which
        // AddingTimeFollowsTheTable relies on.
        const float quarter = 3.14159265f / 2;
        return MakeAnimation(2,
                             {{0, 0, AxisAngle(0, 0, 1, 0), {0, 0, 0}},
                              {0, 1, AxisAngle(0, 0, 1, quarter), {0, 0, 0}},
                              {0, 2, AxisAngle(0, 0, 1, 0), {0, 0, 0}},
                              {1, 0, kIdentityQuat, {0, 0, 0}},
                              {1, 2, kIdentityQuat, {4, 0, 0}}},
                             duration);
    }
    // EXPECT_TRUE records a failed write but still hands back whatever bytes were produced, so the
    // failure also shows up in later byte comparisons.
    static Bytes Write(const QfAnimation* animation) {
        ChunkWriter out;
        EXPECT_TRUE(qfscene::WriteAnimation(out, animation));
        return out.Take();
    }
    // A buffer without an animation chunk reads as nullptr; otherwise the length from the chunk
    // header bounds the animation reader.
    static QfAnimation* Read(const Bytes& bytes) {
        return ReadThrough(bytes, [](QfStream* stream) -> QfAnimation* {
            uint32_t length = 0;
            if (!QfStreamFindChunk(stream, qfCHUNKANIMATION, &length, nullptr)) return nullptr;
            return QfAnimationStreamRead(stream, length);
        });
    }
    // Rotation angle of a unit quaternion, 2·atan2(|xyz|, w). For example, (0, 0, 0.7071, 0.7071)
    // gives 2·atan2(0.7071, 0.7071) = π/2.
    static float Angle(const QfQuat& q) { return 2 * std::atan2(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z), q.w); }
};

void Nothing(QfStream*) {}
QfAnimKeyToMatrixCallback noMatrix = nullptr;

// Value-initialisation leaves every field not set here at zero, so a scheme built this way carries
// only a type id, 16-byte key sizes and no key-to-matrix callback.
QfAnimScheme SchemeOfType(int32_t type) {
    QfAnimScheme scheme{};
    scheme.typeId = type;
    scheme.interpolatedKeySize = 16;
    scheme.keyFrameSize = 16;
    scheme.keyToMatrix = noMatrix;
    (void)Nothing;
    return scheme;
}

// Scheme 1 plus the fifteen types 100 to 114 fill the table. Type 200, the seventeenth, must fail
// with the table-full error and stay unfindable.
TEST_F(AnimToolkit, TheSeventeenthSchemeIsRefusedAsTableFull) {
    // Scheme 1 is registered by the hierarchy plug-in; fifteen more fit.
    for (int32_t type = 100; type < 115; ++type) {
        const QfAnimScheme scheme = SchemeOfType(type);
        ASSERT_EQ(QfAnimRegisterScheme(&scheme), 1) << type;
    }
    const QfAnimScheme extra = SchemeOfType(200);
    EXPECT_EQ(QfAnimRegisterScheme(&extra), 0);
    const QfError error = TakeFullError();
    EXPECT_EQ(error.pluginId, qfANIMPLUGINID);
    EXPECT_EQ(error.code, qfERRANIMSCHEMETABLEFULL);
    EXPECT_EQ(QfAnimGetScheme(200), nullptr);
}

// Registering the key-frame type a second time must fail with the duplicate error. The lookup must
// still return the original entry, shown by its interpolate function being unchanged.
TEST_F(AnimToolkit, ASecondSchemeOfOneTypeIsRefusedAndTheFirstKept) {
    QfAnimScheme again = SchemeOfType(qfANIMKEYFRAMESCHEME);
    EXPECT_EQ(QfAnimRegisterScheme(&again), 0);
    const QfError error = TakeFullError();
    EXPECT_EQ(error.pluginId, qfANIMPLUGINID);
    EXPECT_EQ(error.code, qfERRANIMSCHEMEDUPLICATE);
    EXPECT_EQ(QfAnimGetScheme(qfANIMKEYFRAMESCHEME)->interpolate, QfAnimKeyFrameInterpolate);
}

// Stopping the engine empties the scheme table, and starting it puts scheme 1 back at the same
// address. A further registration afterwards must still succeed.
TEST_F(AnimToolkit, AfterARestartSchemeOneIsRegisteredAgainInTheSameSlot) {
    QfAnimScheme* before = QfAnimGetScheme(qfANIMKEYFRAMESCHEME);
    ASSERT_NE(before, nullptr);
    QfEngineStop();
    EXPECT_EQ(QfAnimGetScheme(qfANIMKEYFRAMESCHEME), nullptr);
    ASSERT_TRUE(QfEngineStart());
    EXPECT_EQ(QfAnimGetScheme(qfANIMKEYFRAMESCHEME), before);
    const QfAnimScheme extra = SchemeOfType(100);
    EXPECT_EQ(QfAnimRegisterScheme(&extra), 1);
}

TEST_F(AnimToolkit, WritingWhatWasReadGivesTheSameBytes) {
    QfAnimation* animation = TwoNodes();
    const Bytes bytes = Write(animation);
    // 12 bytes of chunk header, a 20-byte animation header and 36 bytes for each of the five keys:
    // 12 + 20 + 180 = 212 bytes.
    ASSERT_EQ(bytes.size(), 12u + 20u + 36u * 5u);
    QfAnimation* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->keyFrameCount, 5);
    EXPECT_EQ(read->duration, 2.0f);
    EXPECT_EQ(read->schemeData, nullptr);
    // Writing the parsed copy must reproduce the input byte for byte, so no field may be lost or
    // renormalised on the way through.
    EXPECT_EQ(Write(read), bytes);
    QfAnimationDestroy(read);
    QfAnimationDestroy(animation);
}

TEST_F(AnimToolkit, AFileIsReadFromItsFirstAnimationChunk) {
    QfAnimation* animation = TwoNodes();
    ChunkWriter out;
    // A small string chunk is placed ahead of the animation, so the reader has to skip a chunk of
    // another type before it finds the animation.
    out.Begin(qfCHUNKSTRING).U32(7).End();
    qfscene::WriteAnimation(out, animation);
    char pattern[] = "/tmp/qf_anim_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::FILE* file = std::fopen((dir + "/walk.anm").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(out.bytes().data(), 1, out.size(), file);
    std::fclose(file);
    ASSERT_EQ(QfFsManagerOpen(0), 1);
    // The root directory path passed here ends in a backslash.
    QfFileSystem* root = QfWin32FsCreate(4, (dir + "\\").c_str(), "root");
    ASSERT_EQ(QfFsManagerRegister(root), 1);
    QfFsManagerSetDefault(root);
    QfAnimation* read = QfAnimationReadFile("walk.anm");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->keyFrameCount, 5);
    QfAnimationDestroy(read);
    // A name with no file behind it must give nullptr and post a file-open error.
    EXPECT_EQ(QfAnimationReadFile("run.anm"), nullptr);
    EXPECT_EQ(TakeError(), qfERRFILEOPEN);
    // The file-system manager is closed before the file and directory are removed.
    QfFsManagerClose();
    std::remove((dir + "/walk.anm").c_str());
    ::rmdir(dir.c_str());
    QfAnimationDestroy(animation);
}

TEST_F(AnimToolkit, BadHeadersAreRefused) {
    QfAnimation* animation = TwoNodes();
    const Bytes bytes = Write(animation);
    // The case offsets below count from the start of the animation chunk's body, not from the
    // start of the buffer.
    const size_t body = ChunkBody(bytes, qfCHUNKANIMATION);
    // Each case patches one 32-bit word of the body and expects the read to fail. An error of {0,
    // 0} means the refusal must post no error at all.
    const struct {
        const char* what;
        size_t offset;
        int32_t value;
        QfError error;
    } cases[] = {
        {"version 0x101", 0, 0x101, {0, 0}},
        {"unknown scheme", 4, 9, {qfANIMPLUGINID, qfERRANIMSCHEMEUNKNOWN}},
        {"zero duration", 16, 0, {qfANIMPLUGINID, qfERRANIMBADDATA}},
        {"negative duration", 16, static_cast<int32_t>(0xBF800000u), {qfANIMPLUGINID, qfERRANIMBADDATA}},
        {"NaN duration", 16, 0x7FC00000, {qfANIMPLUGINID, qfERRANIMBADDATA}},
        {"negative count", 8, -1, {qfANIMPLUGINID, qfERRANIMBADDATA}},
        {"keys beyond the chunk", 8, 6, {qfANIMPLUGINID, qfERRANIMBADDATA}},
        {"previous key not on a key", 20 + 36 * 4 + 32, 37, {qfANIMPLUGINID, qfERRANIMBADDATA}},
        {"previous key past the last", 20 + 36 * 4 + 32, 36 * 5, {qfANIMPLUGINID, qfERRANIMBADDATA}},
        {"key time not a number", 20 + 36 * 3, 0x7F800000, {qfANIMPLUGINID, qfERRANIMBADDATA}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read(Patched(bytes, body + c.offset, c.value)), nullptr) << c.what;
        const QfError error = TakeFullError();
        // This branch covers the version case, which is refused silently, so the posted code must
        // stay qfERRNONE.
        if (c.error.code == 0 && c.error.pluginId == 0) {
            EXPECT_EQ(error.code, qfERRNONE) << c.what;
        } else {
            EXPECT_EQ(error.pluginId, c.error.pluginId) << c.what;
            EXPECT_EQ(error.code, c.error.code) << c.what;
        }
    }
    QfAnimationDestroy(animation);
}

TEST_F(AnimToolkit, KeyCountsUnderALyingChunkLengthAllocateNothingLarge) {
    // The chunk claims 2 GiB and 2^25 keys fit it; the file holds a few
    // hundred bytes, so nothing may be sized from the count.
    QfAnimation* animation = TwoNodes();
    const Bytes bytes = Write(animation);
    QfAnimationDestroy(animation);
    const size_t body = ChunkBody(bytes, qfCHUNKANIMATION);
    // Writing INT32_MAX at body − 8 inflates the chunk length, and 2^25 is written as the key
    // count. At 36 bytes a key that count needs 1,207,959,552 bytes, which still fits the claimed
    // length, so only the real end of the data can stop the read.
    const Bytes lying = Patched(Patched(bytes, body - 8, INT32_MAX), body + 8, 1 << 25);
    const int64_t first = QfCountingAllocator::allocations;
    const int64_t live = QfCountingAllocator::live;
    EXPECT_EQ(Read(lying), nullptr);
    const QfError error = TakeFullError();
    EXPECT_EQ(error.pluginId, qfANIMPLUGINID);
    EXPECT_EQ(error.code, qfERRANIMBADDATA);
    // No single allocation since the snapshot may reach 64 KiB, and the live count must return to
    // its earlier value, so whatever was allocated before the failure was freed.
    EXPECT_LT(QfCountingAllocator::LargestSince(first), size_t{64 * 1024});
    EXPECT_EQ(QfCountingAllocator::live, live);
}

TEST_F(AnimToolkit, EveryCutAndEveryFailedAllocationGivesNullAndNoLeak) {
    QfAnimation* animation = TwoNodes();
    const Bytes bytes = Write(animation);
    // 20 + 36·5 = 200 is the full body length of the five-key animation, passed even when the
    // stream is cut short.
    const auto read = [](QfStream* stream) -> QfAnimation* {
        // The length is what the header claims, as a file would claim it.
        return QfAnimationStreamRead(stream, 20 + 36 * 5);
    };
    // The destroy function frees any animation the sweep gets back. The animation the failure
    // sweep returns at the end must be a complete read.
    SweepTruncations(bytes, qfCHUNKANIMATION, read, [](QfAnimation* a) { QfAnimationDestroy(a); });
    QfAnimation* last = SweepReadFailures(bytes, qfCHUNKANIMATION, read);
    ASSERT_NE(last, nullptr);
    QfAnimationDestroy(last);
    QfAnimationDestroy(animation);
}

TEST_F(AnimToolkit, APlayerFollowsTheClosedFormOfAThreeNodeAnimation) {
    // Node 0 turns about y at 90 degrees a second; node 1 about x at 45
    // degrees a second with keys at uneven times; node 2 translates along
    // (1, 2, 3) at one unit a second. Over 3 s.
    const float pi = 3.14159265f;
    std::vector<Key> keys;
    // Each node-0 key holds an angle proportional to its time, so interpolating between
    // neighbouring keys should follow the closed form t·π/2 at every step.
    for (float t : {0.0f, 1.0f, 2.0f, 3.0f}) keys.push_back({0, t, AxisAngle(0, 1, 0, t * pi / 2), {0, 0, 0}});
    // Node 1's keys sit at uneven times but keep a constant y translation of 1, so only its
    // rotation varies.
    for (float t : {0.0f, 0.5f, 2.5f, 3.0f}) keys.push_back({1, t, AxisAngle(1, 0, 0, t * pi / 4), {0, 1, 0}});
    for (float t : {0.0f, 3.0f}) keys.push_back({2, t, kIdentityQuat, {t, 2 * t, 3 * t}});
    QfAnimation* animation = MakeAnimation(3, keys, 3.0f);
    QfAnimPlayer* player = QfAnimPlayerCreate(3, qfANIMKEYFRAMEDECLAREDSIZE);
    ASSERT_EQ(QfAnimPlayerSetAnimation(player, animation), 1);
    float time = 0;
    for (int step = 0; step < 40; ++step) {
        // The steps cycle through 0.07, 0.08 and 0.09 s. Forty of them add up to 14·0.07 + 13·0.08
        // + 13·0.09 = 3.19 s, so the player wraps past 3 s once and ends near 0.19 s.
        const float dt = 0.07f + 0.01f * static_cast<float>(step % 3);
        ASSERT_EQ(QfAnimPlayerAddTime(player, dt), 1);
        time += dt;
        // Only a time strictly past the duration is reduced, matching the player, which keeps
        // exactly 3.0 rather than wrapping it to 0.
        if (time > 3.0f) time -= 3.0f;
        ASSERT_NEAR(player->currentTime, time, 1e-4f);
        const QfAnimInterpFrame* n0 = Node(player, 0);
        const QfAnimInterpFrame* n1 = Node(player, 1);
        const QfAnimInterpFrame* n2 = Node(player, 2);
        // The rotation is about y only, so x and z must stay zero. The angle tolerance is looser
        // because the quaternion is interpolated rather than computed in closed form.
        EXPECT_NEAR(Angle(n0->q), time * pi / 2, 2e-3f) << "t " << time;
        EXPECT_NEAR(n0->q.x, 0, 1e-6f);
        EXPECT_NEAR(n0->q.z, 0, 1e-6f);
        EXPECT_NEAR(Angle(n1->q), time * pi / 4, 2e-3f) << "t " << time;
        EXPECT_NEAR(n1->t.y, 1, 1e-6f);
        EXPECT_NEAR(n2->t.x, time, 1e-4f);
        // The tolerance is three times that of x, because z moves three times as fast.
        EXPECT_NEAR(n2->t.z, 3 * time, 3e-4f);
    }
    QfAnimPlayerDestroy(player);
    QfAnimationDestroy(animation);
}

// Counts how often each callback is called. With keep false, OnTime answers nullptr.
struct CallbackLog {
    int timeCalls = 0;
    int endCalls = 0;
    bool keep = true;
};
// Returning the player keeps the time callback installed; returning nullptr makes the player drop
// it, as ACallbackAnsweringNullIsRemoved checks.
QfAnimPlayer* OnTime(QfAnimPlayer* player, void* data) {
    auto* log = static_cast<CallbackLog*>(data);
    ++log->timeCalls;
    return log->keep ? player : nullptr;
}
// Always answers the player, so the end callback is never removed.
QfAnimPlayer* OnEnd(QfAnimPlayer* player, void* data) {
    ++static_cast<CallbackLog*>(data)->endCalls;
    return player;
}

TEST_F(AnimToolkit, AddingTimeFollowsTheTable) {
    // Each row first advances by start with no callbacks installed, then installs both callbacks
    // with the given call-back time and advances by dt.
    const struct {
        const char* what;
        float start;     // time reached first (with no callbacks)
        float callback;  // call-back time
        float dt;
        float time;      // expected time after
        int timeCalls;
        int endCalls;
    } cases[] = {
        {"zero step does nothing", 0.5f, 0.6f, 0.0f, 0.5f, 0, 0},
        {"negative step does nothing", 0.5f, 0.4f, -1.0f, 0.5f, 0, 0},
        {"reaching the call-back time fires", 0.5f, 0.75f, 0.25f, 0.75f, 1, 0},
        {"stopping short of it does not", 0.5f, 0.75f, 0.2f, 0.7f, 0, 0},
        {"the duration itself does not wrap", 1.5f, -1.0f, 0.5f, 2.0f, 0, 0},
        {"a wrap fires with the initial call-back time", 1.5f, -1.0f, 1.0f, 0.5f, 1, 1},
        {"a double wrap wraps once into range", 1.5f, 6.0f, 4.25f, 1.75f, 0, 1},
        {"a time after a subtraction at the call-back time fires", 1.5f, 1.0f, 2.0f, 1.5f, 1, 1},
        {"landing on twice the duration wraps to the duration", 1.5f, -1.0f, 2.5f, 2.0f, 1, 1},
    };
    QfAnimation* animation = TwoNodes();
    // The duration is 2 s. For example, start 1.5 plus dt 2.5 reaches 4.0 and must come back to
    // 2.0, not 0, with one end call and one time call. Start 1.5 plus dt 4.25 reaches 5.75 and
    // ends at 1.75 with one end call, never reaching the call-back time of 6.
    for (const auto& c : cases) {
        // A fresh player for each row keeps time and callbacks from carrying over between rows.
        QfAnimPlayer* player = QfAnimPlayerCreate(2, qfANIMKEYFRAMEDECLAREDSIZE);
        ASSERT_EQ(QfAnimPlayerSetAnimation(player, animation), 1);
        QfAnimPlayerAddTime(player, c.start);
        CallbackLog log;
        player->timeCallback = OnTime;
        player->timeCallbackData = &log;
        player->callbackTime = c.callback;
        player->endCallback = OnEnd;
        player->endCallbackData = &log;
        EXPECT_EQ(QfAnimPlayerAddTime(player, c.dt), 1) << c.what;
        EXPECT_NEAR(player->currentTime, c.time, 1e-6f) << c.what;
        EXPECT_EQ(log.timeCalls, c.timeCalls) << c.what;
        EXPECT_EQ(log.endCalls, c.endCalls) << c.what;
        // Node 1 moves two units a second for the first second... of its
        // 2-second line: x = 2t.
        EXPECT_NEAR(Node(player, 1)->t.x, 2 * player->currentTime, 1e-5f) << c.what;
        QfAnimPlayerDestroy(player);
    }
    QfAnimationDestroy(animation);
}

// The time callback answers nullptr on its first call, so afterwards the player's timeCallback
// must be cleared.
TEST_F(AnimToolkit, ACallbackAnsweringNullIsRemoved) {
    QfAnimation* animation = TwoNodes();
    QfAnimPlayer* player = QfAnimPlayerCreate(2, qfANIMKEYFRAMEDECLAREDSIZE);
    QfAnimPlayerSetAnimation(player, animation);
    CallbackLog log;
    log.keep = false;
    player->timeCallback = OnTime;
    player->timeCallbackData = &log;
    player->callbackTime = 0.5f;
    QfAnimPlayerAddTime(player, 0.6f);
    EXPECT_EQ(log.timeCalls, 1);
    EXPECT_EQ(player->timeCallback, nullptr);
    QfAnimPlayerDestroy(player);
    QfAnimationDestroy(animation);
}

// With no animation set, adding time reports 0 and leaves currentTime at zero.
TEST_F(AnimToolkit, APlayerWithoutAnAnimationIsNotAdvanced) {
    QfAnimPlayer* player = QfAnimPlayerCreate(2, qfANIMKEYFRAMEDECLAREDSIZE);
    EXPECT_EQ(QfAnimPlayerAddTime(player, 0.5f), 0);
    EXPECT_EQ(player->currentTime, 0.0f);
    QfAnimPlayerDestroy(player);
}

// In every case the first `nodes` keys point at themselves as first keys, and each later key names
// the index of the key it follows. Each layout must make SetAnimation fail with the bad-data
// error.
TEST_F(AnimToolkit, KeysAPlayerCannotTakeAreRefusedWhenSet) {
    const float q = 1.0f;
    const struct {
        const char* what;
        int32_t nodes;
        std::vector<int32_t> previous;  // per key, index of the key followed
        std::vector<float> times;
    } cases[] = {
        {"fewer than two keys per node", 3, {0, 1, 2, 0, 1}, {0, 0, 0, 1, 1}},
        {"a key follows a first key", 2, {0, 1, 0, 1, 0}, {0, 0, 1, 1, 2}},
        {"two keys follow one key", 2, {0, 1, 0, 1, 2, 2}, {0, 0, 1, 1, 2, 2}},
        {"a key follows a later key", 2, {0, 1, 0, 1, 5, 2}, {0, 0, 1, 1, 2, 2}},
        {"followed keys out of time order", 2, {0, 1, 0, 1, 3, 2}, {0, 0, 1, 2, 3, 3}},
        {"a key earlier than the key it follows", 2, {0, 1, 0, 1, 2}, {0, 0, 1, 1, 0.5f}},
        {"a second key earlier than the first", 2, {0, 1, 0, 1}, {0, 1, 1, 0.5f}},
    };
    for (const auto& c : cases) {
        QfAnimation* animation =
            QfAnimationCreate(qfANIMKEYFRAMESCHEME, static_cast<int32_t>(c.previous.size()), 0, 3.0f * q);
        auto* keys = static_cast<QfAnimKeyFrame*>(animation->keys);
        for (size_t i = 0; i < c.previous.size(); ++i) {
            keys[i].previous = &keys[c.previous[i]];
            keys[i].time = c.times[i];
            keys[i].q = kIdentityQuat;
        }
        QfAnimPlayer* player = QfAnimPlayerCreate(c.nodes, qfANIMKEYFRAMEDECLAREDSIZE);
        // A refused set must leave the player without an animation rather than half-attached.
        EXPECT_EQ(QfAnimPlayerSetAnimation(player, animation), 0) << c.what;
        const QfError error = TakeFullError();
        EXPECT_EQ(error.pluginId, qfANIMPLUGINID) << c.what;
        EXPECT_EQ(error.code, qfERRANIMBADDATA) << c.what;
        EXPECT_EQ(player->animation, nullptr) << c.what;
        QfAnimPlayerDestroy(player);
        QfAnimationDestroy(animation);
    }
}

// After a valid set, key 4 (node 1's 2-second key) is relinked to follow key 0, which no node is
// waiting on. Adding 1.5 s must still return, leaving nextKey parked on that key.
TEST_F(AnimToolkit, KeysEditedAfterTheyWereSetStopTheIntakeInsteadOfHanging) {
    QfAnimation* animation = TwoNodes();
    QfAnimPlayer* player = QfAnimPlayerCreate(2, qfANIMKEYFRAMEDECLAREDSIZE);
    ASSERT_EQ(QfAnimPlayerSetAnimation(player, animation), 1);
    auto* keys = static_cast<QfAnimKeyFrame*>(animation->keys);
    keys[4].previous = &keys[0];  // a key no node waits for
    EXPECT_EQ(QfAnimPlayerAddTime(player, 1.5f), 1);
    EXPECT_EQ(player->nextKey, &keys[4]);
    QfAnimPlayerDestroy(player);
    QfAnimationDestroy(animation);
}

// The last two keys share the time 1 s. At 1.5 s the player interpolates across that zero-length
// span and must give the first of the pair's x of 1 with a finite quaternion, not a division by
// zero.
TEST_F(AnimToolkit, KeysAtOneTimeStepInsteadOfDividingByZero) {
    QfAnimation* animation = MakeAnimation(1,
                                           {{0, 0, kIdentityQuat, {0, 0, 0}},
                                            {0, 1, kIdentityQuat, {1, 0, 0}},
                                            {0, 1, kIdentityQuat, {5, 0, 0}}},
                                           2.0f);
    QfAnimPlayer* player = QfAnimPlayerCreate(1, qfANIMKEYFRAMEDECLAREDSIZE);
    ASSERT_EQ(QfAnimPlayerSetAnimation(player, animation), 1);
    QfAnimPlayerAddTime(player, 0.5f);
    // At 0.5 s the player is halfway between x = 0 at 0 s and x = 1 at 1 s.
    EXPECT_EQ(Node(player, 0)->t.x, 0.5f);
    QfAnimPlayerAddTime(player, 1.0f);  // the last pair: both keys at 1 s
    EXPECT_EQ(Node(player, 0)->secondKey, &static_cast<QfAnimKeyFrame*>(animation->keys)[2]);
    EXPECT_EQ(Node(player, 0)->t.x, 1.0f);
    EXPECT_FALSE(std::isnan(Node(player, 0)->q.w));
    QfAnimPlayerDestroy(player);
    QfAnimationDestroy(animation);
}

TEST_F(AnimToolkit, BlendMixesNodeByNodeAndCopyCopiesTheRecords) {
    QfAnimation* animation = TwoNodes();
    QfAnimPlayer* a = QfAnimPlayerCreate(2, qfANIMKEYFRAMEDECLAREDSIZE);
    QfAnimPlayer* b = QfAnimPlayerCreate(2, qfANIMKEYFRAMEDECLAREDSIZE);
    QfAnimPlayer* out = QfAnimPlayerCreate(2, qfANIMKEYFRAMEDECLAREDSIZE);
    QfAnimPlayerSetAnimation(a, animation);
    QfAnimPlayerSetAnimation(b, animation);
    QfAnimPlayerSetAnimation(out, animation);
    // Player a stays at time 0 (angle 0, x 0). Blending a and b at 0.25 should give a quarter of
    // each change: 90°/4 = π/8 and 2/4 = 0.5.
    QfAnimPlayerAddTime(b, 1.0f);  // node 0 at 90 degrees, node 1 at x = 2
    ASSERT_EQ(QfAnimPlayerBlend(out, a, b, 0.25f), 1);
    EXPECT_NEAR(Angle(Node(out, 0)->q), 3.14159265f / 8, 1e-4f);
    EXPECT_NEAR(Node(out, 1)->t.x, 0.5f, 1e-6f);
    // The first argument is the destination, so a takes b's node records, including the keys they
    // point at.
    ASSERT_EQ(QfAnimPlayerCopy(a, b), 1);
    EXPECT_EQ(Node(a, 1)->t.x, 2.0f);
    EXPECT_EQ(Node(a, 0)->secondKey, Node(b, 0)->secondKey);
    QfAnimPlayer* small = QfAnimPlayerCreate(1, qfANIMKEYFRAMEDECLAREDSIZE);
    // A player with a different node count is refused both as a copy source and as a blend input.
    EXPECT_EQ(QfAnimPlayerCopy(a, small), 0);
    EXPECT_EQ(QfAnimPlayerBlend(out, a, small, 0.5f), 0);
    QfAnimPlayerDestroy(small);
    QfAnimPlayerDestroy(a);
    QfAnimPlayerDestroy(b);
    QfAnimPlayerDestroy(out);
    QfAnimationDestroy(animation);
}

}  // namespace
