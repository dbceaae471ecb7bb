// Writes the seed inputs of every fuzz target into DIR/<target>/: valid
// files of each kind the loader reads and the edge cases around them, so
// that fuzzing starts from every branch of the format instead of finding
// each one by chance. Usage: imagecodec_fuzz_seeds DIR
#include "BmpBuilder.h"
#include "StoreInput.h"
#include "VariantBuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bmptest::BmpFields;
using bmptest::Bytes;

// Owns the seed directory of one fuzz target. Failure is sticky: once a write goes wrong, ok_
// stays false, so the seed functions need no checks of their own and main asks ok() once at the
// end.
class SeedWriter {
public:
    SeedWriter(const fs::path& root, const char* target) : dir_(root / target)
    {
        // Clearing first keeps seeds of an earlier run from lingering under names that are no
        // longer written. It deletes whatever DIR/<target> holds, and a directory error is thrown,
        // not recorded in ok_.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    // Names must be unique within a target, as a second write under the same name replaces the
    // first file.
    void write(const std::string& name, const Bytes& bytes)
    {
        // Binary mode matters: seeds hold bytes such as 13, 10 and 26, which a text stream may
        // translate on Windows.
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A stream that failed to open also tests false here, so opening needs no separate check.
        ok_ = ok_ && static_cast<bool>(out);
    }

    bool ok() const { return ok_; }

private:
    fs::path dir_;
    bool ok_ = true;
};

// Takes its own copy, so one whole file can be cut at several places. The length must not exceed
// the size, or resize would append zeros instead of cutting.
Bytes cut(Bytes bytes, std::size_t length)
{
    bytes.resize(length);
    return bytes;
}

// Every code of the RLE8 format: run, odd and even absolute blocks, delta,
// end of line, end of bitmap.
const Bytes kEveryRle8Code = {3, 7, 0, 3, 1, 2, 3, 0, 0, 4, 4, 5, 6, 7, 0, 2, 1, 1, 2, 9, 0, 0, 1, 1, 0, 1};

void loadSeeds(SeedWriter& seeds)
{
    for (const std::int16_t bitCount : std::initializer_list<std::int16_t>{8, 16, 24, 32}) {
        const std::string depth = std::to_string(bitCount);
        // 3 x 2 gives every depth but 32 some row padding.
        const std::int64_t lineBytes = 3 * std::int64_t{bitCount} / 8;
        // The two lines without padding: 3, 6, 9 or 12 bytes each, which a BMP file stores as 4,
        // 8, 12 and 12.
        const Bytes rows = bmptest::pattern(static_cast<std::size_t>(lineBytes * 2), static_cast<unsigned>(bitCount));
        seeds.write("bottom-up-" + depth, bmptest::uncompressedBmp(3, 2, bitCount, rows));
        BmpFields topDown;
        topDown.width = 3;
        // A negative height marks rows stored top row first; the image still has two rows.
        topDown.height = -2;
        topDown.bitCount = bitCount;
        seeds.write("top-down-" + depth, bmptest::buildBmp(topDown, bmptest::storedRows(rows, lineBytes, 2, true)));
    }

    // Rows long enough for the loader's wide copies, with padding but at 32 bits.
    for (const std::int16_t bitCount : std::initializer_list<std::int16_t>{8, 16, 24, 32}) {
        // 67, 134, 201 or 268 bytes, stored as 68, 136, 204 and 268.
        const std::int64_t lineBytes = 67 * std::int64_t{bitCount} / 8;
        seeds.write("wide-" + std::to_string(bitCount),
                    bmptest::uncompressedBmp(67, 5, bitCount,
                                             bmptest::pattern(static_cast<std::size_t>(lineBytes * 5), 7)));
    }

    // The codes before the first delta name 3 + 3 + 4 = 10 pixels without an end of line, so they
    // run past a row of 4.
    seeds.write("rle8-every-code", bmptest::rle8Bmp(4, 3, kEveryRle8Code));
    // Long runs and a long literal, across rows of 100 pixels.
    Bytes longCodes = {200, 3, 0, 40};
    const Bytes literal = bmptest::pattern(40, 3);
    // The literal has 40 bytes, an even count, so no pad byte may follow it; an odd count would
    // need one to keep the next code aligned.
    longCodes.insert(longCodes.end(), literal.begin(), literal.end());
    longCodes.insert(longCodes.end(), {0, 0, 255, 9, 0, 2, 5, 1, 17, 4, 0, 1});
    seeds.write("rle8-long-codes", bmptest::rle8Bmp(100, 4, longCodes));
    seeds.write("rle8-no-end-of-bitmap", bmptest::rle8Bmp(4, 2, {2, 5, 0, 0, 4, 6}));
    // The literal announces 6 pixels but only 3 bytes follow.
    seeds.write("rle8-cut-in-literal", bmptest::rle8Bmp(8, 1, {0, 6, 1, 2, 3}));
    // The delta has its first offset but not its second.
    seeds.write("rle8-cut-in-delta", bmptest::rle8Bmp(4, 4, {1, 3, 0, 2, 1}));
    // A delta inside the image, so that both of its offsets decide where the
    // next pixel lands.
    seeds.write("rle8-delta-in-image", bmptest::rle8Bmp(5, 3, {1, 1, 0, 2, 2, 1, 1, 9, 0, 0, 1, 4, 0, 1}));
    seeds.write("rle8-delta-past-image", bmptest::rle8Bmp(2, 2, {0, 2, 200, 200, 1, 1, 0, 1}));

    const Bytes stored = bmptest::storedRows(bmptest::pattern(12), 6, 2);
    for (const std::uint32_t infoSize : {12U, 108U, 124U}) {
        BmpFields fields;
        fields.infoSize = infoSize;
        fields.width = 2;
        fields.height = 2;
        // The pixel data starts after the 14-byte file header and the info header, so the offset
        // moves with the header size: 26, 122 or 138.
        fields.dataOffset = 14 + infoSize;
        seeds.write("header-" + std::to_string(infoSize), bmptest::buildBmp(fields, stored));
    }

    const Bytes whole = bmptest::uncompressedBmp(5, 4, 24, bmptest::pattern(60));
    // 30 bytes hold the 14-byte file header and only part of the info header.
    seeds.write("cut-in-header", cut(whole, 30));
    // With a 40-byte info header the file has 14 + 40 + 4 * 16 = 118 bytes, so the cut at 59
    // leaves 5 bytes of the first stored row.
    seeds.write("cut-in-rows", cut(whole, whole.size() / 2));

    BmpFields offsetBeyond;
    offsetBeyond.dataOffset = 4096;
    seeds.write("offset-beyond-file", bmptest::buildBmp(offsetBeyond, {1, 2, 3, 0}));
    BmpFields offsetInHeader;
    offsetInHeader.dataOffset = 2;
    seeds.write("offset-inside-header", bmptest::buildBmp(offsetInHeader, {1, 2, 3, 0}));

    BmpFields empty;
    empty.width = 0;
    empty.height = 7;
    seeds.write("zero-width", bmptest::buildBmp(empty, {}));

    // Just within and just beyond what a few bytes may declare.
    BmpFields large;
    large.width = 4096;
    large.height = 5000;
    seeds.write("large-blank", bmptest::buildBmp(large, {1, 2, 3}));
    large.height = 6000;
    seeds.write("too-large-for-its-data", bmptest::buildBmp(large, {1, 2, 3}));
    // At one byte a pixel this is exactly 64 MiB of output, declared by a stream of 8 bytes.
    seeds.write("rle8-large-blank", bmptest::rle8Bmp(8192, 8192, {1, 7, 0, 0, 1, 9, 0, 1}));

    BmpFields fourBit;
    fourBit.bitCount = 4;
    seeds.write("4-bit", bmptest::buildBmp(fourBit, {0, 0, 0, 0}));
    BmpFields bitFields;
    bitFields.compression = 3;
    seeds.write("bit-fields", bmptest::buildBmp(bitFields, {0, 0, 0, 0}));
}

// The loader's seeds and shapes where bands and previews can go wrong: many
// short rows, rows of no bytes, sizes that no preview step divides.
void decoderSeeds(SeedWriter& seeds)
{
    loadSeeds(seeds);
    seeds.write("tall-narrow-8", bmptest::uncompressedBmp(1, 300, 8, bmptest::pattern(300, 5)));
    BmpFields tallTopDown;
    tallTopDown.width = 5;
    tallTopDown.height = -97;
    tallTopDown.bitCount = 24;
    seeds.write("tall-top-down-24",
                bmptest::buildBmp(tallTopDown, bmptest::storedRows(bmptest::pattern(5 * 3 * 97, 6), 15, 97, true)));
    // Both sides are prime, so previews must round up: 11 rows at step 4 give (11 + 3) / 4 = 3
    // sampled rows.
    seeds.write("odd-size-32", bmptest::uncompressedBmp(13, 11, 32, bmptest::pattern(13 * 11 * 4, 8)));
    BmpFields noColumns;
    noColumns.width = 0;
    // Without columns a row takes no bytes, so even 2^30 rows are complete with no pixel data.
    noColumns.height = 1 << 30;
    seeds.write("zero-width-tall", bmptest::buildBmp(noColumns, {}));
    Bytes rows = {};
    for (int row = 0; row < 40; ++row) {
        // One run and an end of line per row. Run lengths cycle from 1 to 9, so a run never
        // exceeds the width of 9: row 0 has 1 pixel, row 8 has 9, row 9 has 1 again.
        rows.insert(rows.end(), {static_cast<unsigned char>(1 + row % 9), static_cast<unsigned char>(row), 0, 0});
    }
    rows.insert(rows.end(), {0, 1});
    seeds.write("rle8-many-rows", bmptest::rle8Bmp(9, 40, rows));
}

// The first two bytes choose the output size, little-endian.
Bytes rle8Input(std::uint16_t outSize, const Bytes& stream)
{
    // Must match FuzzInput::takeU16, low byte first: size 5 becomes 5, 0.
    Bytes input = {static_cast<unsigned char>(outSize & 0xFF), static_cast<unsigned char>(outSize >> 8)};
    input.insert(input.end(), stream.begin(), stream.end());
    return input;
}

void expandRle8Seeds(SeedWriter& seeds)
{
    // Fills the output exactly: a run of 2 and a literal of 3 make 5. The 0 after the literal is
    // its pad byte.
    seeds.write("runs-and-literal", rle8Input(5, {2, 9, 0, 3, 1, 2, 3, 0, 0, 1}));
    seeds.write("every-code", rle8Input(16, kEveryRle8Code));
    seeds.write("run-past-the-end", rle8Input(4, {200, 1, 0, 1}));
    // The literal is complete in the stream, with its pad byte, but has 5 pixels for 2 bytes of
    // output.
    seeds.write("literal-past-the-end", rle8Input(2, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}));
    seeds.write("no-end-of-bitmap", rle8Input(8, {4, 4, 0, 0}));
    seeds.write("no-output", rle8Input(0, {1, 1, 0, 1}));
    seeds.write("large-output", rle8Input(0xFFFF, {255, 3, 255, 4, 0, 2, 9, 9, 0, 1}));
}

