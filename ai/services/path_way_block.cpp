// Reading the "Halvern Path Way" block (see path_way.h for its layout).
#include <charconv>
#include <cstdint>
#include <cstring>

#include "ai/core/memory/ai_memory.h"
#include "ai/graph/block_io.h"
#include "ai/services/path_way.h"
#include "graphics/core/engine/error.h"

namespace Tavo {
namespace {

enum Opcode : std::int8_t {
    kEnd = 0,
    kWalk = 1,
    kRun = 2,
    kJump = 3,
    kCrouch = 4,
    kPause = 11,
    kRotate = 12,
    kOrient = 13,
    kScript = 14,
};

constexpr std::int32_t kMaxNameLength = static_cast<std::int32_t>(CPathWay::kNameSize) - 1;

bool ReadFloat(IBlockInput& in, float& value) {
    std::uint8_t bytes[4];
    if (in.Read(bytes, 4, 1) != 1) return false;
    value = LoadLeFloat(bytes);
    return true;
}

// "<word> <value>\n" with the value as "%f" prints it in the C locale (six
// decimals), whatever locale the host has set; the widest float fits.
void FormatScript(CWaypoint& waypoint, const char* word, float value) {
    char* const end = waypoint.script + CWaypoint::kScriptSize - 2;  // room for the line feed and NUL
    const std::size_t length = std::strlen(word);
    std::memcpy(waypoint.script, word, length);
    waypoint.script[length] = ' ';
    const auto printed = std::to_chars(waypoint.script + length + 1, end, value, std::chars_format::fixed, 6);
    if (printed.ec != std::errc()) {
        waypoint.script[0] = '\0';
        return;
    }
    printed.ptr[0] = '\n';
    printed.ptr[1] = '\0';
}

const char* MoveOf(std::int8_t opcode) {
    switch (opcode) {
        case kWalk: return "walk";
        case kRun: return "run";
        case kJump: return "jump";
        case kCrouch: return "crouch";
        default: return nullptr;
    }
}

// The block's bytes kept as they are read, in engine memory grown by
// doubling: never more than twice what arrived, whatever the block says it
// holds.
class CKeptInput final : public IBlockInput {
public:
    explicit CKeptInput(IBlockInput& in) : m_in(in) {}
    ~CKeptInput() { AiFree(m_bytes); }
    CKeptInput(const CKeptInput&) = delete;
    CKeptInput& operator=(const CKeptInput&) = delete;

    // What arrives is kept; nothing arrives when it cannot be kept.
    std::size_t Read(void* destination, std::size_t size, std::size_t count) override {
        const std::size_t read = m_in.Read(destination, size, count);
        if (Keep(destination, read * size)) return read;
        m_outOfMemory = true;
        return 0;
    }
    std::size_t Remaining() const override { return m_in.Remaining(); }

    const std::uint8_t* Bytes() const { return m_bytes; }
    std::size_t Size() const { return m_size; }
    // Whether a read failed for want of memory rather than of bytes.
    bool OutOfMemory() const { return m_outOfMemory; }

private:
    bool Keep(const void* bytes, std::size_t size) {
        if (size == 0) return true;
        if (size > m_capacity - m_size) {
            std::size_t capacity = m_capacity == 0 ? 256 : m_capacity;
            while (capacity - m_size < size) {
                if (capacity > SIZE_MAX / 2) return false;
                capacity *= 2;
            }
            auto* grown = static_cast<std::uint8_t*>(AiAlloc(capacity));
            if (grown == nullptr) return false;
            if (m_size > 0) std::memcpy(grown, m_bytes, m_size);
            AiFree(m_bytes);
            m_bytes = grown;
            m_capacity = capacity;
        }
        std::memcpy(m_bytes + m_size, bytes, size);
        m_size += size;
        return true;
    }

