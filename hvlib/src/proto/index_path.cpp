/*
 * Reads the JSON header of one shelved file into an IndexPath.
 */
#include "hvlib/src/proto/index_path.hpp"

namespace hvlib::proto {

Result<IndexPath> parse_index_path(std::string_view detail) {
    return json::read_json<IndexPath>(detail);
}

} // namespace hvlib::proto
