/*
 * Drives the login window end to end against a test server. Each test fills the address, user and
 * workspace entries, clicks login and answers the password prompt if one appears. It then checks
 * what the fixture recorded: main-window starts, dialogs seen by the scripted runner, requests the
 * server received, and rows in the ticket and history stores. The server can be told to drop,
 * corrupt or replace the next login reply, so each branch of answer handling gets a case. The last
 * two tests post straight through the window's sender to check when the receiver stops.
 */
#include "hvlib/src/platform/tcp.hpp"
#include "hvui/src/ui/login/login_attempt.hpp"
#include "hvui/tests/login_fixture.hpp"

namespace {

using namespace hvui;
using hvlib::db::login::LoginHistoryRow;
using hvui::test::find_child;
using hvui::test::LoginTest;
using hvui::test::pump_pending;
using hvui::test::pump_until;
using hvui::test::visible_windows_titled;

// Binds a listener on port 0 only to learn a free local address. The listener goes out of scope on
// return, and the test relies on nothing listening there afterwards. If binding fails, the
// expectation records the failure and a fixed low port is used instead.
std::string refused_address() {
    auto listener = hvlib::platform::TcpListener::bind("127.0.0.1:0");
    EXPECT_TRUE(listener.has_value());
    return listener ? listener->address() : "127.0.0.1:1";
}

class LoginFlowTest : public LoginTest {
  protected:
    // The starter runs from the login receiver after the answer arrives, so this pumps the loop
    // for up to ten seconds until it has been called count times. Count 2 is for a test that logs
    // in twice in one fixture.
    bool wait_for_start(std::size_t count = 1) {
        return pump_until([&] { return started.size() >= count; }, std::chrono::seconds(10));
    }

    // Gives an empty Json when the server has seen no login request, so a test compares against an
    // empty value instead of dereferencing a missing request.
    hvtest::Json last_login_request() {
        auto request = server->last_request(hvtest::Command::Login);
        return request ? request->json : hvtest::Json();
    }
};

// The blanks around all three entries are gone in the started LoginInfo and the history row. With
// no stored ticket, the first request carries an empty password and draws the prompt. The second
// request carries the typed password, so the server sees exactly two login requests.
TEST_F(LoginFlowTest, AFirstLoginAsksForThePasswordAndStoresTheSealedTicket) {
    open_login_window();
    fill("  " + server->address() + " ", " demo", "  ws1 ");
    click_login();
    ASSERT_NE(password_prompt(), nullptr);
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_TRUE(password_prompt()->get_modal());
    EXPECT_FALSE(password_prompt()->get_resizable());
    EXPECT_TRUE(started.empty());

    enter_password("demo");
    ASSERT_TRUE(wait_for_start());
    EXPECT_EQ(password_prompt(), nullptr) << "the prompt closes";
    EXPECT_TRUE(dialogs.seen().empty());

    const LoginInfo& login = started.front();
    EXPECT_EQ(login.server, server->address());
    EXPECT_EQ(login.user, "demo");
    EXPECT_EQ(login.workspace, "ws1");
    EXPECT_TRUE(server->ticket_is_valid("demo", login.uid));
    EXPECT_TRUE(started_with_css);
    EXPECT_FALSE(window->app_win->get_visible()) << "the login window closes";

    EXPECT_EQ(stored_ticket(server->address(), "demo"), login.uid);
    auto store = hvlib::db::login::open_login_ticket();
    // Reads the column directly, without the store's unsealing, so the check sees the value as
    // stored.
    auto raw = store->prepare("select uid from login_ticket");
    ASSERT_TRUE(raw && raw->step_row());
    EXPECT_EQ(raw->column_text(0)->find(login.uid), std::string::npos) << "the store holds it sealed";

    // Fields are id, server, user, workspace, is_default: the first history row becomes the
    // default.
    EXPECT_EQ(history_rows(), (std::vector<LoginHistoryRow>{{1, server->address(), "demo", "ws1", 1}}));
    const auto attempts = server->requests_of(hvtest::Command::Login);
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].json["passwd"], "");
    EXPECT_EQ(attempts[1].json["passwd"], "demo");
}

