// A read-only regular file, closed when the object goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/uio.h>
#include <system_error>

namespace imagecodec::detail {

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens `path` for reading; false unless it names a readable regular file.
    bool open(const char* path);
    // Why open() failed, when the system gave a reason.
    std::error_code openError() const { return openError_; }

    std::int64_t size() const { return size_; }

    // Reads up to `count` bytes at `offset`, stopping early only at the end of
    // the file. Returns the number of bytes read, or -1 on a read error.
    std::int64_t readAt(unsigned char* buffer, std::size_t count, std::int64_t offset) const;

    // One scattered read at `offset` into `count` (at most IOV_MAX) parts, in
    // order, so that stored rows land in their final places without a bounce
    // buffer. Returns the bytes read, which may be fewer than asked for (0 at
    // the end of the file), or -1 on a read error.
    std::int64_t readScattered(const iovec* parts, int count, std::int64_t offset) const;

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::error_code openError_;
};

} // namespace imagecodec::detail
