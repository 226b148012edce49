#pragma once

#include "hvui/tests/pump.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <utility>

namespace hvui::test {

// The display's own pointer, moved and pressed through the display server as
// a hand moves and presses it. Each step returns once the program has handled
// the events that the step made: the display answers a round trip only after
// every event it sent before, and those are then dispatched.
class RealPointer {
  public:
    RealPointer() : m_display(gdk_x11_display_get_xdisplay(gdk_display_get_default())) {}
    ~RealPointer() {
        if (m_held != 0) release(m_held);
    }
    RealPointer(const RealPointer&) = delete;
    RealPointer& operator=(const RealPointer&) = delete;

    // Where a point of a window stands on the screen, as the display knows it.
    static std::pair<int, int> on_screen(GdkWindow* window, int x, int y) {
        int ox = 0;
        int oy = 0;
        gdk_window_get_origin(window, &ox, &oy);
        return {ox + x, oy + y};
    }

    void move_to(std::pair<int, int> at) {
        XTestFakeMotionEvent(m_display, -1, at.first, at.second, CurrentTime);
        handled();
    }
    void press(unsigned button) {
        XTestFakeButtonEvent(m_display, button, True, CurrentTime);
        m_held = button;
        handled();
    }
    void release(unsigned button) {
        XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        m_held = 0;
        handled();
    }

  private:
    void handled() {
        XSync(m_display, False);
        pump_pending();
    }

    Display* m_display;
    unsigned m_held = 0;
};

} // namespace hvui::test
