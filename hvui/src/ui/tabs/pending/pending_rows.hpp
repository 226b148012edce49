#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvlib/src/proto/status_item.hpp"
#include "hvui/src/global/pixbuf_element.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/tabs/change_query.hpp"
#include "hvui/src/ui/tabs/pending/pending_workers.hpp"
#include "hvui/src/ui/tabs/submit/change_rows.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The rows of the pending tree as plain records, and every decision about
// them that needs no display: building them from the server's records, what
// a refresh asks for and how its answers are merged into the rows shown,
// their order, the context menu's choice, what a drop does and which paths
// and pendings an action sends.
namespace hvui::ui::tabs::pending {

inline constexpr std::string_view k_log_target = "hvui::ui::tabs::pending";

// Stored as an unsigned number in the first model column; a stored value of 8
// or more reads as More.
enum class PendingRowKind : std::uint32_t {
    Pending = 0,
    File = 1,
    Loading = 2,
    ShelvedFile = 3,
    More = 4,
    FileCount = 5,
    Bookshelf = 6,
    ShelveCount = 7,
};

[[nodiscard]] PendingRowKind pending_row_kind(std::uint32_t stored);

// Which picture a row shows. A file's status picture is drawn where the row
// is built (off the main thread); `name` then says what it is drawn from, so
// two rows show the same picture exactly when their icons compare equal.
struct PendingIcon {
    enum class Shape {
        Blank,  // a transparent 28 x 16 canvas
        Row,    // the named icon centred on the 28 x 16 canvas, tinted when a tint is given
        Plain,  // the named icon as the table holds it
        Status, // `image`, a file's status picture
    };
    Shape shape = Shape::Blank;
    std::string name;
    std::optional<submit::Owner> tint;
    std::shared_ptr<const global::PixbufElement> image;

    friend bool operator==(const PendingIcon& a, const PendingIcon& b) {
        return a.shape == b.shape && a.name == b.name && a.tint == b.tint;
    }
};

// One row of the tree: the store's eleven columns.
struct PendingRow {
    PendingRowKind kind = PendingRowKind::Pending;
    PendingIcon icon;
    std::string label; // the pending number, a path, or the marker's text
    std::optional<std::string> version;
    std::optional<std::string> user;
    std::optional<std::string> host;
    std::optional<std::string> workspace;
    std::optional<std::string> time_text;
    std::optional<std::string> description;
    std::optional<std::int64_t> pending;
    std::optional<std::int64_t> time;

