// A separate program for the store tests that need a process of its own: one
// run as another user, under a file size limit, or killed half way.
//
//   store_tool store PATH WIDTH HEIGHT BYTES_PER_PIXEL [SEED]
//       stores bmptest::pattern(WIDTH x HEIGHT x BYTES_PER_PIXEL, SEED) and
//       prints "<BmpError value> <errno value>"; exits 0 on success, else 1.
//   store_tool watch FOLDER
//       prints "ready" once it watches FOLDER, then tries to open every name
//       that appears there, until a name "done" appears; prints the number of
//       names it could open, and each of them.
#include "BmpBuilder.h"
#include "imagecodec/Bmp.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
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
    if (command == "watch" && argc > 2) {
        return watch(argv[2]);
    }
    std::fprintf(stderr, "usage: %s store PATH WIDTH HEIGHT BYTES_PER_PIXEL [SEED] | watch FOLDER\n", argv[0]);
    return 2;
}
