#include "hvclib/src/sync_list.hpp"

#include "hvlib/src/network.hpp"
#include "hvlib/src/utf8.hpp"

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace hvclib::sync {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::string_view list_error_prefix = "failed to decode syn file list bytes, err: ";
// The server's compact form of the list's envelope, up to the Base64 text.
constexpr std::string_view list_prefix = R"({"mf":"Recv","detail":")";

std::uint64_t get_u64_le(const std::uint8_t* at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

// Reads records as their bytes arrive. A record is read only once it is
// whole, with the reader of the binary list, so that its faults are that
// reader's; a record cut off at the end of the input is handed to it as it
// is, which then fails as it would on the whole input.
class RecordStream {
  public:
    explicit RecordStream(SyncList& list) : m_list(list) {}

    void feed(Bytes bytes) {
        if (m_error || m_complete) return;
        m_carry.insert(m_carry.end(), bytes.begin(), bytes.end());
        std::size_t at = 0;
        if (!m_count) {
            if (m_carry.size() < 8) return;
            m_count = get_u64_le(m_carry.data());
            at = 8;
        }
        while (m_read < *m_count) {
            const Bytes rest = Bytes(m_carry).subspan(at);
            if (!record_ready(rest)) break;
            Bytes cursor = rest;
            auto record = hvlib::proto::read_sync_file(cursor);
            if (!record) {
                m_error = std::move(record.error());
                return;
            }
            m_list.add(*record);
            at += rest.size() - cursor.size();
            ++m_read;
        }
        if (m_read == *m_count) {
            // Bytes after the last record are not examined.
            m_complete = true;
            m_carry.clear();
            return;
        }
        m_carry.erase(m_carry.begin(), m_carry.begin() + static_cast<std::ptrdiff_t>(at));
    }

    hvlib::Result<void> finish() {
        if (m_error) return std::unexpected(*m_error);
        if (m_complete) return {};
        if (!m_count) {
            auto list = hvlib::proto::read_sync_file_list(m_carry);
            if (!list) return std::unexpected(list.error());
            return hvlib::fail("io error: unexpected end of file");
        }
        Bytes rest(m_carry);
        auto record = hvlib::proto::read_sync_file(rest);
        if (!record) return std::unexpected(record.error());
        return hvlib::fail("io error: unexpected end of file");
    }

  private:
    // Whether the front of `bytes` holds a whole record, or enough of one
    // that its reader will find a fault in it.
    static bool record_ready(Bytes bytes) {
        std::size_t at = 0;
        const auto need = [&](std::uint64_t n) { return bytes.size() - at >= n; };
        const auto text = [&] {
            if (!need(8)) return false;
            const std::uint64_t n = get_u64_le(bytes.data() + at);
            at += 8;
            if (!need(n)) return false;
            at += static_cast<std::size_t>(n);
            return true;
        };
        const auto skip_number = [&] {
            if (!need(8)) return false;
            at += 8;
            return true;
        };
        // A value behind `levels` tags of 0 (absent) or 1 (present). The answer
        // when it settles the record (cut short: not ready; a tag above 1: ready,
        // for the reader to refuse), nothing to go on with the next field.
        const auto optional = [&](int levels, const auto& value) -> std::optional<bool> {
            for (int i = 0; i < levels; ++i) {
                if (!need(1)) return false;
                const std::uint8_t t = bytes[at++];
                if (t > 1) return true;
                if (t == 0) return std::nullopt;
            }
            if (!value()) return false;
            return std::nullopt;
        };
        if (!skip_number() || !text() || !text()) return false;
        for (int levels : {1, 1, 2}) // version, local_mod_time, size
            if (auto settled = optional(levels, skip_number)) return *settled;
        if (auto settled = optional(2, text)) return *settled; // hash
        return true;
    }

    SyncList& m_list;
    std::vector<std::uint8_t> m_carry;
    std::optional<std::uint64_t> m_count;
    std::uint64_t m_read = 0;
    std::optional<hvlib::HvError> m_error;
    bool m_complete = false;
};

// Strict standard Base64 read as it arrives, with the faults and their order
// of hvlib::base64::decode: a symbol outside the alphabet first, then the
// length, the padding and the last symbol's spare bits.
class Base64Stream {
  public:
    explicit Base64Stream(RecordStream& records) : m_records(records) { m_out.reserve(out_batch); }

    void feed(Bytes text) {
        if (m_invalid) return;
        while (!text.empty()) {
            text = text.subspan(feed_groups(text));
            if (text.empty()) break;
            const std::uint8_t c = text.front();
            text = text.subspan(1);
            const std::size_t offset = m_length++;
            if (c == '=') {
                if (!m_first_pad) m_first_pad = offset;
                ++m_trailing_pad;
                continue;
            }
            const std::uint8_t value = table()[c];
            if (value == invalid) {
                m_invalid = std::make_pair(c, offset);
                return;
            }
            m_trailing_pad = 0;
            m_last_data = std::make_pair(c, offset);
            m_acc = (m_acc << 6) | value;
            m_bits += 6;
            if (m_bits >= 8) {
                m_bits -= 8;
                m_out.push_back(static_cast<std::uint8_t>((m_acc >> m_bits) & 0xff));
                if (m_out.size() >= out_batch) drain();
            }
        }
        drain();
    }

    // The common case at speed: whole groups of four symbols of the alphabet,
    // three bytes each, taken while the groups line up and no padding has
    // been seen. Returns how many symbols it took; the rest, and anything
    // else, goes symbol by symbol.
    std::size_t feed_groups(Bytes text) {
        if (m_bits != 0 || m_first_pad) return 0;
        const auto& values = table();
        std::size_t at = 0;
        for (; text.size() - at >= 4; at += 4) {
            const std::uint8_t a = values[text[at]];
            const std::uint8_t b = values[text[at + 1]];
            const std::uint8_t c = values[text[at + 2]];
            const std::uint8_t d = values[text[at + 3]];
            // Every value of the alphabet is below 64; padding and strangers are not.
            if (((a | b | c | d) & 0xc0) != 0) break;
            const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) |
                                        (std::uint32_t{c} << 6) | std::uint32_t{d};
            m_out.push_back(static_cast<std::uint8_t>(group >> 16));
            m_out.push_back(static_cast<std::uint8_t>(group >> 8));
            m_out.push_back(static_cast<std::uint8_t>(group));
            m_acc = group;
            m_last_data = std::make_pair(text[at + 3], m_length + 3);
            m_length += 4;
            if (m_out.size() >= out_batch) drain();
        }
        return at;
    }

    // The Base64 fault, if any; the records' outcome otherwise.
    hvlib::Result<void> finish() {
        if (m_invalid) return fault("invalid symbol", m_invalid->first, m_invalid->second);
        if (m_length % 4 != 0) return base64_failure("invalid input length " + std::to_string(m_length));
        const std::size_t data_end = m_length - m_trailing_pad;
        if ((m_first_pad && *m_first_pad < data_end) || m_trailing_pad > 2)
            return base64_failure("invalid padding at offset " +
                                  std::to_string(std::min(m_first_pad.value_or(data_end), data_end)));
        if (m_trailing_pad > 0 && m_last_data) {
            const std::uint8_t spare_mask = m_trailing_pad == 1 ? 0x03 : 0x0f;
            if ((table()[m_last_data->first] & spare_mask) != 0)
                return fault("invalid last symbol", m_last_data->first, m_last_data->second);
        }
        return m_records.finish();
    }

  private:
    static constexpr std::uint8_t invalid = 0xff;
    static constexpr std::size_t out_batch = 4096;

    static const std::array<std::uint8_t, 256>& table() {
        static const std::array<std::uint8_t, 256> t = [] {
            constexpr std::string_view alphabet =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            std::array<std::uint8_t, 256> values{};
            values.fill(invalid);
            for (std::size_t i = 0; i < alphabet.size(); ++i)
                values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
            return values;
        }();
        return t;
    }

    static std::unexpected<hvlib::HvError> base64_failure(const std::string& text) {
        return hvlib::fail(std::string(list_error_prefix) + text);
    }
    static std::unexpected<hvlib::HvError> fault(const char* what, std::uint8_t byte, std::size_t offset) {
        return base64_failure(std::string(what) + " " + std::to_string(byte) + " at offset " +
                              std::to_string(offset));
    }

    void drain() {
        m_records.feed(m_out);
        m_out.clear();
    }

    RecordStream& m_records;
    std::vector<std::uint8_t> m_out;
    std::size_t m_length = 0;
    std::optional<std::size_t> m_first_pad;
    std::size_t m_trailing_pad = 0;
    std::optional<std::pair<std::uint8_t, std::size_t>> m_invalid;
    std::optional<std::pair<std::uint8_t, std::size_t>> m_last_data;
    std::uint32_t m_acc = 0;
    int m_bits = 0;
};

