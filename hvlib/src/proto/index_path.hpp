#pragma once

// Reading of the header of one shelved file, received before each file of a
// get-shelved download. The record itself is declared with its writer, since
// the shelve upload sends the same record.

#include <string_view>

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/reader.hpp"
#include "hvlib/src/proto/request_upload.hpp"

namespace hvlib::proto {

[[nodiscard]] Result<IndexPath> parse_index_path(std::string_view detail);

} // namespace hvlib::proto

namespace hvlib::proto::json {

template <> struct Record<IndexPath> {
    using R = IndexPath;
    static constexpr FieldDef fields[] = {field<&R::index>("index"), field<&R::path>("path")};
    static constexpr RecordDef def{"IndexPath", fields};
};

} // namespace hvlib::proto::json
