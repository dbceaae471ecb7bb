/*
 * Turns measurements already taken into text; nothing is timed here. Each print function writes
 * one complete Markdown table to the stream it is given: a heading, an alignment row, then one
 * line per result in the order received. Where a result carries a goal, the comparison uses the
 * unrounded values and its verdict fills the last column. The functions share only the small
 * formatting helpers at the top and keep no state between calls, so their order is up to the
 * caller. writeChartData alone opens a file of its own, and throws when that fails.
 */
#include "Report.h"

#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

// The number of decimals is constant, trailing zeros included: fixed(1.5, 3) gives "1.500". Using
// a local stream leaves the formatting flags of the caller's stream alone.
std::string fixed(double value, int digits)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(digits) << value;
    return text.str();
}

// A median of 0.01234 s prints as "12.34". A contender that failed has no median worth showing,
// hence "n/a".
std::string milliseconds(const Timing& timing)
{
    return timing.available ? fixed(timing.medianSeconds * 1e3, 2) : "n/a";
}

// A negative size marks a measurement that failed, while zero is a real value and prints as "0.0".
// 1572864 bytes print as "1.5".
std::string mebibytes(std::int64_t bytes)
{
    return bytes < 0 ? "n/a" : fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1);
}

// Reads the medians only, not the available flags, which is why the speed-up columns test the
// peer's flag before calling it.
double ratio(const Timing& numerator, const Timing& denominator)
{
    return numerator.medianSeconds / denominator.medianSeconds;
}

const char* verdict(bool met)
{
    return met ? "met" : "**missed**";
}

} // namespace

void printLoads(std::ostream& out, const std::vector<LoadResult>& results)
{
    out << "| image | file MiB | floor ms | `Bmp::load` ms | stb_image ms | load / floor | stb_image / load | goal |"
           " result |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---|---|\n";
    for (const LoadResult& r : results) {
        // Kept unrounded for the comparison below: 1.2504 against a goal of 1.25 is missed,
        // although the table shows it as 1.250.
        const double toFloor = ratio(r.load, r.floor);
        std::string goal;
        bool met = true;
        if (r.maxToFloor > 0) {
            goal = "load / floor <= " + fixed(r.maxToFloor, 2);
            met = toFloor <= r.maxToFloor;
        }
        // The second goal is joined to the first with a comma, and both must hold. A peer that
        // could not read the file misses this goal, since there is no time to compare with.
        if (r.minPeerSpeedup > 0) {
            goal += std::string(goal.empty() ? "" : ", ") + "stb_image / load >= " + fixed(r.minPeerSpeedup, 0);
            met = met && r.peer.available && ratio(r.peer, r.load) >= r.minPeerSpeedup;
        }
        const std::string speedup = r.peer.available ? fixed(ratio(r.peer, r.load), 2) + "x" : "n/a";
        out << "| " << r.label << " | " << mebibytes(r.fileBytes) << " | " << milliseconds(r.floor) << " | "
            << milliseconds(r.load) << " | " << milliseconds(r.peer) << " | " << fixed(toFloor, 3) << " | "
            << speedup << " | " << goal << " | " << verdict(met) << " |\n";
    }
}

void printStores(std::ostream& out, const std::vector<StoreResult>& results)
{
    out << "| image | file MiB | write floor ms | write + fsync floor ms | `Bmp::store` ms | store / floor |"
           " store / (write + fsync) | goal | result |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---|---|\n";
    for (const StoreResult& r : results) {
        // Shown for information only. The verdict uses the floor that includes the fsync, because
        // store flushes to the disk too.
        const double toFloor = ratio(r.store, r.floor);
        out << "| " << r.label << " | " << mebibytes(r.fileBytes) << " | " << milliseconds(r.floor) << " | "
            << milliseconds(r.syncedFloor) << " | " << milliseconds(r.store) << " | " << fixed(toFloor, 3) << " | "
            << fixed(ratio(r.store, r.syncedFloor), 3) << " | store / (write + fsync) <= " << fixed(r.maxToFloor, 2)
            << " | " << verdict(r.store.available && ratio(r.store, r.syncedFloor) <= r.maxToFloor) << " |\n";
    }
}

