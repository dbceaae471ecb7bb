#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace imagecodec::detail {

namespace {

// Names are random, so a clash means someone is creating the same names.
constexpr int kMaxNameAttempts = 100;
// Keeps a hidden name within the usual 255-byte limit of a file name.
constexpr std::size_t kMaxNameStemBytes = 200;
// Disk writeback is started behind the writer in steps of this size, so that
// the closing fsync has little left to wait for.
constexpr off_t kWritebackStep = off_t{8} << 20;
// What a plain open(path, O_WRONLY | O_CREAT) asks for, without O_TRUNC so
// that nothing changes yet. O_NONBLOCK keeps a pipe or a device from blocking
// before it is turned away.
constexpr int kTargetFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Ten characters of 62, from the kernel's random source or, failing that,
// from the clock; O_EXCL and linkat keep a clash harmless either way.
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

// ".name.XXXXXXXXXX": hidden, and telling whose it is.
std::string hiddenName(const std::string& name)
{
    std::string hidden(".");
    hidden.append(name, 0, std::min(name.size(), kMaxNameStemBytes));
    hidden.append(".");
    hidden.append(randomName());
    return hidden;
}

std::string descriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An access ACL says who else may open a file: the new file gets exactly the
// old one's, or none where it had none (a default ACL of the folder would
// otherwise give it one). True also where the file system has no ACLs.
bool copyAccessAcl(int from, int to)
{
    constexpr const char* kAccessAcl = "system.posix_acl_access";
    for (;;) {
        const ssize_t size = ::fgetxattr(from, kAccessAcl, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA) {
                return ::fremovexattr(to, kAccessAcl) == 0 || errno == ENODATA;
            }
            return errno == ENOTSUP;
        }
        std::string acl(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(from, kAccessAcl, acl.data(), acl.size());
        if (got >= 0) {
            return ::fsetxattr(to, kAccessAcl, acl.data(), static_cast<std::size_t>(got), 0) == 0;
        }
        if (errno != ERANGE) {
            return false;  // else it grew meanwhile: again
        }
    }
}

void closeDescriptor(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::fail(int error)
{
    error_ = error != 0 ? std::error_code(error, std::system_category()) : std::error_code();
    failed_ = true;
    discard();
    return false;
}

bool OutputFile::open(const char* path)
{
    // The kernel resolves the whole path, links included, with every check
    // of its own (fs.protected_symlinks, fs.protected_regular, the link
    // limit), exactly as for a plain create. O_EXCL first tells whether the
    // file is new; where the name exists it is a file, or a link to a
    // missing one that the plain create then makes.
    bool created = true;
    target_ = ::open(path, kTargetFlags | O_EXCL, 0666);
    if (target_ < 0 && errno == EEXIST) {
        int probe = ::open(path, O_PATH | O_CLOEXEC);
        created = probe < 0 && errno == ENOENT;
        closeDescriptor(probe);
        target_ = ::open(path, kTargetFlags, 0666);
    }
    if (target_ < 0) {
        return fail(errno);
    }
    struct stat status {};
    if (::fstat(target_, &status) != 0) {
        return fail(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        // Devices and pipes are left alone. (A folder never gets this far:
        // the kernel refuses to open one for writing.)
        return fail(0);
    }
    const int flags = ::fcntl(target_, F_GETFL);
    if (flags < 0 || ::fcntl(target_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return fail(errno);
    }
    createdTarget_ = created;
    // A new file gets the bits the kernel gave the empty one (umask, default
    // ACL), a replacement those of the file it replaces.
    mode_ = status.st_mode & 07777;

    // A second name would be split off by a replacement.
    if (findFolder(status) && (created || status.st_nlink == 1)) {
        switch (prepareReplacement(created, status)) {
        case Preparation::ready:
            return true;
        case Preparation::failed:
            return false;
        case Preparation::inPlace:
            break;
        }
    }

    // In place, as careful editors do when a replacement would change who
    // may read the file: truncate, write and flush the target itself. A
    // truncation error shows as a write error.
    inPlace_ = true;
    fd_ = target_;
    if (!created && ::ftruncate(fd_, 0) != 0) {
        error_ = std::error_code(errno, std::system_category());
        failed_ = true;
    }
    return true;
}

// Linux offers no way to open the folder of an open file, so the kernel is
// asked for the path it knows the file by, and that folder is taken only if
// its entry of that name is this very file while the file has just that one
// name: then it is the only folder that holds the file, whatever changed in
// the path meanwhile. Otherwise (no /proc, a folder that cannot be read,
// another link) the file is written in place.
bool OutputFile::findFolder(const struct stat& target)
{
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(descriptorPath(target_).c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size() || link.front() != '/') {
        return false;
    }
    link.resize(static_cast<std::size_t>(length));
    const std::size_t slash = link.rfind('/');
    name_ = link.substr(slash + 1);
    const std::string folder = slash == 0 ? std::string("/") : link.substr(0, slash);
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat entry {};
    struct stat again {};
    if (folder_ < 0 || name_.empty() ||
        ::fstatat(folder_, name_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(entry, target) ||
        ::fstat(target_, &again) != 0 || again.st_nlink != 1) {
        closeDescriptor(folder_);
        name_.clear();
        return false;
    }
    return true;
}

OutputFile::Preparation OutputFile::prepareReplacement(bool created, const struct stat& target)
{
    // Anonymous where the file system allows it: no one can open it by a
    // name, and it vanishes with the process whatever kills it.
    fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    anonymous_ = fd_ >= 0;
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // Otherwise a fresh name that only the owner may open.
        for (int attempt = 0; attempt < kMaxNameAttempts && fd_ < 0; ++attempt) {
            temporary_ = hiddenName(name_);
            fd_ = ::openat(folder_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                temporary_.clear();
                if (errno != EEXIST) {
                    break;
                }
            }
        }
    }
    if (fd_ < 0) {
        fail(errno);
        return Preparation::failed;
    }

    // Owner and group first, since a change of owner clears the set-ID bits,
    // then the ACL, then the mode, which sets the ACL's mask. A caller who
    // may not hand the file to its owner and group, or keep its ACL or
    // set-group-ID bit, writes in place instead of changing who may read it.
    const mode_t whileWriting = anonymous_ ? mode_ : mode_ & ~mode_t{077};
    struct stat fresh {};
    const bool kept = ::fstat(fd_, &fresh) == 0 &&
                      ((fresh.st_uid == target.st_uid && fresh.st_gid == target.st_gid) ||
                       ::fchown(fd_, target.st_uid, target.st_gid) == 0) &&
                      copyAccessAcl(target_, fd_) && ::fchmod(fd_, whileWriting) == 0 && ::fstat(fd_, &fresh) == 0 &&
                      (fresh.st_mode & 07777) == whileWriting;
    if (!kept) {
        dropNewFile();
        return Preparation::inPlace;
    }
    if (created) {
        // The empty file only showed where the kernel puts the name; the
        // new file takes that name when it is complete.
        if (::unlinkat(folder_, name_.c_str(), 0) != 0) {
            dropNewFile();
            return Preparation::inPlace;
        }
        closeDescriptor(target_);
    }
    return Preparation::ready;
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
            error_ = std::error_code(done < 0 ? errno : EIO, std::system_category());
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
    if (::fsync(fd_) != 0) {
        return fail(errno);
    }
    if (inPlace_ && createdTarget_ && folder_ >= 0 && ::fsync(folder_) != 0) {
        // The name of a file made here lasts only with its folder on the disk.
        const int error = errno;
        createdTarget_ = false;
        return fail(error);
    }
    if (!inPlace_) {
        // The full bits only now: writing clears set-ID bits, and a named
        // file kept group and others out until it was complete.
        struct stat fresh {};
        if (::fchmod(fd_, mode_) != 0 || ::fstat(fd_, &fresh) != 0) {
            return fail(errno);
        }
        if ((fresh.st_mode & 07777) != mode_) {
            return fail(EPERM);
        }
        if (anonymous_ ? !linkAnonymous() : ::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
            return fail(errno);
        }
        temporary_.clear();
        // As databases do: the new name lasts through a power cut only once
        // the folder is on the disk too.
        if (::fsync(folder_) != 0) {
            const int error = errno;
            createdTarget_ = false;  // the new file has its name: keep it
            return fail(error);
        }
    }
    createdTarget_ = false;
    const int fd = fd_;
    fd_ = -1;
    if (fd == target_) {
        target_ = -1;
    }
    const bool closed = ::close(fd) == 0;
    const int error = errno;
    discard();
    if (!closed) {
        error_ = std::error_code(error, std::system_category());
        failed_ = true;
    }
    return closed;
}

// linkat cannot replace a name, so an existing target is replaced in two
// steps: a link under a hidden name, at once renamed over it. A new file
// takes its free name directly.
bool OutputFile::linkAnonymous()
{
    const auto linkAs = [this](const std::string& name) {
        // AT_EMPTY_PATH needs a capability on older kernels; the /proc link
        // names the same file for everyone else.
        if (::linkat(fd_, "", folder_, name.c_str(), AT_EMPTY_PATH) == 0) {
            return true;
        }
        return errno != EEXIST &&
               ::linkat(AT_FDCWD, descriptorPath(fd_).c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (createdTarget_) {
        if (linkAs(name_)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
        // Someone made the name meanwhile: replace it as any target.
    }
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        temporary_ = hiddenName(name_);
        if (linkAs(temporary_)) {
            return ::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) == 0;
        }
        temporary_.clear();
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

void OutputFile::dropNewFile()
{
    if (fd_ >= 0 && fd_ != target_) {
        ::close(fd_);
    }
    fd_ = -1;
    if (!temporary_.empty()) {
        ::unlinkat(folder_, temporary_.c_str(), 0);
        temporary_.clear();
    }
    anonymous_ = false;
}

void OutputFile::discard()
{
    dropNewFile();
    if (createdTarget_ && target_ >= 0 && folder_ >= 0) {
        // The empty file open() made, still under its name after a failure,
        // unless that name has meanwhile gone to another file. (Without its
        // folder it cannot be found again and stays.)
        struct stat entry {};
        struct stat mine {};
        if (::fstatat(folder_, name_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(target_, &mine) == 0 &&
            sameFile(entry, mine)) {
            ::unlinkat(folder_, name_.c_str(), 0);
        }
    }
    createdTarget_ = false;
    closeDescriptor(target_);
    closeDescriptor(folder_);
}

} // namespace imagecodec::detail
