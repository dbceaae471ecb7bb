/*
 * Runs an Xvfb server and finds out its display name. The constructor starts the process with the
 * write end of a pipe, readDisplayNumber waits at the read end, and the result becomes display_;
 * the destructor stops the process.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace e2e {

namespace {

constexpr int startTimeoutMs = 20000;

// Reads the display number that Xvfb writes, ended by a newline, once it
// accepts connections.
std::string readDisplayNumber(int descriptor)
{
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{descriptor, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop recheck the deadline; a timeout or an
        // interrupted poll just tries again.
        if (poll(&readable, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(descriptor, &c, 1) != 1) {
            break;  // the server ended
        }
        // Only the newline proves the number complete; digits cut short by an exit or the deadline
        // are discarded.
        if (c == '\n') {
            return number;
        }
        number += c;
    }
    return {};
}

} // namespace

XvfbServer::XvfbServer()
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create a pipe for Xvfb");
    }
    const int readEnd = pipeEnds[0];
    const int writeEnd = pipeEnds[1];
    ChildOptions options;
    options.argv = {"Xvfb", "-displayfd", std::to_string(writeEnd), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp", "-noreset"};
    options.inheritedDescriptor = writeEnd;
    try {
        process_ = std::make_unique<ChildProcess>(options);
    } catch (...) {
        close(readEnd);
        close(writeEnd);
        throw;
    }
    // While this copy stayed open, a dead server would not show as end of file, and the read would
    // wait out the full timeout.
    close(writeEnd);
    const std::string number = readDisplayNumber(readEnd);
    close(readEnd);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

XvfbServer::~XvfbServer()
{
    process_->stop(std::chrono::milliseconds(5000));
}

} // namespace e2e
