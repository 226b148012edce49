#pragma once

#include "hvclib/src/command.hpp"
#include "hvclib/src/progress.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/byte_stream.hpp"
#include "hvlib/src/platform/unique_fd.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What submit and shelve share once the server has named the files: the list
// of content identities and the server's answer to it, and the upload of one
// file whose contents the server lacks, compressed on the fly and followed by
// the recheck byte that tells whether the file changed since it was hashed.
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

// Logs "sending file: <path>" at info level, sends the file as one zstd body
// (mark 1), hashes it again and sends 0x00 when the check text is the one
// taken before, 0x01 otherwise. An open failure carries the system's text, a
// failure on the way "failed to send file, err: <text>" (or "get stop signal"
// when the stop flag ended it); a changed file fails with `changed_text` once
// 0x01 is sent.
[[nodiscard]] hvlib::Result<void> upload_file(hvlib::platform::ByteStream& stream,
                                              std::string_view local_path, std::string_view check_hash,
                                              std::string_view log_target, std::string_view changed_text,
                                              const std::optional<StopFlag>& stop);

// Opens the local file for reading, with the open's own failure.
using FileOpener = std::function<hvlib::Result<hvlib::platform::UniqueFd>()>;

// What the uploads of one command share, so that a small file costs little
// more than reading and packing its bytes: one compressor, one read buffer and
// one hasher for every file, and the file read once.
//
// The recheck of a file read whole in one read is taken on the very bytes that
// went out: the file as read for the upload against the file as hashed
// before. A larger file is read in many blocks while its body goes, so it is
// hashed again once the body went, from a second open, as the name may lead to
// another file by then (an editor saves by renaming).
class Uploader {
  public:
    [[nodiscard]] static hvlib::Result<Uploader> create();

    Uploader(Uploader&&) noexcept;
    Uploader& operator=(Uploader&&) noexcept;
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;
    ~Uploader();

    // upload_file of the file `open` opens, with the same logs, bytes and
    // texts. Gives the descriptor last opened, for the attributes the caller
    // changes afterwards.
    [[nodiscard]] hvlib::Result<hvlib::platform::UniqueFd>
    upload(hvlib::platform::ByteStream& stream, const FileOpener& open, std::string_view local_path,
           std::string_view check_hash, std::string_view log_target, std::string_view changed_text,
           const std::optional<StopFlag>& stop);

  private:
    struct State;
    explicit Uploader(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The texts of a list of files the server was refused, one per line.
[[nodiscard]] std::string join_lines(const std::vector<std::string>& lines);

} // namespace hvclib::upload
