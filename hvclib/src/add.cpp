/*
 * Turns the paths given to an add into arc paths and sends them to the server as one add request.
 * collect_file_pairs normalises each path and maps file paths both ways through the workspace
 * rules. It expands "/"-ended folders through expand_folder, which gathers root folders and drains
 * them one file at a time with next_file_to_add, listing each root with files_below. Unmapped,
 * missing and outside paths all land in one Warnings. add_files then opens the connection and
 * reads replies until Ok or failure, so those notes travel with the outcome.
 */
#include "hvclib/src/add.hpp"

#include "hvclib/src/command.hpp"
#include "hvclib/src/file.hpp"
#include "hvclib/src/file_op.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvlib/src/proto/request.hpp"

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace hvclib::add {

namespace {

constexpr std::string_view target = "hvclib::add";

using command::MsgFlag;
using hvlib::db::workspace::map_arc_to_local;
using hvlib::db::workspace::map_local_to_arc;

// stat follows links, so a link to a regular file counts as one; a missing path or a dangling link
// gives false.
bool names_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the text begins with the folder text that ends with "/".
bool lies_under(std::string_view path, std::string_view folder) {
    // The trailing "/" keeps "//a/bc" from counting as under "//a/b/"; an empty folder text holds
    // nothing.
    return !folder.empty() && folder.back() == '/' && path.starts_with(folder);
}

// Every root text that begins with another is dropped; each outermost one stays once.
std::vector<std::string> outermost_roots(const std::vector<std::string>& candidates) {
    std::vector<std::string> roots = candidates;
    // Example: from ["/w/sub/", "/w/", "/w/"] the first pass erases "/w/sub/" and pushes it back;
    // the second erases all three and pushes back one "/w/"; the third erases and restores it,
    // leaving ["/w/"]. Roots may end up in another order than given.
    for (const std::string& candidate : candidates) {
        const auto removed =
            std::erase_if(roots, [&](const std::string& root) { return root.starts_with(candidate); });
        // A candidate always starts with itself, so removing nothing means a shorter candidate
        // already erased it, and it must not come back.
        if (removed > 0) roots.push_back(candidate);
    }
    return roots;
}

// A path left out for leading out of the workspace: logged as every such
// path is, and told with the add's failure.
void refuse(std::string text, file_op::Warnings& warnings) {
    bounds::warn_unusable(target, text);
    warnings.keep_logged(std::move(text));
}

// The arc path counts only when its local path maps back to the very same arc text; the pair is
// arc first, local second.
std::optional<FilePair> server_file_pair(const std::string& arc, std::span<const MappingEntry> rules) {
    auto local = map_arc_to_local(arc, rules);
    if (!local.is_mapped()) return std::nullopt;
    auto back = map_local_to_arc(local.text(), rules);
    if (!back.is_mapped() || back.text() != arc) return std::nullopt;
    return FilePair{arc, local.text()};
}

} // namespace

hvlib::Result<Listing> files_below(const bounds::WorkspaceBounds& area, hvlib::platform::UniqueFd folder,
                                   std::string_view path, const hvlib::platform::Interrupt& interrupt) {
    Listing out;
    bool stopped = false;
    // Returning false ends the walk and true goes on, so entries that are not regular files are
    // passed over without ending it.
    auto visit = [&](const std::filesystem::path& entry, hvlib::path::WalkedKind kind) {
        stopped = interrupt.asked();
        if (stopped) return false;
        if (!kind.regular_file) return true;
        std::string file = entry.string();
        // Only a link can lead out of a settled folder: a plain file costs no
        // look at the disk beyond the listing.
        if (kind.link && !area.reachable(file, bounds::Reach::File)) {
            out.refused.push_back(bounds::outside_text(file));
        } else {
            out.files.push_back(std::move(file));
        }
        return true;
    };
    hvlib::path::walk_open_folder(std::move(folder), std::string(path), visit);
    // A stopped walk keeps nothing it gathered; the only failure here is the interrupt's text.
    if (stopped) return hvlib::fail(interrupt.text);
    return out;
}

hvlib::Result<Listing> files_below(const bounds::WorkspaceBounds& area, std::string path,
                                   const hvlib::platform::Interrupt& interrupt) {
    // NOTE: the folders that settled the place are let go before the walk,
    // which needs few descriptors to walk a deep tree.
    auto folder = [&] {
        bounds::SettledFolders folders(area);
        return folders.open_folder(path);
    }();
    if (folder) return files_below(area, std::move(*folder), path, interrupt);
    Listing out;
    // Opening failed: either the path leads out, or it is no folder and may still be one regular
    // file; anything else, such as a missing path, gives an empty listing.
    if (folder.error().outside) {
        out.refused.push_back(bounds::outside_text(path));
    } else if (names_regular_file(path)) {
        if (area.reachable(path, bounds::Reach::File)) {
            out.files.push_back(std::move(path));
        } else {
            out.refused.push_back(bounds::outside_text(path));
        }
    }
    return out;
}

Listing files_below(const bounds::WorkspaceBounds& area, std::string path) {
    // value() is taken unchecked because the only failure files_below returns comes from the
    // interrupt, and a default Interrupt is the never-interrupted case.
    return files_below(area, std::move(path), hvlib::platform::Interrupt{}).value();
}

std::optional<FilePair> local_to_arc_checked(std::string local_path, std::span<const MappingEntry> rules) {
    // The round trip refuses a local path whose arc path maps to some other local path, so each
    // arc path sent stands for exactly this file.
    auto arc = map_local_to_arc(local_path, rules);
    if (!arc.is_mapped()) return std::nullopt;
    auto back = map_arc_to_local(arc.text(), rules);
    if (!back.is_mapped() || back.text() != local_path) return std::nullopt;
    return FilePair{arc.text(), std::move(local_path)};
}

std::optional<FilePair> next_file_to_add(FileWalk& walk) {
    for (;;) {
        if (walk.files.empty()) {
            // Once a listing is used up the next given path is listed; an empty listing just loops
            // on. Refused texts pile up in the caller's vector in walk order.
            if (walk.given.empty()) return std::nullopt;
            Listing below = files_below(walk.area, std::move(walk.given.front()));
            walk.given.pop_front();
            walk.files.assign(std::make_move_iterator(below.files.begin()),
                              std::make_move_iterator(below.files.end()));
            walk.refused.insert(walk.refused.end(), std::make_move_iterator(below.refused.begin()),
                                std::make_move_iterator(below.refused.end()));
            continue;
        }
        std::string file = std::move(walk.files.front());
        walk.files.pop_front();
        // met is keyed on the text as listed, before normalising.
        if (!walk.met.insert(file).second) continue;
        if (auto pair = local_to_arc_checked(hvlib::path::normalize_path(std::move(file)), walk.area.rules()))
            return pair;
    }
}

std::vector<FilePair> expand_folder(std::string_view folder, const bounds::WorkspaceBounds& area,
                                    std::vector<std::string>& refused) {
    const std::vector<MappingEntry>& rules = area.rules();
    const bool server_folder = folder.starts_with("//");
    std::optional<std::size_t> covering;
    // Rules are searched from the last one back; the first include rule whose folder holds the
    // argument covers it. An argument that no include rule holds expands to nothing and refuses
    // nothing.
    for (std::size_t i = rules.size(); i-- > 0;) {
        const MappingEntry& rule = rules[i];
        if (!rule.include) continue;
        const bool covers = server_folder ? lies_under(folder, rule.arc_path)
                                          : rule.local_path && lies_under(folder, *rule.local_path);
        if (covers) {
            covering = i;
            break;
        }
    }
    if (!covering) return {};

    std::vector<std::string> candidates;
    if (server_folder) {
        auto local = map_arc_to_local(folder, rules);
        if (local.is_mapped()) candidates.push_back(local.text());
    } else {
        candidates.emplace_back(folder);
    }
    // Rules up to the covering one whose folders lie inside the argument add their local folders
    // as roots, so files mapped elsewhere on disk are found too; local_to_arc_checked still drops
    // files the rules exclude.
    for (std::size_t i = 0; i <= *covering; ++i) {
        const MappingEntry& rule = rules[i];
        if (!rule.local_path) continue;
        const bool inside = server_folder ? lies_under(rule.arc_path, folder)
                                          : rule.include && lies_under(*rule.local_path, folder);
        if (inside) candidates.push_back(*rule.local_path);
    }

    std::vector<FilePair> pairs;
    // This set lives for one expansion, so a file reached from two roots is offered once here.
    std::unordered_set<std::string> walked;
    const std::vector<std::string> roots = outermost_roots(candidates);
    FileWalk walk{{roots.begin(), roots.end()}, {}, walked, area, refused};
    while (auto pair = next_file_to_add(walk))
        pairs.push_back(std::move(*pair));
    return pairs;
}

std::vector<FilePair> collect_file_pairs(const std::vector<std::string>& paths,
                                         const bounds::WorkspaceBounds& area, file_op::Warnings& warnings) {
    std::vector<FilePair> pairs;
    std::set<std::string> met;
    // The first pair for a normalised local path wins; a later one, named directly or found in a
    // folder, is dropped without a note.
    auto keep = [&](FilePair pair) {
        if (met.insert(hvlib::path::normalize_path_text(pair.second)).second)
            pairs.push_back(std::move(pair));
    };
    for (const std::string& given : paths) {
        std::string path = hvlib::path::normalize_path_text(given);
        if (path.ends_with('/')) {
            std::vector<std::string> refused;
            for (FilePair& pair : expand_folder(path, area, refused))
                keep(std::move(pair));
            for (std::string& text : refused)
                refuse(std::move(text), warnings);
            continue;
        }
        auto pair = path.starts_with("//") ? server_file_pair(path, area.rules())
                                           : local_to_arc_checked(path, area.rules());
        if (!pair) {
            warnings.note(path + " -- not mapped in workspace.");
            continue;
        }
        // Reach is checked on the mapped local path, so an arc argument is refused too when its
        // file would lie outside.
        if (!area.reachable(pair->second, bounds::Reach::File)) {
            refuse(bounds::outside_text(pair->second), warnings);
            continue;
        }
        keep(std::move(*pair));
    }
    return pairs;
}

std::string warn_missing_file(FilePair pair, file_op::Warnings& warnings) {
    // Only a note: the arc path is still returned and goes into the request.
    if (!file::is_existing_file(pair.second)) warnings.note(pair.second + " -- file doesn't exist");
    return std::move(pair.first);
}

hvlib::Result<hvlib::proto::AddInfo> add_files(std::string_view server, std::string_view user,
                                               std::string_view uid, std::string_view workspace,
                                               std::vector<std::string> paths, std::string rgx,
                                               std::int64_t pending, command::ReplyTimeout reply_timeout) {
    if (hvlib::path::normalize_path_text(workspace).empty()) return hvlib::fail("workspace is empty");
    auto workspace_item = workspace::get_workspace(server, user, uid, workspace, reply_timeout);
    if (!workspace_item) return std::unexpected(workspace_item.error());
    auto area = bounds::WorkspaceBounds::make(*workspace_item);
    if (!area) return std::unexpected(area.error());

    // What is found wrong here is told with the server's warnings: an add
    // that does nothing says why, whichever side found the reasons.
    file_op::Warnings warnings(target);
    std::vector<std::string> arcs;
    for (FilePair& pair : collect_file_pairs(paths, *area, warnings))
        arcs.push_back(warn_missing_file(std::move(pair), warnings));
    // With nothing to send no connection is opened, and the failure carries every note gathered so
    // far.
    if (arcs.empty()) return std::unexpected(warnings.refused("no files to be added"));

    auto connection = command::Connection::open(
        server, command::CommandCode::AddFiles, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_add_request(hvlib::proto::new_add_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace), pending,
                std::move(arcs), std::move(rgx)));
        },
        reply_timeout);
    if (!connection) return std::unexpected(connection.error());
    return command::reply_loop<hvlib::proto::AddInfo>(
        *connection,
        [&warnings](command::HvMsg reply) -> command::LoopStep<hvlib::proto::AddInfo> {
            // A Warning keeps the loop reading; Ok ends it with the parsed info; any other flag
            // ends it with a refusal carrying the notes.
            switch (reply.mf) {
            case MsgFlag::Warning:
                warnings.note(std::move(reply.detail));
                return std::nullopt;
            case MsgFlag::Ok: {
                auto info = hvlib::proto::parse_add_info(reply.detail);
                if (!info) return info;
                // An Ok naming no arc file is an add that did nothing, which unless_nothing_done
                // turns into the failure the notes explain.
                const bool nothing_done = info->arc_file_list.empty();
                return warnings.unless_nothing_done(std::move(*info), nothing_done);
            }
            default:
                return std::unexpected(warnings.refused(std::move(reply.detail)));
            }
        },
        [&warnings](hvlib::HvError error) {
            // A broken exchange is logged in debug form, then becomes the add's failure with the
            // notes ahead of it.
            hvlib::log::warn(target, "error - " + hvlib::error::debug_error(error));
            return warnings.broken_off(std::move(error));
        });
}

} // namespace hvclib::add
