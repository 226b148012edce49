/*
 * Keeps the main window's notebook of tool tabs and a map from tab name to kind and page object.
 * add_tab builds a label and a page through the builder, appends the page and marks the View menu
 * action on. Pages are found by the widget name of their tab label, not by index. Removing a page,
 * whether by its close button, remove_tab or the destructor, fires the page-removed handler, which
 * drops the page object of every name no longer shown but keeps its entry, so the tab reads as
 * Closed. Switching pages refreshes the page switched to. The handlers run only once connect() has
 * been called.
 */
#include "hvui/src/ui/tabs/tabs_notebook.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/accessible.hpp"
#include "hvui/src/app/actions.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/notebook_page.hpp"

#include <algorithm>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <iostream>

namespace hvui::ui::tabs {

namespace {

// Separates the event lines this class prints on standard output.
constexpr std::string_view k_dashes = "-----------------------------------------------";

// Pending and Submit use their "_panel" icons; the other kinds use the tab name as the icon name.
std::string_view tab_icon(TabKind kind) {
    switch (kind) {
    case TabKind::Find:
        return "find";
    case TabKind::History:
        return "history";
    case TabKind::Pending:
        return "pending_panel";
    case TabKind::Submit:
        return "submit_panel";
    case TabKind::Workspace:
        return "workspace";
    }
    return "";
}

Gtk::Image* icon_image(std::string_view name) {
    return Gtk::manage(new Gtk::Image(global::create_pixbuf(global::icon(name))));
}

// The tab label: icon, title, close button; its widget name is the tab name.
Gtk::Box* build_tab_label(TabKind kind, Gtk::Button*& close_button) {
    // page_name reads this name back, so it is what identifies the page everywhere in this class.
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    box->set_name(std::string(tab_name(kind)));
    box->add(*icon_image(tab_icon(kind)));
    auto* title = Gtk::manage(new Gtk::Label(i18n::tr(tab_name(kind))));
    box->pack_start(*title, false, false, 5);
    // Handed back through the reference so that add_tab can connect the click to its page.
    close_button = Gtk::manage(new Gtk::Button());
    close_button->set_relief(Gtk::RELIEF_NONE);
    close_button->set_focus_on_click(false);
    close_button->set_image(*icon_image("window_close"));
    accessible::set_name(*close_button, "close_tab");
    box->add(*close_button);
    box->show_all();
    return box;
}

} // namespace

TabsNotebook::TabsNotebook(LoginInfo login, std::shared_ptr<app::AppActions> actions,
                           app::AppSender app_sender, TabBuilder builder)
    : m_login(std::move(login)), m_actions(std::move(actions)), m_app_sender(std::move(app_sender)),
      m_builder(std::move(builder)) {
    // No signal is connected here; connect() does that.
    m_notebook.set_show_tabs(true);
    // With all five tabs open the row may be wider than the pane: it scrolls,
    // so that every tab and its close button can be reached.
    m_notebook.set_scrollable(true);
}

TabsNotebook::~TabsNotebook() {
    // The pages leave the notebook before their objects go with the map, and
    // no handler of this object may run while it is half destroyed.
    for (auto& connection : m_connections)
        connection.disconnect();
    // Removing from the end keeps the indices of the pages still to go valid.
    while (m_notebook.get_n_pages() > 0)
        remove_page_at(m_notebook.get_n_pages() - 1);
}

void TabsNotebook::remove_page_at(int index) {
    remove_page_quietly(m_notebook, index);
}

void TabsNotebook::connect() {
    m_connections.push_back(m_notebook.signal_page_removed().connect(
        [this](Gtk::Widget* child, guint number) { on_page_removed(child, number); }));
    m_connections.push_back(m_notebook.signal_switch_page().connect(
        [this](Gtk::Widget* page, guint number) { on_switch_page(page, number); }));
    m_connections.push_back(m_notebook.signal_page_reordered().connect(
        [this](Gtk::Widget* child, guint number) { on_page_reordered(child, number); }));
}

void TabsNotebook::add_tab(std::string_view name) {
    // An unknown name adds nothing, though the notebook is still shown.
    if (const auto kind = tab_kind(name)) {
        Gtk::Button* close_button = nullptr;
        Gtk::Box* label = build_tab_label(*kind, close_button);
        std::shared_ptr<TabPage> page = m_builder(*kind, m_login, m_app_sender);
        Gtk::Widget& root = page->root();
        // Shown before it goes in, so the notebook switches to a first page
        // only once, while the tab is not in the map yet.
        root.show_all();
        const int index = m_notebook.append_page(root, *label);
        // g_error aborts the program.
        if (index < 0) g_error("the notebook refused a page for the %s tab", std::string(name).c_str());
        m_notebook.set_tab_reorderable(root, true);
        // The page number is looked up at click time, since reordering changes it.
        close_button->signal_clicked().connect(
            [this, kind = *kind, root = &root] { on_close_clicked(kind, root); });
        // Reopening a closed tab replaces its entry, whose page was null, with the new page.
        m_tabs.insert_or_assign(std::string(name), Tab{*kind, std::move(page)});
        set_view_state(*kind, true);
    }
    m_notebook.show_all();
}

void TabsNotebook::refresh_current_tab() {
    if (const auto name = current_tab_name()) refresh_tab(*name);
}

void TabsNotebook::refresh_tab(const std::string& name) {
    const auto found = m_tabs.find(name);
    // Unknown names, closed tabs and the find tab are skipped; a failed refresh is only logged.
    if (found == m_tabs.end() || !found->second.page || found->second.kind == TabKind::Find) return;
    // The page is taken out of the map first: a refresh never holds the map.
    const std::shared_ptr<TabPage> page = found->second.page;
    if (auto refreshed = page->refresh(); !refreshed)
        hvlib::log::error("hvui::ui::tabs", refreshed.error().detail);
}

void TabsNotebook::select_tab(std::string_view name) {
    const auto names = page_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::cout << names[i] << '\n';
        // Every name is printed; were two pages to share a name, the later one would end up
        // current.
        if (names[i] == name) m_notebook.set_current_page(static_cast<int>(i));
    }
    std::cout.flush();
}