// The first UTF-8 fault of a byte stream, found as it arrives: a sequence cut
// by a frame boundary is checked again with the bytes that follow.
class Utf8Stream {
  public:
    void feed(Bytes bytes) {
        if (m_fault) return;
        m_window.assign(m_carry.begin(), m_carry.end());
        m_window.insert(m_window.end(), bytes.begin(), bytes.end());
        m_carry.clear();
        const auto fault = hvlib::utf8::first_fault(Bytes(m_window));
        if (!fault) {
            m_base += m_window.size();
            return;
        }
        if (fault->length) {
            m_fault = hvlib::utf8::Fault{m_base + fault->index, fault->length};
            return;
        }
        // The window ends inside a sequence that began well.
        m_carry.assign(m_window.begin() + static_cast<std::ptrdiff_t>(fault->index), m_window.end());
        m_base += fault->index;
    }

    [[nodiscard]] std::optional<std::string> finish() const {
        if (m_fault) return hvlib::utf8::describe(*m_fault);
        if (!m_carry.empty()) return hvlib::utf8::describe(hvlib::utf8::Fault{m_base, std::nullopt});
        return std::nullopt;
    }
    [[nodiscard]] bool failed() const { return m_fault.has_value(); }

  private:
    std::vector<std::uint8_t> m_window;
    std::vector<std::uint8_t> m_carry;
    std::size_t m_base = 0;
    std::optional<hvlib::utf8::Fault> m_fault;
};

