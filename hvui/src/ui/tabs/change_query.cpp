/*
 * Turns a change-list tab's query into a user, workspace and host filter, then fetches the
 * matching change lists with two server requests. query_change_lists calls change_filter, passes
 * the filter to list_change_ids, then hands the numbers it gets to get_changes, and stops at the
 * first error. change_filter touches nothing outside its arguments except the host-name callable
 * and the log. parse_change_numbers turns row labels back into numbers.
 */
#include "hvui/src/ui/tabs/change_query.hpp"

#include "hvclib/src/integer.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/func/change.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/src/ui/tabs/tab_support.hpp"

namespace hvui::ui::tabs {

hvlib::Result<ChangeFilter> change_filter(const TabQuery& query, const LoginInfo& login,
                                          std::string_view log_target, const HostName& host_name) {
    // "Current" is tested before the empty-text check, so it applies even when there is no filter
    // text. Only this branch calls host_name, and its error is passed up unchanged.
    if (query.filter_kind == "Current") {
        auto host = host_name();
        if (!host) return std::unexpected(host.error());
        return ChangeFilter{.user = login.user, .workspace = login.workspace, .host = *host};
    }
    ChangeFilter filter;
    // An empty text returns a filter with all three fields empty, whatever the kind, so an unknown
    // kind with no text is not logged.
    if (query.filter_text.empty()) return filter;
    if (query.filter_kind == "User") {
        filter.user = query.filter_text;
    } else if (query.filter_kind == "Host") {
        filter.host = query.filter_text;
    } else if (query.filter_kind == "Workspace") {
        filter.workspace = query.filter_text;
    } else {
        // An unknown kind still succeeds, with an empty filter, so the query runs without
        // filtering.
        hvlib::log::error(log_target, "unknown filter type: " + query.filter_kind);
    }
    return filter;
}

hvlib::Result<std::vector<hvlib::proto::ChangeInfo>>
query_change_lists(const LoginInfo& login, std::int64_t status, const TabQuery& query,
                   std::string_view log_target, const HostName& host_name) {
    // An empty std::function tests false, so a default HostName falls back to this machine's name.
    auto filter =
        change_filter(query, login, log_target,
                      host_name ? host_name : HostName([] { return hvlib::path::get_host_name(); }));
    if (!filter) return std::unexpected(filter.error());
    auto numbers = func::change::list_change_ids(
        login.server, login.user, login.uid, login.workspace, status, filter->user, filter->workspace,
        filter->host, query.max_display_number, query.offset, !query.ascending, request::reply_bound());
    if (!numbers) return std::unexpected(numbers.error());
    // The second request fetches the records of exactly the numbers the first one returned.
    return func::change::get_changes(login.server, login.user, login.uid, std::move(*numbers),
                                     request::reply_bound());
}

std::vector<std::int64_t> parse_change_numbers(const std::vector<std::string>& labels,
                                               std::string_view log_target) {
    std::vector<std::int64_t> numbers;
    numbers.reserve(labels.size());
    for (const std::string& label : labels) {
        // A label that does not parse is logged and skipped, so the result can be shorter than the
        // labels: {"12","x","7"} gives {12,7} and one log line.
        if (auto number = hvclib::integer::parse_i64(label))
            numbers.push_back(*number);
        else
            hvlib::log::error(log_target, "failed to convert " + label + " to digit");
    }
    return numbers;
}

} // namespace hvui::ui::tabs