    // Equal when they show the same: the label without its surrounding white
    // space, the description with its line feeds as blanks, an absent number
    // as -1. A row read back from the store thus equals the row written.
    friend bool operator==(const PendingRow& a, const PendingRow& b);
};

// What the store holds of a description: every line feed a blank.
[[nodiscard]] std::string description_as_shown(std::string text);
// The label as rows are matched by it: without leading and trailing white space.
[[nodiscard]] std::string trimmed_label(std::string_view label);

// --- row builders ------------------------------------------------------------

// A Pending row: the pending icon tinted by owner, the number as its label.
[[nodiscard]] PendingRow pending_row_from_change(hvlib::proto::ChangeInfo info, const LoginInfo& login,
                                                 const std::optional<std::string>& local_host);
// A File row: the file's status picture as the server tree shows it (the
// local copy is looked at, so build it off the main thread), the arc path,
// and "version|latest" ("0|latest" without a version).
[[nodiscard]] PendingRow file_row_from_status(const hvlib::proto::StatusItem& status);
// The status pictures already drawn, by what they are drawn from: files with
// the same marks share one picture.
using StatusPictures = std::map<std::string, std::shared_ptr<const global::PixbufElement>, std::less<>>;
[[nodiscard]] PendingRow file_row_from_status(const hvlib::proto::StatusItem& status, StatusPictures& drawn);
[[nodiscard]] PendingRow shelved_file_row(std::string path);
[[nodiscard]] PendingRow loading_row();
[[nodiscard]] PendingRow more_row();
[[nodiscard]] PendingRow bookshelf_row();
[[nodiscard]] PendingRow file_count_row(std::uint64_t count);
[[nodiscard]] PendingRow shelve_count_row(std::uint64_t count);

// --- refresh -----------------------------------------------------------------

// The filter of one refresh: the change-list tabs share it.
using TabQuery = tabs::TabQuery;

// The max display number of the file and shelf queries: the entry's number,
// or 500 (logged) when it is none.
[[nodiscard]] std::int64_t files_max_display(std::string_view max_text);

// The files of one expanded pending as the files query answered.
struct PendingFiles {
    std::int64_t pending = 0;
    std::uint64_t count = 0; // all its files
    bool more = false;
    // The rows of the files shown; none when their status could not be had,
    // so the rows and the count stay as they are.
    std::optional<std::vector<PendingRow>> rows;
};

// What to do with the rows of one level to make them show an answer.
struct RowMerge {
    std::vector<PendingRow> append;  // new keys, in the answer's order
    std::vector<PendingRow> rewrite; // known keys whose row shows something else
    std::vector<std::string> remove; // labels of rows the answer no longer has
};

// Top level: rows are matched by label.
[[nodiscard]] RowMerge plan_pending_merge(const std::vector<PendingRow>& present, std::vector<PendingRow> fresh);
// Under a pending: the File rows, matched by kind and label.
[[nodiscard]] RowMerge plan_file_merge(const std::vector<PendingRow>& present, std::vector<PendingRow> fresh);
// Under a bookshelf: the paths to add and the labels to remove.
struct ShelfMerge {
    std::vector<std::string> append;
    std::vector<std::string> remove;
};
[[nodiscard]] ShelfMerge plan_shelf_merge(const std::vector<std::string>& present,
                                          const std::vector<std::string>& fresh);

// --- order -------------------------------------------------------------------

// The order of two sibling rows: kinds first (ascending kind order when
// `ascending`), Pending rows by their numbers whatever the flag, others by
// their labels byte by byte, reversed when not ascending. Unreadable keys
// compare equal. The store inverts the result when it sorts descending, so
// the children of a pending always stand files first, then the markers.
using SortKey = submit::SortKey;
[[nodiscard]] int compare_rows(const SortKey& a, const SortKey& b, bool ascending);

// --- selection ---------------------------------------------------------------

struct SplitRows {
    std::vector<PendingRow> pendings;
    std::vector<PendingRow> others;
};
[[nodiscard]] SplitRows split_pending_rows(std::vector<PendingRow> rows);

// The numbers of the Pending rows whose label is a number, in order, silently
// skipping the others.
[[nodiscard]] std::vector<std::int64_t> pending_numbers_of(const std::vector<PendingRow>& rows);

// The paths of a selection: the files of the pendings as the server listed
// them, in its order, then the labels of the other rows; a path met before is
// left out.
[[nodiscard]] std::vector<std::string> selection_paths(const std::vector<hvlib::proto::PendingFileInfo>& files,
                                                       const std::vector<PendingRow>& others);

// A path together with the pending its row stands under.
struct PathOfPending {
    std::int64_t pending = 0;
    std::string path;
};
// Paths grouped by their pending, pendings in order of first appearance,
// paths in their own order.
struct PendingPaths {
    std::int64_t pending = 0;
    std::vector<std::string> paths;
    friend bool operator==(const PendingPaths&, const PendingPaths&) = default;
};
[[nodiscard]] std::vector<PendingPaths> group_by_pending(const std::vector<PathOfPending>& paths);

// --- context menu ------------------------------------------------------------

enum class PendingMenu { EmptySpace, Pending, File, Bookshelf, ShelvedFile, None };

// The menu for the kinds of the menu rows (the selected Pending, File and
// ShelvedFile rows plus the clicked row); no clicked row: the empty-space menu.
[[nodiscard]] PendingMenu choose_pending_menu(bool on_a_row, const std::vector<PendingRowKind>& kinds);

enum class PendingAction {
    Separator,
    Submit,
    Revert,
    RevertIfUnchanged,
    Lock,
    Unlock,
    ShowInArc,
    OpenPath,
    ShelvePending,
    ShelveFiles,
    NewPending,
    EditPending,
    DeletePending,
    ViewPending,
    GetPending,
    GetFiles,
    UnshelvePending,
    UnshelveFiles,
};

struct MenuEntry {
    std::string_view key; // catalogue key of the label; empty for a separator
    PendingAction action;
};

[[nodiscard]] std::vector<MenuEntry> menu_entries(PendingMenu menu);

// --- drag and drop -----------------------------------------------------------

enum class DropAction { Move, Shelve, Nothing };
[[nodiscard]] DropAction drop_action(PendingRowKind kind);

// --- windows -----------------------------------------------------------------

// "101, 102, 103, 104, 105, ..." and one number a line.
[[nodiscard]] std::string pendings_label_text(const std::vector<std::int64_t>& numbers);
[[nodiscard]] std::string pendings_tooltip_text(const std::vector<std::int64_t>& numbers);

// The description an edit window starts with: the pending's own when exactly
// one is edited and it has one, else the invitation to type one.
[[nodiscard]] std::string edit_initial_description(std::size_t pendings,
                                                   const std::optional<std::string>& current);

// Whether OK of an edit window sends the text: only when the user changed it.
[[nodiscard]] bool edit_writes(std::string_view initial, std::string_view text);

} // namespace hvui::ui::tabs::pending
