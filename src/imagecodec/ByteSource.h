// Where the decoder's bytes come from: a file read with positioned (and
// scattered) reads, or a range of memory. Everything above this seam is the
// same for both, so no decoding step exists twice.
#pragma once

#include "imagecodec/BmpError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <sys/uio.h>

namespace imagecodec::detail {

class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    virtual ~ByteSource() = default;

    // The length measured when the source was opened.
    virtual std::int64_t size() const = 0;

    // Reads up to `count` bytes at `offset`, stopping early only at the end.
    // Returns the number of bytes read, or -1 on a read error (see readError).
    virtual std::int64_t readAt(unsigned char* buffer, std::size_t count, std::int64_t offset) = 0;

    // Reads at `offset` into `count` parts in order, so that stored rows land
    // in their final places without a bounce buffer. Returns the bytes read,
    // which may be fewer than asked for (0 at the end), or -1 on a read error.
    virtual std::int64_t readScattered(const iovec* parts, int count, std::int64_t offset) = 0;

    // Whether the source still holds what was there when it was opened:
    // BmpError::none, fileChanged when its length or times moved since, or
    // readFailed when that cannot be told (see readError).
    virtual BmpError checkUnchanged() { return BmpError::none; }

    // The `count` bytes at `offset` where the source holds them in memory
    // already, so that a conversion can read them where they are instead of
    // after a copy; null when any of them is past the end, and for a file.
    virtual const unsigned char* inMemory(std::int64_t offset, std::size_t count) const
    {
        static_cast<void>(offset);
        static_cast<void>(count);
        return nullptr;
    }

    // The system's reason for the last read that returned -1.
    std::error_code readError() const { return readError_; }

protected:
    void setReadError(std::error_code error) { readError_ = error; }

private:
    std::error_code readError_;
};

// `size` bytes at `data`, which the owner keeps alive and unchanged.
class MemorySource final : public ByteSource {
public:
    MemorySource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    std::int64_t size() const override { return static_cast<std::int64_t>(size_); }

    std::int64_t readAt(unsigned char* buffer, std::size_t count, std::int64_t offset) override
    {
        const std::size_t n = available(count, offset);
        if (n > 0) {
            std::memcpy(buffer, data_ + offset, n);
        }
        return static_cast<std::int64_t>(n);
    }

    std::int64_t readScattered(const iovec* parts, int count, std::int64_t offset) override
    {
        std::int64_t done = 0;
        for (int i = 0; i < count; ++i) {
            const std::int64_t got = readAt(static_cast<unsigned char*>(parts[i].iov_base), parts[i].iov_len,
                                            offset + done);
            done += got;
            if (static_cast<std::size_t>(got) < parts[i].iov_len) {
                break;
            }
        }
        return done;
    }

    const unsigned char* inMemory(std::int64_t offset, std::size_t count) const override
    {
        if (offset < 0 || static_cast<std::uint64_t>(offset) > size_ || count > size_ - static_cast<std::size_t>(offset)) {
            return nullptr;
        }
        return data_ + offset;
    }

private:
    std::size_t available(std::size_t count, std::int64_t offset) const
    {
        if (offset < 0 || static_cast<std::uint64_t>(offset) >= size_) {
            return 0;
        }
        return std::min(count, size_ - static_cast<std::size_t>(offset));
    }

    const unsigned char* data_;
    std::size_t size_;
};

} // namespace imagecodec::detail