    IBlockInput& m_in;
    std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    bool m_outOfMemory = false;
};

// Bytes in memory, read from the first.
class CBytesInput final : public IBlockInput {
public:
    CBytesInput(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}
    std::size_t Read(void* destination, std::size_t size, std::size_t count) override {
        if (size == 0 || count > Remaining() / size) return 0;
        if (count > 0) std::memcpy(destination, m_bytes + m_position, size * count);
        m_position += size * count;
        return count;
    }
    std::size_t Remaining() const override { return m_size - m_position; }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::size_t m_position = 0;
};

// The opcode records up to opcode 0, each finished waypoint handed to `add`
// (false stops the read). Script opcodes belong to the waypoint started last
// (or, before any, to the first); it is finished when the next one starts or
// the route ends.
template <class Add>
bool ReadRecords(IBlockInput& in, Add add) {
    CWaypoint current;
    current.SetMove("");
    for (;;) {
        std::int8_t opcode = 0;
        if (in.Read(&opcode, 1, 1) != 1) return false;
        if (opcode == kEnd) return current.move[0] == '\0' || add(current);
        if (const char* move = MoveOf(opcode)) {
            std::uint8_t xyz[12];
            if (in.Read(xyz, 4, 3) != 3) return false;
            if (current.move[0] != '\0') {
                if (!add(current)) return false;
                current = CWaypoint();
            }
            current.position = CVec3(LoadLeFloat(xyz), LoadLeFloat(xyz + 4), LoadLeFloat(xyz + 8));
            current.SetMove(move);
            continue;
        }
        float value = 0.0f;
        switch (opcode) {
            case kPause:
            case kRotate:
            case kOrient:
                if (!ReadFloat(in, value)) return false;
                FormatScript(current, opcode == kPause ? "pause" : opcode == kRotate ? "rotate" : "orient", value);
                break;
            case kScript:
                if (in.Read(current.script, 1, CWaypoint::kScriptSize) != CWaypoint::kScriptSize) return false;
                // A script without a terminator is cut to what the array holds.
                current.script[CWaypoint::kScriptSize - 1] = '\0';
                break;
            default:
                break;  // carries no operand
        }
    }
}

// Records why a read failed in the graphics engine's error record (the
// path-way manager names the route); answers false.
bool Refuse(std::uint32_t code) {
    QfErrorRecord(0, code);
    return false;
}

std::uint32_t CutShort() {
    return QfErrorMakeCode(qfERRSTREAMREAD, "its block is cut short before the route's end (opcode 0)");
}

}  // namespace

bool CPathWay::Read(const CXmlNode* rawData) {
    m_count = 0;
    m_cyclic = false;
    CRawDataInput in(GetWorldDataSource(), rawData);
    if (!in.IsOpen()) return Refuse(QfErrorMakeCode(qfERRSTREAMREAD, "its raw data cannot be read"));
    return ReadBlock(in);
}

bool CPathWay::ReadBlock(IBlockInput& in) {
    m_count = 0;
    m_cyclic = false;
    m_name[0] = '\0';
    if (ReadRoute(in)) return true;
    m_count = 0;
    return false;
}

bool CPathWay::ReadRoute(IBlockInput& in) {
    if (!ReadHeader(in, kPathWayHeader, kPathWayHeaderLength, kPathWayVersion)) {
        return Refuse(QfErrorMakeCode(qfERRBADARGUMENT, "its block is not a \"%s\" block of version %u",
                                      kPathWayHeader, static_cast<unsigned>(kPathWayVersion)));
    }
    std::uint32_t rawLength = 0;
    if (!ReadLe32(in, rawLength)) return Refuse(CutShort());
    if (rawLength > static_cast<std::uint32_t>(kMaxNameLength)) {
        return Refuse(QfErrorMakeCode(qfERRBADARGUMENT, "its own name of %u characters is longer than %d",
                                      static_cast<unsigned>(rawLength), static_cast<int>(kMaxNameLength)));
    }
    const auto nameBytes = static_cast<std::size_t>(rawLength);
    if (in.Read(m_name, 1, nameBytes) != nameBytes) return Refuse(CutShort());
    m_name[nameBytes] = '\0';
    std::uint8_t cyclic = 0;
    if (in.Read(&cyclic, 1, 1) != 1) return Refuse(CutShort());
    m_cyclic = cyclic != 0;

    // The records are read once to count the waypoints, kept, then read
    // again from memory into an array made once for that many.
    CKeptInput kept(in);
    std::int32_t count = 0;
    const bool counted = ReadRecords(kept, [&count](const CWaypoint&) {
        if (count == INT32_MAX) return false;
        ++count;
        return true;
    });
    if (!counted && !kept.OutOfMemory() && count < INT32_MAX) return Refuse(CutShort());
    if (!counted || !Reserve(count)) {
        return Refuse(QfErrorMakeCode(qfERRNOMEMORY, "there is no memory for its waypoints"));
    }
    CBytesInput replay(kept.Bytes(), kept.Size());
    return ReadRecords(replay, [this](const CWaypoint& waypoint) { return InsertWaypoint(waypoint, kAppend); });
}

}  // namespace Tavo
