#pragma once

#include "hvui/src/request.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab.hpp"

#include <glib.h>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

// What the pending tab's source files share among themselves: the store's
// column numbers and small helpers. Not for use outside the tab.
namespace hvui::ui::tabs::pending::parts {

// Column numbers of the store.
enum Column : int {
    k_kind = 0,
    k_icon,
    k_label,
    k_version,
    k_user,
    k_host,
    k_workspace,
    k_time_text,
    k_description,
    k_pending,
    k_time,
};

// The debug lines the tab writes to standard output.
inline void print_line(std::string_view line) {
    std::cout << line << '\n' << std::flush;
}

// A text the toolkit handed over, freed; none for an unset cell.
inline std::optional<std::string> take_text(gchar* text) {
    if (text == nullptr) return std::nullopt;
    std::string value(text);
    g_free(text);
    return value;
}

} // namespace hvui::ui::tabs::pending::parts

namespace hvui::ui::tabs::pending {

template <class T>
void PendingTab::start_request(std::function<hvlib::Result<T>()> work,
                               std::function<void(hvlib::Result<T>)> then) {
    request::start<T>(m_tree_view, std::move(work), std::move(then),
                      {.window = toplevel(), .controls = {}, .spinner = &m_spinner});
}

} // namespace hvui::ui::tabs::pending
