// An anonymous in-memory file that code taking a path can open, so that a
// fuzz target hands each input to the loader without touching the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

class MemoryFile {
public:
    // Aborts when the kernel offers no memory files: no target can run then.
    explicit MemoryFile(const char* name);
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile();

    // Replaces the whole content of the file.
    void assign(const std::uint8_t* data, std::size_t size);

    // A path that opens this file, "/proc/self/fd/N".
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

} // namespace fuzzing
