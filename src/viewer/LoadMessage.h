// The line on standard error when the image cannot be shown.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace viewer {

// "PATH: SENTENCE", followed by " (REASON)" when the operating system gave one.
std::string loadFailureLine(std::string_view path, std::string_view errorText, const std::error_code& reason);

// "PATH: The graphics driver could not store the picture. (REASON)", REASON
// the driver's, such as "out of memory".
std::string driverFailureLine(std::string_view path, std::string_view reason);

// "PATH: Not enough memory to show the picture."
std::string memoryFailureLine(std::string_view path);

} // namespace viewer
