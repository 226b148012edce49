/*
 * Configures the hidden password entries and their icons. setup_password_entry ties the eye icon
 * to press and release, so the text shows only while the button is held. setup_confirm_entry
 * recomputes the match icon whenever either entry changes. set_secondary_icon records the icon's
 * table name on the entry's GObject, so secondary_icon_name can report which icon is shown.
 */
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
    // Before anything is typed the confirmation shows no match icon; once an icon is set, clearing
    // both entries keeps the last one.
    if (typed.empty() && again.empty()) return;
    set_secondary_icon(confirm, typed == again ? "admin_passwd_confirm_ok" : "admin_passwd_confirm_error");
}

namespace {

constexpr const char* k_icon_name_key = "hv-secondary-icon-name";

} // namespace

void set_secondary_icon(Gtk::Entry& entry, std::string_view icon_name) {
    entry.set_icon_from_pixbuf(table_icon(icon_name), Gtk::ENTRY_ICON_SECONDARY);
    // The name is copied with g_strdup, and g_free releases it when the data is replaced or the
    // entry is destroyed.
    g_object_set_data_full(G_OBJECT(entry.gobj()), k_icon_name_key, g_strdup(std::string(icon_name).c_str()),
                           g_free);
}

std::string secondary_icon_name(Gtk::Entry& entry) {
    const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(entry.gobj()), k_icon_name_key));
    // An entry whose icon was never set through set_secondary_icon reports an empty name.
    return name != nullptr ? name : "";
}

} // namespace hvui::ui::admin
