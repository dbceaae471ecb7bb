#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imagecodec::detail {

namespace {

// As many links as the kernel itself follows before it gives up.
constexpr int kMaxLinkDepth = 40;
// Names are random, so a clash means someone is creating the same names.
constexpr int kMaxNameAttempts = 100;
// Keeps the temporary name within the usual 255-byte limit of a file name.
constexpr std::size_t kMaxNameStemBytes = 200;
// Disk writeback is started behind the writer in steps of this size, so that
// the closing fsync has little left to wait for.
constexpr off_t kWritebackStep = off_t{8} << 20;

// The part of `path` up to and including its last slash, or "".
std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows the symbolic links that `path` itself names, so that a link stays a
// link and the file it leads to is replaced. Links among the directories need
// no care: the temporary file and the rename pass through the same ones.
bool resolveLinks(std::string path, std::string& target)
{
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            // Absent is fine (a new file); other errors show when creating.
            target = std::move(path);
            return true;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        path = link.front() == '/' ? link : directoryOf(path) + link;
    }
    return false;
}

// Ten characters of 62, from the kernel's random source or, failing that,
// from the clock; O_EXCL keeps a clash harmless either way.
std::string randomName()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::uint64_t kAlphabetSize = sizeof kAlphabet - 1;
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               static_cast<std::uint64_t>(::getpid()) << 32;
    }
    std::string name(10, '\0');
    for (char& c : name) {
        c = kAlphabet[bits % kAlphabetSize];
        bits /= kAlphabetSize;
    }
    return name;
}

} // namespace

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const char* path)
{
    std::string target;
    if (!resolveLinks(path, target)) {
        return false;
    }
    const std::string directory = directoryOf(target);
    const std::string name = target.substr(directory.size());
    if (name.empty()) {
        return false;
    }

    // Only a regular file this process could open for writing is replaced;
    // devices, pipes, directories and read-only files are left alone.
    struct stat status {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) {
        return false;
    }
    if (exists && (!S_ISREG(status.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
        return false;
    }

    const std::string stem = directory + "." + name.substr(0, std::min(name.size(), kMaxNameStemBytes)) + ".";
    for (int attempt = 0; attempt < kMaxNameAttempts && fd_ < 0; ++attempt) {
        temporary_ = stem + randomName();
        // 0666 lets the umask and default ACLs apply, as for any new file.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            const bool clash = errno == EEXIST;
            temporary_.clear();
            if (!clash) {
                return false;
            }
        }
    }
    if (fd_ < 0) {
        return false;
    }
    if (exists && ::fchmod(fd_, status.st_mode & 0777) != 0) {
        discard();
        return false;
    }
    target_ = std::move(target);
    return true;
}

bool OutputFile::write(const unsigned char* bytes, std::size_t count)
{
    if (fd_ < 0) {
        failed_ = true;
    }
    while (count > 0 && !failed_) {
        const ssize_t done = ::write(fd_, bytes, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            failed_ = true;
            break;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
        written_ += done;
    }
    if (!failed_ && written_ - writebackStart_ >= kWritebackStep) {
        // Only a hint: commit's fsync still reports every error.
        ::sync_file_range(fd_, writebackStart_, written_ - writebackStart_, SYNC_FILE_RANGE_WRITE);
        writebackStart_ = written_;
    }
    return !failed_;
}

bool OutputFile::commit()
{
    if (fd_ < 0 || failed_) {
        discard();
        return false;
    }
    // Without the fsync a crash after the rename could leave an empty file
    // where the old one was.
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

} // namespace imagecodec::detail
