/*
 * Writes the two per-file upload headers as flat JSON objects, built field by field with no
 * request head, and returns dump's text for the caller to place in a Send envelope.
 */
#include "hvlib/src/proto/request_upload.hpp"

#include "hvlib/src/proto/request_json.hpp"

namespace hvlib::proto {

std::string write_upload_header(const UploadHeader& h) {
    request_json::Object j = request_json::Object::object();
    j["id"] = h.id;
    j["hash"] = h.hash;
    j["modified"] = h.modified;
    return request_json::dump(j);
}

std::string write_index_path(const IndexPath& h) {
    request_json::Object j = request_json::Object::object();
    j["index"] = h.index;
    j["path"] = h.path;
    return request_json::dump(j);
}

} // namespace hvlib::proto
