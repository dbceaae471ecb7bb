// Holds a loaded or refused record to the plain reference decoder: the same
// outcome, the same fields and the same bytes in both buffers.
#pragma once

#include "BmpBuilder.h"
#include "ReferenceBmp.h"
#include "imagecodec/Bmp.h"

#include <gtest/gtest.h>

namespace bmptest {

inline Bytes pixelsOf(const imagecodec::Bmp& bmp)
{
    return bmp.pixels() ? Bytes(bmp.pixels(), bmp.pixels() + bmp.dataSize()) : Bytes{};
}

inline Bytes rgbOf(const imagecodec::Bmp& bmp)
{
    return bmp.rgbPixels() ? Bytes(bmp.rgbPixels(), bmp.rgbPixels() + bmp.dataSize()) : Bytes{};
}

inline void expectMatchesReference(const imagecodec::Bmp& bmp, bool loaded, const ReferenceImage& expected)
{
    EXPECT_EQ(bmp.errorCode(), expected.error);
    EXPECT_EQ(loaded, expected.error == imagecodec::BmpError::none);
    EXPECT_EQ(bmp.width(), expected.width);
    EXPECT_EQ(bmp.height(), expected.height);
    EXPECT_EQ(bmp.bitCount(), expected.bitCount);
    ASSERT_EQ(bmp.dataSize(), expected.dataSize);
    EXPECT_EQ(pixelsOf(bmp), expected.pixels);
    EXPECT_EQ(rgbOf(bmp), expected.rgbPixels);
    EXPECT_EQ(bmp.incomplete(), expected.incomplete);
}

// Loads `file` from memory into `bmp` and holds it to the reference.
// Returns whether it loaded.
inline bool loadLikeReference(imagecodec::Bmp& bmp, const Bytes& file)
{
    const bool loaded = bmp.loadFromMemory(file);
    expectMatchesReference(bmp, loaded, referenceLoad(file));
    return loaded;
}

} // namespace bmptest
