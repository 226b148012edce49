#pragma once

#include "hvclib/src/command.hpp"
#include "hvclib/src/progress.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/platform/byte_stream.hpp"
#include "hvlib/src/platform/system.hpp"
#include "hvlib/src/platform/unique_fd.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What submit and shelve share once the server has named the files: the
// looks at the local files, each opened inside the workspace and only when it
// is a regular file, their hashes, the list of content identities and the
// server's answer to it, and the uploads of the contents the server lacks,
// compressed on the fly and each followed by the recheck byte that tells
// whether the file changed since it was hashed.
namespace hvclib::upload {

// Sends the content identities (a JSON list, flag Send) and reads the answer.
// Ok followed by Recv gives the Recv detail, the JSON list of flags. Another
// flag after Ok fails with "failed to receive if hash exists from server.";
// Error carries the JSON list of lock texts, each present one logged as an
// error under `log_target`, and fails with `lock_text`; any other flag fails
// with "unknown hash lock recv flag.".
[[nodiscard]] hvlib::Result<std::string> exchange_hashes(command::Connection& connection,
                                                         std::string_view hash_list,
                                                         std::string_view lock_text,
                                                         std::string_view log_target);

// Sends the JSON list of `count` texts, the i-th being text_at(i), as the
// message of flag Send: the same bytes send_msg sends for the list written
// whole, made and sent a piece at a time so that a list of 100,000 hashes is
// never held whole, nor escaped into a second copy.
[[nodiscard]] hvlib::Result<void> send_text_list(hvlib::platform::ByteStream& stream, std::size_t count,
                                                 const std::function<std::string(std::size_t)>& text_at);

// The answer half of exchange_hashes, for a caller that sent the list itself.
[[nodiscard]] hvlib::Result<std::string>
receive_hash_flags(command::Connection& connection, std::string_view lock_text, std::string_view log_target);

// The server must answer one flag per file: more or fewer would leave files
// out (or flags unexplained) while the command reports success.
[[nodiscard]] hvlib::Result<void> check_flag_count(std::size_t flags, std::size_t files);

// "<path> -- not a regular file": a FIFO, a socket, a device or a folder. A
// command never reads one: opening a FIFO would wait for a writer, reading a
// device would not end.
[[nodiscard]] std::string not_regular_text(std::string_view local_path);

// One look at a file named for an upload, before it is read: its facts when
// it is a regular file inside the workspace, nothing when the system shows
// nothing there. A path that leads outside fails with "<path> -- outside
// workspace", anything but a regular file with not_regular_text, both logged
// as warnings under `log_target`.
[[nodiscard]] hvlib::Result<std::optional<hvlib::platform::FileFacts>>
look_local(bounds::SettledFolders& folders, std::string_view local_path, std::string_view log_target);

// A local file open for reading, and what one look at it told.
struct LocalFile {
    hvlib::platform::UniqueFd fd;
    hvlib::platform::FileFacts facts;
    bool through_link = false; // the name is a link to the file
};

// Opens the file at `local_path` through `folders`, without following a link
// that leads out and without waiting: the refusals of look_local, or the
// system's text.
[[nodiscard]] hvlib::Result<LocalFile> open_local(bounds::SettledFolders& folders,
                                                  std::string_view local_path, std::string_view log_target);

// What hashing a file told: both hashes, and the look at the open file they
// were taken from.
struct HashedFile {
    hvlib::hash::FileDigests digests;
    hvlib::platform::FileFacts facts;
};

// Logs "calculating file hash --> <path>" at info level, opens the file as
// open_local does and hashes it in one read of its bytes.
[[nodiscard]] hvlib::Result<HashedFile> hash_local(hvlib::hash::FileHasher& hasher,
                                                   bounds::SettledFolders& folders,
                                                   std::string_view local_path, std::string_view log_target);

// The upload pass of one command, so that a small file costs little more than
// reading and packing its bytes: the headers, bodies and recheck bytes of many
// files gathered into few writes, one compressor, read buffer and hasher for
// every file, and each file read once for its body.
//
// The body's bytes are hashed as they are read, so the bytes sent are known
// to be the bytes hashed, whatever their size: the same count and the same
// check digest. A body may leave long after its bytes were read (while the
// connection is full), so once it went the file is looked at again: the open
// file's bytes are read again and hashed, and its name, with its folder
// looked at again by its path, must still lead to it. 0x00 follows only when the bytes
// sent, the bytes the file holds now and the file the name leads to all agree
// with the file as hashed, and the caller's own last step with the file has
// been taken; otherwise 0x01 goes and the upload fails.
//
// The server takes a command's files once the last of them is complete: every
// local step of a file comes before the byte that completes it, so that a
// command that fails or stops never leaves a change the server took. Stop is
// asked before each header and before each 0x00, never after a file.
//
// Every read of a file (the body and the second look) goes by the size
// hashed and asks the stop flag between its reads, so Stop ends an upload
// inside a file of any size.
//
// A send that fails, wherever the gathered bytes are handed on (with a header,
// a body, a recheck byte or the last flush), fails with "failed to send file,
// err: <system text>" (or "get stop signal" when the stop flag ended it), and
// every later write fails at once.
class Uploader {
  public:
    // Starts a pass of `folders`. The stream and the folders outlive the
    // uploader; a change found fails with `changed_text`.
    [[nodiscard]] static hvlib::Result<Uploader>
    create(hvlib::platform::ByteStream& stream, bounds::SettledFolders& folders, std::string_view log_target,
           std::string_view changed_text, std::optional<StopFlag> stop);

