// A read-only regular file, closed when the object goes away.
#pragma once

#include "ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/uio.h>
#include <system_error>

namespace imagecodec::detail {

class InputFile final : public ByteSource {
public:
    InputFile() = default;
    ~InputFile() override;

    // Opens `path` for reading; false unless it names a readable regular file.
    // No kind of file (a FIFO without a writer, a device) can make it block.
    bool open(const char* path);
    // Why open() failed, when the system gave a reason.
    std::error_code openError() const { return openError_; }

    std::int64_t size() const override { return size_; }
    // Compares the length, modification and change times of the open file
    // with those seen at open: a rewrite in place or a truncation moves them.
    BmpError checkUnchanged() override;
    std::int64_t readAt(unsigned char* buffer, std::size_t count, std::int64_t offset) override;
    // One preadv; `count` is at most IOV_MAX.
    std::int64_t readScattered(const iovec* parts, int count, std::int64_t offset) override;

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
    timespec modified_{};
    timespec changed_{};
    std::error_code openError_;
};

} // namespace imagecodec::detail
