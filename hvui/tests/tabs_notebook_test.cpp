/*
 * Drives the main window's tab notebook through a fixture that owns the window, a log of tab
 * builds, refreshes and history paths, and a log file. Each test checks what a tab action leaves
 * in the notebook, the window's toggle actions and standard output. Tests reach tabs by their
 * lower-case names, while pages are found through the notebook by index and labels through the
 * widget name each label carries. Steps whose effects the toolkit delivers later are followed by
 * pump_pending or pump_until before anything is checked. The last test runs the digits-only entry
 * filter on bare entries without the window.
 */
#include "hvui/src/accessible.hpp"
#include "hvui/src/ui/tabs/digits_filter.hpp"
#include "hvui/tests/page_name_watch.hpp"
#include "hvui/tests/main_window_fixture.hpp"

#include <atk/atk.h>
#include <functional>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <string>
#include <vector>

namespace {

using hvui::test::action_state;
using hvui::test::find_widgets;
using hvui::test::MainWindowTest;
using hvui::test::pump_pending;
using hvui::ui::tabs::TabsNotebook;
using Names = std::vector<std::string>;

// Adds a close-button click to the window fixture; the window starts with the workspace and
// pending tabs open, pending current.
class Tabs : public MainWindowTest {
  protected:
    TabsNotebook& tabs() { return *main->tabs; }

