/*
 * Keeps one memfd open for the object's lifetime, during which its /proc path stays valid, and
 * refills it for each input.
 */
#include "MemoryFile.h"

#include <cerrno>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzing {

MemoryFile::MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC))
{
    if (fd_ < 0) {
        std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile()
{
    ::close(fd_);
}

void MemoryFile::assign(const std::uint8_t* data, std::size_t size)
{
    // Without this, a shorter input would keep the tail of a longer one before it.
    if (::ftruncate(fd_, 0) != 0) {
        std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // Zero aborts too, since retrying without progress could loop forever.
        if (wrote <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(wrote);
    }
}

} // namespace fuzzing
