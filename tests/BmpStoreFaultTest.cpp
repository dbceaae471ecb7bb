// store under a failure of each system call of the replacement, one at a
// time, and the file sink on its own, apart from the format.
//
// This program replaces the C library's wrappers of the calls a store makes
// (open, openat, readlink, fstat, fstatat, statx, ioctl, fchown, fchmod, the
// extended-attribute calls, write, fsync, ftruncate, copy_file_range,
// linkat, renameat, unlinkat) for all the code in it. Unarmed, each is the
// plain system call; armed by a test, the calls of one step fail with the
// error the test names.
//
// The fortified inline forms of open and openat would clash with these.
#undef _FORTIFY_SOURCE
#include "BmpBuilder.h"
#include "StoreTestFiles.h"
#include "imagecodec/Bmp.h"
#include "imagecodec/OutputFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using bmptest::Bytes;
using bmptest::expectedFile;
using bmptest::namesIn;
using bmptest::readFile;
using imagecodec::Bmp;

namespace {

// One step to fail: its calls from the `after`-th on (counting from 0) fail
// with `error`.
struct Fault {
    // Compared by text with the step names that the replacements below pass to unless. A name that
    // matches none of them injects nothing, and the call goes through as usual. As a view it owns
    // no characters, so give it a string literal.
    std::string_view step;
    int error = 0;
    // With 1 the step's first call goes through and the second and later ones fail. The table uses
    // this for steps that store repeats after the rows are written, such as the second look-up of
    // the name.
    int after = 0;
};

// Switches both the failing and the counting. The tests set it just around the call under test, so
// that their own file handling neither fails nor moves the counts. Nothing here is synchronised,
// so the armed code has to make its calls from one thread.
bool armed = false;
std::vector<Fault> faults;
// How many calls each step has had since the last clear. A test clears it before arming; otherwise
// `after` would go on counting from the case before.
std::vector<std::pair<std::string_view, int>> counts;

// The error the next call of `step` fails with, or 0 to make the call.
int injected(std::string_view step)
{
    if (!armed) {
        return 0;
    }
    // Holds the count from before this call, so a step's first call sees 0. With `after` 1, the
    // first call compares 0 >= 1 and goes through, and the second compares 1 >= 1 and fails.
    int seen = 0;
    bool counted = false;
    for (auto& [name, count] : counts) {
        if (name == step) {
            seen = count++;
            counted = true;
        }
    }
    // Added after the loop, because growing the vector inside it would invalidate the iterators
    // the loop runs on. The entry starts at 1, as the present call has already been counted as
    // number 0.
    if (!counted) {
        counts.emplace_back(step, 1);
    }
    // The first fault that matches decides. Faults on different steps work side by side: with the
    // anonymous file refused and "write" failing, store first falls back to the hidden file and
    // then meets the full disk there.
    for (const Fault& fault : faults) {
        if (fault.step == step && seen >= fault.after) {
            return fault.error;
        }
    }
    return 0;
}

// -1 with errno set to the injected error, or what the plain call returns.
template <typename Call>
auto unless(std::string_view step, Call&& plain) -> decltype(plain())
{
    // The -1 converts to the plain call's own return type, int or long, so one template serves the
    // calls that return a status and those that return a byte count.
    if (const int error = injected(step); error != 0) {
        errno = error;
        return -1;
    }
    // The syscall function sets errno itself on failure, so a real error reaches the caller just
    // as it would from the C library's wrapper.
    return plain();
}

// Reads the optional mode only when the flags say that the caller passed one, since reading an
// absent variadic argument is undefined. O_TMPFILE is compared whole because it contains the
// O_DIRECTORY bit: a plain test for a shared bit would take opening a folder for making an
// anonymous file.
mode_t modeArgument(int flags, va_list args)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    // O_DIRECTORY tells the two uses of open apart, so a test can refuse the folder and leave the
    // target's own open alone. The system call is made directly: going through openat below would
    // count it as a second step.
    return unless((flags & O_DIRECTORY) != 0 ? "open the folder" : "open the target",
                  [&] { return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode)); });
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    // Here the flags name the step. Failing the first one with EOPNOTSUPP sends the code under
    // test to the second, which is how the cases with `named` reach the hidden file.
    const char* step = (flags & O_TMPFILE) == O_TMPFILE ? "make the anonymous file"
                       : (flags & O_CREAT) != 0         ? "make the hidden file"
                                                        : "openat";
    return unless(step, [&] { return static_cast<int>(syscall(SYS_openat, folder, path, flags, mode)); });
}

ssize_t readlink(const char* path, char* buffer, size_t size)
{
    return unless("read the descriptor's path", [&] { return syscall(SYS_readlink, path, buffer, size); });
}

