/*
 * Builds the pending tree's rows as plain records and makes the decisions about them that need no
 * widget. The row builders turn the server's change and status records into PendingRow values,
 * drawing each distinct file status picture once. The merge planners compare the shown rows with a
 * fresh answer by trimmed label and list what to append, rewrite and remove. The remaining
 * functions derive sort order, context menu, menu entries, drop action and the pendings and paths
 * a selection acts on from row kinds and labels. Across calls, state travels only in the
 * StatusPictures map a caller passes in.
 */
#include "hvui/src/ui/tabs/pending/pending_rows.hpp"

#include "hvclib/src/integer.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/filetree/tree_item.hpp"
#include "hvui/src/global/status_icon.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace hvui::ui::tabs::pending {

namespace {

// A marker row sets only kind, icon and label; every optional column stays empty, so two markers
// of one kind with the same label compare equal.
PendingRow marker_row(PendingRowKind kind, PendingIcon icon, std::string label) {
    PendingRow row;
    row.kind = kind;
    row.icon = std::move(icon);
    row.label = std::move(label);
    return row;
}

// An absent value writes "-"; every field ends in ';' so neighbouring numbers cannot run together
// (3 then 12 gives "3;12;", not "312").
template <class T> void append_number(std::string& out, const std::optional<T>& value) {
    out += value ? std::to_string(*value) : std::string("-");
    out += ';';
}

// What a file's status picture is drawn from, as one text.
std::string status_signature(const treeview::TreeItem& item) {
    // The result doubles as the icon name and as the cache key of drawn pictures, so two items
    // give the same text only when their marks are the same. With no status it is
    // "file;<changed>;none"; changed 0, three versions, version 2, not deleted and nothing else
    // set gives "file;0;3;2;k;-;-;-;;;-;".
    std::string out = "file;" + std::to_string(static_cast<int>(item.changed)) + ";";
    if (!item.status) return out + "none";
    const auto& s = *item.status;
    append_number(out, s.version_count);
    append_number(out, s.version);
    // Three states: "d;" deleted, "k;" kept, "-;" unknown.
    out += s.last_is_deleted ? (*s.last_is_deleted ? "d;" : "k;") : "-;";
    append_number(out, s.self_edit_pending);
    out += s.self_edit_op.value_or("-") + ";";
    append_number(out, s.self_lock_pending);
    // Both lists are joined with trailing commas, so an absent list and an empty list yield the
    // same text.
    if (s.other_edit_pending_list)
        for (auto n : *s.other_edit_pending_list)
            out += std::to_string(n) + ",";
    out += ";";
    if (s.other_edit_op_list)
        for (const auto& op : *s.other_edit_op_list)
            out += op + ",";
    out += ";";
    append_number(out, s.other_lock_pending);
    return out;
}

// An absent number reads as -1, so a row with no number equals one whose number was stored as -1.
std::optional<std::int64_t> shown_number(const std::optional<std::int64_t>& n) { return n.value_or(-1); }

// Compares descriptions as the store keeps them, so text with line feeds equals its read-back form
// with blanks.
std::optional<std::string> shown_description(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return description_as_shown(*text);
}

// Shared by both merge planners; only the key differs. Rows with a known key and unchanged content
// produce nothing, so untouched rows keep their place and state.
template <class Key>
RowMerge plan_merge(const std::vector<PendingRow>& present, std::vector<PendingRow> fresh, Key key) {
    // When two shown rows share a key, emplace keeps the first one, and the fresh row is compared
    // against that one.
    std::map<decltype(key(present.front())), const PendingRow*> by_key;
    for (const PendingRow& row : present)
        by_key.emplace(key(row), &row);
    RowMerge merge;
    std::set<decltype(key(present.front()))> fresh_keys;
    for (PendingRow& row : fresh) {
        auto k = key(row);
        fresh_keys.insert(k);
        auto found = by_key.find(k);
        // An unseen key is appended in the answer's order; a known key whose row shows something
        // different, as operator== decides, is rewritten.
        if (found == by_key.end())
            merge.append.push_back(std::move(row));
        else if (!(*found->second == row))
            merge.rewrite.push_back(std::move(row));
    }
    // Removal is by trimmed label alone, even when the key also holds the kind.
    for (const PendingRow& row : present)
        if (!fresh_keys.contains(key(row))) merge.remove.push_back(trimmed_label(row.label));
    return merge;
}

} // namespace

