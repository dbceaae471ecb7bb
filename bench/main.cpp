// imagecodec_bench: times Bmp::load and Bmp::store on generated images beside
// the floor of the same work and beside stb_image, and prints Markdown tables.
// Usage: imagecodec_bench [--dir DIR] [--rounds N] [--data CHART_DATA_FILE] [--only TEXT]
// --only runs just the loads whose label contains TEXT, or the store when
// TEXT is "store", or the pixel conversions when it is "conversions", and
// skips the peak memory; for work on one case.

#include "BenchImages.h"
#include "Conversions.h"
#include "Floors.h"
#include "Generated.h"
#include "Interleaved.h"
#include "PeakMemory.h"
#include "Report.h"

#include "imagecodec/Bmp.h"
#include "imagecodec/BmpDecoder.h"

#include <stb_image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::Contender;
using bench::BenchImage;

// One load to time and the two goals handed on with its timings. A case is known by its position
// in kLoadCases: that index names its file, finds its length and path in main, and is what a
// peak-memory child receives to look the case up again.
struct LoadCase {
    BenchImage image;
    double maxToFloor;      // 0: no goal
    double minPeerSpeedup;  // 0: no goal
};

// Large images are the ones the goals are about; the small one shows the
// fixed cost of a call.
const LoadCase kLoadCases[] = {
    {{"24-bit 8190x8192 (padded rows)", 8190, 8192, 24, false}, 1.15, 2},
    {{"24-bit 8192x8192", 8192, 8192, 24, false}, 1.15, 2},
    {{"32-bit 4096x4096", 4096, 4096, 32, false}, 1.15, 2},
    {{"8-bit 8192x8192", 8192, 8192, 8, false}, 1.2, 0},
    {{"16-bit 4096x4096", 4096, 4096, 16, false}, 1.2, 0},
    {{"RLE8 4096x4096", 4096, 4096, 8, true}, 1.3, 0},
    {{"24-bit 1024x512", 1024, 512, 24, false}, 0, 6},
};
// These three are positions in kLoadCases, not sizes, so adding, removing or moving a case above
// them means changing them too. Case 1 has rows of 8192 * 3 = 24576 bytes, a multiple of 4, so its
// rows need no padding.
constexpr std::size_t kLargest = 1;
constexpr std::size_t kRle8 = 5;
constexpr std::size_t kSmall = 6;
// Small images take well under a millisecond, so they get more rounds.
constexpr int kSmallRoundsFactor = 20;

// Loads from memory: the largest image, RLE8 and the small one.
const std::size_t kMemoryCases[] = {0, kRle8, kSmall};
// Band decoding of the largest image: bands of this many rows, and a preview
// of every k-th row and column.
constexpr std::int32_t kBandRows = 64;
// With a step of 8 the 8192x8192 image becomes a preview of 1024x1024 pixels.
constexpr std::int32_t kPreviewStep = 8;

// A row takes 8190 * 3 = 24570 bytes, which is not a multiple of 4, so each row in the stored file
// ends in two bytes of padding.
const BenchImage kStoreImage = {"24-bit 8190x8192 (padded rows)", 8190, 8192, 24, false};
constexpr double kStoreMaxToFloor = 1.3;

// A new Bmp for every call, so no state carries over from one round to the next, and building and
// destroying the object are part of the time.
bool loadWithCodec(const char* path)
{
    imagecodec::Bmp bmp;
    return bmp.load(path);
}

// The last argument of 0 makes stb_image keep the file's own channel count, so the peer is not
// charged for adding or dropping channels.
bool loadWithPeer(const char* path)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path, &width, &height, &channels, 0);
    // Freeing belongs to the timed work, as the Bmp's destruction does in loadWithCodec. After a
    // failed load this frees a null pointer, which does nothing.
    stbi_image_free(pixels);
    return pixels != nullptr;
}

bool loadFromMemoryWithCodec(const std::vector<unsigned char>& bytes)
{
    imagecodec::Bmp bmp;
    return bmp.loadFromMemory(bytes.data(), bytes.size());
}

