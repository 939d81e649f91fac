// Fuzz target of the ".AIS" reader over memory: the tree, then every raw-data
// block the tree refers to, opened in tree order (later ones may skip).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ais_file_reader.h"
#include "ai/core/config/ais_stream.h"
#include "ai/core/memory/allocator.h"
#include "ai/core/config/xml_node.h"

namespace {

void ReadBlocks(Tavo::CAisFileReader& reader, const Tavo::CXmlNode* node, int depth) {
    if (node == nullptr || depth > 80) return;
    if (node->GetRawDataReference() != nullptr && reader.OpenRawData(node)) {
        std::uint8_t buffer[512];
        while (reader.Read(node, buffer, sizeof buffer) > 0) {
        }
        reader.Close(node);
    }
    for (std::uint32_t i = 0; i < node->GetChildCount(); ++i) ReadBlocks(reader, node->GetChild(i), depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Tavo::CHostAllocator::Instance().Setup(10, std::malloc, std::free);
        return true;
    }();
    (void)ready;
    Tavo::CAisMemoryStream stream(data, size);
    Tavo::CAisFileReader reader;
    auto* root = new Tavo::CXmlNode();
    if (root == nullptr) return 0;
    reader.Open(&stream, root);  // a partial tree is read on as well
    ReadBlocks(reader, root, 0);
    Tavo::CXmlNode copy(*root);
    delete root;
    return 0;
}
