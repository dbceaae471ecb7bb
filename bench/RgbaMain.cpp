// imagecodec_rgba_bench: times RgbaImage::load, the every-variant decode to
// RGBA, on a large file of each common variant, beside the floor of the same
// work and beside the peer readers, all in one run, and prints a Markdown table.
// Usage: imagecodec_rgba_bench [--dir DIR] [--rounds N] [--only TEXT]
// --only runs just the images whose label contains TEXT.

#include "Floors.h"
#include "Generated.h"
#include "Interleaved.h"
#include "RgbaPeers.h"
#include "VariantImages.h"

#include "imagecodec/RgbaImage.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bench::Variant;
using bench::VariantImage;

// Every picture has the same 4096x4096 pixels, so each decode delivers the same 64 MiB of RGBA
// (4096 * 4096 * 4 bytes) and the rows differ only in how the pixels are stored. The label is both
// the table's first column and the text that --only searches.
const VariantImage kImages[] = {
    {"8-bit palette 4096x4096", Variant::palette8, 4096, 4096},
    {"4-bit palette 4096x4096", Variant::palette4, 4096, 4096},
    {"1-bit palette 4096x4096", Variant::palette1, 4096, 4096},
    {"RLE4 4096x4096", Variant::rle4, 4096, 4096},
    {"RLE8 4096x4096", Variant::rle8, 4096, 4096},
    {"16-bit 5-6-5 masks 4096x4096", Variant::rgb565, 4096, 4096},
    {"32-bit ARGB masks 4096x4096", Variant::argb8888, 4096, 4096},
    {"24-bit 4096x4096", Variant::rgb24, 4096, 4096},
};

// The goals: at most this multiple of the floor, and faster than every peer.
constexpr double kMaxToFloor = 1.25;

// One line of the table. The peers vector must be as long as the peer list, with a default Timing
// where a peer has no reader, because printTable uses one index for both.
struct Row {
    std::string label;
    std::int64_t fileBytes = 0;
    bench::Timing floor;
    bench::Timing load;
    std::vector<bench::Timing> peers;  // in the order of the peer list
};

std::string fixed(double value, int digits)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(digits) << value;
    return text.str();
}

// Does not look at the available flag; printTable tests it for the load and the peers and writes
// words instead of a time.
std::string milliseconds(const bench::Timing& timing)
{
    return fixed(timing.medianSeconds * 1e3, 1);
}

// The image is created and destroyed inside the call, so both are part of the timed run and no run
// reuses the object of an earlier one.
bool loadRgba(const char* path)
{
    imagecodec::RgbaImage image;
    return image.load(path);
}

// Times one image file with every contender that can run, then puts the timings back in the order
// of the full peer list.
Row measure(const VariantImage& image, const std::string& path, std::int64_t fileBytes,
            const std::vector<bench::RgbaPeer>& peers, int rounds)
{
    // The lambdas below copy this pointer, not the string, so path must stay alive until
    // timeInterleaved returns.
    const char* file = path.c_str();
    const std::int64_t output = bench::rgbaSize(image);
    // The positions matter: the results are read back by index, with the floor at 0, the load at 1
    // and the peers from 2 on.
    std::vector<bench::Contender> contenders = {
        {"floor", [=] { return bench::outputFloor(file, output); }, {}},
        {"RgbaImage::load", [=] { return loadRgba(file); }, {}},
    };
    for (const bench::RgbaPeer& peer : peers) {
        if (peer.decode) {
            // The peer is captured by reference to its element in the caller's vector, which
            // outlives the contenders.
            contenders.push_back({peer.name, [&peer, file] { return peer.decode(file); }, {}});
        }
    }
    const std::vector<bench::Timing> t = bench::timeInterleaved(contenders, rounds);
    Row row{image.label, fileBytes, t[0], t[1], {}};
    // Only peers with a reader have a timing, so this index advances for those alone. With three
    // peers of which the second is missing, the first takes t[2], the second a default Timing and
    // the third t[3].
    std::size_t next = 2;
    for (const bench::RgbaPeer& peer : peers) {
        row.peers.push_back(peer.decode ? t[next++] : bench::Timing{});
    }
    return row;
}

