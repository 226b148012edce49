/*
 * Shows one submitted change in a window of its own and lets the user sync the workspace to that
 * change's file versions. open_change_window builds a ChangeWindow, fills its labels, description
 * and file list from the record it is given, wires the sync button, shows it and hands the shared
 * object to keep_until_hidden. A sync click asks the server for the change's files again through
 * request::start and passes the "path#version" specs of that reply, with the force and regex
 * settings read at click time, to start_file_sync.
 */
#include "hvui/src/ui/tabs/submit/change_window.hpp"

#include "hvlib/src/path.hpp"
#include "hvui/src/func/outcome.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/window_keep.hpp"
#include "hvui/src/ui/tabs/op_icon.hpp"
#include "hvui/src/ui/tabs/submit/change_rows.hpp"
#include "hvui/src/ui/tabs/submit/submit_tab.hpp"
#include "hvui/src/ui/tabs/sync_start.hpp"
#include "hvui/src/ui/tabs/tab_support.hpp"
#include "hvui/src/ui/tabs/tab_widgets.hpp"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <memory>

namespace hvui::ui::tabs::submit {

namespace {

constexpr std::string_view k_log_target = "hvui::ui::tabs::submit";

// The file list's columns in store order: a 1-based index, the operation's icon, the arc path and
// the version text.
struct FileColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<guint64> index;
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
    Gtk::TreeModelColumn<Glib::ustring> path;
    Gtk::TreeModelColumn<Glib::ustring> version;
    FileColumns() {
        add(index);
        add(icon);
        add(path);
        add(version);
    }
};

const FileColumns& file_columns() {
    // Built on first use and shared by every window, so each store and the view columns reading it
    // use the same column objects.
    static const FileColumns columns;
    return columns;
}

// One window; the sync button's handler holds it while the window is shown.
class ChangeWindow {
  public:
    // Builds and lays out the widgets only; the record's values arrive through fill and the sync
    // handler through connect.
    ChangeWindow(LoginInfo login, std::int64_t change, app::AppSender sender)
        : m_login(std::move(login)), m_change(change), m_sender(std::move(sender)) {
        m_window->set_title(i18n::tr("view_change"));
        m_window->set_default_size(620, 520);
        m_window->set_icon(global::create_pixbuf(global::make_row_icon("change")));

        m_description.set_editable(false);
        m_description.set_hexpand(true);
        auto* description_scroll = Gtk::manage(new Gtk::ScrolledWindow());
        description_scroll->set_vexpand(true);
        description_scroll->add(m_description);

        const auto& columns = file_columns();
        m_files = Gtk::TreeStore::create(columns);
        m_file_view.set_model(m_files);
        append_list_column(m_file_view, i18n::tr("index"), columns.index)->set_spacing(5);
        append_list_column(m_file_view, "", columns.icon)->set_spacing(5);
        append_list_column(m_file_view, i18n::tr("path"), columns.path)->set_spacing(5);
        append_list_column(m_file_view, i18n::tr("version"), columns.version)->set_spacing(5);
        m_file_view.set_vexpand(true);
        m_file_view.set_headers_visible(true);
        m_file_view.set_search_column(columns.icon);
        m_file_view.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
        auto* file_scroll = Gtk::manage(new Gtk::ScrolledWindow());
        file_scroll->set_vexpand(true);
        file_scroll->add(m_file_view);

        m_sync.set_label(i18n::tr("sync"));

        auto* grid = Gtk::manage(new Gtk::Grid());
        grid->set_column_spacing(10);
        grid->set_row_spacing(10);
        grid->set_border_width(10);
        grid->set_hexpand(true);
        grid->set_vexpand(true);
        // Captions beside tall rows (description, file list, force, regex) are pinned to the top
        // instead of centred.
        auto caption = [](std::string_view key, bool top) {
            auto* label = plain_label(i18n::tr(key));
            if (top) label->set_yalign(0.0F);
            return label;
        };
        m_change_label = plain_label("", Selectable::Yes);
        m_count_label = plain_label("", Selectable::Yes);
        m_user_label = plain_label("", Selectable::Yes);
        m_host_label = plain_label("", Selectable::Yes);
        m_workspace_label = plain_label("", Selectable::Yes);
        m_time_label = plain_label("", Selectable::Yes);
        grid->attach(*caption("change", false), 0, 0, 1, 1);
        grid->attach(*m_change_label, 1, 0, 1, 1);
        grid->attach(*caption("description", true), 0, 1, 1, 1);
        grid->attach(*description_scroll, 1, 1, 1, 1);
        grid->attach(*caption("file_list", true), 0, 2, 1, 1);
        grid->attach(*file_scroll, 1, 2, 1, 1);
        // The file count sits under the list in the value column, with no caption.
        grid->attach(*m_count_label, 1, 3, 1, 1);
        grid->attach(*caption("user", false), 0, 4, 1, 1);
        grid->attach(*m_user_label, 1, 4, 1, 1);
        grid->attach(*caption("host", false), 0, 5, 1, 1);
        grid->attach(*m_host_label, 1, 5, 1, 1);
        grid->attach(*caption("workspace", false), 0, 6, 1, 1);
        grid->attach(*m_workspace_label, 1, 6, 1, 1);
        grid->attach(*caption("submitted_time", false), 0, 7, 1, 1);
        grid->attach(*m_time_label, 1, 7, 1, 1);
        // Spans both columns and parts the change's details from the sync options below it.
        grid->attach(*horizontal_separator(), 0, 8, 2, 1);
        grid->attach(*caption("force", true), 0, 9, 1, 1);
        grid->attach(m_force, 1, 9, 1, 1);
        grid->attach(*caption("regex", true), 0, 10, 1, 1);
        grid->attach(m_regex, 1, 10, 1, 1);
        grid->attach(m_sync, 0, 11, 1, 1);
        m_window->add(*grid);
        m_window->set_focus(*description_scroll);
    }

