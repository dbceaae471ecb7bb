// Runs bmpview as a person would: in a real window on a private X server,
// driven by real input events and judged by the pixels on the screen.
#pragma once

#include "BmpBuilder.h"
#include "ChildProcess.h"
#include "XSession.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

class ViewerFixture : public testing::Test {
protected:
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the viewer and waits for its window and first frame; fails the
    // test when either does not come.
    void startViewer(const std::vector<std::string>& arguments, const std::string& workingDirectory = {});
    // Starts the viewer and waits for its window only.
    void launchViewer(const std::vector<std::string>& arguments, const std::string& workingDirectory = {});
    // The first screenshot of the window for which `wanted` holds, taken
    // without waiting for the window to settle; empty when none comes in time.
    Screenshot awaitShot(const std::function<bool(const Screenshot&)>& wanted);
    // Starts the viewer and waits for it to end; returns its exit status.
    // `environment` adds to or replaces the viewer's usual variables.
    int runViewerToEnd(const std::vector<std::string>& arguments, const std::string& workingDirectory = {},
                       const std::map<std::string, std::string>& environment = {});
    // The viewer's standard output and standard error so far.
    std::string viewerOutput() const;

    // Waits until the window shows something other than `frame_` and has
    // stopped changing, then keeps that in `frame_`.
    testing::AssertionResult waitForNewFrame();
    // The same for a frame for which `wanted` holds.
    testing::AssertionResult waitForFrame(const std::function<bool(const Screenshot&)>& wanted);
    // Esc, then the viewer's exit status.
    int closeWithEscape();
    // The viewer's exit status once it has ended.
    int waitForViewerExit();

    XSession& session() { return *session_; }
    // The running viewer's process id.
    pid_t viewerPid() const { return viewer_->pid(); }

    // Put before the viewer's command line, such as a program that sets a
    // limit and then runs it; and variables added to its environment.
    std::vector<std::string> launchPrefix_;
    std::map<std::string, std::string> launchEnvironment_;

    bmptest::TempDir temp_;
    WindowId window_ = 0;
    Screenshot frame_;

private:
    // The window's content once `wanted` holds for it and it has stopped
    // changing; empty when that does not happen in time.
    Screenshot awaitFrame(const std::function<bool(const Screenshot&)>& wanted);
    std::unique_ptr<ChildProcess> launch(const std::vector<std::string>& arguments,
                                         const std::string& workingDirectory,
                                         const std::map<std::string, std::string>& environment = {});

    // One X server for all the tests of the program.
    static std::unique_ptr<XvfbServer> server_;
    static std::unique_ptr<XSession> session_;
    std::unique_ptr<ChildProcess> viewer_;
};

} // namespace e2e
