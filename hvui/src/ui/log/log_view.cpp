/*
 * Shows log entries in a read-only text view. `build` makes a channel whose receiver pushes each
 * entry into a deque shared with the view. A timer then drains that deque into the text buffer
 * each interval, capping both the entries taken in and the lines kept. Each time the scroll range
 * grows, the view jumps to the end so the newest lines stay in sight. A right-button press opens a
 * menu with a single item that clears the text.
 */
#include "hvui/src/ui/log/log_view.hpp"

#include "hvlib/src/path.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"

#include <glibmm/main.h>
#include <gtkmm/menuitem.h>

namespace hvui::ui::log {

namespace {

// The indexes follow the order of the kinds in `load_log_icons`: Info 0, Warn 1, Error 2, Cmd 3.
// Debug and Trace share Info's icon.
const Glib::RefPtr<Gdk::Pixbuf>& icon_for(const LogIcons& icons, LogKind kind) {
    switch (kind) {
    case LogKind::Warn:
        return icons[1];
    case LogKind::Error:
        return icons[2];
    case LogKind::Cmd:
        return icons[3];
    case LogKind::Info:
    case LogKind::Debug:
    case LogKind::Trace:
        return icons[0];
    }
    return icons[0];
}

} // namespace

LogIcons load_log_icons() {
    LogIcons icons;
    // This order must match the indexes that `icon_for` uses.
    const LogKind kinds[] = {LogKind::Info, LogKind::Warn, LogKind::Error, LogKind::Cmd};
    for (std::size_t i = 0; i < icons.size(); ++i)
        icons[i] = global::create_pixbuf(global::icon(log_kind_icon(kinds[i])));
    return icons;
}

void drain_log_queue(std::deque<LogItem>& queue, Gtk::TextBuffer& buffer, const LogIcons& icons) {
    std::size_t dropped = 0;
    // Oldest entries go first, until no more than `k_max_log_items` are left to insert.
    while (queue.size() > k_max_log_items) {
        queue.pop_front();
        ++dropped;
    }
    if (dropped > 0) {
        if (dropped < static_cast<std::size_t>(buffer.get_line_count()))
            buffer.erase(buffer.begin(), buffer.get_iter_at_line(static_cast<int>(dropped)));
        else
            buffer.erase(buffer.begin(), buffer.end());
    }
    while (!queue.empty()) {
        const LogItem item = std::move(queue.front());
        queue.pop_front();
        // A buffer always has a line, so every entry begins with a line feed.
        auto end = buffer.insert(buffer.end(), "\n" + hvlib::path::format_local_time(item.time_ms));
        // Each insert returns the position right after what it put in, so the time, the icon and
        // the message follow one another on one line.
        end = buffer.insert_pixbuf(end, icon_for(icons, item.kind));
        buffer.insert(end, item.message);
    }
    const int lines = buffer.get_line_count();
    if (lines > k_max_log_lines)
        buffer.erase(buffer.begin(), buffer.get_iter_at_line(lines - k_max_log_lines));
}

LogView::LogView(channel::Sender<LogItem> sender, std::shared_ptr<std::deque<LogItem>> queue)
    : m_sender(std::move(sender)), m_queue(std::move(queue)), m_icons(load_log_icons()) {
    m_scrolled.set_shadow_type(Gtk::SHADOW_ETCHED_IN);
    m_scrolled.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    m_scrolled.set_overlay_scrolling(true);
    m_container.pack_start(m_scrolled, Gtk::PACK_EXPAND_WIDGET);
    // NOTE: the adjustment is an object of its own that may outlive the panel;
    // the handler is disconnected when the panel goes.
    m_follow_newest =
        m_scrolled.get_vadjustment()->property_upper().signal_changed().connect([this] { scroll_to_end(); });
    m_text_view.set_editable(false);
    m_text_view.set_indent(10);
    m_scrolled.add(m_text_view);
    // NOTE: before the default handler, so the text view's own menu never opens.
    m_text_view.signal_button_press_event().connect(
        [this](GdkEventButton* event) { return on_button_press(event); }, false);
    // The timer keeps running while its callback returns true, so the queue is drained every
    // `k_drain_interval_ms`.
    m_timer = Glib::signal_timeout().connect(
        [this] {
            drain();
            return true;
        },
        k_drain_interval_ms);
}

LogView::~LogView() {
    // Both handlers capture `this`, and the adjustment may outlive the panel, so both are cut
    // here.
    m_timer.disconnect();
    m_follow_newest.disconnect();
}

std::shared_ptr<LogView> LogView::build() {
    auto [sender, receiver] = channel::make_channel<LogItem>();
    auto queue = std::make_shared<std::deque<LogItem>>();
    // The lambda holds the queue by shared pointer, so entries still have somewhere to go for as
    // long as the receiver's callback is attached.
    std::move(receiver).attach([queue](LogItem item) { queue->push_back(std::move(item)); });
    return std::shared_ptr<LogView>(new LogView(std::move(sender), std::move(queue)));
}

void LogView::drain() {
    const auto buffer = m_text_view.get_buffer();
    drain_log_queue(*m_queue, *buffer.get(), m_icons);
}

bool LogView::on_button_press(GdkEventButton* event) {
    // Anything but a single right-button press returns false, so the text view handles it as
    // usual.
    if (event->type != GDK_BUTTON_PRESS || event->button != 3) return false;
    // The menu is held in a member so it outlives this call while shown; a later press replaces
    // it.
    m_menu = std::make_unique<Gtk::Menu>();
    auto* clear = Gtk::manage(new Gtk::MenuItem(i18n::tr("clear")));
    clear->signal_activate().connect([this] { clear_log(); });
    m_menu->append(*clear);
    m_menu->show_all();
    m_menu->popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
    return true;
}

void LogView::clear_log() {
    auto buffer = m_text_view.get_buffer();
    // Only the text goes; entries still queued appear at the next drain.
    buffer->erase(buffer->begin(), buffer->end());
}

void LogView::scroll_to_end() {
    auto adjustment = m_scrolled.get_vadjustment();
    // GTK clamps the value to the upper bound minus the page size, so this shows the last page.
    adjustment->set_value(adjustment->get_upper());
}

} // namespace hvui::ui::log
