/*
 * Drives an X display over one Xlib connection, opened by the constructor and closed by the
 * destructor. A caller gets a window id from findWindow and hands it to the other calls: capture
 * copies the window's pixels into a Screenshot, while resize, drag and pressKey act on it.
 * Dragging is built on movePointer, which asks geometry where the window lies. Xlib buffers
 * requests, so these actions end with XSync, which waits for the server to process them but not
 * for the viewer to react.
 */
#include "XSession.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <bit>
#include <fstream>
#include <stdexcept>

namespace e2e {

namespace {

constexpr int dragSteps = 5;

// A window may go away between two requests, as when Esc ends the viewer;
// the request then fails quietly instead of ending the test.
int ignoreError(Display* /*display*/, XErrorEvent* /*error*/)
{
    return 0;
}

// One 8-bit channel of a TrueColor pixel value.
int channel(unsigned long pixel, unsigned long mask)
{
    // The mask's trailing zeros give the shift: pixel 0x123456 with mask 0xff00 leaves 0x3400,
    // shifted by 8 to 0x34.
    return static_cast<int>((pixel & mask) >> std::countr_zero(mask));
}

} // namespace

Screenshot::Screenshot(int width, int height, std::vector<Rgb> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels))
{
}

Rgb Screenshot::at(int x, int y) const
{
    // Rows lie end to end, so with width 4 the point (1, 2) is index 9. Only this combined index
    // is range-checked, so x must stay below width_.
    return pixels_.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x));
}

void Screenshot::save(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width_ << ' ' << height_ << "\n255\n";
    for (const Rgb& pixel : pixels_) {
        out.put(static_cast<char>(pixel.red)).put(static_cast<char>(pixel.green)).put(static_cast<char>(pixel.blue));
    }
}

XSession::XSession(const std::string& display)
{
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot connect to X display " + display);
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        XCloseDisplay(display_);
        throw std::runtime_error("the X server lacks the XTEST extension");
    }
    // The handler applies to the whole process, not just this connection; Xlib's default one would
    // exit the program.
    XSetErrorHandler(ignoreError);
}

XSession::~XSession()
{
    XCloseDisplay(display_);
}

WindowId XSession::findWindow(const std::string& title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    WindowId found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        char* name = nullptr;
        // The order matters: a window that has vanished or is unmapped is dropped before its name
        // is fetched, and name is set only if XFetchName succeeds.
        if (XGetWindowAttributes(display_, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            XFetchName(display_, children[i], &name) != 0) {
            if (title == name) {
                found = children[i];
            }
            XFree(name);
        }
    }
    XFree(children);
    return found;
}

WindowGeometry XSession::geometry(WindowId window)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent window, so the drawing area's origin
    // is translated to root coordinates instead.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

Screenshot XSession::capture(WindowId window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return {};
    }
    // The server refuses this for a window that is unmapped or partly off the screen; ignoreError
    // lets the call return null then.
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    std::vector<Rgb> pixels;
    pixels.reserve(static_cast<std::size_t>(attributes.width) * static_cast<std::size_t>(attributes.height));
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            pixels.push_back({channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                              channel(pixel, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return {attributes.width, attributes.height, std::move(pixels)};
}

void XSession::resize(WindowId window, int width, int height)
{
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

void XSession::movePointer(WindowId window, Point to)
{
    const WindowGeometry area = geometry(window);
    // XTEST takes screen positions: with the drawing area at (100, 50), the point (10, 20) becomes
    // (110, 70).
    XTestFakeMotionEvent(display_, DefaultScreen(display_), area.x + to.x, area.y + to.y, CurrentTime);
    XSync(display_, False);
}

void XSession::drag(WindowId window, unsigned button, Point from, Point to)
{
    movePointer(window, from);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    for (int step = 1; step <= dragSteps; ++step) {
        // Multiplying before dividing makes the last step land exactly on the target: from 10 to
        // 110, x goes 30, 50, 70, 90, 110.
        movePointer(window, {from.x + (to.x - from.x) * step / dragSteps, from.y + (to.y - from.y) * step / dragSteps});
    }
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
}

void XSession::pressKey(WindowId window, const std::string& keyName)
{
    // Only the bare key is pressed, without modifiers, so "D" types the same as "d".
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keyName.c_str()));
    if (code == 0) {
        throw std::runtime_error("no key for " + keyName);
    }
    // Fake keys go to whichever window has the focus, so it must be set first.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

} // namespace e2e
