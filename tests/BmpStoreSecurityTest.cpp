// store in a folder shared with another user, and under real limits and
// signals. The other user is "nobody" (65534), switched to with setpriv by
// the test, which runs as root; store runs in the test or, where it must be
// limited, killed or run as that user, in the store tool.
#include "BmpBuilder.h"
#include "ChildRun.h"
#include "StoreTestFiles.h"
#include "imagecodec/Bmp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using bmptest::aclWithReader;
using bmptest::Bytes;
using bmptest::expectedFile;
using bmptest::namesIn;
using bmptest::readFile;
using imagecodec::Bmp;
using imagecodec::BmpError;

namespace {

// The setpriv arguments below spell out this number and the group's as text, so a change here has
// to be made there too.
constexpr uid_t kNobody = 65534;
constexpr gid_t kUsers = 100;
const std::string kTool = IMAGECODEC_STORE_TOOL;

using bmptest::Child;
using bmptest::ChildResult;

// A program, for a Child: its output on a pipe, and SIGXFSZ at its default
// action unless `ignoreFileSizeSignal` (an ignored signal stays ignored
// across exec).
std::function<long()> program(const std::vector<std::string>& argv)
{
    // The lambda keeps its own copy of the arguments, so the returned function stays usable after
    // the caller's vector is gone.
    return [argv]() -> long { bmptest::execProgram(argv); };
}

bmptest::ChildOptions programOptions(bool ignoreFileSizeSignal = false)
{
    return {.captureOutput = true, .ignoreFileSizeSignal = ignoreFileSizeSignal};
}

// Waits for the program; returns its result and, in `output`, what it
// printed.
ChildResult finish(Child& child, std::string* output = nullptr)
{
    ChildResult result = child.finish();
    if (output != nullptr) {
        *output = result.output;
    }
    return result;
}

ChildResult run(const std::vector<std::string>& argv, std::string* output = nullptr, bool ignoreFileSizeSignal = false)
{
    Child child(program(argv), programOptions(ignoreFileSizeSignal));
    return finish(child, output);
}

bool exitedWith(const ChildResult& result, int code)
{
    // All three are needed: a program that a signal ended, or that did not finish, must not pass
    // for one that exited with the code.
    return result.finished && result.signal == 0 && result.status == code;
}

// The last two are both user 65534; memberOfUsers also has group 100 as a supplementary group.
// Root's commands run as they are, without setpriv.
enum class Caller { root, nobody, memberOfUsers };

// `argv` as run by `caller`.
std::vector<std::string> as(Caller caller, std::vector<std::string> argv)
{
    if (caller != Caller::root) {
        // Root's own supplementary groups have to go, or the command could gain access through
        // them. For nobody, "cat f" becomes "setpriv --reuid=65534 --regid=65534 --clear-groups
        // cat f".
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534",
                                   caller == Caller::memberOfUsers ? "--groups=100" : "--clear-groups"});
    }
    return argv;
}

// The store tool's command line, and what it reports.
std::vector<std::string> storeCommand(const fs::path& path, int width, int height, int bytesPerPixel)
{
    // The subcommand has to stay at index 1: tests overwrite that element with "store-named" to
    // run the tool without O_TMPFILE.
    return {kTool, "store", path.string(), std::to_string(width), std::to_string(height),
            std::to_string(bytesPerPixel)};
}

struct ToolOutcome {
    // Empty output leaves both fields at -1, which is no errno value, so a tool that printed
    // nothing does not look like one that reported success.
    int error = -1;   // BmpError
    int system = -1;  // errno
};

ToolOutcome parseOutcome(const std::string& output)
{
    ToolOutcome outcome;
    std::istringstream(output) >> outcome.error >> outcome.system;
    return outcome;
}

// The rows the store tool writes.
Bytes toolRows(int width, int height, int bytesPerPixel)
{
    // Has to produce the same bytes as the tool does for the same size, since the tests compare
    // its files with these. The product is taken in int; the largest image here, 6000 x 3000 x 3,
    // makes 54,000,000.
    return bmptest::pattern(static_cast<std::size_t>(width * height * bytesPerPixel));
}

bool canSwitchUsers()
{
    // Being root is not enough, as setpriv may be absent or refused, so a harmless command is
    // really run as the other user.
    return ::geteuid() == 0 && exitedWith(run(as(Caller::nobody, {"true"})), 0);
}

struct stat statusOf(const fs::path& path)
{
    // A link at the path is reported as itself and not followed. On failure the zeroed status is
    // returned and the test goes on, marked as failed.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// A folder that every user may write in, with the sticky bit, as /tmp, inside
// a fresh folder that every user may pass.
struct SharedFolder : ::testing::Test {
    bmptest::TempDir dir;
    // Built from `dir`, which therefore has to be declared before it.
    fs::path shared = dir.path() / "shared";

    void SetUp() override
    {
        // Skipping in SetUp keeps the test's body from running at all.
        if (!canSwitchUsers()) {
            GTEST_SKIP() << "needs root and setpriv to act as user 65534";
        }
        fs::permissions(dir.path(), fs::perms(0755));
        fs::create_directory(shared);
        // Set in a step of its own, because the mode that creating a folder gives is cut by the
        // umask, while this call sets the bits exactly.
        fs::permissions(shared, fs::perms(01777));
    }

    fs::path at(const std::string& name) const { return shared / name; }

