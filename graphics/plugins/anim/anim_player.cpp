// Animation players: one interpolated key per node, advanced by walking a
// pointer through keys stored in the order they are needed.
#include <cmath>
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/anim/anim.h"

namespace {

inline QfAnimNodeHeader* PlayerNode(QfAnimPlayer* player, int32_t i) {
    return static_cast<QfAnimNodeHeader*>(QfAnimPlayerNode(player, i));
}

inline QfAnimKeyHeader* KeyAt(const QfAnimation* animation, int32_t i) {
    return static_cast<QfAnimKeyHeader*>(QfAnimationKey(animation, i));
}

// Every bad-data refusal of a player is recorded under the animation plug-in's id.
void RecordPlayerBadData(const char* why) {
    QfErrorRecord(qfANIMPLUGINID, QfErrorMakeCode(qfERRANIMBADDATA, "%s", why));
}

// Steps 1-5 of setting an animation, keeping the time given.
void Prime(QfAnimPlayer* player, float time) {
    // The scheme's sizes and callbacks are copied into the player, so nodeStride becomes the
    // scheme's record size, which SetAnimation has checked fits in each node's room.
    QfAnimation* animation = player->animation;
    QfAnimScheme* scheme = animation->scheme;
    const int32_t n = player->nodeCount;
    player->currentTime = 0.0f;
    player->nodeStride = scheme->interpolatedKeySize;
    player->keyFrameSize = scheme->keyFrameSize;
    player->keyToMatrix = scheme->keyToMatrix;
    player->blend = scheme->blend;
    player->interpolate = scheme->interpolate;
    player->add = scheme->add;
    // Every node is interpolated at time 0 between its first key i and its second key n + i; the
    // time given is only stored, and AddTime interpolates again at its own time.
    for (int32_t i = 0; i < n; ++i) {
        player->interpolate(PlayerNode(player, i), KeyAt(animation, i), KeyAt(animation, n + i), 0.0f,
                            animation->schemeData);
    }
    // The key pointers are set after the interpolation, so they hold keys i and n + i whatever the
    // callback wrote into the record.
    for (int32_t i = 0; i < n; ++i) {
        QfAnimNodeHeader* node = PlayerNode(player, i);
        node->firstKey = KeyAt(animation, i);
        node->secondKey = KeyAt(animation, n + i);
    }
    // Keys 0 to 2n-1 are in use, so the next key to take in is 2n.
    player->nextKey = KeyAt(animation, 2 * n);
    player->currentTime = time;
}

// Whether the keys can drive n nodes: two keys per node, each later key
// following the newest key of one node (a key at or after n that no other
// key follows yet), later keys taken in ascending time of the key they
// follow, and no key earlier than the key it follows. followed is a bitmap
// of count bits, zeroed.
bool KeyOrderValid(const QfAnimation* animation, int32_t n, uint8_t* followed) {
    // Example with n = 2: keys 0-1 are first keys and 2-3 second keys, so key 4 must follow key 2
    // or 3, and key 5 must follow the other one or key 4.
    const int32_t count = animation->keyFrameCount;
    const char* first = static_cast<const char*>(animation->keys);
    const auto size = static_cast<ptrdiff_t>(animation->scheme->keyFrameSize);
    for (int32_t i = 0; i < n; ++i) {
        if (KeyAt(animation, n + i)->time < KeyAt(animation, i)->time) return false;
    }
    float lastFollowedTime = -INFINITY;
    for (int32_t k = 2 * n; k < count; ++k) {
        const QfAnimKeyHeader* key = KeyAt(animation, k);
        const auto p = static_cast<int32_t>((reinterpret_cast<const char*>(key->previous) - first) / size);
        // The followed key must already be some node's newest key: at or after n and before k. The
        // bitmap refuses a second follower, so each later key extends exactly one node's chain.
        if (p < n || p >= k) return false;
        if (followed[p >> 3] & (1u << (p & 7))) return false;
        followed[p >> 3] = static_cast<uint8_t>(followed[p >> 3] | (1u << (p & 7)));
        const float followedTime = key->previous->time;
        // Followed times must never fall, because AddTime takes in keys in list order as soon as
        // the key they follow is reached; a key may not lie before the key it follows.
        if (followedTime < lastFollowedTime || key->time < followedTime) return false;
        lastFollowedTime = followedTime;
    }
    return true;
}

}  // namespace

