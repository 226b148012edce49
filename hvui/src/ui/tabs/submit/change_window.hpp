#pragma once

#include "hvlib/src/proto/change_records.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"

// The view-change window: one submitted change in full, and a sync of the
// workspace to exactly its file versions.
namespace hvui::ui::tabs::submit {

// Builds, fills and shows a window for the change; it lives until it is closed.
void open_change_window(const LoginInfo& login, const hvlib::proto::ChangeFileInfo& info,
                        const app::AppSender& sender);

} // namespace hvui::ui::tabs::submit
