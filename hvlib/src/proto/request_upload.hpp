#pragma once

#include <cstdint>
#include <string>

// Per-file headers of the submit and shelve uploads. They are not requests:
// each travels as the `detail` of a Send envelope, and has no head.
namespace hvlib::proto {

// Sent before every file of a submit's upload walk.
struct UploadHeader {
    std::int64_t id = 0;       // the file's id in the server's upload list
    std::string hash;          // the ContentHash text sent in the hash exchange
    std::int64_t modified = 0; // local modification time, Unix milliseconds

    friend bool operator==(const UploadHeader&, const UploadHeader&) = default;
};
[[nodiscard]] std::string write_upload_header(const UploadHeader& h);

// The header of one shelved file: sent before each uploaded file of a shelve
// and received before each file of a get-shelved download (index_path.hpp
// reads it).
struct IndexPath {
    std::int64_t index = 0; // position in the announced list, from 0
    std::string path;

    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};
[[nodiscard]] std::string write_index_path(const IndexPath& h);

} // namespace hvlib::proto
