/*
 * Tests the login window's language choice and its preference file, the login history menu, and
 * the checks on empty fields, using the LoginWindowTest fixture. read_text and write_text let a
 * test seed the preference file before open_login_window and compare its exact text afterwards.
 * Comparing the exact text is how the tests tell a rewrite from no write at all. History rows are
 * seeded with add_history or with a direct SQL update on the history store. They are read back
 * through the entries, the menu built by build_login_history_menu, and history_label, which one
 * TEST checks without any window.
 */
#include "hvui/src/accessible.hpp"
#include "hvui/tests/login_fixture.hpp"

#include <fstream>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <sstream>

namespace {

using namespace hvui;
using hvlib::db::login::LoginHistoryRow;
using hvui::test::LoginTest;
using hvui::test::pump_pending;

// Reads the whole file; a file that cannot be opened yields an empty string.
std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parent directories are created first so a fresh configuration directory works. The temporary
// stream replaces the file's contents and closes at the end of the statement.
void write_text(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

using hvui::test::LoginWindowTest;
using hvui::test::menu_item_labels;

TEST(HistoryLabel, JoinsTheRowAndMarksTheDefault) {
    // The label joins the server, user and workspace with two spaces and appends " *" when the
    // last field is non-zero. The last case shows that 7 marks a default too, and an empty
    // workspace gives "host:1  u  " followed by " *".
    struct Case {
        LoginHistoryRow row;
        std::string label;
    } const cases[] = {
        {{1, "127.0.0.1:7000", "demo", "demo_ws", 0}, "127.0.0.1:7000  demo  demo_ws"},
        {{2, "127.0.0.1:7000", "demo", "demo_ws", 1}, "127.0.0.1:7000  demo  demo_ws *"},
        {{3, "host:1", "u", "", 0}, "host:1  u  "},
        {{4, "host:1", "u", "", 7}, "host:1  u   *"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::login::history_label(c.row), c.label);
}

// With no preference file the window falls back to English and writes it as a single line.
TEST_F(LoginWindowTest, FirstStartIsEnglishAndStoresIt) {
    open_login_window();
    EXPECT_EQ(active_language(), "en");
    std::vector<std::string> labels;
    // The language buttons are in the order en, zh; later tests rely on index 1 being zh.
    for (const auto& button : window->lang_btns)
        labels.push_back(button->get_label());
    EXPECT_EQ(labels, (std::vector<std::string>{"en", "zh"}));
    EXPECT_EQ(relabelled_texts(),
              (std::vector<std::string>{"Login", "Server", "User", "Workspace", "Set as default", "Login"}));
    EXPECT_EQ(window->port_entry->get_placeholder_text(), "Type server. e.g. 0.0.0.0:7000");
    EXPECT_EQ(window->history_btn->get_tooltip_text(), "Click to list login history");
    EXPECT_EQ(read_text(preference_file()), "language = \"en\"\n");
}

TEST_F(LoginWindowTest, AStoredLanguageIsUsedAndNotRewritten) {
    // A rewrite would drop the comment.
    write_text(preference_file(), "# chosen by hand\nlanguage = \"zh\"\n");
    open_login_window();
    // The stored language also becomes the global i18n locale.
    EXPECT_EQ(active_language(), "zh");
    EXPECT_EQ(i18n::current_locale(), "zh");
    EXPECT_EQ(
        relabelled_texts(),
        (std::vector<std::string>{i18n::translate("zh", "login"), i18n::translate("zh", "server"),
                                  i18n::translate("zh", "user"), i18n::translate("zh", "workspace"),
                                  i18n::translate("zh", "set_as_default"), i18n::translate("zh", "login")}));
    // The file is unchanged byte for byte, comment included.
    EXPECT_EQ(read_text(preference_file()), "# chosen by hand\nlanguage = \"zh\"\n");
}

TEST_F(LoginWindowTest, AnUnavailableLanguageIsReplacedByEnglish) {
    // "fr" has no button, so English replaces it. The font line keeps its place and value in the
    // rewritten file.
    write_text(preference_file(), "language = \"fr\"\nfont = \"Sans 12\"\n");
    open_login_window();
    EXPECT_EQ(active_language(), "en");
    EXPECT_EQ(read_text(preference_file()), "language = \"en\"\nfont = \"Sans 12\"\n");
}

TEST_F(LoginWindowTest, SwitchingTheLanguageRelabelsAndIsRememberedAtTheNextStart) {
    open_login_window();
    // Index 1 is the zh button, as the first-start test shows.
    window->lang_btns.at(1)->clicked();
    pump_pending();
    EXPECT_EQ(active_language(), "zh");
    EXPECT_EQ(i18n::current_locale(), "zh");
    EXPECT_EQ(window->app_win->get_title(), i18n::translate("zh", "login"));
    EXPECT_EQ(window->port_label->get_text(), i18n::translate("zh", "server"));
    EXPECT_EQ(window->login_btn->get_label(), i18n::translate("zh", "login"));
    EXPECT_EQ(window->set_default_btn->get_label(), i18n::translate("zh", "set_as_default"));
    // Placeholders and tooltips keep the language they were made in.
    EXPECT_EQ(window->port_entry->get_placeholder_text(), "Type server. e.g. 0.0.0.0:7000");
    EXPECT_EQ(window->set_default_btn->get_tooltip_text(), "Set as default after clicking Login");
    // Switching rewrites the file at once with the new language.
    EXPECT_EQ(read_text(preference_file()), "language = \"zh\"\n");

    // Closing everything and forcing the global locale back to en means the next start can only
    // get zh from the preference file.
    close_all();
    i18n::set_current_locale("en");
    open_login_window();
    EXPECT_EQ(active_language(), "zh");
    EXPECT_EQ(window->port_label->get_text(), i18n::translate("zh", "server"));
    // The placeholder is Chinese here because the window was built after the stored locale was
    // applied.
    EXPECT_EQ(window->port_entry->get_placeholder_text(), i18n::translate("zh", "type_server_e_g"));

    window->lang_btns.at(0)->clicked();
    pump_pending();
    EXPECT_EQ(relabelled_texts(),
              (std::vector<std::string>{"Login", "Server", "User", "Workspace", "Set as default", "Login"}));
    EXPECT_EQ(read_text(preference_file()), "language = \"en\"\n");
}

TEST_F(LoginWindowTest, ClickingTheActiveLanguageWritesNothing) {
    // Clicking the active language changes nothing, so the hand-written comment survives.
    write_text(preference_file(), "# chosen by hand\nlanguage = \"en\"\n");
    open_login_window();
    window->lang_btns.at(0)->clicked();
    pump_pending();
    EXPECT_EQ(active_language(), "en");
    EXPECT_EQ(window->login_btn->get_label(), "Login");
    EXPECT_EQ(read_text(preference_file()), "# chosen by hand\nlanguage = \"en\"\n");
}

TEST_F(LoginWindowTest, TheDefaultHistoryRowFillsTheEntries) {
    add_history("a:1", "ann", "ws_a", false);
    add_history("b:2", "bob", "ws_b", true);
    add_history("c:3", "cat", "", false);
    open_login_window();
    // The row marked default fills the entries even though rows were added after it.
    EXPECT_EQ(entry_texts(), (std::vector<std::string>{"b:2", "bob", "ws_b"}));
    // Loading a default row does not tick the checkbox.
    EXPECT_FALSE(window->set_default_btn->get_active());
}

TEST_F(LoginWindowTest, OfTwoDefaultRowsTheLaterOneWins) {
    add_history("a:1", "ann", "ws_a", false);
    add_history("b:2", "bob", "ws_b", false);
    {
        auto store = hvlib::db::login::open_login_history();
        // Marks every row as default, a state add_history alone never produces here.
        ASSERT_TRUE(store->execute("update login_history set is_default=1").has_value());
    }
    open_login_window();
    // With both rows marked default, the later row's values fill the entries.
    EXPECT_EQ(entry_texts(), (std::vector<std::string>{"b:2", "bob", "ws_b"}));

    auto menu = ui::login::build_login_history_menu(
        history_rows(), {window->port_entry, window->user_entry, window->workspace_entry});
    // The menu still marks both rows, so only the entry filling picks a single winner.
    EXPECT_EQ(menu_item_labels(*menu), (std::vector<std::string>{"a:1  ann  ws_a *", "b:2  bob  ws_b *"}));
}

TEST_F(LoginWindowTest, AHistoryItemFillsTheEntriesButNotTheCheckBox) {
    add_history("a:1", "ann", "ws_a", true);
    add_history("c:3", "cat", "", false);
    open_login_window();
    // Ticked by hand before the history item is chosen, to show that choosing an item leaves it
    // alone.
    window->set_default_btn->set_active(true);
    window->history_btn->clicked();
    pump_pending();
    auto& menu = *window->keep->history_menu;
    EXPECT_EQ(menu_item_labels(menu), (std::vector<std::string>{"a:1  ann  ws_a *", "c:3  cat  "}));

    auto items = menu.get_children();
    // Item 1 is the row for c:3, as the label check just above shows.
    dynamic_cast<Gtk::MenuItem*>(items.at(1))->activate();
    EXPECT_EQ(entry_texts(), (std::vector<std::string>{"c:3", "cat", ""}));
    EXPECT_TRUE(window->set_default_btn->get_active());
}

TEST_F(LoginWindowTest, EqualLabelsApplyEveryMatchingRowInOrder) {
    // The same label from two rows that differ only in where the blanks fall.
    const std::vector<LoginHistoryRow> rows = {{1, "a", "b  c", "d", 0}, {2, "a  b", "c", "d", 0}};
    open_login_window();
    auto menu = ui::login::build_login_history_menu(
        rows, {window->port_entry, window->user_entry, window->workspace_entry});
    dynamic_cast<Gtk::MenuItem*>(menu->get_children().at(0))->activate();
    // Both matching rows are applied in order, so the second row's values are the ones left in the
    // entries.
    EXPECT_EQ(entry_texts(), (std::vector<std::string>{"a  b", "c", "d"}));
}

TEST_F(LoginWindowTest, EnterInAnEntryDoesNotLogIn) {
    open_login_window();
    fill(server->address(), "demo");
    for (const auto& entry : {window->port_entry, window->user_entry, window->workspace_entry})
        g_signal_emit_by_name(entry->gobj(), "activate");
    pump_pending();
    EXPECT_TRUE(server->requests().empty());
    EXPECT_TRUE(dialogs.seen().empty());
}

TEST_F(LoginWindowTest, MissingTextsAreReportedBeforeAnythingIsTouched) {
    struct Case {
        const char* server_text;
        const char* user_text;
        const char* text;
        const char* secondary;
    } const cases[] = {
        {"", "", "Missing server", "Fill in server"},
        {"  \t", "demo", "Missing server", "Fill in server"},
        {"127.0.0.1:1", "", "Missing user", "Fill in user"},
        {"127.0.0.1:1", " \u3000", "Missing user", "Fill in user"},
    };
    open_login_window();
    // The default checkbox is ticked, yet the final check shows no history row is written when
    // validation fails.
    window->set_default_btn->set_active(true);
    for (const auto& c : cases) {
        // Counting before each case checks that each one adds exactly one dialog.
        const std::size_t before = dialogs.seen().size();
        fill(c.server_text, c.user_text);
        click_login();
        ASSERT_EQ(dialogs.seen().size(), before + 1) << c.server_text << "/" << c.user_text;
        const auto& seen = dialogs.seen().back();
        EXPECT_EQ(seen.title, "Login Error");
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.secondary_text, c.secondary);
        EXPECT_TRUE(seen.has_transient_parent) << "on top of the login window";
    }
    EXPECT_TRUE(history_rows().empty());
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(LoginWindowTest, WidgetsWithoutTextOfTheirOwnAreNamedInTheLanguageOfTheWindow) {
    open_login_window();
    // Collects the accessible names of widgets that show no text of their own, in a fixed order.
    const auto names = [this] {
        return std::vector<std::string>{
            accessible::name_of(*window->history_btn),
            accessible::icon_name_of(*window->workspace_entry, Gtk::ENTRY_ICON_SECONDARY),
            accessible::name_of(*window->spinner)};
    };
    EXPECT_EQ(names(),
              (std::vector<std::string>{"History", "Choose workspace", "Waiting for the server..."}));

    window->lang_btns.at(1)->clicked();
    pump_pending();
    EXPECT_EQ(names(), (std::vector<std::string>{i18n::translate("zh", "history"),
                                                 i18n::translate("zh", "choose_workspace"),
                                                 i18n::translate("zh", "waiting_for_server")}));

    fill(server->address(), "demo");
    click_login();
    // The password prompt is found by its translated title, showing the prompt is built in the
    // window's current language.
    const auto prompts = test::visible_windows_titled(i18n::translate("zh", "login_password"));
    ASSERT_EQ(prompts.size(), 1u);
    auto* password = test::find_child<Gtk::Entry>(*prompts.front());
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(accessible::name_of(*password), i18n::translate("zh", "password"));
}

} // namespace
