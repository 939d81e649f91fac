// A script text kept by the script store: read whole from a "RawData" block
// and stored unchanged, NUL-terminated; null for an empty block.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"

namespace Tavo {

class CXmlNode;

class CScript : public CBaseObject {
public:
    CScript() = default;
    ~CScript() override;
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Through the current world's raw-data source; false without one, when
    // the block does not open or arrives short.
    bool Read(CXmlNode* rawData);
    const char* GetText() const { return m_text; }
    std::int32_t GetLength() const { return m_length; }

private:
    char* m_text = nullptr;
    std::int32_t m_length = 0;
};

}  // namespace Tavo
