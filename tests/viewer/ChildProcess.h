// A program started by a test, never left behind: it is killed when the
// object goes away, and also when the test process itself dies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct ChildOptions {
    std::vector<std::string> argv;                 // argv[0] is also the program, looked up in PATH
    std::map<std::string, std::string> environment;  // added to, or replacing, the test's own
    std::string workingDirectory;                  // empty: the test's own
    std::string outputPath = "/dev/null";          // standard output and standard error
    int inheritedDescriptor = -1;                  // left open in the child when not -1
};

class ChildProcess {
public:
    explicit ChildProcess(const ChildOptions& options);  // throws std::runtime_error when it cannot start
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool running();
    pid_t pid() const { return pid_; }

    // The exit status once the child has ended, 128 + the signal number when
    // a signal ended it, or -1 when it was still running after `timeout`, in
    // which case it is killed.
    int waitForExit(std::chrono::milliseconds timeout);

    // SIGTERM, then SIGKILL when it has not ended after `grace`.
    void stop(std::chrono::milliseconds grace);

private:
    bool reap(int options);

    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

} // namespace e2e