// Kinds 0 to 7 map one to one; any larger stored value, 9 for instance, becomes More.
PendingRowKind pending_row_kind(std::uint32_t stored) {
    return stored <= 7 ? static_cast<PendingRowKind>(stored) : PendingRowKind::More;
}

std::string description_as_shown(std::string text) {
    std::ranges::replace(text, '\n', ' ');
    return text;
}

// Example: "  42 \n" becomes "42"; a label made only of blanks becomes empty.
std::string trimmed_label(std::string_view label) {
    // Unicode white space as the store's reader trims it; ASCII covers what
    // labels (numbers, paths, catalogue texts) hold at their ends.
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = label.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = label.find_last_not_of(blanks);
    return std::string(label.substr(first, last - first + 1));
}

// The icon comparison ignores the picture pointer and relies on the shape, name and tint;
// time_text and the other texts compare exactly.
bool operator==(const PendingRow& a, const PendingRow& b) {
    return a.kind == b.kind && a.icon == b.icon && trimmed_label(a.label) == trimmed_label(b.label) &&
           a.version == b.version && a.user == b.user && a.host == b.host && a.workspace == b.workspace &&
           a.time_text == b.time_text && shown_description(a.description) == shown_description(b.description) &&
           shown_number(a.pending) == shown_number(b.pending) && shown_number(a.time) == shown_number(b.time);
}

// The label is the change number in decimal and also goes into `pending`; the time text is filled
// only when the record carries a time.
PendingRow pending_row_from_change(hvlib::proto::ChangeInfo info, const LoginInfo& login,
                                   const std::optional<std::string>& local_host) {
    PendingRow row;
    row.kind = PendingRowKind::Pending;
    row.icon = {.shape = PendingIcon::Shape::Row,
                .name = "pending",
                .tint = submit::is_own_change(info, login, local_host) ? submit::Owner::Own : submit::Owner::Other,
                .image = nullptr};
    row.label = std::to_string(info.change);
    if (info.time) row.time_text = hvlib::path::format_local_time(*info.time);
    row.user = std::move(info.user);
    row.host = std::move(info.host);
    row.workspace = std::move(info.workspace);
    row.description = std::move(info.desc);
    row.pending = info.change;
    row.time = info.time;
    return row;
}

// A fresh map serves this one call, so rows built this way never share a picture.
PendingRow file_row_from_status(const hvlib::proto::StatusItem& status) {
    StatusPictures drawn;
    return file_row_from_status(status, drawn);
}

// Looking up the signature with operator[] inserts an empty slot the first time; the picture is
// drawn only while that slot is empty, so a hundred files with equal marks draw it once.
PendingRow file_row_from_status(const hvlib::proto::StatusItem& status, StatusPictures& drawn) {
    const treeview::TreeItem item = treeview::arc::item_from_status(status);
    std::string signature = status_signature(item);
    auto& image = drawn[signature];
    if (!image) image = std::make_shared<const global::PixbufElement>(global::make_arc_status_icon(item));
    PendingRow row;
    row.kind = PendingRowKind::File;
    // Putting the signature in the icon name makes equal icons mean the same picture, which lets
    // the merge see an unchanged file row as unchanged.
    row.icon = {.shape = PendingIcon::Shape::Status, .name = std::move(signature), .tint = std::nullopt, .image = image};
    row.label = status.arc_file;
    row.version = treeview::revision_text(item);
    return row;
}

PendingRow shelved_file_row(std::string path) {
    return marker_row(PendingRowKind::ShelvedFile,
                      {.shape = PendingIcon::Shape::Row, .name = "shelve_file", .tint = std::nullopt, .image = nullptr},
                      std::move(path));
}

PendingRow loading_row() { return marker_row(PendingRowKind::Loading, {}, i18n::tr("loading")); }

PendingRow more_row() { return marker_row(PendingRowKind::More, {}, "..."); }

PendingRow bookshelf_row() {
    return marker_row(PendingRowKind::Bookshelf,
                      {.shape = PendingIcon::Shape::Plain, .name = "shelve", .tint = std::nullopt, .image = nullptr},
                      i18n::tr("book_shelf"));
}

