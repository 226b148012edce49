/*
 * Tests hvui::request::start, which runs a work function off the main thread and hands its Result
 * to a callback on the GTK main loop. Each test holds the worker at a latch through HeldAnswer,
 * pumps the loop to check the busy signs (controls insensitive, spinner active, busy cursor),
 * releases the answer, then pumps until the callback runs and checks that the signs are restored.
 * The fixture waits for workers on teardown. Cases cover an idle Handle, a control that was
 * already insensitive, an owner window hidden, destroyed or abandoned early, a throwing worker,
 * and overlapping requests.
 */
#include "hvui/src/request.hpp"
#include "hvui/tests/pump.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using hvui::test::pump_until;
namespace request = hvui::request;

// A request whose answer the test lets out when it chooses.
struct HeldAnswer {
    // Shared pointers, so the copies captured by the work lambda stay alive on the worker thread
    // no matter when this HeldAnswer goes away.
    std::shared_ptr<std::latch> release = std::make_shared<std::latch>(1);
    std::shared_ptr<std::atomic<bool>> on_main_thread = std::make_shared<std::atomic<bool>>(false);

    std::function<hvlib::Result<int>()> work(int value) const {
        // The main thread's id is taken here, on the calling thread, so the comparison inside the
        // lambda shows whether it ran elsewhere.
        return [release = release, flag = on_main_thread, main = std::this_thread::get_id(), value] {
            *flag = std::this_thread::get_id() == main;
            // The latch starts at 1, so one answer() lets the worker return.
            release->wait();
            return hvlib::Result<int>(value);
        };
    }
    void answer() const { release->count_down(); }
};

struct RequestTest : ::testing::Test {
    Gtk::Window window;
    Gtk::Button button{"Go"};
    Gtk::Spinner spinner;

    RequestTest() {
        window.add(button);
        window.show_all();
    }
    // Gives workers up to five seconds to finish before the window, button and spinner named in
    // their busy signs are destroyed.
    ~RequestTest() override { request::wait_for_workers(std::chrono::seconds(5)); }
};

TEST_F(RequestTest, RunsOffTheMainThreadShowsBusyAndHandsTheAnswerBack) {
    HeldAnswer held;
    std::optional<hvlib::Result<int>> got;
    // The first argument is the owner window, whose hiding or destruction drops the answer;
    // BusySigns names what shows the wait.
    auto handle = request::start<int>(window, held.work(7), [&](hvlib::Result<int> r) { got = std::move(r); },
                                      {.window = &window, .controls = {&button}, .spinner = &spinner});

    // While the worker waits the loop still runs and the window shows it is busy.
    hvui::test::pump_pending();
    // pump_pending runs only queued events, so these checks see the state while the worker is
    // still blocked on the latch.
    EXPECT_FALSE(button.get_sensitive());
    EXPECT_TRUE(spinner.property_active());
    EXPECT_TRUE(handle.running());
    EXPECT_FALSE(got.has_value());

    held.answer();
    // The callback runs on the main loop, so the loop must turn after the release for got to be
    // filled.
    ASSERT_TRUE(pump_until([&] { return got.has_value(); }));
    EXPECT_FALSE(*held.on_main_thread);
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, 7);
    EXPECT_TRUE(button.get_sensitive());
    EXPECT_FALSE(spinner.property_active());
    EXPECT_FALSE(handle.running());
}

TEST(RequestHandle, AHandleThatWasNeverStartedIsNotRunning) {
    // A default-constructed Handle never ran, so abandon() on it changes nothing.
    const request::Handle idle;
    EXPECT_FALSE(idle.running());
    idle.abandon();
    EXPECT_FALSE(idle.running());
}

TEST_F(RequestTest, ControlsThatWereInsensitiveStayInsensitive) {
    HeldAnswer held;
    bool done = false;
    // Set before start, so the request must give back the prior state rather than simply make the
    // button sensitive.
    button.set_sensitive(false);
    request::start<int>(window, held.work(1), [&](hvlib::Result<int>) { done = true; },
                        {.window = nullptr, .controls = {&button}, .spinner = nullptr});
    held.answer();
    ASSERT_TRUE(pump_until([&] { return done; }));
    EXPECT_FALSE(button.get_sensitive());
}

