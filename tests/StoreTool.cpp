// A separate program for the store tests that need a process of its own: one
// run as another user, under a file size limit, or killed half way.
//
//   store_tool store PATH WIDTH HEIGHT BYTES_PER_PIXEL [SEED]
//       stores bmptest::pattern(WIDTH x HEIGHT x BYTES_PER_PIXEL, SEED) and
//       prints "<BmpError value> <errno value>"; exits 0 on success, else 1.
//   store_tool store-named ...
//       the same where no anonymous file can be made, as on file systems
//       without O_TMPFILE: the kernel refuses it to this process.
//   store_tool watch FOLDER
//       prints "ready" once it watches FOLDER, then tries to open every name
//       that appears there, until a name "done" appears; prints the number of
//       names it could open, and each of them.
#include "BmpBuilder.h"
#include "imagecodec/Bmp.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int store(int argc, char** argv)
{
    if (argc < 6) {
        return 2;
    }
    const auto width = static_cast<std::int32_t>(std::atol(argv[3]));
    const auto height = static_cast<std::int32_t>(std::atol(argv[4]));
    const auto bytesPerPixel = static_cast<std::int32_t>(std::atol(argv[5]));
    const unsigned seed = argc > 6 ? static_cast<unsigned>(std::atol(argv[6])) : 1U;
    const bmptest::Bytes rows = bmptest::pattern(
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(bytesPerPixel),
        seed);
    imagecodec::Bmp bmp;
    const bool stored = bmp.store(argv[2], width, height, bytesPerPixel, rows.data(), rows.size());
    std::printf("%d %d\n", static_cast<int>(bmp.errorCode()), bmp.systemError().value());
    return stored ? 0 : 1;
}

// From here on, openat with O_TMPFILE fails with EOPNOTSUPP, as on a file
// system without anonymous files. False where the filter cannot be set up.
bool refuseAnonymousFiles()
{
#if defined(__x86_64__)
    constexpr std::uint32_t kTmpfileBit = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 4),
        // The low half of the flags argument.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t)),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kTmpfileBit),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTmpfileBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

int watch(const char* folder)
{
    const int watcher = ::inotify_init1(IN_CLOEXEC);
    if (watcher < 0 || ::inotify_add_watch(watcher, folder, IN_CREATE | IN_MOVED_TO) < 0) {
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<std::string> opened;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(watcher, buffer, sizeof buffer);
        if (got <= 0) {
            return 2;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len > 0 ? event->name : "";
            if (name == "done") {
                std::printf("%zu\n", opened.size());
                for (const std::string& each : opened) {
                    std::printf("%s\n", each.c_str());
                }
                return 0;
            }
            const int fd = ::open((std::string(folder) + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened.push_back(name);
                ::close(fd);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "store") {
        return store(argc, argv);
    }
    if (command == "store-named") {
        return refuseAnonymousFiles() ? store(argc, argv) : 3;
    }
    if (command == "watch" && argc > 2) {
        return watch(argv[2]);
    }
    std::fprintf(stderr, "usage: %s store|store-named PATH WIDTH HEIGHT BYTES_PER_PIXEL [SEED] | watch FOLDER\n", argv[0]);
    return 2;
}