// Shares its catalogue text with shelve_count_row; the kind and icon name tell the two apart.
PendingRow file_count_row(std::uint64_t count) {
    return marker_row(PendingRowKind::FileCount,
                      {.shape = PendingIcon::Shape::Plain, .name = "pending_count", .tint = std::nullopt,
                       .image = nullptr},
                      i18n::tr("contains_files_", {{"count", std::to_string(count)}}));
}

PendingRow shelve_count_row(std::uint64_t count) {
    return marker_row(PendingRowKind::ShelveCount,
                      {.shape = PendingIcon::Shape::Plain, .name = "shelve_count", .tint = std::nullopt,
                       .image = nullptr},
                      i18n::tr("contains_files_", {{"count", std::to_string(count)}}));
}

// The text is trimmed before parsing, so " 200 " gives 200, while "abc" or an empty entry logs and
// gives 500.
std::int64_t files_max_display(std::string_view max_text) {
    if (auto number = hvclib::integer::parse_i64(trimmed_label(max_text))) return *number;
    hvlib::log::error(k_log_target, "invalid number for Max Display Number, use default value 500");
    return 500;
}

RowMerge plan_pending_merge(const std::vector<PendingRow>& present, std::vector<PendingRow> fresh) {
    return plan_merge(present, std::move(fresh), [](const PendingRow& row) { return trimmed_label(row.label); });
}

RowMerge plan_file_merge(const std::vector<PendingRow>& present, std::vector<PendingRow> fresh) {
    // With the kind in the key, a marker row and a File row that carry the same label are kept
    // apart.
    return plan_merge(present, std::move(fresh), [](const PendingRow& row) {
        return std::pair(static_cast<std::uint32_t>(row.kind), trimmed_label(row.label));
    });
}

// Example: shown {a, b}, answer {b, c, c} gives append {c} and remove {a}; a repeated fresh path
// is appended once, and a path already shown is left alone.
ShelfMerge plan_shelf_merge(const std::vector<std::string>& present, const std::vector<std::string>& fresh) {
    const std::unordered_set<std::string> have(present.begin(), present.end());
    const std::unordered_set<std::string> want(fresh.begin(), fresh.end());
    ShelfMerge merge;
    std::unordered_set<std::string> added;
    for (const auto& path : fresh)
        if (!have.contains(path) && added.insert(path).second) merge.append.push_back(path);
    for (const auto& path : present)
        if (!want.contains(path)) merge.remove.push_back(path);
    return merge;
}

int compare_rows(const SortKey& a, const SortKey& b, bool ascending) {
    // The same order as the submitted-changes tree: kind 0 (a pending here)
    // by number, the rest by label.
    return submit::compare_change_rows(a, b, ascending);
}

// Both halves keep the input order.
SplitRows split_pending_rows(std::vector<PendingRow> rows) {
    SplitRows split;
    for (PendingRow& row : rows)
        (row.kind == PendingRowKind::Pending ? split.pendings : split.others).push_back(std::move(row));
    return split;
}

std::vector<std::int64_t> pending_numbers_of(const std::vector<PendingRow>& rows) {
    std::vector<std::int64_t> numbers;
    for (const PendingRow& row : rows) {
        if (row.kind != PendingRowKind::Pending) continue;
        // A label that does not parse is skipped without an error.
        if (auto number = hvclib::integer::parse_i64(row.label)) numbers.push_back(*number);
    }
    return numbers;
}

std::vector<std::string> selection_paths(const std::vector<hvlib::proto::PendingFileInfo>& files,
                                         const std::vector<PendingRow>& others) {
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    // Files of the pendings come first, so a path that is both in a pending's list and selected as
    // a row keeps its first position.
    auto add = [&](const std::string& path) {
        if (seen.insert(path).second) paths.push_back(path);
    };
    for (const auto& info : files)
        for (const auto& path : info.file_list)
            add(path);
    for (const auto& row : others)
        add(row.label);
    return paths;
}

// Example: (7,a), (9,b), (7,c) gives {7: a, c} then {9: b}; emplace hands back the existing index
// when the pending was seen before.
std::vector<PendingPaths> group_by_pending(const std::vector<PathOfPending>& paths) {
    std::vector<PendingPaths> groups;
    std::unordered_map<std::int64_t, std::size_t> index;
    for (const auto& [pending, path] : paths) {
        auto [at, added] = index.emplace(pending, groups.size());
        if (added) groups.push_back({.pending = pending, .paths = {}});
        groups[at->second].paths.push_back(path);
    }
    return groups;
}

