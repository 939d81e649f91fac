// Animation files read once and shared: every profile naming the same file
// (letter case aside) gets the same entry, and any number of players play
// its QfAnimation at once. The cache is a fixed table of 128 entries keyed by
// file name; an entry lives from its first AcquireAnimation to its last
// ReleaseAnimation. Players that play an animation must be stopped or
// destroyed before its last release.
#pragma once

#include <cstdint>

struct QfAnimation;

constexpr int kMaxSharedAnimations = 128;
constexpr int kSharedAnimationNameSize = 256;

// One allocation per entry.
struct CSharedAnimation {
    char m_FileName[kSharedAnimationNameSize];  // as first acquired; the key
    std::int32_t m_RefCount;
    QfAnimation* m_Animation;
};

// The entry of the file name, read when needed; one more reference. Null
// when the table is full (error message first, even for a name already
// read), when the name does not fit an entry (255 characters at most) or
// when the file cannot be read (no message: the caller reports it).
CSharedAnimation* AcquireAnimation(const char* fileName);
// Drops one reference; the last destroys the animation and empties its slot
// (later files may take it). An entry not in the table is ignored.
void ReleaseAnimation(CSharedAnimation* entry);
// Live entries (tests and debug output).
int SharedAnimationCount();

// How animation files are read and destroyed (the engine's by default; tests
// put their own double in place).
class IAnimationFileReader {
public:
    virtual ~IAnimationFileReader() = default;
    // path: the native form of the configured name.
    virtual QfAnimation* Read(const char* path) = 0;
    virtual void Destroy(QfAnimation* animation) = 0;
};
// Installs a reader (null: the engine's) and answers the previous one.
IAnimationFileReader* SetAnimationFileReader(IAnimationFileReader* reader);