int fstat(int fd, struct stat* status)
{
    return unless("fstat", [&] { return static_cast<int>(syscall(SYS_fstat, fd, status)); });
}

int fstatat(int folder, const char* path, struct stat* status, int flags)
{
    // SYS_newfstatat is the name 64-bit systems give to the call behind fstatat.
    return unless("look up the name",
                  [&] { return static_cast<int>(syscall(SYS_newfstatat, folder, path, status, flags)); });
}

int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* status)
{
    return unless("statx", [&] { return static_cast<int>(syscall(SYS_statx, folder, path, flags, mask, status)); });
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    // The kernel takes a single word after the request, so it is passed on as a pointer whatever
    // the request makes of it.
    void* argument = va_arg(args, void*);
    va_end(args);
    return unless("ioctl", [&] { return static_cast<int>(syscall(SYS_ioctl, fd, request, argument)); });
}

int fchown(int fd, uid_t owner, gid_t group)
{
    return unless("give the owner", [&] { return static_cast<int>(syscall(SYS_fchown, fd, owner, group)); });
}

int fchmod(int fd, mode_t mode)
{
    return unless("set the mode", [&] { return static_cast<int>(syscall(SYS_fchmod, fd, mode)); });
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size)
{
    return unless("read the ACL", [&] { return syscall(SYS_fgetxattr, fd, name, value, size); });
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    return unless("copy the ACL",
                  [&] { return static_cast<int>(syscall(SYS_fsetxattr, fd, name, value, size, flags)); });
}

int fremovexattr(int fd, const char* name)
{
    return unless("remove the ACL", [&] { return static_cast<int>(syscall(SYS_fremovexattr, fd, name)); });
}

ssize_t write(int fd, const void* bytes, size_t count)
{
    return unless("write", [&] { return syscall(SYS_write, fd, bytes, count); });
}

int fsync(int fd)
{
    return unless("flush", [&] { return static_cast<int>(syscall(SYS_fsync, fd)); });
}

int ftruncate(int fd, off_t length)
{
    return unless("truncate", [&] { return static_cast<int>(syscall(SYS_ftruncate, fd, length)); });
}

ssize_t copy_file_range(int from, off_t* fromOffset, int to, off_t* toOffset, size_t count, unsigned int flags)
{
    // The offset pointers go to the kernel unchanged, so it advances the caller's offsets, or the
    // descriptors' own where a pointer is null, as the wrapper would.
    return unless("copy", [&] { return syscall(SYS_copy_file_range, from, fromOffset, to, toOffset, count, flags); });
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    return unless("link", [&] { return static_cast<int>(syscall(SYS_linkat, fromFolder, from, toFolder, to, flags)); });
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    return unless("rename", [&] { return static_cast<int>(syscall(SYS_renameat, fromFolder, from, toFolder, to)); });
}

int unlinkat(int folder, const char* path, int flags)
{
    return unless("unlink", [&] { return static_cast<int>(syscall(SYS_unlinkat, folder, path, flags)); });
}

} // extern "C"

namespace {

// The descriptor that the listing itself holds open is counted too. That does not matter, as the
// test compares two counts taken in the same way.
std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

} // namespace

