/*
 * Builds BMP files in memory, times decoding them against a plain memcpy, and prints the results
 * as two Markdown tables with a met or missed goal. A row of kCases becomes a file, then a list of
 * contenders headed by the memcpy, then a ConversionResult picked out of the timings by position.
 * That order ties the steps together: names and converted run in parallel, and their index 0 is
 * what the goals are judged on. Decoding switches the pixel path and then puts back the one that
 * was active when the case began.
 */
#include "Conversions.h"

#include "BmpBuilder.h"
#include "imagecodec/BmpDecoder.h"
#include "imagecodec/PixelConvert.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace bench {

namespace {

using bmptest::Bytes;
namespace detail = imagecodec::detail;

struct ConversionCase {
    const char* label;
    std::int32_t width;
    std::int32_t height;
    std::int16_t bitCount;
    std::uint32_t compression;  // 3: bit fields, with these masks after the header
    std::uint32_t masks[3];
    bool rgba;  // the RGBA expansion; else file order beside red first
    // Highest allowed red-first time divided by file-order time, so 1.15 lets red first take 15 %
    // longer.
    double maxToFileOrder;
    // Lowest allowed memcpy time divided by RGBA time, so 0.5 lets the expansion take up to twice
    // as long as the copy.
    double minToCopy;
};

// Small images repeat their work so that a round takes long enough to time.
constexpr std::int64_t kRoundBytes = std::int64_t{64} << 20;

// The labels are also data: measureConversions searches them for the filter text, and
// printConversions cuts off a leading "RGBA from ".
const ConversionCase kCases[] = {
    {"24-bit 8190x8192 (padded rows)", 8190, 8192, 24, 0, {}, false, 1.15, 0},
    {"32-bit 4096x4096", 4096, 4096, 32, 0, {}, false, 1.15, 0},
    {"24-bit 1024x512", 1024, 512, 24, 0, {}, false, 1.15, 0},
    {"RGBA from 24-bit 4096x4096", 4096, 4096, 24, 0, {}, true, 0, 0.5},
    {"RGBA from 32-bit 4096x4096", 4096, 4096, 32, 0, {}, true, 0, 0.5},
    {"RGBA from 32-bit alpha bit fields 4096x4096", 4096, 4096, 32, 3, {0xFF0000, 0xFF00, 0xFF}, true, 0, 0.5},
    {"RGBA from 16-bit 5-6-5 4096x4096", 4096, 4096, 16, 3, {0xF800, 0x07E0, 0x001F}, true, 0, 0.5},
    {"RGBA from 16-bit 4096x4096", 4096, 4096, 16, 0, {}, true, 0, 0.5},
    {"RGBA from 8-bit palette 4096x4096", 4096, 4096, 8, 0, {}, true, 0, 0.5},
    {"RGBA from 24-bit 1024x512", 1024, 512, 24, 0, {}, true, 0, 0.5},
};

Bytes fileFor(const ConversionCase& c)
{
    bmptest::BmpFields fields;
    fields.width = c.width;
    fields.height = c.height;
    fields.bitCount = c.bitCount;
    fields.compression = c.compression;
    // Room after the headers for 256 palette entries of 4 bytes, or for three 4-byte masks that
    // are filled in below.
    fields.paletteBytes = c.bitCount == 8 ? 1024 : c.compression == 3 ? 12 : 0;
    fields.clrUsed = c.bitCount == 8 ? 256 : 0;
    const std::int64_t lineBytes = std::int64_t{c.width} * (c.bitCount / 8);
    // Rounds a row up to a multiple of 4: 8190 pixels of 3 bytes give 24570, stored as 24572.
    const std::int64_t stored = (lineBytes + 3) / 4 * 4;
    Bytes file = bmptest::buildBmp(fields, bmptest::pattern(static_cast<std::size_t>(stored * c.height), 5));
    if (c.compression == 3) {
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::size_t b = 0; b < 4; ++b) {
                // Masks are stored least significant byte first from offset 54, where the 14-byte
                // file header and 40-byte info header end; 0xF800 becomes 00 F8 00 00.
                file[54 + k * 4 + b] = static_cast<unsigned char>(c.masks[k] >> (8 * b));
            }
        }
    }
    return file;
}