void printTable(std::ostream& out, const std::vector<Row>& rows, const std::vector<bench::RgbaPeer>& peers)
{
    out << "| image | file MiB | floor ms | `RgbaImage::load` ms | load / floor |";
    // The alignment row grows together with the heading, one column per peer, so the two always
    // have the same number of columns.
    std::string rule = "|---|---:|---:|---:|---:|";
    for (const bench::RgbaPeer& peer : peers) {
        out << ' ' << peer.name << " ms (/ load) |";
        rule += "---:|";
    }
    out << " goals |\n" << rule << "---|\n";
    for (const Row& row : rows) {
        // Collects the reasons why this row misses its goals; an empty list at the end means the
        // goals are met.
        std::vector<std::string> missed;
        const double toFloor = row.load.medianSeconds / row.floor.medianSeconds;
        out << "| " << row.label << " | " << fixed(static_cast<double>(row.fileBytes) / (1024.0 * 1024.0), 1)
            << " | " << milliseconds(row.floor) << " | ";
        if (row.load.available) {
            out << milliseconds(row.load) << " | " << fixed(toFloor, 2) << " |";
            if (toFloor > kMaxToFloor) {
                missed.push_back("floor");
            }
        } else {
            out << "refused | n/a |";
            // A refused file counts as a miss of its own, so the row cannot end up as met for lack
            // of a time to compare.
            missed.push_back("refused");
        }
        // A peer that is absent or cannot read the file has no bearing on the goals. When the load
        // itself was refused, the peer's time still appears, but without a speed-up.
        for (std::size_t i = 0; i < peers.size(); ++i) {
            const bench::Timing& peer = row.peers[i];
            if (!peers[i].decode) {
                out << " not measured |";
            } else if (!peer.available) {
                out << " cannot read |";
            } else if (!row.load.available) {
                out << ' ' << milliseconds(peer) << " |";
            } else {
                const double speedup = peer.medianSeconds / row.load.medianSeconds;
                out << ' ' << milliseconds(peer) << " (" << fixed(speedup, 2) << "x) |";
                // The goal is to be strictly faster, so a tie is a miss. A peer at 90 ms against a
                // load of 100 ms gives 0.90 and puts its name on the list.
                if (speedup <= 1) {
                    missed.push_back(peers[i].name);
                }
            }
        }
        if (missed.empty()) {
            out << " met |\n";
        } else {
            out << " **missed**:";
            for (std::size_t i = 0; i < missed.size(); ++i) {
                out << (i == 0 ? " " : ", ") << missed[i];
            }
            out << " |\n";
        }
    }
}

void printNotes(std::ostream& out, const std::vector<bench::RgbaPeer>& peers)
{
    out << "\nGoals: load / floor <= " << fixed(kMaxToFloor, 2)
        << ", and faster than every peer that reads the file (each peer's time / load > 1).\n"
        << "The floor reads the file through one 256 KiB buffer and writes the RGBA picture's bytes once into "
           "fresh memory (`memset`).\n`RgbaImage::load` delivers RGBA, top row first; each peer was timed to the "
           "same result:\n\n";
    for (const bench::RgbaPeer& peer : peers) {
        out << "- " << peer.name << ": " << peer.calls;
        // Explains the "not measured" cells of the table, which come from the same test for an
        // empty reader.
        if (!peer.decode) {
            out << "; **not measured**: not found when the benchmark was built, or did not start (Debian package "
                << peer.package << ")";
        }
        out << '\n';
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path parent = std::filesystem::temp_directory_path();
    int rounds = 11;
    std::string only;
    const auto usage = [&] {
        std::cerr << "usage: " << argv[0] << " [--dir DIR] [--rounds N] [--only TEXT]\n";
        return EXIT_FAILURE;
    };
    // Options come in pairs of name and value, and argc also counts the program, so a valid argc
    // is odd. "--rounds 5" gives 3, while a lone "--rounds" gives 2 and ends here.
    if (argc % 2 == 0) {
        return usage();
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dir") {
            parent = argv[i + 1];
        } else if (option == "--rounds") {
            // atoi yields 0 for text that is not a number, which the lower bound turns into one
            // round.
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--only") {
            only = argv[i + 1];
        } else {
            return usage();
        }
    }

    // The list is made once and kept to the end of main, since measure and the printing functions
    // all refer to it.
    const std::vector<bench::RgbaPeer> peers = bench::rgbaPeers(IMAGECODEC_BENCH_PYTHON, IMAGECODEC_BENCH_PILLOW_HELPER);
    for (const bench::RgbaPeer& peer : peers) {
        if (!peer.decode) {
            std::cerr << peer.name << " not found (Debian package " << peer.package << "): its column is empty\n";
        }
    }
    const std::filesystem::path dir = bench::makeWorkDir(parent, "imagecodec-rgba-bench-");
    std::vector<Row> rows;
    for (const VariantImage& image : kImages) {
        // A case-sensitive substring match: "RLE" keeps two of the images, and no --only keeps
        // them all.
        if (!only.empty() && std::string(image.label).find(only) == std::string::npos) {
            continue;
        }
        // All images use this one name and are removed after their turn, so the directory holds at
        // most one of these large files at a time.
        const std::string path = (dir / "image.bmp").string();
        const std::int64_t fileBytes = bench::writeVariantImage(image, path);
        // Progress goes to the error stream, which leaves standard output as pure Markdown that
        // can be redirected to a file.
        std::cerr << "timing: " << image.label << '\n';
        rows.push_back(measure(image, path, fileBytes, peers, rounds));
        std::filesystem::remove(path);
    }
    std::filesystem::remove_all(dir);

    std::cout << "RGBA decodes (medians of " << rounds << " interleaved rounds):\n\n";
    printTable(std::cout, rows, peers);
    printNotes(std::cout, peers);
    return EXIT_SUCCESS;
}
