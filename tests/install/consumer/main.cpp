// Writes a 3 x 2, 24-bit BMP file to the path it is given, loads it back with
// the installed library and prints the size and the top left pixel; then
// uses the rest of the interface on the same bytes: moves, loading from
// memory, the streaming decoder and the error codes.
#include <imagecodec/Bmp.h>
#include <imagecodec/BmpDecoder.h>
#include <imagecodec/BmpError.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

namespace {

constexpr std::array<unsigned char, 78> bmpFile = {
    'B', 'M',          // bfType
    78, 0, 0, 0,       // bfSize
    0, 0,              // bfReserved1
    0, 0,              // bfReserved2
    54, 0, 0, 0,       // bfOffBits
    40, 0, 0, 0,       // biSize
    3, 0, 0, 0,        // biWidth
    2, 0, 0, 0,        // biHeight
    1, 0,              // biPlanes
    24, 0,             // biBitCount
    0, 0, 0, 0,        // biCompression
    24, 0, 0, 0,       // biSizeImage
    0x13, 0x0B, 0, 0,  // biXPelsPerMeter
    0x13, 0x0B, 0, 0,  // biYPelsPerMeter
    0, 0, 0, 0,        // biClrUsed
    0, 0, 0, 0,        // biClrImportant
    // Bottom row, then top row: blue, green, red per pixel, 3 bytes of padding.
    1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,
    30, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.bmp\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bmpFile.data()), static_cast<std::streamsize>(bmpFile.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write the file\n", argv[1]);
        return 1;
    }

    imagecodec::Bmp bmp;
    if (!bmp.load(argv[1])) {
        std::fprintf(stderr, "%s: %s\n", argv[1], bmp.errorText().c_str());
        return 1;
    }
    const unsigned char* rgb = bmp.rgbPixels();
    std::printf("%d x %d, %d bits, top left %d %d %d\n", bmp.width(), bmp.height(), bmp.bitCount(), rgb[0], rgb[1],
                rgb[2]);

    const imagecodec::Bmp moved = std::move(bmp);
    imagecodec::Bmp fromMemory;
    if (bmp.dataSize() != 0 || moved.rgbPixels() != rgb || !fromMemory.loadFromMemory(bmpFile.data(), bmpFile.size()) ||
        fromMemory.width() != 3) {
        std::fprintf(stderr, "moves or loadFromMemory failed: %s\n", fromMemory.errorText().c_str());
        return 1;
    }

    imagecodec::BmpDecoder decoder;
    std::array<unsigned char, 9> bottomRow{};
    if (!decoder.open(bmpFile.data(), bmpFile.size()) ||
        !decoder.decodeRows(1, 1, bottomRow.data(), bottomRow.size(), decoder.rowBytes())) {
        std::fprintf(stderr, "decoder: %s\n", decoder.errorText());
        return 1;
    }

    imagecodec::Bmp missing;
    const bool refused = !missing.load("/nonexistent-folder/missing.bmp") &&
                         missing.errorCode() == imagecodec::BmpError::openFailed &&
                         missing.systemError() == std::errc::no_such_file_or_directory;
    std::printf("decoded bottom left %d %d %d; missing file: %s (%s)\n", bottomRow[0], bottomRow[1], bottomRow[2],
                refused ? missing.errorText().c_str() : "not refused", missing.systemError().message().c_str());
    return 0;
}