void storeSeeds(SeedWriter& seeds)
{
    for (const int bytesPerPixel : {1, 2, 3, 4}) {
        for (const auto& size : {std::pair{1, 1}, std::pair{3, 2}, std::pair{5, 3}}) {
            const fuzzing::StoreGeometry geometry{size.first, size.second, bytesPerPixel};
            Bytes input = fuzzing::encodeStoreGeometry(geometry);
            const Bytes rows = bmptest::pattern(static_cast<std::size_t>(size.first * size.second * bytesPerPixel),
                                                static_cast<unsigned>(bytesPerPixel));
            // The geometry has to come first, as the target takes it off the front and treats all
            // that remains as rows. The rows are exactly width * height * bytesPerPixel, the least
            // that counts as storable.
            input.insert(input.end(), rows.begin(), rows.end());
            seeds.write(std::to_string(bytesPerPixel) + "-bytes-" + std::to_string(size.first) + "x" +
                            std::to_string(size.second),
                        input);
        }
    }
    seeds.write("zero-width", fuzzing::encodeStoreGeometry({0, 3, 3}));
    // This geometry needs 4 * 4 * 4 = 64 bytes of rows and gets none.
    seeds.write("rows-short", fuzzing::encodeStoreGeometry({4, 4, 4}));
}

