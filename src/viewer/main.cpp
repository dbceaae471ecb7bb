// bmpview: shows one BMP image as a texture that the mouse pans and zooms.
// Usage: bmpview [IMAGE.bmp]   (default: Earth_10.bmp in the working directory)
//        bmpview --help | -h | --version

#include "Callbacks.h"
#include "ImagePath.h"
#include "RenderState.h"
#include "Texture.h"
#include "ViewerSettings.h"
#include "ViewerState.h"

#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace {

constexpr char usage[] =
    "Usage: bmpview [IMAGE.bmp]\n"
    "Shows a BMP image in an OpenGL window; without an argument, Earth_10.bmp in\n"
    "the working directory. A file whose name starts with a dash: ./-name.bmp\n"
    "\n"
    "  left drag      move the picture\n"
    "  right drag     down: nearer, up: farther\n"
    "  D              filled, wire-frame or point drawing\n"
    "  Esc            quit\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n";

// The image named on the command line or the default one; nothing, after a
// message on standard error, when the path cannot be had whole.
std::optional<viewer::ImagePath> chooseImagePath(int argc, char** argv)
{
    std::string path;
    if (viewer::namesImage(argc)) {
        path = argv[1];
    } else {
        std::error_code error;
        const std::filesystem::path workingDirectory = std::filesystem::current_path(error);
        if (error) {
            std::fprintf(stderr, "%s: cannot fetch the working directory: %s\n", argv[0], error.message().c_str());
            return std::nullopt;
        }
        path = viewer::defaultImagePath(workingDirectory.native());
    }
    std::optional<viewer::ImagePath> imagePath = viewer::toImagePath(path);
    if (!imagePath) {
        std::fprintf(stderr, "%s: the image path is longer than %zu characters: %s\n", argv[0],
                     viewer::imagePathCapacity - 1, path.c_str());
    }
    return imagePath;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace viewer;

    switch (requestFor(argc, argv)) {
    case Request::printUsage:
        std::fputs(usage, stdout);
        return EXIT_SUCCESS;
    case Request::printVersion:
        std::printf("bmpview %s\n", BMPVIEW_VERSION);
        return EXIT_SUCCESS;
    case Request::showImage:
        break;
    }
    const std::optional<ImagePath> imagePath = chooseImagePath(argc, argv);
    if (!imagePath) {
        return EXIT_FAILURE;
    }
    viewerState.imagePath = *imagePath;

    int glutArgc = argc;
    glutInit(&glutArgc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(viewerState.windowWidth, viewerState.windowHeight);
    glutInitWindowPosition(initialWindowX, initialWindowY);
    glutCreateWindow(argv[0]);

    glutDisplayFunc(onDisplay);
    glutReshapeFunc(onReshape);
    glutKeyboardFunc(onKey);
    glutMouseFunc(onMouseButton);
    glutMotionFunc(onMouseDrag);

    setRenderState();
    viewerState.npotAdvertised = readNpotAdvertised();

    // A large image is decoded and stored partly after the main loop has
    // started, band by band from the idle callback, behind a reduced picture;
    // nothing decoded outlives the upload. Showing the picture sooner and
    // holding no copy of it beside the driver's is worth that change of order.
    const auto open = [] {
        imagecodec::BmpDecoder decoder;
        decoder.open(viewerState.imagePath.data());
        return decoder;
    };
    imageUpload().begin(viewerState, open(), maxTextureSize(), open);

    glutMainLoop();
}
