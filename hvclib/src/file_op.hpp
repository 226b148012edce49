#pragma once

#include "hvclib/src/command.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the commands that put files into a pending or lock them share: the
// server's warnings and what a request that did none of what was asked fails
// with; and, for delete and edit, the request itself, after which they change
// the local files the server names in its answer.
namespace hvclib::file_op {

// The warnings of one request, the server's and those the command found
// itself before it asked (add's paths it could not send), logged under the
// command's target as they come and kept: a request that did none of what was
// asked fails with them, one a line, so that the user reads the reasons with
// the failure and not only in the log.
class Warnings {
  public:
    explicit Warnings(std::string_view log_target) : m_log_target(log_target) {}

    // Logs the warning and keeps it.
    void note(std::string detail);
    // Keeps a warning the command has logged itself (a path it must not use,
    // logged as bounds::warn_unusable logs every such path).
    void keep_logged(std::string detail);

    // The failure of a request the server refused with `refusal` (an Error
    // reply, or a flag the command does not expect): the warnings, then the
    // refusal, one a line. Without either, the text of an empty refusal (see
    // command::server_error). The warnings are marked as logged already.
    [[nodiscard]] hvlib::HvError refused(std::string refusal) const;

    // The failure of a request whose replies broke off (the server closed the
    // connection, a reply could not be read): the warnings, then the
    // failure's text, one a line, as for a refusal; without warnings the
    // failure itself.
    [[nodiscard]] hvlib::HvError broken_off(hvlib::HvError failure) const;

    // `done` when the request did something or the server gave no warning;
    // otherwise the failure of the warnings alone.
    template <class T> [[nodiscard]] hvlib::Result<T> unless_nothing_done(T done, bool nothing_done) const {
        if (!nothing_done || m_texts.empty()) return done;
        return std::unexpected(refused({}));
    }

  private:
    // The warnings, marked as logged, then `ending` on a line of its own.
    [[nodiscard]] hvlib::HvError ahead_of(std::string ending) const;

    std::string_view m_log_target;
    std::vector<std::string> m_texts;
};

// The command's own parts: its code, its log target and the text with which
// it refuses an empty path list.
struct FileOpCommand {
    command::CommandCode code;
    std::string_view log_target;
    std::string_view no_files_text;
};

// The workspace's bounds, for the local files the answer names, the answer
// itself (the detail of the server's Recv reply) and the warnings before it.
struct Answer {
    bounds::WorkspaceBounds area;
    std::string detail;
    Warnings warnings;
};

// Refuses a blank workspace name ("workspace is empty") and an empty path
// list before anything else; reads the workspace; sends the request and reads
// replies until Recv. Ok and Warning replies are logged (info, warning) and
// passed over; any other flag fails as Warnings::refused, a failure to
// receive as Warnings::broken_off.
[[nodiscard]] hvlib::Result<Answer> request(const FileOpCommand& op, std::string_view server,
                                            std::string_view user, std::string_view uid,
                                            std::string_view workspace, std::vector<std::string> path_list,
                                            std::string rgx, std::int64_t pending,
                                            command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::file_op
