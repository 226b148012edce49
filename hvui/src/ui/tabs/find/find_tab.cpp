/*
 * Builds the find tab, runs searches in the background and lists their results. A click on the
 * find button, or Enter in the keyword entry, calls run_find. run_find checks the inputs, reads
 * the maximum, and starts the request through request::start, tagged with a freshly incremented
 * m_generation. The answer reaches on_find_results_received, which ignores answers that failed or
 * were overtaken; fill_find_results then rebuilds the store. A right-click on a row, with a
 * selection, pops up a menu whose one item sends the first selected path to the app as ShowInArc.
 */
#include "hvui/src/ui/tabs/find/find_tab.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/accessible.hpp"
#include "hvui/src/func/query.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/tabs/digits_filter.hpp"
#include "hvui/src/ui/tabs/find/find_input.hpp"
#include "hvui/src/ui/tabs/tab_support.hpp"
#include "hvui/src/ui/tabs/tab_widgets.hpp"

#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separator.h>
#include <gtkmm/separatormenuitem.h>
#include <sstream>

namespace hvui::ui::tabs::find {

namespace {

// Target of every log line the tab writes.
constexpr std::string_view k_log_target = "hvui::ui::tabs::find";

// The traced text of one found item: path "//a/b", deleted, gives FindItem { path: "//a/b",
// latest_is_deleted: true }.
std::string debug_text(const hvlib::proto::FindItem& item) {
    std::ostringstream out;
    out << "FindItem { path: \"" << item.path
        << "\", latest_is_deleted: " << (item.latest_is_deleted ? "true" : "false") << " }";
    return out.str();
}

} // namespace

// A function-local static, built on first use and shared by the store and every reader, so column
// positions always agree.
const FindColumns& find_columns() {
    static const FindColumns columns;
    return columns;
}

FindTab::FindTab(LoginInfo login, app::AppSender sender)
    : m_login(std::move(login)), m_sender(std::move(sender)) {
    const auto& columns = find_columns();

    auto* path_row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    path_row->pack_start(*vertical_separator(), false, false);
    path_row->pack_start(*Gtk::manage(new Gtk::Label(i18n::tr("find_path"))), false, false);
    m_path_entry.set_placeholder_text(i18n::tr("type_target_path_to_find_files_eg_arc"));
    m_path_entry.set_hexpand(true);
    path_row->pack_start(m_path_entry, true, true);
    path_row->pack_start(*vertical_separator(), false, false);

    auto* name_row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    name_row->pack_start(*vertical_separator(), false, false);
    name_row->pack_start(*Gtk::manage(new Gtk::Label(i18n::tr("find_name"))), false, false);
    m_name_entry.set_placeholder_text(i18n::tr("type_keyword_for_finding"));
    m_name_entry.set_hexpand(true);
    name_row->pack_start(m_name_entry, true, true);
    name_row->pack_start(m_spinner, false, false);
    m_find_button.set_image(*icon_image("find"));
    // The entries' labels stand beside them and the button shows an icon only:
    // a screen reader names them after what they are.
    accessible::set_name(m_path_entry, "find_path");
    accessible::set_name(m_name_entry, "find_name");
    accessible::set_name(m_find_button, "find");
    name_row->pack_start(m_find_button, false, false);
    name_row->pack_start(*vertical_separator(), false, false);

    m_include_deleted.set_label(i18n::tr("include_deleted_files"));

    m_store = Gtk::ListStore::create(columns);
    m_result_view.set_model(m_store);
    auto* icon_column = append_list_column(m_result_view, "Icon", columns.icon);
    icon_column->set_min_width(10);
    auto* file_column = append_list_column(m_result_view, "File", columns.path);
    file_column->set_min_width(10);
    // Only the File header sorts, by path; the Icon column has no sort column.
    file_column->set_sort_column(columns.path);
    m_result_view.set_vexpand(true);
    m_result_view.set_headers_visible(true);
    m_result_view.set_headers_clickable(true);
    m_result_view.set_search_column(columns.path);
    // Several rows may be selected, but show_in_arc uses only the first of them.
    m_result_view.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    put_in_scrolled_window(m_scroll, m_result_view);

    auto* bottom_row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    bottom_row->pack_start(*Gtk::manage(new Gtk::Label(i18n::tr("max_display_number"))), false, false);
    // The entry starts at 200; a text that cannot be parsed is replaced by read_find_max's 500.
    m_max_display.set_text("200");
    m_max_display.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    bottom_row->pack_start(m_max_display, false, false);
    make_sort_radios(m_sort_asc, m_sort_des);
    bottom_row->pack_start(m_sort_asc, false, false);
    bottom_row->pack_start(m_sort_des, false, false);

    m_page.pack_start(*horizontal_separator(), false, false);
    m_page.pack_start(*path_row, false, false);
    m_page.pack_start(*name_row, false, false);
    m_page.pack_start(m_include_deleted, false, false);
    m_page.pack_start(*horizontal_separator(), false, false);
    m_page.pack_start(m_scroll, true, true);
    m_page.pack_end(*bottom_row, false, false);

    // Only all-digit insertions reach the entry, though deleting can still leave it empty.
    connect_digits_only_filter(m_max_display);
    m_max_display.signal_activate().connect([] { print_line("activate"); });
    connect();
}

void FindTab::connect() {
    m_find_button.signal_clicked().connect([this] { on_find_clicked(); });
    m_name_entry.signal_activate().connect([this] { on_find_clicked(); });
    m_result_view.signal_button_press_event().connect(
        [this](GdkEventButton* event) { return on_results_button_press(event); }, false);
}

void FindTab::on_find_clicked() {
    // Only run_find's own errors are logged; input complaints have already been shown in a dialog
    // and count as success.
    if (auto started = run_find(); !started) hvlib::log::error(k_log_target, started.error().detail);
}

hvlib::Result<void> FindTab::run_find() {
    const std::string path = m_path_entry.get_text();
    const std::string name = m_name_entry.get_text();
    // On an input problem nothing is requested and the generation is not bumped, so a search
    // already under way still delivers its results.
    if (const auto problem = find_input_problem(path, name)) {
        dialog::error::show_error_dialog(i18n::tr("find_error"), i18n::tr(*problem), "", window_of(m_page));
        return {};
    }
    const std::string max_text = m_max_display.get_text();
    const bool include_deleted = m_include_deleted.get_active();
    const FindMax max = read_find_max(max_text);
    // A bad maximum is logged, and the search goes on with 500.
    if (max.complaint) hvlib::log::error(k_log_target, *max.complaint);
    const bool descending = m_sort_des.get_active();

    // Incremented before the request starts, so each request carries a tag no earlier one has;
    // only the latest tag's answer is shown.
    const std::uint64_t generation = ++m_generation;
    request::start<std::vector<hvlib::proto::FindItem>>(
        m_page,
        [login = m_login, name, path, include_deleted, max_number = max.value, descending] {
            return func::find::find_files(login.server, login.user, login.uid, name, path, include_deleted,
                                          "", max_number, descending, request::reply_bound());
        },
        [this, generation](hvlib::Result<std::vector<hvlib::proto::FindItem>> items) {
            // The callback captures this, so the answer is handled by this tab's members.
            on_find_results_received(generation, std::move(items));
        },
        {.window = nullptr, .controls = {}, .spinner = &m_spinner});
    return {};
}

void FindTab::on_find_results_received(std::uint64_t generation,
                                       hvlib::Result<std::vector<hvlib::proto::FindItem>> items) {
    // An answer overtaken by a later search, or a failed one, changes nothing.
    if (generation != m_generation || !items) return;
    fill_find_results(*items);
}

void FindTab::fill_find_results(const std::vector<hvlib::proto::FindItem>& items) {
    const auto& columns = find_columns();
    // A line of 63 dashes separates this fill's trace from earlier output.
    print_line(std::string(63, '-'));
    // A fresh cache for each fill; every row's icon is fetched through it by name.
    IconCache icons;
    // Filled while the view shows no model, so the view is told once.
    m_result_view.unset_model();
    // Clearing first means a search replaces the earlier results instead of adding to them.
    m_store->clear();
    for (const auto& item : items) {
        print_line("debug find item --------> " + debug_text(item));
        auto row = *m_store->append();
        row.set_value(columns.icon, icons.row_icon(find_icon_name(item)));
        row.set_value(columns.path, Glib::ustring(item.path));
    }
    m_result_view.set_model(m_store);
}

bool FindTab::on_results_button_press(GdkEventButton* event) {
    // Only single presses are handled; double and triple presses (GDK_2BUTTON_PRESS,
    // GDK_3BUTTON_PRESS) go straight to the default handler.
    if (event->type != GDK_BUTTON_PRESS) return false;
    const bool on_row = row_at(m_result_view, event->x, event->y).has_value();
    auto selection = m_result_view.get_selection();
    if (event->button == 3) {
        if (!on_row) {
            // A right-click on empty space clears the selection and shows no menu.
            selection->unselect_all();
            return false;
        }
        // This handler runs before the default one, so the press has not yet selected the clicked
        // row. A menu appears only when rows were already selected.
        if (selection->count_selected_rows() == 0) return false;
        // Assigning a new menu destroys the previous one, along with the managed items it holds.
        m_menu = std::make_unique<Gtk::Menu>();
        m_menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
        auto* item = Gtk::manage(new Gtk::MenuItem(i18n::tr("show_in_arc")));
        item->signal_activate().connect([this] { show_in_arc(); });
        m_menu->append(*item);
        m_menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
        m_menu->show_all();
        // The button event is passed as the GdkEvent it belongs to, so the menu opens at the
        // pointer.
        m_menu->popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
        // Returning true stops the default handler, so the right-click leaves the selection as it
        // was.
        return true;
    }
    // A left click on empty space clears the selection; returning false still lets the default
    // handling run.
    if (event->button == 1 && !on_row) selection->unselect_all();
    return false;
}

void FindTab::show_in_arc() {
    const auto& columns = find_columns();
    const auto selected = m_result_view.get_selection()->get_selected_rows();
    if (selected.empty()) return;
    // Only the first selected path is sent, even when several rows are selected.
    const auto row = *m_store->get_iter(selected.front());
    const Glib::ustring path = row.get_value(columns.path);
    (void)m_sender.send(app::msg::ShowInArc{path});
}

std::unique_ptr<TabPage> build_find_tab(const LoginInfo& login, const app::AppSender& sender) {
    return std::make_unique<FindTab>(login, sender);
}

} // namespace hvui::ui::tabs::find
