/*
 * Runs the viewer as a child process on a virtual X server and turns its window into screenshots
 * that tests can judge. The server and the session are shared by the tests of a suite, while each
 * launch replaces `viewer_`. launchViewer must find the window before anything is captured or sent
 * to it; startViewer then also stores the first settled frame in `frame_`. Later waits compare new
 * captures with a condition or with `frame_`, and replace it only on success.
 */
#include "ViewerFixture.h"

#include "PictureMeasure.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

using namespace std::chrono_literals;

// Generous bounds: a sanitizer build with a software renderer is slow to start.
constexpr auto windowTimeout = 60s;
constexpr auto frameTimeout = 20s;
constexpr auto exitTimeout = 20s;
constexpr auto pollInterval = 50ms;
// For moments that pass quickly, such as a picture that is being replaced.
constexpr auto quickPollInterval = 5ms;
// A frame counts as settled when it is unchanged after this long.
constexpr auto settleTime = 150ms;

// The overlay's text is in every frame, so its white pixels mark the first one.
bool showsOverlay(const Screenshot& shot)
{
    // The emptiness test comes first, so that a failed capture counts as no frame.
    return !shot.empty() && countPixels(shot, {0, 0, overlayCornerWidth, overlayCornerHeight}, isWhite) > 0;
}

} // namespace

std::unique_ptr<XvfbServer> ViewerFixture::server_;
std::unique_ptr<XSession> ViewerFixture::session_;

void ViewerFixture::TearDownTestSuite()
{
    // The session goes first because it was opened on the server's display. Both pointers are null
    // afterwards, which makes the next suite's SetUp start a new pair.
    session_.reset();
    server_.reset();
}

void ViewerFixture::SetUp()
{
    if (!server_) {
        server_ = std::make_unique<XvfbServer>();
        session_ = std::make_unique<XSession>(server_->display());
    }
}

void ViewerFixture::TearDown()
{
    if (HasFailure()) {
        std::cerr << "viewer output:\n" << viewerOutput() << '\n';
        // The last frame that was kept: a wait that timed out in waitForFrame leaves the earlier
        // one here.
        if (!frame_.empty()) {
            const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
            const auto shotPath = temp_.path().parent_path() / ("bmpview-" + name + ".ppm");
            frame_.save(shotPath.string());
            std::cerr << "last frame: " << shotPath.string() << '\n';
        }
    }
    viewer_.reset();
}

std::unique_ptr<ChildProcess> ViewerFixture::launch(const std::vector<std::string>& arguments,
                                                    const std::string& workingDirectory,
                                                    const std::map<std::string, std::string>& environment)
{
    ChildOptions options;
    // A prefix such as prlimit with its options has to come before the program it runs.
    options.argv = launchPrefix_;
    options.argv.push_back(BMPVIEW_PATH);
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    // The layers run from general to specific, and a later one overwrites an equal name: these
    // defaults, the preload, `launchEnvironment_`, then the caller's map.
    options.environment = {{"DISPLAY", server_->display()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    if (const std::string preload = BMPVIEW_PRELOAD; !preload.empty()) {
        options.environment["LD_PRELOAD"] = preload;
    }
    for (const auto& [name, value] : launchEnvironment_) {
        options.environment[name] = value;
    }
    for (const auto& [name, value] : environment) {
        options.environment[name] = value;
    }
    options.workingDirectory = workingDirectory;
    options.outputPath = (temp_.path() / "viewer-output.txt").string();
    return std::make_unique<ChildProcess>(options);
}

void ViewerFixture::startViewer(const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    ASSERT_NO_FATAL_FAILURE(launchViewer(arguments, workingDirectory));
    frame_ = awaitFrame(showsOverlay);
    ASSERT_FALSE(frame_.empty()) << "the window shows no frame";
}

void ViewerFixture::launchViewer(const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    // The window of a viewer that has just ended may linger for a moment, and
    // the next one may well get the same id.
    const auto deadline = std::chrono::steady_clock::now() + windowTimeout;
    // Without this wait the loop below could take the old window, which has the same title, for
    // the new one. Both loops share one deadline.
    while (session_->findWindow(BMPVIEW_PATH) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(pollInterval);
    }
    viewer_ = launch(arguments, workingDirectory);
    // Still holds the id of the last run; without the reset the loop would end before it looked.
    window_ = 0;
    // Also stops when the viewer exits early, so that a failed start is reported without the full
    // wait.
    while (window_ == 0 && viewer_->running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(quickPollInterval);
        window_ = session_->findWindow(BMPVIEW_PATH);
    }
    ASSERT_NE(window_, 0U) << "no window titled " << BMPVIEW_PATH;
}

Screenshot ViewerFixture::awaitShot(const std::function<bool(const Screenshot&)>& wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + frameTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Screenshot shot = session_->capture(window_);
        if (!shot.empty() && wanted(shot)) {
            return shot;
        }
        // Kept short, so that a passing state such as the reduced picture is not slept through.
        std::this_thread::sleep_for(quickPollInterval);
    }
    return {};
}

int ViewerFixture::runViewerToEnd(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                                  const std::map<std::string, std::string>& environment)
{
    viewer_ = launch(arguments, workingDirectory, environment);
    return viewer_->waitForExit(exitTimeout);
}

Screenshot ViewerFixture::awaitFrame(const std::function<bool(const Screenshot&)>& wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + frameTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(pollInterval);
        Screenshot shot = session_->capture(window_);
        if (shot.empty() || !wanted(shot)) {
            continue;
        }
        // A wanted frame is accepted only if a second capture 150 ms later is identical; otherwise
        // the search starts again, until the deadline.
        std::this_thread::sleep_for(settleTime);
        if (session_->capture(window_) == shot) {
            return shot;
        }
    }
    return {};
}

testing::AssertionResult ViewerFixture::waitForNewFrame()
{
    // The comparison is with the last kept frame, not with the screen at the time of the call, so
    // a change that has already been drawn counts too.
    const Screenshot before = frame_;
    return waitForFrame([&before](const Screenshot& candidate) { return candidate != before; });
}

testing::AssertionResult ViewerFixture::waitForFrame(const std::function<bool(const Screenshot&)>& wanted)
{
    Screenshot shot = awaitFrame(wanted);
    if (shot.empty()) {
        return testing::AssertionFailure() << "the window did not change as expected";
    }
    frame_ = std::move(shot);
    return testing::AssertionSuccess();
}

std::string ViewerFixture::viewerOutput() const
{
    // Read afresh at each call, as the viewer may still be writing; a file that cannot be opened
    // gives an empty string.
    std::ifstream in(temp_.path() / "viewer-output.txt");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int ViewerFixture::waitForViewerExit()
{
    // Sends no key: the test must have asked the viewer to end.
    return viewer_->waitForExit(exitTimeout);
}

int ViewerFixture::closeWithEscape()
{
    session_->pressKey(window_, "Escape");
    return viewer_->waitForExit(exitTimeout);
}

} // namespace e2e
