/*
 * Forks a child, runs the work there and brings its result back through pipes. The constructor
 * forks at once; the child writes the returned long to the report pipe, while finish drains the
 * captured output, reaps the child and then reads the report. The destructor kills and reaps a
 * child that finish has not. runInChild and runProgram do both steps in one call.
 */
#include "ChildRun.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bmptest {

namespace {

long addressSpaceBytes()
{
    // The first number in statm is the total size of the address space in pages, the quantity
    // RLIMIT_AS bounds.
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

Child::Child(const std::function<long()>& work, const ChildOptions& options) : options_(options)
{
    int report[2];
    int output[2] = {-1, -1};
    // Close-on-exec shuts the report pipe when the work execs a program, so finish reads end of
    // file and gives -1 as the value.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return;
    }
    if (options.captureOutput && ::pipe2(output, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(report[0]);
        if (options.captureOutput) {
            ::dup2(output[1], STDOUT_FILENO);  // dup2 clears close-on-exec on the copy
        }
        // Set either way, because the child would otherwise inherit the disposition of the test
        // process.
        std::signal(SIGXFSZ, options.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
        if (options.addressSpaceLimit > 0) {
            const auto limit = static_cast<rlim_t>(addressSpaceBytes() + options.addressSpaceLimit);
            const rlimit bound{limit, limit};
            if (::setrlimit(RLIMIT_AS, &bound) != 0) {
                ::_exit(3);
            }
        }
        long value = -1;
        try {
            value = work();
        } catch (const std::bad_alloc&) {
            ::_exit(2);
        }
        // The child leaves through _exit, which runs no exit handlers and flushes no stdio
        // buffers, so work that prints through stdio must flush for its output to be captured.
        const bool sent = ::write(report[1], &value, sizeof value) == static_cast<ssize_t>(sizeof value);
        ::_exit(sent ? 0 : 1);
    }
    ::close(report[1]);
    report_ = report[0];
    // The parent must drop its own copy of the write end, or the read loop in finish would never
    // see end of file.
    if (options.captureOutput) {
        ::close(output[1]);
        output_ = output[0];
    }
    if (pid_ < 0) {
        closeIfOpen(report_);
        closeIfOpen(output_);
    }
}

Child::~Child()
{
    // The test for a positive pid matters: kill with -1 would signal every process this user may
    // signal.
    if (pid_ > 0 && !finished_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    closeIfOpen(report_);
    closeIfOpen(output_);
}

ChildResult Child::finish()
{
    ChildResult result;
    if (pid_ <= 0 || finished_) {
        return result;
    }
    // The output first: a child blocked on a full pipe would never end.
    if (output_ >= 0) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(output_, buffer, sizeof buffer)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            result.output.append(buffer, static_cast<std::size_t>(got));
        }
    }
    int status = 0;
    if (options_.timeout.count() > 0) {
        const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                // The child is reaped, so its pid may be reused; this keeps the destructor from
                // killing a stranger. result.finished stays false, but output gathered so far is
                // returned.
                finished_ = true;
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } else {
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    finished_ = true;
    result.finished = true;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + result.signal;
    if (::read(report_, &result.value, sizeof result.value) != static_cast<ssize_t>(sizeof result.value)) {
        result.value = -1;
    }
    return result;
}

ChildResult runInChild(const std::function<long()>& work, const ChildOptions& options)
{
    return Child(work, options).finish();
}

ChildResult runProgram(const std::vector<std::string>& argv, const ChildOptions& options)
{
    return Child([&]() -> long { execProgram(argv); }, options).finish();
}

void execProgram(const std::vector<std::string>& argv)
{
    // The pointers refer into argv's own strings, and execvp needs a null pointer after the last
    // one.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    if (!argv.empty()) {
        ::execvp(args[0], args.data());
    }
    ::_exit(127);
}

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace bmptest
