// The tests' writer of "Halvern Neural Net" blocks, as a trained-net tool
// would write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nettest {

using Bytes = std::vector<std::uint8_t>;

// `weightCount` < 0 writes the number of weights given.
Bytes NetBlock(bool linear, const std::vector<std::int32_t>& sizes, const std::vector<float>& weights,
               std::int64_t weightCount = -1, const std::string& header = "Halvern Neural Net",
               std::uint32_t version = 1);

}  // namespace nettest
