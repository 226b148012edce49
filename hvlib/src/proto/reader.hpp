#pragma once

// Strict reading of the JSON texts that the server sends in reply details.
//
// A record is described once, as a table of its fields (see `Record<T>`);
// reading it in object form or array form, skipping unknown members, refusing
// duplicates, naming the first missing required field and checking integers
// strictly is the same code for every record. Lists (`std::vector`), optional
// values (`std::optional`, null for none), pairs (`std::pair`, a two-element
// array), texts, booleans and signed 64-bit integers compose freely.
//
// Failures are the display text of the reader's error: what was wrong, then
// " at line L column C".

#include "hvlib/src/error.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hvlib::proto::json {

class Reader;

// Records and lists may be nested this deep, counting the outermost value.
inline constexpr std::size_t max_depth = 127;

// One value-level event of the JSON text, as the reader hands it to the place
// the value is read into.
struct Event {
    enum class Kind { Null, Bool, Signed, Unsigned, Float, String, StartObject, StartArray };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t signed_value = 0;
    std::uint64_t unsigned_value = 0;
    std::string_view number_text; // Float only: the number as written
    std::string* text = nullptr;  // String only: decoded, may be moved from
};

// Where the next value goes: an object and the function that reads an event
// into it. A function that sees a StartObject or StartArray pushes a frame.
struct Slot {
    void* target = nullptr;
    bool (*read)(void* target, Reader& reader, Event& event) = nullptr;
};

// An open object or array that is being read. Members and elements are asked
// for one at a time; on_end runs at the closing brace or bracket.
class Frame {
  public:
    virtual ~Frame() = default;
    // A member name inside an object; frames of arrays never see one.
    virtual bool on_key(Reader& reader, std::string& name);
    // The slot for the next member value or array element.
    virtual bool next_value(Reader& reader, Slot& slot) = 0;
    virtual bool on_end(Reader& reader) = 0;
};

// The type-erased description of one field of a record.
struct FieldDef {
    std::string_view name;
    bool required = true;
    Slot (*slot)(void* record) = nullptr;
};

// The type-erased description of a record: its name (as in "struct Name")
// and its fields in declaration order.
struct RecordDef {
    std::string_view name;
    std::span<const FieldDef> fields;
};

// Specialise for every record that is read: `def` names the record and lists
// its fields, e.g.
//   template <> struct Record<IdPath> {
//       static constexpr FieldDef fields[] = {field<&IdPath::id>("id"), field<&IdPath::file>("file")};
//       static constexpr RecordDef def{"IdPath", fields};
//   };
template <class T> struct Record;

template <class T>
concept IsRecord = requires {
    { Record<T>::def } -> std::convertible_to<RecordDef>;
};

// How a value of type T is read from one event. Specialised below for the
// value types; a type with a Record specialisation is read as a record.
template <class T> struct Codec;

template <class T> Slot make_slot(T& target) {
    return Slot{&target, [](void* p, Reader& reader, Event& event) {
                    return Codec<T>::read(*static_cast<T*>(p), reader, event);
                }};
}

// Reads the whole text into the value the slot points to. Nothing but JSON
// white space may follow the value.
[[nodiscard]] Result<void> read_into(std::string_view text, Slot root);

