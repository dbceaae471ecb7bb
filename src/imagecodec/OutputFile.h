// A file written beside its final place and moved there only when complete,
// so that a failed write never destroys the file it was meant to replace.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace imagecodec::detail {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~OutputFile();

    // Creates a fresh temporary file in the directory of the file `path`
    // names, following symbolic links to it. An existing file there lends its
    // permission bits; a new one gets those of an ordinary create. False when
    // the temporary file cannot be created, or when `path` names something
    // other than a regular file this process may write.
    bool open(const char* path);

    // Appends all `count` bytes; false on any error, and from then on.
    bool write(const unsigned char* bytes, std::size_t count);

    // Flushes the data to the disk and renames the temporary file over the
    // target. False on any failure, leaving the target as it was.
    bool commit();

private:
    void discard();

    int fd_ = -1;
    bool failed_ = false;
    off_t written_ = 0;
    off_t writebackStart_ = 0;  // start of the data not yet handed to writeback
    std::string target_;
    std::string temporary_;
};

} // namespace imagecodec::detail
