// A thin command-line face of the codec for the cross-check script, which
// compares what the codec writes and reads with an independent reader.
//
//   crosscheck-tool store ROWS BMP WIDTH HEIGHT BYTES_PER_PIXEL
//       stores the raw rows in file ROWS (top row first, red first) as BMP
//   crosscheck-tool load BMP ROWS
//       loads BMP, prints "width height bitCount" and writes rgbPixels to ROWS
//   crosscheck-tool rgba BMP ROWS
//       decodes any variant of BMP to RGBA, prints "width height" and writes
//       the pixels to ROWS
//
// Exit status: 0 done, 1 the codec refused (its text on standard output),
// 2 wrong usage or a file of this tool's own could not be handled.
#include "imagecodec/Bmp.h"
#include "imagecodec/RgbaImage.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int refused(const imagecodec::Bmp& bmp)
{
    std::cout << bmp.errorText() << '\n';
    return 1;
}

int store(const char* rowsPath, const char* bmpPath, const char* width, const char* height,
          const char* bytesPerPixel)
{
    std::ifstream in(rowsPath, std::ios::binary);
    if (!in.is_open()) {
        std::cerr << "cannot read " << rowsPath << '\n';
        return 2;
    }
    const std::vector<unsigned char> rows((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    imagecodec::Bmp bmp;
    if (!bmp.store(bmpPath, std::atoi(width), std::atoi(height), std::atoi(bytesPerPixel), rows.data(),
                   rows.size())) {
        return refused(bmp);
    }
    return 0;
}

int load(const char* bmpPath, const char* rowsPath)
{
    imagecodec::Bmp bmp;
    if (!bmp.load(bmpPath)) {
        return refused(bmp);
    }
    std::ofstream out(rowsPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bmp.rgbPixels()), bmp.dataSize());
    if (!out.flush()) {
        std::cerr << "cannot write " << rowsPath << '\n';
        return 2;
    }
    std::cout << bmp.width() << ' ' << bmp.height() << ' ' << bmp.bitCount() << '\n';
    return 0;
}

int rgba(const char* bmpPath, const char* rowsPath)
{
    imagecodec::RgbaImage image;
    if (!image.load(bmpPath)) {
        std::cout << image.errorText() << '\n';
        return 1;
    }
    std::ofstream out(rowsPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.pixels()), static_cast<std::streamsize>(image.size()));
    if (!out.flush()) {
        std::cerr << "cannot write " << rowsPath << '\n';
        return 2;
    }
    std::cout << image.width() << ' ' << image.height() << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "store" && argc == 7) {
        return store(argv[2], argv[3], argv[4], argv[5], argv[6]);
    }
    if (command == "load" && argc == 4) {
        return load(argv[2], argv[3]);
    }
    if (command == "rgba" && argc == 4) {
        return rgba(argv[2], argv[3]);
    }
    std::cerr << "usage: " << argv[0] << " store ROWS BMP WIDTH HEIGHT BYTES_PER_PIXEL\n"
              << "       " << argv[0] << " load BMP ROWS\n"
              << "       " << argv[0] << " rgba BMP ROWS\n";
    return 2;
}
