/*
 * Lets a group entry be filled by ticking groups in a list. open_select_groups_dialog parses the
 * entry's current text, fetches all groups through request::start, and on success opens a
 * SelectGroupsWindow in which the names already in the entry are ticked. Ticking is done by
 * flipping the ticked column, singly or all at once. OK gathers the ticked names in display order
 * and writes them back joined with ", ", but only if the entry still exists.
 */
#include "hvui/src/ui/admin/select_groups.hpp"

#include "hvui/src/func/group.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/src/ui/admin/admin_common.hpp"
#include "hvui/src/ui/admin/group_list.hpp"
#include "hvui/src/window_of.hpp"

#include <gtkmm/box.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/scrolledwindow.h>

namespace hvui::ui::admin {

using hvlib::proto::GroupQueryItem;
using i18n::tr;

void open_select_groups_dialog(Gtk::Entry& entry, const LoginInfo& login) {
    // The entry is read once, before the request, so the ticks follow the text as it was when the
    // icon was pressed.
    std::vector<std::string> current = parse_group_list(std::string(entry.get_text()));
    auto* window = window_of(entry);
    request::start<std::vector<GroupQueryItem>>(
        entry,
        [login] {
            return func::group::list_groups(login.server, login.user, login.uid, request::reply_bound());
        },
        [&entry, current](hvlib::Result<std::vector<GroupQueryItem>> groups) {
            if (!groups) {
                // On failure no window opens; the error dialog is shown over the entry's window.
                show_failure("list_groups", groups.error().detail, "failed_to_get_groups", window_of(entry));
                return;
            }
            // The window is handed to keep_until_closed, which returns the reference used to show
            // it.
            keep_until_closed(std::make_unique<SelectGroupsWindow>(entry, *groups, current)).show_all();
        },
        {.window = window, .controls = {&entry}, .spinner = nullptr});
}

SelectGroupsWindow::SelectGroupsWindow(Gtk::Entry& entry, const std::vector<GroupQueryItem>& groups,
                                       const std::vector<std::string>& current)
    : select_all_check(tr("select_all")), ok_button(tr("ok")), m_entry(entry) {
    set_title(tr("select_groups"));
    set_default_size(320, 300);
    set_icon(table_icon("admin_group"));
    set_modal(true);

    m_store = Gtk::ListStore::create(m_columns);
    // The store sorts by name ascending, so rows() and the written-back names follow that order,
    // not the server's.
    m_store->set_sort_column(m_columns.name, Gtk::SORT_ASCENDING);
    tree_view.set_model(m_store);
    tree_view.set_headers_visible(true);

    auto* tick_column = Gtk::manage(new Gtk::TreeViewColumn());
    tick_column->set_min_width(20);
    tick_column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    auto* tick = Gtk::manage(new Gtk::CellRendererToggle());
    tick_column->pack_start(*tick, false);
    // The toggle renderer does not change the model by itself; on_group_check_toggled flips the
    // ticked column.
    tick_column->add_attribute(tick->property_active(), m_columns.ticked);
    tick->signal_toggled().connect([this](const Glib::ustring& path) { on_group_check_toggled(path); });
    tree_view.append_column(*tick_column);

    auto* name_column = Gtk::manage(new Gtk::TreeViewColumn("Group"));
    name_column->set_sort_column(m_columns.name);
    name_column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    name_column->pack_start(m_columns.icon, false);
    name_column->pack_start(m_columns.name, false);
    tree_view.append_column(*name_column);

    for (const GroupQueryItem& group : groups) {
        auto row = *m_store->append();
        // A name that is in the entry but not on the server simply has no row, so it is dropped
        // from the entry on OK.
        row[m_columns.ticked] = contains_name(current, group.name);
        row[m_columns.icon] = table_icon("admin_group");
        row[m_columns.name] = group.name;
    }

    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10));
    auto* scrolled = Gtk::manage(new Gtk::ScrolledWindow());
    scrolled->set_vexpand(true);
    scrolled->add(tree_view);
    box->pack_start(*scrolled, true, true);
    box->pack_start(select_all_check, false, false);
    box->pack_start(ok_button, false, false);
    add(*box);

    select_all_check.signal_toggled().connect([this] { on_select_all_toggled(); });
    ok_button.signal_clicked().connect([this] { apply_selected_groups(); });
}

std::vector<GroupCheckRow> SelectGroupsWindow::rows() const {
    std::vector<GroupCheckRow> rows;
    for (const auto& row : m_store->children())
        rows.push_back({std::string(Glib::ustring(row[m_columns.name])), bool(row[m_columns.ticked])});
    return rows;
}

void SelectGroupsWindow::on_group_check_toggled(const Glib::ustring& path) {
    auto it = m_store->get_iter(path);
    // A path that names no row is ignored.
    if (!it) return;
    (*it)[m_columns.ticked] = !bool((*it)[m_columns.ticked]);
}

void SelectGroupsWindow::on_select_all_toggled() {
    const bool tick = select_all_check.get_active();
    for (auto& row : m_store->children()) {
        // Only rows that differ are written; unticking "select all" also unticks rows that were
        // ticked by hand.
        if (bool(row[m_columns.ticked]) != tick) row[m_columns.ticked] = tick;
    }
}

void SelectGroupsWindow::apply_selected_groups() {
    std::vector<std::string> ticked;
    // Ticked names are gathered in display order.
    for (const GroupCheckRow& row : rows()) {
        if (row.ticked) ticked.push_back(row.name);
    }
    // The entry's window may have closed meanwhile.
    if (auto* entry = dynamic_cast<Gtk::Entry*>(m_entry.get())) entry->set_text(join_names(ticked, ", "));
    hide();
}

} // namespace hvui::ui::admin
