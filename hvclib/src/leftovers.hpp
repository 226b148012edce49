#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

// Temporary download files that outlived their download: the program was
// killed, or the machine went down, while a body arrived. Such a file stays
// beside its target (".hvt", ".hvt0", ...), as large as what had arrived.
//
// A temporary file of ours carries a mark (an extended attribute) that names
// the process writing it. A later download into the same folder removes the
// marked files whose process is gone; a file without the mark (a user's file
// of such a name) or whose process still runs is never touched. The mark is
// taken off before the file is put in place, so an installed file never
// carries it.
namespace hvclib::download {

inline constexpr std::string_view temp_suffix = ".hvt";

// Takes the mark off; nothing when there is none.
void unmark(const std::string& path);

// True when the name is one a download gives its temporary file: it ends in
// ".hvt" or in ".hvt" and a decimal number.
[[nodiscard]] bool temporary_name(std::string_view name);

// Sweeps each folder at most once over its life, so that a command that
// downloads many files into one folder lists that folder once.
class LeftoverSweep {
  public:
    // Removes the leftovers in the folder: regular files with a temporary
    // name and our mark, whose writing process is gone.
    void sweep(const std::string& folder);

    // Marks an open temporary file as ours, written by this process (whose
    // identity is read once for all the files of the sweep's command). Best
    // effort: a file system without extended attributes keeps the file
    // unmarked, and such a file is then never swept.
    void mark_as_ours(int fd);

  private:
    // This process's mark, read once.
    [[nodiscard]] const std::optional<std::string>& own_mark();

    std::set<std::string> m_swept;
    std::optional<std::optional<std::string>> m_identity;
};

} // namespace hvclib::download
