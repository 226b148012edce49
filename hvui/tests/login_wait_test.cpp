/*
 * Tests how the login window behaves while a Login request waits on the fixture's fake server,
 * which can stall, delay or drop a reply. Each test drives the window through its widgets and
 * pumps the main loop with pump_pending or pump_until. It then checks the busy signs, the number
 * of Login requests, the error dialogs and the password prompt. StallMeter adds a GLib timer that
 * counts main-loop turns, so a test can tell whether the loop ran while the server held back its
 * answer. The first test holds a ShortReplyBound built from "500" for its whole body and expects
 * the stalled login to end in a time-out dialog.
 */
#include "hvui/src/accessible.hpp"
#include "hvui/src/ui/login/login_attempt.hpp"
#include "hvui/tests/login_fixture.hpp"
#include "hvui/tests/short_reply_bound.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtkmm/spinner.h>
#include <memory>

namespace {

using hvui::test::ShortReplyBound;

using namespace hvui;
using hvui::test::find_child;
using hvui::test::LoginTest;
using hvui::test::pump_pending;
using hvui::test::pump_until;
using hvui::test::settle_requests;
using namespace std::chrono_literals;

// Watches the main loop run: a timer that wants to run every few
// milliseconds counts its turns and notes the longest gap between them.
class StallMeter {
  public:
    // m_last is set before the timer is added, so the first gap is measured from construction. The
    // timer passes `this` to tick, so a meter must not move or be copied while the source exists.
    StallMeter() {
        m_last = std::chrono::steady_clock::now();
        m_source = g_timeout_add(2, &StallMeter::tick, this);
    }
    // Removing the source here keeps tick from ever running on a destroyed meter.
    ~StallMeter() { g_source_remove(m_source); }
    StallMeter(const StallMeter&) = delete;
    StallMeter& operator=(const StallMeter&) = delete;

    // Truncates to whole milliseconds, so a 2.9 ms gap reports 2.
    [[nodiscard]] std::chrono::milliseconds longest() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest);
    }
    // Read from any thread.
    [[nodiscard]] int turns() const { return m_turns.load(); }

  private:
    // The gap is the time since the previous tick, so ticks at 0, 2 and 40 ms give a longest gap
    // of 38 ms. Returning G_SOURCE_CONTINUE keeps the timer alive until the destructor removes it.
    static gboolean tick(gpointer data) {
        auto* self = static_cast<StallMeter*>(data);
        const auto now = std::chrono::steady_clock::now();
        self->m_longest = std::max(self->m_longest, now - self->m_last);
        self->m_last = now;
        ++self->m_turns;
        return G_SOURCE_CONTINUE;
    }

    guint m_source = 0;
    std::chrono::steady_clock::time_point m_last;
    std::chrono::steady_clock::duration m_longest{};
    // Atomic so the value can be read away from the thread that runs tick.
    std::atomic<int> m_turns = 0;
};

class LoginWaitTest : public LoginTest {
  protected:
    // The busy signs of the login window, as a user (or a screen reader) sees them.
    bool login_window_shows_busy() {
        // Every sign must hold at once. get_window is tested before get_cursor because the GDK
        // window may not exist yet.
        return !window->login_btn->get_sensitive() && window->spinner->get_visible() &&
               window->spinner->property_active() &&
               !window->workspace_entry->get_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY) &&
               window->app_win->get_window() && window->app_win->get_window()->get_cursor();
    }

    // Not the exact negation of the busy check: the spinner's active property is not looked at,
    // and the window is expected to be realized.
    bool login_window_is_idle() {
        return window->login_btn->get_sensitive() && !window->spinner->get_visible() &&
               window->workspace_entry->get_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY) &&
               !window->app_win->get_window()->get_cursor();
    }

    void press_workspace_icon_once() {
        // A synthetic left-button press is emitted straight as icon-press on the secondary icon,
        // so no pointer hit-testing is involved. The event is freed after the emission returns,
        // and the pump then runs any idle work the handler queued.
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        event->button.button = 1;
        g_signal_emit_by_name(window->workspace_entry->gobj(), "icon-press", GTK_ENTRY_ICON_SECONDARY, event);
        gdk_event_free(event);
        pump_pending();
    }

    // Counts only Login requests, so other commands sent to the server never change the result.
    std::size_t login_requests() { return server->requests_of(hvtest::Command::Login).size(); }
};

