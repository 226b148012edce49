#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"

#include <cstdint>
#include <string>
#include <vector>

// The window that sets the description of change lists: Ok sends the text
// (unless it is the text the window opened with) and closes the window once
// the server took it, refreshing the current tab; a refusal is shown and the
// window stays with what was typed.
namespace hvui::ui::tabs {

// What sets one such window apart from another.
struct DescriptionKind {
    std::string title;           // the window's title
    std::string refresh_tab;     // the tab name the refresh after a change carries
    std::string error_title_key; // the catalogue key of the error dialog's title
};

// "Edit Change" (the same in every locale), refreshing "submit".
[[nodiscard]] DescriptionKind edit_change_kind();

// Builds and shows a window for these numbers; it lives until it is closed.
void open_description_dialog(const DescriptionKind& kind, const LoginInfo& login,
                             std::vector<std::int64_t> numbers, std::string initial_text,
                             const app::AppSender& sender);

} // namespace hvui::ui::tabs
