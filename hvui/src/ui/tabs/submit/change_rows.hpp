#pragma once

#include "hvlib/src/proto/change_records.hpp"
#include "hvui/src/login_info.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rows of the submitted-changes tree as plain records, and every decision
// about them that needs no display: building them from the server's records,
// merging an answer into the rows already shown, their order, the context
// menu's choice and what its actions send.
namespace hvui::ui::tabs::submit {

// Stored as an unsigned number in the first model column; a stored value of 5
// or more reads as More.
enum class ChangeRowKind : std::uint32_t { Change = 0, File = 1, Loading = 2, More = 3, FileCount = 4 };

[[nodiscard]] ChangeRowKind change_row_kind(std::uint32_t stored);

// Whose change a row shows; decides the tint of the change icon.
enum class Owner { Own, Other };

// The red of the user's own changes and pendings and the blue of all others.
struct TintColour {
    std::uint8_t red = 0, green = 0, blue = 0;
};
[[nodiscard]] TintColour tint_colour(Owner owner);

// Which picture a row shows, made into a pixbuf only when the row is written.
struct RowIcon {
    enum class Shape {
        Blank, // a transparent 28 x 16 canvas
        Row,   // the named icon centred on the 28 x 16 canvas, tinted when a tint is given
        Plain, // the named icon as the table holds it
    };
    Shape shape = Shape::Blank;
    std::string name;
    std::optional<Owner> tint;

    friend bool operator==(const RowIcon&, const RowIcon&) = default;
};

// One row of the tree. `description` is the change's own text with its line
// breaks; the tree shows it on one line.
struct ChangeRow {
    ChangeRowKind kind = ChangeRowKind::Change;
    RowIcon icon;
    std::string label; // the change number, the file's arc path, or the marker text
    std::optional<std::string> version;
    std::optional<std::string> user;
    std::optional<std::string> host;
    std::optional<std::string> workspace;
    std::optional<std::string> time_text;
    std::optional<std::string> description;
    std::optional<std::string> op;
    std::optional<std::int64_t> change;
    std::optional<std::int64_t> time;

    // Equal when everything but the icon is equal: the icon follows from the
    // other fields.
    friend bool operator==(const ChangeRow& a, const ChangeRow& b);
};

// Whether a change is the logged-in user's own, made on this host and in this
// workspace. An absent host name of this machine equals an absent host.
[[nodiscard]] bool is_own_change(const hvlib::proto::ChangeInfo& info, const LoginInfo& login,
                                 const std::optional<std::string>& local_host);

// A Change row: the change icon tinted by owner, the number as its label.
[[nodiscard]] ChangeRow change_row_from_info(hvlib::proto::ChangeInfo info, const LoginInfo& login,
                                             const std::optional<std::string>& local_host);

// A File row: the operation's icon, the arc path (empty when absent) as label.
[[nodiscard]] ChangeRow file_row_from_item(hvlib::proto::ChangeFileItem item);

// The file record a File row stands for; a version text that is no number
// gives no version.
[[nodiscard]] hvlib::proto::ChangeFileItem file_item_from_row(const ChangeRow& row);

// The markers under a change: files still loading, more files than shown, and
// the number of all its files.
[[nodiscard]] ChangeRow loading_row();
[[nodiscard]] ChangeRow more_row();
[[nodiscard]] ChangeRow count_row(std::int64_t count);

// What to do with the rows of one level to make them show an answer.
struct RowMerge {
    std::vector<ChangeRow> append;   // new keys, in the answer's order
    std::vector<ChangeRow> rewrite;  // known keys whose row differs
    std::vector<std::string> remove; // labels of rows the answer no longer has
};

// Top level: rows are matched by label.
[[nodiscard]] RowMerge plan_change_merge(const std::vector<ChangeRow>& present, std::vector<ChangeRow> fresh);

// Under a change: rows are matched by kind and label.
[[nodiscard]] RowMerge plan_file_merge(const std::vector<ChangeRow>& present, std::vector<ChangeRow> fresh);

// The file rows under one change once its file list has arrived: at most
// `max_display` files (compared as unsigned, so a negative maximum cuts
// nothing), a More marker when some were cut, and the count of all files.
struct FileListUpdate {
    RowMerge merge;
    bool more = false;
    std::int64_t count = 0;
};
[[nodiscard]] FileListUpdate plan_file_list_update(const std::vector<ChangeRow>& present,
                                                   std::vector<hvlib::proto::ChangeFileItem> files,
                                                   std::int64_t max_display);

// What the order of two sibling rows is decided by: the stored kind and label.
struct SortKey {
    std::optional<std::uint32_t> kind;
    std::optional<std::string> label;
};

// -1 when a goes first in an ascending sort, 0 when equal, 1 otherwise.
// Kinds apart: the lower kind first when ascending, the higher otherwise;
// Change rows by their numbers, whatever the flag; other rows by their labels
// byte by byte, reversed when not ascending. Unreadable keys compare equal.
// A store sorted in the order that matches the flag thus always shows files,
// then markers, under each change.
[[nodiscard]] int compare_change_rows(const SortKey& a, const SortKey& b, bool ascending);

// The Change rows and the other rows, each in the given order.
struct SplitRows {
    std::vector<ChangeRow> changes;
    std::vector<ChangeRow> others;
};
[[nodiscard]] SplitRows split_change_rows(std::vector<ChangeRow> rows);

// The numbers of the Change rows whose label is a number, in order.
[[nodiscard]] std::vector<std::int64_t> change_numbers_of(const std::vector<ChangeRow>& rows);

// The sync texts of file records, "arc path#version", in order; a record
// without a path or a version gives none.
[[nodiscard]] std::vector<std::string>
make_file_specs(const std::vector<hvlib::proto::ChangeFileItem>& files);

// The two context menus of the tree.
enum class ChangeMenu {
    RefreshOnly, // a click beside the rows
    Change,      // every row it acts on is a change
    File,        // a file or a marker among them
};

// The menu for a right click on a row of `clicked` kind with the selected
// Change and File rows of `selected` kinds; no clicked row: refresh alone.
[[nodiscard]] ChangeMenu choose_change_menu(std::optional<ChangeRowKind> clicked,
                                            const std::vector<ChangeRowKind>& selected);

// The numbers of a description window: the first five joined by ", ", then
// ", ..." when there are more; the tooltip lists them all, one a line.
[[nodiscard]] std::string numbers_label_text(const std::vector<std::int64_t>& numbers);
[[nodiscard]] std::string numbers_tooltip_text(const std::vector<std::int64_t>& numbers);

// The description a description window starts with: the first row's own text
// with its line breaks, else the catalogue's invitation to type one.
[[nodiscard]] std::string initial_description(const std::vector<ChangeRow>& rows);

} // namespace hvui::ui::tabs::submit
