#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

// NOTE: after GoogleTest, whose names Xlib's macros (None, Bool) would take.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, CloseDisplay>;

// The GUI tests share one display and start one after another, with moments
// in between when none of them is connected. A display server that resets
// once its last client has left forgets what was set on it and refuses the
// clients that connect while it resets. This program runs alone, so that its
// own connections are the display's only ones: what the first leaves on the
// root window is still there for the next.
TEST(DisplayServer, KeepsItsStateOnceItsLastClientHasLeft) {
    const std::string name = "HV_DISPLAY_STATE_" + std::to_string(::getpid());
    const std::string value = "set by a client that has left";
    {
        const DisplayConnection first(XOpenDisplay(nullptr));
        ASSERT_NE(first, nullptr) << "cannot open the display";
        const Atom atom = XInternAtom(first.get(), name.c_str(), False);
        XChangeProperty(first.get(), DefaultRootWindow(first.get()), atom, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
        XSync(first.get(), False);
    }

    const DisplayConnection next(XOpenDisplay(nullptr));
    ASSERT_NE(next, nullptr) << "the display refused a client once the last one had left";
    // A display that reset has forgotten the name too.
    const Atom atom = XInternAtom(next.get(), name.c_str(), True);
    ASSERT_NE(atom, static_cast<Atom>(None)) << "the display reset once the last client had left";
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(next.get(), DefaultRootWindow(next.get()), atom, 0, 1024, True, XA_STRING,
                                 &type, &format, &items, &after, &data),
              Success);
    const std::unique_ptr<unsigned char, int (*)(void*)> held(data, XFree);
    ASSERT_NE(data, nullptr) << "the display reset once the last client had left";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), items), value);
}

} // namespace
