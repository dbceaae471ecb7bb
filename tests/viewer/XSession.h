// The test's own connection to the X server: it finds windows, reads their
// pixels back from the screen and sends input as a person would, through the
// XTEST extension.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct _XDisplay;

namespace e2e {

using WindowId = unsigned long;

struct Rgb {
    int red;
    int green;
    int blue;

    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& colour)
{
    return out << '(' << colour.red << ", " << colour.green << ", " << colour.blue << ')';
}

struct Point {
    int x;
    int y;
};

struct WindowGeometry {
    int x;  // of the drawing area, on the screen
    int y;
    int width;
    int height;
};

// The pixels of a window's drawing area, row by row from the top.
class Screenshot {
public:
    Screenshot() = default;
    Screenshot(int width, int height, std::vector<Rgb> pixels);

    bool empty() const { return pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    Rgb at(int x, int y) const;
    // A binary PPM, to look at when a test fails.
    void save(const std::string& path) const;

    bool operator==(const Screenshot&) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgb> pixels_;
};

class XSession {
public:
    // Throws std::runtime_error without a server or without XTEST.
    explicit XSession(const std::string& display);
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession();

    // The viewable top-level window with this title, or 0 when there is none.
    WindowId findWindow(const std::string& title);
    WindowGeometry geometry(WindowId window);
    // Empty when the window cannot be read, for instance once it has gone.
    Screenshot capture(WindowId window);

    void resize(WindowId window, int width, int height);
    // Positions are in the window's drawing area.
    void movePointer(WindowId window, Point to);
    // Presses at `from`, moves in a few steps to `to` and releases.
    void drag(WindowId window, unsigned button, Point from, Point to);
    // A key by its X keysym name, such as "d" or "Escape", sent to the window.
    void pressKey(WindowId window, const std::string& keyName);

private:
    _XDisplay* display_ = nullptr;
};

} // namespace e2e
