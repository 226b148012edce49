/*
 * Assembles the main window and wires it up. build_main_window creates the widgets, the log
 * outputs, the menus and actions, and an application message channel, and returns them together as
 * an App. connect_actions then attaches every action, toolbar and entry handler, storing their
 * connections in the shared MainWindowKeep. start_app runs these two in that order around
 * show_all, then sends a first refresh. Messages on the channel reach handle_app_msg, which gets
 * the tabs and the tree panel only through weak pointers. Each toggle function flips a boolean
 * action state and the matching widget's visibility together, so the check item and the widget
 * stay in step.
 */
#include "hvui/src/app/app.hpp"

#include "hvui/src/accessible.hpp"
#include "hvui/src/func/outcome.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ops/progress_stops.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/toolbar/path_route.hpp"

#include <algorithm>
#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/paned.h>
#include <gtkmm/separator.h>
#include <iostream>
#include <string>

namespace hvui::app {

namespace {

using ui::tabs::TabKind;

// Packs the header bar's box: separator, server, separator, user, separator.
Gtk::Box* build_header_box(const LoginInfo& login) {
    // Every child here is managed, so the header bar that takes the box owns them all.
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    auto separator = [box] {
        // Each separator gets 20 pixels of padding, which spaces out the server and user labels.
        box->pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_VERTICAL)), false, false, 20);
    };
    separator();
    box->pack_start(*Gtk::manage(new Gtk::Label(login.server)), false, false, 0);
    separator();
    box->pack_start(*Gtk::manage(new Gtk::Label(login.user)), false, false, 0);
    separator();
    return box;
}

bool is_folder_path(const std::string& path) {
    // A trailing slash marks a folder: "a/b/" counts and "a/b" does not, and an empty path is not
    // a folder.
    return !path.empty() && path.back() == '/';
}

void print_line(std::string_view text) {
    // std::endl flushes, so each debug line appears at once.
    std::cout << text << std::endl;
}

// The window opens large enough for the tab pages' columns (the Description
// of a change among them) where the screen has room, and never beyond the
// screen's work area; the user may still shrink it to its minimum.
void set_opening_size(Gtk::Window& window) {
    constexpr int k_width = 1280;
    constexpr int k_height = 800;
    int width = k_width;
    int height = k_height;
    if (auto display = Gdk::Display::get_default())
        if (auto monitor =
                display->get_primary_monitor() ? display->get_primary_monitor() : display->get_monitor(0)) {
            Gdk::Rectangle area;
            monitor->get_workarea(area);
            // Example: on a 1366x768 work area the window opens at 1280x768.
            width = std::min(width, area.get_width());
            height = std::min(height, area.get_height());
        }
    window.set_default_size(width, height);
}

} // namespace

