/*
 * Sorts the command line into requests and builds the image's path, ending in a fixed-size buffer.
 */
#include "ImagePath.h"

#include "ViewerSettings.h"

#include <algorithm>

namespace viewer {

Request requestFor(int argc, const char* const* argv)
{
    // argv[1] is read only past this test, so a missing argument is never touched.
    if (argc != 2) {
        return Request::showImage;
    }
    const std::string_view argument = argv[1];
    if (argument == "--help" || argument == "-h") {
        return Request::printUsage;
    }
    if (argument == "--version") {
        return Request::printVersion;
    }
    return Request::showImage;
}

bool namesImage(int argc)
{
    return argc == 2;
}

std::string defaultImagePath(std::string_view workingDirectory)
{
    std::string path(workingDirectory);
    path += '/';
    path += defaultImageName;
    return path;
}

std::optional<ImagePath> toImagePath(std::string_view path)
{
    ImagePath imagePath{};
    // The zeroed buffer's remainder terminates the string, so one element stays spare: size 8
    // takes 7 characters, not 8.
    if (path.size() >= imagePath.size()) {
        return std::nullopt;
    }
    std::ranges::copy(path, imagePath.begin());
    return imagePath;
}

} // namespace viewer
