// Reading the "Halvern Path Way" block (see path_way.h for its layout).
#include <charconv>
#include <cstring>

#include "ai/graph/block_io.h"
#include "ai/services/path_way.h"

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

}  // namespace

bool CPathWay::Read(const CXmlNode* rawData) {
    m_count = 0;
    m_cyclic = false;
    CRawDataInput in(GetWorldDataSource(), rawData);
    return in.IsOpen() && ReadBlock(in);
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
    if (!ReadHeader(in, kPathWayHeader, kPathWayHeaderLength, kPathWayVersion)) return false;
    std::uint32_t rawLength = 0;
    if (!ReadLe32(in, rawLength)) return false;
    const auto length = static_cast<std::int32_t>(rawLength);
    if (length < 0 || length > kMaxNameLength) return false;
    const auto nameBytes = static_cast<std::size_t>(length);
    if (in.Read(m_name, 1, nameBytes) != nameBytes) return false;
    m_name[nameBytes] = '\0';
    std::uint8_t cyclic = 0;
    if (in.Read(&cyclic, 1, 1) != 1) return false;
    m_cyclic = cyclic != 0;

    // Script opcodes belong to the waypoint started last (or, before any,
    // to the first); it is appended when the next one starts or the route
    // ends.
    CWaypoint current;
    current.SetMove("");
    for (;;) {
        std::int8_t opcode = 0;
        if (in.Read(&opcode, 1, 1) != 1) return false;
        if (opcode == kEnd) return current.move[0] == '\0' || InsertWaypoint(current, kAppend);
        if (const char* move = MoveOf(opcode)) {
            std::uint8_t xyz[12];
            if (in.Read(xyz, 4, 3) != 3) return false;
            if (current.move[0] != '\0') {
                if (!InsertWaypoint(current, kAppend)) return false;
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

}  // namespace Tavo
