#pragma once

#include "hvui/src/channel.hpp"
#include "hvui/src/login_info.hpp"

#include <string>
#include <string_view>

namespace hvui::ui::login {

// A login that succeeded, on its way to the main loop: kind "app" goes on to
// the main window, kind "workspace" lets the user pick a workspace first.
struct LoginMsg {
    std::string kind;
    LoginInfo info;
};

inline constexpr std::string_view k_kind_app = "app";
inline constexpr std::string_view k_kind_workspace = "workspace";

using LoginSender = channel::Sender<LoginMsg>;
using LoginReceiver = channel::Receiver<LoginMsg>;

} // namespace hvui::ui::login
