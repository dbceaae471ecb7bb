// Where an encoder's bytes go: a file that replaces its target only once it
// is complete (OutputFile), or memory. Everything above this seam is the same
// for both, so no encoding step exists twice.
#pragma once

#include <cstddef>
#include <system_error>
#include <vector>

namespace imagecodec::detail {

class ByteSink {
public:
    ByteSink() = default;
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;
    virtual ~ByteSink() = default;

    // Appends all `count` bytes at `bytes`; false on any error, and from
    // then on.
    virtual bool write(const unsigned char* bytes, std::size_t count) = 0;

    // Makes everything written final; false on any failure, and after a
    // failed write.
    virtual bool commit() = 0;

    // The operating system's reason for the last failure, or empty.
    virtual std::error_code error() const = 0;
};

// Bytes gathered in a vector of the sink's own, so that a caller's buffer
// changes only by a swap once the whole content is there.
class MemorySink final : public ByteSink {
public:
    // Room for `expected` bytes from the start. Throws std::bad_alloc.
    explicit MemorySink(std::size_t expected) { bytes_.reserve(expected); }

    // Throws std::bad_alloc where the bytes outgrow the room reserved and
    // no more can be had; what was written stays.
    bool write(const unsigned char* bytes, std::size_t count) override
    {
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        return true;
    }
    bool commit() override { return true; }
    std::error_code error() const override { return {}; }

    std::vector<unsigned char>& bytes() { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

} // namespace imagecodec::detail
