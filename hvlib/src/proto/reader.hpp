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

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace hvlib::proto::json {

class Reader;

// Records and lists may be nested this deep, counting the outermost value.
inline constexpr std::size_t max_depth = 127;

// The memory the values read from a text may take at most, counted as the
// heap blocks of their texts and lists, a list's old block and its new one
// both while it grows: twice the text, and a little more for small texts whose
// values are naturally larger (a record of many absent fields). A text whose
// values would take more ("[\"\",\"\",...]", 3 bytes for each 32-byte text)
// fails with "reply too large to decode" instead of taking the memory.
[[nodiscard]] constexpr std::size_t decode_budget(std::size_t text_size) {
    return 2 * text_size + (std::size_t{4} << 20);
}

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
    // `append` adds an element to the list and gives its slot; false ends the
    // read (the list could not grow within the budget).
    bool push_list(void* list, bool (*append)(void* list, Reader& reader, Slot& slot));
    bool push_tuple(void* tuple, Slot (*element)(void* tuple, std::size_t index), std::size_t size);

    // A slot that drops whatever value it is given (members of no field).
    static Slot skip_slot();

    // Memory the values read so far take on the heap: `charge` fails the read
    // when the budget of the text would be exceeded, `release` gives back a
    // block that was let go.
    bool charge(std::size_t bytes);
    void release(std::size_t bytes);

    // The number of elements of the array that has just started, counted
    // from the text, when it lies at most `hinted_list_depth` deep: its list
    // is then given its whole block at once, neither twice the room it needs
    // nor an old block and a new one while it grows. Only a hint: none when
    // the text ends before the array does. (Deeper lists grow as they are
    // read, so that no text is counted over more than a few times.)
    static constexpr std::size_t hinted_list_depth = 3;
    [[nodiscard]] std::optional<std::size_t> list_length_hint() const;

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
    std::size_t m_budget = 0;
    std::size_t m_spent = 0;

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

// The heap block of a list that holds `capacity` elements.
template <class T> constexpr std::size_t list_block_size(std::size_t capacity) {
    if constexpr (std::is_same_v<T, bool>) return (capacity + 7) / 8;
    return capacity * sizeof(T);
}

// Makes room for one more element, growing the list by doubling, with the
// growth charged to the reader's budget before the memory is taken.
template <class T> bool make_room(std::vector<T>& items, Reader& reader) {
    if (items.size() < items.capacity()) return true;
    const std::size_t old_capacity = items.capacity();
    const std::size_t new_capacity = std::max<std::size_t>(4, 2 * old_capacity);
    // The old block is let go only once the elements have moved into the new.
    if (!reader.charge(list_block_size<T>(new_capacity))) return false;
    items.reserve(new_capacity);
    reader.release(list_block_size<T>(old_capacity));
    return true;
}

// std::vector<bool> has no element references, so its flags are appended
// as they are read.
template <> struct Codec<std::vector<bool>> {
    static bool read(std::vector<bool>& target, Reader& reader, Event& event);
};

// Gives a list the whole block its text asks for at once, charged first.
template <class T> bool reserve_from_text(std::vector<T>& items, Reader& reader) {
    const auto length = reader.list_length_hint();
    if (!length || *length == 0) return true;
    if (!reader.charge(list_block_size<T>(*length))) return false;
    items.reserve(*length);
    return true;
}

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
        if (!reserve_from_text(target, reader)) return false;
        return reader.push_list(&target, [](void* list, Reader& r, Slot& slot) {
            auto& items = *static_cast<std::vector<T>*>(list);
            if (!make_room(items, r)) return false;
            items.emplace_back();
            slot = make_slot(items.back());
            return true;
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
