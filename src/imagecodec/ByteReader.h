// Bounds-checked little-endian reads over a byte range.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imagecodec::detail {

// Decodes little-endian integers from a borrowed byte range, which must stay alive while reads are
// made. The unsigned readers test has() before touching memory, so a truncated range gives 0
// instead of a read past the end, and the signed readers reinterpret the unsigned result.
class ByteReader {
public:
    ByteReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    [[nodiscard]] bool has(std::size_t offset, std::size_t count) const
    {
        // Testing the offset first keeps the subtraction from wrapping, where offset + count could
        // overflow. With size 26, offset 24 and count 4, the test 4 <= 2 fails.
        return offset <= size_ && count <= size_ - offset;
    }

    // Fields outside the range read as 0; callers check has() first where
    // a missing field is an error.
    std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? data_[offset] : 0; }

    std::uint16_t u16(std::size_t offset) const
    {
        if (!has(offset, 2)) {
            return 0;
        }
        return static_cast<std::uint16_t>(data_[offset] | data_[offset + 1] << 8);
    }

    std::uint32_t u32(std::size_t offset) const
    {
        if (!has(offset, 4)) {
            return 0;
        }
        return static_cast<std::uint32_t>(data_[offset]) |
               static_cast<std::uint32_t>(data_[offset + 1]) << 8 |
               static_cast<std::uint32_t>(data_[offset + 2]) << 16 |
               static_cast<std::uint32_t>(data_[offset + 3]) << 24;
    }

    std::int16_t s16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::int32_t s32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }

private:
    const unsigned char* data_;
    std::size_t size_;
};

} // namespace imagecodec::detail