// Formats in a stream of its own, so the precision does not stick to the caller's output stream.
std::string fixed(double value, int digits)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(digits) << value;
    return text.str();
}

ConversionResult measure(const ConversionCase& c, int rounds)
{
    const Bytes file = fileFor(c);
    imagecodec::BmpDecoder probe;
    const imagecodec::Variants variants = c.rgba ? imagecodec::Variants::all : imagecodec::Variants::loadable;
    probe.open(file.data(), file.size(), variants);
    const imagecodec::PixelFormat format = c.rgba ? imagecodec::PixelFormat::rgba8 : imagecodec::PixelFormat::stored;
    // RGBA takes 4 bytes per pixel whatever the file's depth; for the stored form the probe
    // supplies the row length.
    const std::size_t rowBytes = c.rgba ? std::size_t{4} * static_cast<std::size_t>(c.width) : probe.rowBytes();
    const std::size_t outputBytes = rowBytes * static_cast<std::size_t>(c.height);
    // A 1024x512 RGBA output is 2 MiB and so gets 32 repeats; an output above 64 MiB would divide
    // to 0 and is raised to 1.
    const int repeats = static_cast<int>(std::max<std::int64_t>(1, kRoundBytes / static_cast<std::int64_t>(outputBytes)));
    // The caller's buffer, already written once, as a buffer in use is.
    std::vector<unsigned char> out(outputBytes, 1);
    // Sized like the output because the file can be smaller: 8-bit 4096x4096 has 16 MiB of pixels
    // but 64 MiB of RGBA.
    const std::vector<unsigned char> source(outputBytes, 2);  // what the copy reads
    const detail::PixelPath best = detail::activePixelPath();

    // Opens a new decoder for each repeat, so opening is part of the measured cost. A failure
    // skips the remaining repeats and returns false, which timeInterleaved records as unavailable.
    auto decode = [&](imagecodec::PixelFormat f, imagecodec::PixelOrder order, detail::PixelPath path) {
        detail::usePixelPath(path);
        bool done = true;
        for (int i = 0; i < repeats; ++i) {
            imagecodec::BmpDecoder decoder;
            done = done && decoder.open(file.data(), file.size(), variants) &&
                   decoder.decodeRows(0, decoder.height(), out.data(), out.size(), rowBytes, {order, 1, f});
        }
        // The next case takes activePixelPath() as its chosen path, so a path forced here must not
        // stay in force.
        detail::usePixelPath(best);
        return done;
    };
    // The copy must stay first, since t[0] is read as its timing. The lambdas refer to locals of
    // this call and must not outlive it.
    std::vector<Contender> contenders = {
        {"memcpy",
         [&] {
             for (int i = 0; i < repeats; ++i) {
                 std::memcpy(out.data(), source.data(), outputBytes);
             }
             return true;
         },
         {}},
    };
    ConversionResult result;
    result.label = c.label;
    result.outputBytes = static_cast<std::int64_t>(outputBytes);
    result.maxToFileOrder = c.maxToFileOrder;
    result.minToCopy = c.minToCopy;
    if (c.rgba) {
        contenders.push_back({"RGBA", [&] { return decode(format, imagecodec::PixelOrder::redFirst, best); }, {}});
        result.names = {detail::pixelPathName(best)};
    } else {
        contenders.push_back(
            {"file order", [&] { return decode(format, imagecodec::PixelOrder::file, best); }, {}});
        // The chosen path first, then the others, widest first.
        std::vector<detail::PixelPath> paths = detail::supportedPixelPaths();
        // Whatever the reversal puts at index 0 is printed as chosen and compared with file order.
        std::reverse(paths.begin(), paths.end());
        for (const detail::PixelPath path : paths) {
            result.names.push_back(detail::pixelPathName(path));
            contenders.push_back({std::string("red first, ") + result.names.back(),
                                  [&, path] { return decode(format, imagecodec::PixelOrder::redFirst, path); }, {}});
        }
    }
    std::vector<Timing> t = timeInterleaved(contenders, rounds);
    for (Timing& timing : t) {
        // One run covers `repeats` images; this brings the median back to the time for one.
        timing.medianSeconds /= repeats;
    }
    result.copy = t[0];
    if (!c.rgba) {
        result.fileOrder = t[1];
    }
    // Skips the copy, and the file order where there is one, so that converted[i] belongs to
    // names[i].
    result.converted.assign(t.begin() + (c.rgba ? 1 : 2), t.end());
    return result;
}

} // namespace

