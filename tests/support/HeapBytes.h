// A heap block of exactly the given bytes, for handing a buffer and its size
// to a function under test: AddressSanitizer reports any access past its
// end, and it is never null even when empty, so that an empty buffer is not
// taken for an absent one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace bmptest {

class HeapBytes {
public:
    HeapBytes(const unsigned char* bytes, std::size_t size)
        : size_(size), data_(std::make_unique<unsigned char[]>(size))
    {
        std::copy_n(bytes, size, data_.get());
    }
    explicit HeapBytes(const std::vector<unsigned char>& bytes) : HeapBytes(bytes.data(), bytes.size()) {}

    unsigned char* data() { return data_.get(); }
    const unsigned char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::vector<unsigned char> contents() const { return {data_.get(), data_.get() + size_}; }

private:
    std::size_t size_;
    std::unique_ptr<unsigned char[]> data_;
};

} // namespace bmptest
