/*
 * Tests the main window's application actions, their accelerators, the menu bar, the toolbar and
 * the path entry through the MainWindowTest fixture. The fixture's fake tree, tabs log, desktop
 * and logout hooks record what each action did. choose activates a menu item found by its visible
 * label, and key sends a key press to the window; both pump pending events so effects can be
 * checked at once. tree_calls and refreshed_tabs hand back the recorded calls and clear them, so
 * each check sees only what happened since the previous read. AnsweringRunner, installed through
 * ScopedModalRunner, answers modal dialogs without blocking and records their text and parent
 * window.
 */
#include "hvui/src/app/actions.hpp"
#include "hvui/src/ui/dialog/modal_runner.hpp"
#include "hvui/tests/main_window_fixture.hpp"

#include <functional>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/messagedialog.h>
#include <string>
#include <vector>

namespace {

using hvui::app::action_table;
using hvui::i18n::translate;
using hvui::test::action_state;
using hvui::test::item_label;
using hvui::test::MainWindowTest;
using hvui::test::menu_bar;
using hvui::test::menu_items;
using hvui::test::menu_titles;
using hvui::test::press_key;
using hvui::test::pump_pending;
using hvui::test::pump_until;

// Answers every modal dialog at once and remembers what it showed.
class AnsweringRunner final : public hvui::ui::dialog::ModalRunner {
  public:
    // Message dialogs are recorded as "title | text | secondary" and others by title alone, so a
    // failed logout shows as "Error | failed to connect | " with an empty secondary part.
    // Returning RESPONSE_OK without showing anything lets the caller go on at once.
    int run(Gtk::Dialog& dialog) override {
        std::string shown = dialog.get_title();
        if (auto* message = dynamic_cast<Gtk::MessageDialog*>(&dialog)) {
            shown += " | " + message->property_text().get_value();
            shown += " | " + message->property_secondary_text().get_value();
        }
        dialogs.push_back(shown);
        parents.push_back(dialog.get_transient_for());
        return Gtk::RESPONSE_OK;
    }
    std::vector<std::string> dialogs;
    std::vector<Gtk::Window*> parents; // the window each dialog stayed on top of
};

class MainWindowActions : public MainWindowTest {
  protected:
    // Chooses the item labelled `item` in the menu titled `menu`.
    void choose(const std::string& menu, const std::string& item) {
        GtkMenuBar* bar = menu_bar(window());
        ASSERT_NE(bar, nullptr);
        for (GtkMenuItem* entry : menu_items(bar, menu)) {
            if (item_label(entry) == item) {
                gtk_menu_item_activate(entry);
                pump_pending();
                return;
            }
        }
        FAIL() << "no item " << item << " in menu " << menu;
    }

    // Control is the default modifier; bare keys such as F5 and F1 are sent with
    // GdkModifierType(0).
    void key(guint keyval, GdkModifierType mods = GDK_CONTROL_MASK) {
        press_key(window(), keyval, mods);
        pump_pending();
    }

    // Copying then clearing makes each read return only the calls made since the previous read.
    std::vector<std::string> tree_calls() {
        auto calls = tree->calls;
        tree->calls.clear();
        return calls;
    }
    std::vector<std::string> refreshed_tabs() {
        auto refreshed = tabs_log->refreshed;
        tabs_log->refreshed.clear();
        return refreshed;
    }

