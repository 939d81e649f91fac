// Writer of "Halvern Path Way" blocks (the engine only reads them), for the
// game's content, tests and fuzz seeds: a header, the name and the cyclic
// byte, then opcode records added in order; End() adds the closing opcode 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qfais {

class PathWayWriter {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit PathWayWriter(const std::string& name = "route", std::uint8_t cyclic = 0,
                           const std::string& header = "Halvern Path Way", std::uint32_t version = 1) {
        m_bytes.assign(header.begin(), header.end());
        Word(version);
        Word(static_cast<std::uint32_t>(name.size()));
        m_bytes.insert(m_bytes.end(), name.begin(), name.end());
        m_bytes.push_back(cyclic);
    }
    // A record with three float operands (opcodes 1 to 4).
    PathWayWriter& Move(std::int8_t opcode, float x, float y, float z) {
        Op(opcode);
        Float(x);
        Float(y);
        Float(z);
        return *this;
    }
    // A record with one float operand (opcodes 11 to 13).
    PathWayWriter& Value(std::int8_t opcode, float value) {
        Op(opcode);
        Float(value);
        return *this;
    }
    // Opcode 14 with the text's bytes, padded with NULs to 64 or cut to 64.
    PathWayWriter& Script(const std::string& text) {
        Op(14);
        for (std::size_t i = 0; i < 64; ++i) m_bytes.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
        return *this;
    }
    // An opcode without operand.
    PathWayWriter& Op(std::int8_t opcode) {
        m_bytes.push_back(static_cast<std::uint8_t>(opcode));
        return *this;
    }
    // The block with opcode 0 added.
    Bytes End() const {
        Bytes bytes = m_bytes;
        bytes.push_back(0);
        return bytes;
    }
    // The block as it stands, without opcode 0.
    const Bytes& Unended() const { return m_bytes; }

private:
    void Word(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void Float(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Word(bits);
    }

    Bytes m_bytes;
};

}  // namespace qfais
