/*
 * Builds the workspace chooser and the new-workspace editor as records of shared widgets and wires
 * their signals. `open_workspace_chooser` builds and connects a chooser, then starts a load whose
 * reply either shows the window or releases the handlers. All copies of one chooser share one
 * `ChooserKeep`, which holds the connections, the last context menu and the running load. Those
 * connections are released on an idle turn after the window hides. `create_workspace` sends the
 * editor's texts on a worker and then reloads the chooser's list. It keeps `editor.creating`
 * running through both steps, so further presses start nothing until the reload is over.
 */
#include "hvui/src/ui/login/workspace_chooser.hpp"

#include "hvui/src/accessible.hpp"
#include "hvui/src/func/workspace.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"

#include <gtkmm/box.h>
#include <gtkmm/grid.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

namespace hvui::ui::login {

namespace {

using i18n::tr;

// The text the editor's mapping view starts with; the user may change it before applying.
constexpr std::string_view k_default_mapping = "//    -->     ./";

// An icon-only button, named for assistive technology after `name_key`.
std::shared_ptr<Gtk::Button> icon_button(std::string_view icon, std::string_view name_key) {
    // Held by shared_ptr so the chooser and editor records can keep the button; the image is owned
    // by the button through Gtk::manage.
    auto button = std::make_shared<Gtk::Button>();
    button->set_image(*Gtk::manage(new Gtk::Image(global::icon_pixbuf(icon))));
    accessible::set_name(*button, name_key);
    return button;
}

using WorkspaceItems = std::vector<hvlib::proto::WorkspaceItem>;

// Lets the handlers go now, for a chooser that was never shown (and so will
// never be hidden).
void release_handlers(ChooserKeep& keep) {
    // The connections are moved into a local first, so `keep.connections` is empty before any
    // handler is disconnected and the loop walks a vector that no disconnection can touch.
    auto handlers = std::move(keep.connections);
    // Drops the last popped-up menu, whose item handler holds a copy of the chooser.
    keep.context_menu.reset();
    for (auto& handler : handlers)
        handler.disconnect();
}

// Every handler captures a copy of the chooser, whose widget pointers keep those widgets alive
// from inside their own signals. Only disconnecting the handlers ends that, which is why `keep`
// records each connection.
void connect_workspace_chooser(const WorkspaceChooser& chooser) {
    auto& connections = chooser.keep->connections;
    connections.push_back(
        chooser.refresh_button->signal_clicked().connect([chooser] { refresh_workspace_list(chooser); }));
    connections.push_back(chooser.ok_button->signal_clicked().connect([chooser] {
        select_workspace(chooser);
        chooser.window->close();
    }));
    // `false` connects before the default handler, so returning true from the handler stops the
    // list's own handling of that press.
    connections.push_back(chooser.list_view->signal_button_press_event().connect(
        [chooser](GdkEventButton* event) {
            return on_workspace_list_button_press(*chooser.list_view, *event, chooser);
        },
        false));
    // The hide handler holds `keep` only weakly and is not recorded, so it never keeps the chooser
    // alive. The release waits for an idle turn so no handler is disconnected while its signal is
    // still being emitted (the OK button closes the window from its own click).
    chooser.window->signal_hide().connect([weak_keep = std::weak_ptr<ChooserKeep>(chooser.keep)] {
        Glib::signal_idle().connect_once([weak_keep] {
            if (auto keep = weak_keep.lock()) release_handlers(*keep);
        });
    });
}

// `false` leaves out invisible text; `raw()` gives the UTF-8 bytes.
std::string whole_text(Gtk::TextView& view) {
    auto buffer = view.get_buffer();
    return buffer->get_text(buffer->begin(), buffer->end(), false).raw();
}

// The view spans columns 1 and 2 of `row` inside a scrolled window that the grid owns; the view
// itself is held by the returned pointer.
std::shared_ptr<Gtk::TextView> text_view_in(Gtk::Grid& grid, int row) {
    auto view = std::make_shared<Gtk::TextView>();
    auto* scrolled = Gtk::manage(new Gtk::ScrolledWindow());
    scrolled->set_vexpand(true);
    scrolled->add(*view);
    grid.attach(*scrolled, 1, row, 2, 1);
    return view;
}

} // namespace

// One static record, so every store built with it and every row access name the same column, and
// the record outlives them all.
const WorkspaceColumns& workspace_columns() {
    static const WorkspaceColumns columns;
    return columns;
}

WorkspaceChooser build_workspace_chooser(const LoginInfo& login,
                                         const std::shared_ptr<Gtk::Entry>& workspace_entry) {
    const auto& columns = workspace_columns();
    auto window = std::make_shared<Gtk::Window>();
    window->set_title(tr("select_workspace"));
    window->set_icon(global::icon_pixbuf("workspace"));
    window->set_default_size(450, 390);
    window->set_modal(false);

    auto refresh_button = icon_button("view_refresh", "refresh");

    auto list_store = Gtk::ListStore::create(columns);
    auto list_view = std::make_shared<Gtk::TreeView>(list_store);
    auto* column = Gtk::manage(new Gtk::TreeViewColumn(tr("name")));
    auto* cell = Gtk::manage(new Gtk::CellRendererText());
    column->pack_start(*cell, false);
    column->add_attribute(cell->property_text(), columns.name);
    column->set_min_width(10);
    column->set_sort_column(columns.name);
    column->set_clickable(true);
    column->set_reorderable(true);
    column->set_resizable(true);
    // With fixed sizing the column is not measured from its rows, so filling a long list does not
    // resize it.
    column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    list_view->append_column(*column);
    list_view->set_vexpand(true);
    list_view->set_headers_visible(true);
    list_view->set_headers_clickable(true);
    list_view->set_enable_search(true);
    list_view->set_search_column(columns.name);
    list_view->get_selection()->set_mode(Gtk::SELECTION_SINGLE);

    auto* scrolled = Gtk::manage(new Gtk::ScrolledWindow());
    scrolled->set_shadow_type(Gtk::SHADOW_ETCHED_IN);
    scrolled->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scrolled->add(*list_view);

    auto ok_button = std::make_shared<Gtk::Button>(tr("ok"));

    auto* vbox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 5));
    vbox->add(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)));
    vbox->pack_start(*scrolled, true, true, 0);
    vbox->add(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)));
    auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    buttons->add(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_VERTICAL)));
    buttons->add(*refresh_button);
    buttons->add(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_VERTICAL)));
    buttons->add(*ok_button);
    auto spinner = accessible::busy_spinner();
    buttons->add(*spinner);
    vbox->add(*buttons);
    window->add(*vbox);

    // The store goes in twice, as `list_model` for reading rows and as `list_store` for filling
    // them; the order follows the fields of WorkspaceChooser.
    return WorkspaceChooser{login.server,
                            login.user,
                            login.workspace,
                            login.uid,
                            std::move(window),
                            std::move(refresh_button),
                            std::move(ok_button),
                            std::move(list_view),
                            list_store,
                            list_store,
                            workspace_entry,
                            std::move(spinner),
                            std::make_shared<ChooserKeep>()};
}