    using Names = std::vector<std::string>;
};

TEST_F(MainWindowActions, EachAcceleratorIsTheOnlyOneOfItsAction) {
    // Accelerators are parsed and compared as key and modifiers rather than as strings, so
    // different spellings of the same shortcut still match. An entry without an accelerator must
    // have none installed.
    for (const auto& entry : action_table()) {
        const auto accels = application->get_accels_for_action("app." + std::string(entry.name));
        if (entry.accel.empty()) {
            EXPECT_TRUE(accels.empty()) << entry.name;
            continue;
        }
        ASSERT_EQ(accels.size(), 1u) << entry.name;
        guint want_key = 0, got_key = 0;
        GdkModifierType want_mods{}, got_mods{};
        gtk_accelerator_parse(std::string(entry.accel).c_str(), &want_key, &want_mods);
        gtk_accelerator_parse(accels.front().c_str(), &got_key, &got_mods);
        EXPECT_EQ(got_key, want_key) << entry.name;
        EXPECT_EQ(got_mods, want_mods) << entry.name;
    }
    // These eleven names must have accelerators, so the check fails even if the action table comes
    // back empty.
    const std::vector<std::string> with_accels = {"browse",    "exit",   "copy", "refresh", "find", "history",
                                                  "workspace", "submit", "log",  "pending", "doc"};
    for (const auto& name : with_accels)
        EXPECT_FALSE(application->get_accels_for_action("app." + name).empty()) << name;
}

TEST_F(MainWindowActions, KeyboardShortcutsDoWhatTheirMenuItemsDo) {
    tree->selection = {"/home/alice/ws/notes.txt"};
    // Discards tab refreshes recorded during setup.
    refreshed_tabs();

    key(GDK_KEY_e);
    EXPECT_EQ(tree_calls(), Names{"open_selected_in_folder"});
    key(GDK_KEY_c);
    EXPECT_EQ(tree_calls(), Names{"copy_selected_paths"});
    key(GDK_KEY_F5, GdkModifierType(0));
    // F5's refresh finishes later, so the loop is pumped until the tree records it.
    EXPECT_TRUE(pump_until([&] { return !tree->calls.empty(); }));
    EXPECT_EQ(tree_calls(), Names{"refresh_current_tree"});
    // Of the open tabs, only pending is refreshed.
    EXPECT_EQ(refreshed_tabs(), Names{"pending"});

    key(GDK_KEY_f); // find tab opens, selected, not refreshed
    EXPECT_EQ(main->tabs->current_tab_name(), "find");
    EXPECT_TRUE(action_state(main->actions->find));
    EXPECT_EQ(refreshed_tabs(), Names{});

    key(GDK_KEY_h); // history tab opens with the selected file and is refreshed
    EXPECT_EQ(main->tabs->current_tab_name(), "history");
    EXPECT_EQ(tabs_log->history_paths, Names{"/home/alice/ws/notes.txt"});
    EXPECT_FALSE(refreshed_tabs().empty());

    key(GDK_KEY_s);
    EXPECT_EQ(main->tabs->current_tab_name(), "submit");
    // Ctrl+P toggles: pending was open from the start, so it closes and its action state turns
    // off.
    key(GDK_KEY_p); // pending was open: it closes
    EXPECT_FALSE(main->tabs->has_tab("pending"));
    EXPECT_FALSE(action_state(main->actions->pending));
    key(GDK_KEY_w);
    EXPECT_FALSE(main->tabs->has_tab("workspace"));
    // Workspace and pending are gone; find, history and submit remain in the order they were
    // opened.
    EXPECT_EQ(main->tabs->page_names(), (Names{"find", "history", "submit"}));

    key(GDK_KEY_l);
    EXPECT_FALSE(main->log_view->container().get_visible());
    EXPECT_FALSE(action_state(main->actions->log));
    // L toggles the log twice, back to visible.
    key(GDK_KEY_l);
    EXPECT_TRUE(main->log_view->container().get_visible());

    key(GDK_KEY_F1, GdkModifierType(0));
    EXPECT_EQ(desktop->opened, Names{std::string(hvui::app::k_documentation_address)});

    key(GDK_KEY_q);
    EXPECT_FALSE(window().get_visible());
    // Exit only hides the window; no logout request is recorded.
    EXPECT_TRUE(logouts.empty()) << "exit never talks to the server";
}

TEST_F(MainWindowActions, MenuBarHoldsFiveMenusWithTheirItemsInOrder) {
    GtkMenuBar* bar = menu_bar(window());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(menu_titles(bar), (Names{"File", "Edit", "View", "User", "Help"}));
    auto labels = [&](const std::string& menu) {
        Names names;
        for (GtkMenuItem* item : menu_items(bar, menu))
            names.push_back(item_label(item));
        return names;
    };
    EXPECT_EQ(labels("File"), (Names{"Open Path", "Exit"}));
    EXPECT_EQ(labels("Edit"), (Names{"Copy", "Refresh", "Preferences", "Erase", "Jump To Bookshelf"}));
    EXPECT_EQ(labels("View"), (Names{"ToolBar", "Find", "History", "Log", "Pending", "Submit", "Workspace"}));
    EXPECT_EQ(labels("User"), (Names{"Login", "Logout", "Change User", "Admin"}));
    EXPECT_EQ(labels("Help"), (Names{"Documents", "About"}));

    // The View items are check items that show the actions' states.
    Names ticked;
    for (GtkMenuItem* item : menu_items(bar, "View")) {
        ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(item)) << item_label(item);
        if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) ticked.push_back(item_label(item));
    }
    EXPECT_EQ(ticked, (Names{"ToolBar", "Log", "Pending", "Workspace"}));
}

