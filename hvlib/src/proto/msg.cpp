#include "hvlib/src/proto/msg.hpp"

#include "hvlib/src/proto/reader.hpp"
#include "hvlib/src/quoted_string.hpp"
#include "hvlib/src/utf8.hpp"

#include <array>
#include <memory>

namespace hvlib::proto {

namespace {

struct FlagName {
    MsgFlag flag;
    std::string_view name;
};

// In declaration order; the order of the list in "unknown variant" texts.
constexpr std::array<FlagName, 12> flag_names{{
    {MsgFlag::Close, "Close"},
    {MsgFlag::Debug, "Debug"},
    {MsgFlag::Ok, "Ok"},
    {MsgFlag::Error, "Error"},
    {MsgFlag::Info, "Info"},
    {MsgFlag::Warning, "Warning"},
    {MsgFlag::Recv, "Recv"},
    {MsgFlag::Send, "Send"},
    {MsgFlag::DialogOk, "DialogOk"},
    {MsgFlag::DialogError, "DialogError"},
    {MsgFlag::DialogInfo, "DialogInfo"},
    {MsgFlag::DialogWarning, "DialogWarning"},
}};

bool unknown_flag(json::Reader& reader, std::string_view name) {
    std::string message = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (std::size_t i = 0; i < flag_names.size(); ++i) {
        if (i > 0) message += ", ";
        message += "`" + std::string(flag_names[i].name) + "`";
    }
    return reader.fail(std::move(message));
}

// The value of a flag given as {"Name": null}: nothing but null.
struct Unit {};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits at `at`, when they are there.
std::optional<std::uint32_t> hex4(std::string_view text, std::size_t at) {
    if (text.size() < at + 4) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int digit = hex_digit(text[at + k]);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Undoes the escapes of the JSON string whose contents begin at `begin`,
// writing what they stand for at `out` when one is given. Gives the position
// after the closing quotation mark and the length of the contents, or none
// when the string is not sound. An escape never takes fewer bytes than it
// stands for, so writing into the text itself never overtakes the reading.
struct Unescaped {
    std::size_t end = 0;
    std::size_t size = 0;
};
std::optional<Unescaped> unescape(std::string_view text, std::size_t begin, char* out) {
    constexpr std::string_view simple = "\"\\/bfnrt";
    constexpr std::string_view meaning = "\"\\/\b\f\n\r\t";
    std::size_t read = begin;
    std::size_t size = 0;
    char scratch[4];
    auto put = [&](std::uint32_t cp) { size += utf8::encode(cp, out != nullptr ? out + size : scratch); };
    for (;;) {
        if (read >= text.size()) return std::nullopt;
        const char c = text[read];
        if (c == '"') return Unescaped{read + 1, size};
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        if (c != '\\') {
            if (out != nullptr) out[size] = c;
            ++size;
            ++read;
            continue;
        }
        if (read + 1 >= text.size()) return std::nullopt;
        const char kind = text[read + 1];
        if (const auto k = simple.find(kind); k != std::string_view::npos) {
            if (out != nullptr) out[size] = meaning[k];
            ++size;
            read += 2;
            continue;
        }
        if (kind != 'u') return std::nullopt;
        const auto high = hex4(text, read + 2);
        if (!high || (*high >= 0xdc00 && *high <= 0xdfff)) return std::nullopt;
        if (*high < 0xd800 || *high > 0xdbff) {
            put(*high);
            read += 6;
            continue;
        }
        if (text.substr(read + 6, 2) != "\\u") return std::nullopt;
        const auto low = hex4(text, read + 8);
        if (!low || *low < 0xdc00 || *low > 0xdfff) return std::nullopt;
        put(0x10000 + ((*high - 0xd800) << 10) + (*low - 0xdc00));
        read += 12;
    }
}

// The envelope in the compact form the writer makes, {"mf":"Name","detail":
// "..."} with nothing but white space after it, its detail unescaped in place
// and moved to the front of the text. None, with the text unchanged, for any
// other shape and for any fault, which the full reader then describes. The
// text must be UTF-8.
std::optional<HvMsg> read_compact(std::string& text) {
    constexpr std::string_view flag_start = R"({"mf":")";
    constexpr std::string_view detail_start = R"(","detail":")";
    const std::string_view view(text);
    if (!view.starts_with(flag_start)) return std::nullopt;
    const std::size_t name_end = view.find('"', flag_start.size());
    if (name_end == std::string_view::npos) return std::nullopt;
    const auto flag = msg_flag_from_name(view.substr(flag_start.size(), name_end - flag_start.size()));
    if (!flag || view.substr(name_end, detail_start.size()) != detail_start) return std::nullopt;

    const std::size_t begin = name_end + detail_start.size();
    const auto detail = unescape(view, begin, nullptr);
    if (!detail || detail->end >= view.size() || view[detail->end] != '}') return std::nullopt;
    for (std::size_t i = detail->end + 1; i < view.size(); ++i) {
        if (!is_json_space(view[i])) return std::nullopt;
    }
    // Sound: now the contents are written over the escaped text.
    (void)unescape(view, begin, text.data() + begin);
    text.resize(begin + detail->size);
    text.erase(0, begin);
    return HvMsg{*flag, std::move(text)};
}

} // namespace

std::string_view msg_flag_name(MsgFlag flag) {
    for (const auto& entry : flag_names) {
        if (entry.flag == flag) return entry.name;
    }
    return {};
}

std::optional<MsgFlag> msg_flag_from_name(std::string_view name) {
    for (const auto& entry : flag_names) {
        if (entry.name == name) return entry.flag;
    }
    return std::nullopt;
}

} // namespace hvlib::proto

