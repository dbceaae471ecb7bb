#include "Pages.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace imagecodec::detail {

unsigned char* mapPages(std::size_t size, bool present)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    if (present) {
        flags |= MAP_POPULATE;
    }
#else
    (void)present;
#endif
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return static_cast<unsigned char*>(mapped);
}

void unmapPages(unsigned char* pages, std::size_t size) noexcept
{
    ::munmap(pages, size);
}

void prefaultPages(unsigned char* begin, std::size_t size) noexcept
{
#ifdef MADV_POPULATE_WRITE
    if (size == 0) {
        return;
    }
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The advice takes a page-aligned start: back from `begin` to its page.
    const std::size_t intoPage = reinterpret_cast<std::uintptr_t>(begin) % page;
    // Older kernels refuse the advice; the pages then fault in as written.
    (void)::madvise(begin - intoPage, intoPage + size, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)size;
#endif
}

} // namespace imagecodec::detail
