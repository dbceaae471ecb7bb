// Checked 64-bit arithmetic for every size derived from file content.
#pragma once

#include <cstdint>

namespace imagecodec::detail {

// Each returns false, leaving `out` unspecified, when the exact result does
// not fit in 64 signed bits.
[[nodiscard]] inline bool checkedMul(std::int64_t a, std::int64_t b, std::int64_t& out)
{
    return !__builtin_mul_overflow(a, b, &out);
}

[[nodiscard]] inline bool checkedAdd(std::int64_t a, std::int64_t b, std::int64_t& out)
{
    return !__builtin_add_overflow(a, b, &out);
}

// Padding that takes a stored row to the next multiple of four bytes.
constexpr std::int64_t rowPadding(std::int64_t lineBytes)
{
    return (4 - lineBytes % 4) % 4;
}

} // namespace imagecodec::detail
