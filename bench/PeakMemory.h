// Peak resident memory of one operation, measured in a fresh process so that
// nothing the benchmark itself holds is counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Runs this program again with `arguments` and returns the child's peak
// resident set in bytes, or -1 when it could not be run or did not exit 0.
// The child reports its peak with reportPeakResident() before it exits.
std::int64_t childPeakResident(const std::vector<std::string>& arguments);

// In the child: hands the peak resident set of this program image to the
// parent. The kernel's own count for a child (wait4's ru_maxrss) also takes
// in the pages it shared with the parent before exec, which would hide any
// peak below the benchmark's own size; VmHWM counts this image only.
void reportPeakResident();

} // namespace bench