namespace hvlib::proto::json {

template <> struct Codec<Unit> {
    static bool read(Unit&, Reader& reader, Event& event) {
        if (event.kind != Event::Kind::Null) return reader.invalid_type(event, "unit");
        return true;
    }
};

namespace {

// A flag written as an object whose only member is the flag's name.
class FlagObjectFrame final : public Frame {
  public:
    explicit FlagObjectFrame(MsgFlag& target) : m_target(target) {}

    bool on_key(Reader& reader, std::string& name) override {
        if (m_named)
            return reader.fail("invalid type: map with more than one member, expected variant identifier");
        auto flag = msg_flag_from_name(name);
        if (!flag) return unknown_flag(reader, name);
        m_target = *flag;
        m_named = true;
        return true;
    }
    bool next_value(Reader&, Slot& slot) override {
        slot = make_slot(m_unit);
        return true;
    }
    bool on_end(Reader& reader) override {
        if (!m_named) return reader.fail("invalid type: empty map, expected variant identifier");
        return true;
    }

  private:
    MsgFlag& m_target;
    bool m_named = false;
    Unit m_unit;
};

} // namespace

template <> struct Codec<MsgFlag> {
    static bool read(MsgFlag& target, Reader& reader, Event& event) {
        if (event.kind == Event::Kind::String) {
            auto flag = msg_flag_from_name(*event.text);
            if (!flag) return unknown_flag(reader, *event.text);
            target = *flag;
            return true;
        }
        if (event.kind == Event::Kind::StartObject)
            return reader.push(std::make_unique<FlagObjectFrame>(target));
        return reader.invalid_type(event, "variant identifier");
    }
};

template <> struct Record<HvMsg> {
    static constexpr FieldDef fields[] = {field<&HvMsg::mf>("mf"), field<&HvMsg::detail>("detail")};
    static constexpr RecordDef def{"HvMsg", fields};
};

} // namespace hvlib::proto::json

namespace hvlib::proto {

void append_json_string(std::string& out, std::string_view text) {
    append_quoted_string(out, text, json_quoted);
}

std::string write_hv_msg(const HvMsg& msg) {
    std::string out;
    out.reserve(128);
    out += "{\"mf\":\"";
    out += msg_flag_name(msg.mf);
    out += "\",\"detail\":";
    append_json_string(out, msg.detail);
    out += '}';
    return out;
}

Result<HvMsg> parse_hv_msg(std::string_view text) {
    return json::read_json<HvMsg>(text);
}

Result<HvMsg> parse_owned_hv_msg(std::string text) {
    if (!utf8::first_fault(text)) {
        if (auto msg = read_compact(text)) return std::move(*msg);
    }
    return parse_hv_msg(text);
}

} // namespace hvlib::proto
