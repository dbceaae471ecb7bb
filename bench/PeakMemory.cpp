#include "PeakMemory.h"

#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// The descriptor on which a child reports its peak.
constexpr int kReportFd = 3;

} // namespace

std::int64_t childPeakResident(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    static char self[] = "/proc/self/exe";
    argv.push_back(self);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    int channel[2];
    if (::pipe(channel) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return -1;
    }
    if (child == 0) {
        ::close(channel[0]);
        if (::dup2(channel[1], kReportFd) < 0) {
            ::_exit(126);
        }
        ::execv(self, argv.data());
        ::_exit(127);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[64];
    for (ssize_t got = 0; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        report.empty()) {
        return -1;
    }
    return std::stoll(report) * 1024;  // the kernel counts in KiB
}

void reportPeakResident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            const std::string kib = std::to_string(std::stoll(line.substr(6)));
            // A failed write leaves the parent's report empty, which it reads
            // as "not measured": nothing more to do here.
            [[maybe_unused]] const ssize_t written = ::write(kReportFd, kib.data(), kib.size());
            return;
        }
    }
}

} // namespace bench
