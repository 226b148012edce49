/*
 * Tests the log panel. drain_log_queue empties a queue of LogItem into a text buffer. It appends
 * each entry as a new line of formatted time, kind icon and message below the buffer's first empty
 * line, and keeps at most 5000 lines by dropping the oldest. LogView wraps this in a read-only
 * text view: entries sent through its sender from any thread reach the buffer on the GTK main
 * loop, a right click offers a clear item, and the view scrolls to follow the newest entry.
 */
#include "hvlib/src/path.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/log/log_view.hpp"
#include "hvui/tests/pointer.hpp"
#include "hvui/tests/pump.hpp"

#include <deque>
#include <gtest/gtest.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>
#include <string>

namespace {

using hvui::test::pump_pending;
using hvui::test::send_press;
using hvui::test::pump_until;
using hvui::ui::log::drain_log_queue;
using hvui::ui::log::LogItem;
using hvui::ui::log::LogKind;
using hvui::ui::log::LogView;

// One fixed time for every item, so each line's prefix is the same formatted text.
constexpr std::int64_t k_time = 1700000000000;

LogItem item(const std::string& message, LogKind kind = LogKind::Info) {
    LogItem it;
    it.target = "hvui::test";
    it.level_name = "INFO";
    it.message = message;
    it.line = 1;
    it.time_ms = k_time;
    it.kind = kind;
    return it;
}

std::string line_text(Gtk::TextBuffer& buffer, int line) {
    auto start = buffer.get_iter_at_line(line);
    auto end = start;
    if (!end.ends_line()) end.forward_to_line_end();
    // Inline images are left out of the visible text.
    return buffer.get_text(start, end, false);
}

class LogPanel : public ::testing::Test {
  protected:
    Glib::RefPtr<Gtk::TextBuffer> buffer = Gtk::TextBuffer::create();
    hvui::ui::log::LogIcons icons = hvui::ui::log::load_log_icons();
    std::deque<LogItem> queue;
    const std::string time = hvlib::path::format_local_time(k_time);
};

TEST_F(LogPanel, EachEntryIsALineOfTimeIconAndMessage) {
    queue.push_back(item("sync 3 files"));
    queue.push_back(item("modified, ignore", LogKind::Warn));
    drain_log_queue(queue, *buffer.get(), icons);
    EXPECT_TRUE(queue.empty());
    // Three lines: the buffer's initial empty line, then one per entry, since each entry begins
    // with a line break.
    ASSERT_EQ(buffer->get_line_count(), 3);
    EXPECT_EQ(line_text(*buffer.get(), 0), "");
    EXPECT_EQ(line_text(*buffer.get(), 1), time + "sync 3 files");
    EXPECT_EQ(line_text(*buffer.get(), 2), time + "modified, ignore");
    // One image per entry, right after the time.
    auto at_icon = buffer->get_iter_at_line_offset(1, static_cast<int>(Glib::ustring(time).size()));
    EXPECT_TRUE(at_icon.get_pixbuf());
    // Info maps to the first icon and Warn to the second.
    EXPECT_EQ(at_icon.get_pixbuf(), icons[0]);
    EXPECT_EQ(buffer->get_iter_at_line_offset(2, static_cast<int>(Glib::ustring(time).size())).get_pixbuf(),
              icons[1]);
}

TEST_F(LogPanel, MoreThanFiveThousandQueuedEntriesKeepTheNewestFiveThousand) {
    const int existing_cases[] = {0, 300, 2500};
    for (int existing : existing_cases) {
        // An empty buffer still has one empty line; the loop then adds the existing lines after
        // it.
        buffer->set_text("");
        for (int i = 0; i < existing; ++i)
            buffer->insert(buffer->end(), "\nold " + std::to_string(i));
        for (int i = 0; i < 6000; ++i)
            queue.push_back(item("new " + std::to_string(i)));
        drain_log_queue(queue, *buffer.get(), icons);
        // 6000 entries alone exceed the limit, so everything older, the empty first line included,
        // is gone: 6000 − 5000 = 1000 leaves "new 1000" through "new 5999".
        ASSERT_EQ(buffer->get_line_count(), 5000) << existing;
        EXPECT_EQ(line_text(*buffer.get(), 0), time + "new 1000") << existing;
        EXPECT_EQ(line_text(*buffer.get(), 4999), time + "new 5999") << existing;
    }
}

TEST_F(LogPanel, TheLimitCountsLinesNotEntries) {
    // Each message holds a line break, so 2600 entries make 5200 lines and only the last 5000
    // stay; the continuation line "second" has no time or icon.
    for (int i = 0; i < 2600; ++i)
        queue.push_back(item("first " + std::to_string(i) + "\nsecond"));
    drain_log_queue(queue, *buffer.get(), icons);
    ASSERT_EQ(buffer->get_line_count(), 5000);
    EXPECT_EQ(line_text(*buffer.get(), 4999), "second");
    EXPECT_EQ(line_text(*buffer.get(), 4998), time + "first 2599");
}

TEST_F(LogPanel, OlderLinesStayBelowTheLimit) {
    // Two lines before and one added gives 3, well under the limit, so nothing is dropped.
    buffer->set_text("\nkept");
    queue.push_back(item("next"));
    drain_log_queue(queue, *buffer.get(), icons);
    EXPECT_EQ(buffer->get_line_count(), 3);
    EXPECT_EQ(line_text(*buffer.get(), 1), "kept");
}

class LogViewWidget : public ::testing::Test {
  protected:
    // The window is shown and pumped so the text view is realized, since press() needs its
    // GdkWindow.
    void SetUp() override {
        view = LogView::build();
        window.add(view->container());
        window.set_default_size(600, 200);
        window.show_all();
        pump_pending();
    }
    void TearDown() override {
        // The view's container is taken out of the window before the view itself is released.
        window.remove();
        view.reset();
    }

