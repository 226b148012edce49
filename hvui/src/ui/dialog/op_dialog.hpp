#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ops/op_kind.hpp"
#include "hvui/src/ops/pending_choice.hpp"
#include "hvui/src/ui/dialog/operation_widgets.hpp"

#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

// The operation dialog: opens paths for add, edit or delete in a pending the
// user picks among his own (or a new one), with the pending's description and
// a filter text. Main thread only; its requests run on workers.
namespace hvui::ui::dialog::op {

using ops::OpKind;

// The dialog's record. Copies share every widget; each handler holds a copy.
struct OpDialog {
    LoginInfo login;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::ComboBoxText> pending_combo; // the id of each entry is its text
    std::shared_ptr<Gtk::TextView> description_view;
    std::shared_ptr<Gtk::TextView> op_list_view;
    std::shared_ptr<Gtk::Entry> regex_entry;
    std::shared_ptr<Gtk::Spinner> spinner;
    std::shared_ptr<Gtk::Button> ok_button;
    app::AppSender sender;
    // Filled once, when the user's pendings have arrived.
    std::shared_ptr<ops::PendingDescriptions> descriptions;
    OpKind kind = OpKind::Add;
    Opener opener = Opener::ArcTree;
    std::shared_ptr<HandlerKeep> keep;
};

// Shows the dialog with the paths, one per line, and starts asking the server
// for the user's pendings in this workspace; until they arrive the chooser
// offers "New" alone and OK waits. The arc tree and the workspace tree both
// open it; they differ only in what the worker prints.
OpDialog open_op_dialog(const LoginInfo& login, OpKind kind, const std::vector<std::string>& paths,
                        app::AppSender sender, Opener opener = Opener::ArcTree);

} // namespace hvui::ui::dialog::op