hvlib::Result<App> build_main_window(const Glib::RefPtr<Gtk::Application>& application, LoginInfo login,
                                     Glib::RefPtr<Gtk::CssProvider> css_provider, ShellParts parts) {
    // Missing builders are replaced by empty ones, so the calls below never invoke an empty
    // function.
    if (!parts.build_tree_panel) parts.build_tree_panel = ui::treeview::build_empty_tree_panel;
    if (!parts.build_tab) parts.build_tab = ui::tabs::build_empty_tab;

    // NOTE: the log outputs come first: the tree panel and the tabs send their
    // first requests as they are built, and what those leave in the log before
    // the outputs were there would be lost.
    auto log_view = ui::log::LogView::build();
    auto outputs = LogOutputs::install(log_view->sender(), parts.log_setup);
    // On failure nothing else has been built yet, and the error is passed to the caller as it is.
    if (!outputs) return std::unexpected(outputs.error());

    auto window = std::make_shared<Gtk::ApplicationWindow>(application);
    window->set_icon(global::create_pixbuf(global::icon("login")));
    window->set_title("Halvern");
    // This is the smallest size the user can shrink to, while set_opening_size sets only the size
    // the window opens at.
    window->set_size_request(500, 700);
    set_opening_size(*window);
    window->set_position(Gtk::WIN_POS_CENTER);

    auto* header = Gtk::manage(new Gtk::HeaderBar());
    header->set_title("Halvern");
    header->set_show_close_button(true);

    // build_menus also registers the actions, which connect_actions later looks up through the
    // returned AppActions.
    auto actions = build_menus(application);
    set_accels(application);
    let_editables_take_edit_keys(*window);

    header->pack_start(*build_header_box(login));
    window->set_titlebar(*header);

    auto* main_box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    main_box->add(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_VERTICAL)));

    // Copies of the sender go to the tree panel and the tabs. The receiver is attached only after
    // both of them exist.
    auto [app_sender, app_receiver] = channel::make_channel<AppMsg>();

    auto toolbar = ui::toolbar::build_toolbar();
    main_box->pack_start(toolbar->toolbar, Gtk::PACK_SHRINK);

    auto path_entry = std::make_shared<Gtk::Entry>();
    path_entry->set_has_frame(true);
    path_entry->set_placeholder_text("type path here");
    accessible::set_name(*path_entry, "path");
    main_box->pack_start(*path_entry, Gtk::PACK_SHRINK);

    auto* vertical = Gtk::manage(new Gtk::Paned(Gtk::ORIENTATION_VERTICAL));
    auto* horizontal = Gtk::manage(new Gtk::Paned(Gtk::ORIENTATION_HORIZONTAL));
    vertical->pack1(*horizontal, true, true);

    auto status_label = std::make_shared<Gtk::Label>("Status Line");
    status_label->set_selectable(true);

    // The tree panel gets the path entry and status label so that it can show paths and status
    // itself.
    auto tree = parts.build_tree_panel(
        ui::treeview::TreePanelContext{login, path_entry, status_label, app_sender, parts.desktop});
    horizontal->pack1(tree->root(), false, true);

    auto tabs = std::make_shared<ui::tabs::TabsNotebook>(login, actions, app_sender, parts.build_tab);
    tabs->connect();
    // Both tabs are added before pending is selected, so pending opens as the current page.
    tabs->add_tab("workspace");
    tabs->add_tab("pending");
    tabs->select_tab("pending");
    horizontal->pack2(tabs->notebook(), true, true);

    vertical->pack2(log_view->container(), true, true);
    main_box->pack_start(*vertical, Gtk::PACK_EXPAND_WIDGET);
    auto spinner = std::make_shared<Gtk::Spinner>();
    auto* status_line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 5));
    status_line->pack_start(*spinner, Gtk::PACK_SHRINK);
    status_line->pack_start(*status_label, Gtk::PACK_SHRINK);
    main_box->pack_start(*status_line, Gtk::PACK_SHRINK);
    window->add(*main_box);

    // NOTE: weak handles: the tabs hold a sender of this very channel.
    std::move(app_receiver)
        .attach([weak_tabs = std::weak_ptr(tabs), weak_tree = std::weak_ptr(tree)](AppMsg message) {
            const auto tabs_now = weak_tabs.lock();
            const auto tree_now = weak_tree.lock();
            if (!tabs_now || !tree_now) {
                // Names the object that is gone; when both are gone, it names the tabs notebook.
                g_debug("Failed to upgrade %s", tabs_now ? "tree panel" : "tabs notebook");
                return;
            }
            handle_app_msg(message, *tabs_now, *tree_now);
        });

    // keep holds the log outputs and, after connect_actions, every handler connection. It is
    // shared so that the window's hide handler can release it.
    auto keep = std::make_shared<MainWindowKeep>();
    keep->log_outputs = std::move(*outputs);
    return App{std::move(login),
               std::move(window),
               std::move(css_provider),
               std::move(actions),
               std::move(toolbar),
               std::move(path_entry),
               std::move(tree),
               std::move(tabs),
               std::move(log_view),
               std::move(app_sender),
               std::move(status_label),
               std::move(spinner),
               std::make_shared<const ShellParts>(std::move(parts)),
               std::move(keep)};
}