    Gtk::TextBuffer& buffer() { return *view->text_view().get_buffer().get(); }

    // Sends a synthetic press of the given button at (5, 5) inside the text window and returns
    // whether a handler claimed it.
    bool press(guint button) {
        auto* gdk_window = view->text_view().get_window(Gtk::TEXT_WINDOW_TEXT)->gobj();
        const bool handled = send_press(view->text_view(), gdk_window, button, 5, 5);
        pump_pending();
        return handled;
    }

    Gtk::Window window;
    std::shared_ptr<LogView> view;
};

TEST_F(LogViewWidget, EntriesSentFromAnyThreadAppearAtTheNextTickNewestFiveThousand) {
    // The sender is copied into the worker, and the worker is joined before pumping, so all 6000
    // sends are queued before the main loop drains them.
    std::jthread worker([sender = view->sender()] {
        for (int i = 0; i < 6000; ++i)
            (void)sender.send(item("entry " + std::to_string(i)));
    });
    worker.join();
    ASSERT_TRUE(pump_until([&] { return buffer().get_line_count() == 5000; }));
    EXPECT_EQ(line_text(buffer(), 0), hvlib::path::format_local_time(k_time) + "entry 1000");
    EXPECT_EQ(line_text(buffer(), 4999), hvlib::path::format_local_time(k_time) + "entry 5999");
}

TEST_F(LogViewWidget, ARightClickOffersClearAndOtherButtonsKeepTheirOwnHandling) {
    EXPECT_FALSE(view->text_view().get_editable());
    EXPECT_EQ(view->text_view().get_indent(), 10);
    for (int i = 0; i < 3; ++i)
        (void)view->sender().send(item("line " + std::to_string(i)));
    pump_pending();
    // drain() writes whatever the pumped loop has not yet written.
    view->drain();
    // The empty first line plus three entries.
    ASSERT_EQ(buffer().get_line_count(), 4);

    EXPECT_FALSE(press(1));
    EXPECT_FALSE(press(2));
    EXPECT_EQ(view->popup_menu(), nullptr);

    // Only button 3 is claimed and builds the menu; buttons 1 and 2 pass through and leave it
    // null.
    EXPECT_TRUE(press(3));
    Gtk::Menu* menu = view->popup_menu();
    ASSERT_NE(menu, nullptr);
    auto items = menu->get_children();
    ASSERT_EQ(items.size(), 1u);
    auto* clear = dynamic_cast<Gtk::MenuItem*>(items.front());
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->get_label(), hvui::i18n::tr("clear"));
    clear->activate();
    EXPECT_EQ(buffer().get_text(), "");
    menu->popdown();

    (void)view->sender().send(item("after"));
    pump_pending();
    view->drain();
    EXPECT_EQ(buffer().get_line_count(), 2);
    EXPECT_EQ(line_text(buffer(), 0), "") << "the first line stays empty";
}

TEST_F(LogViewWidget, TheViewFollowsTheNewestEntry) {
    for (int i = 0; i < 300; ++i)
        (void)view->sender().send(item("line " + std::to_string(i)));
    pump_pending();
    view->drain();
    auto adjustment = view->scrolled().get_vadjustment();
    // Waits for layout to make the content taller than the page before scrolling to the top.
    ASSERT_TRUE(pump_until([&] { return adjustment->get_upper() > adjustment->get_page_size(); }));
    adjustment->set_value(0);
    (void)view->sender().send(item("newest"));
    pump_pending();
    view->drain();
    // Following the newest entry means the value moves back to the bottom; the 1-pixel slack
    // allows for rounding.
    EXPECT_TRUE(pump_until([&] {
        return adjustment->get_value() > 0 &&
               adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1;
    })) << adjustment->get_value()
        << " of " << adjustment->get_upper();
}

TEST(LogViewLifetime, AScrollAdjustmentKeptAfterThePanelIsGoneNoLongerReachesIt) {
    auto view = LogView::build();
    const auto adjustment = view->scrolled().get_vadjustment();
    view.reset();
    // configure sets value 0, lower 0, upper 100, steps 1 and 10 and page size 10; raising upper
    // next would scroll if the destroyed view still followed this adjustment, and the value stays
    // 0.
    adjustment->configure(0, 0, 100, 1, 10, 10);
    adjustment->set_upper(1000);
    EXPECT_EQ(adjustment->get_value(), 0);
}

} // namespace
