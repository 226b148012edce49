#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/dialog/progress_dialog.hpp"

#include <functional>
#include <gtkmm/widget.h>
#include <string_view>

namespace hvui::ui::dialog {

// Opens the progress window of a long operation, titled with the catalogue
// text of the key, and hands it to `run`, which starts the operation. The
// button that asked for it stays insensitive until the progress window has
// gone, so a second press starts nothing.
void start_long_operation(const LoginInfo& login, std::string_view title_key, const app::AppSender& sender,
                          Gtk::Widget& action, const std::function<void(progress::ProgressDialog&)>& run);

} // namespace hvui::ui::dialog
