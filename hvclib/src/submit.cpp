/*
 * Submits local files of a workspace. The server names the files it will take; each file is placed
 * through the workspace bounds, checked on disk and hashed, and the content hashes go back as one
 * list. The reply tells which contents the server already has. The upload walk then sends a header
 * for every file and a body only for unknown ones, making each file read-only on the way.
 * LocalFiles keeps the facts seen while hashing, so a file changed since can be caught before its
 * header goes. When the walk fails and its outcome is known, the write permissions taken are given
 * back.
 */
#include "hvclib/src/submit.hpp"

#include "hvclib/src/json_lists.hpp"
#include "hvclib/src/upload.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/send_buffer.hpp"
#include "hvlib/src/platform/system.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "hvlib/src/proto/request.hpp"
#include "hvlib/src/proto/request_upload.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <span>

namespace hvclib::submit {

namespace {

constexpr std::string_view target = "hvclib::submit";
// Shared message for a file found changed between hashing and sending. It is also handed to the
// Uploader, so both upload paths fail with the same text.
constexpr std::string_view changed_text = "local file is changed during submit.";
// Used when every file went but no answer came. walk.outcome_unknown is then set, and the files
// stay read-only.
constexpr std::string_view unknown_outcome_text =
    "no answer from the server after every file was sent: the change may have been submitted";
// LocalFiles::add gets milliseconds and stores nanoseconds: 1500 ms becomes 1'500'000'000 ns,
// until set_hashed puts in the exact value.
constexpr std::int64_t nanos_per_milli = 1'000'000;

using bounds::SettledFolders;
using command::Connection;
using command::MsgFlag;
using hvlib::proto::IdPath;
using hvlib::proto::InfoHeader;

// Quotes a path as a JSON string for trace logs, so its bounds and any escaped characters show
// plainly.
std::string quote_path(std::string_view text) {
    std::string out;
    hvlib::proto::append_json_string(out, text);
    return out;
}

// The first loop: lock notes and warnings until the server names its files.
hvlib::Result<std::vector<IdPath>> receive_file_list(Connection& connection) {
    // A step returning std::nullopt asks for the next reply. Error ends the submit, Info is logged
    // line by line, Warning is logged, other flags are skipped, and Recv carries the id and path
    // list that ends the loop.
    return command::reply_loop<std::vector<IdPath>>(
        connection, [](command::HvMsg reply) -> command::LoopStep<std::vector<IdPath>> {
            switch (reply.mf) {
            case MsgFlag::Error:
                return command::server_failure(std::move(reply.detail));
            case MsgFlag::Info: {
                auto notes = hvlib::proto::parse_text_list(reply.detail);
                if (!notes) return std::unexpected(notes.error());
                for (const std::string& note : *notes)
                    hvlib::log::info(target, note + " -- lock file.");
                return std::nullopt;
            }
            case MsgFlag::Warning:
                hvlib::log::warn(target, reply.detail);
                return std::nullopt;
            case MsgFlag::Recv:
                return hvlib::proto::parse_id_path_list(reply.detail);
            default:
                return std::nullopt;
            }
        });
}

// Lowercase hex digits into bytes; false on any other character or count.
bool read_hex(std::string_view text, std::span<std::uint8_t> out) {
    // Two digits per byte: 4 bytes need exactly 8 characters. Within that count, '0f' gives 15 and
    // 'f0' gives 240, while 'F0' fails on the uppercase digit.
    if (text.size() != 2 * out.size()) return false;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// Every file the server named must place Inside the workspace and exist locally. The first file
// that does not fails the whole submit, before anything is hashed or sent.
hvlib::Result<LocalFiles> find_local_files(const std::vector<IdPath>& files,
                                           const bounds::WorkspaceBounds& area, SettledFolders& folders,
                                           std::string_view workspace) {
    LocalFiles local;
    local.reserve(files.size());
    hvlib::log::trace(target, "--");
    for (const IdPath& file : files) {
        const auto placement = area.place_by_name(file.file);
        switch (placement.outcome) {
        case bounds::WorkspaceBounds::Outcome::Excluded:
            return hvlib::fail(file.file + " -- disable path in workspace " + std::string(workspace));
        case bounds::WorkspaceBounds::Outcome::NotMapped:
            return hvlib::fail(file.file + " -- not mapping in workspace " + std::string(workspace));
        case bounds::WorkspaceBounds::Outcome::Outside:
        case bounds::WorkspaceBounds::Outcome::InvalidName: {
            const std::string text = bounds::unusable_text(file.file, placement);
            bounds::warn_unusable(target, text);
            return hvlib::fail(text);
        }
        case bounds::WorkspaceBounds::Outcome::Inside:
            break;
        }
        const std::string& path = placement.local_path;
        // The file is read and then made read-only: links on the way, its own
        // included, must stay inside, which the folders judge on the disk.
        auto found = upload::look_local(folders, path, target);
        if (!found) return std::unexpected(found.error());
        // A missing file is an error, not a skip, so LocalFiles stays index-aligned with the
        // server's list.
        if (!*found) return hvlib::fail(path + " -- file doesn't exist");
        // The time recorded here is the lookup's millisecond value; set_hashed replaces it with
        // the nanoseconds read while hashing.
        local.add(path, (*found)->modified_millis);
    }
    // Only the path string is trimmed; the per-file vector was sized by reserve.
    local.shrink_to_fit();
    return local;
}

hvlib::Result<void> hash_local_files(LocalFiles& local, SettledFolders& folders,
                                     const std::optional<StopFlag>& stop) {
    auto hasher = hvlib::hash::FileHasher::create(stop_interrupt(stop));
    if (!hasher) return std::unexpected(hasher.error());
    // A new pass starts on the folders before the reads of the hashing pass.
    folders.start_pass();
    for (std::size_t i = 0; i < local.size(); ++i) {
        // Stop is checked before each file. A hashing error goes through unless_stopped with the
        // stop flag before it is returned.
        if (auto r = check_stop(stop); !r) return r;
        auto hashed = upload::hash_local(*hasher, folders, local.local_path(i), target);
        if (!hashed) return std::unexpected(unless_stopped(stop, std::move(hashed.error())));
        // Keeps the digests and the device, inode, modified and change times seen while hashing,
        // which same_file later compares against.
        local.set_hashed(i, *hashed);
    }
    return {};
}

// What the upload walk itself did to the files: those it made read-only,
// and for a file of more than one name the change time that step gave it,
// which every name of the file shares, so that another name of it is not
// taken for a file changed since it was hashed.
struct OwnSteps {
    // A reference to walk.made_readonly, so the caller sees every file made read-only even when
    // the walk fails partway.
    std::vector<MadeReadonly>& made_readonly;
    // Keyed by device and inode, so every name of a file with several links finds the change time
    // set by the read-only step.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::int64_t> changed; // by device, inode

    [[nodiscard]] std::optional<std::int64_t> changed_time(const hvlib::platform::FileFacts& facts) const {
        const auto found = changed.find({facts.device, facts.inode});
        if (found == changed.end()) return std::nullopt;
        return found->second;
    }
};

// Makes a submitted file read-only, unless it is so already, and notes it
// with the permission bits it had and which file it is.
hvlib::Result<void> make_readonly(const upload::LocalFile& file, std::size_t i, std::string_view path,
                                  OwnSteps& own) {
    const std::uint32_t permissions = file.facts.permissions;
    // NOTE: a link is left as it is; the file it leads to is the user's.
    if (hvlib::platform::readonly_permissions(permissions) || file.through_link) return {};
    hvlib::log::trace(target, "set file readonly --> " + std::string(path));
    // The permissions are set through the open descriptor, so the file changed is the one just
    // examined, not whatever its name leads to now.
    if (auto set = hvlib::platform::set_open_readonly(file.fd.get(), true, permissions); !set) return set;
    // Noted only after the change succeeded, so give_write_back restores exactly these bits, and
    // only on this device and inode.
    own.made_readonly.push_back({i, permissions, file.facts.device, file.facts.inode});
    // Setting permissions moves the file's change time. With more than one link, that new time is
    // read back and kept, so a later name of the same file still passes same_file.
    if (file.facts.links > 1) {
        auto after = hvlib::platform::open_file_facts(file.fd.get());
        if (!after) return std::unexpected(after.error());
        own.changed[{after->device, after->inode}] = after->changed_nanos;
    }
    return {};
}

// One file of the upload walk: its header, its body when the server lacks
// it, and its read-only attribute. The server takes the submit with the last
// file's header (its contents known) or its 0x00, so every look at a file and
// its read-only step come before those.
hvlib::Result<void> upload_one(std::int64_t id, bool known, const LocalFiles& local, std::size_t i,
                               upload::Uploader& uploader, OwnSteps& own) {
    const std::string_view path = local.local_path(i);
    const hvlib::proto::UploadHeader header{id, local.content_hash(i), local.modified(i)};
    const std::string header_text = hvlib::proto::write_upload_header(header);
    // Unknown contents: header, then body. make_readonly runs inside upload on the file it opened,
    // so the file made read-only is the one whose bytes went.
    if (!known) {
        if (auto sent = uploader.send_header(header_text); !sent) return sent;
        hvlib::log::trace(target, "send_file --> " + quote_path(path));
        auto sent = uploader.upload(path, local.digests(i), [&](upload::LocalFile& file) {
            return make_readonly(file, i, path, own);
        });
        if (!sent) return std::unexpected(sent.error());
        return {};
    }
    // Its contents are not sent, so only what the system shows of it tells
    // that it is still the file hashed, and still the file its name leads
    // to, before it is made read-only as submitted and its header goes.
    auto file = uploader.open(path);
    if (!file) return std::unexpected(file.error());
    // Fails when the file differs from the hashed one, or when its name now leads elsewhere. Its
    // change time may equal the hashed one or the one this walk's read-only step gave it.
    if (!local.same_file(i, file->facts, own.changed_time(file->facts)) || !uploader.still_named(path, *file))
        return hvlib::fail(std::string(changed_text));
    if (auto set = make_readonly(*file, i, path, own); !set) return set;
    return uploader.send_header(header_text);
}

} // namespace

void LocalFiles::reserve(std::size_t files) {
    m_files.reserve(files);
}

// Paths are joined in m_paths, and each File keeps only its end offset. Adding 'a/x' and then
// 'b/yy' gives 'a/xb/yy' with ends 3 and 7. Device, inode and digests stay zero until set_hashed.
void LocalFiles::add(std::string_view local_path, std::int64_t modified) {
    m_paths += local_path;
    m_files.push_back(File{.path_end = m_paths.size(),
                           .modified_nanos = modified * nanos_per_milli,
                           .changed_nanos = 0,
                           .device = 0,
                           .inode = 0,
                           .digests = {}});
}

void LocalFiles::set_hashed(std::size_t i, const upload::HashedFile& hashed) {
    File& file = m_files.at(i);
    file.digests = hashed.digests;
    file.device = hashed.facts.device;
    file.inode = hashed.facts.inode;
    file.modified_nanos = hashed.facts.modified_nanos;
    file.changed_nanos = hashed.facts.changed_nanos;
}

std::int64_t LocalFiles::modified(std::size_t i) const {
    return hvlib::platform::millis_of_nanos(m_files[i].modified_nanos);
}

// True only when device, inode, size and modified time all match what hashing saw, and the change
// time matches either the hashed one or the one this submit set.
bool LocalFiles::same_file(std::size_t i, const hvlib::platform::FileFacts& now,
                           std::optional<std::int64_t> changed_by_submit) const {
    const File& file = m_files[i];
    return now.device == file.device && now.inode == file.inode && now.size == file.digests.size &&
           now.modified_nanos == file.modified_nanos &&
           (now.changed_nanos == file.changed_nanos || now.changed_nanos == changed_by_submit);
}

// Expects the hex digest digits followed by a hex size, so a trailing '1a' gives size 26. The text
// is accepted only if rebuilding it from the parsed parts gives back the same string.
hvlib::Result<void> LocalFiles::set_hashes(std::size_t i, std::string_view content_hash,
                                           std::string_view check_hash) {
    hvlib::hash::FileDigests& digests = m_files.at(i).digests;
    constexpr std::size_t digest_digits = 2 * hvlib::hash::digest_size;
    // The size is whatever follows the digest digits. A text no longer than those digits leaves an
    // empty size, which from_chars rejects.
    const std::string_view size = content_hash.substr(std::min(content_hash.size(), digest_digits));
    const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), digests.size, 16);
    // Only the form content_hash makes comes back the same from the bytes.
    if (!read_hex(content_hash.substr(0, digest_digits), digests.content) || ec != std::errc() ||
        end != size.data() + size.size() ||
        hvlib::hash::content_hash_text(digests.content, digests.size) != content_hash)
        return hvlib::fail("unexpected content hash " + std::string(content_hash));
    // The check hash must be exactly the lowercase hex of every byte of digests.check.
    if (!read_hex(check_hash, digests.check))
        return hvlib::fail("unexpected check hash " + std::string(check_hash));
    return {};
}

