/*
 * Produces synthetic run-length pixel data and creates work directories for the benchmarks. The
 * stream generator starts a new Random on each call, so equal arguments give equal bytes.
 */
#include "Generated.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdlib.h>

namespace bench {

std::vector<unsigned char> runLengthStream(std::int32_t width, std::int32_t height, bool fourBit)
{
    std::vector<unsigned char> out;
    Random random;
    const std::uint32_t colours = fourBit ? 16 : 256;
    for (std::int32_t y = 0; y < height; ++y) {
        std::int32_t x = 0;
        while (x < width) {
            const std::int32_t left = width - x;
            // About six in ten choices are runs. Fewer than 3 remaining pixels force a run,
            // because after a zero byte the values 0 to 2 are escape codes, not literal counts.
            if (random.next(10) < 6 || left < 3) {
                const auto count = std::min<std::int32_t>(left, 2 + static_cast<std::int32_t>(random.next(63)));
                out.push_back(static_cast<unsigned char>(count));
                const std::uint32_t colour = random.next(colours);
                // An RLE4 run byte holds two colours, the first in the high half: 5 and 9 give
                // 0x59.
                out.push_back(static_cast<unsigned char>(fourBit ? colour << 4 | random.next(16) : colour));
                x += count;
            } else {
                const auto count = std::min<std::int32_t>(left, 3 + static_cast<std::int32_t>(random.next(38)));
                out.push_back(0);
                out.push_back(static_cast<unsigned char>(count));
                // Two RLE4 pixels share a byte, so 5 pixels take 3 bytes, and the padding below
                // makes that 4.
                const std::int32_t bytes = fourBit ? (count + 1) / 2 : count;
                for (std::int32_t i = 0; i < bytes; ++i) {
                    out.push_back(static_cast<unsigned char>(random.next(256)));
                }
                if (bytes % 2 != 0) {
                    out.push_back(0);
                }
                x += count;
            }
        }
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

std::filesystem::path makeWorkDir(const std::filesystem::path& parent, const std::string& prefix)
{
    // mkdtemp() replaces the six X characters in place, so it needs a writable string that ends
    // with them.
    std::string templ = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr) {
        std::cerr << "cannot create a directory in " << parent << '\n';
        std::exit(EXIT_FAILURE);
    }
    return templ;
}

} // namespace bench
