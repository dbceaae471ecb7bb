// Splits a fuzz input into a few leading parameter bytes and the rest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next byte, or 0 once the input is used up, so that every input,
    // however short, still names some parameters.
    std::uint8_t takeByte()
    {
        if (at_ == size_) {
            return 0;
        }
        return data_[at_++];
    }

    // Two bytes, little-endian.
    std::uint16_t takeU16()
    {
        const std::uint8_t low = takeByte();
        return static_cast<std::uint16_t>(low | takeByte() << 8);
    }

    const std::uint8_t* rest() const { return data_ + at_; }
    std::size_t restSize() const { return size_ - at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace fuzzing