// Header and node records come from one zeroed block, nodeCount records of room bytes each, so
// callbacks, animation and nextKey start null.
QfAnimPlayer* QfAnimPlayerCreate(int32_t nodeCount, int32_t maxInterpolatedKeySize) {
    if (nodeCount <= 0 || maxInterpolatedKeySize < 8 || maxInterpolatedKeySize > qfANIMMAXNODESIZE) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Player sizes"));
        return nullptr;
    }
    const int32_t room = QfAnimPlayerNodeRoom(maxInterpolatedKeySize);
    const size_t bytes = sizeof(QfAnimPlayer) + static_cast<size_t>(nodeCount) * static_cast<size_t>(room);
    auto* player = static_cast<QfAnimPlayer*>(QfCalloc(1, bytes, qfHINTANIMATION));
    if (!player) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Player of %d nodes", nodeCount));
        return nullptr;
    }
    // -1 lies below any time the player reaches, so the time callback cannot fire until a real
    // time is set.
    player->callbackTime = -1.0f;
    player->maxInterpolatedKeySize = maxInterpolatedKeySize;
    player->nodeStride = room;
    // -1 until an animation is set; nodeStride holds the full room until then.
    player->keyFrameSize = -1;
    player->nodeCount = nodeCount;
    player->parentPlayer = player;
    return player;
}

// The node records share the player's block, so one free releases both.
void QfAnimPlayerDestroy(QfAnimPlayer* player) { QfFree(player); }

// All checks come before the player is touched, so a refused animation leaves it playing what it
// had.
int32_t QfAnimPlayerSetAnimation(QfAnimPlayer* player, QfAnimation* animation) {
    const int32_t n = player->nodeCount;
    if (animation->scheme->interpolatedKeySize > QfAnimPlayerNodeRoom(player->maxInterpolatedKeySize)) {
        RecordPlayerBadData("Scheme records larger than the player's");
        return 0;
    }
    // Two keys per node are needed: 5 keys for 3 nodes give 5 / 2 = 2 < 3 and are refused.
    if (animation->keyFrameCount / 2 < n) {
        RecordPlayerBadData("Fewer than two keys per node");
        return 0;
    }
    // One bit per key, rounded up: 10 keys take 2 bytes. It is freed before the result is acted
    // on, on both paths.
    const size_t bitmapBytes = (static_cast<size_t>(animation->keyFrameCount) + 7) / 8;
    auto* followed = static_cast<uint8_t*>(QfCalloc(1, bitmapBytes, QfMemoryHint(qfMEMHINTTEMPORARY, 0x1B)));
    if (!followed) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Key check"));
        return 0;
    }
    const bool valid = KeyOrderValid(animation, n, followed);
    QfFree(followed);
    if (!valid) {
        RecordPlayerBadData("Keys out of order");
        return 0;
    }
    player->animation = animation;
    Prime(player, 0.0f);
    return 1;
}

