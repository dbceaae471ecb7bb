#include "RgbaPeers.h"

#include <stb_image.h>

#if IMAGECODEC_BENCH_SDL2
#include <SDL.h>
#endif
#if IMAGECODEC_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if IMAGECODEC_BENCH_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

bool stbRgba(const char* path)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path, &width, &height, &channels, 4);
    stbi_image_free(pixels);
    return pixels != nullptr;
}

#if IMAGECODEC_BENCH_SDL2
// SDL2_image hands BMP files to this same SDL_LoadBMP_RW.
bool sdlRgba(const char* path)
{
    SDL_Surface* loaded = SDL_LoadBMP(path);
    if (loaded == nullptr) {
        return false;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    SDL_FreeSurface(rgba);
    return rgba != nullptr;
}
#endif

#if IMAGECODEC_BENCH_OPENCV
bool openCvRgba(const char* path)
{
    const cv::Mat loaded = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (loaded.empty() || loaded.depth() != CV_8U) {
        return false;
    }
    const int channels = loaded.channels();
    const int code = channels == 1 ? cv::COLOR_GRAY2RGBA : channels == 3 ? cv::COLOR_BGR2RGBA : cv::COLOR_BGRA2RGBA;
    cv::Mat rgba;
    cv::cvtColor(loaded, rgba, code);
    return !rgba.empty();
}
#endif

#if IMAGECODEC_BENCH_GDK_PIXBUF
bool gdkPixbufRgba(const char* path)
{
    GError* error = nullptr;
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path, &error);
    if (loaded == nullptr) {
        g_error_free(error);
        return false;
    }
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(loaded) ? g_object_ref(loaded)
                                                       : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    if (rgba == nullptr) {
        return false;
    }
    g_object_unref(rgba);
    return true;
}
#endif

// Pillow in a Python process of its own that stays up for the whole run, so
// that its start-up is no part of any time: a path a line in, "ok" or "no
// REASON" a line out. The time of a decode is the round trip, which costs
// tens of microseconds beside decodes of tens of milliseconds.
class PillowHelper {
public:
    PillowHelper(const std::string& python, const std::string& script)
    {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        // Pillow takes its pictures' memory in blocks of 16 MiB, which the C
        // library would hand out again from its heap, already touched; every
        // other contender writes its picture into fresh pages, so Pillow's
        // blocks come fresh from the kernel too. The environment is made
        // before fork(), since the child may only call exec.
        std::vector<std::string> environment = {"MALLOC_MMAP_THRESHOLD_=131072"};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "MALLOC_MMAP_THRESHOLD_=", 23) != 0) {
                environment.emplace_back(*entry);
            }
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string program = python;
        std::string argument = script;
        char* argv[] = {program.data(), argument.data(), nullptr};
        child_ = ::fork();
        if (child_ == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (child_ < 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            return;
        }
        // A helper that died must fail a request, not end the benchmark.
        std::signal(SIGPIPE, SIG_IGN);
        requests_ = ::fdopen(toChild[1], "w");
        answers_ = ::fdopen(fromChild[0], "r");
        ready_ = requests_ != nullptr && answers_ != nullptr && answer() == "ok";
    }
    PillowHelper(const PillowHelper&) = delete;
    PillowHelper& operator=(const PillowHelper&) = delete;
    ~PillowHelper()
    {
        if (requests_ != nullptr) {
            std::fclose(requests_);  // end of input ends the helper
        }
        if (answers_ != nullptr) {
            std::fclose(answers_);
        }
        if (child_ > 0) {
            ::waitpid(child_, nullptr, 0);
        }
    }

    bool ready() const { return ready_; }

    bool decode(const char* path)
    {
        if (!ready_ || std::fprintf(requests_, "%s\n", path) < 0 || std::fflush(requests_) != 0) {
            return false;
        }
        return answer() == "ok";
    }

private:
    std::string answer()
    {
        char line[512];
        if (std::fgets(line, sizeof line, answers_) == nullptr) {
            ready_ = false;
            return {};
        }
        line[std::strcspn(line, "\n")] = '\0';
        return line;
    }

    pid_t child_ = -1;
    std::FILE* requests_ = nullptr;
    std::FILE* answers_ = nullptr;
    bool ready_ = false;
};

} // namespace

std::vector<RgbaPeer> rgbaPeers(const std::string& python, const std::string& pillowHelper)
{
    std::vector<RgbaPeer> peers;
    peers.push_back({"stb_image", "`stbi_load` asking for 4 channels, `stbi_image_free`", "libstb-dev", stbRgba});
    RgbaPeer sdl{"SDL2", "`SDL_LoadBMP`, `SDL_ConvertSurfaceFormat` to `SDL_PIXELFORMAT_RGBA32`", "libsdl2-dev", {}};
#if IMAGECODEC_BENCH_SDL2
    sdl.decode = sdlRgba;
#endif
    peers.push_back(sdl);
    RgbaPeer openCv{"OpenCV", "`cv::imread` with `IMREAD_UNCHANGED`, `cv::cvtColor` to RGBA",
                    "libopencv-imgcodecs-dev", {}};
#if IMAGECODEC_BENCH_OPENCV
    cv::setNumThreads(0);  // one thread, as every other contender
    openCv.decode = openCvRgba;
#endif
    peers.push_back(openCv);
    RgbaPeer gdkPixbuf{"gdk-pixbuf", "`gdk_pixbuf_new_from_file`, `gdk_pixbuf_add_alpha` where it gave none",
                       "libgdk-pixbuf-2.0-dev", {}};
#if IMAGECODEC_BENCH_GDK_PIXBUF
    gdkPixbuf.decode = gdkPixbufRgba;
#endif
    peers.push_back(gdkPixbuf);
    RgbaPeer pillow{"Pillow", "`Image.open`, `convert(\"RGBA\")` (`load()` where the file is RGBA already), in a "
                              "Python process that stays up",
                    "python3-pil", {}};
    auto helper = std::make_shared<PillowHelper>(python, pillowHelper);
    if (helper->ready()) {
        pillow.decode = [helper](const char* path) { return helper->decode(path); };
    }
    peers.push_back(pillow);
    return peers;
}

} // namespace bench
