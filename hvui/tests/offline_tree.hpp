#pragma once

#include "hvui/src/ui/treeview/file_tree.hpp"
#include "hvui/tests/scripted_modal_runner.hpp"

#include <memory>

namespace hvui::test {

// An arc tree whose server cannot be reached: its own loads fail and change no
// row, so the rows are what a test or a benchmark hands it. The error dialog
// each failed load raises is answered at once, from the first such tree on.
inline std::shared_ptr<ui::treeview::FileTree>
offline_arc_tree(std::shared_ptr<Gtk::ToggleButton> sort_des = std::make_shared<Gtk::ToggleButton>()) {
    static ScriptedModalRunner answer_load_failures;
    auto [sender, receiver] = channel::make_channel<app::AppMsg>();
    ui::treeview::TreeContext context{LoginInfo{"127.0.0.1:1", "u", "w", "t"},
                                      std::make_shared<Gtk::Entry>(),
                                      std::move(sort_des),
                                      std::make_shared<Gtk::ToggleButton>(),
                                      std::make_shared<Gtk::Label>(),
                                      nullptr,
                                      sender,
                                      {}};
    hvlib::proto::WorkspaceItem workspace;
    workspace.root = "/ws/";
    return ui::treeview::FileTree::create(ui::treeview::TreeKind::Arc, std::move(context),
                                          std::move(workspace));
}

} // namespace hvui::test