std::vector<ConversionResult> measureConversions(int rounds, const std::string& only)
{
    std::vector<ConversionResult> results;
    for (const ConversionCase& c : kCases) {
        // Any part of a label selects its case: "16-bit" picks both 16-bit images.
        if (only.empty() || only == "conversions" || std::string(c.label).find(only) != std::string::npos) {
            results.push_back(measure(c, rounds));
        }
    }
    return results;
}

void printConversions(std::ostream& out, const std::vector<ConversionResult>& results)
{
    auto ms = [](const Timing& t) { return t.available ? fixed(t.medianSeconds * 1e3, 3) : std::string("n/a"); };
    auto speed = [](const Timing& t, std::int64_t bytes) {
        // GB means 1e9 bytes here although sizes are printed in MiB: 64 MiB in 10 ms shows as 6.7.
        return t.available ? fixed(static_cast<double>(bytes) / t.medianSeconds / 1e9, 1) : std::string("n/a");
    };
    out << "| image | output MiB | memcpy ms (GB/s) | file order ms | red first ms, by pixel path | "
           "red first / file order | goal |\n"
        << "|---|---:|---:|---:|---|---:|---|\n";
    for (const ConversionResult& r : results) {
        // measure() leaves fileOrder unset for RGBA cases, so this flag decides which table a
        // result goes to.
        if (!r.fileOrder.available) {
            continue;
        }
        std::string paths;
        for (std::size_t i = 0; i < r.names.size(); ++i) {
            paths += (i == 0 ? "" : "; ") + r.names[i] + " " + ms(r.converted[i]) + (i == 0 ? " (chosen)" : "");
        }
        // Lower is better: 22 ms against 20 ms gives 1.1, within a goal of 1.15.
        const double ratio = r.converted[0].medianSeconds / r.fileOrder.medianSeconds;
        out << "| " << r.label << " | " << fixed(static_cast<double>(r.outputBytes) / (1 << 20), 1) << " | "
            << ms(r.copy) << " (" << speed(r.copy, r.outputBytes) << ") | " << ms(r.fileOrder) << " | " << paths
            << " | " << fixed(ratio, 3) << " | <= " << fixed(r.maxToFileOrder, 2) << ": "
            << (ratio <= r.maxToFileOrder ? "met" : "**missed**") << " |\n";
    }
    bool header = false;
    for (const ConversionResult& r : results) {
        if (r.fileOrder.available) {
            continue;
        }
        // Written before the first RGBA row, so a run without such rows prints no second table.
        if (!header) {
            out << "\n| RGBA from | output MiB | memcpy ms (GB/s) | RGBA ms (GB/s written) | RGBA speed / memcpy | goal |\n"
                << "|---|---:|---:|---:|---:|---|\n";
            header = true;
        }
        // Copy time goes on top, so higher is better: a 10 ms copy and a 20 ms expansion give 0.5.
        const double ratio = r.copy.medianSeconds / r.converted[0].medianSeconds;
        std::string label = r.label;
        label = label.rfind("RGBA from ", 0) == 0 ? label.substr(10) : label;
        out << "| " << label << " (" << r.names[0] << ") | "
            << fixed(static_cast<double>(r.outputBytes) / (1 << 20), 1) << " | " << ms(r.copy) << " ("
            << speed(r.copy, r.outputBytes) << ") | " << ms(r.converted[0]) << " ("
            << speed(r.converted[0], r.outputBytes) << ") | " << fixed(ratio, 2) << " | >= " << fixed(r.minToCopy, 2)
            << ": " << (ratio >= r.minToCopy ? "met" : "**missed**") << " |\n";
    }
}

} // namespace bench