void printPeaks(std::ostream& out, const std::vector<PeakResult>& results)
{
    out << "| image | dataSize MiB | process baseline MiB | `Bmp::load` MiB | floor MiB | stb_image MiB |"
           " load's own MiB | goal MiB | result |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (const PeakResult& r : results) {
        // The baseline is what the process takes while doing nothing, so the difference is what
        // loading added: a peak of 70 MiB over a baseline of 6 MiB counts as 64 MiB.
        const std::int64_t own = r.load - r.baseline;
        out << "| " << r.label << " | " << mebibytes(r.dataSize) << " | " << mebibytes(r.baseline) << " | "
            << mebibytes(r.load) << " | " << mebibytes(r.floor) << " | " << mebibytes(r.peer) << " | "
            << mebibytes(own) << " | " << mebibytes(r.limit) << " | "
            << verdict(r.load > 0 && r.baseline > 0 && own <= r.limit) << " |\n";
    }
}

void printMemoryLoads(std::ostream& out, const std::vector<MemoryLoadResult>& results)
{
    out << "| image | file MiB | memory floor ms | `Bmp::loadFromMemory` ms | stbi_load_from_memory ms |"
           " loadFromMemory / floor | stb_image / loadFromMemory |\n"
        << "|---|---:|---:|---:|---:|---:|---:|\n";
    for (const MemoryLoadResult& r : results) {
        // Above 1 means the peer took longer: 30 ms against 10 ms gives "3.00x".
        const std::string speedup = r.peer.available ? fixed(ratio(r.peer, r.load), 2) + "x" : "n/a";
        out << "| " << r.label << " | " << mebibytes(r.fileBytes) << " | " << milliseconds(r.floor) << " | "
            << milliseconds(r.load) << " | " << milliseconds(r.peer) << " | " << fixed(ratio(r.load, r.floor), 3)
            << " | " << speedup << " |\n";
    }
}

void printBands(std::ostream& out, const std::vector<BandResult>& results)
{
    out << "| image | `Bmp::load` ms | all bands ms | bands / load | preview ms | preview / load |\n"
        << "|---|---:|---:|---:|---:|---:|\n";
    for (const BandResult& r : results) {
        out << "| " << r.label << ", bands of " << r.bandRows << " rows, preview every " << r.previewStep
            << " | " << milliseconds(r.load) << " | " << milliseconds(r.bands) << " | "
            << fixed(ratio(r.bands, r.load), 3) << " | " << milliseconds(r.preview) << " | "
            << fixed(ratio(r.preview, r.load), 3) << " |\n";
    }
}

void printBandPeaks(std::ostream& out, const std::vector<BandPeakResult>& results)
{
    out << "| image | band MiB | process baseline MiB | all bands MiB | decoding's own MiB | goal MiB | result |\n"
        << "|---|---:|---:|---:|---:|---:|---|\n";
    for (const BandPeakResult& r : results) {
        // Same reckoning as in printPeaks, with the same need for two valid peaks before the limit
        // is compared.
        const std::int64_t own = r.bands - r.baseline;
        out << "| " << r.label << " | " << mebibytes(r.bandBytes) << " | " << mebibytes(r.baseline) << " | "
            << mebibytes(r.bands) << " | " << mebibytes(own) << " | " << mebibytes(r.limit) << " | "
            << verdict(r.bands > 0 && r.baseline > 0 && own <= r.limit) << " |\n";
    }
}

void writeChartData(const std::string& path, const std::vector<LoadResult>& loads,
                    const std::vector<StoreResult>& stores)
{
    std::ofstream out(path, std::ios::trunc);
    // The times are divided by the floor's, so the floor's own column is the constant 1. Labels
    // are quoted because they may contain spaces and must still read as one column.
    out << "# image  floor  imagecodec  stb_image   (time / floor time)\n";
    for (const LoadResult& r : loads) {
        out << '"' << "load " << r.label << "\" 1 " << fixed(ratio(r.load, r.floor), 4) << ' '
            << (r.peer.available ? fixed(ratio(r.peer, r.floor), 4) : "NaN") << '\n';
    }
    for (const StoreResult& r : stores) {
        // store flushes the file to the disk before it replaces the target, so
        // its floor is a write followed by fsync.
        out << '"' << "store " << r.label << "\" 1 " << fixed(ratio(r.store, r.syncedFloor), 4)
            << " NaN\n";
    }
    // A stream that failed to open or to write stays failed, so one test here covers the lines
    // above.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace bench
