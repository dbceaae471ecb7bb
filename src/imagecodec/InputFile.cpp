#include "InputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imagecodec::detail {

InputFile::~InputFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool InputFile::open(const char* path)
{
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        openError_ = std::error_code(errno, std::system_category());
        return false;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        openError_ = std::error_code(errno, std::system_category());
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode)) {
            openError_ = std::make_error_code(std::errc::is_a_directory);
        }
        return false;
    }
    size_ = status.st_size;
    return true;
}

std::int64_t InputFile::readAt(unsigned char* buffer, std::size_t count, std::int64_t offset) const
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, buffer + done, count - done,
                                    static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t InputFile::readScattered(const iovec* parts, int count, std::int64_t offset) const
{
    for (;;) {
        const ssize_t got = ::preadv(fd_, parts, count, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

} // namespace imagecodec::detail
