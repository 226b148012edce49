// The conversations that move file contents: submit and shelve (uploads with a
// hash exchange and recheck bytes), get shelved files and sync (downloads).

#include "testsupport/content.hpp"
#include "testsupport/session.hpp"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <thread>

namespace hvtest {

namespace {

// A record the client sends inside an envelope: a JSON object holding exactly
// the given members, in that order.
hvlib::Result<Json> parse_record(const std::string& text, std::initializer_list<const char*> names) {
    // Parsing is done without exceptions, so malformed text comes back as a discarded value
    // instead of throwing.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return hvlib::fail("not a JSON object: " + text);
    // Members are walked in the object's iteration order alongside names. For names
    // {"index","path"} and text {"index":0}, the walk ends early and reports the expected member
    // `path`.
    auto it = j.begin();
    for (const char* name : names) {
        if (it == j.end() || it.key() != name)
            return hvlib::fail(std::string("expected member `") + name + "` in " + text);
        ++it;
    }
    // Any member left over after all names have matched is refused.
    if (it != j.end()) return hvlib::fail("unexpected member `" + it.key() + "` in " + text);
    return j;
}

// Accepts only text that is wholly a base-10 integer, with an optional leading minus. "12x", " 5",
// "+5" and values beyond int64 all give nullopt. For example, "-5" gives -5.
std::optional<std::int64_t> parse_int(const std::string& text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

} // namespace

// Reads the body, then a one-byte recheck message. Byte 1 means the client withdrew the file: the
// result is false and contents is left unchanged. Byte 0 keeps the body. A hash mismatch is only
// noted here, so callers compare hashes again before committing. Any other recheck message fails
// the conversation.
hvlib::Result<bool> Session::receive_upload(const std::string& path, const std::string& hash,
                                            std::string& contents) {
    auto body = recv_body();
    if (!body) return std::unexpected(body.error());
    auto recheck = recv_message();
    if (!recheck) return std::unexpected(recheck.error());
    if (recheck->size() != 1 || (*recheck)[0] > 1) {
        return hvlib::fail(path + " -- the recheck message must be the single byte 0 or 1");
    }
    if ((*recheck)[0] == 1) return false;
    if (content::content_hash(*body) != hash) {
        note_error(path + " -- uploaded contents do not match the hash " + hash);
    }
    contents = std::move(*body);
    return true;
}

// Runs in phases. Under the server mutex it picks the files and numbers the uploads, then
// announces them. It receives one hash per upload, rechecks locks under the mutex, and says which
// contents the store already holds. It then reads a header per upload and a body for unknown
// contents. Finally it commits everything as one submitted change under the mutex.
hvlib::Result<void> Session::submit() {
    struct Item {
        std::string arc;
        std::string op;
        // Upload id: stays 0 for deletes, which send no contents.
        std::int64_t id = 0;
    };
    std::string ws_name = text("workspace");
    std::vector<Item> files;
    std::vector<std::int64_t> sources;
    std::string desc = text("desc");
    // The lambda runs once, right away, holding the server mutex. It fills sources, files and desc
    // by reference, and returns a refusal text or nullopt.
    auto refusal = [&]() -> std::optional<std::string> {
        std::lock_guard lock(m_server.m_mutex);
        Workspace* ws = workspace_named(ws_name);
        if (ws == nullptr) return "workspace " + ws_name + " not found";
        auto filter = make_filter(text("rgx"));
        if (!filter) return filter.error().detail;
        std::int64_t number = integer("pending");
        // A pending of -1 means every pending of the caller in this workspace. A specific number
        // must belong to the caller and to this workspace. An empty desc falls back to that
        // pending's description.
        if (number != -1) {
            Change* c = repo().pending(number);
            if (c == nullptr || c->user != m_user || c->workspace != ws_name) {
                return "pending " + std::to_string(number) + " not found";
            }
            sources.push_back(number);
            if (desc.empty()) desc = c->desc;
        } else {
            for (const auto& [n, c] : repo().changes) {
                if (c.status == ChangeStatus::Pending && c.user == m_user && c.workspace == ws_name)
                    sources.push_back(n);
            }
        }
        std::optional<std::set<std::string>> chosen;
        // Without a path list every opened file of the sources is submitted. With one, only files
        // it resolves to are submitted.
        if (!texts("path_list").empty()) chosen = resolve(ws, texts("path_list"));
        for (std::int64_t n : sources) {
            for (const auto& [arc, op] : repo().changes[n].opened) {
                if ((chosen && !chosen->contains(arc)) || !filter->matches(arc)) continue;
                files.push_back({arc, op, 0});
            }
        }
        if (files.empty()) return "no files to submit";
        std::int64_t next_id = 1;
        for (Item& f : files) {
            // Any single file lacking write access refuses the whole submit.
            if (repo().access_of(m_user, f.arc) < Access::Write) {
                return f.arc + " -- no permission to submit";
            }
            auto l = repo().locks.find(f.arc);
            // Only deletes are checked for foreign locks here. Uploads are checked after the hash
            // exchange.
            if (f.op == "delete" && l != repo().locks.end() && !held_by_self(l->second, ws_name)) {
                return f.arc + " -- locked by " + holder_text(l->second);
            }
            // Ids count uploads only. For example, [add a, delete b, edit c] gives a=1, b=0, c=2.
            if (f.op != "delete") f.id = next_id++;
        }
        return std::nullopt;
    }();
    if (refusal) return send(Flag::Error, *refusal);

    // Pointers into files stay valid because files is not resized after this point.
    std::vector<const Item*> uploads;
    Json all = Json::array();
    Json wanted = Json::array();
    for (const Item& f : files) {
        all.push_back(f.arc);
        if (f.op == "delete") continue;
        uploads.push_back(&f);
        Json id_path;
        id_path["id"] = f.id;
        id_path["file"] = f.arc;
        wanted.push_back(id_path);
    }
    // The Info message lists every path, deletes included. The Recv message lists only the uploads
    // as id/path records.
    if (auto sent = send(Flag::Info, dump(all)); !sent) return sent;
    if (auto sent = send(Flag::Recv, dump(wanted)); !sent) return sent;

    // Expects a list of exactly uploads.size() strings, one hash per upload in the same order.
    auto hash_json = recv_json_list(
        uploads.size(), [](const Json& h) { return h.is_string(); }, "the hash list", "texts");
    if (!hash_json) return std::unexpected(hash_json.error());
    std::vector<std::string> hashes = hash_json->get<std::vector<std::string>>();
    // A test hook runs between receiving the hashes and rechecking locks, while the server mutex
    // is not held.
    if (m_fault && m_fault->after_hashes) m_fault->after_hashes();

    Json conflicts = Json::array();
    bool conflict = false;
    Json known = Json::array();
    {
        std::lock_guard lock(m_server.m_mutex);
        for (std::size_t i = 0; i < uploads.size(); ++i) {
            auto l = repo().locks.find(uploads[i]->arc);
            if (l != repo().locks.end() && !held_by_self(l->second, ws_name)) {
                conflicts.push_back(uploads[i]->arc + " -- locked by " + holder_text(l->second));
                conflict = true;
            } else {
                conflicts.push_back(nullptr);
            }
            // true means the store already holds contents with this hash, so no body follows for
            // that upload.
            known.push_back(repo().contents.contains(hashes[i]));
        }
    }
    // Any conflict refuses the whole submit, and nothing has been committed yet.
    if (conflict) return send(Flag::Error, dump(conflicts));
    if (auto sent = send(Flag::Ok, "hash checked"); !sent) return sent;
    if (auto sent = send(Flag::Recv, dump(known)); !sent) return sent;

    std::vector<std::string> received(uploads.size());
    std::vector<std::int64_t> modified(uploads.size());
    // Every upload sends a header, known or not. Its id and hash must echo the values exchanged
    // earlier. modified is kept for the workspace's have record.
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        auto header_msg = recv_send();
        if (!header_msg) return std::unexpected(header_msg.error());
        auto header = parse_record(header_msg->detail, {"id", "hash", "modified"});
        if (!header) return std::unexpected(header.error());
        const Json& h = *header;
        if (!h["id"].is_number_integer() || h["id"].get<std::int64_t>() != uploads[i]->id ||
            !h["hash"].is_string() || h["hash"].get<std::string>() != hashes[i] ||
            !h["modified"].is_number_integer()) {
            return hvlib::fail("upload header does not match file " + std::to_string(uploads[i]->id) + ": " +
                               header_msg->detail);
        }
        modified[i] = h["modified"].get<std::int64_t>();
        if (known[i].get<bool>()) continue;
        auto got = receive_upload(uploads[i]->arc, hashes[i], received[i]);
        if (!got) return std::unexpected(got.error());
        // The client withdrew a file: the conversation ends with no answer and nothing is
        // committed.
        if (!*got) return {}; // the client saw its file change and gives up
    }
    // receive_upload only notes a mismatch. Here any mismatch refuses the submit before anything
    // is stored.
    bool all_match = true;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        if (!known[i].get<bool>() && content::content_hash(received[i]) != hashes[i]) all_match = false;
    }
    if (!all_match) return send(Flag::Error, "uploaded contents do not match their hashes");
    // When refuses_change reports true, the scripted refusal is sent and the change is not
    // committed.
    if (refuses_change()) return send(Flag::Error, std::string(scripted_refusal));