    // Finds the page whose tab label's widget name equals name, clicks the one button inside that
    // label and runs pending events so the close has taken effect on return; a name with no tab
    // fails the test.
    void click_close(const std::string& name) {
        auto& notebook = tabs().notebook();
        for (int i = 0; i < notebook.get_n_pages(); ++i) {
            Gtk::Widget* label = notebook.get_tab_label(*notebook.get_nth_page(i));
            if (label->get_name() != name) continue;
            auto buttons = find_widgets<GtkButton>(GTK_WIDGET(label->gobj()), GTK_TYPE_BUTTON);
            ASSERT_EQ(buttons.size(), 1u);
            gtk_button_clicked(buttons.front());
            pump_pending();
            return;
        }
        FAIL() << "no tab " << name;
    }
};

// Five pages: the two that open with the window plus the three added, in the order of titles.
TEST_F(Tabs, EachTabLabelHasItsIconTitleAndAFlatCloseButton) {
    for (const std::string name : {"find", "history", "submit"})
        tabs().add_tab(name);
    auto& notebook = tabs().notebook();
    const Names titles = {"Workspace", "Pending", "Find", "History", "Submit"};
    ASSERT_EQ(notebook.get_n_pages(), 5);
    for (int i = 0; i < 5; ++i) {
        Gtk::Widget& page = *notebook.get_nth_page(i);
        GtkWidget* label = GTK_WIDGET(notebook.get_tab_label(page)->gobj());
        // Each label holds two images, the tab's icon and the close button's image, and exactly
        // one text label.
        EXPECT_EQ(find_widgets<GtkImage>(label, GTK_TYPE_IMAGE).size(), 2u) << "icon and close image";
        auto texts = find_widgets<GtkLabel>(label, GTK_TYPE_LABEL);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(gtk_label_get_text(texts.front()), titles[i]);
        auto buttons = find_widgets<GtkButton>(label, GTK_TYPE_BUTTON);
        ASSERT_EQ(buttons.size(), 1u);
        // Flat and not taking focus when clicked, so closing a tab leaves keyboard focus where it
        // was.
        EXPECT_EQ(gtk_button_get_relief(buttons.front()), GTK_RELIEF_NONE);
        EXPECT_FALSE(gtk_widget_get_focus_on_click(GTK_WIDGET(buttons.front())));
        // Tabs can be dragged into a new order but not out of the notebook.
        EXPECT_TRUE(notebook.get_tab_reorderable(page));
        EXPECT_FALSE(notebook.get_tab_detachable(page));
    }
    EXPECT_TRUE(notebook.get_show_tabs());
}

// Closing pending, the current tab, removes its page and object, unticks its action and marks it
// Closed rather than Absent; only the page that becomes current, workspace, is refreshed.
TEST_F(Tabs, ClosingTheCurrentTabUnticksItLeavesItClosedAndRefreshesItsNeighbour) {
    tabs_log->refreshed.clear();
    click_close("pending");
    EXPECT_EQ(tabs().page_names(), Names{"workspace"});
    EXPECT_FALSE(action_state(main->actions->pending));
    EXPECT_EQ(tabs().tab_state("pending"), TabsNotebook::TabState::Closed);
    EXPECT_EQ(tabs().page("pending"), nullptr);
    EXPECT_EQ(tabs_log->refreshed, Names{"workspace"});
    EXPECT_EQ(tabs_log->alive, 1) << "the closed tab's object is gone";

    // With the last tab closed the notebook hides and there is no current tab.
    click_close("workspace");
    EXPECT_EQ(tabs().page_names(), Names{});
    EXPECT_FALSE(tabs().notebook().get_visible());
    EXPECT_FALSE(tabs().current_tab_name().has_value());

    // Reopening builds a new tab.
    const auto built_before = tabs_log->built.size();
    // Activating the toggle action of a closed tab builds a fresh tab object, counted in built,
    // and shows the notebook again.
    main->actions->pending->activate();
    pump_pending();
    EXPECT_EQ(tabs_log->built.size(), built_before + 1);
    EXPECT_EQ(tabs().tab_state("pending"), TabsNotebook::TabState::Open);
    EXPECT_TRUE(tabs().notebook().get_visible());
    EXPECT_TRUE(action_state(main->actions->pending));
}

// The notebook scrolls its tab row, so making each tab current in turn must bring its close button
// into view; that is checked against both the notebook and the window.
TEST_F(Tabs, WithAllFiveTabsOpenEveryTabAndItsCloseButtonCanBeReached) {
    for (const std::string name : {"find", "history", "submit"})
        tabs().add_tab(name);
    auto& notebook = tabs().notebook();
    ASSERT_EQ(notebook.get_n_pages(), 5);
    EXPECT_TRUE(notebook.get_scrollable());
    for (int i = 0; i < 5; ++i) {
        notebook.set_current_page(i);
        Gtk::Widget* label = notebook.get_tab_label(*notebook.get_nth_page(i));
        auto buttons = find_widgets<GtkButton>(GTK_WIDGET(label->gobj()), GTK_TYPE_BUTTON);
        ASSERT_EQ(buttons.size(), 1u);
        Gtk::Widget* close = Glib::wrap(GTK_WIDGET(buttons.front()));
        // The tab row is laid out anew on the next frame.
        ASSERT_TRUE(hvui::test::pump_until([&] {
            // A mapped button only a pixel wide has not yet been laid out in the new row.
            return close->get_mapped() && close->get_allocated_width() > 1;
        })) << label->get_name()
            << " is never shown";
        // Inside the notebook, and the notebook's part of it inside the window.
        for (Gtk::Widget* around :
             {static_cast<Gtk::Widget*>(&notebook), static_cast<Gtk::Widget*>(&window())}) {
            int x = 0;
            int y = 0;
            // The button's origin in the surrounding widget's coordinates; its left and right
            // edges must both fall inside that widget's width.
            ASSERT_TRUE(close->translate_coordinates(*around, 0, 0, x, y));
            EXPECT_GE(x, 0) << label->get_name();
            EXPECT_LE(x + close->get_allocated_width(), around->get_allocated_width())
                << label->get_name() << "'s close button lies outside the "
                << G_OBJECT_TYPE_NAME(around->gobj());
        }
    }
}

// Index 2 is the find tab, added after workspace and pending; removing it at the end of each pass
// lets the next locale add it again at the same place, with a close button named from the
// catalogue of the then-current locale.
TEST_F(Tabs, CloseButtonsAreNamedForAssistiveTechnologyInTheLanguageOfTheWindow) {
    for (const std::string locale : {"en", "zh"}) {
        hvui::i18n::set_current_locale(locale);
        tabs().add_tab("find");
        Gtk::Widget* label = tabs().notebook().get_tab_label(*tabs().notebook().get_nth_page(2));
        auto buttons = find_widgets<GtkButton>(GTK_WIDGET(label->gobj()), GTK_TYPE_BUTTON);
        ASSERT_EQ(buttons.size(), 1u);
        EXPECT_EQ(hvui::accessible::name_of(*Glib::wrap(GTK_WIDGET(buttons.front()))),
                  hvui::i18n::translate(locale, "close_tab"));
        tabs().remove_tab("find");
    }
    // Back to English so later tests are not left in Chinese.
    hvui::i18n::set_current_locale("en");
}

// What a screen reader does while tabs come and go: it asks every page that
// changes for its name. A page that asks the notebook for a label it no
// longer has is a critical error, which ends the test program.
TEST_F(Tabs, TabsLeaveQuietlyWhileAssistiveTechnologyWatches) {
    for (const std::string name : {"find", "history", "submit"})
        tabs().add_tab(name);
    // Watches the name of each of the five pages while tabs are closed, removed and toggled off.
    const hvui::test::PageNameWatch watch(tabs().notebook());
    ASSERT_EQ(watch.pages(), 5u);
    click_close("pending");
    tabs().remove_tab("find");
    // History is open, so activating its action closes it, leaving workspace and submit.
    main->actions->history->activate();
    pump_pending();
    EXPECT_EQ(tabs().page_names(), (Names{"workspace", "submit"}));
    EXPECT_TRUE(tabs().notebook().get_show_tabs());
}

// Selecting and refreshing the current find tab records no refresh, and the selection still holds.
TEST_F(Tabs, TheFindTabIsNeverRefreshed) {
    tabs().add_tab("find");
    tabs_log->refreshed.clear();
    tabs().select_tab("find");
    tabs().refresh_current_tab();
    EXPECT_TRUE(tabs_log->refreshed.empty());
    EXPECT_EQ(tabs().current_tab_name(), "find");
}

// Names are case-sensitive: Pending and the unknown log add nothing, and log is Absent, not
// Closed. Selecting or removing history, which has no page, leaves pending current and both pages
// in place.
TEST_F(Tabs, NamesAreMatchedExactlyAndUnknownNamesChangeNothing) {
    tabs().add_tab("Pending");
    tabs().add_tab("log");
    EXPECT_EQ(tabs().page_names(), (Names{"workspace", "pending"}));
    EXPECT_EQ(tabs().tab_state("log"), TabsNotebook::TabState::Absent);
    tabs().select_tab("history");
    EXPECT_EQ(tabs().current_tab_name(), "pending");
    tabs().remove_tab("history");
    EXPECT_EQ(tabs().page_names().size(), 2u);
    EXPECT_FALSE(tabs().has_tab("Workspace"));
    EXPECT_TRUE(tabs().has_tab("workspace"));
}

// The path is passed on only while history is the current tab, and an empty optional is not passed
// at all.
TEST_F(Tabs, TheHistoryPathReachesOnlyAHistoryTabThatIsShown) {
    tabs().add_tab("history");
    tabs().select_tab("pending");
    tabs().set_history_path(std::string("/ws/a.txt"));
    EXPECT_TRUE(tabs_log->history_paths.empty());
    tabs().select_tab("history");
    tabs().set_history_path(std::nullopt);
    EXPECT_TRUE(tabs_log->history_paths.empty());
    tabs().set_history_path(std::string("/ws/a.txt"));
    EXPECT_EQ(tabs_log->history_paths, Names{"/ws/a.txt"});
}

TEST_F(Tabs, MovingATabKeepsEveryLookupByName) {
    tabs().add_tab("submit");
    auto& notebook = tabs().notebook();
    // Moves submit from index 2 to the front through the notebook alone; selection, removal and
    // the submit action's tick still follow the tab by name.
    notebook.reorder_child(*notebook.get_nth_page(2), 0);
    EXPECT_EQ(tabs().page_names(), (Names{"submit", "workspace", "pending"}));
    tabs().select_tab("workspace");
    EXPECT_EQ(tabs().current_tab_name(), "workspace");
    tabs().remove_tab("submit");
    EXPECT_EQ(tabs().page_names(), (Names{"workspace", "pending"}));
    EXPECT_FALSE(action_state(main->actions->submit));
}

// A failing refresh writes one error line tagged with the module and a line number, followed by
// the error text alone, and closes no tab.
TEST_F(Tabs, ARefreshErrorIsLoggedWithTheErrorTextAlone) {
    tabs_log->refresh_error = "max display number is not a whole number";
    tabs().refresh_current_tab();
    const auto text = log_file->contents();
    EXPECT_NE(text.find("-[hvui::ui::tabs][ERROR] line:"), std::string::npos) << text;
    EXPECT_NE(text.find(" max display number is not a whole number\n"), std::string::npos) << text;
    EXPECT_EQ(tabs().page_names(), (Names{"workspace", "pending"}));
}

// Cases run in order on shared state: after the second, workspace is current; the third moves
// pending to the front; the fourth removes pending while workspace is shown. Selection walks the
// pages printing each name; on a match the switch-page event prints its dashed header and page
// index in the middle of the walk, which then goes on with the rest.
TEST_F(Tabs, NotebookEventsAndTheSelectionWalkWriteTheirLinesOnStandardOutput) {
    const std::string dashes(47, '-');
    auto& notebook = tabs().notebook();
    const struct {
        const char* what;
        std::function<void()> act;
        std::string lines;
    } cases[] = {
        {"selecting a name without a page", [&] { tabs().select_tab("history"); }, "workspace\npending\n"},
        {"selecting the first page", [&] { tabs().select_tab("workspace"); },
         "workspace\n" + dashes + "\nswitch page event --> 0\npending\n"},
        {"moving a tab", [&] { notebook.reorder_child(*notebook.get_nth_page(1), 0); },
         dashes + "\npage reorder event\n"},
        {"removing a tab that is not shown", [&] { tabs().remove_tab("pending"); },
         dashes + "\npage remove event\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        c.act();
        pump_pending();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.lines) << c.what;
    }
    // Only workspace is left after the fourth case.
    EXPECT_EQ(tabs().page_names(), Names{"workspace"});
}

// Both ways of connecting must filter alike.
TEST(NumberEntry, TakesTypedAndPastedDigitsOnly) {
    // Connected through the helper, or as a tab connects the handler itself.
    const struct {
        const char* how;
        std::function<void(Gtk::Entry&)> connect;
    } connections[] = {
        {"helper", hvui::ui::tabs::connect_digits_only_filter},
        {"handler",
         [](Gtk::Entry& entry) {
             entry.signal_insert_text().connect(
                 [&entry](const Glib::ustring& text, int* position) {
                     hvui::ui::tabs::digits_only_insert_filter(entry, text, position);
                 },
                 false);
         }},
    };
    // Each step appends at the end. Text with any non-digit is dropped whole, as a1 shows, and so
    // are the Arabic-Indic three and a space; 20 goes in whole, giving 120.
    const struct {
        const char* typed;
        const char* text_after;
    } steps[] = {
        {"1", "1"},   {"a", "1"},   {"20", "120"}, {"a1", "120"},
        {"x", "120"}, {"٣", "120"}, {" ", "120"},  {"9", "1209"},
    };
    for (const auto& connection : connections) {
        Gtk::Entry entry;
        connection.connect(entry);
        for (const auto& step : steps) {
            int position = entry.get_text_length();
            entry.insert_text(step.typed, -1, position);
            EXPECT_EQ(entry.get_text(), step.text_after)
                << connection.how << ": after typing '" << step.typed << "'";
        }
        // Removing the first two characters of 1209 leaves 09; the filter only watches insertion.
        entry.delete_text(0, 2);
        EXPECT_EQ(entry.get_text(), "09") << connection.how << ": deleting is not filtered";
    }
}

} // namespace
