#include "testsupport/large_files.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace hvtest {

void make_sparse_file(const std::string& path, std::uint64_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    std::filesystem::resize_file(path, size);
}

std::uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

} // namespace hvtest
