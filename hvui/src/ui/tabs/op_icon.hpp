#pragma once

#include <optional>
#include <string>

namespace hvui::ui::tabs {

// The row icon of a file operation: "op_" and the operation's name when the
// icon table holds such an icon, else "error" (also when there is no name).
[[nodiscard]] std::string op_icon_name(const std::optional<std::string>& op);

} // namespace hvui::ui::tabs
