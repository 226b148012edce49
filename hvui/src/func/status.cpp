#include "hvui/src/func/status.hpp"

#include "hvclib/src/status.hpp"
#include "hvui/src/func/outcome.hpp"

namespace hvui::func::status {

hvlib::Result<std::vector<hvlib::proto::StatusItem>>
get_status(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::string_view rgx, const hvclib::command::Wait& wait) {
    // NOTE: the command would refuse an empty list with "no files to check
    // status"; nothing to ask about is an empty answer, not a failure.
    if (path_list.empty()) return std::vector<hvlib::proto::StatusItem>{};
    return outcome::logged("hvui::func::status", hvclib::status::get_status(server, user, uid, workspace,
                                                                            std::move(path_list), rgx, wait));
}

} // namespace hvui::func::status