int32_t QfAnimPlayerAddTime(QfAnimPlayer* player, float dt) {
    QfAnimation* animation = player->animation;
    if (!animation) return 0;
    // A zero, negative or NaN step changes nothing but still counts as success.
    if (!(dt > 0.0f)) return 1;
    const float oldTime = player->currentTime;
    // The time callback fires when the step reaches callbackTime from below: old 0.8 with dt 0.3
    // and callbackTime 1.0 fires, while an old time of exactly 1.0 does not.
    bool fired = oldTime < player->callbackTime && !(oldTime + dt < player->callbackTime);
    float time = oldTime + dt;
    bool looped = false;
    const float duration = animation->duration;
    // Past the end the time wraps and the keys are primed again from the start: duration 2 and
    // time 5 give 1, while time 4 gives a remainder of 0 and is held at 2, the end pose.
    if (time > duration) {
        looped = true;
        // One remainder instead of a loop of subtractions: the largest time
        // after a subtraction is the first one, which decides the callback.
        if (!(time - duration < player->callbackTime)) fired = true;
        const float rest = std::fmod(time, duration);
        time = rest > 0.0f ? rest : duration;
        Prime(player, time);
    }
    // A player whose key pointer was never set is primed here at the time reached.
    if (!player->nextKey) Prime(player, time);
    player->currentTime = time;

    const int32_t n = player->nodeCount;
    char* end = static_cast<char*>(animation->keys) +
                static_cast<ptrdiff_t>(animation->keyFrameCount) * player->keyFrameSize;
    int32_t cursor = 0;
    while (static_cast<char*>(player->nextKey) < end) {
        auto* next = static_cast<QfAnimKeyHeader*>(player->nextKey);
        // Keys are listed in ascending time of the key they follow, so the first one whose
        // followed key is still in the future ends the intake.
        if (next->previous->time > time) break;
        // Round-robin from the node after the last one found; at most one
        // lap, so a key no node waits for stops the intake instead of the
        // program.
        int32_t found = -1;
        for (int32_t step = 0; step < n; ++step) {
            const int32_t i = cursor;
            cursor = cursor + 1 == n ? 0 : cursor + 1;
            if (PlayerNode(player, i)->secondKey == next->previous) {
                found = i;
                break;
            }
        }
        if (found < 0) break;
        QfAnimNodeHeader* node = PlayerNode(player, found);
        // The node's window slides forward: its old second key becomes its first, and the new key
        // becomes its second.
        node->firstKey = node->secondKey;
        node->secondKey = next;
        player->nextKey = reinterpret_cast<char*>(next) + player->keyFrameSize;
    }
    // Every node is then interpolated at the final time between its current two keys.
    for (int32_t i = 0; i < n; ++i) {
        QfAnimNodeHeader* node = PlayerNode(player, i);
        player->interpolate(node, node->firstKey, node->secondKey, time, animation->schemeData);
    }
    // A callback that answers 0 is removed and not called again; the time callback runs before the
    // end callback.
    if (fired && player->timeCallback) {
        if (!player->timeCallback(player, player->timeCallbackData)) player->timeCallback = nullptr;
    }
    if (looped && player->endCallback) {
        if (!player->endCallback(player, player->endCallbackData)) player->endCallback = nullptr;
    }
    return 1;
}

// Node by node through out's blend callback; a and b must each have at least out's node count. For
// scheme 1, factor 0 gives a's pose and 1 gives b's.
int32_t QfAnimPlayerBlend(QfAnimPlayer* out, QfAnimPlayer* a, QfAnimPlayer* b, float factor) {
    if (!out->blend || a->nodeCount < out->nodeCount || b->nodeCount < out->nodeCount) return 0;
    for (int32_t i = 0; i < out->nodeCount; ++i) {
        out->blend(QfAnimPlayerNode(out, i), QfAnimPlayerNode(a, i), QfAnimPlayerNode(b, i), factor);
    }
    return 1;
}

// Only the node records after the header are copied, not the animation, key pointers or callbacks;
// equal strides are needed because the records are packed at that stride.
int32_t QfAnimPlayerCopy(QfAnimPlayer* destination, const QfAnimPlayer* source) {
    if (source->nodeCount < destination->nodeCount || source->nodeStride != destination->nodeStride) return 0;
    std::memcpy(destination + 1, source + 1,
                static_cast<size_t>(destination->nodeCount) * static_cast<size_t>(destination->nodeStride));
    return 1;
}
