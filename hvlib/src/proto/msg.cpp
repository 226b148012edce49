#include "hvlib/src/proto/msg.hpp"

#include "hvlib/src/proto/reader.hpp"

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
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0x0f];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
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

} // namespace hvlib::proto
