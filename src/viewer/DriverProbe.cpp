/*
 * Looks for a name in an extension string, testing for null before strstr reads it.
 */
#include "DriverProbe.h"

#include <cstring>

namespace viewer {

bool advertisesExtension(const char* extensions, const char* name)
{
    return extensions != nullptr && std::strstr(extensions, name) != nullptr;
}

} // namespace viewer