// The handle returned by the load is dropped here because `keep->loading` holds it too.
WorkspaceChooser open_workspace_chooser(const LoginInfo& login,
                                        const std::shared_ptr<Gtk::Entry>& workspace_entry,
                                        request::BusySigns opening) {
    auto chooser = build_workspace_chooser(login, workspace_entry);
    connect_workspace_chooser(chooser);
    (void)refresh_workspace_list(chooser, *chooser.window, std::move(opening),
                                 [chooser](const hvlib::Result<void>& loaded) {
                                     if (loaded)
                                         chooser.window->show_all();
                                     else
                                         release_handlers(*chooser.keep);
                                 });
    return chooser;
}

request::Handle refresh_workspace_list(const WorkspaceChooser& chooser, Gtk::Widget& owner,
                                       request::BusySigns busy, ListLoaded loaded) {
    // Read on the main thread before the worker starts, and copied into the worker's closure.
    const hvclib::command::ReplyTimeout reply_bound = request::reply_bound();
    // The window that shows the wait, as long as it is there.
    auto waiting = busy.window != nullptr ? std::make_shared<request::WidgetWatch>(*busy.window) : nullptr;
    chooser.keep->loading = request::start<WorkspaceItems>(
        owner,
        [server = chooser.server, user = chooser.user, uid = chooser.uid, reply_bound] {
            return func::workspace::list_workspaces(server, user, uid, -1, 0, false, reply_bound);
        },
        [chooser, waiting, loaded = std::move(loaded)](hvlib::Result<WorkspaceItems> items) {
            if (!items) {
                // On the chooser once it is on screen; before, on the window
                // that waits for it.
                Gtk::Window* parent = chooser.window->get_visible() ? chooser.window.get()
                                      : waiting ? dynamic_cast<Gtk::Window*>(waiting->get())
                                                : nullptr;
                dialog::show_error_message(tr("refresh_workspace_error"), items.error().detail,
                                           tr("failed_to_refresh_workspace"), parent);
                chooser.window->close();
                // Passing the error lets `open_workspace_chooser` release the handlers of a
                // chooser that was never shown and so will never hide.
                if (loaded) loaded(std::unexpected(items.error()));
                return;
            }
            const auto& columns = workspace_columns();
            // Clearing before appending replaces the list with exactly the server's names, in the
            // order received.
            chooser.list_store->clear();
            for (const auto& item : *items) {
                auto row = *chooser.list_store->append();
                row[columns.name] = item.name;
            }
            if (loaded) loaded({});
        },
        std::move(busy));
    return chooser.keep->loading;
}

