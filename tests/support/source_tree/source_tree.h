// The source tree the tests read committed files from (golden pictures,
// fuzz seeds, the arena's description): QF_SOURCE_DIR when the test command
// sets it, else the tree the test program was built from, so that a test
// program run by itself finds them too.
#pragma once

#include <filesystem>

namespace qftest {

std::filesystem::path SourceTree();

}  // namespace qftest