    Uploader(Uploader&&) noexcept;
    Uploader& operator=(Uploader&&) noexcept;
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;
    ~Uploader();

    // A message of flag Send, gathered with the rest; nothing once the stop
    // flag is set ("get stop signal").
    [[nodiscard]] hvlib::Result<void> send_header(std::string_view detail);

    // Opens a file that is not sent (open_local), for the caller's look at it.
    [[nodiscard]] hvlib::Result<LocalFile> open(std::string_view local_path);

    // The caller's last step with a file whose body went unchanged, before
    // its 0x00: a failure sends 0x01 instead and is the upload's.
    using LastStep = std::function<hvlib::Result<void>(LocalFile&)>;

    // Logs "sending file: <path>" at info level and "hash recheck ok." or
    // "hash recheck error." at trace level, sends the file's body (zstd, mark
    // 1) and its recheck byte. `hashed` are the file's hashes taken before.
    // Gives the open file, with the facts of the last look at it.
    [[nodiscard]] hvlib::Result<LocalFile> upload(std::string_view local_path,
                                                  const hvlib::hash::FileDigests& hashed,
                                                  const LastStep& last_step = {});

    // Whether the file's name, with its folder looked at again by its path,
    // still leads to the open file; then the file's facts are
    // those of that look. What a caller asks before it makes a file it did
    // not send read-only.
    [[nodiscard]] bool still_named(std::string_view local_path, LocalFile& file);

    // Hands every gathered byte on.
    [[nodiscard]] hvlib::Result<void> flush();

    // The upload pass: `one` for each file from 0 to count - 1, each followed
    // by a progress step, then every gathered byte handed on however the walk
    // ended, as the 0x01 of a changed file tells the server why the command
    // ends. The walk's failure comes before the flush's.
    [[nodiscard]] hvlib::Result<void> walk(std::size_t count,
                                           const std::function<hvlib::Result<void>(std::size_t)>& one,
                                           ProgressReporter& progress);

  private:
    struct State;
    explicit Uploader(std::unique_ptr<State> state);
    [[nodiscard]] hvlib::HvError send_failure(hvlib::HvError error) const;
    std::unique_ptr<State> m_state;
};

// The server's last answer, once every byte of a command's files went: the
// outcome is the server's from then on, and only its refusal (Error, failing
// with its text) says that the change was not taken. An answer that does not
// come (the end of the stream, a reset, Stop, the silence bound), that does
// not read (a broken frame, a Recv detail that `parse` cannot read) or that
// carries any other flag leaves the outcome unknown: the command fails with
// `unknown_text` followed by the reason in brackets, never as if nothing had
// happened.
template <class T> struct LastAnswer {
    hvlib::Result<T> result;
    bool outcome_unknown = false;
};

// The Recv detail of the last answer, or the refusal, or why the outcome is unknown.
[[nodiscard]] LastAnswer<std::string> receive_last_answer(command::Connection& connection,
                                                          const std::optional<StopFlag>& stop,
                                                          std::string_view unknown_text);

// "<unknown_text> (<why>)".
[[nodiscard]] hvlib::HvError unknown_outcome(std::string_view unknown_text, const hvlib::HvError& why);

// The last answer, its Recv detail read by `parse` (std::string_view -> Result<T>).
template <class Parse>
[[nodiscard]] auto receive_outcome(command::Connection& connection, const std::optional<StopFlag>& stop,
                                   std::string_view unknown_text, Parse&& parse)
    -> LastAnswer<typename decltype(parse(std::string_view()))::value_type> {
    auto answer = receive_last_answer(connection, stop, unknown_text);
    if (!answer.result) return {std::unexpected(std::move(answer.result.error())), answer.outcome_unknown};
    auto parsed = parse(std::string_view(*answer.result));
    if (!parsed) return {std::unexpected(unknown_outcome(unknown_text, parsed.error())), true};
    return {std::move(parsed), false};
}

// The texts of a list of files the server was refused, one per line.
[[nodiscard]] std::string join_lines(const std::vector<std::string>& lines);

} // namespace hvclib::upload
