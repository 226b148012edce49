#pragma once

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/treeview.h>
#include <gtkmm/widget.h>

namespace hvui::test {

// A press of `button` at (x, y) of `window`, delivered to `widget` as the
// pointer would send it, with the modifier bits `state`. Returns whether a
// handler consumed it.
inline bool send_press(Gtk::Widget& widget, GdkWindow* window, guint button, double x, double y,
                       GdkEventType type = GDK_BUTTON_PRESS, guint state = 0) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = button;
    event->button.x = x;
    event->button.y = y;
    event->button.state = state;
    GdkDisplay* display = gdk_window_get_display(event->button.window);
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    const bool consumed = gtk_widget_event(widget.gobj(), event);
    gdk_event_free(event);
    return consumed;
}

// A press at (x, y) of a tree view's rows.
inline bool press_on_rows(Gtk::TreeView& view, guint button, double x, double y,
                          GdkEventType type = GDK_BUTTON_PRESS, guint state = 0) {
    return send_press(view, view.get_bin_window()->gobj(), button, x, y, type, state);
}

} // namespace hvui::test
