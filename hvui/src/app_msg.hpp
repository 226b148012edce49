#pragma once

#include "hvui/src/channel.hpp"

#include <optional>
#include <string>
#include <variant>

// The messages of the app-wide channel: views, dialogs and operations ask the
// main loop to refresh or to show a path instead of steering one another.
namespace hvui::app {

namespace msg {

// Switch the file-tree notebook to the arc tree and show the path there.
struct ShowInArc {
    std::string path;
    friend bool operator==(const ShowInArc&, const ShowInArc&) = default;
};

// Switch the file-tree notebook to the workspace tree and show the path there.
struct ShowInWorkspace {
    std::string path;
    friend bool operator==(const ShowInWorkspace&, const ShowInWorkspace&) = default;
};

// Refresh the file tree shown, then the tab shown.
struct Refresh {
    friend bool operator==(const Refresh&, const Refresh&) = default;
};

// Refresh the tab shown. The name only decides whether the history tab first
// takes the path selected in the tree.
struct RefreshTab {
    std::optional<std::string> name;
    friend bool operator==(const RefreshTab&, const RefreshTab&) = default;
};

} // namespace msg

using AppMsg = std::variant<msg::ShowInArc, msg::ShowInWorkspace, msg::Refresh, msg::RefreshTab>;
using AppSender = channel::Sender<AppMsg>;
using AppReceiver = channel::Receiver<AppMsg>;

} // namespace hvui::app