// The detail string of a list envelope in the server's compact form, its JSON
// escapes undone and its bytes handed to the Base64 decoder. Anything the
// plain form does not cover (a fault in the string, members after it) is
// judged by the envelope reader itself, on a text of the same shape. The part
// of the string already read is kept up to a limit for that; past it, plain
// letters of the same length stand in, so that a fault far into a huge list
// reads the same but for the echo of the string in the reader's text.
class DetailStream {
  public:
    explicit DetailStream(Base64Stream& base64) : m_base64(base64) {}

    void feed(Bytes bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (m_state == State::Text) {
                // A run of plain characters goes on at once.
                const std::size_t run = plain_run(bytes.subspan(i));
                if (run > 0) {
                    const Bytes plain = bytes.subspan(i, run);
                    m_decoded.insert(m_decoded.end(), plain.begin(), plain.end());
                    keep_plain(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
                    m_plain += run;
                    if (m_decoded.size() >= 4096) pass_on();
                    i += run;
                    if (i == bytes.size()) break;
                }
            }
            const std::uint8_t c = bytes[i];
            switch (m_state) {
            case State::Text:
                if (c == '"') {
                    m_state = State::After;
                } else if (c == '\\') {
                    m_escape.assign(1, static_cast<char>(c));
                    m_state = State::Escape;
                } else if (c < 0x20) {
                    broken(bytes.subspan(i));
                    return;
                } else {
                    m_decoded.push_back(c);
                    keep_raw(std::string_view(reinterpret_cast<const char*>(&c), 1));
                    ++m_plain;
                }
                break;
            case State::Escape:
                m_escape.push_back(static_cast<char>(c));
                if (!escape(c)) {
                    broken(bytes.subspan(i + 1));
                    return;
                }
                break;
            case State::After:
                m_tail.push_back(static_cast<char>(c));
                break;
            case State::Broken:
                m_tail.push_back(static_cast<char>(c));
                break;
            }
            if (m_decoded.size() >= 4096) pass_on();
        }
        pass_on();
    }

    // Nothing when the envelope is sound; its reader's fault otherwise.
    [[nodiscard]] std::optional<hvlib::HvError> finish() {
        pass_on();
        if (m_state == State::After && plain_end(m_tail)) return std::nullopt;
        std::string shape(list_prefix);
        shape += m_raw;
        shape.append(m_plain - m_raw.size(), 'A');
        if (m_state == State::Escape) shape += m_escape;
        if (m_state == State::After) shape += '"';
        shape += m_tail;
        auto envelope = hvlib::proto::parse_hv_msg(shape);
        if (!envelope) return envelope.error();
        // A sound envelope with more members: the detail read is the one.
        if (m_state == State::After) return std::nullopt;
        return hvlib::HvError("cannot read the envelope of the file list");
    }

  private:
    enum class State { Text, Escape, After, Broken };

    // How many bytes at the front are plain characters of the string: neither
    // its end, nor an escape, nor a control character.
    static std::size_t plain_run(Bytes bytes) {
        std::size_t n = 0;
        while (n < bytes.size() && bytes[n] != '"' && bytes[n] != '\\' && bytes[n] >= 0x20)
            ++n;
        return n;
    }

