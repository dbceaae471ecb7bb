// What the benchmarks' image writers and drivers share: the deterministic
// pixel source, the run-length stream pattern and the work directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// A small deterministic generator, so that every run reads the same files.
class Random {
public:
    // A value in [0, bound); `bound` is at least 1.
    std::uint32_t next(std::uint32_t bound)
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>((state_ >> 33) % bound);
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// An RLE8 (or, with `fourBit`, RLE4) stream of `width` by `height` pixels,
// both at least 0. Each row is a sequence of runs (2 to 64 pixels) and literal
// blocks (3 to 40 pixels, padded to an even number of bytes), then an
// end-of-line code; the end-of-bitmap code follows the last row. Both depths
// draw the same pattern; RLE4 runs alternate two colours, as the format makes
// them.
std::vector<unsigned char> runLengthStream(std::int32_t width, std::int32_t height, bool fourBit);

// Creates a fresh directory named `prefix` and six random characters in
// `parent`; on failure says so on stderr and exits the program.
std::filesystem::path makeWorkDir(const std::filesystem::path& parent, const std::string& prefix);

} // namespace bench
