/*
 * Builds the main window's toolbar. Each tool button gets an icon from the built-in table, an
 * escaped tooltip in the current locale and an accessible name. The six buttons are then appended
 * to the toolbar in one fixed order.
 */
#include "hvui/src/ui/toolbar/toolbar.hpp"

#include "hvui/src/accessible.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"

#include <glibmm/markup.h>
#include <gtkmm/image.h>

namespace hvui::ui::toolbar {

namespace {

// The translated text is escaped because it is set as markup. The accessible name is given the key
// itself, not the translation.
void set_up(Gtk::ToolButton& button, std::string_view icon, std::string_view tooltip_key) {
    button.set_icon_widget(*Gtk::manage(new Gtk::Image(global::create_pixbuf(global::icon(icon)))));
    button.set_tooltip_markup(Glib::Markup::escape_text(i18n::tr(tooltip_key)));
    accessible::set_name(button, tooltip_key);
}

} // namespace

std::shared_ptr<ToolbarButtons> build_toolbar() {
    auto buttons = std::make_shared<ToolbarButtons>();
    set_up(buttons->add, "tool_bar_add_file", "add_files");
    set_up(buttons->edit, "tool_bar_edit_file", "edit_files");
    set_up(buttons->delete_, "tool_bar_delete_file", "delete_files");
    set_up(buttons->sync_latest, "tool_bar_sync_latest", "sync_latest_files");
    set_up(buttons->submit, "tool_bar_submit_file", "submit_files");
    set_up(buttons->refresh, "tool_bar_refresh_file", "refresh");
    // Sync latest comes before submit here, which is the order shown on screen rather than the
    // order of the struct's fields.
    for (Gtk::ToolButton* button : {&buttons->add, &buttons->edit, &buttons->delete_, &buttons->sync_latest,
                                    &buttons->submit, &buttons->refresh})
        buttons->toolbar.append(*button);
    return buttons;
}

} // namespace hvui::ui::toolbar
