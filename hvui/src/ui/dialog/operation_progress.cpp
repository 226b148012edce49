#include "hvui/src/ui/dialog/operation_progress.hpp"

#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"

#include <memory>

namespace hvui::ui::dialog {

void start_long_operation(const LoginInfo& login, std::string_view title_key, const app::AppSender& sender,
                          Gtk::Widget& action, const std::function<void(progress::ProgressDialog&)>& run) {
    auto progress_dialog = progress::build_progress_dialog(login, i18n::tr(title_key), sender);
    auto action_watch = std::make_shared<request::WidgetWatch>(action);
    action.set_sensitive(false);
    // However the operation ends (done, failed, stopped, or its window closed
    // by the user), the progress window goes and the button comes back.
    progress_dialog.window->signal_hide().connect([action_watch] {
        if (auto* button = action_watch->get()) button->set_sensitive(true);
    });
    progress_dialog.window->show_all();
    run(progress_dialog);
}

} // namespace hvui::ui::dialog
