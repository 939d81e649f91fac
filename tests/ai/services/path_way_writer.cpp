/*
 * Builds a path-way block in memory for tests. The constructor writes the header text, the version
 * and the name's length as four-byte words, then the name bytes and the cyclic byte. Each record
 * call appends one opcode byte and its operands and returns the writer, so calls chain. End
 * returns a copy with the closing zero, which leaves the writer open for more records.
 */
#include "tests/ai/services/path_way_writer.h"

#include <cstring>

namespace pathwaytest {

PathWayWriter::PathWayWriter(const std::string& name, std::uint8_t cyclic, const std::string& header,
                             std::uint32_t version) {
    m_bytes.assign(header.begin(), header.end());
    Word(version);
    Word(static_cast<std::uint32_t>(name.size()));
    m_bytes.insert(m_bytes.end(), name.begin(), name.end());
    m_bytes.push_back(cyclic);
}

void PathWayWriter::Word(std::uint32_t value) {
    // Writes the least significant byte first, so 258 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PathWayWriter::Float(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Word(bits);
}

PathWayWriter& PathWayWriter::Move(std::int8_t opcode, float x, float y, float z) {
    Op(opcode);
    Float(x);
    Float(y);
    Float(z);
    return *this;
}

PathWayWriter& PathWayWriter::Value(std::int8_t opcode, float value) {
    Op(opcode);
    Float(value);
    return *this;
}

PathWayWriter& PathWayWriter::Script(const std::string& text) {
    Op(14);
    for (std::size_t i = 0; i < 64; ++i) m_bytes.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    return *this;
}

PathWayWriter& PathWayWriter::Op(std::int8_t opcode) {
    m_bytes.push_back(static_cast<std::uint8_t>(opcode));
    return *this;
}

Bytes PathWayWriter::End() const {
    // Works on a copy, so m_bytes stays unended and End can be called again after more records.
    Bytes bytes = m_bytes;
    bytes.push_back(0);
    return bytes;
}

}  // namespace pathwaytest
