// Pixel conversions at memory speed: BmpDecoder decoding a whole image whose
// file is already in memory into a caller's buffer that is already in use,
// in the file's byte order, red first (on the path chosen at run time and on
// each other pixel path this processor has) and as RGBA, beside a memcpy of
// the same bytes, all contenders of an image in one interleaved run.
#pragma once

#include "Interleaved.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace bench {

struct ConversionResult {
    std::string label;
    std::int64_t outputBytes = 0;
    Timing copy;                     // memcpy of outputBytes from the file's bytes
    Timing fileOrder;                // 0 timing when the case has no stored form
    std::vector<std::string> names;  // the pixel path of each converted timing, the chosen one first
    std::vector<Timing> converted;
    double maxToFileOrder = 0;  // the goal for red first / file order; 0: none
    double minToCopy = 0;       // the goal for copy time / RGBA time; 0: none
};

// The red-first images, then the RGBA expansions; `only` as for the
// benchmark's --only (empty: all).
std::vector<ConversionResult> measureConversions(int rounds, const std::string& only);

void printConversions(std::ostream& out, const std::vector<ConversionResult>& results);

} // namespace bench
