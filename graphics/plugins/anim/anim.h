#pragma once
// graphics/plugins/anim/ holds keyframe animations, hierarchies, players and
// quaternions.
//
// The keyframe animation toolkit (engine plug-in 0x1B7): a table of keyframe
// schemes, animations (keys read from an animation file, stored in the order
// a player consumes them) and players that hold one interpolated key per
// node, advance through the keys and wrap at the end.
//
// The toolkit knows nothing of what a key means. Every scheme's key starts
// with {previous key of the same node, time}; every node record of a player
// starts with {first key, second key}; the rest belongs to the scheme.
//
// An animation is shared by any number of players and must outlive them.
// Players check an animation's key order when it is set, so advancing never
// searches without end.
#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/core/memory/memory_hints.h"

struct QfStream;
struct QfAnimation;
struct QfAnimPlayer;

constexpr int32_t qfANIMPLUGINID = 0x1B7;
// Memory of the toolkit is hinted with the animation chunk type, not the id.
constexpr uint32_t qfHINTANIMATION = QfMemoryHint(qfMEMHINTOBJECT, 0x1B);
constexpr int32_t qfANIMMAXSCHEMES = 16;
constexpr int32_t qfANIMFILEVERSION = 0x100;
// Record sizes handed to players and kept in streams are those of the
// records laid out with 4-byte pointers, as files and callers name them.
// Each node record gets room for its two wider key pointers, rounded up to
// pointer alignment.
constexpr int32_t QfAnimPlayerNodeRoom(int32_t declaredSize) {
    return (declaredSize + 2 * static_cast<int32_t>(sizeof(void*) - 4) + 7) & ~7;
}
constexpr int32_t qfANIMMAXNODESIZE = 0x10000;

// Error codes, recorded under qfANIMPLUGINID.
constexpr uint32_t qfERRANIMSCHEMEDUPLICATE = 0;  // a scheme of that type id is registered
constexpr uint32_t qfERRANIMSCHEMETABLEFULL = 1;  // 16 schemes are registered
constexpr uint32_t qfERRANIMSCHEMEUNKNOWN = 2;    // the file names an unregistered scheme
constexpr uint32_t qfERRANIMBADDATA = 3;          // the keys contradict the order a player needs

// What every key starts with.
struct QfAnimKeyHeader {
    QfAnimKeyHeader* previous;  // the key of the same node this key follows
    float time;                 // seconds
};

// What every node record of a player starts with.
struct QfAnimNodeHeader {
    void* firstKey;
    void* secondKey;
};

using QfAnimKeyToMatrixCallback = void (*)(QfMatrix* out, void* node);
using QfAnimBlendCallback = void (*)(void* out, void* a, void* b, float factor);
using QfAnimInterpolateCallback = void (*)(void* out, void* firstKey, void* secondKey, float time,
                                           void* schemeData);
using QfAnimAddCallback = void (*)(void* out, void* a, void* b);
using QfAnimSubtractCallback = void (*)(void* inOut, void* b);
using QfAnimStreamReadCallback = QfStream* (*)(QfStream* stream, QfAnimation* animation);
using QfAnimStreamWriteCallback = int32_t (*)(QfStream* stream, const QfAnimation* animation);
using QfAnimStreamSizeCallback = int32_t (*)(const QfAnimation* animation);

// A keyframe scheme, copied into the table when registered.
struct QfAnimScheme {
    int32_t typeId;              // what animation files name
    int32_t interpolatedKeySize; // bytes of a player's node record, key pointers included
    int32_t keyFrameSize;        // bytes of one key
    QfAnimKeyToMatrixCallback keyToMatrix;
    QfAnimBlendCallback blend;
    QfAnimInterpolateCallback interpolate;
    QfAnimAddCallback add;
    QfAnimSubtractCallback subtract;
    QfAnimStreamReadCallback streamRead;   // reads animation->keyFrameCount keys
    QfAnimStreamWriteCallback streamWrite; // non-zero on success
    QfAnimStreamSizeCallback streamSize;
    int32_t schemeDataSize;      // bytes kept after the keys; 0 none
};

// One allocation: this header, the keys, the scheme data.
struct QfAnimation {
    QfAnimScheme* scheme;  // its entry in the table
    int32_t keyFrameCount;
    int32_t flags;         // kept from the file, not interpreted
    float duration;        // seconds
    void* keys;            // directly behind the header
    void* schemeData;      // behind the last key; null with a data size of 0
};

using QfAnimPlayerCallback = QfAnimPlayer* (*)(QfAnimPlayer* player, void* data);

