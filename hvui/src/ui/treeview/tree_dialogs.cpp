#include "hvui/src/ui/treeview/tree_dialogs.hpp"

namespace hvui::ui::treeview {

TreeDialogs program_tree_dialogs() {
    return {};
}

} // namespace hvui::ui::treeview