    std::int64_t change = 0;
    {
        std::lock_guard lock(m_server.m_mutex);
        change = repo().new_change(ChangeStatus::Submitted, m_user, m_host, ws_name, desc);
        Workspace* ws = workspace_named(ws_name);
        // u walks uploads in step with files. It advances only past non-delete items, the order in
        // which uploads was built. With [add a, delete b, edit c], a uses 0 and c uses 1.
        std::size_t u = 0;
        for (const Item& f : files) {
            if (f.op == "delete") {
                repo().commit_version(f.arc, "delete", "", 0, change, m_user, m_host, ws_name);
                if (ws != nullptr) ws->have.erase(f.arc);
            } else {
                if (!known[u].get<bool>()) repo().store_content(received[u]);
                // The size comes from the stored contents, which covers both newly received and
                // already-known hashes.
                std::int64_t size = static_cast<std::int64_t>(repo().contents[hashes[u]].size());
                std::int64_t v =
                    repo().commit_version(f.arc, f.op, hashes[u], size, change, m_user, m_host, ws_name);
                if (ws != nullptr) ws->have[f.arc] = HaveRecord{v, modified[u]};
                ++u;
            }
            // Each submitted file leaves every source pending and loses its lock.
            for (std::int64_t n : sources)
                repo().changes[n].opened.erase(f.arc);
            repo().locks.erase(f.arc);
        }
        // A source pending is deleted once nothing is opened or shelved in it. One that still
        // holds shelved files survives.
        for (std::int64_t n : sources) {
            Change& c = repo().changes[n];
            if (c.opened.empty() && c.shelved.empty()) repo().changes.erase(n);
        }
    }
    Json info;
    info["change"] = change;
    info["op"] = "submit";
    info["path_list"] = all;
    return answer_taken(dump(info));
}

