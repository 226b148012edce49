#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/entry.h>
#include <string>
#include <string_view>

// The password entries of the user windows: the text is hidden; an eye icon
// on the new-password entry shows it while the mouse button is held on it;
// the confirmation entry marks whether it equals the password, after every
// change of either entry. No password ever leaves these entries but through
// the form that reads them.
namespace hvui::ui::admin {

// Hidden, with the password input purpose and no icon.
void setup_hidden_entry(Gtk::Entry& entry);
// Hidden, with the eye icon and its two handlers.
void setup_password_entry(Gtk::Entry& password);
// Hidden; its match icon follows both entries.
void setup_confirm_entry(Gtk::Entry& password, Gtk::Entry& confirm);

void on_password_icon_press(Gtk::Entry& entry);
void on_password_icon_release(Gtk::Entry& entry);
// Sets the confirmation's icon from the two texts, compared byte for byte;
// with both empty the icon stays as it is.
void update_confirm_icon(Gtk::Entry& password, Gtk::Entry& confirm);
// The entry's secondary icon, from the icon table.
void set_secondary_icon(Gtk::Entry& entry, std::string_view icon_name);
// The icon-table name of the secondary icon last set, empty for none.
[[nodiscard]] std::string secondary_icon_name(Gtk::Entry& entry);

} // namespace hvui::ui::admin