    void writeOwned(const fs::path& path, const Bytes& bytes, uid_t uid, gid_t gid, mode_t mode) const
    {
        // The write helper takes a name relative to the outer folder, so the path has to lie
        // inside it.
        dir.write(fs::relative(path, dir.path()).string(), bytes);
        // The owner is set before the mode, because changing the owner clears the set-user-ID bit:
        // in the other order a file meant to be 04755 would end up as 0755.
        ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
};

using BmpStoreShared = SharedFolder;

// While `child` writes into `folder`, the file it writes that is not
// `target`, once it has passed 1 MiB; nothing if the child ends first.
std::optional<fs::path> unfinishedFile(pid_t child, const fs::path& folder, ino_t target)
{
    // The child's open descriptors are searched, not the folder, since an anonymous file has no
    // name there to find.
    const fs::path fds = "/proc/" + std::to_string(child) + "/fd";
    // The links under /proc show resolved paths, so the folder is resolved too. The closing slash
    // keeps a neighbour whose name merely starts the same, such as "shared2" beside "shared", from
    // matching.
    const std::string prefix = fs::canonical(folder).string() + "/";
    // A child that hangs without writing ends the search after a minute instead of blocking the
    // test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fds, error)) {
            std::error_code linkError;
            const std::string leadsTo = fs::read_symlink(entry.path(), linkError).string();
            struct stat status {};
            // Looking at the /proc entry reaches the open file itself, even one without a name.
            // Past 1,048,576 bytes the write is surely under way, and of a 54,000,000-byte image
            // most is still to come. No file has inode 0, so a caller without a target passes 0 to
            // exclude nothing.
            if (!linkError && leadsTo.rfind(prefix, 0) == 0 && ::stat(entry.path().c_str(), &status) == 0 &&
                S_ISREG(status.st_mode) && status.st_ino != target && status.st_size > (1 << 20)) {
                // This path leads to the file only while the child keeps the descriptor open, so a
                // caller has to use it before the child finishes.
                return entry.path();
            }
        }
        if (error) {
            return std::nullopt;  // the child has ended
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
}

// Sets a kernel setting for the lifetime of the object and then puts the
// old value back.
class KernelSetting {
public:
    KernelSetting(const char* path, const std::string& value) : path_(path)
    {
        // Reads a single word, which suits settings that hold one value. Each stream here is a
        // temporary that closes at the end of its statement, so the new value has reached the
        // kernel before it is read back.
        std::ifstream(path_) >> old_;
        std::ofstream(path_) << value;
        std::string now;
        std::ifstream(path_) >> now;
        // A write that is refused raises no error here, so success is judged by reading the value
        // back. Callers check set() and skip their test when it is false.
        set_ = !old_.empty() && now == value;
    }
    // A copy would put the old value back when it was destroyed, while the original still relied
    // on the new one.
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;
    ~KernelSetting()
    {
        // Runs on every way out of a test, skips and failed assertions included, since those
        // return from the function. If the old value could not be read, there is nothing to put
        // back.
        if (!old_.empty()) {
            std::ofstream(path_) << old_;
        }
    }
    bool set() const { return set_; }

private:
    std::string path_;
    std::string old_;
    bool set_ = false;
};

} // namespace

// Checks privacy in two ways: first with another user racing 300 small replacements, then by
// looking at the unfinished file of one large replacement.
TEST_F(BmpStoreShared, NoOtherUserCanOpenTheNewContentOfAPrivateFile)
{
    const Bytes rows = bmptest::pattern(64 * 64 * 3);
    const fs::path secret = at("secret.bmp");
    writeOwned(secret, Bytes(100, 0xEE), 0, 0, 0600);

    // Another user watches the folder and tries to open every name that
    // appears in it, while the private file is replaced again and again.
    // A umask of 0 would leave any file created with 0666 open to all.
    Child watcher(program(as(Caller::nobody, {kTool, "watch", shared.string()})), programOptions());
    char ready[6] = {};
    // Waits for the tool's six-byte message, so that the watch is running before the first store
    // and no replacement goes unobserved.
    ASSERT_EQ(::read(watcher.output(), ready, sizeof ready), 6);
    // The umask belongs to the whole process and passes to children, so it is put back right after
    // the loop, before the large writer is started.
    const mode_t savedMask = ::umask(0);
    Bmp bmp;
    int stored = 0;
    for (int round = 0; round < 300; ++round) {
        // Successes are counted and checked later. A fatal assertion inside the loop would leave
        // with the umask still at 0 and the watcher not told to stop.
        stored += bmp.store(secret.c_str(), 64, 64, 3, rows.data(), rows.size()) ? 1 : 0;
    }
    ::umask(savedMask);
    // Created after the last store, as the sign for the watcher to end and print its result. It is
    // removed below because the later check expects the private file alone in the folder.
    std::ofstream(at("done")).put('x');
    std::string opened;
    EXPECT_TRUE(exitedWith(finish(watcher, &opened), 0));
    EXPECT_EQ(stored, 300);
    EXPECT_EQ(opened, "0\n") << "names the other user could open, after their count";
    fs::remove(at("done"));

    // While a large replacement is written, its content is in a file
    // without a name that only its owner may open, and the folder shows
    // the old file alone.
    const ino_t old = statusOf(secret).st_ino;
    // 54,000,000 bytes of rows take long enough to write for the unfinished file to be caught in
    // the act.
    Child writer(program(storeCommand(secret, 6000, 3000, 3)), programOptions());
    const std::optional<fs::path> unfinished = unfinishedFile(writer.pid(), shared, old);
    ASSERT_TRUE(unfinished.has_value()) << "the write ended before it could be seen";
    struct stat status {};
    ASSERT_EQ(::stat(unfinished->c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 0U) << "the unfinished file has a name";
    EXPECT_EQ(status.st_mode & 077, 0U);
    EXPECT_EQ(namesIn(shared), std::vector<std::string>{"secret.bmp"});
    EXPECT_TRUE(exitedWith(finish(writer), 0));
    EXPECT_EQ(statusOf(secret).st_mode & 07777, 0600U);
    EXPECT_EQ(readFile(secret), expectedFile(6000, 3000, 3, toolRows(6000, 3000, 3)));
}

TEST_F(BmpStoreShared, WithoutAnonymousFilesTheNamedFileStaysPrivateUntilComplete)
{
    std::vector<std::string> probe = storeCommand(at("probe.bmp"), 1, 1, 1);
    // Tries the tool's variant without anonymous files on a one-pixel image first. If that cannot
    // run here, the test is skipped and does not fail for an unrelated reason.
    probe[1] = "store-named";
    if (!exitedWith(run(probe), 0)) {
        GTEST_SKIP() << "cannot refuse O_TMPFILE to the store tool";
    }
    fs::remove(at("probe.bmp"));
    const fs::path image = at("image.bmp");
    // The target is open to its group and readable by others, so the private mode checked during
    // the write and the 0664 checked at the end are clearly different states.
    writeOwned(image, Bytes(100, 0xEE), 0, kUsers, 0664);
    const ino_t old = statusOf(image).st_ino;
    std::vector<std::string> command = storeCommand(image, 6000, 3000, 3);
    command[1] = "store-named";
    Child writer(program(command), programOptions());
    const std::optional<fs::path> unfinished = unfinishedFile(writer.pid(), shared, old);
    ASSERT_TRUE(unfinished.has_value()) << "the write ended before it could be seen";
    struct stat status {};
    ASSERT_EQ(::stat(unfinished->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 077, 0U) << "the unfinished file is open to others";
    const std::vector<std::string> names = namesIn(shared);
    ASSERT_EQ(names.size(), 2U);
    // The hidden name carries the target's name plus a suffix. It is expected first because '.'
    // sorts before 'i'.
    EXPECT_EQ(names[0].rfind(".image.bmp.", 0), 0U) << names[0];
    EXPECT_EQ(names[1], "image.bmp");
    EXPECT_TRUE(exitedWith(finish(writer), 0));

    const struct stat after = statusOf(image);
    EXPECT_EQ(after.st_mode & 07777, 0664U);
    EXPECT_EQ(after.st_gid, kUsers);
    EXPECT_EQ(readFile(image), expectedFile(6000, 3000, 3, toolRows(6000, 3000, 3)));
    EXPECT_EQ(namesIn(shared), std::vector<std::string>{"image.bmp"});
}

// For each row a plain open asks the kernel what it does with the link, and store then has to
// follow or refuse it in the same way.
TEST_F(BmpStoreShared, FollowsALinkExactlyWhereAPlainOpenDoes)
{
    KernelSetting protectedLinks("/proc/sys/fs/protected_symlinks", "1");
    if (!protectedLinks.set()) {
        GTEST_SKIP() << "cannot turn on fs.protected_symlinks";
    }
    const Bytes important = bmptest::pattern(50, 3);
    fs::create_directory(dir.path() / "victim");
    const fs::path victim = dir.path() / "victim/important.txt";
    fs::create_directory(dir.path() / "nobodys");
    // Owner of both the folder and the link planted in it, user 65534 meets the kernel's exception
    // for links that belong to the owner of a sticky folder.
    ASSERT_EQ(::chown((dir.path() / "nobodys").c_str(), kNobody, kNobody), 0);
    fs::permissions(dir.path() / "nobodys", fs::perms(01777));
    fs::create_directory(dir.path() / "open");
    fs::permissions(dir.path() / "open", fs::perms(0777));
    struct Case {
        const char* name;
        const char* folder;
        Caller planter;
        bool followed;
    };
    const std::vector<Case> cases = {
        {"planted by another user in a sticky shared folder", "shared", Caller::nobody, false},
        {"the caller's own link in a sticky shared folder", "shared", Caller::root, true},
        {"the link of the folder's owner", "nobodys", Caller::nobody, true},
        {"planted in a shared folder without the sticky bit", "open", Caller::nobody, true},
    };
    const Bytes rows = bmptest::pattern(2 * 2 * 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each row, because a link that is followed has its target overwritten.
        dir.write("victim/important.txt", important);
        const fs::path link = dir.path() / c.folder / "out.bmp";
        // The link is made by the planter's own process, since the kernel's rule looks at who owns
        // the link.
        ASSERT_TRUE(exitedWith(run(as(c.planter, {"ln", "-s", victim.string(), link.string()})), 0));

        // Without O_TRUNC the probe leaves the contents alone, so the later check of the victim
        // still shows what store did.
        const int plain = ::open(link.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        // Saved at once, before close or a library call can change errno. A refused store has to
        // report this same error.
        const int plainError = errno;
        if (plain >= 0) {
            ::close(plain);
        }
        ASSERT_EQ(plain >= 0, c.followed) << "the kernel's own rule differs from this table";
        Bmp bmp;
        const bool stored = bmp.store(link.c_str(), 2, 2, 3, rows.data(), rows.size());
        EXPECT_EQ(stored, c.followed);
        if (c.followed) {
            EXPECT_EQ(readFile(victim), expectedFile(2, 2, 3, rows));
        } else {
            EXPECT_EQ(bmp.errorText(), "Failed to open an optput file.");
            EXPECT_EQ(bmp.systemError(), std::error_code(plainError, std::system_category()));
            EXPECT_EQ(readFile(victim), important);
        }
        // The link has to survive: a replacement belongs at the name the link leads to, and
        // renaming over the link would turn it into a regular file.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(namesIn(dir.path() / "victim"), std::vector<std::string>{"important.txt"});
        EXPECT_EQ(namesIn(dir.path() / c.folder), std::vector<std::string>{"out.bmp"});
        fs::remove(link);
    }
}

TEST_F(BmpStoreShared, WritesAnotherUsersFileExactlyWhereAPlainCreateDoes)
{
    KernelSetting protectedFiles("/proc/sys/fs/protected_regular", "1");
    // With this setting the kernel refuses an open with O_CREAT of another user's file in a sticky
    // folder open to all, unless the folder's owner owns the file. It applies to root too, which
    // is what the test runs as.
    if (!protectedFiles.set()) {
        GTEST_SKIP() << "cannot turn on fs.protected_regular";
    }
    fs::create_directory(dir.path() / "nobodys");
    ASSERT_EQ(::chown((dir.path() / "nobodys").c_str(), kNobody, kNobody), 0);
    fs::permissions(dir.path() / "nobodys", fs::perms(01777));
    struct Case {
        const char* name;
        const char* folder;
        bool written;
    };
    const std::vector<Case> cases = {
        {"another user's file in a sticky shared folder", "shared", false},
        {"the folder owner's file in a sticky shared folder", "nobodys", true},
    };
    const Bytes old = bmptest::pattern(50, 3);
    const Bytes rows = bmptest::pattern(2 * 2 * 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / c.folder / "planted.bmp";
        // Mode 0666 would let anyone write, so a refusal comes from the kernel setting and not
        // from the file's permission bits.
        writeOwned(path, old, kNobody, kNobody, 0666);
        const int plain = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (plain >= 0) {
            ::close(plain);
        }
        ASSERT_EQ(plain >= 0, c.written) << "the kernel's own rule differs from this table";
        Bmp bmp;
        EXPECT_EQ(bmp.store(path.c_str(), 2, 2, 3, rows.data(), rows.size()), c.written);
        EXPECT_EQ(readFile(path), c.written ? expectedFile(2, 2, 3, rows) : old);
        if (!c.written) {
            EXPECT_EQ(bmp.systemError(), std::errc::permission_denied);
        }
        EXPECT_EQ(statusOf(path).st_uid, kNobody);
        EXPECT_EQ(namesIn(dir.path() / c.folder), std::vector<std::string>{"planted.bmp"});
    }
}

TEST_F(BmpStoreShared, ReplacementKeepsOwnerGroupModeAndLinks)
{
    // A replacement is right only when the new file can have the same owner, group, mode and
    // links. The last field says whether the inode must stay, as it does when the caller cannot
    // give the file to its owner or when a second name shares it.
    struct Case {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool secondLink;
        Caller caller;
        bool inPlace;  // false: a new file took the name
    };
    const std::vector<Case> cases = {
        {"a member of its group writes root:users 2660", 0, kUsers, 02660, false, Caller::memberOfUsers, true},
        {"root replaces root:users 2660", 0, kUsers, 02660, false, Caller::root, false},
        {"root replaces another user's file", kNobody, kUsers, 0640, false, Caller::root, false},
        {"root writes a file with a second link", 0, 0, 0644, true, Caller::root, true},
        {"another user writes root's file", 0, 0, 0666, false, Caller::nobody, true},
        {"a user replaces its own file", kNobody, kNobody, 0600, false, Caller::nobody, false},
        {"a user replaces its own set-user-ID file", kNobody, kNobody, 04755, false, Caller::nobody, false},
    };
    const Bytes expected = expectedFile(40, 30, 3, toolRows(40, 30, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = at("image.bmp");
        // The old contents are longer than the new ones, 10000 bytes against 3600 bytes of rows
        // plus headers, so a write in place that did not cut off the remainder would be noticed.
        writeOwned(image, Bytes(10000, 0xEE), c.uid, c.gid, c.mode);
        std::vector<std::string> names = {"image.bmp"};
        if (c.secondLink) {
            fs::create_hard_link(image, at("second.bmp"));
            // Added in sorted order, as the list is compared directly with the names found in the
            // folder.
            names.emplace_back("second.bmp");
        }
        const struct stat before = statusOf(image);
        std::string output;
        EXPECT_TRUE(exitedWith(run(as(c.caller, storeCommand(image, 40, 30, 3)), &output), 0)) << output;

        const struct stat after = statusOf(image);
        EXPECT_EQ(after.st_uid, c.uid);
        EXPECT_EQ(after.st_gid, c.gid);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        // Compared as an equivalence, so a row fails both when a file was replaced that should
        // have been written in place and the other way round.
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
        EXPECT_EQ(readFile(image), expected);
        if (c.secondLink) {
            EXPECT_EQ(readFile(at("second.bmp")), expected);
        }
        EXPECT_EQ(namesIn(shared), names);
        for (const std::string& name : names) {
            fs::remove(at(name));
        }
    }
}

TEST_F(BmpStoreShared, ChangesMadeWhileTheRowsAreWrittenAreKept)
{
    const std::string acl = aclWithReader(kNobody);
    struct Case {
        const char* name;
        // Runs in the test's process while the writer is stopped part-way through its rows, and
        // changes the target by its name.
        std::function<bool(const fs::path&)> change;  // true once made
        uid_t uid;
        mode_t mode;
        bool otherMayRead;  // user 65534
        bool secondLink;
    };
    const std::vector<Case> cases = {
        {"made private", [](const fs::path& path) { return ::chmod(path.c_str(), 0600) == 0; }, 0, 0600, false, false},
        {"an ACL entry for another user",
         [&acl](const fs::path& path) {
             return ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
         },
         0, 0640, true, false},
        {"handed to another user", [](const fs::path& path) { return ::chown(path.c_str(), kNobody, kNobody) == 0; }, kNobody,
         0640, true, false},
        {"a second link", [this](const fs::path& path) { return ::link(path.c_str(), at("second.bmp").c_str()) == 0; }, 0, 0640,
         false, true},
    };
    const Bytes expected = expectedFile(4000, 1500, 3, toolRows(4000, 1500, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = at("image.bmp");
        writeOwned(image, Bytes(100, 0xEE), 0, 0, 0640);
        // The writer is held still while the file changes under it.
        Child writer(program(storeCommand(image, 4000, 1500, 3)), programOptions());
        // Neither this nor `changed` is asserted until the writer has been resumed and has
        // finished, since leaving the test here could leave a stopped child behind.
        const bool seen = unfinishedFile(writer.pid(), shared, statusOf(image).st_ino).has_value();
        ::kill(writer.pid(), SIGSTOP);
        const bool changed = c.change(image);
        ::kill(writer.pid(), SIGCONT);
        std::string output;
        EXPECT_TRUE(exitedWith(finish(writer, &output), 0)) << output;
        ASSERT_TRUE(seen) << "the write ended before it could be seen";
        ASSERT_TRUE(changed);

        const struct stat after = statusOf(image);
        EXPECT_EQ(after.st_uid, c.uid);
        // With an ACL on the file, the group bits of the mode show the ACL's mask. That is why the
        // ACL row can expect 0640 although user 65534 may read.
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_nlink, c.secondLink ? 2U : 1U);
        EXPECT_EQ(readFile(image), expected);
        if (c.secondLink) {
            // Once a second link has appeared, replacing the file would leave that name with the
            // old contents, so both names have to show the new image.
            EXPECT_EQ(readFile(at("second.bmp")), expected);
        }
        // Reading the file as the other user lets the kernel weigh owner, mode and ACL together,
        // which comparing the mode alone would not do.
        EXPECT_EQ(exitedWith(run(as(Caller::nobody, {"cat", image.string()})), 0), c.otherMayRead);
        EXPECT_EQ(namesIn(shared).size(), c.secondLink ? 2U : 1U);
        for (const std::string& name : namesIn(shared)) {
            fs::remove(at(name));
        }
    }
}

TEST_F(BmpStoreShared, ANewFilesNameStaysTakenWhileItIsWritten)
{
    const fs::path image = at("new.bmp");
    Child writer(program(as(Caller::nobody, storeCommand(image, 4000, 1500, 3))), programOptions());
    // There is no old file whose inode has to be left out, hence 0. The empty file that holds the
    // name stays below the size limit of the search.
    const bool seen = unfinishedFile(writer.pid(), shared, 0).has_value();
    ::kill(writer.pid(), SIGSTOP);
    // Another user in the sticky folder finds the name taken, as after a
    // plain create.
    const int planted = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Kept before close and kill can change errno. With O_EXCL the open fails with EEXIST whenever
    // the name is present, even for root, so the error shows that the name was taken.
    const int plantError = errno;
    if (planted >= 0) {
        ::close(planted);
    }
    ::kill(writer.pid(), SIGCONT);
    std::string output;
    EXPECT_TRUE(exitedWith(finish(writer, &output), 0)) << output;
    ASSERT_TRUE(seen) << "the write ended before it could be seen";
    EXPECT_LT(planted, 0) << "another user took the name";
    EXPECT_EQ(plantError, EEXIST);
    EXPECT_EQ(statusOf(image).st_uid, kNobody);
    EXPECT_EQ(readFile(image), expectedFile(4000, 1500, 3, toolRows(4000, 1500, 3)));
    EXPECT_EQ(namesIn(shared), std::vector<std::string>{"new.bmp"});
}

TEST_F(BmpStoreShared, WritesInPlaceWhereTheFolderCannotBeFound)
{
    const Bytes expected = expectedFile(40, 30, 3, toolRows(40, 30, 3));
    // A folder its user may write in but not read, with a file of the
    // user's own.
    {
        SCOPED_TRACE("a folder without read permission");
        const fs::path folder = dir.path() / "unreadable";
        fs::create_directory(folder);
        const fs::path image = folder / "image.bmp";
        writeOwned(image, Bytes(100, 0xEE), kNobody, kNobody, 0644);
        // 0333 allows entering the folder and making files in it but not opening it for reading,
        // so its user gets no descriptor for the folder. It is set after the image has been put
        // there.
        fs::permissions(folder, fs::perms(0333));
        const ino_t before = statusOf(image).st_ino;
        std::string output;
        EXPECT_TRUE(exitedWith(run(as(Caller::nobody, storeCommand(image, 40, 30, 3)), &output), 0)) << output;
        EXPECT_EQ(statusOf(image).st_ino, before);
        EXPECT_EQ(readFile(image), expected);
        fs::permissions(folder, fs::perms(0755));
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"image.bmp"});
    }
    // Without /proc, in a mount namespace of a child's own.
    {
        SCOPED_TRACE("no /proc");
        const fs::path image = at("image.bmp");
        writeOwned(image, Bytes(100, 0xEE), 0, 0, 0644);
        const ino_t before = statusOf(image).st_ino;
        // The child exits with 3 when /proc cannot be hidden, which skips the test, and with 1
        // when the store fails, which must not be mistaken for that. Using _exit keeps it from
        // running the destructors and exit handlers it inherited, among them the one for the
        // test's folder.
        const ChildResult status = bmptest::runInChild([&]() -> long {
            // The mounts are made private before /proc is detached; otherwise the unmount could
            // spread to the namespace the test itself runs in.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::umount2("/proc", MNT_DETACH) != 0) {
                ::_exit(3);
            }
            const Bytes rows = toolRows(40, 30, 3);
            Bmp bmp;
            ::_exit(bmp.store(image.c_str(), 40, 30, 3, rows.data(), rows.size()) ? 0 : 1);
        });
        if (exitedWith(status, 3)) {
            GTEST_SKIP() << "cannot hide /proc in a mount namespace";
        }
        EXPECT_TRUE(exitedWith(status, 0));
        EXPECT_EQ(statusOf(image).st_ino, before);
        EXPECT_EQ(readFile(image), expected);
    }
}

TEST_F(BmpStoreShared, ReplacementKeepsWhoMayReadByItsAcl)
{
    const fs::path folder = dir.path() / "acl";
    fs::create_directory(folder);
    const fs::path listed = folder / "listed.bmp";
    const fs::path unlisted = folder / "unlisted.bmp";
    writeOwned(listed, Bytes(100, 0xEE), 0, 0, 0640);
    writeOwned(unlisted, Bytes(100, 0xEE), 0, 0, 0640);
    const std::string acl = aclWithReader(kNobody);
    // The listed file gets its ACL here, while the unlisted one stays without, so the two rows
    // check keeping an ACL and not gaining an inherited one.
    if (::setxattr(listed.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "no ACLs on this file system";
    }
    // A default ACL of the folder, set after the unlisted file was made,
    // would let the other user read any new file there.
    ASSERT_EQ(::setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
    struct Case {
        const char* name;
        fs::path path;
        bool otherMayRead;
    };
    const std::vector<Case> cases = {
        {"a file whose ACL lets the other user read", listed, true},
        {"a file without an ACL in a folder with a default ACL", unlisted, false},
    };
    const Bytes rows = bmptest::pattern(4 * 4 * 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Establishes first that the other user's access is as the row says; without this, an
        // unchanged result after the store would prove little.
        ASSERT_EQ(exitedWith(run(as(Caller::nobody, {"cat", c.path.string()})), 0), c.otherMayRead);
        const ino_t before = statusOf(c.path).st_ino;
        Bmp bmp;
        ASSERT_TRUE(bmp.store(c.path.c_str(), 4, 4, 3, rows.data(), rows.size()));
        // A file written in place keeps its ACL by itself, so the row means something only if a
        // new file really took the name.
        EXPECT_NE(statusOf(c.path).st_ino, before) << "not replaced";
        EXPECT_EQ(statusOf(c.path).st_mode & 07777, 0640U);
        EXPECT_EQ(exitedWith(run(as(Caller::nobody, {"cat", c.path.string()})), 0), c.otherMayRead);
    }
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"listed.bmp", "unlisted.bmp"}));
}

TEST_F(BmpStoreShared, AFailedWriteInPlaceSaysSo)
{
    writeOwned(at("image.bmp"), Bytes(10000, 0xEE), 0, 0, 0666);
    std::string output;
    // The limit is set first and passes through setpriv to the tool. The 480,000 bytes of rows
    // exceed the 100,000 allowed, and with SIGXFSZ ignored the write fails with EFBIG instead of
    // ending the process.
    const ChildResult status = run({"prlimit", "--fsize=100000", "--", "setpriv", "--reuid=65534", "--regid=65534",
                            "--clear-groups", kTool, "store", at("image.bmp").string(), "400", "400", "3"},
                           &output, true);
    EXPECT_TRUE(exitedWith(status, 1)) << output;
    const ToolOutcome outcome = parseOutcome(output);
    // User 65534 cannot give a new file to root, so this store writes into the old file, and the
    // failure has to be reported as one of writing, together with the system's error.
    EXPECT_EQ(outcome.error, static_cast<int>(BmpError::writeFailed));
    EXPECT_EQ(outcome.system, EFBIG);
    EXPECT_EQ(statusOf(at("image.bmp")).st_uid, 0U);
    EXPECT_EQ(namesIn(shared), std::vector<std::string>{"image.bmp"});
}

TEST_F(BmpStoreShared, AKilledStoreLeavesAtMostTheOldFile)
{
    struct Case {
        const char* name;
        bool existing;
        bool killHalfWay;  // else killed by the file size limit
    };
    const std::vector<Case> cases = {
        {"file size limit, SIGXFSZ at its default action, replacing", true, false},
        {"file size limit, SIGXFSZ at its default action, creating", false, false},
        {"SIGKILL half way, replacing", true, true},
        {"SIGKILL half way, creating", false, true},
    };
    const Bytes old = bmptest::pattern(1000, 99);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = at("old.bmp");
        if (c.existing) {
            writeOwned(path, old, 0, 0, 0644);
        }
        ChildResult status;
        if (c.killHalfWay) {
            Child writer(program(storeCommand(path, 6000, 3000, 3)), programOptions());
            // For a new file there is no old inode to leave out, so 0 is passed.
            const bool seen = unfinishedFile(writer.pid(), shared, c.existing ? statusOf(path).st_ino : 0).has_value();
            ::kill(writer.pid(), SIGKILL);
            status = finish(writer);
            ASSERT_TRUE(seen) << "the write ended before it could be killed";
            EXPECT_EQ(status.signal, SIGKILL);
        } else {
            std::vector<std::string> limited = {"prlimit", "--fsize=100000", "--"};
            const std::vector<std::string> command = storeCommand(path, 400, 400, 3);
            limited.insert(limited.end(), command.begin(), command.end());
            // Here SIGXFSZ keeps its default action, unlike in the test before, so crossing
            // 100,000 bytes kills the tool in the middle of its write, with no chance to clean up.
            status = run(limited);
            EXPECT_EQ(status.signal, SIGXFSZ) << status.status;
        }
        // A new file's name stays taken, by the empty file a plain create
        // makes, until the complete file takes it over.
        EXPECT_EQ(namesIn(shared), std::vector<std::string>{"old.bmp"});
        EXPECT_EQ(readFile(path), c.existing ? old : Bytes());
        fs::remove(path);
    }
}