// One allocation: this header, then nodeCount records nodeStride bytes apart.
struct QfAnimPlayer {
    QfAnimation* animation;  // null until one is set
    float currentTime;
    void* nextKey;           // the next key not yet taken in; null until primed
    QfAnimPlayerCallback timeCallback;
    void* timeCallbackData;
    float callbackTime;      // -1.0 at creation
    QfAnimPlayerCallback endCallback;
    void* endCallbackData;
    int32_t maxInterpolatedKeySize;  // as declared (4-byte pointers); room: QfAnimPlayerNodeRoom
    int32_t nodeStride;              // the current scheme's interpolated-key size
    int32_t keyFrameSize;            // -1 until an animation is set
    int32_t nodeCount;
    int32_t reserved[2];
    QfAnimPlayer* parentPlayer;      // itself at creation
    QfAnimKeyToMatrixCallback keyToMatrix;
    QfAnimBlendCallback blend;
    QfAnimInterpolateCallback interpolate;
    QfAnimAddCallback add;
};

// Node record i of a player.
inline void* QfAnimPlayerNode(QfAnimPlayer* player, int32_t i) {
    return reinterpret_cast<char*>(player + 1) + static_cast<intptr_t>(i) * player->nodeStride;
}
// Key i of an animation.
inline void* QfAnimationKey(const QfAnimation* animation, int32_t i) {
    return static_cast<char*>(animation->keys) + static_cast<intptr_t>(i) * animation->scheme->keyFrameSize;
}

// Registers engine plug-in 0x1B7. 1 when the registration gave an offset.
int32_t QfAnimPluginAttach();
// 0 with {0x1B7, 1} when the table is full, 0 with {0x1B7, 0} for a type id
// already registered (the first kept); else 1.
int32_t QfAnimRegisterScheme(const QfAnimScheme* scheme);
// The registered scheme of the type id, or null.
QfAnimScheme* QfAnimGetScheme(int32_t typeId);
// The smallest declared node size (4-byte pointers) whose room holds the
// node record of every registered scheme; 0 when none is registered.
int32_t QfAnimSchemesDeclaredNodeSize();

// Reads the first animation chunk (0x1B) of the file. Null when the file or
// chunk is missing (the core's error), the version is not 0x100 (no error),
// the scheme is not registered ({0x1B7, 2}), the duration is not a positive
// number or a key is out of order ({0x1B7, 3}), or reading failed.
QfAnimation* QfAnimationReadFile(const char* path);
// The same on a stream positioned at the body of a chunk of length bytes
// (keys that would not fit it are refused before anything is allocated).
QfAnimation* QfAnimationStreamRead(QfStream* stream, uint32_t length);
// Writes the chunk body (header fields and keys). The stream or null.
QfStream* QfAnimationStreamWrite(QfStream* stream, const QfAnimation* animation);
// Bytes QfAnimationStreamWrite writes.
int32_t QfAnimationStreamGetSize(const QfAnimation* animation);
// An animation of count zeroed keys for the scheme (for writers and tests),
// or null.
QfAnimation* QfAnimationCreate(int32_t typeId, int32_t keyFrameCount, int32_t flags, float duration);
int32_t QfAnimationDestroy(QfAnimation* animation);

// Null when memory runs out, the node count is not positive or the size is
// outside 8..0x10000.
QfAnimPlayer* QfAnimPlayerCreate(int32_t nodeCount, int32_t maxInterpolatedKeySize);
void QfAnimPlayerDestroy(QfAnimPlayer* player);
// Makes the animation current and primes every node. 0 with {0x1B7, 3} and
// the player unchanged when the animation cannot drive this player: fewer
// than two keys per node, a scheme whose records exceed the player's room,
// or keys that are not in the order the player takes them in.
int32_t QfAnimPlayerSetAnimation(QfAnimPlayer* player, QfAnimation* animation);
// Advances by dt seconds (nothing for dt <= 0), wrapping at the end. 0 when
// no animation is set.
int32_t QfAnimPlayerAddTime(QfAnimPlayer* player, float dt);
// out node i = blend(a node i, b node i, factor) for i below out's node
// count. 0 when out has no blend callback or a or b has fewer nodes.
int32_t QfAnimPlayerBlend(QfAnimPlayer* out, QfAnimPlayer* a, QfAnimPlayer* b, float factor);
// Copies the node records (destination's count and stride). 0 when the
// source has fewer nodes or another stride.
int32_t QfAnimPlayerCopy(QfAnimPlayer* destination, const QfAnimPlayer* source);
