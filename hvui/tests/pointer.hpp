#pragma once

#include "hvui/tests/pump.hpp"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/treeview.h>
#include <gtkmm/widget.h>
#include <utility>

namespace hvui::test {

// A button event of `button` at (x, y) of `window`, from the pointer, with
// the modifier bits `state`; the caller frees it.
inline GdkEvent* button_event(GdkWindow* window, GdkEventType type, guint button, double x, double y,
                              guint state) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = button;
    event->button.x = x;
    event->button.y = y;
    event->button.state = state;
    GdkDisplay* display = gdk_window_get_display(window);
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    return event;
}

// A press of `button` at (x, y) of `window`, delivered to `widget` as the
// pointer would send it, with the modifier bits `state`. Returns whether a
// handler consumed it.
inline bool send_press(Gtk::Widget& widget, GdkWindow* window, guint button, double x, double y,
                       GdkEventType type = GDK_BUTTON_PRESS, guint state = 0) {
    GdkEvent* event = button_event(window, type, button, x, y, state);
    const bool consumed = gtk_widget_event(widget.gobj(), event);
    gdk_event_free(event);
    return consumed;
}

// A press at (x, y) of a tree view's rows.
inline bool press_on_rows(Gtk::TreeView& view, guint button, double x, double y,
                          GdkEventType type = GDK_BUTTON_PRESS, guint state = 0) {
    return send_press(view, view.get_bin_window()->gobj(), button, x, y, type, state);
}

// A click of `button` at (x, y) of a tree view's rows with the modifier bits
// `state`: the press, then the release with the button held, each handled as
// the main loop handles the display's events. The list reads the modifiers of
// a click from the event being handled, so it moves its cursor and selection
// as a real click moves them.
// NOTE: the events do not go through the display's queue, which holds events
// back while a frame is drawn; the click is over when this returns.
// NOTE: the list changes its selection only while its window has the keyboard.
inline void click_on_rows(Gtk::TreeView& view, guint button, double x, double y, guint state = 0) {
    GdkWindow* rows = view.get_bin_window()->gobj();
    for (auto [type, held] : {std::pair{GDK_BUTTON_PRESS, state},
                              std::pair{GDK_BUTTON_RELEASE, state | (GDK_BUTTON1_MASK << (button - 1))}}) {
        GdkEvent* event = button_event(rows, type, button, x, y, held);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    pump_pending();
}

} // namespace hvui::test
