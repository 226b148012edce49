#pragma once

#include "hvlib/src/proto/change_records.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A workspace's mapping ties arc paths ("//depot/...") to local paths under the
// workspace root. The mapping text holds one rule per line:
//
//     //depot/ --> ./           include: arc folder onto root/
//     -//depot/tmp/             exclusion
//     -//depot/a.txt --> ./b    exclusion with a local side
//
// A rule whose arc side ends with "/" covers a folder and everything below
// it; any other rule covers exactly one path. The later of two rules that
// cover a path decides.
namespace hvlib::db::workspace {

struct MappingEntry {
    // Trimmed, backslashes turned into "/".
    std::string arc_path;
    // The workspace root, one "/", and the rule's local text; absent for an
    // exclusion written without an arrow.
    std::optional<std::string> local_path;
    // False for an exclusion (a line that begins with "-").
    bool include = true;

    friend bool operator==(const MappingEntry&, const MappingEntry&) = default;
};

// The result of mapping one path.
class MappedPath {
  public:
    enum class Kind { Mapped, Excluded, NotMapped };

    [[nodiscard]] static MappedPath mapped(std::string text) {
        return MappedPath(Kind::Mapped, std::move(text));
    }
    [[nodiscard]] static MappedPath excluded() { return MappedPath(Kind::Excluded, {}); }
    [[nodiscard]] static MappedPath not_mapped() { return MappedPath(Kind::NotMapped, {}); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool is_mapped() const { return m_kind == Kind::Mapped; }
    // The mapped path; empty unless is_mapped().
    [[nodiscard]] const std::string& text() const { return m_text; }
    [[nodiscard]] std::string take_text() && { return std::move(m_text); }

    friend bool operator==(const MappedPath&, const MappedPath&) = default;

  private:
    MappedPath(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    std::string m_text;
};

// Reads the rules of a mapping text under the given root (taken as the server
// returns it). Lines that are empty, comments ("#") or malformed are skipped;
// of several rules for one arc path only the last is kept, at its own place.
// An empty root yields no rules: with no workspace folder nothing may map.
[[nodiscard]] std::vector<MappingEntry> parse_mapping(std::string_view root, std::string_view mapping);
// The same for a workspace record, reading its `root` and `mapping`.
[[nodiscard]] std::vector<MappingEntry> parse_mapping(const proto::WorkspaceItem& workspace);

// Maps an arc path to its local path. Only the leading occurrence of the
// deciding rule's arc text is replaced. An arc path with an empty, "." or ".."
// component, or a result with a ".." component, is NotMapped: what the server
// names never leads outside the workspace.
[[nodiscard]] MappedPath map_arc_to_local(std::string_view arc_path, std::span<const MappingEntry> rules);

// Maps a local path to its arc path; one-sided exclusions take no part. A
// result that is not a clean arc path (an empty, "." or ".." component) is
// NotMapped.
[[nodiscard]] MappedPath map_local_to_arc(std::string_view local_path, std::span<const MappingEntry> rules);

} // namespace hvlib::db::workspace
