#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The server names an open path action must check against the workspace's
// mapping, in a workspace whose folder "out" is a link that leads out of it:
// a good name, names the path rules would read as another one, and a place
// through that link.
namespace hvtest {

struct OpenPathCase {
    std::string arc;
    std::vector<std::string> shown; // by the file manager
    std::string refusal;            // shown and logged instead, when not empty
};

// `local` gives the place the mapping puts an arc path.
[[nodiscard]] inline std::vector<OpenPathCase>
open_path_cases(const std::function<std::filesystem::path(const std::string& arc)>& local) {
    return {
        {"//depot/a.txt", {local("//depot/a.txt").string()}, ""},
        {"//depot/a.txt ", {}, "//depot/a.txt  -- invalid file name"},
        {"//depot/a.txt\\b", {}, "//depot/a.txt\\b -- invalid file name"},
        {"//out/a.txt", {}, local("//out/a.txt").string() + " -- outside workspace"},
    };
}

} // namespace hvtest
