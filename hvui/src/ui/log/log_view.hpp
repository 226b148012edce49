#pragma once

#include "hvui/src/channel.hpp"
#include "hvui/src/ui/log/log_item.hpp"

#include <array>
#include <cstddef>
#include <deque>
#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/menu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textbuffer.h>
#include <gtkmm/textview.h>
#include <memory>

namespace hvui::ui::log {

// The panel keeps at most this many entries and this many text lines.
inline constexpr std::size_t k_max_log_items = 5000;
inline constexpr int k_max_log_lines = 5000;
inline constexpr unsigned k_drain_interval_ms = 500;

// The icons of LogKind Info, Warn, Error and Cmd, in that order.
using LogIcons = std::array<Glib::RefPtr<Gdk::Pixbuf>, 4>;

[[nodiscard]] LogIcons load_log_icons();

// Moves the queued entries into the buffer in one batch: the queue is first cut
// to its newest k_max_log_items (as many lines leave the top of the buffer, or
// all of it), then each entry is appended as a line feed, its local time, its
// icon and its message, and at last the buffer is cut to its last
// k_max_log_lines lines.
void drain_log_queue(std::deque<LogItem>& queue, Gtk::TextBuffer& buffer, const LogIcons& icons);

// The log panel at the bottom of the main window: a read-only text view that
// takes the entries sent on its channel every 500 ms and follows the newest.
class LogView {
  public:
    LogView(const LogView&) = delete;
    LogView& operator=(const LogView&) = delete;
    ~LogView();

    // Builds the panel and starts its drain timer.
    [[nodiscard]] static std::shared_ptr<LogView> build();

    // Entries sent here appear at the next drain.
    [[nodiscard]] const channel::Sender<LogItem>& sender() const { return m_sender; }
    [[nodiscard]] Gtk::TextView& text_view() { return m_text_view; }
    [[nodiscard]] Gtk::Box& container() { return m_container; }
    [[nodiscard]] Gtk::ScrolledWindow& scrolled() { return m_scrolled; }
    // The pop-up menu of the last right click, if any.
    [[nodiscard]] Gtk::Menu* popup_menu() { return m_menu.get(); }

    // Runs one drain now, as the timer would.
    void drain();

  private:
    LogView(channel::Sender<LogItem> sender, std::shared_ptr<std::deque<LogItem>> queue);

    bool on_button_press(GdkEventButton* event);
    void clear_log();
    void scroll_to_end();

    channel::Sender<LogItem> m_sender;
    std::shared_ptr<std::deque<LogItem>> m_queue;
    LogIcons m_icons;
    Gtk::Box m_container{Gtk::ORIENTATION_VERTICAL, 5};
    Gtk::ScrolledWindow m_scrolled;
    Gtk::TextView m_text_view;
    std::unique_ptr<Gtk::Menu> m_menu;
    sigc::connection m_timer;
    sigc::connection m_follow_newest;
};

} // namespace hvui::ui::log