TEST_F(LoginWaitTest, AWaitingLoginShowsItWaitsKeepsTheLoopRunningAndEndsAtTheReplyBound) {
    const ShortReplyBound bound("500");
    // The stall is set before the window opens, so the reply to the first Login never arrives on
    // its own.
    server->stall_next_reply(hvtest::Command::Login);
    open_login_window();
    fill(server->address(), "demo");
    window->login_btn->clicked();
    // Waiting for the server to hold the request makes sure the login is in flight before the busy
    // signs are checked.
    ASSERT_TRUE(server->wait_for_requests(1));
    pump_pending();

    EXPECT_TRUE(login_window_shows_busy());
    EXPECT_EQ(accessible::name_of(*window->spinner), "Waiting for the server...");
    // Another widget of the window answers at once.
    window->set_default_btn->clicked();
    pump_pending();
    // The toggle turning active right away shows the loop still handles input while the login
    // waits.
    EXPECT_TRUE(window->set_default_btn->get_active());
    // Neither way of logging in starts a second request meanwhile.
    window->login_btn->clicked();
    press_workspace_icon_once();
    // No dialog yet: the second click and the icon press were ignored, not queued as failures.
    EXPECT_TRUE(dialogs.seen().empty());

    ASSERT_TRUE(pump_until([&] { return !dialogs.seen().empty(); }, 10s)) << "no error after the bound";
    // Requests are settled before counting, so a late second Login would still show in the count.
    ASSERT_TRUE(settle_requests());
    EXPECT_EQ(login_requests(), 1u);
    // One failure, one dialog: the time-out with the step it happened in.
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].title, "Login Error");
    EXPECT_EQ(dialogs.seen()[0].text, "timed out waiting for the server");
    EXPECT_EQ(dialogs.seen()[0].secondary_text, "Failed to receive message from " + server->address());
    EXPECT_TRUE(login_window_is_idle());
    EXPECT_EQ(password_prompt(), nullptr);
    EXPECT_TRUE(started.empty());

    // The window takes the next attempt.
    click_login();
    // The stall covered one reply only, so this attempt gets an answer and reaches the password
    // prompt.
    EXPECT_EQ(login_requests(), 2u);
    EXPECT_NE(password_prompt(), nullptr);
}

TEST_F(LoginWaitTest, ClosingTheLoginWindowWhileItWaitsDropsTheAnswer) {
    server->stall_next_reply(hvtest::Command::Login);
    open_login_window();
    fill(server->address(), "demo");
    window->login_btn->clicked();
    ASSERT_TRUE(server->wait_for_requests(1));
    // Closing happens while the first Login is still unanswered.
    window->app_win->close();
    ASSERT_TRUE(pump_until([&] { return !window->app_win->get_visible(); }));
    server->stop(); // the silent connection ends: the answer is a failure
    settle();
    // The failed answer arrives after the window closed and produces no dialog, no prompt and no
    // start.
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_EQ(password_prompt(), nullptr);
    EXPECT_TRUE(started.empty());
}

