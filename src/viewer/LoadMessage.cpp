/*
 * Assembles each failure message as one line without a newline, which the code that prints it
 * adds.
 */
#include "LoadMessage.h"

namespace viewer {

std::string loadFailureLine(std::string_view path, std::string_view errorText, const std::error_code& reason)
{
    std::string line(path);
    line += ": ";
    line += errorText;
    // A zero error code tests false, so the line then ends after the sentence.
    if (reason) {
        line += " (" + reason.message() + ")";
    }
    return line;
}

std::string memoryFailureLine(std::string_view path)
{
    return std::string(path) + ": Not enough memory to show the picture.";
}

std::string driverFailureLine(std::string_view path, std::string_view reason)
{
    std::string line(path);
    line += ": The graphics driver could not store the picture.";
    if (!reason.empty()) {
        line += " (";
        line += reason;
        line += ")";
    }
    return line;
}

} // namespace viewer
