/*
 * Times nothing itself: each function performs a bare sequence of system calls, allocations and
 * memory passes, and returns whether it succeeded, so that a caller can time it. Buffers are
 * allocated and freed inside each call, so that cost is part of the work. The file-based loader
 * floors share one whole-file reader, and the RLE8 one hands its bytes on to the in-memory floor.
 * Written buffers pass through keep() before they are freed.
 */
#include "Floors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

namespace {

// Keeps the compiler from proving the buffers unused and dropping the work.
void keep(const void* memory)
{
    // No instruction is emitted; the "memory" clobber makes the compiler assume the buffer is read
    // here, so the writes before it must really happen.
    asm volatile("" : : "g"(memory) : "memory");
}

// The whole file in fresh memory, or null; `size` receives its length.
unsigned char* readWhole(const char* path, std::size_t& size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return nullptr;
    }
    size = static_cast<std::size_t>(status.st_size);
    auto* bytes = static_cast<unsigned char*>(std::malloc(size));
    std::size_t done = 0;
    // read() may deliver less than asked, so it continues at `done`. An end of file before `size`
    // bytes counts as failure, and a failed malloc skips the loop and returns null.
    while (bytes != nullptr && done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got <= 0) {
            std::free(bytes);
            bytes = nullptr;
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return bytes;
}

} // namespace

bool readFloor(const char* path, std::int64_t decodedSize)
{
    std::size_t size = 0;
    unsigned char* file = readWhole(path, size);
    if (file == nullptr) {
        return false;
    }
    const auto decoded = static_cast<std::size_t>(decodedSize);
    auto* second = static_cast<unsigned char*>(std::malloc(decoded));
    if (second == nullptr) {
        std::free(file);
        return false;
    }
    // The copy starts at the file's first byte, headers included, and the smaller length keeps it
    // inside both buffers.
    std::memcpy(second, file, std::min(size, decoded));
    keep(second);
    std::free(second);
    std::free(file);
    return true;
}

bool rle8Floor(const char* path, std::int64_t decodedSize)
{
    std::size_t size = 0;
    unsigned char* file = readWhole(path, size);
    if (file == nullptr) {
        return false;
    }
    const bool done = memoryFloor(file, size, decodedSize, true);
    std::free(file);
    return done;
}

bool outputFloor(const char* path, std::int64_t outputSize)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    constexpr std::size_t kChunk = 256 * 1024;
    auto* chunk = static_cast<unsigned char*>(std::malloc(kChunk));
    const auto bytes = static_cast<std::size_t>(outputSize);
    auto* output = static_cast<unsigned char*>(std::malloc(bytes));
    // A failed allocation skips the reading and still reaches the shared cleanup, where free()
    // accepts null.
    bool done = chunk != nullptr && output != nullptr;
    unsigned char seen = 0;
    while (done) {
        const ssize_t got = ::read(fd, chunk, kChunk);
        if (got <= 0) {
            // Zero is the end of the file and means success; a negative result is a read error.
            done = got == 0;
            break;
        }
        // One byte from the middle of each chunk feeds the later fill value, tying the output to
        // what was read. With got at least 1, got / 2 is a valid index.
        seen = static_cast<unsigned char>(seen ^ chunk[static_cast<std::size_t>(got) / 2]);
    }
    ::close(fd);
    if (done) {
        std::memset(output, seen, bytes);
        keep(output);
    }
    std::free(output);
    std::free(chunk);
    return done;
}

bool memoryFloor(const unsigned char* bytes, std::size_t size, std::int64_t decodedSize, bool rle8)
{
    const auto decoded = static_cast<std::size_t>(decodedSize);
    auto* first = static_cast<unsigned char*>(std::malloc(decoded));
    auto* second = static_cast<unsigned char*>(std::malloc(decoded));
    // An empty file is refused because the fill values below are read from inside it.
    if (first == nullptr || second == nullptr || size == 0) {
        std::free(second);
        std::free(first);
        return false;
    }
    if (rle8) {
        std::memset(first, bytes[size / 2], decoded);
        std::memset(second, bytes[size / 3], decoded);
    } else {
        std::memcpy(first, bytes, std::min(size, decoded));
        std::memcpy(second, bytes, std::min(size, decoded));
    }
    keep(first);
    keep(second);
    std::free(second);
    std::free(first);
    return true;
}

bool writeFloor(const char* path, const unsigned char* bytes, std::size_t size, bool synced)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    // A short write continues where it stopped; Linux moves at most about 2 GiB per call. An error
    // leaves `done` below `size`, which makes the result false.
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put <= 0) {
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    const bool flushed = !synced || ::fsync(fd) == 0;
    // close() comes first in the chain so that the descriptor is released even when writing or
    // flushing failed.
    return ::close(fd) == 0 && flushed && done == size;
}

} // namespace bench
