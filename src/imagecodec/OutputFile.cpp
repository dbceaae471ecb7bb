#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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

// What a replacement may not do, where a plain open of the target still
// may write it: give the new file an owner, group, ACL or mode the caller
// may not give, or add a file to a folder the caller may not add to.
bool refused(int error)
{
    return error == EPERM || error == EACCES;
}

// Where the folder cannot be known for sure, the file is written in place;
// any other failure (no descriptors, no memory, an I/O error) is a fault.
bool folderUnknown(int error)
{
    return refused(error) || error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

// Mode changes that such file systems as FAT refuse whatever the caller.
bool modesFixed(int error)
{
    return refused(error) || error == ENOSYS || error == EOPNOTSUPP;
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
    if (target_ < 0 && errno == EWOULDBLOCK) {
        // Another process holds a lease on the file: a plain open waits
        // until the holder lets go, or the kernel breaks the lease.
        target_ = ::open(path, kTargetFlags & ~O_NONBLOCK, 0666);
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

    const int found = findFolder(status);
    if (found > 0) {
        return fail(found);
    }
    if (found == 0 && renameCanWork()) {
        const int prepared = prepareReplacement(status);
        if (prepared == 0) {
            return true;
        }
        if (prepared > 0) {
            return fail(prepared);
        }
    }

    // In place, as careful editors do when a replacement would change who
    // may read the file: truncate, write and flush the target itself. A
    // truncation error shows as a write error.
    route_ = Route::inPlace;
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
int OutputFile::findFolder(const struct stat& target)
{
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(descriptorPath(target_).c_str(), link.data(), link.size());
    if (length < 0) {
        return folderUnknown(errno) ? -1 : errno;
    }
    if (length == 0 || static_cast<std::size_t>(length) >= link.size() || link.front() != '/') {
        return -1;
    }
    link.resize(static_cast<std::size_t>(length));
    const std::size_t slash = link.rfind('/');
    name_ = link.substr(slash + 1);
    const std::string folder = slash == 0 ? std::string("/") : link.substr(0, slash);
    const auto unknown = [this](int error) {
        closeDescriptor(folder_);
        name_.clear();
        return error == 0 || folderUnknown(error) ? -1 : error;
    };
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        return unknown(errno);
    }
    struct stat entry {};
    struct stat again {};
    if (name_.empty()) {
        return unknown(0);
    }
    if (::fstatat(folder_, name_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(target_, &again) != 0) {
        return unknown(errno);
    }
    // A second name would be split off by a replacement.
    if (!sameFile(entry, target) || again.st_nlink != 1) {
        return unknown(0);
    }
    return 0;
}

// A rename cannot take a name that another mount covers (a file bound over
// the target), nor any name in a folder that only grows or never changes;
// a plain open writes such a file all the same.
bool OutputFile::renameCanWork() const
{
    struct statx file {};
    struct statx folder {};
    if (::statx(target_, "", AT_EMPTY_PATH, STATX_MNT_ID, &file) == 0 &&
        ::statx(folder_, "", AT_EMPTY_PATH, STATX_MNT_ID, &folder) == 0 &&
        (file.stx_mask & folder.stx_mask & STATX_MNT_ID) != 0 && file.stx_mnt_id != folder.stx_mnt_id) {
        return false;
    }
    int attributes = 0;
    return ::ioctl(folder_, FS_IOC_GETFLAGS, &attributes) != 0 ||
           (attributes & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
}

int OutputFile::prepareReplacement(const struct stat& target)
{
    // Anonymous where the file system allows it: no one can open it by a
    // name, and it vanishes with the process whatever kills it. Readable,
    // so that its content can still go into the target in place.
    fd_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    route_ = Route::anonymous;
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // Otherwise a fresh name that only the owner may open.
        route_ = Route::named;
        for (int attempt = 0; attempt < kMaxNameAttempts && fd_ < 0; ++attempt) {
            temporary_ = hiddenName(name_);
            fd_ = ::openat(folder_, temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                temporary_.clear();
                if (errno != EEXIST) {
                    break;
                }
            }
        }
    }
    if (fd_ < 0) {
        // A folder the caller may not add to: the plain open's way.
        return refused(errno) ? -1 : errno;
    }
    // A named file keeps group and others out until it is complete.
    const mode_t whileWriting = route_ == Route::anonymous ? mode_ : mode_ & ~mode_t{077};
    int error = 0;
    switch (keepMetadata(target, whileWriting, error)) {
    case Kept::yes:
        return 0;
    case Kept::refused:
        dropNewFile();
        return -1;
    case Kept::fault:
        break;
    }
    return error;
}

// Owner and group first, since a change of owner clears the set-ID bits,
// then the ACL, then the mode, which sets the ACL's mask. A caller who may
// not hand the file to its owner and group, or keep its ACL or set-group-ID
// bit, writes in place instead of changing who may read it.
OutputFile::Kept OutputFile::keepMetadata(const struct stat& target, mode_t whileWriting, int& error)
{
    const auto failed = [&error](int reason, bool refusal) {
        error = reason;
        return refusal ? Kept::refused : Kept::fault;
    };
    struct stat fresh {};
    if (::fstat(fd_, &fresh) != 0) {
        return failed(errno, false);
    }
    if ((fresh.st_uid != target.st_uid || fresh.st_gid != target.st_gid) &&
        ::fchown(fd_, target.st_uid, target.st_gid) != 0) {
        return failed(errno, refused(errno) || errno == EINVAL);
    }

    // An access ACL says who else may open a file: the new file gets exactly
    // the old one's, or none where it had none (a default ACL of the folder
    // would otherwise give it one).
    constexpr const char* kAccessAcl = "system.posix_acl_access";
    for (bool copied = false; !copied;) {
        const ssize_t size = ::fgetxattr(target_, kAccessAcl, nullptr, 0);
        if (size < 0 && errno == ENODATA) {
            if (::fremovexattr(fd_, kAccessAcl) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
                return failed(errno, refused(errno));
            }
            break;
        }
        if (size < 0) {
            if (errno == EOPNOTSUPP) {
                break;  // no ACLs on this file system
            }
            return failed(errno, false);
        }
        std::string acl(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(target_, kAccessAcl, acl.data(), acl.size());
        if (got >= 0) {
            if (::fsetxattr(fd_, kAccessAcl, acl.data(), static_cast<std::size_t>(got), 0) != 0) {
                return failed(errno, refused(errno) || errno == EOPNOTSUPP);
            }
            copied = true;
        } else if (errno != ERANGE) {
            return failed(errno, false);
        }  // else it grew meanwhile: again
    }

    if (::fchmod(fd_, whileWriting) != 0) {
        // Such file systems as FAT give every file the same bits: the new
        // file is then as open as the finished one will be, never more.
        if (!modesFixed(errno)) {
            return failed(errno, false);
        }
        if (::fstat(fd_, &fresh) != 0) {
            return failed(errno, false);
        }
        modeFixed_ = true;
        return (fresh.st_mode & 07777) == mode_ ? Kept::yes : failed(EPERM, true);
    }
    if (::fstat(fd_, &fresh) != 0) {
        return failed(errno, false);
    }
    if ((fresh.st_mode & 07777) == whileWriting) {
        return Kept::yes;
    }
    // Some drivers (exFAT through FUSE) take the change and keep the bits;
    // the kernel drops a set-group-ID bit the caller may not set.
    modeFixed_ = (fresh.st_mode & 07777) == mode_;
    return modeFixed_ ? Kept::yes : failed(EPERM, true);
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

// Owner, group, mode, ACL and links as they are now, not as they were at
// open: whatever changed while the rows were written goes onto the new file
// too, or, where it cannot (a new link, an owner the caller may not give),
// the content goes into the target in place.
int OutputFile::checkTargetAgain()
{
    struct stat now {};
    struct stat entry {};
    if (::fstat(target_, &now) != 0) {
        return errno;
    }
    if (::fstatat(folder_, name_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return folderUnknown(errno) ? -1 : errno;
    }
    if (!sameFile(entry, now) || now.st_nlink != 1) {
        return -1;
    }
    mode_ = now.st_mode & 07777;
    int error = 0;
    switch (keepMetadata(now, mode_, error)) {
    case Kept::yes:
        return 0;
    case Kept::refused:
        return -1;
    case Kept::fault:
        break;
    }
    return error;
}

// The complete, flushed new content into the target itself.
bool OutputFile::copyIntoTarget()
{
    if (::ftruncate(target_, 0) != 0) {
        return fail(errno);
    }
    off_t from = 0;
    while (from < written_) {
        const ssize_t done = ::copy_file_range(fd_, &from, target_, nullptr,
                                               static_cast<std::size_t>(written_ - from), 0);
        if (done > 0) {
            continue;
        }
        if (done == 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)) {
            return fail(done == 0 ? EIO : errno);
        }
        // Without copy_file_range here: through a small buffer.
        unsigned char buffer[16384];
        const ssize_t got = ::pread(fd_, buffer, static_cast<std::size_t>(std::min<off_t>(written_ - from, off_t{sizeof buffer})), from);
        if (got <= 0) {
            return fail(got == 0 ? EIO : errno);
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote = ::write(target_, buffer + put, static_cast<std::size_t>(got - put));
            if (wrote <= 0) {
                return fail(wrote == 0 ? EIO : errno);
            }
            put += wrote;
        }
        from += got;
    }
    if (::fsync(target_) != 0) {
        return fail(errno);
    }
    dropNewFile();
    route_ = Route::inPlace;
    fd_ = target_;
    return true;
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
    if (route_ != Route::inPlace) {
        const int checked = checkTargetAgain();
        if (checked > 0) {
            return fail(checked);
        }
        if (checked < 0 && !copyIntoTarget()) {
            return false;
        }
    }
    if (route_ == Route::inPlace) {
        if (createdTarget_ && folder_ >= 0 && ::fsync(folder_) != 0) {
            // The name of a file made here lasts only with its folder on the disk.
            const int error = errno;
            createdTarget_ = false;
            return fail(error);
        }
    } else {
        if (route_ == Route::anonymous ? !linkAnonymous()
                                       : ::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
            return fail(errno);
        }
        temporary_.clear();
        createdTarget_ = false;  // the new file has the name: keep it
        // As databases do: the new name lasts through a power cut only once
        // the folder is on the disk too.
        if (::fsync(folder_) != 0) {
            return fail(errno);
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

// linkat cannot replace a name, so the complete file is linked in under a
// hidden name and at once renamed over the target (for a new file, over the
// empty file the open made, which kept the name taken meanwhile).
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