// The order of checks decides mixed selections: all Pending gives Pending, any File gives File
// (Pending with File too), all Bookshelf gives Bookshelf, any ShelvedFile gives ShelvedFile;
// Pending with Bookshelf, or an empty list, gives None.
PendingMenu choose_pending_menu(bool on_a_row, const std::vector<PendingRowKind>& kinds) {
    if (!on_a_row) return PendingMenu::EmptySpace;
    auto every = [&](PendingRowKind kind) {
        return !kinds.empty() && std::ranges::all_of(kinds, [kind](PendingRowKind k) { return k == kind; });
    };
    auto some = [&](PendingRowKind kind) { return std::ranges::find(kinds, kind) != kinds.end(); };
    if (every(PendingRowKind::Pending)) return PendingMenu::Pending;
    if (some(PendingRowKind::File)) return PendingMenu::File;
    if (every(PendingRowKind::Bookshelf)) return PendingMenu::Bookshelf;
    if (some(PendingRowKind::ShelvedFile)) return PendingMenu::ShelvedFile;
    return PendingMenu::None;
}

std::vector<MenuEntry> menu_entries(PendingMenu menu) {
    using A = PendingAction;
    // An empty key marks a separator entry.
    constexpr MenuEntry bar{"", A::Separator};
    switch (menu) {
    case PendingMenu::EmptySpace:
        return {{"new_pending__", A::NewPending}};
    case PendingMenu::Pending:
        return {{"submit", A::Submit},
                bar,
                {"revert", A::Revert},
                {"revert_if_unchanged", A::RevertIfUnchanged},
                bar,
                {"new_pending__", A::NewPending},
                {"edit_pending__", A::EditPending},
                {"delete_pending", A::DeletePending},
                {"view_pending__", A::ViewPending},
                bar,
                {"shelve", A::ShelvePending}};
    case PendingMenu::File:
        return {{"submit", A::Submit},
                bar,
                {"lock", A::Lock},
                {"unlock", A::Unlock},
                bar,
                {"revert", A::Revert},
                {"revert_if_unchanged", A::RevertIfUnchanged},
                bar,
                {"show_in_arc", A::ShowInArc},
                bar,
                {"open_path", A::OpenPath},
                bar,
                {"shelve", A::ShelveFiles}};
    case PendingMenu::Bookshelf:
        return {{"get", A::GetPending}, {"unshelve", A::UnshelvePending}};
    case PendingMenu::ShelvedFile:
        return {{"get", A::GetFiles}, {"unshelve", A::UnshelveFiles}, {"show_in_arc", A::ShowInArc}};
    case PendingMenu::None:
        return {};
    }
    // Reached only for a value outside the listed enumerators; it yields an empty menu.
    return {};
}

// Rows in or under a pending take moved files, shelf rows take shelved ones, and loading or "more"
// markers accept nothing.
DropAction drop_action(PendingRowKind kind) {
    switch (kind) {
    case PendingRowKind::Pending:
    case PendingRowKind::File:
    case PendingRowKind::FileCount:
        return DropAction::Move;
    case PendingRowKind::ShelvedFile:
    case PendingRowKind::Bookshelf:
    case PendingRowKind::ShelveCount:
        return DropAction::Shelve;
    case PendingRowKind::Loading:
    case PendingRowKind::More:
        return DropAction::Nothing;
    }
    return DropAction::Nothing;
}

std::string pendings_label_text(const std::vector<std::int64_t>& numbers) {
    return submit::numbers_label_text(numbers);
}

std::string pendings_tooltip_text(const std::vector<std::int64_t>& numbers) {
    return submit::numbers_tooltip_text(numbers);
}

// With two or more pendings the invitation text is used even when a description exists.
std::string edit_initial_description(std::size_t pendings, const std::optional<std::string>& current) {
    if (pendings == 1 && current) return *current;
    return i18n::tr("new_pending_description");
}

// The comparison is exact, so changing only white space still counts as an edit and is sent.
bool edit_writes(std::string_view initial, std::string_view text) { return initial != text; }

} // namespace hvui::ui::tabs::pending