void refresh_workspace_list(const WorkspaceChooser& chooser) {
    // Uses the handle shared by all copies of this chooser, so a load started from any of them
    // blocks a further one.
    if (chooser.keep->loading.running()) return;
    (void)refresh_workspace_list(chooser, *chooser.window,
                                 {.window = chooser.window.get(),
                                  .controls = {chooser.refresh_button.get()},
                                  .spinner = chooser.spinner.get()});
}

void select_workspace(const WorkspaceChooser& chooser) {
    auto selection = chooser.list_view->get_selection();
    // The selection is single, so the first selected row is the only one; with none selected the
    // entry keeps its text.
    for (const auto& row : chooser.list_model->children()) {
        if (selection->is_selected(row)) {
            chooser.login_workspace_entry->set_text(row.get_value(workspace_columns().name));
            return;
        }
    }
}

bool on_workspace_list_button_press(Gtk::TreeView& view, const GdkEventButton& event,
                                    const WorkspaceChooser& chooser) {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0;
    int cell_y = 0;
    // False when the pointer is below the last row or over no row at all.
    const bool on_row = view.get_path_at_pos(static_cast<int>(event.x), static_cast<int>(event.y), path,
                                             column, cell_x, cell_y);

    // The toolkit sends two single presses before the double one, so the first press has already
    // selected the row; returning false leaves the rest to the default handler.
    if (event.type == GDK_2BUTTON_PRESS && event.button == 1) {
        if (on_row) {
            select_workspace(chooser);
            chooser.window->close();
        }
        return false;
    }
    // Triple clicks and any other event kind go on to the default handler unchanged.
    if (event.type != GDK_BUTTON_PRESS) return false;
    if (event.button == 3) {
        // Returning true below keeps the default handler from selecting the row under the pointer,
        // so a right click on a row leaves the selection as it was.
        if (!on_row) view.get_selection()->unselect_all();
        auto menu = std::make_unique<Gtk::Menu>();
        auto* item = Gtk::manage(new Gtk::MenuItem(tr("new")));
        item->signal_activate().connect([chooser] { (void)show_workspace_editor(chooser); });
        menu->append(*item);
        menu->show_all();
        menu->popup_at_pointer(reinterpret_cast<const GdkEvent*>(&event));
        // The menu is kept so it outlives this handler while it is shown; keeping a new one frees
        // the previous one.
        chooser.keep->context_menu = std::move(menu);
        return true;
    }
    if (event.button == 1 && !on_row) view.get_selection()->unselect_all();
    return false;
}