void connect_actions(App& app) {
    // Every connection made below goes into keep, so that closing the window can disconnect them
    // all.
    auto& connections = app.keep->connections;
    const AppActions& actions = *app.actions;
    // The helper ignores the action's parameter and calls the handler with no arguments.
    auto on_activate = [&connections](const Glib::RefPtr<Gio::SimpleAction>& action, auto handler) {
        connections.push_back(
            action->signal_activate().connect([handler](const Glib::VariantBase&) { handler(); }));
    };

    connections.push_back(
        app.path_entry->signal_activate().connect([entry = app.path_entry.get(), tree = app.tree_notebook] {
            const std::string text = entry->get_text();
            // route_path decides whether a typed path is shown in the arc tree or in the workspace
            // tree.
            if (ui::toolbar::route_path(text) == ui::toolbar::PathTree::Arc)
                tree->show_in_arc(text);
            else
                tree->show_in_workspace(text);
        }));

    // The toolbar starts shown, so its action's state is set to true here, since build_menus
    // created every toggle as false.
    actions.toolbar->set_state(Glib::Variant<bool>::create(true));
    on_activate(actions.toolbar,
                [action = actions.toolbar, toolbar = app.toolbar] { toggle_toolbar(action, *toolbar); });
    on_activate(actions.browse, [tree = app.tree_notebook] { tree->open_selected_in_folder(); });
    // The log view also starts shown, so its toggle state is set to match.
    actions.log->set_state(Glib::Variant<bool>::create(true));
    on_activate(actions.log,
                [action = actions.log, log_view = app.log_view] { toggle_log(action, *log_view); });
    on_activate(actions.exit, [weak_window = std::weak_ptr(app.window)] {
        // The transfers start cleaning up now; the program waits for them
        // once its last window is gone.
        (void)ops::stop_running_transfers();
        if (auto window = weak_window.lock())
            window->close();
        else
            g_debug("Failed to upgrade main window");
    });
    // Capturing app by value keeps its shared parts alive for as long as this connection exists.
    // The disconnection after the window hides is what lets them go.
    on_activate(actions.refresh, [app] {
        // Prints a divider of 84 dashes ahead of the refresh debug line.
        print_line(std::string(84, '-'));
        print_line("Capture F5 Event! ------- ");
        request_refresh(app);
    });
    on_activate(actions.copy, [tree = app.tree_notebook] {
        print_line("debug -- copy start");
        tree->copy_selected_paths();
        print_line("debug -- copy end");
    });
    // Each optional hook in parts is checked first, so when a hook is not given its menu item does
    // nothing.
    on_activate(actions.pref, [css = app.css_provider, parts = app.parts] {
        if (parts->open_preferences) parts->open_preferences(css);
    });
    on_activate(actions.erase,
                [login = app.login, tree = app.tree_notebook, sender = app.app_sender, parts = app.parts] {
                    if (parts->open_erase_dialog)
                        parts->open_erase_dialog(login, tree->selected_paths(), sender);
                });
    on_activate(actions.jump_to_bookshelf, [login = app.login, sender = app.app_sender, parts = app.parts] {
        if (parts->open_bookshelf_dialog) parts->open_bookshelf_dialog(login, sender);
    });
    on_activate(actions.logout, [app] { logout_and_close(app); });
    on_activate(actions.admin, [app] {
        if (app.parts->open_admin_window) app.parts->open_admin_window(app.login);
    });
    on_activate(actions.change_user, [app] {
        if (app.parts->open_user_window) app.parts->open_user_window(app.login, app.window.get());
    });
    on_activate(actions.doc, [app] {
        if (app.parts->desktop) app.parts->desktop->open_uri(std::string(k_documentation_address));
    });
    on_activate(actions.about, [window = std::weak_ptr(app.window)] {
        if (auto shown = window.lock()) show_about(*shown);
    });
    // Wires the five View tab check items through view_action, each one toggling its own tab kind.
    for (TabKind kind :
         {TabKind::Find, TabKind::History, TabKind::Pending, TabKind::Submit, TabKind::Workspace}) {
        const auto& action = actions.view_action(kind);
        on_activate(action, [action, kind, tabs = app.tabs, tree = app.tree_notebook] {
            toggle_tab(action, *tabs, kind, *tree);
        });
    }

    auto& buttons = *app.toolbar;
    // Pairs each tree toolbar button with a TreePanel member; a click prints the button's line and
    // then calls that member on the tree panel.
    const struct {
        Gtk::ToolButton& button;
        std::string_view line;
        void (ui::treeview::TreePanel::*operation)();
    } tree_buttons[] = {
        {buttons.add, "add_file_btn", &ui::treeview::TreePanel::add_selected},
        {buttons.edit, "edit_file_btn", &ui::treeview::TreePanel::edit_selected},
        {buttons.delete_, "delete_file_btn", &ui::treeview::TreePanel::delete_selected},
        {buttons.submit, "submit_file_btn", &ui::treeview::TreePanel::submit_selected},
        {buttons.sync_latest, "sync_latest_btn", &ui::treeview::TreePanel::sync_latest_selected},
    };
    for (const auto& entry : tree_buttons) {
        connections.push_back(entry.button.signal_clicked().connect(
            [line = entry.line, operation = entry.operation, tree = app.tree_notebook] {
                print_line(line);
                ((*tree).*operation)();
            }));
    }
    // The refresh button shares request_refresh with the F5 action.
    connections.push_back(buttons.refresh.signal_clicked().connect([app] {
        print_line("refresh_file_btn");
        request_refresh(app);
    }));

    // Once the window is closed its handlers go, and with them the last hold
    // on its parts. Later, on an idle turn, since a handler may be running now.
    app.window->signal_hide().connect([weak_keep = std::weak_ptr(app.keep)] {
        // Releasing keep is put off to an idle turn, since a handler may still be running when the
        // window hides.
        Glib::signal_idle().connect_once([weak_keep] {
            if (auto keep = weak_keep.lock()) {
                // The connections are moved out first. When disconnecting drops the last App copy,
                // and with it the last hold on keep, the vector being walked is then not the one
                // being destroyed.
                auto handlers = std::move(keep->connections);
                // The local hold is dropped before disconnecting, so that keep can be freed once
                // the last handler goes.
                keep.reset();
                for (auto& handler : handlers)
                    handler.disconnect();
            }
        });
    });
}