TEST_F(MainWindowActions, MenuItemsOpenTheirWindowsAndDialogs) {
    AnsweringRunner runner;
    hvui::ui::dialog::ScopedModalRunner answering(runner);

    // Erase still opens with nothing selected and is given an empty list, recorded as "[]".
    choose("Edit", "Erase"); // nothing selected: an empty list
    tree->selection = {"//depot/a.txt", "//depot/dir/"};
    choose("Edit", "Erase");
    choose("Edit", "Jump To Bookshelf");
    choose("Edit", "Preferences");
    choose("User", "Admin");
    choose("User", "Change User");
    // The fixture records each opened window in the order the items were chosen.
    EXPECT_EQ(opened, (Names{"erase alice []", "erase alice [//depot/a.txt,//depot/dir/]", "bookshelf alice",
                             "preferences with the provider", "admin alice", "user alice"}));

    choose("Help", "Documents");
    EXPECT_EQ(desktop->opened, Names{std::string(hvui::app::k_documentation_address)});

    choose("Help", "About");
    // About is the only item here that runs a modal dialog, so the runner saw exactly one.
    ASSERT_EQ(runner.dialogs.size(), 1u);
    EXPECT_EQ(runner.dialogs[0], "About | Halvern Version Control System | \nVersion: 1.3.0\n\n" +
                                     std::string(hvui::app::k_maker_address) + "\n\n" +
                                     std::string(hvui::app::k_maker_email));
    EXPECT_EQ(runner.parents[0], &window()) << "the about box stays on top of the main window";

    choose("File", "Open Path");
    choose("Edit", "Copy");
    EXPECT_EQ(tree_calls(), (Names{"open_selected_in_folder", "copy_selected_paths"}));

    // With no handler bound, the opened list stays at six entries and the window stays shown.
    choose("User", "Login"); // has no handler: nothing happens
    EXPECT_TRUE(window().get_visible());
    EXPECT_EQ(opened.size(), 6u);

    choose("File", "Exit");
    EXPECT_FALSE(window().get_visible());
}

TEST_F(MainWindowActions, ViewMenuShowsAndHidesTheToolbarLogAndTabs) {
    choose("View", "ToolBar");
    EXPECT_FALSE(main->toolbar->toolbar.get_visible());
    // Hiding the toolbar leaves the path entry visible.
    EXPECT_TRUE(main->path_entry->get_visible()) << "the path entry stays";
    EXPECT_FALSE(action_state(main->actions->toolbar));
    choose("View", "ToolBar");
    EXPECT_TRUE(main->toolbar->toolbar.get_visible());
    EXPECT_TRUE(action_state(main->actions->toolbar));

    choose("View", "Log");
    EXPECT_FALSE(main->log_view->container().get_visible());
    choose("View", "Log");
    EXPECT_TRUE(main->log_view->container().get_visible());

    // A folder selected first is not a history path.
    tree->selection = {"/home/alice/ws/dir/", "/home/alice/ws/a.txt"};
    refreshed_tabs();
    choose("View", "History");
    EXPECT_EQ(main->tabs->current_tab_name(), "history");
    // The first selected path is a folder, so the history tab opens with no path but is still
    // refreshed.
    EXPECT_TRUE(tabs_log->history_paths.empty());
    EXPECT_FALSE(refreshed_tabs().empty());
    EXPECT_TRUE(action_state(main->actions->history));

    choose("View", "History");
    choose("View", "Pending");
    choose("View", "Workspace");
    // History, pending and workspace were the only open tabs, so none are left.
    EXPECT_EQ(main->tabs->page_names(), Names{});
    EXPECT_FALSE(main->tabs->notebook().get_visible()) << "no tab left: the notebook hides";

    // Opening a tab again shows the notebook again.
    choose("View", "Submit");
    EXPECT_TRUE(main->tabs->notebook().get_visible());
    EXPECT_EQ(main->tabs->page_names(), Names{"submit"});
    EXPECT_TRUE(action_state(main->actions->submit));
    EXPECT_FALSE(action_state(main->actions->pending));
}

