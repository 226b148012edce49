/*
 * Turns server workspace records into list rows and decides, without any widget, how the list
 * changes. It works out which rows to add, rewrite or drop for a new answer, which context-menu
 * items a selection gets, and the catalogue keys of those items. It also gives text forms for
 * logging and for the delete question.
 */
#include "hvui/src/ui/tabs/workspace/workspace_rows.hpp"

#include "hvlib/src/path.hpp"

#include <algorithm>
#include <unordered_set>

namespace hvui::ui::tabs::workspace {

HWorkspaceItem make_workspace_row(const hvlib::proto::WorkspaceItem& item) {
    HWorkspaceItem row;
    row.name = item.name;
    row.user = item.user;
    row.host = item.host;
    row.desc = item.description;
    // Newlines become spaces, so the description fits on one row of the list.
    std::ranges::replace(row.desc, '\n', ' ');
    row.time = hvlib::path::format_local_time(item.time);
    // The raw time is kept beside its text so the list can sort chronologically.
    row.time_order = item.time;
    return row;
}

// Rows match by name only. Example: current a, b and fresh b, c give add c, update b, remove a.
// The name sets collapse duplicates, so every fresh row whose name is shown goes to update, and
// every current row whose name is missing goes to remove.
WorkspaceMerge plan_workspace_merge(const std::vector<HWorkspaceItem>& current,
                                    std::vector<HWorkspaceItem> fresh) {
    std::unordered_set<std::string> current_names;
    for (const auto& row : current)
        current_names.insert(row.name);
    std::unordered_set<std::string> fresh_names;
    for (const auto& row : fresh)
        fresh_names.insert(row.name);

    WorkspaceMerge merge;
    for (auto& row : fresh)
        (current_names.contains(row.name) ? merge.update : merge.add).push_back(std::move(row));
    for (const auto& row : current)
        if (!fresh_names.contains(row.name)) merge.remove.push_back(row);
    return merge;
}

std::vector<WorkspaceMenuItem> workspace_menu(std::size_t selected) {
    using enum WorkspaceMenuItem;
    std::vector<WorkspaceMenuItem> items;
    // Zero selected gives New, Separator, Refresh; one gives View, Separator, New, Edit, Delete,
    // Separator, Refresh; more give New, Separator, Delete, Separator, Refresh.
    if (selected == 0) {
        items = {New};
    } else if (selected == 1) {
        items = {View, Separator, New, Edit, Delete};
    } else {
        items = {New, Separator, Delete};
    }
    items.push_back(Separator);
    items.push_back(Refresh);
    return items;
}

std::string workspace_menu_key(WorkspaceMenuItem item) {
    switch (item) {
    case WorkspaceMenuItem::New:
        return "new";
    case WorkspaceMenuItem::View:
        return "view";
    case WorkspaceMenuItem::Edit:
        return "edit";
    case WorkspaceMenuItem::Delete:
        return "delete";
    case WorkspaceMenuItem::Refresh:
        return "refresh";
    case WorkspaceMenuItem::Separator:
        // A separator has no key and falls through to the final return.
        break;
    }
    return "";
}

std::string debug_form(const HWorkspaceItem& item) {
    // The icon is always written as Pixbuf, since the row record holds no image.
    return "HWorkspaceItem { icon: Pixbuf, name: \"" + item.name + "\", user: \"" + item.user +
           "\", host: \"" + item.host + "\", desc: \"" + item.desc + "\", time: \"" + item.time +
           "\", time_order: " + std::to_string(item.time_order) + " }";
}

std::string debug_list(const std::vector<HWorkspaceItem>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += debug_form(items[i]);
    }
    return text + "]";
}

std::string delete_question_text(const std::vector<std::string>& names) {
    std::string text;
    // No newline follows the last name, and an empty list gives empty text.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += '\n';
        text += names[i];
    }
    return text;
}

} // namespace hvui::ui::tabs::workspace
