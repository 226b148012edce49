#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Gtk {
class Widget;
}

// The tool tabs of the main window's right-hand notebook, as the notebook sees
// them. Each kind is built by its own module; the notebook only shows the
// page, refreshes it and hands the history tab its path.
namespace hvui::ui::tabs {

enum class TabKind { Find, History, Pending, Submit, Workspace };

inline constexpr std::array<TabKind, 5> k_tab_kinds = {TabKind::Find, TabKind::History, TabKind::Pending,
                                                       TabKind::Submit, TabKind::Workspace};

// "find", "history", "pending", "submit", "workspace": the tab label's widget
// name, the key of the tab map, the catalogue key of the title and the name of
// the View menu's action, all at once.
[[nodiscard]] constexpr std::string_view tab_name(TabKind kind) {
    switch (kind) {
    case TabKind::Find:
        return "find";
    case TabKind::History:
        return "history";
    case TabKind::Pending:
        return "pending";
    case TabKind::Submit:
        return "submit";
    case TabKind::Workspace:
        return "workspace";
    }
    return "";
}

// The kind of a name, matched exactly (case matters).
[[nodiscard]] constexpr std::optional<TabKind> tab_kind(std::string_view name) {
    for (TabKind kind : k_tab_kinds)
        if (tab_name(kind) == name) return kind;
    return std::nullopt;
}

class TabPage {
  public:
    virtual ~TabPage() = default;

    // The notebook page. The page object owns it; the notebook only shows it.
    [[nodiscard]] virtual Gtk::Widget& root() = 0;

    // Starts the tab's queries (their results arrive later on the tab's own
    // channels); fails with a text when the tab's own inputs are not usable.
    // Must not add or remove tabs synchronously. The find tab is never refreshed.
    [[nodiscard]] virtual hvlib::Result<void> refresh() = 0;

    // The history tab shows this path's history from its next refresh on;
    // the other kinds are never asked.
    virtual void set_history_path(const std::string& path) { (void)path; }
};

// Builds the page of a kind, wired to its own handlers. The workspace tab gets
// the sender too and may ignore it.
using TabBuilder = std::function<std::unique_ptr<TabPage>(TabKind kind, const LoginInfo& login,
                                                          const app::AppSender& app_sender)>;

// A page with nothing in it and nothing to refresh: what a tab shows until its
// own module builds it.
[[nodiscard]] std::unique_ptr<TabPage> build_empty_tab(TabKind kind, const LoginInfo& login,
                                                       const app::AppSender& app_sender);

} // namespace hvui::ui::tabs