TEST_F(MainWindowActions, LogoutClosesTheWindowOnlyOnceTheServerAgreed) {
    AnsweringRunner runner;
    hvui::ui::dialog::ScopedModalRunner install(runner);
    // The first logout fails with this error, and the latch holds the logout until the test
    // releases it.
    logout_error = "failed to connect";
    logout_hold = std::make_shared<std::latch>(1);
    choose("User", "Logout");
    // The action stays disabled while the logout is held, so a second logout cannot start.
    EXPECT_FALSE(main->actions->logout->get_enabled()) << "one logout at a time";
    EXPECT_TRUE(window().get_visible());
    logout_hold->count_down();
    ASSERT_TRUE(pump_until([&] { return !runner.dialogs.empty(); }));
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0], login);
    // No logout ran on the main thread.
    EXPECT_EQ(logouts_on_main_thread, 0);
    EXPECT_TRUE(window().get_visible());
    EXPECT_TRUE(main->actions->logout->get_enabled());
    EXPECT_EQ(runner.dialogs, std::vector<std::string>{"Error | failed to connect | "});
    EXPECT_EQ(runner.parents, std::vector<Gtk::Window*>{&window()});
    // Logged once, as the logout wrapper wrote it: the window adds no copy.
    const std::string text = log_file->contents();
    EXPECT_NE(text.find("-[hvui::func::logout][ERROR] line:"), std::string::npos) << text;
    EXPECT_EQ(text.find("-[hvui::app][ERROR]"), std::string::npos) << text;
    EXPECT_NE(text.find(" failed to connect\n"), std::string::npos) << text;
    // The first and last positions match, so the error text appears exactly once in the log.
    EXPECT_EQ(text.find(" failed to connect\n"), text.rfind(" failed to connect\n")) << text;

    logout_error.reset();
    // With the error cleared, the logout succeeds and the window hides.
    choose("User", "Logout");
    ASSERT_TRUE(pump_until([&] { return !window().get_visible(); }));
    EXPECT_EQ(logouts.size(), 2u);
}

TEST_F(MainWindowActions, ToolbarButtonsActOnTheTreeAndRefresh) {
    auto click = [&](Gtk::ToolButton& button) {
        // Each tool button wraps an inner Gtk::Button, and clicking that inner button is what
        // fires the handler.
        auto* inner = dynamic_cast<Gtk::Button*>(button.get_child());
        ASSERT_NE(inner, nullptr);
        inner->clicked();
        pump_pending();
    };
    auto& buttons = *main->toolbar;
    for (auto* button :
         {&buttons.add, &buttons.edit, &buttons.delete_, &buttons.sync_latest, &buttons.submit})
        click(*button);
    EXPECT_EQ(tree_calls(), (Names{"add_selected", "edit_selected", "delete_selected", "sync_latest_selected",
                                   "submit_selected"}));
    refreshed_tabs();
    click(buttons.refresh);
    // The refresh button's work finishes later, like F5, so the test waits for the tree call.
    EXPECT_TRUE(pump_until([&] { return !tree->calls.empty(); }));
    EXPECT_EQ(tree_calls(), Names{"refresh_current_tree"});
    EXPECT_EQ(refreshed_tabs(), Names{"pending"});

    // Tooltips and icons only.
    EXPECT_EQ(buttons.add.get_child()->get_tooltip_text(), "Add files");
    EXPECT_EQ(buttons.refresh.get_child()->get_tooltip_text(), "Refresh");
    EXPECT_EQ(buttons.add.get_label(), "");
    EXPECT_NE(buttons.add.get_icon_widget(), nullptr);
    std::vector<Gtk::ToolButton*> order;
    // The toolbar holds the six buttons in this order, refresh last.
    for (int i = 0; i < buttons.toolbar.get_n_items(); ++i)
        order.push_back(dynamic_cast<Gtk::ToolButton*>(buttons.toolbar.get_nth_item(i)));
    EXPECT_EQ(order,
              (std::vector<Gtk::ToolButton*>{&buttons.add, &buttons.edit, &buttons.delete_,
                                             &buttons.sync_latest, &buttons.submit, &buttons.refresh}));
}

