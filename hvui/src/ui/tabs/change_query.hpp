#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvui/src/login_info.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The query of the change-list tabs: which change lists a tab's filter asks
// for, and the two requests that fetch them. Runs on a worker.
namespace hvui::ui::tabs {

// The filter of one change-list tab refresh.
struct TabQuery {
    std::string filter_kind; // "Current", "User", "Host" or "Workspace"
    std::string filter_text;
    std::int64_t max_display_number = 0;
    std::int64_t offset = 0;
    bool ascending = false;
};

// The query's user, workspace and host; an empty text does not filter.
struct ChangeFilter {
    std::string user;
    std::string workspace;
    std::string host;

    friend bool operator==(const ChangeFilter&, const ChangeFilter&) = default;
};

using HostName = std::function<hvlib::Result<std::string>()>;

// "Current" is the login's user and workspace on this host (the filter text is
// not used; no host name is a failure); "User", "Host" and "Workspace" set their
// one field to a non-empty filter text; any other kind with a text is logged
// under `log_target` and filters nothing.
[[nodiscard]] hvlib::Result<ChangeFilter> change_filter(const TabQuery& query, const LoginInfo& login,
                                                        std::string_view log_target,
                                                        const HostName& host_name);

// The change lists of `status` (0 pendings, 1 submitted) that match the query,
// in the server's order. A failure of either request fails the query, so that
// the tab keeps what it shows. `host_name` (this machine's name when none is
// given) is asked only for the "Current" filter.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::ChangeInfo>>
query_change_lists(const LoginInfo& login, std::int64_t status, const TabQuery& query,
                   std::string_view log_target, const HostName& host_name = {});

// The numbers of the labels of change-list rows, in order; a label that is no
// number is logged under `log_target` ("failed to convert <label> to digit")
// and left out.
[[nodiscard]] std::vector<std::int64_t> parse_change_numbers(const std::vector<std::string>& labels,
                                                             std::string_view log_target);

} // namespace hvui::ui::tabs