// The pending must be the caller's, and it is not checked against the workspace. Files come from
// arc_list after filtering and removing repeats. Files without edit access are reported in one
// warning but do not stop the shelve.
hvlib::Result<void> Session::shelve() {
    std::string ws_name = text("workspace");
    std::int64_t number = integer("pending");
    std::vector<std::string> files;
    Json denied = Json::array();
    auto refusal = [&]() -> std::optional<std::string> {
        std::lock_guard lock(m_server.m_mutex);
        Change* c = repo().pending(number);
        if (c == nullptr || c->user != m_user) return "pending " + std::to_string(number) + " not found";
        auto filter = make_filter(text("rgx"));
        if (!filter) return filter.error().detail;
        for (const std::string& arc : texts("arc_list")) {
            if (!filter->matches(arc) || std::find(files.begin(), files.end(), arc) != files.end()) continue;
            if (repo().access_of(m_user, arc) < Access::Edit) {
                denied.push_back(arc);
                continue;
            }
            files.push_back(arc);
        }
        return std::nullopt;
    }();
    if (refusal) return send(Flag::Error, *refusal);
    if (!denied.empty()) {
        if (auto sent = send(Flag::Warning, dump(denied)); !sent) return sent;
    }
    if (auto sent = send(Flag::Recv, dump(Json(files))); !sent) return sent;

    // One entry per file: a hash string, or null to skip that file. Null entries are neither
    // uploaded nor shelved.
    auto hash_list = recv_json_list(
        files.size(), [](const Json& h) { return h.is_string() || h.is_null(); }, "the hash list",
        "texts or nulls");
    if (!hash_list) return std::unexpected(hash_list.error());
    const Json& hashes = *hash_list;
    if (m_fault && m_fault->after_hashes) m_fault->after_hashes();

    Json conflicts = Json::array();
    bool conflict = false;
    Json known = Json::array();
    {
        std::lock_guard lock(m_server.m_mutex);
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto l = repo().locks.find(files[i]);
            if (l != repo().locks.end() && !held_by_self(l->second, ws_name)) {
                conflicts.push_back(files[i] + " -- locked by " + holder_text(l->second));
                conflict = true;
            } else {
                conflicts.push_back(nullptr);
            }
            // known mirrors the hashes: null for skipped files, otherwise whether the store holds
            // that hash.
            if (hashes[i].is_null()) {
                known.push_back(nullptr);
            } else {
                known.push_back(repo().contents.contains(hashes[i].get<std::string>()));
            }
        }
    }
    if (conflict) return send(Flag::Error, dump(conflicts));
    if (auto sent = send(Flag::Ok, "hash checked"); !sent) return sent;
    if (auto sent = send(Flag::Recv, dump(known)); !sent) return sent;

    std::map<std::size_t, std::string> received;
    bool all_match = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Only files with known == false send a header and a body.
        if (!known[i].is_boolean() || known[i].get<bool>()) continue;
        auto header_msg = recv_send();
        if (!header_msg) return std::unexpected(header_msg.error());
        auto header = parse_record(header_msg->detail, {"index", "path"});
        if (!header) return std::unexpected(header.error());
        const Json& h = *header;
        // The header must name this file's position in files and its exact path.
        if (!h["index"].is_number_integer() ||
            h["index"].get<std::int64_t>() != static_cast<std::int64_t>(i) || !h["path"].is_string() ||
            h["path"].get<std::string>() != files[i]) {
            return hvlib::fail("upload header does not match file " + std::to_string(i) + ": " +
                               header_msg->detail);
        }
        std::string contents;
        auto got = receive_upload(files[i], hashes[i].get<std::string>(), contents);
        if (!got) return std::unexpected(got.error());
        if (!*got) return {}; // the client saw its file change and gives up
        // A mismatch is only recorded here; all bodies are read before refusing.
        if (content::content_hash(contents) != hashes[i].get<std::string>()) all_match = false;
        received[i] = std::move(contents);
    }
    if (!all_match) return send(Flag::Error, "uploaded contents do not match their hashes");
    if (refuses_change()) return send(Flag::Error, std::string(scripted_refusal));

    Json shelved = Json::array();
    // The pending is looked up again because the mutex was released during the transfer, and it
    // may have been removed meanwhile.
    auto gone = [&]() -> std::optional<std::string> {
        std::lock_guard lock(m_server.m_mutex);
        Change* c = repo().pending(number);
        if (c == nullptr) return "pending " + std::to_string(number) + " not found";
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (hashes[i].is_null()) continue;
            // Only newly received contents are stored. Known hashes reuse what the store holds.
            if (auto r = received.find(i); r != received.end()) repo().store_content(r->second);
            // Shelving the same path again replaces its hash.
            c->shelved[files[i]] = hashes[i].get<std::string>();
            shelved.push_back(files[i]);
        }
        return std::nullopt;
    }();
    if (gone) return send(Flag::Error, *gone);
    return answer_taken(dump(shelved));
}