void LocalFiles::shrink_to_fit() {
    m_paths.shrink_to_fit();
}

std::string_view LocalFiles::local_path(std::size_t i) const {
    // Path i runs from the previous file's end offset to its own. With ends 3 and 7, path 1 is
    // characters 3 to 6.
    const std::size_t begin = i == 0 ? 0 : m_files[i - 1].path_end;
    return std::string_view(m_paths).substr(begin, m_files[i].path_end - begin);
}

hvlib::hash::ContentHash LocalFiles::content_hash(std::size_t i) const {
    return hvlib::hash::content_hash_text(m_files[i].digests.content, m_files[i].digests.size);
}

hvlib::hash::FileCheckHash LocalFiles::check_hash(std::size_t i) const {
    return hvlib::hash::check_hash_text(m_files[i].digests.check);
}

const hvlib::hash::FileDigests& LocalFiles::digests(std::size_t i) const {
    return m_files[i].digests;
}

// Walks only as many files as the shortest of the three lists, then reads the server's answer as
// an info header. made_readonly fills through OwnSteps even on failure, and outcome_unknown tells
// the caller whether giving write permission back is allowed.
hvlib::Result<InfoHeader> upload_files(const std::vector<IdPath>& files, const std::vector<bool>& known,
                                       const LocalFiles& local, SettledFolders& folders,
                                       Connection& connection, ProgressReporter& progress,
                                       const std::optional<StopFlag>& stop, UploadWalk& walk) {
    progress.start(static_cast<std::int64_t>(files.size()));
    // Headers, small bodies and recheck bytes of many files leave in one write.
    auto uploader = upload::Uploader::create(connection.stream(), folders, target, changed_text, stop);
    if (!uploader) return std::unexpected(uploader.error());
    // When the lists differ in length, the files beyond the shortest one are neither sent nor made
    // read-only.
    const std::size_t count = std::min({files.size(), known.size(), local.size()});
    OwnSteps own{walk.made_readonly, {}};
    auto walked = uploader->walk(
        count, [&](std::size_t i) { return upload_one(files[i].id, known[i], local, i, *uploader, own); },
        progress);
    if (!walked) return std::unexpected(walked.error());
    auto answer =
        upload::receive_outcome(connection, stop, unknown_outcome_text, [](std::string_view detail) {
            return hvlib::proto::parse_info_header(detail);
        });
    walk.outcome_unknown = answer.outcome_unknown;
    return std::move(answer.result);
}