// close_all tears the first window down, so the second open starts from the saved history. The
// stored ticket goes out as uid with an empty password and no prompt. A different workspace adds a
// second history row that is not the default.
TEST_F(LoginFlowTest, ASecondLoginUsesTheStoredTicketWithoutAPrompt) {
    open_login_window();
    fill(server->address(), "demo");
    click_login();
    enter_password("demo");
    ASSERT_TRUE(wait_for_start());
    const std::string ticket = started.front().uid;
    close_all();

    open_login_window();
    EXPECT_EQ(window->port_entry->get_text(), server->address()) << "the first row is the default";
    fill(server->address(), "demo", "other_ws");
    click_login();
    EXPECT_EQ(password_prompt(), nullptr);
    ASSERT_TRUE(wait_for_start(2));
    EXPECT_EQ(started[1].uid, ticket);
    EXPECT_EQ(started[1].workspace, "other_ws");
    EXPECT_EQ(last_login_request()["uid"], ticket);
    EXPECT_EQ(last_login_request()["passwd"], "");
    EXPECT_EQ(history_rows().size(), 2u);
    EXPECT_EQ(history_rows().at(1).is_default, 0);
}

// A ticket saved before the window opens is sent on the first click. The server rejects it and the
// prompt appears, yet the password retry still carries the old uid. The ticket the server then
// issues overwrites the row, leaving exactly one.
TEST_F(LoginFlowTest, AStaleTicketLeadsToThePromptAndIsReplaced) {
    {
        auto store = hvlib::db::login::open_login_ticket();
        ASSERT_TRUE(
            ui::login::save_login_ticket(*store, server->address(), "demo", "stale-ticket").has_value());
    }
    open_login_window();
    fill(server->address(), "demo");
    click_login();
    EXPECT_EQ(last_login_request()["uid"], "stale-ticket");
    enter_password("demo");
    ASSERT_TRUE(wait_for_start());
    EXPECT_EQ(last_login_request()["uid"], "stale-ticket") << "the password retry reuses the uid";
    EXPECT_EQ(stored_ticket(server->address(), "demo"), started.front().uid);
    auto store = hvlib::db::login::open_login_ticket();
    auto rows = store->prepare("select count(*) from login_ticket");
    ASSERT_TRUE(rows && rows->step_row());
    EXPECT_EQ(rows->column_i64(0).value_or(-1), 1);
}

// The server's refusal text appears once, in a dialog parented on the prompt, and nothing is
// stored, recorded or started. Keys are then pressed into the prompt rather than set with
// set_text, which proves the focus is in its entry. The second attempt succeeds with no further
// dialog.
TEST_F(LoginFlowTest, AWrongPasswordShowsTheServersTextOnceAndThePromptTakesTheNextOne) {
    open_login_window();
    fill(server->address(), "demo");
    click_login();
    enter_password("not-demo");
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "Login Error");
    EXPECT_EQ(dialogs.seen()[0].text, hvtest::kWrongPassword);
    EXPECT_EQ(dialogs.seen()[0].secondary_text, "");
    EXPECT_TRUE(dialogs.seen()[0].has_transient_parent) << "on top of the prompt that stays";
    EXPECT_FALSE(stored_ticket(server->address(), "demo").has_value());
    EXPECT_TRUE(history_rows().empty());
    EXPECT_TRUE(started.empty());

    // The same prompt, empty, with the keyboard focus in its entry: what the
    // user types next goes there.
    Gtk::Window* prompt = password_prompt();
    ASSERT_NE(prompt, nullptr) << "the prompt closed after a wrong password";
    EXPECT_EQ(visible_windows_titled("Login Password").size(), 1u);
    auto* entry = find_child<Gtk::Entry>(*prompt);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->get_sensitive());
    EXPECT_EQ(entry->get_text(), "");
    EXPECT_EQ(prompt->get_focus(), entry);
    for (guint key : {GDK_KEY_d, GDK_KEY_e, GDK_KEY_m, GDK_KEY_o})
        hvui::test::press_key(*prompt, key, static_cast<GdkModifierType>(0));
    EXPECT_EQ(entry->get_text(), "demo");
    g_signal_emit_by_name(entry->gobj(), "activate");
    settle();
    ASSERT_TRUE(wait_for_start());
    EXPECT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(password_prompt(), nullptr);
    EXPECT_TRUE(stored_ticket(server->address(), "demo").has_value());
}

