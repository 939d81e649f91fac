// The tests' writer of "Halvern Path Way" blocks (the engine only reads
// them): a header, the name and the cyclic byte, then opcode records added
// in order; End() adds the closing opcode 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pathwaytest {

using Bytes = std::vector<std::uint8_t>;

class PathWayWriter {
public:
    explicit PathWayWriter(const std::string& name = "route", std::uint8_t cyclic = 0,
                           const std::string& header = "Halvern Path Way", std::uint32_t version = 1);
    // A record with three float operands (opcodes 1 to 4).
    PathWayWriter& Move(std::int8_t opcode, float x, float y, float z);
    // A record with one float operand (opcodes 11 to 13).
    PathWayWriter& Value(std::int8_t opcode, float value);
    // Opcode 14 with the text's bytes, padded with NULs to 64 or cut to 64.
    PathWayWriter& Script(const std::string& text);
    // An opcode without operand.
    PathWayWriter& Op(std::int8_t opcode);
    // The block with opcode 0 added.
    Bytes End() const;
    // The block as it stands, without opcode 0.
    const Bytes& Unended() const { return m_bytes; }

private:
    void Word(std::uint32_t value);
    void Float(float value);

    Bytes m_bytes;
};

}  // namespace pathwaytest
