// Runs a check once on each pixel conversion path this processor has, the
// conversions forced onto that path, so that every path is held to the same
// expectations and not only the one chosen at run time.
#pragma once

#include "imagecodec/PixelConvert.h"

#include <gtest/gtest.h>

#include <string>

namespace bmptest {

// Calls check() once per path, under a trace that names the path, and puts
// the path that was active back afterwards.
template <class Check>
void forEachPixelPath(Check check)
{
    namespace detail = imagecodec::detail;
    const detail::PixelPath before = detail::activePixelPath();
    for (const detail::PixelPath path : detail::supportedPixelPaths()) {
        SCOPED_TRACE(std::string("pixel path ") + detail::pixelPathName(path));
        ASSERT_TRUE(detail::usePixelPath(path));
        check();
    }
    detail::usePixelPath(before);
}

} // namespace bmptest
