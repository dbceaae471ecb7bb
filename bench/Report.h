// The benchmark's results as Markdown tables (for docs/benchmarks.md) and as
// the data file of the chart.
#pragma once

#include "Interleaved.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace bench {

struct LoadResult {
    std::string label;
    std::int64_t fileBytes = 0;
    Timing floor;
    Timing load;
    Timing peer;
    double maxToFloor = 0;      // the goal for load / floor; 0: none
    double minPeerSpeedup = 0;  // the goal for peer / load; 0: none
};

struct StoreResult {
    std::string label;
    std::int64_t fileBytes = 0;
    Timing floor;
    Timing syncedFloor;  // the write and an fsync(), as a store that must survive a crash needs
    Timing store;
    double maxToFloor = 0;
};

struct PeakResult {
    std::string label;
    std::int64_t dataSize = 0;
    std::int64_t baseline = 0;  // the same child process doing nothing
    std::int64_t load = 0;
    std::int64_t floor = 0;
    std::int64_t peer = 0;      // -1: the peer cannot read the file
    std::int64_t limit = 0;     // the goal for load - baseline
};

// Loads from bytes already in memory.
struct MemoryLoadResult {
    std::string label;
    std::int64_t fileBytes = 0;
    Timing floor;
    Timing load;
    Timing peer;
};

// BmpDecoder on a large file: all bands, and a preview, beside Bmp::load.
struct BandResult {
    std::string label;
    std::int32_t bandRows = 0;
    std::int32_t previewStep = 0;
    Timing load;
    Timing bands;
    Timing preview;
};

struct BandPeakResult {
    std::string label;
    std::int64_t bandBytes = 0;
    std::int64_t baseline = 0;
    std::int64_t bands = 0;
    std::int64_t limit = 0;  // the goal for bands - baseline
};

void printLoads(std::ostream& out, const std::vector<LoadResult>& results);
void printStores(std::ostream& out, const std::vector<StoreResult>& results);
void printPeaks(std::ostream& out, const std::vector<PeakResult>& results);
void printMemoryLoads(std::ostream& out, const std::vector<MemoryLoadResult>& results);
void printBands(std::ostream& out, const std::vector<BandResult>& results);
void printBandPeaks(std::ostream& out, const std::vector<BandPeakResult>& results);

// One line per image: label, then floor, ours and the peer, as multiples of
// the floor's time ("NaN" where a column does not apply).
void writeChartData(const std::string& path, const std::vector<LoadResult>& loads,
                    const std::vector<StoreResult>& stores);

} // namespace bench
