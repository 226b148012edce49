/*
 * Builds the rows of a tree item's tooltip from its status record. The rows are a picture with the
 * name, the server and local paths, and, for files, one line per own or other edit and lock. Each
 * line's text comes from the message catalogue, with its %{name} fields filled by
 * fill_placeholders_once. A record that lacks the data a line needs is logged, and that line is
 * left out.
 */
#include "hvui/src/filetree/tooltip_content.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"

#include <algorithm>

namespace hvui::ui::treeview {

namespace {

// Maps an edit operation to the key of its mark picture; any other operation is traced and gets
// the key "error".
std::string edit_mark(const std::string& op, std::string_view log_target) {
    if (op == "add") return "tooltip_file_add_mark";
    if (op == "edit") return "tooltip_file_edit_mark";
    if (op == "delete") return "tooltip_file_delete_mark";
    hvlib::log::trace(log_target, "unknown edit op : " + op);
    return "error";
}

// Renders a list for log text: {3, 7} gives "[3, 7]".
std::string number_list(const std::vector<std::int64_t>& numbers) {
    std::string text = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i > 0 ? ", " : "") + std::to_string(numbers[i]);
    return text + "]";
}

std::string line_text(std::string_view key, const std::vector<std::pair<std::string, std::string>>& values) {
    // The catalogue text is looked up first and then filled in a single pass.
    return fill_placeholders_once(i18n::tr(key), values);
}

std::vector<std::pair<std::string, std::string>> holder_values(const hvlib::proto::HostItem& host,
                                                               std::int64_t pending) {
    return {{"user", host.user},
            {"pending", std::to_string(pending)},
            {"workspace", host.workspace},
            {"host", host.host}};
}

void add_file_lines(const StatusItem& s, std::string_view target, std::vector<TooltipRow>& rows) {
    auto mark = [](std::string icon, Tint tint) { return TooltipPicture{std::move(icon), tint}; };

    // An own edit is shown only when its operation is known as well; a pending number without one
    // is logged as an error.
    if (s.self_edit_pending) {
        if (!s.self_edit_op) {
            hvlib::log::error(target, "failed to get edited op of this file in Pending " +
                                          std::to_string(*s.self_edit_pending));
        } else {
            rows.push_back({mark(edit_mark(*s.self_edit_op, target), k_own_mark_tint), std::nullopt,
                            line_text("edited_by_self_in_pending_",
                                      {{"pending", std::to_string(*s.self_edit_pending)}})});
        }
    }
    if (s.self_lock_pending) {
        rows.push_back(
            {mark("tooltip_file_lock_mark", k_own_mark_tint), std::nullopt,
             line_text("locked_by_self_in_pending_", {{"pending", std::to_string(*s.self_lock_pending)}})});
    }
    if (const auto& pendings = s.other_edit_pending_list) {
        if (!s.other_edit_op_list) {
            hvlib::log::error(target, "failed to get other edited op of this file, pending " +
                                          number_list(*pendings));
        } else if (!s.other_edit_host_item_list) {
            hvlib::log::error(target, "failed to get other edited host of this file, pending " +
                                          number_list(*pendings));
        } else {
            const auto& ops = *s.other_edit_op_list;
            const auto& hosts = *s.other_edit_host_item_list;
            // Shows only as many other edits as all three lists allow, capped at
            // k_other_edits_shown, so lists of unequal length are never read past the shortest.
            const std::size_t shown =
                std::min({pendings->size(), ops.size(), hosts.size(), k_other_edits_shown});
            for (std::size_t i = 0; i < shown; ++i) {
                rows.push_back(
                    {mark(edit_mark(ops[i], target), k_other_mark_tint), std::nullopt,
                     line_text("edited_by__in_pending___", holder_values(hosts[i], (*pendings)[i]))});
            }
            // The ellipsis depends on the pending count alone: with five pendings, a cap of three
            // would give three lines and then "...".
            if (pendings->size() > k_other_edits_shown) rows.push_back({std::nullopt, std::nullopt, "..."});
        }
    }
    if (s.other_lock_pending) {
        if (!s.other_lock_host_item) {
            hvlib::log::error(target, "failed to get other locked host of this file, locked pending " +
                                          std::to_string(*s.other_lock_pending));
        } else {
            rows.push_back({mark("tooltip_file_lock_mark", k_other_mark_tint), std::nullopt,
                            line_text("locked_by__in_pending___",
                                      holder_values(*s.other_lock_host_item, *s.other_lock_pending))});
        }
    }
}

} // namespace

std::vector<TooltipRow> tooltip_rows(TreeKind kind, const TreeItem& item) {
    std::vector<TooltipRow> rows;
    // A row without status, or a loading placeholder, has no tooltip.
    if (!item.status || item.kind == TreeItemKind::Placeholder) return rows;
    const StatusItem& s = *item.status;
    const bool file = item.kind == TreeItemKind::File;

    const bool arc_keyed = kind == TreeKind::Arc;
    // arc_file holds the server path in the arc tree and the local path in the workspace tree,
    // whose records had their paths swapped. client_file holds the other path, and an absent or
    // empty optional gives an empty line.
    const std::string other = s.client_file && *s.client_file ? **s.client_file : std::string();
    const std::string& server_path = arc_keyed ? s.arc_file : other;
    const std::string& local_path = arc_keyed ? other : s.arc_file;

    TooltipPicture picture =
        file ? TooltipPicture{"file_blank", k_file_picture_tint} : TooltipPicture{"folder", std::nullopt};
    rows.push_back({std::move(picture), std::nullopt, item.name.value_or("")});
    rows.push_back({std::nullopt, i18n::tr("path"), server_path});
    rows.push_back({std::nullopt, i18n::tr("client"), local_path});
    // Only files get edit and lock lines; folders stop after their paths.
    if (file) add_file_lines(s, log_target(kind), rows);
    return rows;
}

std::string fill_placeholders_once(std::string_view text,
                                   const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // Scans left to right for %{name}; a missing "%{" or an unclosed one ends the scan, and
        // the rest is copied unchanged.
        const auto open = text.find("%{", at);
        if (open == std::string_view::npos) break;
        const auto close = text.find('}', open + 2);
        if (close == std::string_view::npos) break;
        const std::string_view name = text.substr(open + 2, close - open - 2);
        const auto value =
            std::ranges::find(values, name, [](const auto& pair) { return std::string_view(pair.first); });
        out.append(text.substr(at, open - at));
        // An unknown name is kept literally: "%{x}" with no value for x stays "%{x}".
        if (value != values.end())
            out += value->second;
        else
            out.append(text.substr(open, close + 1 - open));
        // Scanning resumes after the closing brace, so inserted values are never scanned: "%{a}"
        // with a = "%{b}" yields "%{b}".
        at = close + 1;
    }
    out.append(text.substr(at));
    return out;
}

} // namespace hvui::ui::treeview
