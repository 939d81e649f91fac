// ai/core/config/ holds the .AIS reader, its streams, configuration nodes,
// text and numbers.
//
// Source of the raw-data blocks that "RawData" nodes of a configuration
// refer to. Data classes open a node's block, read it and close it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/core/classes/base_object.h"

namespace Tavo {

class CXmlNode;
class IAisStream;

class IRawDataSource : public CBaseObject {
public:
    virtual bool Open(IAisStream* stream, CXmlNode* root);
    virtual bool OpenRawData(const CXmlNode* node) = 0;
    // Bytes read, never more than remain in the open block.
    virtual std::size_t Read(const CXmlNode* node, void* destination, std::size_t count) = 0;
    virtual void Close(const CXmlNode* node) = 0;
    // Byte size of the block opened last; 0 after Close.
    virtual std::uint32_t GetSize(const CXmlNode* node) = 0;
};

}  // namespace Tavo
