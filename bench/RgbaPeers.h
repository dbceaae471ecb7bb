// The peer readers of the RGBA benchmark, each taking a BMP file to 8-bit
// RGBA in fresh memory the way its own documentation does it. The ones whose
// library was missing when the benchmark was built, or whose helper process
// did not start, are listed without a reader, so that the report can name
// the package that brings them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct RgbaPeer {
    std::string name;     // as the table heads its column
    std::string calls;    // the calls timed, for the notes under the table
    std::string package;  // the Debian package that brings it
    std::function<bool(const char* path)> decode;  // empty: not to be had
};

// Every peer, in the table's order. `pillowHelper` is the Python helper that
// times Pillow's side (bench/pillow-rgba.py), run by `python`.
std::vector<RgbaPeer> rgbaPeers(const std::string& python, const std::string& pillowHelper);

} // namespace bench
