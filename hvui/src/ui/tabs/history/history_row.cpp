/*
 * Turns one server history version into the display texts of a history row, and builds a row's
 * icon name and a version's sync text. Absent optional fields stay absent instead of becoming
 * empty text or zero.
 */
#include "hvui/src/ui/tabs/history/history_row.hpp"

#include "hvlib/src/path.hpp"
#include "hvui/src/ui/tabs/op_icon.hpp"

#include <algorithm>

namespace hvui::ui::tabs::history {

namespace {

std::optional<std::string> decimal(const std::optional<std::int64_t>& number) {
    if (!number) return std::nullopt;
    return std::to_string(*number);
}

} // namespace

HistoryRow format_history_row(const hvlib::proto::FileHistoryVersion& version) {
    HistoryRow row;
    row.op = version.op;
    row.change = decimal(version.change);
    row.user = version.submitted_user;
    row.host = version.submitted_host;
    row.workspace = version.submitted_workspace;
    row.size = decimal(version.size);
    if (version.desc) {
        row.description = *version.desc;
        // Each line feed becomes a space, so a row stays one line high: "a\nb" becomes "a b".
        std::ranges::replace(*row.description, '\n', ' ');
    }
    if (version.time) row.time = hvlib::path::format_local_time(*version.time);
    row.version = version.version;
    return row;
}

std::string history_icon_name(const HistoryRow& row) {
    return op_icon_name(row.op);
}

// For example, "//a/b.txt" with version 3 gives "//a/b.txt#3".
std::string history_file_spec(std::string_view path, std::int64_t version) {
    std::string spec(path);
    spec += '#';
    spec += std::to_string(version);
    return spec;
}

} // namespace hvui::ui::tabs::history
