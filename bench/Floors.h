// The least work any reader or writer of these files has to do: what the
// system's own calls cost, without any decoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// Opens the file, reads it whole with read() into fresh memory and makes one
// pass writing a second fresh buffer of `decodedSize` bytes from it: the least
// a loader that delivers two decoded buffers does for uncompressed data.
bool readFloor(const char* path, std::int64_t decodedSize);

// Reads the file whole into fresh memory and writes two fresh buffers of
// `decodedSize` bytes once each: the least an RLE8 loader does.
bool rle8Floor(const char* path, std::int64_t decodedSize);

// The same from memory: writes two fresh buffers of `decodedSize` bytes from
// the `size` bytes of a file already in memory, copying the file's bytes into
// both (uncompressed) or filling them (`rle8`).
bool memoryFloor(const unsigned char* bytes, std::size_t size, std::int64_t decodedSize, bool rle8);

// Reads the file through one 256 KiB buffer and writes one fresh buffer of
// `outputSize` bytes once (`memset`): the least any reader that delivers one
// decoded picture of that size does, whatever the file's variant. Readers
// stream their files, so reading a file whole into fresh memory, as the
// loader's floors do, would cost more than some of them take in all.
bool outputFloor(const char* path, std::int64_t outputSize);

// Creates `path` and writes `size` bytes to it with one write(); with
// `synced`, also waits with fsync() until they are on the disk.
bool writeFloor(const char* path, const unsigned char* bytes, std::size_t size, bool synced);

} // namespace bench
