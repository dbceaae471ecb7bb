// The file a store writes: where it can, an anonymous file in the target's
// folder that takes the target's name only once it is complete, so that a
// failure or a crash never damages the file it was meant to replace; where a
// replacement would change who may read the file, the target itself.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <sys/types.h>

namespace imagecodec::detail {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Drops unfinished work: the new content, and a file open() created.
    ~OutputFile();

    // Opens `path` as open(path, O_WRONLY | O_CREAT) would, with every check
    // of the kernel's path walk, and prepares the new content's file. False
    // when that open fails or `path` names something other than a regular
    // file, or when no file can be made in its folder.
    bool open(const char* path);

    // Appends all `count` bytes; false on any error, and from then on.
    bool write(const unsigned char* bytes, std::size_t count);

    // Flushes the data, gives it the target's name and flushes the folder.
    // False on any failure; unless the file is written in place, the target
    // is then as it was.
    bool commit();

    // The operating system's reason for the last failure, or empty.
    std::error_code error() const { return error_; }

private:
    enum class Preparation { ready, inPlace, failed };

    // Records `error` (0: no system reason), drops all unfinished work.
    bool fail(int error);
    bool findFolder(const struct stat& target);
    Preparation prepareReplacement(bool created, const struct stat& target);
    bool linkAnonymous();
    void dropNewFile();
    void discard();

    int target_ = -1;      // the target as the kernel resolved it
    int folder_ = -1;      // the folder holding the target's only name
    int fd_ = -1;          // where the bytes go: the new file, or target_ in place
    bool inPlace_ = false;
    bool anonymous_ = false;        // fd_ has no name yet
    bool createdTarget_ = false;    // no file had the target's name before
    bool failed_ = false;
    mode_t mode_ = 0;               // the finished file's permission bits
    std::string name_;              // the target's name in folder_
    std::string temporary_;         // a name of the new file other than name_
    std::error_code error_;
    off_t written_ = 0;
    off_t writebackStart_ = 0;  // start of the data not yet handed to writeback
};

} // namespace imagecodec::detail
