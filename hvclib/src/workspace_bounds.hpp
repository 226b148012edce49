#pragma once

#include "hvlib/src/db/workspace.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"

#include <string>
#include <string_view>
#include <vector>

// Where the server may make the client read, write, delete or change a file:
// only at the place the workspace's own mapping gives for the file's arc path,
// and only below the workspace root. A path the server names that is not such
// a place is refused with "<path> -- outside workspace".
namespace hvclib::bounds {

using hvlib::db::workspace::MappedPath;
using hvlib::db::workspace::MappingEntry;

[[nodiscard]] std::string outside_text(std::string_view path);

class WorkspaceBounds {
  public:
    explicit WorkspaceBounds(const hvlib::proto::WorkspaceItem& workspace);

    [[nodiscard]] const std::vector<MappingEntry>& rules() const { return m_rules; }

    // True when the normalised path lies below the root by whole components
    // and no component below the root is empty, "." or "..".
    [[nodiscard]] bool contains(std::string_view local_path) const;

    // The arc path mapped to its local path; Mapped only when that lies
    // inside (a mapped path outside comes back NotMapped, use place() to tell).
    [[nodiscard]] MappedPath map_arc(std::string_view arc_path) const;

    // The local path of a file the server names by arc path, or
    // "<local path> -- outside workspace" when the mapping puts it outside
    // the root. Excluded and unmapped arc paths keep their kinds, for the
    // caller's own texts.
    enum class Outcome { Inside, Excluded, NotMapped, Outside };
    struct Placement {
        Outcome outcome = Outcome::NotMapped;
        std::string local_path; // set for Inside and Outside
    };
    [[nodiscard]] Placement place(std::string_view arc_path) const;

    // A local path the server sent beside an arc path: accepted only when it
    // is exactly (after normalising) where the mapping puts the arc path, and
    // that lies inside. Gives the normalised local path, or fails with
    // "<claimed> -- outside workspace".
    [[nodiscard]] hvlib::Result<std::string> check_claimed(std::string_view arc_path,
                                                           std::string_view claimed_local) const;

  private:
    std::string m_root; // normalised, without trailing "/"
    std::vector<MappingEntry> m_rules;
};

} // namespace hvclib::bounds
