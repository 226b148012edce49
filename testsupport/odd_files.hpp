#pragma once

#include <chrono>
#include <future>
#include <ostream>
#include <string>

// What may stand at the path of a file and is not a regular file, for the
// tests of commands that must neither wait at it nor read it.
namespace hvtest {

// A FIFO at `path`, without a writer.
void make_fifo(const std::string& path);

// A socket's name at `path`, with nothing listening behind it.
void make_socket(const std::string& path);

// One kind of such a thing, as a row of a table of test cases.
struct OddFile {
    const char* name;
    void (*make)(const std::string& path);
};

inline void PrintTo(const OddFile& odd, std::ostream* os) {
    *os << odd.name;
}

// A file whose attributes the system refuses to change (immutable), while
// the object lives: a chmod of it fails, as on a file another tool locked.
// made() is false where the file system or the user may not make it so.
class UnchangeableFile {
  public:
    explicit UnchangeableFile(std::string path);
    ~UnchangeableFile();
    UnchangeableFile(const UnchangeableFile&) = delete;
    UnchangeableFile& operator=(const UnchangeableFile&) = delete;

    [[nodiscard]] bool made() const { return m_made; }

  private:
    std::string m_path;
    bool m_made = false;
};

// Lets one open of the FIFO at `path` that waits for a writer go on: a writer
// comes and goes. Does nothing where no one waits.
void let_fifo_open_go_on(const std::string& path);

// Whether `running` ends within `limit`. When it does not, the FIFO at `path`
// is given a writer that comes and goes, as often as the command opens it
// again, until it ends, so that a test of a command that waits there fails
// rather than hangs.
template <class T>
[[nodiscard]] bool ends_without_a_writer(const std::future<T>& running, const std::string& path,
                                         std::chrono::seconds limit = std::chrono::seconds(20)) {
    if (running.wait_for(limit) == std::future_status::ready) return true;
    do {
        let_fifo_open_go_on(path);
    } while (running.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    return false;
}

} // namespace hvtest
