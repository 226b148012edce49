#pragma once

#include "hvlib/src/proto/change_records.hpp"

#include <string>

namespace hvtest {

// The record of the workspace "ws" as the client reads it from the server:
// its root folder and its mapping text, nothing else set.
[[nodiscard]] inline hvlib::proto::WorkspaceItem workspace_item(std::string root, std::string mapping) {
    hvlib::proto::WorkspaceItem item;
    item.name = "ws";
    item.root = std::move(root);
    item.mapping = std::move(mapping);
    return item;
}

} // namespace hvtest
