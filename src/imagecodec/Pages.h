// Whole pages of memory straight from the kernel, for the large buffers of an
// image, where how their pages first become present is most of the cost.
#pragma once

#include <cstddef>

namespace imagecodec::detail {

// Fresh anonymous memory of `size` bytes, zero until written. With `present`
// every page is made present at once, which costs far less than a page fault
// on each page as it is first written. Throws std::bad_alloc on failure.
unsigned char* mapPages(std::size_t size, bool present);

void unmapPages(unsigned char* pages, std::size_t size) noexcept;

// Makes the pages of [begin, begin + size), writable memory of this process,
// present ahead of writing them, where the system can. Only a hint: it never
// changes what the memory holds.
void prefaultPages(unsigned char* begin, std::size_t size) noexcept;

} // namespace imagecodec::detail
