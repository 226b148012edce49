#include "hvui/src/ui/login/login_receiver.hpp"

#include "hvui/src/ui/login/workspace_chooser.hpp"

#include <iostream>
#include <optional>

namespace hvui::ui::login {

Receiving handle_login_msg(const LoginMsg& msg, const LoginReceiverState& state) {
    if (msg.kind == k_kind_workspace) {
        std::cout << "-------------> start workspace" << std::endl;
        // The chooser shows only once its list is there; until then the login
        // window shows that it waits.
        open_workspace_chooser(msg.info, state.workspace_entry,
                               {.window = state.app_win.get(),
                                .controls = {state.login_btn.get()},
                                .spinner = state.spinner.get()});
        return Receiving::Continue;
    }
    if (msg.kind == k_kind_app) {
        state.app_win->close();
        std::cout << "-------------> start app" << std::endl;
        std::cout << "start app ----" << std::endl;
        if (auto started = state.start_main(state.app, msg.info, state.css_provider); !started) {
            // NOTE: without its log the main window cannot run; the program stops.
            std::cerr << started.error().detail << std::endl;
            state.app->quit();
        }
        return Receiving::Stop;
    }
    return Receiving::Stop;
}

void attach_login_receiver(LoginReceiver receiver, LoginReceiverState state) {
    auto held = std::make_shared<std::optional<LoginReceiverState>>(std::move(state));
    std::move(receiver).attach([held](LoginMsg msg) {
        if (!held->has_value()) return;
        if (handle_login_msg(msg, **held) == Receiving::Stop) held->reset();
    });
}

} // namespace hvui::ui::login
