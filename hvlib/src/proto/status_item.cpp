/*
 * Reads the status reply's record list through the shared JSON reader, swaps a record's arc and
 * local paths for the local tree, and compares a local file with the record's mod_time and size.
 * Both state functions lead into local_file_state, which looks at the file once through
 * platform::file_facts.
 */
#include "hvlib/src/proto/status_item.hpp"

#include "hvlib/src/platform/system.hpp"

namespace hvlib::proto {

namespace {

std::uint8_t local_file_state(const std::string& local_path, const StatusItem& item) {
    // A size that is none or present without a value, or a missing mod_time, leaves nothing to
    // compare against.
    if (!item.size || !*item.size || !item.mod_time) return file_state_unknown;
    // One look at the file: the time decides before the length, and only a
    // regular file has a length to compare.
    const auto facts = platform::file_facts(local_path);
    if (!facts) return file_state_unknown;
    // Example: mod_time 1000 against a file modified at 1001 gives file_changed, even for a file
    // of the same length or one that is not regular.
    if (facts->modified_millis != *item.mod_time) return file_changed;
    if (!facts->regular) return file_state_unknown;
    return static_cast<std::int64_t>(facts->size) != **item.size ? file_changed : file_unchanged;
}

} // namespace

Result<std::vector<StatusItem>> parse_status_item_list(std::string_view detail) {
    return json::read_json<std::vector<StatusItem>>(detail);
}

bool equal_status_items(const StatusItem& a, const StatusItem& b) {
    return a == b;
}

std::optional<StatusItem> to_local_status_item(const StatusItem& item) {
    if (!item.client_file || !*item.client_file) return std::nullopt;
    StatusItem local = item;
    // Example: arc_file "//d/a" with client_file "C:/w/a" becomes arc_file "C:/w/a" with
    // client_file "//d/a"; the other sixteen fields are copied unchanged.
    local.arc_file = **item.client_file;
    local.client_file.emplace(item.arc_file);
    return local;
}

std::optional<StatusItem> swap_status_item_paths(const StatusItem& item) {
    return to_local_status_item(item);
}

std::optional<StatusItem> swap_status_paths(const StatusItem& item) {
    return to_local_status_item(item);
}

StatusItem new_status_item(std::string_view path) {
    StatusItem item;
    item.arc_file = std::string(path);
    return item;
}

StatusItem new_status_item_with_client_file(std::string_view path, std::optional<std::string> client_file) {
    StatusItem item;
    item.arc_file = std::string(path);
    item.client_file.emplace(std::move(client_file));
    return item;
}

std::uint8_t client_file_state(const StatusItem& item) {
    if (!item.client_file || !*item.client_file) return file_state_unknown;
    return local_file_state(**item.client_file, item);
}

std::uint8_t arc_file_state(const StatusItem& item) {
    return local_file_state(item.arc_file, item);
}

} // namespace hvlib::proto
