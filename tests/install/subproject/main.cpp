// Loads the BMP file it is given with the embedded library and prints its size.
#include <imagecodec/Bmp.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.bmp\n", argv[0]);
        return 2;
    }
    imagecodec::Bmp bmp;
    if (!bmp.load(argv[1])) {
        std::fprintf(stderr, "%s: %s\n", argv[1], bmp.errorText().c_str());
        return 1;
    }
    std::printf("%d x %d, %d bits\n", bmp.width(), bmp.height(), bmp.bitCount());
    return 0;
}
