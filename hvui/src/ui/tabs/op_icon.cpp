/*
 * Maps an optional operation name to an "op_" icon name from the icon table, with "error" as the
 * fallback.
 */
#include "hvui/src/ui/tabs/op_icon.hpp"

#include "hvui/src/global/icon_table.hpp"

namespace hvui::ui::tabs {

std::string op_icon_name(const std::optional<std::string>& op) {
    if (!op) return "error";
    std::string name = "op_" + *op;
    if (!global::load_icon_table().contains(name)) return "error";
    return name;
}

} // namespace hvui::ui::tabs
