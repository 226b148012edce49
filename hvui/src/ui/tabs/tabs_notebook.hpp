#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/tabs/tab_page.hpp"

#include <gtkmm/notebook.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvui::app {
struct AppActions;
}

namespace hvui::ui::tabs {

// The right-hand notebook of the main window with up to five tool tabs, one
// per name. The notebook says which tabs are open (a page's name is its tab
// label's widget name); the tab map says which page object belongs to a name.
// The View menu's five check items follow the open tabs. Main thread only.
class TabsNotebook {
  public:
    // What the tab map knows of a name.
    enum class TabState { Absent, Open, Closed };

    TabsNotebook(LoginInfo login, std::shared_ptr<app::AppActions> actions, app::AppSender app_sender,
                 TabBuilder builder);
    ~TabsNotebook();
    TabsNotebook(const TabsNotebook&) = delete;
    TabsNotebook& operator=(const TabsNotebook&) = delete;

    [[nodiscard]] Gtk::Notebook& notebook() { return m_notebook; }

    // Connects the notebook's page-removed, switch-page and page-reordered signals.
    void connect();

    // Builds the tab of that name (one of the five) as a new last page with its
    // label and close button, and ticks its View item. Other names add nothing.
    // Always shows the notebook.
    void add_tab(std::string_view name);
    // Refreshes the tab shown (none for the find tab); an error is logged.
    void refresh_current_tab();
    // Switches to the page of that name, printing every page name.
    void select_tab(std::string_view name);
    [[nodiscard]] std::optional<std::string> current_tab_name() const;
    // Gives the history tab its path, when it is the tab shown and a path is given.
    void set_history_path(const std::optional<std::string>& path);
    [[nodiscard]] bool has_tab(std::string_view name) const;
    // Removes the page of that name; page-removed then updates the map.
    void remove_tab(std::string_view name);
    // Shown when it has a page, hidden when it has none.
    void update_visibility();
    [[nodiscard]] std::string page_name(int index) const;
    [[nodiscard]] std::vector<std::string> page_names() const;

    [[nodiscard]] TabState tab_state(std::string_view name) const;
    // The page object of an open tab; null otherwise.
    [[nodiscard]] TabPage* page(std::string_view name) const;

  private:
    struct Tab {
        TabKind kind;
        std::shared_ptr<TabPage> page; // null once the page was removed
    };

    void refresh_tab(const std::string& name);
    void remove_page_at(int index);
    void on_switch_page(Gtk::Widget* page, guint page_number);
    void on_page_removed(Gtk::Widget* child, guint page_number);
    void on_page_reordered(Gtk::Widget* child, guint page_number);
    void on_close_clicked(TabKind kind, Gtk::Widget* root);
    void set_view_state(TabKind kind, bool on);

    LoginInfo m_login;
    std::shared_ptr<app::AppActions> m_actions;
    app::AppSender m_app_sender;
    TabBuilder m_builder;
    std::map<std::string, Tab, std::less<>> m_tabs;
    std::vector<sigc::connection> m_connections;
    Gtk::Notebook m_notebook;
};

} // namespace hvui::ui::tabs