// Runs the tool under strace and reads the order of its calls from the log, since a finished file
// cannot show whether it was flushed before it got its name.
TEST_F(BmpStoreShared, SystemCallsKeepTheNewContentPrivateAndFlushedBeforeItIsNamed)
{
    // Having strace installed is not enough, as tracing may be forbidden, so it is tried on a
    // trivial program.
    if (!exitedWith(run({"strace", "-o", "/dev/null", "true"}), 0)) {
        GTEST_SKIP() << "needs strace";
    }
    // Resolved, because the paths strace prints beside descriptors are resolved too, and the
    // folder's flush is found by comparing with them.
    const std::string folder = fs::canonical(shared).string();
    struct Case {
        const char* name;
        bool existing;
        bool anonymous;  // else as without O_TMPFILE
    };
    const std::vector<Case> cases = {
        {"replacing", true, true},
        {"creating", false, true},
        {"replacing without anonymous files", true, false},
        {"creating without anonymous files", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = at("image.bmp");
        if (c.existing) {
            writeOwned(path, Bytes(100, 0xEE), 0, 0, 0644);
        }
        const fs::path log = dir.path() / "trace";
        // The leak checker of sanitizer builds cannot run under a tracer.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string noLeakCheck =
            "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
        // The -y option prints each descriptor with its path, as in "fsync(7</path>)", which the
        // searches below rely on. With -E the changed setting applies to the traced tool alone.
        std::vector<std::string> traced = {
            "strace", "-qq", "-y", "-E", noLeakCheck, "-o", log.string(),
            "-e", "trace=open,openat,write,fsync,fdatasync,chmod,fchmod,fchmodat,rename,renameat,renameat2,link,linkat"};
        std::vector<std::string> command = storeCommand(path, 8, 8, 3);
        if (!c.anonymous) {
            command[1] = "store-named";
        }
        traced.insert(traced.end(), command.begin(), command.end());
        ASSERT_TRUE(exitedWith(run(traced), 0));

        std::ifstream in(log);
        std::vector<std::string> calls;
        for (std::string line; std::getline(in, line);) {
            calls.push_back(line);
        }
        const auto all = [&calls] {
            std::string text;
            for (const auto& call : calls) {
                text += call + "\n";
            }
            return text;
        };
        const auto succeeded = [](const std::string& call) {
            // strace shows a failed call as ") = -1" and the error. A line without a result, such
            // as one for a call that was cut short, does not count as a success either.
            return call.find(") = ") != std::string::npos && call.find(") = -1") == std::string::npos;
        };
        // The new file: made anonymous or under a hidden name, and how open
        // it was made.
        std::string made;
        std::string fd;
        // The number of calls stands for "not found". From here on this variable hides the
        // fixture's at function.
        std::size_t at = calls.size();
        for (std::size_t k = 0; k < calls.size(); ++k) {
            const std::string& call = calls[k];
            if (call.rfind("openat(", 0) == 0 && succeeded(call) &&
                (call.find("O_TMPFILE") != std::string::npos || call.find("\".image.bmp.") != std::string::npos)) {
                made = call;
                at = k;
                const std::size_t equals = call.rfind(") = ");
                // For a line ending in ") = 7</path>" this yields "7<". Keeping the bracket stops
                // descriptor 7 from matching the calls on 70.
                fd = call.substr(equals + 4, call.find('<', equals) - equals - 4) + "<";
            }
        }
        ASSERT_LT(at, calls.size()) << "no new file was made:\n" << all();
        // The mode is the last argument and printed in octal: from ", 0600)" the text "0600" is
        // cut out and read in base 8, and its group and other bits must be 0.
        const std::size_t modeAt = made.rfind(", 0") + 2;
        const auto mode = std::stoul(made.substr(modeAt, made.find(')', modeAt) - modeAt), nullptr, 8);
        EXPECT_EQ(mode & 077, 0U) << "the new file is made open to others: " << made;

        // Its last write, the flush, then the call that gives the target's
        // name to it, then the folder's flush.
        std::size_t lastWrite = calls.size();
        // Each position starts as the number of calls, meaning not seen. A missing step then
        // breaks one of the comparisons below: without a flush, for example, `flushed` cannot be
        // less than `named`.
        std::size_t flushed = calls.size();
        std::size_t named = calls.size();
        std::size_t folderFlushed = calls.size();
        for (std::size_t k = at; k < calls.size(); ++k) {
            const std::string& call = calls[k];
            if (call.rfind("write(" + fd, 0) == 0) {
                lastWrite = k;
            } else if (call.rfind("fsync(" + fd, 0) == 0 && succeeded(call)) {
                flushed = k;
            } else if (!c.anonymous && call.rfind("fchmod(" + fd, 0) == 0 && flushed == calls.size()) {
                // A named file stays private until complete; no one can
                // open an anonymous one at all.
                const std::size_t comma = call.rfind(", ");
                // The conversion stops at the closing parenthesis, so "0600) = 0" reads as 0600.
                // After the flush the mode may be opened to its final value, which is why the
                // branch applies only until one has been seen.
                EXPECT_EQ(std::stoul(call.substr(comma + 2), nullptr, 8) & 077, 0U)
                    << "the unfinished file is opened to others: " << call;
            } else if ((call.rfind("rename", 0) == 0 || call.rfind("link", 0) == 0) &&
                       call.find("\"image.bmp\"") != std::string::npos && succeeded(call)) {
                // The quotes on both sides make this the target's exact name. The hidden name,
                // which has a dot before it and a suffix after it, does not match.
                named = k;
            } else if (call.rfind("fsync(", 0) == 0 && call.find("<" + folder + ">)") != std::string::npos &&
                       succeeded(call)) {
                // The path has to end right where the descriptor closes, so flushing a file inside
                // the folder does not pass for flushing the folder.
                folderFlushed = k;
            }
        }
        EXPECT_LT(lastWrite, flushed) << all();
        EXPECT_LT(flushed, named) << "not flushed before it is named:\n" << all();
        EXPECT_LT(named, folderFlushed) << "the folder is not flushed after the name is in:\n" << all();
        EXPECT_LT(folderFlushed, calls.size()) << all();
        // Removed so that a row that creates the file finds no target from the row before.
        fs::remove(path);
        fs::remove(log);
    }
}

TEST(BmpStoreLinks, FollowsAsManyLinksAsTheKernel)
{
    bmptest::TempDir dir;
    const Bytes rows = bmptest::pattern(2 * 2 * 3);
    struct Case {
        int links;
        bool followed;
    };
    // Linux follows at most 40 links in one look-up, so the two rows stand on either side of that
    // limit. The plain open below confirms it on the running kernel.
    for (const Case c : {Case{40, true}, Case{41, false}}) {
        SCOPED_TRACE(std::to_string(c.links) + " links");
        dir.write("real.bmp", Bytes(100, 0xEE));
        // link1 -> link2 -> ... -> linkN -> real.bmp
        std::string leadsTo = "real.bmp";
        // Built from the far end: the highest-numbered link leads to the real file, and each
        // earlier one to the link made just before it, so link1 starts the chain. The relative
        // targets resolve inside the same folder.
        for (int k = c.links; k >= 1; --k) {
            const std::string name = "link" + std::to_string(k);
            fs::create_symlink(leadsTo, dir.path() / name);
            leadsTo = name;
        }
        const fs::path first = dir.path() / "link1";
        const int plain = ::open(first.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (plain >= 0) {
            ::close(plain);
        }
        ASSERT_EQ(plain >= 0, c.followed);
        Bmp bmp;
        EXPECT_EQ(bmp.store(first.c_str(), 2, 2, 3, rows.data(), rows.size()), c.followed);
        if (c.followed) {
            EXPECT_EQ(readFile(dir.path() / "real.bmp"), expectedFile(2, 2, 3, rows));
        } else {
            EXPECT_EQ(bmp.systemError(), std::errc::too_many_symbolic_link_levels);
            // A refused store must leave the real file with the contents it was given above.
            EXPECT_EQ(readFile(dir.path() / "real.bmp"), Bytes(100, 0xEE));
        }
        // The links plus the real file, so 41 or 42 names. A leftover temporary file, or a link
        // lost on the way, would change the count.
        EXPECT_EQ(namesIn(dir.path()).size(), static_cast<std::size_t>(c.links) + 1);
        for (int k = 1; k <= c.links; ++k) {
            // Each link has to be a link still, as the new contents belong in the file at the end
            // of the chain. They are then removed, since the next row uses the same names.
            EXPECT_TRUE(fs::is_symlink(dir.path() / ("link" + std::to_string(k))));
            fs::remove(dir.path() / ("link" + std::to_string(k)));
        }
    }
}