// Serves any user's pending. list and bodies are filled in parallel, one position per file sent.
// An empty arc_list selects every shelved file. An entry ending in "/" adds each shelved file
// under it, and an exact entry adds that file. A file picked by several entries appears once per
// entry.
hvlib::Result<void> Session::get_shelved() {
    std::int64_t number = integer("pending");
    Json list = Json::array();
    std::vector<std::string> bodies;
    auto refusal = [&]() -> std::optional<std::string> {
        std::lock_guard lock(m_server.m_mutex);
        Change* c = repo().pending(number);
        if (c == nullptr) return "pending " + std::to_string(number) + " not found";
        auto filter = make_filter(text("rgx"));
        if (!filter) return filter.error().detail;
        auto add = [&](const std::string& arc) {
            if (!filter->matches(arc)) return;
            list.push_back(arc);
            bodies.push_back(repo().contents[c->shelved[arc]]);
        };
        std::vector<std::string> given = texts("arc_list");
        if (given.empty()) {
            for (const auto& [arc, hash] : c->shelved)
                add(arc);
        }
        for (const std::string& arc : given) {
            if (arc.ends_with('/')) {
                for (const auto& [shelved, hash] : c->shelved) {
                    if (shelved.starts_with(arc)) add(shelved);
                }
            } else if (c->shelved.contains(arc)) {
                add(arc);
            } else {
                // A requested file that is not shelved keeps its position as null with an empty
                // body, so client indexes stay aligned with the request.
                list.push_back(nullptr);
                bodies.emplace_back();
            }
        }
        return std::nullopt;
    }();
    if (refusal) return send(Flag::Error, *refusal);
    if (auto sent = send(Flag::Recv, dump(list)); !sent) return sent;
    // The wrong_ids test fault shifts every header index by one.
    std::int64_t shift = m_fault && m_fault->wrong_ids ? 1 : 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Null positions get neither a header nor a body.
        if (list[i].is_null()) continue;
        Json header;
        header["index"] = static_cast<std::int64_t>(i) + shift;
        header["path"] = list[i];
        if (auto sent = send(Flag::Recv, dump(header)); !sent) return sent;
        if (auto sent = send_body(bodies[i]); !sent) return sent;
    }
    return {};
}

