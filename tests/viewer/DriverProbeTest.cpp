/*
 * Checks the search for an extension name in a driver's space-separated list, with the list null,
 * empty, or holding the name alone or in the middle.
 */
#include "DriverProbe.h"

#include "ViewerSettings.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(DriverProbe, FindsTheExtensionAnywhereInTheString)
{
    const struct {
        const char* extensions;
        bool advertised;
    } cases[] = {
        {nullptr, false},
        {"", false},
        {"GL_ARB_texture_non_power_of_two", true},
        {"GL_ARB_multitexture GL_ARB_texture_non_power_of_two GL_EXT_bgra", true},
        {"GL_ARB_multitexture GL_ARB_texture_non_power_of", false},
        {"GL_ARB_texture_rectangle GL_EXT_texture_non_power_of_two", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extensions == nullptr ? "(null)" : c.extensions);
        EXPECT_EQ(advertisesExtension(c.extensions, npotExtensionName), c.advertised);
    }
}

} // namespace
} // namespace viewer
