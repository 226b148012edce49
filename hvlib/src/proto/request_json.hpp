#pragma once

// Internal helpers shared by the request writers; not part of the library's
// interface.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace hvlib::proto::request_json {

// Insertion-ordered, so every field lands in the record's order.
using Object = nlohmann::ordered_json;

// An object holding the common head: user, host, uid.
template <class Record> [[nodiscard]] Object with_head(const Record& r) {
    Object j = Object::object();
    j["user"] = r.user;
    j["host"] = r.host;
    j["uid"] = r.uid;
    return j;
}

[[nodiscard]] inline Object optional_text(const std::optional<std::string>& value) {
    return value ? Object(*value) : Object(nullptr);
}

// Compact text: no white space, raw UTF-8, control bytes escaped. Bytes that
// are not UTF-8 become U+FFFD instead of failing, so writing never fails.
[[nodiscard]] inline std::string dump(const Object& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace hvlib::proto::request_json