// No local check stops an empty password: the request goes out with an empty passwd, and the
// server's password-required text is shown.
TEST_F(LoginFlowTest, AnEmptyPasswordIsSentAsItIs) {
    open_login_window();
    fill(server->address(), "demo");
    click_login();
    enter_password("");
    EXPECT_EQ(last_login_request()["passwd"], "");
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].text, hvtest::kPasswordRequired);
}

// Closing the prompt sends no second request, shows no dialog and leaves the login window on
// screen.
TEST_F(LoginFlowTest, ClosingThePromptByHandChangesNothing) {
    open_login_window();
    fill(server->address(), "demo");
    click_login();
    ASSERT_NE(password_prompt(), nullptr);
    password_prompt()->close();
    settle();
    EXPECT_EQ(password_prompt(), nullptr);
    EXPECT_EQ(server->requests_of(hvtest::Command::Login).size(), 1u);
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(window->app_win->get_visible());
}

// A connection failure gives one dialog whose text contains the word refused, parented on the
// login window, and no prompt. Because set-as-default is active, the history row is still written
// and made default before the request fails.
TEST_F(LoginFlowTest, AnUnreachableServerGivesOneErrorAndNoPrompt) {
    const std::string address = refused_address();
    open_login_window();
    window->set_default_btn->set_active(true);
    fill(address, "demo", "ws");
    click_login();
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "Login Error");
    EXPECT_NE(dialogs.seen()[0].text.find("refused"), std::string::npos) << dialogs.seen()[0].text;
    EXPECT_EQ(dialogs.seen()[0].secondary_text, "");
    EXPECT_TRUE(dialogs.seen()[0].has_transient_parent) << "on top of the login window";
    EXPECT_EQ(password_prompt(), nullptr);
    EXPECT_TRUE(started.empty());
    // The set-as-default step runs before the request.
    EXPECT_EQ(history_rows(), (std::vector<LoginHistoryRow>{{1, address, "demo", "ws", 1}}));
}

// A ticket got straight from the server is saved beforehand, so the click logs in without a
// prompt. A workspace of blanks becomes empty. With set-as-default active, row 1 loses the default
// and the new row 2 gets is_default 1.
TEST_F(LoginFlowTest, SetAsDefaultMovesTheDefaultToTheNewRow) {
    add_history("a:1", "ann", "", true);
    open_login_window();
    const std::string ticket = server->login("demo");
    {
        auto store = hvlib::db::login::open_login_ticket();
        ASSERT_TRUE(ui::login::save_login_ticket(*store, server->address(), "demo", ticket).has_value());
    }
    window->set_default_btn->set_active(true);
    fill(server->address(), "demo", "   ");
    click_login();
    ASSERT_TRUE(wait_for_start());
    EXPECT_EQ(started.front().workspace, "");
    EXPECT_EQ(started.front().uid, ticket);
    EXPECT_EQ(history_rows(), (std::vector<LoginHistoryRow>{{1, "a:1", "ann", "", 0},
                                                            {2, server->address(), "demo", "", 1}}));
}

// Each case arranges one failure of the next login exchange on the same window. The dialog count
// is taken first, so only the new dialog is inspected. The primary text is the transport's
// message, and the secondary text names the receiving step and the server address.
TEST_F(LoginFlowTest, AnExchangeFailureIsOneErrorThatNamesItsStep) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string text;
        std::string step_secondary;
    };
    const std::vector<Case> cases = {
        {"closed without reply", [this] { server->close_next_without_reply(hvtest::Command::Login); },
         "failed to fill whole buffer", "Failed to receive message from " + server->address()},
        {"reply spoiled on the way",
         [this] { server->corrupt_transfer(0, hvtest::Corruption::CheckText, hvtest::Command::Login); },
         "nonequal file hash.", "Failed to receive message from " + server->address()},
    };
    open_login_window();
    fill(server->address(), "demo");
    for (const auto& c : cases) {
        const std::size_t before = dialogs.seen().size();
        c.arrange();
        click_login();
        ASSERT_EQ(dialogs.seen().size(), before + 1) << c.what;
        const auto& step = dialogs.seen()[before];
        EXPECT_EQ(step.title, "Login Error") << c.what;
        EXPECT_EQ(step.text, c.text) << c.what;
        EXPECT_EQ(step.secondary_text, c.step_secondary) << c.what;
        EXPECT_TRUE(step.has_transient_parent) << c.what;
        EXPECT_EQ(password_prompt(), nullptr) << c.what;
    }
}

