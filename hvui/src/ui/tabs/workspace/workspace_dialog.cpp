/*
 * Builds the window that creates or edits one workspace, and the read-only window that shows one.
 * The edit window lays its fields out on a grid. connect() wires its three buttons and fill()
 * loads a server record. send() reads the fields, runs the create or edit call through
 * request::start and handles the reply on the window. An error keeps the window open; success
 * refreshes the owning tab and may close the window. The details window is built by one function
 * from a table of captions and widgets.
 */
#include "hvui/src/ui/tabs/workspace/workspace_dialog.hpp"

#include "hvlib/src/path.hpp"
#include "hvui/src/accessible.hpp"
#include "hvui/src/func/workspace.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/tabs/tab_support.hpp"
#include "hvui/src/ui/tabs/tab_widgets.hpp"

#include <gtkmm/grid.h>
#include <gtkmm/scrolledwindow.h>
#include <sstream>

namespace hvui::ui::tabs::workspace {

namespace {

// The mapping text a New window starts with; an Edit window gets its mapping from fill() instead.
constexpr std::string_view k_default_mapping = "//    -->     ./";

// The whole text of the view's buffer; false leaves hidden characters out.
std::string buffer_text(Gtk::TextView& view) {
    return view.get_buffer()->get_text(false);
}

// Wraps a text view in a managed scrolled window that takes spare height, so the grid cell holds
// the scroll and not the view itself.
Gtk::ScrolledWindow* scrolled(Gtk::TextView& view) {
    auto* scroll = Gtk::manage(new Gtk::ScrolledWindow());
    scroll->set_vexpand(true);
    scroll->add(view);
    return scroll;
}

// The caption of a field: it names the field for assistive technology, and
// its mnemonic focuses it.
Gtk::Label* caption(std::string_view key, Gtk::Widget& field) {
    // The label is managed, so the grid it is attached to owns and destroys it.
    auto* label = Gtk::manage(new Gtk::Label(i18n::tr(key)));
    label->set_xalign(0.0F);
    accessible::set_label(field, *label);
    return label;
}

// The texts the window sends, read in the order the server takes them.
struct WorkspaceTexts {
    // The worker reads only these copies, never the widgets.
    std::string name;
    // Stays empty in New mode.
    std::string new_name;
    std::string root;
    std::string mapping;
    std::string description;
};

} // namespace

// Only builds and lays out widgets; nothing is connected until connect() runs.
WorkspaceDialog::WorkspaceDialog(LoginInfo login, Mode mode, WorkspaceTab::Handle tab,
                                 FolderPicker pick_folder)
    : m_login(std::move(login)), m_mode(mode), m_tab(std::move(tab)), m_pick_folder(std::move(pick_folder)) {
    m_window->set_title(i18n::tr("workspace"));
    m_window->set_default_size(650, 700);
    m_window->set_icon(global::icon_pixbuf("workspace"));

    m_name->set_hexpand(true);
    m_new_name->set_hexpand(true);
    m_root->set_hexpand(true);
    m_description.set_hexpand(true);
    m_mapping.set_hexpand(true);
    m_apply.set_label(i18n::tr("apply"));
    m_apply_and_close.set_label(i18n::tr("apply_and_close"));
    m_folder.set_image(*icon_image("opened-folder"));
    accessible::set_name(m_folder, "select_folder"); // an icon only

    auto* grid = Gtk::manage(new Gtk::Grid());
    grid->set_column_spacing(10);
    grid->set_row_spacing(10);
    grid->set_border_width(10);
    grid->set_hexpand(true);
    grid->set_vexpand(true);
    grid->attach(*caption("workspace_name", *m_name), 0, 0, 1, 1);
    grid->attach(*m_name, 1, 0, 2, 1);
    // Row 1, the new-name row, is attached only in Edit mode, so a New window has nothing in that
    // row.
    if (m_mode == Mode::Edit) {
        grid->attach(*caption("workspace_new_name", *m_new_name), 0, 1, 1, 1);
        grid->attach(*m_new_name, 1, 1, 2, 1);
    }
    grid->attach(*caption("workspace_root", *m_root), 0, 2, 1, 1);
    // The root entry takes a single column, so that the folder button fits into column 2 of the
    // same row.
    grid->attach(*m_root, 1, 2, 1, 1);
    grid->attach(m_folder, 2, 2, 1, 1);
    auto* mapping_caption = caption("mapping", m_mapping);
    mapping_caption->set_yalign(0.0F);
    grid->attach(*mapping_caption, 0, 3, 1, 1);
    grid->attach(*scrolled(m_mapping), 1, 3, 2, 1);
    grid->attach(*caption("description", m_description), 0, 4, 1, 1);
    grid->attach(*scrolled(m_description), 1, 4, 2, 1);
    grid->attach(m_apply, 0, 5, 1, 1);
    grid->attach(m_apply_and_close, 1, 5, 1, 1);

    if (m_mode == Mode::Edit) {
        // The name is the key of the workspace being edited, so it cannot be typed over; a rename
        // goes through the new-name field instead.
        m_name->set_sensitive(false);
    } else {
        m_mapping.get_buffer()->set_text(std::string(k_default_mapping));
    }
    print_line("baseline_row --> " + std::to_string(grid->get_baseline_row()));
    m_window->add(*grid);
}

void WorkspaceDialog::connect() {
    // The handler holds the root entry only weakly, so it does not keep the entry alive, and it
    // keeps its own copy of the picker.
    m_folder.signal_clicked().connect([entry = std::weak_ptr<Gtk::Entry>(m_root), pick = m_pick_folder] {
        choose_root_folder(entry, pick);
    });
    // These capture this without ownership; the buttons are members, so their handlers go with the
    // dialog.
    m_apply.signal_clicked().connect([this] { on_apply_clicked(); });
    m_apply_and_close.signal_clicked().connect([this] { on_apply_and_close_clicked(); });
}

void WorkspaceDialog::fill(const hvlib::proto::WorkspaceItem& item) {
    m_name->set_text(item.name);
    // Both name fields start with the current name, so an untouched new-name field sends the same
    // name back.
    m_new_name->set_text(item.name);
    m_root->set_text(item.root);
    m_mapping.get_buffer()->set_text(item.mapping);
    m_description.get_buffer()->set_text(item.description);
}

void WorkspaceDialog::on_apply_clicked() {
    send(Then::Stay);
}

void WorkspaceDialog::on_apply_and_close_clicked() {
    send(Then::Close);
}

void WorkspaceDialog::send(Then then) {
    WorkspaceTexts texts;
    texts.name = m_name->get_text();
    // Only Edit mode reads the new-name field; in New mode it is not sent.
    if (m_mode == Mode::Edit) texts.new_name = m_new_name->get_text();
    texts.root = m_root->get_text();
    texts.mapping = buffer_text(m_mapping);
    texts.description = buffer_text(m_description);
    if (m_mode == Mode::Edit) {
        std::ostringstream buffer;
        buffer << "TextBuffer(" << static_cast<const void*>(m_mapping.get_buffer()->gobj()) << ")";
        print_line("edit " + std::string(53, '-'));
        print_line("name --> " + texts.name);
        print_line("new_name --> " + texts.new_name);
        print_line("root --> " + texts.root);
        print_line("buffer --> " + buffer.str());
        print_line("mapping --> " + texts.mapping);
        print_line("desc --> " + texts.description);
    }

    // The worker captures the login, mode and texts by value and chooses edit_workspace or
    // new_workspace by mode. The window and both buttons are handed to request::start as the
    // request's window and controls, without a spinner.
    request::start<void>(
        *m_window,
        [login = m_login, mode = m_mode, texts]() -> hvlib::Result<void> {
            if (mode == Mode::Edit)
                return func::workspace::edit_workspace(login.server, login.user, login.uid, texts.name,
                                                       texts.new_name, texts.root, texts.mapping,
                                                       texts.description, 0, request::reply_bound());
            return func::workspace::new_workspace(login.server, login.user, login.uid, texts.name, texts.root,
                                                  texts.mapping, texts.description, 0,
                                                  request::reply_bound());
        },
        [self = shared_from_this(), then, new_name = texts.new_name](hvlib::Result<void> done) {
            // The reply holds self through shared_from_this, so the dialog lives until its answer
            // arrives; this needs the dialog to be owned by a shared_ptr when send runs.
            if (!done) {
                // The window stays with what was typed, for another try.
                dialog::error::show_error_dialog(i18n::tr("workspace_error"), done.error().detail, "",
                                                 self->m_window.get());
                return;
            }
            // The workspace now goes by its new name.
            if (self->m_mode == Mode::Edit) self->m_name->set_text(new_name);
            // The tab is held weakly: if it is gone, nothing is refreshed, and the refresh result
            // is ignored.
            if (auto tab = self->m_tab.lock()) (void)(*tab)->refresh();
            // Closing happens only after success, so a failed Apply And Close leaves the window
            // open.
            if (then == Then::Close) self->m_window->close();
        },
        {.window = m_window.get(), .controls = {&m_apply, &m_apply_and_close}, .spinner = nullptr});
}

// Returns the window together with pointers to its field widgets, so a caller can reach each
// field; nothing is shown yet.
WorkspaceDetails show_workspace_details(const hvlib::proto::WorkspaceItem& item) {
    WorkspaceDetails details;
    details.window = std::make_shared<Gtk::Window>();
    details.window->set_title(i18n::tr("workspace"));
    details.window->set_default_size(650, 700);
    details.window->set_icon(global::icon_pixbuf("workspace"));

    details.name = plain_label(item.name, Selectable::Yes);
    details.name->set_hexpand(true);
    details.root = plain_label(item.root, Selectable::Yes);
    details.lock = Gtk::manage(new Gtk::CheckButton());
    // Any non-zero lock value ticks the box; being insensitive, the box only shows the state.
    details.lock->set_active(item.lock != 0);
    details.lock->set_sensitive(false);
    details.user = plain_label(item.user, Selectable::Yes);
    details.host = plain_label(item.host, Selectable::Yes);
    details.time = plain_label(hvlib::path::format_local_time(item.time), Selectable::Yes);

    details.mapping = Gtk::manage(new Gtk::TextView());
    details.mapping->get_buffer()->set_text(item.mapping);
    details.description = Gtk::manage(new Gtk::TextView());
    details.description->get_buffer()->set_text(item.description);
    // Both multi-line views are made read-only and stretch across the window.
    for (Gtk::TextView* view : {details.mapping, details.description}) {
        view->set_editable(false);
        view->set_hexpand(true);
    }

    auto* grid = Gtk::manage(new Gtk::Grid());
    grid->set_column_spacing(10);
    grid->set_row_spacing(10);
    grid->set_border_width(10);
    grid->set_hexpand(true);
    grid->set_vexpand(true);
    // Captions and widgets in display order. Each pair becomes one grid row, with the caption in
    // column 0 and the value in column 1, so the name lands in row 0 and the time in row 7.
    const std::pair<std::string_view, Gtk::Widget*> rows[] = {
        {"workspace_name", details.name},
        {"workspace_root", details.root},
        {"mapping", scrolled(*details.mapping)},
        {"description", scrolled(*details.description)},
        {"lock", details.lock},
        {"user", details.user},
        {"host", details.host},
        {"time", details.time},
    };
    int row = 0;
    for (const auto& [key, value] : rows) {
        auto* label = Gtk::manage(new Gtk::Label(i18n::tr(key)));
        // The two multi-line fields get top-aligned captions, as they do in the edit window.
        if (key == "mapping" || key == "description") label->set_yalign(0.0F);
        grid->attach(*label, 0, row, 1, 1);
        grid->attach(*value, 1, row, 1, 1);
        ++row;
    }
    details.window->add(*grid);
    return details;
}

} // namespace hvui::ui::tabs::workspace
