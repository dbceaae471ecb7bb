// Work run in a child process of its own: so that limits, identities and
// peaks of memory it changes stay out of the test, and so that a test can
// watch, kill or time it out. The one way the tests fork.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bmptest {

// For limits and sizes of memory.
constexpr long kMiB = 1024L * 1024;

struct ChildOptions {
    // Bytes of address space the child may map beyond what it has when it
    // starts; 0: no limit. A child that cannot set it exits with status 3.
    long addressSpaceLimit = 0;
    // A child still running after this long is killed; 0: no time-out.
    std::chrono::milliseconds timeout{0};
    bool captureOutput = false;         // its standard output to ChildResult::output
    bool ignoreFileSizeSignal = false;  // SIGXFSZ ignored, else at its default action (exec keeps both)
};

struct ChildResult {
    bool finished = false;  // false: it could not start, or was killed after the time-out
    int status = -1;        // its exit status, or 128 + the signal number that ended it
    int signal = 0;         // the signal that ended it; 0 when it exited
    long value = -1;        // what `work` returned; -1 when it reported nothing (it exec'd, or died)
    std::string output;     // with captureOutput
};

// A child running `work` from the moment it is made. The child reports what
// `work` returns and exits 0 (1 when the report fails, 2 when `work` throws
// std::bad_alloc); `work` may also exec a program (execProgram) or exit
// itself. A child that is never finished is killed and reaped.
class Child {
public:
    explicit Child(const std::function<long()>& work, const ChildOptions& options = {});
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const noexcept { return pid_; }
    // With captureOutput, the read end of its standard output, for reading
    // as it comes; finish() gathers what is left.
    int output() const noexcept { return output_; }

    // Waits for the child (at most the time-out), then gives its result.
    ChildResult finish();

private:
    ChildOptions options_;
    pid_t pid_ = -1;
    int report_ = -1;  // the child's report of `work`'s value
    int output_ = -1;  // its standard output, with captureOutput
    bool finished_ = false;
};

// Runs `work` in a child and waits for it.
ChildResult runInChild(const std::function<long()>& work, const ChildOptions& options = {});

// `argv` as a program run in a child, looked up in PATH, and waited for.
ChildResult runProgram(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Inside `work`: replaces the child with the program `argv` (looked up in
// PATH); exits with status 127 when it cannot.
[[noreturn]] void execProgram(const std::vector<std::string>& argv);

// The peak resident memory of this process so far, in KiB. Measured in a
// fresh child, the growth over some work is that work's peak, whatever the
// test process reached before.
long peakResidentKiB();

} // namespace bmptest
