// Runs a fuzz target's entry point once for each file named on the command
// line and for every file below each directory named, so that any build can
// replay a corpus without libFuzzer. Fails when there is nothing to replay,
// so that a missing corpus cannot pass unnoticed. The whole replay runs once
// on each pixel conversion path this processor has.
#include "imagecodec/PixelConvert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool collect(const fs::path& arg, std::vector<fs::path>& inputs)
{
    if (fs::is_regular_file(arg)) {
        inputs.push_back(arg);
        return true;
    }
    if (!fs::is_directory(arg)) {
        return false;
    }
    for (const auto& entry : fs::recursive_directory_iterator(arg)) {
        if (entry.is_regular_file()) {
            inputs.push_back(entry.path());
        }
    }
    return true;
}

// The input in a heap block of exactly its size, as libFuzzer hands it over,
// so that a read one byte past the end is caught.
bool replay(const fs::path& input)
{
    std::ifstream in(input, std::ios::binary);
    const auto size = static_cast<std::size_t>(fs::file_size(input));
    const auto bytes = std::make_unique<std::uint8_t[]>(size);
    in.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(size));
    if (!in) {
        return false;
    }
    LLVMFuzzerTestOneInput(bytes.get(), size);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!collect(argv[i], inputs)) {
            std::fprintf(stderr, "not a file or directory: %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());
    const auto paths = imagecodec::detail::supportedPixelPaths();
    for (const auto path : paths) {
        imagecodec::detail::usePixelPath(path);
        const char* name = imagecodec::detail::pixelPathName(path);
        for (const auto& input : inputs) {
            // Named before it runs: a target that traps leaves this as the last line.
            std::fprintf(stderr, "%s (pixel path %s)\n", input.c_str(), name);
            if (!replay(input)) {
                std::fprintf(stderr, "cannot read %s\n", input.c_str());
                return 2;
            }
        }
    }
    std::printf("replayed %zu inputs on %zu pixel paths\n", inputs.size(), paths.size());
    return 0;
}
