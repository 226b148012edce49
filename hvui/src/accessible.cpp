/*
 * Gives widgets names for assistive technology by writing catalogue texts, looked up through
 * i18n::tr in the current locale, onto their ATK accessible objects, and reads those names back.
 * Entry icons are reached as the entry's accessible children through a helper that returns a
 * referenced object, which each caller releases after use. Widget accessibles come from
 * gtk_widget_get_accessible and are used without taking a reference.
 */
#include "hvui/src/accessible.hpp"

#include "hvui/src/i18n/message_catalogue.hpp"

#include <atk/atk.h>
#include <gtk/gtk.h>

namespace hvui::accessible {

namespace {

// The accessible object of the entry's icon, with one reference, or null.
AtkObject* ref_icon_object(Gtk::Entry& entry, Gtk::EntryIconPosition position) {
    // An empty icon slot has no accessible child, so no index is worked out for it.
    if (entry.get_icon_storage_type(position) == Gtk::IMAGE_EMPTY) return nullptr;
    // The icons are the entry's accessible children, the start icon first.
    const bool has_start = entry.get_icon_storage_type(Gtk::ENTRY_ICON_PRIMARY) != Gtk::IMAGE_EMPTY;
    // Example: with both icons set, the secondary icon is child 1; with only the secondary icon
    // set, it is child 0.
    const int index = position == Gtk::ENTRY_ICON_SECONDARY && has_start ? 1 : 0;
    AtkObject* parent = gtk_widget_get_accessible(GTK_WIDGET(entry.gobj()));
    if (parent == nullptr) return nullptr;
    // The child comes back with a reference that the caller must drop with g_object_unref.
    return atk_object_ref_accessible_child(parent, index);
}

void set_object_name(GtkWidget* widget, const std::string& name) {
    if (AtkObject* object = gtk_widget_get_accessible(widget)) atk_object_set_name(object, name.c_str());
}

} // namespace

void set_name(Gtk::Widget& widget, std::string_view key) {
    const std::string name = i18n::tr(key);
    set_object_name(GTK_WIDGET(widget.gobj()), name);
    // A tool button wraps its button as the bin child, so that child gets the same name and either
    // object reports it.
    if (GTK_IS_TOOL_BUTTON(widget.gobj()))
        if (GtkWidget* inner = gtk_bin_get_child(GTK_BIN(widget.gobj()))) set_object_name(inner, name);
}

void set_label(Gtk::Widget& widget, Gtk::Label& label) {
    label.set_mnemonic_widget(widget);
    // The name is copied from the label's text as it is at this call.
    set_object_name(GTK_WIDGET(widget.gobj()), label.get_text().raw());
}

void set_icon_name(Gtk::Entry& entry, Gtk::EntryIconPosition position, std::string_view key) {
    if (AtkObject* icon = ref_icon_object(entry, position)) {
        atk_object_set_name(icon, i18n::tr(key).c_str());
        // Drops the reference that ref_icon_object took.
        g_object_unref(icon);
    }
}

std::string name_of(Gtk::Widget& widget) {
    AtkObject* object = gtk_widget_get_accessible(GTK_WIDGET(widget.gobj()));
    const char* name = object != nullptr ? atk_object_get_name(object) : nullptr;
    // A missing accessible object and a missing name both give the empty string.
    return name != nullptr ? name : "";
}

std::string icon_name_of(Gtk::Entry& entry, Gtk::EntryIconPosition position) {
    AtkObject* icon = ref_icon_object(entry, position);
    if (icon == nullptr) return "";
    const char* name = atk_object_get_name(icon);
    std::string out = name != nullptr ? name : "";
    g_object_unref(icon);
    return out;
}

std::shared_ptr<Gtk::Spinner> busy_spinner() {
    auto spinner = std::make_shared<Gtk::Spinner>();
    spinner->set_no_show_all(true);
    // The name is looked up once, here, in the locale that is current at creation.
    set_name(*spinner, "waiting_for_server");
    return spinner;
}

} // namespace hvui::accessible
