// Starts a viewer and watches the screen region where the viewers show their
// picture: when it first holds the picture (enough distinct colours), when it
// last changed, and the viewer's resident and peak memory a fixed time after
// launch. One line on standard output:
//   FIRST_MS LAST_CHANGE_MS VMRSS_KIB VMHWM_KIB
// with -1 for a time that never came.
// Usage: viewer_first_picture [--wait-ms N] [--min-colours N] -- COMMAND [ARGUMENT...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The region that the viewer's 400 x 300 window at (100, 100) covers.
constexpr int regionX = 100;
constexpr int regionY = 100;
constexpr int regionWidth = 400;
constexpr int regionHeight = 300;

struct Sample {
    int distinctColours = 0;
    std::uint64_t hash = 0;
};

// Distinct 24-bit colours and a hash of the region's pixels.
Sample sampleRegion(Display* display, std::vector<std::uint64_t>& seen)
{
    Sample sample;
    XImage* image = XGetImage(display, DefaultRootWindow(display), regionX, regionY, regionWidth, regionHeight,
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return sample;
    }
    std::fill(seen.begin(), seen.end(), 0);
    std::uint64_t hash = 1469598103934665603ULL;
    for (int y = 0; y < regionHeight; ++y) {
        for (int x = 0; x < regionWidth; ++x) {
            const auto colour = static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
            std::uint64_t& word = seen[colour >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (colour & 63);
            if ((word & bit) == 0) {
                word |= bit;
                ++sample.distinctColours;
            }
            hash = (hash ^ colour) * 1099511628211ULL;
        }
    }
    sample.hash = hash;
    XDestroyImage(image);
    return sample;
}

// A field of /proc/PID/status in KiB, or -1.
long statusKib(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

long long millisecondsSince(Clock::time_point start, Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(at - start).count() / 1000;
}

} // namespace

int main(int argc, char** argv)
{
    int waitMs = 4000;
    int minColours = 64;
    int first = 1;
    for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
        if (std::strcmp(argv[first], "--wait-ms") == 0 && first + 1 < argc) {
            waitMs = std::atoi(argv[++first]);
        } else if (std::strcmp(argv[first], "--min-colours") == 0 && first + 1 < argc) {
            minColours = std::atoi(argv[++first]);
        }
    }
    if (first + 1 >= argc) {
        std::fprintf(stderr, "usage: %s [--wait-ms N] [--min-colours N] -- COMMAND [ARGUMENT...]\n", argv[0]);
        return EXIT_FAILURE;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: no X display\n", argv[0]);
        return EXIT_FAILURE;
    }
    std::vector<std::uint64_t> seen(std::size_t{1} << 18);
    const std::uint64_t emptyHash = sampleRegion(display, seen).hash;

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[first + 1], argv + first + 1);
        _exit(127);
    }
    long long firstPicture = -1;
    long long lastChange = -1;
    std::uint64_t previous = emptyHash;
    const Clock::time_point end = start + std::chrono::milliseconds(waitMs);
    while (Clock::now() < end) {
        const Sample sample = sampleRegion(display, seen);
        const Clock::time_point at = Clock::now();
        if (firstPicture < 0 && sample.distinctColours >= minColours) {
            firstPicture = millisecondsSince(start, at);
        }
        if (sample.hash != previous) {
            lastChange = millisecondsSince(start, at);
            previous = sample.hash;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const long resident = statusKib(child, "VmRSS");
    const long peak = statusKib(child, "VmHWM");
    kill(child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    // The region must be back to what it was before the next launch.
    for (int i = 0; i < 200 && sampleRegion(display, seen).hash != emptyHash; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(display);
    std::printf("%lld %lld %ld %ld\n", firstPicture, lastChange, resident, peak);
}
