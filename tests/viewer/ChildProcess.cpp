/*
 * Starts a program by fork and exec and follows it until its end has been collected. The
 * constructor does the launch; `running`, `waitForExit`, `stop` and the destructor all learn of
 * the end through `reap`, which keeps the wait status and sets `ended_`. The system may reuse a
 * pid once it has been waited for, so signals are sent only while `ended_` is false.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(10);

// A variable named in the overrides is left out of the copied ones, so the child does not get it
// twice: with HOME overridden, the entry HOME=/root is cut at its '=' to HOME and dropped.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        if (!overrides.contains(variable.substr(0, variable.find('=')))) {
            merged.push_back(variable);
        }
    }
    for (const auto& [name, value] : overrides) {
        merged.push_back(name + "=" + value);
    }
    return merged;
}

// The pointers lead into the strings themselves, so `strings` must outlive the result and stay
// unchanged. The exec call finds the end of the list by the null.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::ChildProcess(const ChildOptions& options)
{
    // Everything the child needs is prepared here: after fork it may only make
    // async-signal-safe calls.
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> environment = mergedEnvironment(options.environment);
    const std::vector<char*> argvPointers = pointers(argv);
    const std::vector<char*> environmentPointers = pointers(environment);
    const int output = open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0) {
        throw std::runtime_error("cannot open the child's standard streams: " + std::string(std::strerror(errno)));
    }
    const pid_t parent = getpid();

    pid_ = fork();
    if (pid_ == 0) {
        // Had the parent died before this call, no signal would ever come, so its pid is compared
        // afterwards.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        if (options.inheritedDescriptor >= 0) {
            // Clears close-on-exec in the child's descriptor table only; the flag in the test
            // process stays as it was.
            fcntl(options.inheritedDescriptor, F_SETFD, 0);
        }
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
            _exit(127);
        }
        execvpe(argvPointers[0], argvPointers.data(), environmentPointers.data());
        // Reached only when the exec failed. `_exit` skips the exit handlers and output buffers
        // copied from the test.
        _exit(127);
    }
    close(output);
    close(input);
    if (pid_ < 0) {
        throw std::runtime_error("cannot fork: " + std::string(std::strerror(errno)));
    }
}

ChildProcess::~ChildProcess()
{
    if (!ended_) {
        kill(pid_, SIGKILL);
        reap(0);
    }
}

bool ChildProcess::reap(int options)
{
    // With WNOHANG, waitpid returns 0 while the child still runs and `ended_` stays false; with 0
    // it blocks until the end.
    if (!ended_ && waitpid(pid_, &status_, options) == pid_) {
        ended_ = true;
    }
    return ended_;
}

bool ChildProcess::running()
{
    return !reap(WNOHANG);
}

int ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            reap(0);
            return -1;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    // A child ended by SIGTERM, signal 15, gives 143.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (running()) {
        kill(pid_, SIGTERM);
        waitForExit(grace);
    }
}

} // namespace e2e
