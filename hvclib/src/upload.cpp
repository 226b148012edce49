/*
 * Implements the shared upload work of submit and shelve. The free functions send the hash list
 * and read the answer to it, look at, open and hash local files through the settled folders, and
 * log and refuse any path outside the workspace or any file that is not regular. An Uploader keeps
 * its send buffer, compressor, hasher and interrupt in one State on the heap, and every file of a
 * pass reuses them. create starts the folders' pass, upload sends one body and its recheck byte,
 * and walk runs the caller's step for each file and always ends with flush. send_text_list streams
 * a long list, and receive_last_answer reads the command's final reply.
 */
#include "hvclib/src/upload.hpp"

#include "hvclib/src/zstd_stream.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/send_buffer.hpp"
#include "hvlib/src/platform/tcp.hpp"
#include "hvlib/src/proto/msg.hpp"
#include "hvlib/src/proto/reply_lists.hpp"

#include <array>
#include <cstdint>

namespace hvclib::upload {

using command::MsgFlag;
using hvlib::platform::FileFacts;

hvlib::Result<std::string> exchange_hashes(command::Connection& connection, std::string_view hash_list,
                                           std::string_view lock_text, std::string_view log_target) {
    if (auto sent = hvlib::network::send_msg(connection.stream(), MsgFlag::Send, hash_list); !sent)
        return std::unexpected(sent.error());
    return receive_hash_flags(connection, lock_text, log_target);
}

hvlib::Result<std::string> receive_hash_flags(command::Connection& connection, std::string_view lock_text,
                                              std::string_view log_target) {
    auto reply = connection.recv();
    if (!reply) return std::unexpected(reply.error());
    // Ok only opens the answer: the flags come in a second message, which must be Recv, and its
    // detail goes back unparsed so that the caller can count it with check_flag_count.
    if (reply->mf == MsgFlag::Ok) {
        auto flags = connection.recv();
        if (!flags) return std::unexpected(flags.error());
        if (flags->mf != MsgFlag::Recv) return hvlib::fail("failed to receive if hash exists from server.");
        return std::move(flags->detail);
    }
    if (reply->mf == MsgFlag::Error) {
        // If the lock list does not parse, the parse error is returned and nothing is logged; null
        // entries in a list that does parse are skipped.
        auto locks = hvlib::proto::parse_optional_text_list(reply->detail);
        if (!locks) return std::unexpected(locks.error());
        for (const auto& lock : *locks) {
            if (lock) hvlib::log::error(log_target, *lock);
        }
        return hvlib::fail(std::string(lock_text));
    }
    return hvlib::fail("unknown hash lock recv flag.");
}

hvlib::Result<void> check_flag_count(std::size_t flags, std::size_t files) {
    // For example, 3 flags for 3 files pass, while 2 flags for 3 files fail with "the server
    // answered 2 hash flags for 3 files".
    if (flags == files) return {};
    return hvlib::fail("the server answered " + std::to_string(flags) + " hash flags for " +
                       std::to_string(files) + " files");
}

std::string not_regular_text(std::string_view local_path) {
    return std::string(local_path) + " -- not a regular file";
}

namespace {

// A path the command must not use is logged so, as every refused path is.
std::unexpected<hvlib::HvError> refused(std::string_view log_target, std::string text) {
    bounds::warn_unusable(log_target, text);
    return hvlib::fail(std::move(text));
}

} // namespace

hvlib::Result<std::optional<FileFacts>> look_local(bounds::SettledFolders& folders,
                                                   std::string_view local_path, std::string_view log_target) {
    auto found = folders.facts(local_path);
    // Only a path outside the workspace is an error here. Any other failed look returns an empty
    // optional, so a missing file is left for the caller to handle.
    if (!found) {
        if (found.error().outside) return refused(log_target, bounds::outside_text(local_path));
        return std::nullopt;
    }
    // The facts of a file that is not regular are never returned, so a caller never goes on to
    // open a FIFO or a device it found.
    if (!found->facts.regular) return refused(log_target, not_regular_text(local_path));
    return found->facts;
}

hvlib::Result<LocalFile> open_local(bounds::SettledFolders& folders, std::string_view local_path,
                                    std::string_view log_target) {
    auto opened = folders.open(local_path);
    // Unlike look_local, any open failure other than a path outside the workspace is passed on as
    // the system's own error.
    if (!opened) {
        if (opened.error().outside) return refused(log_target, bounds::outside_text(local_path));
        return std::unexpected(std::move(opened.error().error));
    }
    // The facts are taken from the open descriptor, not from the path, so they describe the very
    // file that will be read even if its name is changed later.
    auto facts = hvlib::platform::open_file_facts(opened->fd.get());
    if (!facts) return std::unexpected(facts.error());
    if (!facts->regular) return refused(log_target, not_regular_text(local_path));
    return LocalFile{std::move(opened->fd), *facts, opened->through_link};
}

hvlib::Result<HashedFile> hash_local(hvlib::hash::FileHasher& hasher, bounds::SettledFolders& folders,
                                     std::string_view local_path, std::string_view log_target) {
    hvlib::log::info(log_target, "calculating file hash --> " + std::string(local_path));
    auto file = open_local(folders, local_path, log_target);
    if (!file) return std::unexpected(file.error());
    // The size from that same look bounds the hash, so the digests cover exactly facts.size bytes
    // of the descriptor just checked.
    auto digests = hasher.digests(file->fd.get(), file->facts.size);
    if (!digests) return std::unexpected(digests.error());
    return HashedFile{*digests, file->facts};
}

// The State lives behind a unique_ptr, so its address stays the same when the Uploader moves;
// upload hands &interrupt to each body reader.
struct Uploader::State {
    // Headers, bodies and recheck bytes are all gathered here. When it holds a recorded failure,
    // send_failure reports that failure's text.
    hvlib::platform::SendBuffer out;
    // This pointer does not own the folders; the caller of create keeps them alive for the
    // uploader's lifetime.
    bounds::SettledFolders* folders;
    std::string target;
    std::string changed;
    std::optional<StopFlag> stop;
    // NOTE: on the heap with the state, so that readers may point at it.
    hvlib::platform::Interrupt interrupt;
    zstd::Compressor compressor;
    hvlib::hash::FileHasher hasher;
};

hvlib::Result<Uploader> Uploader::create(hvlib::platform::ByteStream& stream, bounds::SettledFolders& folders,
                                         std::string_view log_target, std::string_view changed_text,
                                         std::optional<StopFlag> stop) {
    // The compressor and the hasher are made before start_pass, so a failure in either returns
    // without starting a pass of the folders.
    auto compressor = zstd::Compressor::create();
    if (!compressor) return std::unexpected(compressor.error());
    // The hasher gets its own interrupt from the stop flag, and the State keeps a second one for
    // the readers of bodies.
    auto hasher = hvlib::hash::FileHasher::create(stop_interrupt(stop));
    if (!hasher) return std::unexpected(hasher.error());
    folders.start_pass();
    auto interrupt = stop_interrupt(stop);
    return Uploader(std::make_unique<State>(State{
        hvlib::platform::SendBuffer(stream), &folders, std::string(log_target), std::string(changed_text),
        std::move(stop), std::move(interrupt), std::move(*compressor), std::move(*hasher)}));
}

Uploader::Uploader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Uploader::Uploader(Uploader&&) noexcept = default;
Uploader& Uploader::operator=(Uploader&&) noexcept = default;
Uploader::~Uploader() = default;

hvlib::HvError Uploader::send_failure(hvlib::HvError error) const {
    // A body that could not be read fails as its send does.
    const auto& lost = m_state->out.failure();
    // A failure recorded by the buffer takes the place of the error passed in, and the chosen
    // error goes through unless_stopped with the stop flag.
    return unless_stopped(
        m_state->stop, hvlib::HvError("failed to send file, err: " + (lost ? lost->detail : error.detail)));
}

hvlib::Result<void> Uploader::send_header(std::string_view detail) {
    // Stop is checked before anything of the header is gathered, so a stopped command adds no
    // further header.
    if (auto r = check_stop(m_state->stop); !r) return r;
    if (auto sent = hvlib::network::send_msg(m_state->out, MsgFlag::Send, detail); !sent)
        return std::unexpected(send_failure(std::move(sent.error())));
    return {};
}

hvlib::Result<LocalFile> Uploader::open(std::string_view local_path) {
    return open_local(*m_state->folders, local_path, m_state->target);
}

bool Uploader::still_named(std::string_view local_path, LocalFile& file) {
    auto named = m_state->folders->facts_again(local_path);
    // The device and the inode must both match the open file, and a failed look counts as not
    // named. The file's facts are replaced only on a match.
    if (!named || named->facts.device != file.facts.device || named->facts.inode != file.facts.inode)
        return false;
    file.facts = named->facts;
    return true;
}

hvlib::Result<LocalFile> Uploader::upload(std::string_view local_path, const hvlib::hash::FileDigests& hashed,
                                          const LastStep& last_step) {
    State& s = *m_state;
    hvlib::log::info(s.target, "sending file: " + std::string(local_path));
    auto file = open(local_path);
    if (!file) return std::unexpected(file.error());
    // The reader compresses from the open descriptor, goes by hashed.size and keeps a check of the
    // bytes it read; read_check gives that check once the send is done.
    zstd::CompressingFileReader body(file->fd.get(), s.compressor, hashed.size,
                                     zstd::CompressingFileReader::Check::On, &s.interrupt);
    if (auto sent = hvlib::network::send_file(s.out, body, hvlib::network::file_mark); !sent)
        return std::unexpected(send_failure(std::move(sent.error())));
    // The bytes sent, then the bytes the file holds now, then the file its
    // name leads to now, through its folder as it is now.
    const hvlib::hash::CheckedBytes as_hashed{hashed.check, hashed.size};
    // Each check runs only if the one before it agreed. For example, if the file grew by one byte
    // after hashing, hashed.size bytes are still sent and reread, but the size from still_named is
    // then one byte larger, so same becomes false.
    bool same = body.read_check() == as_hashed;
    if (same) {
        auto again = s.hasher.check_from_start(file->fd.get(), hashed.size);
        // A reread that fails ends the upload here, before any recheck byte is gathered.
        if (!again) return std::unexpected(unless_stopped(s.stop, std::move(again.error())));
        same = *again == as_hashed;
    }
    if (same) same = still_named(local_path, *file) && file->facts.size == hashed.size;
    hvlib::log::trace(s.target, same ? "hash recheck ok." : "hash recheck error.");
    // The 0x00 may complete the command's files: whatever is still to be done
    // with this one comes before it.
    hvlib::Result<void> settled = same ? hvlib::Result<void>() : hvlib::fail(s.changed);
    if (settled && last_step) settled = last_step(*file);
    if (settled) settled = check_stop(s.stop);
    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(settled ? 0x00 : 0x01)};
    // The byte is sent for a failure too. Only a failed send replaces the settled result as the
    // error returned.
    if (auto sent = hvlib::network::send_bytes(s.out, byte); !sent)
        return std::unexpected(send_failure(std::move(sent.error())));
    if (!settled) return std::unexpected(std::move(settled.error()));
    // The file is returned with the facts from still_named's look.
    return std::move(*file);
}

