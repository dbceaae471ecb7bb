// Reading the driver's extension string.
#pragma once

namespace viewer {

// A plain substring search; a driver that returns no string advertises nothing.
bool advertisesExtension(const char* extensions, const char* name);

} // namespace viewer