hvlib::Result<void> start_app(const Glib::RefPtr<Gtk::Application>& application, LoginInfo login,
                              Glib::RefPtr<Gtk::CssProvider> css_provider, ShellParts parts) {
    auto app = build_main_window(application, std::move(login), std::move(css_provider), std::move(parts));
    // If the build fails, nothing is shown and the error is returned.
    if (!app) return std::unexpected(app.error());
    app->window->show_all();
    // Handlers are connected only after show_all, once the App holds every part they capture.
    connect_actions(*app);
    request_refresh(*app);
    return {};
}

// The refresh is sent on the channel rather than called directly, so it runs in handle_app_msg
// with the live tabs and tree panel.
void request_refresh(const App& app) {
    (void)app.app_sender.send(msg::Refresh{});
}

bool prefill_history_path(ui::tabs::TabsNotebook& tabs, ui::treeview::TreePanel& tree) {
    const auto paths = tree.selected_paths();
    // Only the first selected path counts, and only when it is a file: a selection starting with
    // "docs/" leaves the history path as it was and returns false.
    if (paths.empty() || is_folder_path(paths.front())) return false;
    tabs.set_history_path(paths.front());
    return true;
}

void handle_app_msg(const AppMsg& message, ui::tabs::TabsNotebook& tabs, ui::treeview::TreePanel& tree) {
    if (const auto* show = std::get_if<msg::ShowInArc>(&message)) {
        tree.show_in_arc(show->path);
    } else if (const auto* show_local = std::get_if<msg::ShowInWorkspace>(&message)) {
        tree.show_in_workspace(show_local->path);
    } else if (std::holds_alternative<msg::Refresh>(message)) {
        // A refresh always reloads the current tree first, then the current tab, after filling in
        // the history path when that tab is history.
        tree.refresh_current_tree();
        const auto current = tabs.current_tab_name();
        // With no current tab, only the tree is refreshed.
        if (!current) return;
        if (*current == "history") prefill_history_path(tabs, tree);
        tabs.refresh_current_tab();
    } else if (const auto* refresh_tab = std::get_if<msg::RefreshTab>(&message)) {
        const auto current = tabs.current_tab_name();
        // The history path is filled in only when the message names the current tab and that tab
        // is history.
        if (refresh_tab->name == current && current == "history") prefill_history_path(tabs, tree);
        tabs.refresh_current_tab();
    }
}

