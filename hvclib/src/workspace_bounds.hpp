#pragma once

#include "hvlib/src/db/workspace.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/system.hpp"
#include "hvlib/src/platform/unique_fd.hpp"
#include "hvlib/src/proto/change_records.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where the server may make the client read, write, delete or change a file:
// only at the place the workspace's own mapping gives for the file's arc path,
// only below the workspace root, and only where no symbolic link on the way
// leads out of it. A path the server names that is not such a place is
// refused with "<path> -- outside workspace"; a name the file system cannot
// hold, or one the path rules would read as another (white space at either
// end, a "\"), with "<path> -- invalid file name".
namespace hvclib::bounds {

using hvlib::db::workspace::MappedPath;
using hvlib::db::workspace::MappingEntry;

[[nodiscard]] std::string outside_text(std::string_view path);
[[nodiscard]] std::string invalid_name_text(std::string_view path);

// False for a path text the file system cannot hold: one with a NUL byte.
[[nodiscard]] bool valid_file_name(std::string_view path);

// What the command's action does at the path. Removing or replacing the name
// itself never passes through a link that the name is; reading the file or
// changing its attributes does.
enum class Reach {
    Name, // the folders above the path must lie inside
    File, // the file itself too, links resolved
};

class WorkspaceBounds;

// What one pass of checks over many paths (the entries of one sync list)
// learned about the folders on the way, so that the links above a run of
// paths in the same folder are looked at once, not once per path. It answers
// as the disk stood when it first asked: one pass, then it goes.
class FolderLinks {
  private:
    friend class WorkspaceBounds;
    std::optional<std::optional<std::string>> m_root;
    std::optional<std::string> m_folder;
    std::optional<std::string> m_resolved;
};

class WorkspaceBounds {
  public:
    // Refuses a root that is not absolute or names no folder ("", "/",
    // "relative/ws", one with "." or ".." in it): below such a root every
    // path, or none, would be inside.
    [[nodiscard]] static hvlib::Result<WorkspaceBounds> make(const hvlib::proto::WorkspaceItem& workspace);

    [[nodiscard]] const std::vector<MappingEntry>& rules() const { return m_rules; }
    // Normalised, absolute, without a trailing "/".
    [[nodiscard]] const std::string& root() const { return m_root; }

    // True when the normalised path lies below the root by whole components
    // and no component below the root is empty, "." or "..". Texts only; the
    // disk is not asked.
    [[nodiscard]] bool contains(std::string_view local_path) const;

    // True when the path, with every link that exists on the way resolved,
    // still lies below the root with its links resolved. For Reach::Name only
    // the folders above the path are resolved.
    [[nodiscard]] bool reachable(std::string_view local_path, Reach reach) const;

    // Whether a folder, written with or without a trailing "/", is the root
    // or lies below it as reachable() judges it for `reach`: with Reach::File
    // a listing of it stays inside the workspace, with Reach::Name a window
    // that shows it in the folder above does.
    [[nodiscard]] bool folder_reachable(std::string_view folder, Reach reach = Reach::File) const;

    // The local path of a file the server names by arc path. Excluded and
    // unmapped arc paths keep their kinds, for the caller's own texts. A
    // mapped arc path that the path rules would change is an InvalidName:
    // its file is not the one the server named.
    enum class Outcome { Inside, Excluded, NotMapped, Outside, InvalidName };
    struct Placement {
        Outcome outcome = Outcome::NotMapped;
        // Set for Inside and Outside. For InvalidName the name refused: the
        // local path, or the arc path as sent when the rules would change it.
        std::string local_path;

        // The mapping gave a place, but one the command must not use.
        [[nodiscard]] bool refused() const {
            return outcome == Outcome::Outside || outcome == Outcome::InvalidName;
        }
    };
    [[nodiscard]] Placement place(std::string_view arc_path, Reach reach) const;

    // The same judged on the texts alone: Inside when the mapped path lies
    // below the root by its text. For a command that opens its files through
    // SettledFolders, which asks the disk on what it opens.
    [[nodiscard]] Placement place_by_name(std::string_view arc_path) const;

    // A local path the server sent beside an arc path: accepted only when it
    // is, exactly as sent, where the mapping puts the arc path, and that is a
    // usable place. Gives the local path, or fails with "<claimed> -- outside
    // workspace", "<claimed> -- invalid file name" (for a claimed path the
    // path rules would change too) or, for such an arc path, "<arc> --
    // invalid file name".
    [[nodiscard]] hvlib::Result<std::string> check_claimed(std::string_view arc_path,
                                                           std::string_view claimed_local, Reach reach) const;
    // The same within one pass over many paths.
    [[nodiscard]] hvlib::Result<std::string> check_claimed(std::string_view arc_path,
                                                           std::string_view claimed_local, Reach reach,
                                                           FolderLinks& pass) const;

  private:
    WorkspaceBounds(std::string root, std::vector<MappingEntry> rules)
        : m_root(std::move(root)), m_rules(std::move(rules)) {}
    [[nodiscard]] bool reachable_in(std::string_view local_path, Reach reach, FolderLinks& pass) const;
    // Without a reach, the texts alone.
    [[nodiscard]] Placement place_in(std::string_view arc_path, std::optional<Reach> reach,
                                     FolderLinks& pass) const;