// Restores the saved permissions in a fresh folders pass. Each failure is only logged, so one file
// cannot keep the others read-only.
void give_write_back(const LocalFiles& local, SettledFolders& folders,
                     const std::vector<MadeReadonly>& made_readonly) {
    folders.start_pass();
    for (const MadeReadonly& made : made_readonly) {
        const std::string_view path = local.local_path(made.index);
        auto given = [&]() -> hvlib::Result<void> {
            auto file = upload::open_local(folders, path, target);
            if (!file) return std::unexpected(file.error());
            // Only the same file, reached without a link and still carrying exactly the read-only
            // bits this submit gave it, gets its saved bits back.
            if (file->through_link) return hvlib::fail("its name is a link now");
            if (file->facts.device != made.device || file->facts.inode != made.inode)
                return hvlib::fail("another file is at its name now");
            // A mode changed since is the user's own choice, and stays.
            if (file->facts.permissions != hvlib::platform::readonly_permissions_of(made.permissions))
                return hvlib::fail("its permissions were changed meanwhile");
            return hvlib::platform::set_open_permissions(file->fd.get(), made.permissions);
        }();
        if (!given)
            hvlib::log::warn(target, std::string(path) +
                                         " -- failed to give write permission back: " + given.error().detail);
    }
}

// Order matters: the bounds exist before any placement, and the server's file list comes before
// hashing. The hashes go out as one flushed list before the flags are read, and the flag count
// must match the file count before the walk starts.
hvlib::Result<InfoHeader> submit_files(std::string_view server, std::string_view user, std::string_view uid,
                                       std::string_view workspace, std::vector<std::string> path_list,
                                       std::string desc, std::string rgx, std::int64_t pending,
                                       std::optional<ProgressSender> progress_sender,
                                       std::optional<StopFlag> stop, command::IdleTimeout idle_timeout) {
    ProgressReporter progress(std::move(progress_sender));
    auto workspace_item =
        workspace::get_workspace(server, user, uid, workspace, command::lookup_wait(stop, idle_timeout));
    if (!workspace_item) return std::unexpected(workspace_item.error());
    auto area = bounds::WorkspaceBounds::make(*workspace_item);
    if (!area) return std::unexpected(area.error());

    auto connection = Connection::open(
        server, command::CommandCode::SubmitFiles, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_submit_request(hvlib::proto::new_submit_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace),
                std::move(path_list), std::move(desc), std::move(rgx), pending));
        },
        command::transfer_wait(stop, idle_timeout));
    if (!connection) return std::unexpected(connection.error());

    auto files = receive_file_list(*connection);
    if (!files) return std::unexpected(files.error());
    // Each folder's place inside the workspace is settled once a pass, not
    // once a file.
    SettledFolders folders(*area);
    auto local = find_local_files(*files, *area, folders, workspace);
    if (!local) return std::unexpected(local.error());
    if (auto hashed = hash_local_files(*local, folders, stop); !hashed)
        return std::unexpected(hashed.error());

    // The content hashes are buffered, and the flush must come before waiting for the flags, since
    // the server answers only after it has read the list.
    hvlib::platform::SendBuffer out(connection->stream());
    if (auto sent = upload::send_text_list(out, local->size(),
                                           [&local](std::size_t i) { return local->content_hash(i); });
        !sent)
        return std::unexpected(sent.error());
    if (auto sent = out.flush(); !sent) return std::unexpected(sent.error());
    auto flags = upload::receive_hash_flags(
        *connection, "hash lock issue, you can try later or contact user locking files.", target);
    if (!flags) return std::unexpected(flags.error());
    auto known = hvlib::proto::parse_bool_list(*flags);
    if (!known) return std::unexpected(known.error());
    // One flag per file named by the server is required; any other count ends the submit before a
    // single file is sent.
    if (auto r = upload::check_flag_count(known->size(), files->size()); !r)
        return std::unexpected(r.error());

    UploadWalk walk;
    auto result = upload_files(*files, *known, *local, folders, *connection, progress, stop, walk);
    // Once every file went, a submit the server did not refuse may have been
    // taken: its files stay read-only as submitted.
    if (!result && !walk.outcome_unknown) give_write_back(*local, folders, walk.made_readonly);
    progress.finish();
    return result;
}

} // namespace hvclib::submit
