#pragma once

#include "hvlib/src/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The texts that name the files of a sync: a path alone for the latest
// version, or the path followed by a method ("#" a revision, "@" a change)
// and a number. The server gives the suffix its meaning.
namespace hvui::ops {

// The version typed into the sync dialog. "max" in any case, with blanks
// around, asks for the latest version (none). Otherwise the text without the
// blanks around it must be a signed 64-bit decimal and is kept as typed, sign
// and leading zeros included. A failure reads "invalid value <text>, err:<why>".
[[nodiscard]] hvlib::Result<std::optional<std::string>> read_sync_version(std::string_view typed);

// One file spec per path, in order: the path alone for the latest version,
// else the path, the method and the version, without separators.
[[nodiscard]] std::vector<std::string> file_specs(const std::vector<std::string>& paths,
                                                  std::string_view method,
                                                  const std::optional<std::string>& version);

} // namespace hvui::ops
