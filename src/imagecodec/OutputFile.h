// The file a store writes: where it can, an anonymous file in the target's
// folder that takes the target's name only once it is complete, so that a
// failure or a crash never damages the file it was meant to replace; where a
// replacement would change who may read the file or cannot take the name
// (the caller may not give the new file the old owner or ACL, more than one
// link, another mount over the target, a folder refusing new files or
// renames), the target itself, as a plain open would write it.
#pragma once

#include "ByteSink.h"

#include <cstddef>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <sys/types.h>

namespace imagecodec::detail {

class OutputFile final : public ByteSink {
public:
    // How the bytes reach the target.
    enum class Route {
        anonymous,  // a file without a name, linked in over the target when complete
        named,      // a hidden file beside the target, renamed over it when complete
        inPlace,    // the target itself: truncated, written, flushed
    };

    OutputFile() = default;
    // Drops unfinished work: the new content, and a file open() created.
    ~OutputFile() override;

    // Opens `path` as open(path, O_WRONLY | O_CREAT) would, with every check
    // of the kernel's path walk, waiting where such an open waits (a lease
    // held by another process), and prepares the new content's file. False
    // when that open fails or `path` names something other than a regular
    // file, or when the new content's file cannot be prepared for any reason
    // but a permission refusal (no room, no descriptors, an I/O error); the
    // target is then untouched.
    bool open(const char* path);

    // Appends all `count` bytes; false on any error, and from then on.
    bool write(const unsigned char* bytes, std::size_t count) override;

    // Flushes the data, gives the new file the target's owner, group, mode
    // and ACL as they are now, gives it the target's name and flushes the
    // folder. Where the target meanwhile gained a link or metadata the new
    // file cannot take, the content is written into the target instead.
    // False on any failure; unless the file is written in place, the target
    // is then as it was.
    bool commit() override;

    // The way open() chose; commit() may still turn to inPlace.
    Route route() const { return route_; }

    // The operating system's reason for the last failure, or empty.
    std::error_code error() const override { return error_; }

private:
    // What keeping the target's metadata on the new file came to: done, not
    // allowed (a permission refusal: write in place), or a fault (errno).
    enum class Kept { yes, refused, fault };

    // Records `error` (0: no system reason), drops all unfinished work.
    bool fail(int error);
    // 0 when found, -1 when the folder cannot be known (write in place),
    // else the errno of a fault.
    int findFolder(const struct stat& target);
    bool renameCanWork() const;
    // 0 when ready, -1 to write in place, else the errno of a fault.
    int prepareReplacement(const struct stat& target);
    Kept keepMetadata(const struct stat& target, mode_t whileWriting, int& error);
    // 0 when the new file may take the name, -1 to write in place, else the
    // errno of a fault.
    int checkTargetAgain();
    bool copyIntoTarget();
    bool linkAnonymous();
    void dropNewFile();
    void discard();

    int target_ = -1;      // the target as the kernel resolved it
    int folder_ = -1;      // the folder holding the target's only name
    int fd_ = -1;          // where the bytes go: the new file, or target_ in place
    Route route_ = Route::inPlace;
    bool createdTarget_ = false;    // no file had the target's name before
    bool failed_ = false;
    bool modeFixed_ = false;        // the file system refuses mode changes
    mode_t mode_ = 0;               // the finished file's permission bits
    std::string name_;              // the target's name in folder_
    std::string temporary_;         // a name of the new file other than name_
    std::error_code error_;
    off_t written_ = 0;
    off_t writebackStart_ = 0;  // start of the data not yet handed to writeback
};

} // namespace imagecodec::detail