// Each case scripts the next login reply with a flag and a detail. When the prompt opens, it is
// closed by hand so the next case starts from the login window again. Among these cases, only the
// Info reply mentioning password in lower case opens the prompt; the Error reply with a
// capitalised Password is shown as an error, with its detail as the text.
TEST_F(LoginFlowTest, ARefusalWithoutTheWordPasswordIsAnError) {
    struct Case {
        hvtest::Flag flag;
        std::string detail;
        bool prompt;
    } const cases[] = {
        {hvtest::Flag::Error, "account locked", false},
        {hvtest::Flag::Error, "Password expired", false},
        {hvtest::Flag::Warning, "server busy", false},
        {hvtest::Flag::Info, "please send your password", true},
    };
    open_login_window();
    fill(server->address(), "demo");
    for (const auto& c : cases) {
        const std::size_t before = dialogs.seen().size();
        server->reply_next_with({{c.flag, c.detail}}, hvtest::Command::Login);
        click_login();
        if (c.prompt) {
            EXPECT_NE(password_prompt(), nullptr) << c.detail;
            EXPECT_EQ(dialogs.seen().size(), before) << c.detail;
            password_prompt()->close();
            settle();
        } else {
            EXPECT_EQ(password_prompt(), nullptr) << c.detail;
            ASSERT_EQ(dialogs.seen().size(), before + 1) << c.detail;
            EXPECT_EQ(dialogs.seen().back().text, c.detail);
            EXPECT_EQ(dialogs.seen().back().secondary_text, "");
        }
    }
    EXPECT_TRUE(started.empty());
}

TEST_F(LoginFlowTest, AfterALoginWithoutPasswordTheUidIsTheStoredTicket) {
    // The server answers Ok with a text of its own; the stored ticket is kept.
    {
        auto store = hvlib::db::login::open_login_ticket();
        ASSERT_TRUE(
            ui::login::save_login_ticket(*store, server->address(), "demo", "kept-ticket").has_value());
    }
    // Set before the window opens, so it answers the first login request, which carries the stored
    // ticket.
    server->reply_next_with({{hvtest::Flag::Ok, "something else"}}, hvtest::Command::Login);
    open_login_window();
    fill(server->address(), "demo");
    click_login();
    ASSERT_TRUE(wait_for_start());
    EXPECT_EQ(started.front().uid, "kept-ticket");
}

// Two app messages are queued before the loop runs. Only the first reaches the starter; the second
// is still unhandled after the extra settle.
TEST_F(LoginFlowTest, TheReceiverStopsAfterTheMainWindowStarted) {
    open_login_window();
    const auto sender = window->sender;
    ASSERT_TRUE(sender.send({"app", {"s:1", "u", "", "t1"}}).has_value());
    ASSERT_TRUE(sender.send({"app", {"s:2", "u", "", "t2"}}).has_value());
    ASSERT_TRUE(wait_for_start());
    settle();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].server, "s:1");
}

// An unknown kind ends the receiver, so the valid app message queued behind it is never handled,
// and the login window stays visible.
TEST_F(LoginFlowTest, AnUnknownKindStopsTheReceiver) {
    open_login_window();
    const auto sender = window->sender;
    ASSERT_TRUE(sender.send({"nonsense", {"s:1", "u", "", "t1"}}).has_value());
    ASSERT_TRUE(sender.send({"app", {"s:2", "u", "", "t2"}}).has_value());
    settle();
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(window->app_win->get_visible());
}

} // namespace
