#include "LoadMessage.h"

namespace viewer {

std::string loadFailureLine(std::string_view path, std::string_view errorText, const std::error_code& reason)
{
    std::string line(path);
    line += ": ";
    line += errorText;
    if (reason) {
        line += " (" + reason.message() + ")";
    }
    return line;
}

} // namespace viewer
