/*
 * Reads a script's raw-data block whole into a new NUL-terminated buffer from the AI allocator,
 * which the destructor frees.
 */
#include "ai/services/script.h"

#include "ai/core/memory/ai_memory.h"
#include "ai/graph/block_io.h"

namespace Tavo {

CScript::~CScript() { AiFree(m_text); }

bool CScript::Read(CXmlNode* rawData) {
    CRawDataInput in(GetWorldDataSource(), rawData);
    if (!in.IsOpen()) return false;
    const std::size_t length = in.Remaining();
    if (length == 0) return true;
    // Keeps length + 1 within allocation and within the int32 m_length.
    if (length > static_cast<std::size_t>(INT32_MAX) - 1) return false;
    char* text = AiAllocArray<char>(length + 1);
    if (text == nullptr) return false;
    if (in.Read(text, 1, length) != length) {
        AiFree(text);
        return false;
    }
    text[length] = '\0';
    // The old text is freed only after the new one arrives whole, so a failed read keeps the
    // previous text.
    AiFree(m_text);
    m_text = text;
    m_length = static_cast<std::int32_t>(length);
    return true;
}

}  // namespace Tavo
