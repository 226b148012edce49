#include "hvui/src/ops/path_list.hpp"

#include "hvlib/src/path.hpp"

namespace hvui::ops {

std::string join_path_list(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& path : paths) {
        // Comparing addresses puts a line feed before every path but the first, even when paths
        // repeat.
        if (&path != &paths.front()) text += '\n';
        text += path;
    }
    return text;
}

std::vector<std::string> read_path_list(std::string_view text) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    // Using <= also visits the segment after the last line feed; "a\n" gives "a" and an empty line
    // that is dropped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = hvlib::path::trim_white_space(text.substr(start, end - start));
        if (!line.empty()) paths.emplace_back(line);
        start = end + 1;
    }
    return paths;
}

} // namespace hvui::ops