// One file of each variant the every-variant decoder reads or refuses.
void variantSeeds(SeedWriter& seeds)
{
    using bmptest::VariantFields;
    const Bytes palette = bmptest::paletteOf({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080});
    for (const std::int16_t bitCount : std::initializer_list<std::int16_t>{1, 2, 4, 8}) {
        VariantFields f;
        f.width = 9;
        f.height = 3;
        f.bitCount = bitCount;
        // Five colours are more than 1 or 2 bits can index (2 and 4), and fewer than 4 or 8 bits
        // can, so both surplus entries and indices without an entry occur.
        f.clrUsed = 5;
        f.palette = palette;
        seeds.write("indexed-" + std::to_string(bitCount), bmptest::variantBmp(f, bmptest::pattern(3 * 8, 7)));
    }
    for (const std::uint32_t headerSize : {12U, 16U, 64U}) {
        VariantFields f;
        f.headerSize = headerSize;
        f.width = 5;
        f.height = 2;
        f.bitCount = 8;
        // Palette entries have 3 bytes after a 12-byte header and 4 after the longer ones.
        f.palette = bmptest::paletteOf({0x102030, 0x405060, 0x708090}, headerSize == 12 ? 3 : 4);
        seeds.write("os2-" + std::to_string(headerSize), bmptest::variantBmp(f, bmptest::pattern(16, 3)));
    }
    // One bit-field layout: masks in the order red, green, blue and, if there is a fourth, alpha.
    // In the table below, `after` is true just for the 40-byte headers, which have no mask fields
    // of their own.
    struct Masks {
        const char* name;
        std::int16_t bitCount;
        std::uint32_t headerSize;
        std::uint32_t compression;
        std::vector<std::uint32_t> masks;
        bool after;
    };
    for (const Masks& m : {Masks{"565", 16, 40, 3, {0xF800, 0x07E0, 0x001F}, true},
                           Masks{"4444", 16, 124, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, false},
                           Masks{"1010102", 32, 108, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, false},
                           Masks{"argb-abf", 32, 40, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true},
                           Masks{"v3-alpha", 32, 56, 3, {0xFF000000, 0xFF00, 0xFF, 0xFF0000}, false},
                           Masks{"overlap", 16, 40, 3, {0xFF00, 0x0FF0, 0x000F}, true},
                           Masks{"gap", 32, 40, 3, {0xFF00FF, 0xFF00, 0}, true}}) {
        VariantFields f;
        f.headerSize = m.headerSize;
        f.width = 3;
        f.height = 2;
        f.bitCount = m.bitCount;
        f.compression = m.compression;
        f.masks = m.masks;
        f.masksAfter = m.after;
        seeds.write(std::string("masks-") + m.name,
                    bmptest::variantBmp(f, bmptest::pattern(static_cast<std::size_t>(m.bitCount / 8 * 3 * 2 + 4), 5)));
    }
    {
        // The three run-length seeds share these fields, so whatever one sets carries over to the
        // next unless it is set again.
        VariantFields f;
        f.width = 6;
        f.height = 3;
        f.bitCount = 4;
        f.compression = 2;
        f.palette = palette;
        // Run, odd literal, delta, end of line, end of bitmap.
        seeds.write("rle4", bmptest::variantBmp(f, {4, 0x12, 0, 3, 0x34, 0x50, 0, 2, 1, 1, 2, 0x31, 0, 0, 0, 1}));
        f.bitCount = 8;
        f.compression = 1;
        // Sets 3 of 18 pixels: two at the start of the first row, then the delta moves 2 right and
        // 1 row on, to column 4. The rest are skipped.
        seeds.write("rle8-skips", bmptest::variantBmp(f, {2, 1, 0, 2, 2, 1, 1, 3, 0, 1}));
        f.headerSize = 64;
        f.bitCount = 24;
        // The meaning of 4 depends on the header: RLE24 with the 64-byte OS/2 header, JPEG with
        // the 124-byte one used below.
        f.compression = 4;
        f.palette.clear();
        seeds.write("rle24", bmptest::variantBmp(f, {3, 10, 20, 30, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 1}));
    }
    {
        VariantFields f;
        f.headerSize = 124;
        f.width = 2;
        f.height = 2;
        f.csType = 0x4D424544;
        // Counted from the start of the info header, not of the file: 124 header bytes and 16
        // pixel bytes come before the profile.
        f.profileData = 124 + 16;
        f.profileSize = 8;
        seeds.write("v5-profile", bmptest::variantBmp(f, bmptest::pattern(16, 9), {1, 2, 3, 4, 5, 6, 7, 8}));
        f.bitCount = 0;
        f.compression = 5;
        // The length of the embedded data; the PNG and the JPEG bytes below are both 8 long.
        f.sizeImage = 8;
        seeds.write("png", bmptest::variantBmp(f, {0x89, 'P', 'N', 'G', 13, 10, 26, 10}));
        f.compression = 4;
        seeds.write("jpeg", bmptest::variantBmp(f, {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'}));
        f.headerSize = 64;
        f.bitCount = 1;
        // With the 64-byte header and 1 bit a pixel, 3 means Huffman coding, not bit fields.
        f.compression = 3;
        seeds.write("huffman", bmptest::variantBmp(f, {0, 0, 0, 0}));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    SeedWriter load(root, "fuzz_load");
    loadSeeds(load);
    SeedWriter expand(root, "fuzz_expand_rle8");
    expandRle8Seeds(expand);
    SeedWriter store(root, "fuzz_store_roundtrip");
    storeSeeds(store);
    SeedWriter decoder(root, "fuzz_decoder");
    decoderSeeds(decoder);
    SeedWriter variants(root, "fuzz_variants");
    variantSeeds(variants);
    // Checked after every target has been written, so one failed seed does not keep the others
    // from being tried.
    if (!load.ok() || !expand.ok() || !store.ok() || !decoder.ok() || !variants.ok()) {
        std::fprintf(stderr, "cannot write the seeds below %s\n", argv[1]);
        return 1;
    }
    return 0;
}
