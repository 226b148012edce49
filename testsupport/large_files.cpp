/*
 * Builds sparse files of zero bytes, registers one with a TestServer as a workspace's synced copy
 * of an arc file, and reads this process's read counter. have_large_file creates the file before
 * hashing it, and calls submit_identity before set_have, which asks for latest_version(arc) at
 * that point.
 */
#include "testsupport/large_files.hpp"

#include "hvlib/src/hash.hpp"
#include "hvlib/src/platform/system.hpp"
#include "testsupport/test_server.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace hvtest {

void make_sparse_file(const std::string& path, std::uint64_t size) {
    // Opening with trunc empties any earlier file first, so resize_file grows it as a hole of
    // zeros rather than keeping old bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    std::filesystem::resize_file(path, size);
}

void have_large_file(TestServer& server, const std::string& workspace, const std::string& arc,
                     const std::string& path, std::uint64_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    make_sparse_file(path, size);
    auto hash = hvlib::hash::content_hash(path);
    ASSERT_TRUE(hash.has_value()) << hash.error().detail;
    server.submit_identity(arc, *hash, static_cast<std::int64_t>(size));
    auto put = hvlib::platform::modified_millis(path);
    ASSERT_TRUE(put.has_value()) << put.error().detail;
    server.set_have(workspace, arc, server.latest_version(arc), *put);
}

std::uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // The file holds pairs such as "rchar: 4096"; each key and number are read together until the
    // rchar line is found.
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

} // namespace hvtest