void toggle_toolbar(const Glib::RefPtr<Gio::SimpleAction>& action, ui::toolbar::ToolbarButtons& toolbar) {
    bool on = false;
    // Reads the current state. The widget is shown when the state was off and hidden when it was
    // on, and the state is then flipped to match.
    action->get_state(on);
    toolbar.toolbar.set_visible(!on);
    action->set_state(Glib::Variant<bool>::create(!on));
}

void toggle_log(const Glib::RefPtr<Gio::SimpleAction>& action, ui::log::LogView& log_view) {
    bool on = false;
    action->get_state(on);
    log_view.container().set_visible(!on);
    action->set_state(Glib::Variant<bool>::create(!on));
}

void toggle_tab(const Glib::RefPtr<Gio::SimpleAction>& action, ui::tabs::TabsNotebook& tabs, TabKind kind,
                ui::treeview::TreePanel& tree) {
    bool on = false;
    action->get_state(on);
    const std::string name(ui::tabs::tab_name(kind));
    // A state of on means the tab is shown now, so this activation removes it.
    if (on) {
        tabs.remove_tab(name);
    } else {
        if (!tabs.has_tab(name)) tabs.add_tab(name);
        // Switching to the tab refreshes it already (the notebook's switch
        // handler); a second refresh right after would only ask the same again.
        const bool switches = tabs.current_tab_name() != name;
        tabs.select_tab(name);
        if (const auto current = tabs.current_tab_name()) {
            const bool new_path = *current == "history" && prefill_history_path(tabs, tree);
            if (!switches || new_path) tabs.refresh_current_tab();
        }
    }
    // Runs after every add or remove so the notebook's visibility follows its tabs.
    tabs.update_visibility();
    // The state is flipped last, after the tabs have changed.
    action->set_state(Glib::Variant<bool>::create(!on));
}

void logout_and_close(const App& app) {
    // With no logout hook, the item does nothing.
    if (!app.parts->logout) return;
    // One logout at a time; the window shows it waits for the server.
    app.actions->logout->set_enabled(false);
    // request::start gets the logout call and a handler for its result. The status line's spinner
    // is passed in the options so that it shows the wait.
    request::start<void>(
        *app.window, [logout = app.parts->logout, login = app.login] { return logout(login); },
        [action = app.actions->logout, weak_window = std::weak_ptr(app.window)](hvlib::Result<void> done) {
            // The item is enabled again whether the logout succeeded or failed.
            action->set_enabled(true);
            if (!done) {
                // The logout wrapper has logged its refusal: it is not written twice.
                func::outcome::log_unlogged("hvui::app", done.error());
                ui::dialog::error::show_error_dialog(i18n::tr("error"), done.error().detail, "",
                                                     weak_window.lock().get());
                return;
            }
            // On success, the window is closed only if it still exists.
            if (auto window = weak_window.lock()) window->close();
        },
        {.window = app.window.get(), .controls = {}, .spinner = app.spinner.get()});
}

std::string about_details() {
    // Puts the version, the maker's address and the email on separate lines, with blank lines
    // between them.
    return "\nVersion: " + std::string(k_program_version) + "\n\n" + std::string(k_maker_address) + "\n\n" +
           std::string(k_maker_email);
}

void show_about(Gtk::Window& parent) {
    // The title and heading are catalogue texts, while the details are shown untranslated.
    ui::dialog::show_info_message(i18n::tr("about"), i18n::tr("halvern_version_control_system"),
                                  about_details(), &parent);
}

} // namespace hvui::app