bool loadFromMemoryWithPeer(const std::vector<unsigned char>& bytes)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    // stb_image takes the length as an int, so a case used here must stay below 2 GiB. The biggest
    // in kMemoryCases is about 201 million bytes.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 0);
    stbi_image_free(pixels);
    return pixels != nullptr;
}

// Every band of the image in turn through one band buffer, red first, as a
// viewer uploading a texture band by band would.
bool decodeInBands(const char* path)
{
    imagecodec::BmpDecoder decoder;
    if (!decoder.open(path)) {
        return false;
    }
    const std::size_t rowBytes = decoder.rowBytes();
    // Allocated once and reused, so memory depends on the band and not on the image: 64 rows of
    // 24576 bytes are 1,572,864 bytes for the largest case.
    std::vector<unsigned char> band(kBandRows * rowBytes);
    for (std::int32_t row = 0; row < decoder.height(); row += kBandRows) {
        // The last band takes just the rows that are left. A height of 8190 would give 127 bands
        // of 64 rows and a last one of 62.
        const std::int32_t rows = std::min(kBandRows, decoder.height() - row);
        if (!decoder.decodeRows(row, rows, band.data(), band.size(), rowBytes)) {
            return false;
        }
    }
    return true;
}

bool decodePreview(const char* path)
{
    imagecodec::BmpDecoder decoder;
    if (!decoder.open(path)) {
        return false;
    }
    // Both sizes are asked for with the same step that decodeRows gets below, since buffer, stride
    // and row count must all describe the sampled image.
    const std::size_t rowBytes = decoder.rowBytes(kPreviewStep);
    const std::int32_t rows = decoder.sampledHeight(kPreviewStep);
    std::vector<unsigned char> preview(static_cast<std::size_t>(rows) * rowBytes);
    // Row numbers count sampled rows here, not rows of the file: 0 to 1023 for a height of 8192
    // and a step of 8. One call thus covers the whole image.
    return decoder.decodeRows(0, rows, preview.data(), preview.size(), rowBytes, {imagecodec::PixelOrder::redFirst, kPreviewStep});
}

// Reads all bytes unchanged, as binary mode keeps line ends from being translated. A file that
// cannot be opened gives an empty vector, not an error.
std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Run-length data has to be expanded to reach the decoded size, so it is measured against a floor
// of its own; the other cases use the read floor.
bool runFloor(const LoadCase& c, const char* path)
{
    const std::int64_t decoded = bench::decodedSize(c.image);
    return c.image.rle8 ? bench::rle8Floor(path, decoded) : bench::readFloor(path, decoded);
}

