#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The server's own reading of a workspace mapping, used to tell clients where
// an arc file lives on their disk and which arc file a local path names.
namespace hvtest {

// Trimmed of white space, every backslash turned into "/".
[[nodiscard]] std::string normalize(std::string_view text);

struct MappingRule {
    std::string arc;
    std::optional<std::string> local; // root + local text; absent for "-//arc" lines
    bool include = true;
};

// Lines "arc --> local", "-arc" and "-arc --> local"; "#" starts a comment.
// For each arc text the last line wins.
[[nodiscard]] std::vector<MappingRule> parse_mapping(std::string_view root, std::string_view mapping);

enum class MapKind { Mapped, Excluded, NotMapped };

struct MapResult {
    MapKind kind = MapKind::NotMapped;
    std::string path;
    [[nodiscard]] bool mapped() const { return kind == MapKind::Mapped; }
};

[[nodiscard]] MapResult map_arc_to_local(std::string_view path, const std::vector<MappingRule>& rules);
[[nodiscard]] MapResult map_local_to_arc(std::string_view path, const std::vector<MappingRule>& rules);

} // namespace hvtest