TEST_F(LoginWaitTest, ThePasswordAttemptWaitsInThePromptAndClosingThePromptEndsIt) {
    open_login_window();
    fill(server->address(), "demo");
    click_login();
    Gtk::Window* prompt = password_prompt();
    ASSERT_NE(prompt, nullptr);
    auto* entry = find_child<Gtk::Entry>(*prompt);
    auto* spinner = find_child<Gtk::Spinner>(*prompt);
    ASSERT_NE(spinner, nullptr);
    // The prompt's spinner stays hidden until a password attempt is running.
    EXPECT_FALSE(spinner->get_visible());

    // The first Login has already been answered, so this stall hits the second Login, the one
    // carrying the password.
    server->stall_next_reply(hvtest::Command::Login);
    type_password("demo");
    ASSERT_TRUE(server->wait_for_requests(2));
    pump_pending();
    EXPECT_FALSE(entry->get_sensitive());
    EXPECT_TRUE(spinner->get_visible());
    EXPECT_TRUE(spinner->property_active());
    // Emitting activate acts like pressing Enter in the disabled password entry.
    g_signal_emit_by_name(entry->gobj(), "activate");
    pump_pending();
    EXPECT_EQ(login_requests(), 2u) << "a second Enter starts nothing";

    prompt->close();
    ASSERT_TRUE(pump_until([&] { return password_prompt() == nullptr; }));
    server->stop();
    settle();
    EXPECT_TRUE(dialogs.seen().empty());
    EXPECT_TRUE(started.empty());
    // A closed prompt leaves no ticket stored for this server and user.
    EXPECT_FALSE(stored_ticket(server->address(), "demo").has_value());
    EXPECT_TRUE(window->app_win->get_visible());
}

TEST_F(LoginWaitTest, ThePromptClosesAfterAPasswordAttemptThatFailedOnTheWay) {
    open_login_window();
    fill(server->address(), "demo");
    click_login();
    ASSERT_NE(password_prompt(), nullptr);
    // The server drops the connection on the next Login, so the password attempt fails without any
    // reply.
    server->close_next_without_reply(hvtest::Command::Login);
    std::vector<bool> prompt_open;
    // Records, at the moment the error dialog runs, whether the prompt was still open, and answers
    // OK so the flow continues.
    dialogs.answer_with([&](Gtk::Dialog&) {
        prompt_open.push_back(password_prompt() != nullptr);
        return Gtk::RESPONSE_OK;
    });
    enter_password("demo");
    ASSERT_EQ(dialogs.seen().size(), 1u);
    ASSERT_EQ(prompt_open.size(), 1u);
    EXPECT_FALSE(prompt_open[0]) << "the prompt closes first: there is no answer to try again on";
    EXPECT_EQ(dialogs.seen()[0].text, "failed to fill whole buffer");
    EXPECT_EQ(dialogs.seen()[0].secondary_text, "Failed to receive message from " + server->address());
    EXPECT_TRUE(dialogs.seen()[0].has_transient_parent) << "on top of the login window, the prompt gone";
    EXPECT_EQ(password_prompt(), nullptr);
}

// A slow server: the login takes a few seconds, the loop goes on running.
// A request on the main thread would hold the loop until the answer: the loop
// must have turned between the press and the moment the server answers. The
// longest stall is recorded, not judged: a busy machine decides it.
TEST_F(LoginWaitTest, TheMainLoopKeepsRunningDuringALoginToASlowServer) {
    // The server holds its answer this long, so the main timer should turn roughly 1500 times at 2
    // ms each.
    constexpr auto pause = 3000ms;
    open_login_window();
    fill(server->address(), "demo");
    const StallMeter meter;
    // Shared so the fault callback keeps the counter alive; atomic because the callback may run
    // off the main thread. -1 means the server never reached its answer.
    auto turns_at_answer = std::make_shared<std::atomic<int>>(-1);
    hvtest::Fault slow;
    slow.command = hvtest::Command::Login;
    slow.delay = pause;
    slow.before_answer = [&meter, turns_at_answer] { *turns_at_answer = meter.turns(); };
    server->add_fault(slow);

    const auto started_at = std::chrono::steady_clock::now();
    window->login_btn->clicked();
    // If the request ran on the main thread, the click would block for the whole pause with no
    // timer ticks. turns_at_answer would then equal turns_at_press, and the final check would
    // fail.
    const int turns_at_press = meter.turns();
    ASSERT_TRUE(pump_until([&] { return password_prompt() != nullptr; }, 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - started_at, pause) << "the server did not take its time";
    // Stored as a property in the test's result output for reading afterwards.
    RecordProperty("longest_main_loop_stall_ms", static_cast<int>(meter.longest().count()));
    EXPECT_GT(turns_at_answer->load(), turns_at_press)
        << "the main loop stood still until the server answered: the request ran on the main thread";
}

} // namespace
