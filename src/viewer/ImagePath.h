// Which file the viewer shows: the one named on the command line, or the
// default image in the working directory.
#pragma once

#include "ViewerState.h"

#include <optional>
#include <string>
#include <string_view>

namespace viewer {

enum class Request {
    showImage,
    printUsage,    // the sole argument is --help or -h
    printVersion,  // the sole argument is --version
};

// What the command line asks for. A file named like an option is reached
// through a path, such as ./--help.
Request requestFor(int argc, const char* const* argv);

// Exactly one argument names the image; any other count, GLUT's own options
// included, selects the default image.
bool namesImage(int argc);

// `workingDirectory`, a forward slash and the default image name.
std::string defaultImagePath(std::string_view workingDirectory);

// `path` as a zero-terminated `imagePath`, or nothing when it does not fit:
// a path is never cut short.
std::optional<ImagePath> toImagePath(std::string_view path);

} // namespace viewer
