#pragma once

#include "hvlib/src/db/workspace.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

// Where the server may make the client read, write, delete or change a file:
// only at the place the workspace's own mapping gives for the file's arc path,
// only below the workspace root, and only where no symbolic link on the way
// leads out of it. A path the server names that is not such a place is
// refused with "<path> -- outside workspace", a name the file system cannot
// hold with "<path> -- invalid file name".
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

    // True when the normalised path lies below the root by whole components
    // and no component below the root is empty, "." or "..". Texts only; the
    // disk is not asked.
    [[nodiscard]] bool contains(std::string_view local_path) const;

    // True when the path, with every link that exists on the way resolved,
    // still lies below the root with its links resolved. For Reach::Name only
    // the folders above the path are resolved.
    [[nodiscard]] bool reachable(std::string_view local_path, Reach reach) const;

    // The local path of a file the server names by arc path. Excluded and
    // unmapped arc paths keep their kinds, for the caller's own texts.
    enum class Outcome { Inside, Excluded, NotMapped, Outside, InvalidName };
    struct Placement {
        Outcome outcome = Outcome::NotMapped;
        std::string local_path; // set for Inside, Outside and InvalidName

        // The mapping gave a place, but one the command must not use.
        [[nodiscard]] bool refused() const {
            return outcome == Outcome::Outside || outcome == Outcome::InvalidName;
        }
    };
    [[nodiscard]] Placement place(std::string_view arc_path, Reach reach) const;

    // A local path the server sent beside an arc path: accepted only when it
    // is exactly (after normalising) where the mapping puts the arc path, and
    // that is a usable place. Gives the normalised local path, or fails with
    // "<claimed> -- outside workspace" or "<claimed> -- invalid file name".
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
    [[nodiscard]] Placement place_in(std::string_view arc_path, Reach reach, FolderLinks& pass) const;

    std::string m_root; // normalised, absolute, without trailing "/"
    std::vector<MappingEntry> m_rules;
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
