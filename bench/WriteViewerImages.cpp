// Writes the images of the viewer start-up benchmark into a folder.
// Usage: write_viewer_images FOLDER   (prints one "NAME WIDTH HEIGHT" line per file)
#include "BenchImages.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return EXIT_FAILURE;
    }
    const struct {
        const char* fileName;
        bench::BenchImage image;
    } files[] = {
        {"24bit-8190x8192.bmp", {"24-bit 8190x8192", 8190, 8192, 24, false}},
        {"24bit-1024x512.bmp", {"24-bit 1024x512", 1024, 512, 24, false}},
        {"24bit-64x64.bmp", {"24-bit 64x64", 64, 64, 24, false}},
        {"16bit-1024x512.bmp", {"16-bit 1024x512", 1024, 512, 16, false}},
        {"8bit-1024x512.bmp", {"8-bit 1024x512", 1024, 512, 8, false}},
        {"rle8-1024x512.bmp", {"RLE8 1024x512", 1024, 512, 8, true}},
    };
    for (const auto& file : files) {
        bench::writeImage(file.image, std::string(argv[1]) + "/" + file.fileName);
        std::printf("%s %d %d\n", file.fileName, file.image.width, file.image.height);
    }
}