// Each case sets up the target afresh, arms its faults, stores one image, disarms, and then
// compares the folder, the file and the reported error with what the row says.
TEST(BmpStoreFaults, EveryStepOfTheReplacementFailsWithoutHarm)
{
    // What stands at the path before the store: a file of the test's own user, the same with an
    // ACL that names user 65534, a file owned by 65534, or nothing.
    enum class Target { existing, withAcl, othersFile, none };
    enum class Then {
        fails,     // with the injected error; the old file as it was, nothing left
        inPlace,   // written into the old file itself
        replaced,  // a new file took the name
    };
    struct Case {
        const char* name;
        Target target;
        // For a case that fails, the last entry's error is the one store has to report. A fault
        // that merely steers the route, such as `named`, therefore goes first.
        std::vector<Fault> faults;
        Then then;
        // Looked at for cases that fail; for the other outcomes its value is not checked.
        bool atOpen;  // "Failed to open an optput file.", else "Failed to write the BMP file."
    };
    // Where no anonymous file can be made, as without O_TMPFILE.
    const Fault named{"make the anonymous file", EOPNOTSUPP};
    // Where a step appears with a count of 1, its first call belongs to opening the output and
    // succeeds. The repeat comes after the rows, so the same error is then expected as a failed
    // write instead of a failed open.
    const std::vector<Case> cases = {
        {"no descriptor left for the folder", Target::existing, {{"open the folder", EMFILE}}, Then::fails, true},
        {"no descriptor left in the system", Target::existing, {{"open the folder", ENFILE}}, Then::fails, true},
        {"no memory to open the folder", Target::existing, {{"open the folder", ENOMEM}}, Then::fails, true},
        {"no memory to read the path", Target::existing, {{"read the descriptor's path", ENOMEM}}, Then::fails,
         true},
        {"an I/O error looking up the name", Target::existing, {{"look up the name", EIO}}, Then::fails, true},
        {"no inode for the anonymous file", Target::existing, {{"make the anonymous file", ENOSPC}}, Then::fails,
         true},
        {"no quota for the anonymous file", Target::existing, {{"make the anonymous file", EDQUOT}}, Then::fails,
         true},
        {"no inode for the hidden file", Target::existing, {named, {"make the hidden file", ENOSPC}}, Then::fails,
         true},
        {"no memory to give the owner", Target::othersFile, {{"give the owner", ENOMEM}}, Then::fails, true},
        {"an I/O error reading the ACL", Target::withAcl, {{"read the ACL", EIO}}, Then::fails, true},
        {"no room to copy the ACL", Target::withAcl, {{"copy the ACL", ENOSPC}}, Then::fails, true},
        {"no quota to copy the ACL", Target::withAcl, {{"copy the ACL", EDQUOT}}, Then::fails, true},
        {"no room to copy the ACL to the hidden file", Target::withAcl, {named, {"copy the ACL", ENOSPC}},
         Then::fails, true},
        {"an I/O error removing an inherited ACL", Target::existing, {{"remove the ACL", EIO}}, Then::fails, true},
        {"an I/O error narrowing the mode", Target::existing, {named, {"set the mode", EIO}}, Then::fails, true},
        {"a full disk while writing", Target::existing, {{"write", ENOSPC}}, Then::fails, false},
        {"a full disk while writing the hidden file", Target::existing, {named, {"write", ENOSPC}}, Then::fails,
         false},
        {"a full disk while writing a new file", Target::none, {{"write", ENOSPC}}, Then::fails, false},
        {"an I/O error flushing the data", Target::existing, {{"flush", EIO}}, Then::fails, false},
        {"an I/O error flushing the hidden file", Target::existing, {named, {"flush", EIO}}, Then::fails, false},
        {"an I/O error reading the target again", Target::existing, {{"look up the name", EIO, 1}}, Then::fails,
         false},
        {"an I/O error setting the final mode", Target::existing, {{"set the mode", EIO, 1}}, Then::fails, false},
        {"no room for the ACL at the end", Target::withAcl, {{"copy the ACL", ENOSPC, 1}}, Then::fails, false},
        {"no room to link the new file in", Target::existing, {{"link", ENOSPC}}, Then::fails, false},
        {"an I/O error renaming over the target", Target::existing, {{"rename", EIO}}, Then::fails, false},
        {"a busy target when renaming the hidden file", Target::existing, {named, {"rename", EBUSY}}, Then::fails,
         false},
        {"an I/O error renaming over a new file's empty file", Target::none, {{"rename", EIO}}, Then::fails, false},
        // Permission refusals: a replacement would change who may read the
        // file, or cannot be made; a plain open writes the file itself.
        {"the owner may not be given", Target::othersFile, {{"give the owner", EPERM}}, Then::inPlace, true},
        {"the ACL may not be copied", Target::withAcl, {{"copy the ACL", EPERM}}, Then::inPlace, true},
        {"the folder may not be read", Target::existing, {{"open the folder", EACCES}}, Then::inPlace, true},
        {"the folder takes no new file", Target::existing, {{"make the anonymous file", EACCES}}, Then::inPlace,
         true},
        {"the ACL may not be copied at the end, and no copy_file_range", Target::withAcl,
         {{"copy the ACL", EPERM, 1}, {"copy", EXDEV}}, Then::inPlace, false},
        {"the ACL may not be copied at the end", Target::withAcl, {{"copy the ACL", EPERM, 1}}, Then::inPlace,
         false},
        // A file system without ACLs, where the target has none to keep.
        {"no ACLs on the file system", Target::existing, {{"remove the ACL", EOPNOTSUPP}}, Then::replaced, true},
    };
    // One folder serves all the cases, so a file left behind by any of them shows up in the list
    // of names.
    bmptest::TempDir dir;
    const fs::path path = dir.path() / "old.bmp";
    const Bytes old = bmptest::pattern(1000, 99);
    const Bytes rows = bmptest::pattern(40 * 30 * 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a new file also drops the owner, ACL and contents that an earlier case may
        // have left on it.
        fs::remove(path);
        if (c.target != Target::none) {
            dir.write("old.bmp", old);
            // 0640 differs both from a private 0600 and from the 0644 that a plain create gives
            // under the usual umask of 022, so a mode that was not carried over shows.
            ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        }
        if (c.target == Target::othersFile) {
            // Giving a file away needs privilege; without it the test ends here with a failure.
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        if (c.target == Target::withAcl) {
            const std::string acl = bmptest::aclWithReader(65534);
            // A file system without ACLs skips the rest of the test, including the cases still to
            // come, and not just this row.
            if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
                GTEST_SKIP() << "no ACLs on the test folder's file system";
            }
        }
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before) == 0, c.target != Target::none);
        // Taken before the store and compared while `bmp` is still alive, so a descriptor that the
        // object kept open would count as left open.
        const std::size_t descriptors = openDescriptors();

        Bmp bmp;
        faults = c.faults;
        counts.clear();
        armed = true;
        const bool stored = bmp.store(path.c_str(), 40, 30, 3, rows.data(), rows.size());
        // Disarmed at once, so that the checks below see the real file system.
        armed = false;

        struct stat after {};
        const bool exists = ::stat(path.c_str(), &after) == 0;
        EXPECT_EQ(openDescriptors(), descriptors) << "a descriptor is left open";
        if (c.then == Then::fails) {
            EXPECT_FALSE(stored);
            EXPECT_EQ(bmp.errorText(), c.atOpen ? "Failed to open an optput file." : "Failed to write the BMP file.");
            EXPECT_EQ(bmp.systemError(), std::error_code(c.faults.back().error, std::system_category()))
                << bmp.systemError().message();
            // With no target beforehand the folder has to be empty again, so the empty file that
            // held the new name must be gone as well.
            EXPECT_EQ(namesIn(dir.path()),
                      c.target == Target::none ? std::vector<std::string>{} : std::vector<std::string>{"old.bmp"});
            if (c.target != Target::none) {
                EXPECT_EQ(readFile(path), old);
                // Equal contents could also come from a rewritten copy; the same inode shows that
                // the old file itself stayed in place.
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode, before.st_mode);
            }
            continue;
        }
        EXPECT_TRUE(stored) << bmp.errorText();
        ASSERT_TRUE(exists);
        EXPECT_EQ(readFile(path), expectedFile(40, 30, 3, rows));
        // The old file still exists while its replacement is made, so the two cannot share an
        // inode number, and comparing the numbers tells the two outcomes apart.
        EXPECT_EQ(after.st_ino == before.st_ino, c.then == Then::inPlace);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"old.bmp"});
    }
}