// Reads the whole text as one T.
template <class T> [[nodiscard]] Result<T> read_json(std::string_view text) {
    T value{};
    if (auto done = read_into(text, make_slot(value)); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return value;
}

// The event-driven reader. Codecs and frames report faults through it; the
// position of the fault is added here.
class Reader {
  public:
    // Every fault ends the read; these record the message and return false so
    // that callers can `return reader.fail(...)`.
    bool fail(std::string message);
    // "invalid type: <what the event is>, expected <expected>"
    bool invalid_type(const Event& event, std::string_view expected);
    // "missing field `name`", "duplicate field `name`"
    bool missing_field(std::string_view name);
    bool duplicate_field(std::string_view name);
    // "invalid length N, expected <expected>"
    bool invalid_length(std::size_t read, std::string_view expected);

    // Opens a frame for an object or array; counts against the nesting limit.
    bool push(std::unique_ptr<Frame> frame);
    // Lets the whole object or array that has just started go by unread.
    void skip_container();

    // Frames of the common kinds.
    bool push_record_object(void* record, const RecordDef& def);
    bool push_record_array(void* record, const RecordDef& def);
    bool push_list(void* list, Slot (*append)(void* list));
    bool push_tuple(void* tuple, Slot (*element)(void* tuple, std::size_t index), std::size_t size);

    // A slot that drops whatever value it is given (members of no field).
    static Slot skip_slot();

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

  private:
    friend Result<void> read_into(std::string_view text, Slot root);
    friend class SaxHandler;
    Reader(std::string_view text, Slot root);

    std::string_view m_text;
    const char* m_cursor = nullptr; // one past the last byte the parser has taken
    bool m_in_number = false;
    Slot m_root;
    bool m_root_taken = false;
    bool m_root_done = false;
    std::size_t m_root_end = 0;
    std::size_t m_skip_depth = 0;
    std::vector<std::unique_ptr<Frame>> m_frames;
    std::optional<std::string> m_error;

    std::size_t offset() const;
    std::string at_position(std::size_t offset) const;
    bool take_slot(Slot& slot);
    bool deliver(Event& event);
    bool finish_value();
    bool close_container();
};

// Builds a FieldDef from a pointer to a data member. A field of type
// std::optional<...> is optional; every other field is required.
template <class T> inline constexpr bool is_optional_v = false;
template <class T> inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class M> struct MemberTraits;
template <class C, class T> struct MemberTraits<T C::*> {
    using Class = C;
    using Type = T;
};

template <auto Member> Slot member_slot(void* record) {
    using Traits = MemberTraits<decltype(Member)>;
    return make_slot(static_cast<typename Traits::Class*>(record)->*Member);
}

template <auto Member> constexpr FieldDef field(std::string_view name) {
    using Traits = MemberTraits<decltype(Member)>;
    return FieldDef{name, !is_optional_v<typename Traits::Type>, &member_slot<Member>};
}

// ---- value types ----

template <> struct Codec<std::int64_t> {
    static bool read(std::int64_t& target, Reader& reader, Event& event);
};

template <> struct Codec<std::string> {
    static bool read(std::string& target, Reader& reader, Event& event);
};

template <> struct Codec<bool> { static bool read(bool& target, Reader& reader, Event& event); };

// std::vector<bool> has no element references, so its flags are appended
// as they are read.
template <> struct Codec<std::vector<bool>> {
    static bool read(std::vector<bool>& target, Reader& reader, Event& event);
};

template <class T> struct Codec<std::optional<T>> {
    static bool read(std::optional<T>& target, Reader& reader, Event& event) {
        if (event.kind == Event::Kind::Null) {
            target.reset();
            return true;
        }
        target.emplace();
        return Codec<T>::read(*target, reader, event);
    }
};

template <class T> struct Codec<std::vector<T>> {
    static bool read(std::vector<T>& target, Reader& reader, Event& event) {
        if (event.kind != Event::Kind::StartArray) return reader.invalid_type(event, "a sequence");
        target.clear();
        return reader.push_list(&target, [](void* list) {
            auto& items = *static_cast<std::vector<T>*>(list);
            items.emplace_back();
            return make_slot(items.back());
        });
    }
};

template <class A, class B> struct Codec<std::pair<A, B>> {
    static bool read(std::pair<A, B>& target, Reader& reader, Event& event) {
        if (event.kind != Event::Kind::StartArray) return reader.invalid_type(event, "a tuple of size 2");
        return reader.push_tuple(
            &target,
            [](void* tuple, std::size_t index) {
                auto& pair = *static_cast<std::pair<A, B>*>(tuple);
                return index == 0 ? make_slot(pair.first) : make_slot(pair.second);
            },
            2);
    }
};

// "struct Name"
[[nodiscard]] std::string record_description(const RecordDef& def);

template <IsRecord T> struct Codec<T> {
    static bool read(T& target, Reader& reader, Event& event) {
        const RecordDef& def = Record<T>::def;
        if (event.kind == Event::Kind::StartObject) return reader.push_record_object(&target, def);
        if (event.kind == Event::Kind::StartArray) return reader.push_record_array(&target, def);
        return reader.invalid_type(event, record_description(def));
    }
};

} // namespace hvlib::proto::json