    static bool plain_end(std::string_view tail) {
        const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        std::size_t i = 0;
        while (i < tail.size() && is_space(tail[i]))
            ++i;
        if (i == tail.size() || tail[i] != '}') return false;
        for (++i; i < tail.size(); ++i) {
            if (!is_space(tail[i])) return false;
        }
        return true;
    }

    static int hex_value(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits at `at` of the escape text.
    std::optional<std::uint32_t> hex4(std::size_t at) const {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int v = hex_value(m_escape[at + k]);
            if (v < 0) return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(v);
        }
        return value;
    }

    void put_utf8(std::uint32_t cp) {
        char bytes[4];
        const std::size_t size = hvlib::utf8::encode(cp, bytes);
        m_decoded.insert(m_decoded.end(), bytes, bytes + size);
    }

    // Takes the escape's latest byte; false when the escape is not sound.
    bool escape(std::uint8_t c) {
        const std::size_t n = m_escape.size();
        if (n == 2) {
            static constexpr std::string_view simple = "\"\\/bfnrt";
            static constexpr std::string_view meaning = "\"\\/\b\f\n\r\t";
            if (c == 'u') return true;
            const auto k = simple.find(static_cast<char>(c));
            if (k == std::string_view::npos) return false;
            done(static_cast<std::uint8_t>(meaning[k]));
            return true;
        }
        if (n < 6) return hex_value(static_cast<char>(c)) >= 0;
        if (n == 6) {
            const std::uint32_t cp = *hex4(2);
            if (cp >= 0xdc00 && cp <= 0xdfff) return false;
            if (cp < 0xd800 || cp > 0xdbff) {
                put_utf8(cp);
                finish_escape();
            }
            return true;
        }
        // The second half of a surrogate pair.
        if (n == 7) return c == '\\';
        if (n == 8) return c == 'u';
        if (n < 12) return hex_value(static_cast<char>(c)) >= 0;
        const std::uint32_t high = *hex4(2);
        const std::uint32_t low = *hex4(8);
        if (low < 0xdc00 || low > 0xdfff) return false;
        put_utf8(0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00));
        finish_escape();
        return true;
    }

    void done(std::uint8_t byte) {
        m_decoded.push_back(byte);
        finish_escape();
    }
    // Keeps the start of the string only: once a part did not fit, nothing
    // after it is kept either.
    void keep_raw(std::string_view raw) {
        if (m_raw_full) return;
        if (m_raw.size() + raw.size() > raw_limit) {
            m_raw_full = true;
            return;
        }
        m_raw += raw;
    }

    // keep_raw for plain characters, as if they came one by one: those that
    // still fit are kept.
    void keep_plain(std::string_view plain) {
        if (m_raw_full) return;
        const std::size_t room = raw_limit - m_raw.size();
        m_raw += plain.substr(0, room);
        if (plain.size() > room) m_raw_full = true;
    }

    void finish_escape() {
        keep_raw(m_escape);
        m_plain += m_escape.size();
        m_escape.clear();
        m_state = State::Text;
    }

    void broken(Bytes rest) {
        pass_on();
        m_tail = m_escape;
        m_escape.clear();
        m_tail.append(reinterpret_cast<const char*>(rest.data()), rest.size());
        m_state = State::Broken;
    }

    void pass_on() {
        if (m_decoded.empty()) return;
        m_base64.feed(m_decoded);
        m_decoded.clear();
    }

    Base64Stream& m_base64;
    State m_state = State::Text;
    std::vector<std::uint8_t> m_decoded;
    std::string m_escape;    // the escape read so far, from its backslash
    std::size_t m_plain = 0; // raw bytes of the string read and accepted
    std::string m_raw;       // the first of them, up to the limit
    bool m_raw_full = false;
    std::string m_tail;
    static constexpr std::size_t raw_limit = std::size_t{1} << 20;
};

// The sink of one received message: the list decoded on the way when the
// message begins with the list's envelope, otherwise the whole message kept
// for the envelope reader.
class ReplyWriter final : public hvlib::network::ChunkWriter {
  public:
    ReplyWriter() : m_records(m_list), m_base64(m_records), m_detail(m_base64) {}

