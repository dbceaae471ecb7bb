// Peak resident memory of one operation, measured in a fresh process so that
// nothing the benchmark itself holds is counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Runs this program again with `arguments` and returns the child's peak
// resident set in bytes, or -1 when it could not be run or did not exit 0.
std::int64_t childPeakResident(const std::vector<std::string>& arguments);

} // namespace bench
