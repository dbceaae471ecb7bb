/*
 * Opens a regular file, records its size and times, and serves reads at given offsets. open() must
 * succeed first, since size() and checkUnchanged() rely on what it recorded. Read errors go to
 * setReadError(), apart from openError_.
 */
#include "InputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imagecodec::detail {

namespace {

std::error_code lastError()
{
    return {errno, std::system_category()};
}

} // namespace

InputFile::~InputFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool InputFile::open(const char* path)
{
    // Opening a FIFO for reading waits for a writer unless O_NONBLOCK is set;
    // the kind of file is known only once it is open.
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        openError_ = lastError();
        return false;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        openError_ = lastError();
        return false;
    }
    // A folder gets an explicit error because opening one read-only succeeds. For other kinds
    // openError_ stays empty; the destructor closes the descriptor.
    if (!S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode)) {
            openError_ = std::make_error_code(std::errc::is_a_directory);
        }
        return false;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        openError_ = lastError();
        return false;
    }
    size_ = status.st_size;
    modified_ = status.st_mtim;
    changed_ = status.st_ctim;
    return true;
}

BmpError InputFile::checkUnchanged()
{
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        setReadError(lastError());
        return BmpError::readFailed;
    }
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    const bool unchanged = status.st_size == size_ && same(status.st_mtim, modified_) && same(status.st_ctim, changed_);
    return unchanged ? BmpError::none : BmpError::fileChanged;
}

// Loops because pread may return fewer bytes than asked: if 100 are wanted and 60 arrive, the next
// call asks for 40 at offset + 60. A result below `count` therefore means the end of the file, and
// -1 an error, even after some bytes arrived.
std::int64_t InputFile::readAt(unsigned char* buffer, std::size_t count, std::int64_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, buffer + done, count - done,
                                    static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            setReadError(lastError());
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// Only an interrupted call is repeated. A short count is returned as it is, so unlike with
// readAt() it does not prove the end of the file.
std::int64_t InputFile::readScattered(const iovec* parts, int count, std::int64_t offset)
{
    for (;;) {
        const ssize_t got = ::preadv(fd_, parts, count, static_cast<off_t>(offset));
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            setReadError(lastError());
            return -1;
        }
    }
}

} // namespace imagecodec::detail