TEST_F(RequestTest, AnswerIsDroppedOnceTheOwnerWindowIsClosedOrTheRequestAbandoned) {
    struct Case {
        const char* name;
        std::function<void(Gtk::Window&, const request::Handle&)> end_early;
    };
    const Case cases[] = {
        {"window hidden", [](Gtk::Window& w, const request::Handle&) { w.hide(); }},
        {"window destroyed",
         [](Gtk::Window& w, const request::Handle&) {
             w.close();
             // The window is freed while the worker is still held, so the callback must not reach
             // it.
             delete &w;
         }},
        {"abandoned", [](Gtk::Window&, const request::Handle& h) { h.abandon(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldAnswer held;
        auto* owner = new Gtk::Window();
        // Managed, so the button is freed with its window rather than separately.
        auto* control = Gtk::manage(new Gtk::Button("x"));
        owner->add(*control);
        owner->show_all();
        bool called = false;
        auto handle = request::start<int>(*owner, held.work(3), [&](hvlib::Result<int>) { called = true; },
                                          {.window = owner, .controls = {control}, .spinner = nullptr});
        hvui::test::pump_pending();
        // Worked out before end_early runs, since in the destroyed case owner is freed by it.
        const bool destroyed = std::string(c.name) == "window destroyed";
        c.end_early(*owner, handle);
        held.answer();
        // Waits for the handle to stop, not for the callback, which must never come.
        ASSERT_TRUE(pump_until([&] { return !handle.running(); }));
        EXPECT_FALSE(called);
        if (!destroyed) delete owner;
    }
}

TEST_F(RequestTest, AWorkerThatThrowsComesBackAsAFailure) {
    std::optional<hvlib::Result<int>> got;
    request::start<int>(
        window, []() -> hvlib::Result<int> { throw std::runtime_error("boom"); },
        [&](hvlib::Result<int> r) { got = std::move(r); });
    ASSERT_TRUE(pump_until([&] { return got.has_value(); }));
    ASSERT_FALSE(got->has_value());
    // The exception's text comes back after the prefix "the request failed: ".
    EXPECT_EQ(got->error().detail, "the request failed: boom");
}

TEST_F(RequestTest, ABusyCursorLastsUntilTheLastRequestOfTheWindowEnds) {
    HeldAnswer first;
    HeldAnswer second;
    int done = 0;
    request::start<int>(window, first.work(1), [&](hvlib::Result<int>) { ++done; },
                        {.window = &window, .controls = {}, .spinner = nullptr});
    request::start<int>(window, second.work(2), [&](hvlib::Result<int>) { ++done; },
                        {.window = &window, .controls = {}, .spinner = nullptr});
    hvui::test::pump_pending();
    // The GDK window exists only once show_all has realized the toplevel; the busy cursor is set
    // on it.
    ASSERT_TRUE(window.get_window());
    EXPECT_TRUE(window.get_window()->get_cursor());
    first.answer();
    ASSERT_TRUE(pump_until([&] { return done == 1; }));
    // The second request still runs, so the cursor stays: it is counted per window.
    EXPECT_TRUE(window.get_window()->get_cursor());
    second.answer();
    ASSERT_TRUE(pump_until([&] { return done == 2; }));
    EXPECT_FALSE(window.get_window()->get_cursor());
}

} // namespace

namespace {

// Two requests that name the same control and spinner, ending in either
// order, leave both as they were before the first began.
TEST_F(RequestTest, OverlappingRequestsOnOneControlGiveItBackOnceBothEnd) {
    // Both end orders, since restoring must not depend on which request began first.
    for (const bool first_ends_first : {true, false}) {
        SCOPED_TRACE(first_ends_first ? "first ends first" : "second ends first");
        HeldAnswer first;
        HeldAnswer second;
        int done = 0;
        const request::BusySigns signs{.window = nullptr, .controls = {&button}, .spinner = &spinner};
        request::start<int>(
            window, first.work(1), [&](hvlib::Result<int>) { ++done; }, signs);
        request::start<int>(
            window, second.work(2), [&](hvlib::Result<int>) { ++done; }, signs);
        hvui::test::pump_pending();
        EXPECT_FALSE(button.get_sensitive());
        (first_ends_first ? first : second).answer();
        ASSERT_TRUE(pump_until([&] { return done == 1; }));
        EXPECT_FALSE(button.get_sensitive()) << "one request still runs";
        EXPECT_TRUE(spinner.property_active());
        (first_ends_first ? second : first).answer();
        ASSERT_TRUE(pump_until([&] { return done == 2; }));
        EXPECT_TRUE(button.get_sensitive());
        EXPECT_FALSE(spinner.property_active());
    }
}

} // namespace