WorkspaceEditor show_workspace_editor(const WorkspaceChooser& chooser,
                                      tabs::workspace::FolderPicker pick_folder) {
    auto window = std::make_shared<Gtk::Window>();
    window->set_title(tr("workspace"));
    window->set_icon(global::icon_pixbuf("workspace"));
    window->set_default_size(650, 700);

    auto* grid = Gtk::manage(new Gtk::Grid());
    grid->set_column_spacing(10);
    grid->set_row_spacing(10);
    grid->set_border_width(10);
    grid->set_hexpand(true);
    grid->set_vexpand(true);

    // Each label sits in column 0 of its row, aligned to the left.
    auto label = [grid](std::string_view key, int row) {
        auto* made = Gtk::manage(new Gtk::Label(tr(key)));
        made->set_xalign(0);
        grid->attach(*made, 0, row, 1, 1);
        return made;
    };
    label("workspace_name", 0);
    auto name_entry = std::make_shared<Gtk::Entry>();
    name_entry->set_hexpand(true);
    grid->attach(*name_entry, 1, 0, 2, 1);

    label("workspace_root", 2);
    auto root_entry = std::make_shared<Gtk::Entry>();
    root_entry->set_hexpand(true);
    // The root entry takes one column so the folder button fits in column 2 beside it.
    grid->attach(*root_entry, 1, 2, 1, 1);
    auto folder_button = icon_button("opened-folder", "select_folder");
    grid->attach(*folder_button, 2, 2, 1, 1);

    label("mapping", 3)->set_yalign(0);
    auto mapping_view = text_view_in(*grid, 3);
    mapping_view->get_buffer()->set_text(Glib::ustring(std::string(k_default_mapping)));

    label("description", 4);
    auto description_view = text_view_in(*grid, 4);

    auto apply_button = std::make_shared<Gtk::Button>(tr("apply"));
    auto apply_and_close_button = std::make_shared<Gtk::Button>(tr("apply_and_close"));
    grid->attach(*apply_button, 0, 5, 1, 1);
    grid->attach(*apply_and_close_button, 1, 5, 1, 1);
    auto spinner = accessible::busy_spinner();
    spinner->set_halign(Gtk::ALIGN_START);
    grid->attach(*spinner, 2, 5, 1, 1);
    window->add(*grid);

    // The chooser is copied into a shared record, so every copy of the editor reloads the same
    // list, even after the chooser was closed.
    WorkspaceEditor editor{chooser.server,
                           chooser.user,
                           chooser.workspace,
                           chooser.uid,
                           std::make_shared<WorkspaceChooser>(chooser),
                           window,
                           name_entry,
                           root_entry,
                           std::move(mapping_view),
                           std::move(description_view),
                           std::move(apply_button),
                           std::move(apply_and_close_button),
                           std::move(spinner)};

    // The folder handler captures `keep` and `folder_button`, and the root entry only weakly, so
    // the entry is not kept alive by its own button.
    auto keep = std::make_shared<HandlerKeep>();
    keep->push_back(folder_button->signal_clicked().connect(
        [folder_button, weak_root = std::weak_ptr<Gtk::Entry>(root_entry), pick_folder, keep] {
            tabs::workspace::choose_root_folder(weak_root, pick_folder);
        }));
    // Copies of the editor share `creating`, so the two buttons guard each other.
    keep->push_back(editor.apply_button->signal_clicked().connect([editor] { create_workspace(editor); }));
    keep->push_back(editor.apply_and_close_button->signal_clicked().connect([editor] {
        // Closing right away would abandon the creation: the editor closes
        // once it is over, whatever the outcome.
        create_workspace(editor, [window = editor.window] { window->close(); });
    }));
    release_handlers_on_hide(*window, keep);
    window->show_all();
    return editor;
}

void create_workspace(const WorkspaceEditor& editor, std::function<void()> finished) {
    // A press during a creation or during its reload starts nothing.
    if (editor.creating->running()) return;
    // The texts are read now, on the main thread, and copied into the worker's closure.
    const std::string name = editor.name_entry->get_text().raw();
    const std::string root = editor.root_entry->get_text().raw();
    const std::string mapping = whole_text(*editor.mapping_view);
    const std::string description = whole_text(*editor.description_view);
    const hvclib::command::ReplyTimeout reply_bound = request::reply_bound();
    // A function rather than one value because busy signs are handed over twice, once to the
    // creation and once to the reload, and each start takes its own.
    auto busy = [editor]() -> request::BusySigns {
        return {.window = editor.window.get(),
                .controls = {editor.apply_button.get(), editor.apply_and_close_button.get()},
                .spinner = editor.spinner.get()};
    };
    *editor.creating = request::start<void>(
        *editor.window,
        [server = editor.server, user = editor.user, uid = editor.uid, name, root, mapping, description,
         reply_bound] {
            return func::workspace::new_workspace(server, user, uid, name, root, mapping, description, 0,
                                                  reply_bound);
        },
        [editor, busy, finished = std::move(finished)](hvlib::Result<void> created) {
            if (!created) {
                dialog::show_error_message(tr("workspace_error"), created.error().detail, "",
                                           editor.window.get());
                // Called on failure too, so "apply and close" still closes the editor.
                if (finished) finished();
                return;
            }
            // The reload belongs to the editor: it runs even when the chooser
            // was closed, and shows in the editor that it waits.
            *editor.creating = refresh_workspace_list(*editor.chooser, *editor.window, busy(),
                                                      [finished](const hvlib::Result<void>&) {
                                                          if (finished) finished();
                                                      });
        },
        busy());
}

} // namespace hvui::ui::login