    void fill(const hvlib::proto::ChangeFileInfo& info) {
        m_change_label->set_text(std::to_string(info.change));
        // The size of the whole list, the same number of rows the list below receives.
        m_count_label->set_text(i18n::tr(
            "contains_files_", {{"count", static_cast<std::int64_t>(info.change_file_list.size())}}));
        m_user_label->set_text(info.user);
        m_host_label->set_text(info.host);
        m_workspace_label->set_text(info.workspace);
        m_time_label->set_text(info.time ? hvlib::path::format_local_time(*info.time) : "");
        m_description.set_buffer(Gtk::TextBuffer::create());
        m_description.get_buffer()->set_text(info.desc.value_or(""));
        const auto& columns = file_columns();
        IconCache icons;
        guint64 index = 1;
        for (const auto& file : info.change_file_list) {
            // Rows are appended and none are cleared; open_change_window calls fill once, on a
            // fresh window.
            auto row = *m_files->append();
            row.set_value(columns.index, index++);
            row.set_value(columns.icon, icons.row_icon(op_icon_name(file.op)));
            // A file without a path or a version leaves that cell empty.
            if (file.arc_file) row.set_value(columns.path, Glib::ustring(*file.arc_file));
            if (file.version) row.set_value(columns.version, Glib::ustring(std::to_string(*file.version)));
        }
    }

    // Takes the object's own shared pointer, which a constructor cannot have. The handler holds it
    // weakly: the button lives inside this object, so a strong hold would keep the object alive
    // from within, and once it is gone a click does nothing.
    void connect(const std::shared_ptr<ChangeWindow>& self) {
        m_sync.signal_clicked().connect([weak = std::weak_ptr<ChangeWindow>(self)] {
            if (auto window = weak.lock()) window->sync_viewed_change();
        });
    }

    std::shared_ptr<Gtk::Window> window() { return m_window; }

  private:
    // Asks for the change again and syncs to the versions the server gives.
    void sync_viewed_change() {
        // The work lambda copies the login and change number, so the query reads nothing of this
        // object while it runs; the sync button is given to the request as its control.
        request::start<hvlib::proto::ChangeFileInfo>(
            *m_window, [login = m_login, change = m_change] { return query_change_files(login, change); },
            [this, force = m_force.get_active(),
             rgx = std::string(m_regex.get_text())](hvlib::Result<hvlib::proto::ChangeFileInfo> info) {
                // A failed query is only logged; no dialog is shown and no sync starts.
                if (!info) {
                    func::outcome::log_unlogged(k_log_target, info.error());
                    return;
                }
                // The specs come from this fresh reply, not from the record the window was filled
                // with; a file missing its path or version is left out.
                start_file_sync({.login = m_login,
                                 .specs = make_file_specs(info->change_file_list),
                                 .force = force,
                                 .rgx = rgx},
                                m_sender);
            },
            {.window = m_window.get(), .controls = {&m_sync}, .spinner = nullptr});
    }

    LoginInfo m_login;
    std::int64_t m_change;
    app::AppSender m_sender;
    std::shared_ptr<Gtk::Window> m_window = std::make_shared<Gtk::Window>();
    // Set by plain_label in the constructor; null until then.
    Gtk::Label* m_change_label = nullptr;
    Gtk::Label* m_count_label = nullptr;
    Gtk::Label* m_user_label = nullptr;
    Gtk::Label* m_host_label = nullptr;
    Gtk::Label* m_workspace_label = nullptr;
    Gtk::Label* m_time_label = nullptr;
    Gtk::TextView m_description;
    Glib::RefPtr<Gtk::TreeStore> m_files;
    Gtk::TreeView m_file_view;
    Gtk::CheckButton m_force;
    Gtk::Entry m_regex;
    Gtk::Button m_sync;
};

} // namespace

// Fill before show_all so the window appears complete, connect once the shared pointer exists, and
// keep_until_hidden last so the object outlives this call while its window is shown.
void open_change_window(const LoginInfo& login, const hvlib::proto::ChangeFileInfo& info,
                        const app::AppSender& sender) {
    auto window = std::make_shared<ChangeWindow>(login, info.change, sender);
    window->fill(info);
    window->connect(window);
    window->window()->show_all();
    dialog::keep_until_hidden(window->window(), window);
}

} // namespace hvui::ui::tabs::submit