// The child side of the peak-memory measurement: one operation, then exit.
int runPeakChild(const std::string& kind, std::size_t caseIndex, const char* path)
{
    // The kind "idle" matches no branch below and leaves this true: the child then does no image
    // work, and its peak is the baseline of a bare process.
    bool done = true;
    if (kind == "load") {
        done = loadWithCodec(path);
    } else if (kind == "floor") {
        done = runFloor(kLoadCases[caseIndex], path);
    } else if (kind == "peer") {
        done = loadWithPeer(path);
    } else if (kind == "bands") {
        done = decodeInBands(path);
    }
    // Reported before the exit status is chosen, so a failed operation still prints its peak and
    // is told apart by the status.
    bench::reportPeakResident();
    return done ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Every figure comes from a process of its own, because a peak never falls again: within one
// process, a large load would hide the peak of whatever ran after it.
bench::PeakResult measurePeaks(std::size_t caseIndex, const std::string& path)
{
    const LoadCase& c = kLoadCases[caseIndex];
    auto peak = [&](const char* kind) {
        // These four arguments and the program's name make up the argc of 5 that main tests for
        // before it calls runPeakChild; change both places together.
        return bench::childPeakResident({"--peak-child", kind, std::to_string(caseIndex), path});
    };
    bench::PeakResult result;
    result.label = c.image.label;
    result.dataSize = bench::decodedSize(c.image);
    result.baseline = peak("idle");
    result.load = peak("load");
    result.floor = peak("floor");
    result.peer = peak("peer");
    constexpr std::int64_t slack = std::int64_t{2} << 20;
    // RLE8 reads its stream through a bounded chunk, so no case counts the file.
    result.limit = 2 * result.dataSize + slack;
    return result;
}

bench::LoadResult measureLoad(const LoadCase& c, const std::string& path, std::int64_t fileBytes, int rounds)
{
    const char* file = path.c_str();
    // The timings come back in the order of this list and are picked by position below, so a new
    // contender in the middle would shift the results. The lambdas hold references to c and file,
    // which outlive the timing call.
    const std::vector<Contender> contenders = {
        {"floor", [&] { return runFloor(c, file); }, {}},
        {"load", [&] { return loadWithCodec(file); }, {}},
        {"peer", [&] { return loadWithPeer(file); }, {}},
    };
    const std::vector<bench::Timing> t = bench::timeInterleaved(contenders, rounds);
    return {c.image.label, fileBytes, t[0], t[1], t[2], c.maxToFloor, c.minPeerSpeedup};
}

bench::MemoryLoadResult measureMemoryLoad(const LoadCase& c, const std::string& path, int rounds)
{
    // Read once, before any timing starts, so that the disk has no part in the figures and all
    // three contenders work on the same bytes.
    const std::vector<unsigned char> bytes = readFile(path);
    const std::int64_t decoded = bench::decodedSize(c.image);
    const std::vector<Contender> contenders = {
        {"memory floor", [&] { return bench::memoryFloor(bytes.data(), bytes.size(), decoded, c.image.rle8); }, {}},
        {"loadFromMemory", [&] { return loadFromMemoryWithCodec(bytes); }, {}},
        {"peer", [&] { return loadFromMemoryWithPeer(bytes); }, {}},
    };
    const std::vector<bench::Timing> t = bench::timeInterleaved(contenders, rounds);
    return {c.image.label, static_cast<std::int64_t>(bytes.size()), t[0], t[1], t[2]};
}

// The full load runs in the same interleaved rounds as the bands and the preview, so the three
// times can be compared directly.
bench::BandResult measureBands(const LoadCase& c, const std::string& path, int rounds)
{
    const char* file = path.c_str();
    const std::vector<Contender> contenders = {
        {"load", [&] { return loadWithCodec(file); }, {}},
        {"bands", [&] { return decodeInBands(file); }, {}},
        {"preview", [&] { return decodePreview(file); }, {}},
    };
    const std::vector<bench::Timing> t = bench::timeInterleaved(contenders, rounds);
    return {c.image.label, kBandRows, kPreviewStep, t[0], t[1], t[2]};
}

bench::BandPeakResult measureBandPeak(std::size_t caseIndex, const std::string& path)
{
    const LoadCase& c = kLoadCases[caseIndex];
    auto peak = [&](const char* kind) {
        return bench::childPeakResident({"--peak-child", kind, std::to_string(caseIndex), path});
    };
    bench::BandPeakResult result;
    result.label = c.image.label;
    // Starting from a 64-bit value keeps the whole product in 64 bits. For the largest case it is
    // 64 * 8192 * 3 = 1,572,864 bytes, and the limit below adds 2 MiB to make 3,670,016. Dividing
    // by 8 needs a format of whole bytes a pixel.
    result.bandBytes = std::int64_t{kBandRows} * c.image.width * (c.image.bitCount / 8);
    result.baseline = peak("idle");
    result.bands = peak("bands");
    result.limit = result.bandBytes + (std::int64_t{2} << 20);
    return result;
}

bench::StoreResult measureStore(const std::filesystem::path& dir, int rounds)
{
    const BenchImage& image = kStoreImage;
    const std::int64_t lineBytes = std::int64_t{image.width} * (image.bitCount / 8);
    // Length of the finished file: 54 bytes of headers, then rows padded to a multiple of 4. Here
    // 24570 % 4 is 2, so 2 bytes are added, and 24572 * 8192 + 54 gives 201,293,878. The outer % 4
    // turns a padding of 4 into 0 when a row already fits.
    const std::int64_t fileBytes = 54 + (lineBytes + (4 - lineBytes % 4) % 4) * image.height;
    const auto rowsSize = static_cast<std::size_t>(bench::decodedSize(image));
    std::vector<unsigned char> rows(rowsSize);
    for (std::size_t i = 0; i < rowsSize; ++i) {
        // The first term repeats every 256 bytes and the second adds one every 4096, so
        // neighbouring blocks of 4096 bytes differ. Filling the buffer here also touches its
        // memory before the timing begins.
        rows[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    }
    // As long as the file that store is to produce, so the write floors move the same number of
    // bytes without building any rows.
    const std::vector<unsigned char> fileImage(static_cast<std::size_t>(fileBytes), 0x5A);
    const std::string target = (dir / "stored.bmp").string();
    // The result of unlink is ignored, so this may run when there is no file to remove.
    auto removeTarget = [&] { ::unlink(target.c_str()); };
    const std::vector<Contender> contenders = {
        {"write floor",
         [&] { return bench::writeFloor(target.c_str(), fileImage.data(), fileImage.size(), false); },
         removeTarget},
        {"write + fsync floor",
         [&] { return bench::writeFloor(target.c_str(), fileImage.data(), fileImage.size(), true); },
         removeTarget},
        {"store",
         [&] {
             imagecodec::Bmp bmp;
             return bmp.store(target.c_str(), image.width, image.height, image.bitCount / 8, rows.data(), rows.size());
         },
         removeTarget},
    };
    const std::vector<bench::Timing> t = bench::timeInterleaved(contenders, rounds);
    // Whatever the last round left goes now, so some 201 million bytes do not stay on disk through
    // the measurements that follow.
    removeTarget();
    return {image.label, fileBytes, t[0], t[1], t[2], kStoreMaxToFloor};
}

} // namespace

int main(int argc, char** argv)
{
    // Tested before the options, which would reject --peak-child as unknown, and before the work
    // folder is made, so a child creates none. The count alone is not enough: "--dir X --rounds 5"
    // also gives an argc of 5.
    if (argc == 5 && std::strcmp(argv[1], "--peak-child") == 0) {
        return runPeakChild(argv[2], std::stoul(argv[3]), argv[4]);
    }
    std::filesystem::path parent = std::filesystem::temp_directory_path();
    int rounds = 15;
    std::string chartData;
    std::string only;
    // Options are pairs of a name and a value, so i moves by two and argv[i + 1] stays in range.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dir") {
            parent = argv[i + 1];
        } else if (option == "--rounds") {
            // atoi turns text that is no number into 0, and the lower bound makes that one round,
            // so there is always a timing to take a median of.
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--data") {
            chartData = argv[i + 1];
        } else if (option == "--only") {
            only = argv[i + 1];
        } else {
            std::cerr << "usage: " << argv[0] << " [--dir DIR] [--rounds N] [--data CHART_DATA_FILE] [--only TEXT]\n";
            return EXIT_FAILURE;
        }
    }

    const std::filesystem::path dir = bench::makeWorkDir(parent, "imagecodec-bench-");
    std::vector<bench::LoadResult> loads;
    std::vector<bench::StoreResult> stores;
    std::vector<bench::PeakResult> peaks;
    std::vector<bench::MemoryLoadResult> memoryLoads;
    std::vector<bench::BandResult> bands;
    std::vector<bench::BandPeakResult> bandPeaks;
    std::vector<std::string> paths;
    std::vector<std::int64_t> lengths;
    for (const LoadCase& c : kLoadCases) {
        // The size is read before the push, so the names run from 0.bmp upwards and match the
        // positions in kLoadCases. A path is added even for a case that is not wanted, to keep the
        // indices in step.
        paths.push_back((dir / (std::to_string(paths.size()) + ".bmp")).string());
        const bool wanted = only.empty() || std::string(c.image.label).find(only) != std::string::npos;
        // A length of 0 marks a case whose file was not written, and the loops below skip it. With
        // "--only RLE8" just 5.bmp is written and the other lengths are 0.
        lengths.push_back(wanted || only.empty() ? bench::writeImage(c.image, paths.back()) : 0);
    }
    for (std::size_t i = 0; i < std::size(kLoadCases); ++i) {
        if (lengths[i] == 0) {
            continue;
        }
        std::cerr << "timing loads: " << kLoadCases[i].image.label << '\n';
        // The small image runs 20 times as many rounds, 300 with the default of 15.
        loads.push_back(measureLoad(kLoadCases[i], paths[i], lengths[i],
                                    i == kSmall ? rounds * kSmallRoundsFactor : rounds));
    }
    for (const std::size_t i : kMemoryCases) {
        if (lengths[i] == 0) {
            continue;
        }
        std::cerr << "timing loads from memory: " << kLoadCases[i].image.label << '\n';
        memoryLoads.push_back(
            measureMemoryLoad(kLoadCases[i], paths[i], i == kSmall ? rounds * kSmallRoundsFactor : rounds));
    }
    if (lengths[kLargest] != 0) {
        std::cerr << "timing band decoding: " << kLoadCases[kLargest].image.label << '\n';
        bands.push_back(measureBands(kLoadCases[kLargest], paths[kLargest], rounds));
    }
    if (only.empty() || only == "store") {
        std::cerr << "timing stores\n";
        stores.push_back(measureStore(dir, rounds));
    }
    // Just in a full run, where every file has been written, so the paths need no check of their
    // lengths here.
    if (only.empty()) {
        std::cerr << "measuring peak memory\n";
        for (const std::size_t i : {kLargest, kRle8}) {
            peaks.push_back(measurePeaks(i, paths[i]));
        }
        bandPeaks.push_back(measureBandPeak(kLargest, paths[kLargest]));
    }
    std::cerr << "timing pixel conversions\n";
    // Called in every run; the filter text goes along, and an empty result leaves the section out
    // of the output.
    const std::vector<bench::ConversionResult> conversions = bench::measureConversions(rounds, only);
    // The steps that use files in the work folder are done, and the printing below needs just the
    // results held in memory.
    std::filesystem::remove_all(dir);

    // An empty list means the case was not asked for, so its heading is left out too. Tables go to
    // standard output and progress to standard error, so the tables can be redirected alone.
    if (!loads.empty()) {
        std::cout << "Loads (medians of " << rounds << " interleaved rounds, " << rounds * kSmallRoundsFactor
                  << " for the small image):\n\n";
        bench::printLoads(std::cout, loads);
    }
    if (!stores.empty()) {
        std::cout << "\nStores (medians of " << rounds << " interleaved rounds):\n\n";
        bench::printStores(std::cout, stores);
    }
    if (!peaks.empty()) {
        std::cout << "\nPeak resident memory of one load, each in a fresh process:\n\n";
        bench::printPeaks(std::cout, peaks);
    }
    if (!memoryLoads.empty()) {
        std::cout << "\nLoads from memory (the file's bytes already in memory; medians of " << rounds
                  << " interleaved rounds, " << rounds * kSmallRoundsFactor << " for the small image):\n\n";
        bench::printMemoryLoads(std::cout, memoryLoads);
    }
    if (!bands.empty()) {
        std::cout << "\n`BmpDecoder` band decoding, red first, each band into the same buffer (medians of " << rounds
                  << " interleaved rounds):\n\n";
        bench::printBands(std::cout, bands);
    }
    if (!bandPeaks.empty()) {
        std::cout << "\nPeak resident memory of decoding every band, in a fresh process:\n\n";
        bench::printBandPeaks(std::cout, bandPeaks);
    }
    if (!conversions.empty()) {
        std::cout << "\nPixel conversions: `BmpDecoder` decoding the whole image of a file already in memory into"
                     " a buffer already in use, beside `memcpy` of as many bytes (medians of "
                  << rounds << " interleaved rounds; small images repeat their work within a round):\n\n";
        bench::printConversions(std::cout, conversions);
    }
    if (!chartData.empty()) {
        // Receives loads and stores, either of which may be empty when --only is given.
        bench::writeChartData(chartData, loads, stores);
    }
    // Success means that the run came to its end; main does not compare the figures with the
    // goals.
    return EXIT_SUCCESS;
}
