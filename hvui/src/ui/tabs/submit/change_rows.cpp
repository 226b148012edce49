/*
 * Turns the server's change and file records into plain tree rows and back, and makes every
 * decision about them that needs no display. A refresh builds fresh rows with change_row_from_info
 * or plan_file_list_update, and plan_merge compares them with the rows already shown to say what
 * to append, rewrite and remove, so unchanged rows are left as they are. compare_change_rows
 * orders siblings from the kind and label stored in the model, and the menu and description-window
 * helpers turn selected rows into change numbers, file specs and texts.
 */
#include "hvui/src/ui/tabs/submit/change_rows.hpp"

#include "hvclib/src/integer.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/tabs/op_icon.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace hvui::ui::tabs::submit {

namespace {

constexpr std::string_view k_log_target = "hvui::ui::tabs::submit";

// The key by which rows under a change are matched.
std::string kind_label_key(const ChangeRow& row) {
    std::string key = std::to_string(static_cast<std::uint32_t>(row.kind));
    key += ':';
    key += row.label;
    return key;
}

// Keys the present rows and collects the fresh keys once, then walks the fresh rows in their
// order: an unknown key is appended, a known key whose row differs by operator== is rewritten, an
// equal one is left alone. Present rows whose key the answer lacks are removed by label. When
// present holds a key twice, try_emplace keeps the first row.
template <class Key>
RowMerge plan_merge(const std::vector<ChangeRow>& present, std::vector<ChangeRow> fresh, Key key_of) {
    // Hashed, so that a list of many thousand changes merges in linear time.
    std::unordered_map<std::string, const ChangeRow*> present_by_key;
    present_by_key.reserve(present.size());
    for (const ChangeRow& row : present)
        present_by_key.try_emplace(key_of(row), &row);
    std::unordered_set<std::string> fresh_keys;
    fresh_keys.reserve(fresh.size());
    for (const ChangeRow& row : fresh)
        fresh_keys.insert(key_of(row));

    RowMerge merge;
    merge.append.reserve(fresh.size() > present.size() ? fresh.size() - present.size() : 0);
    // fresh is taken by value, so its rows are moved into the plan rather than copied.
    for (ChangeRow& row : fresh) {
        const auto found = present_by_key.find(key_of(row));
        if (found == present_by_key.end()) {
            merge.append.push_back(std::move(row));
        } else if (!(*found->second == row)) {
            merge.rewrite.push_back(std::move(row));
        }
    }
    for (const ChangeRow& row : present)
        if (!fresh_keys.contains(key_of(row))) merge.remove.push_back(row.label);
    return merge;
}

// string_view::compare only promises the sign of its result; this folds it into exactly -1, 0 or
// 1.
int sign_of_compare(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

// 0 to 2 are cast straight to their kind; 3 gives More, 4 gives FileCount, and every higher value
// also gives More, so any stored number names a valid kind.
ChangeRowKind change_row_kind(std::uint32_t stored) {
    if (stored >= static_cast<std::uint32_t>(ChangeRowKind::More)) {
        if (stored == static_cast<std::uint32_t>(ChangeRowKind::FileCount)) return ChangeRowKind::FileCount;
        return ChangeRowKind::More;
    }
    return static_cast<ChangeRowKind>(stored);
}

TintColour tint_colour(Owner owner) {
    return owner == Owner::Own ? TintColour{185, 41, 41} : TintColour{41, 41, 185};
}

bool operator==(const ChangeRow& a, const ChangeRow& b) {
    return a.kind == b.kind && a.label == b.label && a.version == b.version && a.user == b.user &&
           a.host == b.host && a.workspace == b.workspace && a.time_text == b.time_text &&
           a.description == b.description && a.op == b.op && a.change == b.change && a.time == b.time;
}

bool is_own_change(const hvlib::proto::ChangeInfo& info, const LoginInfo& login,
                   const std::optional<std::string>& local_host) {
    // User and workspace must be present and match the login; the hosts are compared as optionals,
    // so two absent hosts match but an absent and a present one do not.
    return info.user && *info.user == login.user && info.host == local_host && info.workspace &&
           *info.workspace == login.workspace;
}

ChangeRow change_row_from_info(hvlib::proto::ChangeInfo info, const LoginInfo& login,
                               const std::optional<std::string>& local_host) {
    ChangeRow row;
    row.kind = ChangeRowKind::Change;
    row.icon = {.shape = RowIcon::Shape::Row,
                .name = "change",
                .tint = is_own_change(info, login, local_host) ? Owner::Own : Owner::Other};
    if (info.time) row.time_text = hvlib::path::format_local_time(*info.time);
    // The number as decimal text, which change_numbers_of and compare_change_rows parse back; the
    // change field keeps the number itself.
    row.label = std::to_string(info.change);
    row.user = std::move(info.user);
    row.host = std::move(info.host);
    row.workspace = std::move(info.workspace);
    row.description = std::move(info.desc);
    row.change = info.change;
    row.time = info.time;
    return row;
}

ChangeRow file_row_from_item(hvlib::proto::ChangeFileItem item) {
    ChangeRow row;
    row.kind = ChangeRowKind::File;
    // op_icon_name reads item.op here, before the op is moved into the row below.
    row.icon = {.shape = RowIcon::Shape::Row, .name = op_icon_name(item.op), .tint = std::nullopt};
    row.label = item.arc_file.value_or("");
    if (item.version) row.version = std::to_string(*item.version);
    row.op = std::move(item.op);
    return row;
}

hvlib::proto::ChangeFileItem file_item_from_row(const ChangeRow& row) {
    hvlib::proto::ChangeFileItem item;
    if (row.version) {
        // A version text that does not parse leaves the item without a version; "12" gives 12.
        if (auto version = hvclib::integer::parse_i64(*row.version)) item.version = *version;
    }
    item.arc_file = row.label;
    item.op = row.op;
    return item;
}

ChangeRow loading_row() {
    ChangeRow row;
    row.kind = ChangeRowKind::Loading;
    row.label = i18n::tr("loading");
    return row;
}

ChangeRow more_row() {
    ChangeRow row;
    row.kind = ChangeRowKind::More;
    row.label = "...";
    return row;
}

ChangeRow count_row(std::int64_t count) {
    ChangeRow row;
    row.kind = ChangeRowKind::FileCount;
    row.icon = {.shape = RowIcon::Shape::Plain, .name = "submit_count", .tint = std::nullopt};
    row.label = i18n::tr("contains_files_", {{"count", count}});
    return row;
}

RowMerge plan_change_merge(const std::vector<ChangeRow>& present, std::vector<ChangeRow> fresh) {
    return plan_merge(present, std::move(fresh), [](const ChangeRow& row) { return row.label; });
}

RowMerge plan_file_merge(const std::vector<ChangeRow>& present, std::vector<ChangeRow> fresh) {
    // Under a change, files and markers share one level, so the kind joins the label in the key.
    return plan_merge(present, std::move(fresh), kind_label_key);
}

FileListUpdate plan_file_list_update(const std::vector<ChangeRow>& present,
                                     std::vector<hvlib::proto::ChangeFileItem> files,
                                     std::int64_t max_display) {
    FileListUpdate update;
    update.count = static_cast<std::int64_t>(files.size());
    // As unsigned, a negative max_display becomes a huge limit and cuts nothing; 12 files with a
    // limit of 10 set more and keep 10 rows, while count stays 12; a limit of 0 keeps none.
    const auto limit = static_cast<std::uint64_t>(max_display);
    update.more = static_cast<std::uint64_t>(files.size()) > limit;
    if (update.more) files.resize(static_cast<std::size_t>(limit));
    std::vector<ChangeRow> fresh;
    fresh.reserve(files.size());
    for (auto& file : files)
        fresh.push_back(file_row_from_item(std::move(file)));
    update.merge = plan_file_merge(present, std::move(fresh));
    return update;
}

int compare_change_rows(const SortKey& a, const SortKey& b, bool ascending) {
    // An unreadable kind or label on either side makes the pair compare equal.
    if (!a.kind || !b.kind) return 0;
    if (*a.kind != *b.kind) {
        // Ascending puts Change (0) before File (1) before More (3) before FileCount (4);
        // descending reverses the kinds.
        if (ascending) return *a.kind < *b.kind ? -1 : 1;
        return *a.kind > *b.kind ? -1 : 1;
    }
    if (!a.label || !b.label) return 0;
    // Change rows go by number ascending whichever way the flag points: "9" before "10", where a
    // byte compare would put "10" first; a label that is no number makes the pair equal.
    if (*a.kind == static_cast<std::uint32_t>(ChangeRowKind::Change)) {
        const auto number_a = hvclib::integer::parse_i64(*a.label);
        const auto number_b = hvclib::integer::parse_i64(*b.label);
        if (!number_a || !number_b) return 0;
        return *number_a < *number_b ? -1 : (*number_a > *number_b ? 1 : 0);
    }
    return ascending ? sign_of_compare(*a.label, *b.label) : sign_of_compare(*b.label, *a.label);
}

SplitRows split_change_rows(std::vector<ChangeRow> rows) {
    SplitRows split;
    // Each row is moved into one of two lists, keeping the relative order within each.
    for (ChangeRow& row : rows)
        (row.kind == ChangeRowKind::Change ? split.changes : split.others).push_back(std::move(row));
    return split;
}

std::vector<std::int64_t> change_numbers_of(const std::vector<ChangeRow>& rows) {
    std::vector<std::int64_t> numbers;
    for (const ChangeRow& row : rows) {
        if (row.kind != ChangeRowKind::Change) continue;
        if (auto number = hvclib::integer::parse_i64(row.label)) numbers.push_back(*number);
    }
    return numbers;
}

std::vector<std::string> make_file_specs(const std::vector<hvlib::proto::ChangeFileItem>& files) {
    std::vector<std::string> specs;
    for (const auto& file : files)
        if (file.arc_file && file.version)
            specs.push_back(*file.arc_file + "#" + std::to_string(*file.version));
    return specs;
}

ChangeMenu choose_change_menu(std::optional<ChangeRowKind> clicked,
                              const std::vector<ChangeRowKind>& selected) {
    // A clicked Change row gives the Change menu only when every selected kind is Change; an empty
    // selection counts as all changes.
    if (!clicked) return ChangeMenu::RefreshOnly;
    if (*clicked != ChangeRowKind::Change) return ChangeMenu::File;
    const bool all_changes =
        std::ranges::all_of(selected, [](ChangeRowKind kind) { return kind == ChangeRowKind::Change; });
    return all_changes ? ChangeMenu::Change : ChangeMenu::File;
}

std::string numbers_label_text(const std::vector<std::int64_t>& numbers) {
    std::string text;
    // The numbers 1 to 7 give "1, 2, 3, 4, 5, ..."; exactly five give no ellipsis; none give an
    // empty text.
    const std::size_t shown = std::min<std::size_t>(numbers.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(numbers[i]);
    }
    if (numbers.size() > 5) text += ", ...";
    return text;
}

std::string numbers_tooltip_text(const std::vector<std::int64_t>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) text += '\n';
        text += std::to_string(numbers[i]);
    }
    return text;
}

std::string initial_description(const std::vector<ChangeRow>& rows) {
    // Only the first row is read: a first row without a description gives the invitation even when
    // later rows have one.
    if (!rows.empty() && rows.front().description) return *rows.front().description;
    return i18n::tr("type_new_description_here");
}

} // namespace hvui::ui::tabs::submit