std::optional<std::string> TabsNotebook::current_tab_name() const {
    const int current = m_notebook.get_current_page();
    // The notebook gives -1 when it has no pages.
    if (current < 0) return std::nullopt;
    return page_name(current);
}

void TabsNotebook::set_history_path(const std::optional<std::string>& path) {
    const auto name = current_tab_name();
    // The path is ignored unless the current tab is an open history tab.
    if (!name || !path) return;
    const auto found = m_tabs.find(*name);
    if (found == m_tabs.end() || found->second.kind != TabKind::History || !found->second.page) return;
    found->second.page->set_history_path(*path);
}

bool TabsNotebook::has_tab(std::string_view name) const {
    // Checks the labels in the notebook, so a closed tab whose entry remains counts as missing.
    const auto names = page_names();
    return std::ranges::find(names, name) != names.end();
}

void TabsNotebook::remove_tab(std::string_view name) {
    const auto names = page_names();
    if (const auto found = std::ranges::find(names, name); found != names.end())
        remove_page_at(static_cast<int>(found - names.begin()));
}

void TabsNotebook::update_visibility() {
    const bool wanted = m_notebook.get_n_pages() > 0;
    if (m_notebook.get_visible() != wanted) m_notebook.set_visible(wanted);
}

std::string TabsNotebook::page_name(int index) const {
    // gtkmm declares these lookups non-const; they only read here.
    auto& notebook = const_cast<Gtk::Notebook&>(m_notebook);
    Gtk::Widget* page = notebook.get_nth_page(index);
    // An index out of range gives an empty name.
    if (page == nullptr) return {};
    Gtk::Widget* label = notebook.get_tab_label(*page);
    return label == nullptr ? std::string() : std::string(label->get_name());
}

std::vector<std::string> TabsNotebook::page_names() const {
    std::vector<std::string> names;
    const int count = m_notebook.get_n_pages();
    for (int i = 0; i < count; ++i)
        names.push_back(page_name(i));
    return names;
}

TabsNotebook::TabState TabsNotebook::tab_state(std::string_view name) const {
    const auto found = m_tabs.find(name);
    if (found == m_tabs.end()) return TabState::Absent;
    // A closed tab keeps its entry with a null page.
    return found->second.page ? TabState::Open : TabState::Closed;
}

TabPage* TabsNotebook::page(std::string_view name) const {
    const auto found = m_tabs.find(name);
    return found == m_tabs.end() ? nullptr : found->second.page.get();
}

void TabsNotebook::on_switch_page(Gtk::Widget*, guint page_number) {
    std::cout << k_dashes << '\n' << "switch page event --> " << page_number << std::endl;
    // The notebook's current page is still the old one here.
    refresh_tab(page_name(static_cast<int>(page_number)));
}

void TabsNotebook::on_page_removed(Gtk::Widget*, guint) {
    std::cout << k_dashes << '\n' << "page remove event" << std::endl;
    const auto remaining = page_names();
    std::vector<std::string> keys;
    for (const auto& [key, _] : m_tabs)
        keys.push_back(key);
    for (const auto& key : keys) {
        if (std::ranges::find(remaining, key) != remaining.end()) continue;
        auto& tab = m_tabs.at(key);
        // Frees the page object unless a running refresh still holds a copy; the entry stays, so
        // tab_state reports Closed.
        tab.page.reset();
        set_view_state(tab.kind, false);
    }
    // The notebook is hidden once its last page is gone.
    update_visibility();
}

void TabsNotebook::on_page_reordered(Gtk::Widget*, guint) {
    std::cout << k_dashes << '\n' << "page reorder event" << std::endl;
}

void TabsNotebook::on_close_clicked(TabKind kind, Gtk::Widget* root) {
    const int number = m_notebook.page_num(*root);
    // page_num gives -1 for a page not in the notebook, and g_error aborts the program.
    if (number < 0) g_error("Couldn't get %s page_num from notebook", std::string(tab_name(kind)).c_str());
    remove_page_at(number);
}

void TabsNotebook::set_view_state(TabKind kind, bool on) {
    // Setting the state directly runs no action handler.
    m_actions->view_action(kind)->set_state(Glib::Variant<bool>::create(on));
}

} // namespace hvui::ui::tabs
