/*
 * Finds the source tree: QF_SOURCE_DIR when set, else the built-in QF_SOURCE_TREE.
 */
#include "tests/support/source_tree/source_tree.h"

#include <cstdlib>

namespace qftest {

std::filesystem::path SourceTree() {
    if (const char* source = std::getenv("QF_SOURCE_DIR")) return source;
    return QF_SOURCE_TREE;
}

}  // namespace qftest
