#pragma once

// The header of one shelved file: sent before each file of a shelve upload
// and received before each file of a get-shelved download.

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/reader.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace hvlib::proto {

struct IndexPath {
    std::int64_t index = 0; // position in the announced list, from 0
    std::string path;

    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

[[nodiscard]] Result<IndexPath> parse_index_path(std::string_view detail);

} // namespace hvlib::proto

namespace hvlib::proto::json {

template <> struct Record<IndexPath> {
    using R = IndexPath;
    static constexpr FieldDef fields[] = {field<&R::index>("index"), field<&R::path>("path")};
    static constexpr RecordDef def{"IndexPath", fields};
};

} // namespace hvlib::proto::json
