#include "hvui/src/ui/admin/password_entries.hpp"

#include "hvui/src/ui/admin/admin_common.hpp"

namespace hvui::ui::admin {

void setup_hidden_entry(Gtk::Entry& entry) {
    setup_form_entry(entry);
    entry.set_visibility(false);
    entry.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
}

void setup_password_entry(Gtk::Entry& password) {
    setup_hidden_entry(password);
    set_secondary_icon(password, "admin_passwd_invisible");
    password.set_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY, true);
    password.signal_icon_press().connect(
        [&password](Gtk::EntryIconPosition, const GdkEventButton*) { on_password_icon_press(password); });
    password.signal_icon_release().connect(
        [&password](Gtk::EntryIconPosition, const GdkEventButton*) { on_password_icon_release(password); });
}

void setup_confirm_entry(Gtk::Entry& password, Gtk::Entry& confirm) {
    setup_hidden_entry(confirm);
    password.signal_changed().connect([&password, &confirm] { update_confirm_icon(password, confirm); });
    confirm.signal_changed().connect([&password, &confirm] { update_confirm_icon(password, confirm); });
}

void on_password_icon_press(Gtk::Entry& entry) {
    entry.set_visibility(true);
    set_secondary_icon(entry, "admin_passwd_visible");
}

void on_password_icon_release(Gtk::Entry& entry) {
    entry.set_visibility(false);
    set_secondary_icon(entry, "admin_passwd_invisible");
}

void update_confirm_icon(Gtk::Entry& password, Gtk::Entry& confirm) {
    const std::string typed = password.get_text();
    const std::string again = confirm.get_text();
    if (typed.empty() && again.empty()) return;
    set_secondary_icon(confirm, typed == again ? "admin_passwd_confirm_ok" : "admin_passwd_confirm_error");
}

void set_secondary_icon(Gtk::Entry& entry, std::string_view icon_name) {
    entry.set_icon_from_pixbuf(table_icon(icon_name), Gtk::ENTRY_ICON_SECONDARY);
}

} // namespace hvui::ui::admin