// Under the server mutex it builds a map from each arc to the version wanted. It then drops files
// the caller cannot read, cannot map or already has at that version. After warnings it sends the
// sync list. Unless force is set, it reads the client's changed flags. It then sends an id per
// entry and a body per install, while a second thread reads back modification times.
hvlib::Result<void> Session::sync() {
    struct Target {
        content::SyncEntry entry;
        std::string contents;
        // Set only for entries with a hash whose file the client did not report as changed.
        bool install = false; // a body follows
    };
    bool force = flag("force");
    std::string ws_name = text("workspace");
    std::vector<Target> targets;
    Replies notes;
    auto refusal = [&]() -> std::optional<std::string> {
        std::lock_guard lock(m_server.m_mutex);
        Workspace* ws = workspace_named(ws_name);
        if (ws == nullptr) return "workspace " + ws_name + " not found";
        auto filter = make_filter(text("rgx"));
        if (!filter) return filter.error().detail;

        // arc path -> wanted version; 0 removes the file from the workspace
        std::map<std::string, std::int64_t> wanted;
        for (const std::string& spec : texts("path_list")) {
            // The marker is the last "#" or "@", and it counts only when it comes after the last
            // slash. "//a/b.txt#3" gives path "//a/b.txt", kind '#', number 3. "//a@x/b.txt" has
            // its "@" before the last slash, so the whole spec stays the path.
            std::size_t slash = spec.rfind('/');
            std::size_t mark = spec.find_last_of("#@");
            std::string path = spec;
            std::optional<char> kind;
            std::int64_t number = 0;
            if (mark != std::string::npos && (slash == std::string::npos || mark > slash)) {
                auto parsed = parse_int(spec.substr(mark + 1));
                // Text after a marker that is not a whole integer, such as "//a/b#x", refuses the
                // whole sync.
                if (!parsed) return "invalid file spec " + spec;
                kind = spec[mark];
                number = *parsed;
                path = spec.substr(0, mark);
            }
            std::vector<std::string> unmapped;
            for (const std::string& arc : resolve(ws, {path}, &unmapped)) {
                auto f = repo().files.find(arc);
                if (f == repo().files.end()) continue;
                // Without a marker the latest version is wanted, or 0 when it is a delete. "#"
                // clamps to the existing range: with 3 versions, "#99" gives 3 and "#0" gives 0.
                std::int64_t count = f->second.latest().version;
                std::int64_t v = f->second.latest_is_deleted() ? 0 : count;
                if (kind == '#') v = std::clamp<std::int64_t>(number, 0, count);
                if (kind == '@') v = repo().version_at_change(arc, number);
                // versions is indexed by version minus one. A chosen version that is a delete
                // means removal.
                if (v > 0 && f->second.versions[static_cast<std::size_t>(v - 1)].op == "delete") v = 0;
                wanted[arc] = v;
            }
            for (const std::string& p : unmapped)
                notes.push_back({Flag::Warning, p + " -- not mapped in workspace"});
        }
        // Each listed change must be submitted. Its file versions overwrite earlier entries for
        // the same arc, with deletes mapped to 0.
        for (std::int64_t n : integers("change_list")) {
            auto c = repo().changes.find(n);
            if (c == repo().changes.end() || c->second.status != ChangeStatus::Submitted) {
                return "change " + std::to_string(n) + " not found";
            }
            for (const ChangeFile& f : c->second.files) {
                std::int64_t v = f.op == "delete" ? 0 : f.version;
                wanted[f.arc_file] = v;
            }
        }

        std::vector<MappingRule> rules = ws->rules();
        for (const auto& [arc, v] : wanted) {
            if (!filter->matches(arc)) continue;
            if (repo().access_of(m_user, arc) < Access::Read) {
                notes.push_back({Flag::Warning, arc + " -- no permission"});
                continue;
            }
            MapResult local = map_arc_to_local(arc, rules);
            if (!local.mapped()) {
                notes.push_back({Flag::Warning, arc + " -- not mapped in workspace"});
                continue;
            }
            auto have = ws->have.find(arc);
            bool has = have != ws->have.end();
            // Nothing to do when removing a file the workspace does not hold. The same applies
            // when the held version is already wanted, unless force is set.
            if (v == 0 && !has) continue;
            if (v != 0 && has && have->second.version == v && !force) continue;
            Target t;
            // Ids are 1-based positions in targets, sent back to the client ahead of each entry.
            t.entry.file_id = static_cast<std::int64_t>(targets.size()) + 1;
            t.entry.arc_file = arc;
            t.entry.cli_file = local.path;
            if (has) t.entry.local_mod_time = have->second.mod_time;
            // Removals carry no size or hash. The client tells them apart from installs by that.
            if (v == 0) {
                t.entry.size = std::optional<std::int64_t>();
                t.entry.hash = std::optional<std::string>();
            } else {
                const FileVersion& fv = repo().files[arc].versions[static_cast<std::size_t>(v - 1)];
                t.entry.version = v;
                t.entry.size = std::optional<std::int64_t>(fv.size);
                t.entry.hash = std::optional<std::string>(fv.hash);
                t.contents = repo().contents[fv.hash];
            }
            targets.push_back(std::move(t));
        }
        return std::nullopt;
    }();
    if (refusal) return send(Flag::Error, *refusal);
    if (auto sent = send_all(notes); !sent) return sent;
    if (targets.empty()) return send(Flag::Ok, "all files are up to date");

    std::vector<content::SyncEntry> entries;
    for (const Target& t : targets)
        entries.push_back(t.entry);
    if (auto sent = send(Flag::Recv, content::base64_encode(content::encode_sync_list(entries))); !sent)
        return sent;

    // With force no flags are read, and every entry is treated as unchanged locally.
    std::vector<bool> changed(targets.size(), false);
    if (!force) {
        auto flags = recv_json_list(
            targets.size(), [](const Json& f) { return f.is_boolean(); }, "the changed flags", "booleans");
        if (!flags) return std::unexpected(flags.error());
        for (std::size_t i = 0; i < targets.size(); ++i)
            changed[i] = (*flags)[i].get<bool>();
    }
    std::vector<const Target*> installs;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // A file the client reports as changed is neither overwritten nor, for removals, dropped
        // from the have record.
        targets[i].install = targets[i].entry.hash && *targets[i].entry.hash && !changed[i];
        if (targets[i].install) installs.push_back(&targets[i]);
    }

    // The client reports the new modification time of each installed file
    // while the later files still arrive; read those reports alongside.
    std::mutex report_mutex;
    // Signalled each time the reporter counts one more report.
    std::condition_variable report_came;
    std::size_t reports_read = 0;
    // Reads one report per install, in the order the bodies are sent. Each report is a decimal
    // millisecond time that becomes the have record with the entry's version. On a bad or missing
    // report it notes the error and stops reading.
    std::thread reporter([&] {
        for (const Target* t : installs) {
            auto report = recv_send();
            if (!report) {
                note_error("modification time of " + t->entry.arc_file + ": " + report.error().detail);
                return;
            }
            auto millis = parse_int(report->detail);
            if (!millis) {
                note_error("modification time of " + t->entry.arc_file +
                           " is not a number: " + report->detail);
                return;
            }
            {
                std::lock_guard lock(m_server.m_mutex);
                if (Workspace* ws = workspace_named(ws_name)) {
                    ws->have[t->entry.arc_file] = HaveRecord{*t->entry.version, *millis};
                }
            }
            std::lock_guard lock(report_mutex);
            ++reports_read;
            report_came.notify_all();
        }
    });
    // The await_each_report test fault waits, before each entry, until every body sent so far has
    // been reported.
    const bool lock_step = m_fault && m_fault->await_each_report;
    std::size_t installs_sent = 0;
    // Waits up to 10 seconds for the report count to reach the number of bodies sent.
    auto reports_caught_up = [&]() -> hvlib::Result<void> {
        std::unique_lock lock(report_mutex);
        if (report_came.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return reports_read == installs_sent; }))
            return {};
        return hvlib::fail("no report of installed file " + std::to_string(installs_sent) + " came");
    };
    // The wrong_ids test fault offsets every sent id by 1000.
    std::int64_t shift = m_fault && m_fault->wrong_ids ? 1000 : 0;
    hvlib::Result<void> outcome;
    for (std::size_t i = 0; i < targets.size() && outcome; ++i) {
        const Target& t = targets[i];
        if (lock_step) outcome = reports_caught_up();
        if (!outcome) {
            note_error(outcome.error().detail);
            break;
        }
        outcome = send(Flag::Recv, std::to_string(t.entry.file_id + shift));
        if (!outcome) break;
        bool removal = !(t.entry.hash && *t.entry.hash);
        // A removal the client did not report as changed is dropped from the have record now,
        // since no report will come for it.
        if (removal && !changed[i]) {
            std::lock_guard lock(m_server.m_mutex);
            if (Workspace* ws = workspace_named(ws_name)) ws->have.erase(t.entry.arc_file);
        }
        if (t.install) {
            outcome = send_body(t.contents);
            ++installs_sent;
        }
    }
    // On success no shutdown happens, and join waits until the reporter has read one report per
    // installed file.
    if (!outcome) ::shutdown(m_fd, SHUT_RD); // wake the reporter: no more reports will be read
    reporter.join();
    return outcome;
}

} // namespace hvtest
