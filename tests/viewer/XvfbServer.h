// A private X server for one test program, on a display that it picks itself.
#pragma once

#include "ChildProcess.h"

#include <memory>
#include <string>

namespace e2e {

class XvfbServer {
public:
    // Throws std::runtime_error when the server does not come up in time.
    XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer();

    // For DISPLAY, such as ":3".
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<ChildProcess> process_;
    std::string display_;
};

} // namespace e2e