TEST_F(MainWindowActions, HandlersWriteTheirTraceLinesOnStandardOutput) {
    auto click = [&](Gtk::ToolButton& button) {
        // Returns a deferred action that keeps a reference to the button, so clicking happens only
        // when the case runs.
        return [&button] {
            auto* inner = dynamic_cast<Gtk::Button*>(button.get_child());
            ASSERT_NE(inner, nullptr);
            inner->clicked();
            pump_pending();
        };
    };
    auto& buttons = *main->toolbar;
    // 84 dashes, a newline, then the F5 trace line; the menu item and the key both print this.
    const std::string refresh_lines = std::string(84, '-') + "\nCapture F5 Event! ------- \n";
    const struct {
        const char* what;
        std::function<void()> act;
        std::string lines;
    } cases[] = {
        {"Edit > Refresh", [&] { choose("Edit", "Refresh"); }, refresh_lines},
        {"F5", [&] { key(GDK_KEY_F5, GdkModifierType(0)); }, refresh_lines},
        {"Edit > Copy", [&] { choose("Edit", "Copy"); }, "debug -- copy start\ndebug -- copy end\n"},
        {"add button", click(buttons.add), "add_file_btn\n"},
        {"edit button", click(buttons.edit), "edit_file_btn\n"},
        {"delete button", click(buttons.delete_), "delete_file_btn\n"},
        {"sync latest button", click(buttons.sync_latest), "sync_latest_btn\n"},
        {"submit button", click(buttons.submit), "submit_file_btn\n"},
        {"refresh button", click(buttons.refresh), "refresh_file_btn\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        c.act();
        pump_pending();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.lines) << c.what;
    }
}

TEST_F(MainWindowActions, PathEntryShowsServerPathsInTheArcTreeAndOthersInTheWorkspace) {
    const struct {
        const char* typed;
        const char* call;
    } cases[] = {
        {"//depot/main/a.txt", "show_in_arc //depot/main/a.txt"},
        {"//", "show_in_arc //"},
        {"/home/alice/ws/a.txt", "show_in_workspace /home/alice/ws/a.txt"},
        {" //depot", "show_in_workspace  //depot"},
        {"", "show_in_workspace "},
    };
    for (const auto& c : cases) {
        main->path_entry->set_text(c.typed);
        main->path_entry->activate();
        EXPECT_EQ(tree_calls(), Names{c.call}) << "'" << c.typed << "'";
        EXPECT_EQ(main->path_entry->get_text(), c.typed) << "the entry keeps its text";
    }
}

class MainWindowLanguage : public MainWindowActions {
  protected:
    // Left empty so no window starts until the test has set the locale and called start itself.
    void SetUp() override {}
    // Stops the window and restores English, so later tests don't inherit zh.
    void TearDown() override {
        stop();
        hvui::i18n::set_current_locale("en");
    }
};

TEST_F(MainWindowLanguage, MenusTabsAndTooltipsFollowTheLanguageChosenBeforeTheWindow) {
    // The second en run checks that a window built after a zh one comes up in English again.
    for (const std::string locale : {"en", "zh", "en"}) {
        hvui::i18n::set_current_locale(locale);
        start();
        GtkMenuBar* bar = menu_bar(window());
        ASSERT_NE(bar, nullptr);
        Names want_titles;
        for (const char* key : {"menus.file", "menus.edit", "menus.view", "menus.user", "menus.help"})
            want_titles.push_back(translate(locale, key));
        EXPECT_EQ(menu_titles(bar), want_titles) << locale;
        const auto file_items = menu_items(bar, translate(locale, "menus.file"));
        ASSERT_EQ(file_items.size(), 2u);
        EXPECT_EQ(item_label(file_items[0]), translate(locale, "menus.open_path"));

        EXPECT_EQ(main->toolbar->sync_latest.get_child()->get_tooltip_text(),
                  translate(locale, "sync_latest_files"));
        for (const std::string name : {"workspace", "pending"}) {
            // Page 0 is the workspace tab and page 1 the pending tab. Their text is read from the
            // first GtkLabel found inside each tab label widget.
            auto labels = hvui::test::find_widgets<GtkLabel>(
                GTK_WIDGET(
                    main->tabs->notebook()
                        .get_tab_label(*main->tabs->notebook().get_nth_page(name == "workspace" ? 0 : 1))
                        ->gobj()),
                GTK_TYPE_LABEL);
            ASSERT_FALSE(labels.empty());
            EXPECT_EQ(gtk_label_get_text(labels.front()), translate(locale, name)) << locale;
        }
        // Makes sure zh really differs from en, so the checks above cannot pass with English text
        // in both languages.
        if (locale == "zh") {
            EXPECT_NE(translate("zh", "menus.file"), translate("en", "menus.file"));
        }
        // Each window is stopped before the next locale is set and a new window started.
        stop();
    }
}

} // namespace