hvlib::Result<void> Uploader::flush() {
    if (auto flushed = m_state->out.flush(); !flushed)
        return std::unexpected(send_failure(std::move(flushed.error())));
    return {};
}

hvlib::Result<void> Uploader::walk(std::size_t count,
                                   const std::function<hvlib::Result<void>(std::size_t)>& one,
                                   ProgressReporter& progress) {
    // The walk is an immediately invoked lambda, so its early return still reaches flush. When
    // both fail, walked's error is returned and flushed's is dropped; a progress step follows only
    // a file that succeeded.
    auto walked = [&]() -> hvlib::Result<void> {
        for (std::size_t i = 0; i < count; ++i) {
            if (auto r = one(i); !r) return r;
            progress.step();
        }
        return {};
    }();
    auto flushed = flush();
    if (!walked) return walked;
    return flushed;
}

hvlib::Result<void> send_text_list(hvlib::platform::ByteStream& stream, std::size_t count,
                                   const std::function<std::string(std::size_t)>& text_at) {
    // The envelope around the list, from the writer of whole messages: its
    // text up to the opening quote of the detail, and the quote and brace
    // that close it.
    const std::string empty = hvlib::proto::write_hv_msg({MsgFlag::Send, ""});
    constexpr std::string_view close = "\"}";
    hvlib::network::MessageSender sender(stream);
    // With its last two characters cut, out ends just after the detail's opening quote. The
    // closing quote and brace are appended after the loop.
    std::string out(std::string_view(empty).substr(0, empty.size() - close.size()));
    constexpr std::size_t batch = std::size_t{64} << 10;
    std::string item;
    std::string escaped;
    // The loop runs count + 1 times, and the extra pass adds only "]". For count 0 the single pass
    // gives "[]"; for the texts a and b the pieces are "[" with a, "," with b, and then "]".
    for (std::size_t i = 0; i <= count; ++i) {
        // The list's text piece by piece: "[" and the first item, then "," and
        // each next one, then "]". Escaping works character by character, so
        // the escaped pieces make the escaped whole (less each piece's quotes).
        item.assign(i == 0 ? "[" : i == count ? "" : ",");
        if (i < count) hvlib::proto::append_json_string(item, text_at(i));
        if (i == count) item += ']';
        escaped.clear();
        // Each piece is escaped as a JSON string, and the substring from 1 of length size - 2
        // drops its outer quotes, so only the escaped inside reaches out.
        hvlib::proto::append_json_string(escaped, item);
        out.append(escaped, 1, escaped.size() - 2);
        // out is handed to the sender each time it reaches 64 KiB, so at most about one batch plus
        // one piece is held at a time.
        if (out.size() >= batch) {
            if (auto r = sender.write(out); !r) return r;
            out.clear();
        }
    }
    out += close;
    if (auto r = sender.write(out); !r) return r;
    return sender.finish();
}