// Drives open, write and commit without the BMP code, once for each route and both with and
// without a file already at the path.
TEST(OutputFileSink, ReplacesTheTargetWithTheBytesWrittenByTheRouteItNames)
{
    using imagecodec::detail::OutputFile;
    using Route = OutputFile::Route;
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        Route route;
    };
    // The first row injects nothing, so it needs a test folder whose file system supports
    // O_TMPFILE.
    const std::vector<Case> cases = {
        {"anonymous", {}, Route::anonymous},
        {"without anonymous files", {{"make the anonymous file", EOPNOTSUPP}}, Route::named},
        {"in a folder that cannot be read", {{"open the folder", EACCES}}, Route::inPlace},
    };
    // Any bytes, in pieces of every size, empty ones too.
    const Bytes bytes = bmptest::pattern(100000, 5);
    bmptest::TempDir dir;
    const fs::path path = dir.path() / "file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(existing ? "replacing" : "creating");
            fs::remove(path);
            if (existing) {
                dir.write("file", Bytes(10, 0xEE));
            }
            OutputFile file;
            faults = c.faults;
            counts.clear();
            armed = true;
            const bool opened = file.open(path.c_str());
            // The faults cover open alone. The route has to be settled by then, and writing and
            // committing run on the plain system calls.
            armed = false;
            ASSERT_TRUE(opened) << file.error().message();
            EXPECT_EQ(file.route(), c.route);
            std::size_t at = 0;
            // The pieces are 0, 1, 4, 13, 40 and so on up to 29524, which makes 44281 bytes; the
            // last is cut to the 55719 that remain. The empty first piece moves nothing, but the
            // next size is 1, so the loop goes on.
            for (std::size_t piece = 0; at < bytes.size(); piece = piece * 3 + 1) {
                const std::size_t count = std::min(piece, bytes.size() - at);
                ASSERT_TRUE(file.write(bytes.data() + at, count));
                at += count;
            }
            ASSERT_TRUE(file.commit()) << file.error().message();
            // Read while `file` still exists, so the contents must be in place after commit itself
            // and cannot depend on the destructor.
            EXPECT_EQ(readFile(path), bytes);
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file"});
        }
    }
}
