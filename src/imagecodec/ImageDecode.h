// The decoding steps under both Bmp::load and BmpDecoder: the header, then
// the paths, each with its constants in its own header: stored rows
// (StoredRows.h), run-length streams (RunLength.h), sampled rows and
// rectangles (RectDecode.h, Sampling.h), bit masks (BitMasks.h) and
// palettes (Palette.h) with their row expansions (RgbaRows.h).
#pragma once

#include "BmpFormat.h"
#include "ByteSource.h"
#include "RunLength.h"
#include "StoredRows.h"
#include "imagecodec/BmpError.h"

#include <cstddef>
#include <cstdint>

namespace imagecodec::detail {

// Reads the header at the start of `source` and checks it against the
// source's length. Returns BmpError::none, readFailed (see
// source.readError()) or why the header is refused.
BmpError readLayout(ByteSource& source, ImageLayout& layout);

// True when buffers for the whole image must start zero: the file leaves
// rows out or RLE8 codes may skip pixels. Otherwise every byte is written.
bool needsZeroedBuffers(const ImageLayout& layout);

// The decoding steps below set `incomplete` to whether they wrote zeros for
// pixels because the data ended early: the file ended inside the rows asked
// for, or an RLE8 stream ended without its end-of-bitmap code.

// Decodes the whole image, top row first and unpadded, into `pixels` in the
// file's byte order and into `rgbPixels` red first, each dataSize bytes, in
// one pass: each batch of rows is copied while it is still in cache. With
// `zeroed` the buffers are zero already (needed for RLE8), and bytes the file
// does not supply are left untouched.
BmpError decodeImage(ByteSource& source, const ImageLayout& layout, unsigned char* pixels, unsigned char* rgbPixels,
                     bool zeroed, bool& incomplete);

} // namespace imagecodec::detail