    hvlib::Result<void> write(Bytes bytes) override {
        m_total += bytes.size();
        if (m_total > hvlib::network::max_message_size) return hvlib::fail("message too large.");
        m_utf8.feed(bytes);
        if (m_utf8.failed()) return {};
        if (m_mode == Mode::Head) {
            const std::size_t n = std::min(bytes.size(), list_prefix.size() - m_whole.size());
            m_whole.append(reinterpret_cast<const char*>(bytes.data()), n);
            bytes = bytes.subspan(n);
            if (!list_prefix.starts_with(m_whole)) {
                m_mode = Mode::Whole;
            } else if (m_whole.size() == list_prefix.size()) {
                m_mode = Mode::List;
                m_whole.clear();
            }
        }
        if (m_mode == Mode::Whole) m_whole.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (m_mode == Mode::List) m_detail.feed(bytes);
        return {};
    }
    hvlib::Result<void> flush() override { return {}; }

    hvlib::Result<ListPhaseReply> finish() {
        if (auto fault = m_utf8.finish()) return hvlib::fail(std::move(*fault));
        if (m_mode != Mode::List) {
            auto envelope = hvlib::proto::parse_hv_msg(m_whole);
            if (!envelope) return std::unexpected(envelope.error());
            return ListPhaseReply{std::move(*envelope), std::nullopt};
        }
        if (auto fault = m_detail.finish()) return std::unexpected(std::move(*fault));
        auto outcome = m_base64.finish();
        if (!outcome) return ListPhaseReply{std::nullopt, std::unexpected(outcome.error())};
        return ListPhaseReply{std::nullopt, std::move(m_list)};
    }

  private:
    enum class Mode { Head, Whole, List };

    Mode m_mode = Mode::Head;
    std::uint64_t m_total = 0;
    std::string m_whole;
    Utf8Stream m_utf8;
    SyncList m_list;
    RecordStream m_records;
    Base64Stream m_base64;
    DetailStream m_detail;
};

} // namespace

std::string_view SyncList::arc_file(std::size_t i) const {
    const Span& s = m_entries[i].arc;
    return std::string_view(m_text).substr(static_cast<std::size_t>(s.at), s.size);
}

std::string_view SyncList::cli_file(std::size_t i) const {
    const Span& s = m_entries[i].cli;
    return std::string_view(m_text).substr(static_cast<std::size_t>(s.at), s.size);
}

std::optional<std::int64_t> SyncList::version(std::size_t i) const {
    const Entry& e = m_entries[i];
    return e.has_version ? std::optional(e.version) : std::nullopt;
}

std::optional<std::int64_t> SyncList::local_mod_time(std::size_t i) const {
    const Entry& e = m_entries[i];
    return e.has_local_mod_time ? std::optional(e.local_mod_time) : std::nullopt;
}

std::optional<std::int64_t> SyncList::announced_size(std::size_t i) const {
    const Entry& e = m_entries[i];
    return e.has_size ? std::optional(e.size) : std::nullopt;
}

SyncList::Span SyncList::keep(std::string_view text) {
    const Span span{m_text.size(), static_cast<std::uint32_t>(text.size())};
    m_text.append(text);
    return span;
}

void SyncList::add(const hvlib::proto::SyncFile& file) {
    Entry e;
    e.file_id = file.file_id;
    e.has_version = file.version.has_value();
    e.version = file.version.value_or(0);
    e.has_local_mod_time = file.local_mod_time.has_value();
    e.local_mod_time = file.local_mod_time.value_or(0);
    e.has_size = file.size && *file.size;
    e.size = e.has_size ? **file.size : 0;
    e.has_contents = file.hash && *file.hash;
    e.arc = keep(file.arc_file);
    e.cli = keep(file.cli_file);
    m_entries.push_back(e);
}

void SyncList::set_cli_file(std::size_t i, std::string_view path) {
    if (path == cli_file(i)) return;
    m_entries[i].cli = keep(path);
}

hvlib::Result<SyncList> decode_sync_list(std::string_view base64_text) {
    SyncList list;
    RecordStream records(list);
    Base64Stream base64(records);
    base64.feed(Bytes(reinterpret_cast<const std::uint8_t*>(base64_text.data()), base64_text.size()));
    if (auto outcome = base64.finish(); !outcome) return std::unexpected(outcome.error());
    return list;
}

hvlib::Result<ListPhaseReply> recv_list_phase_reply(hvlib::platform::ByteStream& stream) {
    ReplyWriter writer;
    if (auto received = hvlib::network::recv_file(stream, writer, hvlib::network::message_mark); !received)
        return std::unexpected(received.error());
    return writer.finish();
}

} // namespace hvclib::sync