hvlib::HvError unknown_outcome(std::string_view unknown_text, const hvlib::HvError& why) {
    return hvlib::HvError(std::string(unknown_text) + " (" + why.detail + ")");
}

LastAnswer<std::string> receive_last_answer(command::Connection& connection,
                                            const std::optional<StopFlag>& stop,
                                            std::string_view unknown_text) {
    // outcome_unknown is true for a failed receive and for any flag other than Recv or Error. Recv
    // gives its detail and Error gives the server's failure, and both of those mark the outcome as
    // known.
    auto reply = connection.recv();
    // NOTE: every byte went, so a server that closes, resets or garbles the
    // connection may have taken the change before it did: only its own
    // refusal says that it did not.
    if (!reply)
        return {std::unexpected(unknown_outcome(unknown_text, unless_stopped(stop, reply.error()))), true};
    if (reply->mf == MsgFlag::Recv) return {std::move(reply->detail), false};
    if (reply->mf == MsgFlag::Error) return {command::server_failure(std::move(reply->detail)), false};
    return {std::unexpected(unknown_outcome(unknown_text, command::server_error(std::move(reply->detail)))),
            true};
}

// The lines are joined with '\n' and no trailing newline. For example, {"a","b"} gives "a\nb", and
// an empty vector gives "".
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

} // namespace hvclib::upload