    std::string m_root; // normalised, absolute, without trailing "/"
    std::vector<MappingEntry> m_rules;
};

// The files of one command below the workspace root, reached through folders
// whose place is settled on the opened folder itself rather than on its name,
// once for many files: a folder is opened by its path, links and all, and lies
// inside when the root is among the folders above it, climbed by "..", told by
// identity, and where the system knows it to be now, links resolved, is below
// where it knows the root to be. A file is then opened in its folder without
// following a link; a
// file whose name is a link is reached at the link's target, in a folder
// settled the same way. So a path through a link that leads out is refused
// even when the link was made after the path was first judged.
//
// Within a pass over the files each folder is climbed once, and only up to a
// folder already found inside; opening it again costs one look at it. The
// folder last used stays open until another is asked for.
class SettledFolders {
  public:
    // `bounds` must outlive the object.
    explicit SettledFolders(const WorkspaceBounds& bounds) : m_bounds(&bounds) {}

    // Why a file was not reached: it lies outside the workspace, its folder
    // is no longer the one this pass used (a second look only), or the system
    // refused (its text).
    struct Miss {
        bool outside = false;
        hvlib::HvError error;
        bool moved = false;
    };
    template <class T> using Reached = std::expected<T, Miss>;

    struct OpenFile {
        hvlib::platform::UniqueFd fd;
        bool through_link = false; // the name is a link to the file
    };
    // Opens the file at `local_path` (normalised, below the root by its text)
    // for reading, without waiting: whatever it is, the open returns at once
    // (a FIFO without a writer too), and the caller looks at what it opened.
    [[nodiscard]] Reached<OpenFile> open(std::string_view local_path);

    struct Facts {
        hvlib::platform::FileFacts facts; // of the file, not of a link to it
        bool through_link = false;
    };
    // What one look at the file at `local_path` tells.
    [[nodiscard]] Reached<Facts> facts(std::string_view local_path);

    // The same, as a second look at a file this pass opened: its folder must
    // still be where it was found, by the path the system knows it by, and
    // a name that went through a link then must still lead to that very
    // folder (device and inode); otherwise the look misses with `moved`. A
    // folder renamed away with its files and another put in its place, or
    // moved (itself or a folder above it) with a link left at its name, is
    // seen so, though the name in the folder held open still leads to the
    // file that was read.
    [[nodiscard]] Reached<Facts> facts_again(std::string_view local_path);

    // Starts another pass: the folder held open is closed and every folder,
    // the root too, is judged again as it is then. A command calls it between
    // its passes over its files, which the server's answers may keep apart
    // for long: a folder replaced meanwhile by a link that leads out, or moved
    // out and linked back, is seen.
    void start_pass();

    // "<path> -- outside workspace", or the system's text.
    [[nodiscard]] static hvlib::HvError failure(std::string_view local_path, Miss miss);

    // Opens the folder at `path` (normalised, the root or below it by its
    // text, with or without a trailing "/"), links and all, and settles that
    // opened folder inside the workspace as the folder of a file is settled.
    // Gives a descriptor of its own (O_PATH: for opening what the folder holds
    // and for listing it through "."), which the caller owns: what is found
    // through it lies in the folder judged, whatever the path leads to later.
    [[nodiscard]] Reached<hvlib::platform::UniqueFd> open_folder(std::string_view path);

  private:
    using FileId = std::pair<std::uint64_t, std::uint64_t>; // device, inode
    enum class Look { First, Again };

    [[nodiscard]] Reached<OpenFile> open_in(std::string_view local_path);
    [[nodiscard]] Reached<Facts> facts_in(std::string_view local_path, Look look);
    // The folder open and settled inside, for names relative to it. Looking
    // again, the folder held open is compared with what its path leads to now.
    [[nodiscard]] Reached<int> folder(std::string_view path, Look look = Look::First);
    // Whether the opened folder lies inside the root.
    [[nodiscard]] Reached<bool> climb(const hvlib::platform::UniqueFd& folder, FileId id);
    // A failure of the disk is judged by the names as place() judges it, so
    // that a path that leads out says so even when it cannot be opened.
    template <class T> [[nodiscard]] Reached<T> judged(std::string_view local_path, Reached<T> reached) const;

    const WorkspaceBounds* m_bounds;
    std::optional<hvlib::HvError> m_root_failure;
    bool m_root_settled = false;
    std::set<FileId> m_inside; // the root and the folders found below it in this pass
    std::string m_root_real;   // where the root was when the pass settled it, links resolved
    std::string m_folder;
    hvlib::platform::UniqueFd m_folder_fd;
    FileId m_folder_id{};
    std::string m_folder_real; // where the folder held open was when it was opened
};

// Why a path the server named cannot be used: "<arc> -- is disabled in
// workspace", "<arc> -- is not mapped in workspace", or the texts above (a
// NUL in a path is shown as "\0").
[[nodiscard]] std::string unusable_text(std::string_view arc_path,
                                        const WorkspaceBounds::Placement& placement);

// Every path a reply names that the command cannot use is logged so, as a
// warning under the command's target, never left out in silence.
void warn_unusable(std::string_view log_target, std::string_view text,
                   std::source_location where = std::source_location::current());

} // namespace hvclib::bounds
