/*
 * Turns a JSON text into C++ values by driving nlohmann's SAX parser with a handler that passes
 * each event to a Reader. The Reader keeps a stack of frames, one per open object or array being
 * read, and asks the top frame, or at the top level the root slot, for the slot that reads the
 * next value. A slot that meets an opening bracket pushes a frame or starts skipping, and the
 * matching closing bracket lets the frame check what it got before it is popped. Only the first
 * fault is kept, with a line and column taken from how far the counting iterator has read. The
 * string codec charges a byte budget for the decoded text it stores.
 */
#include "hvlib/src/proto/reader.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

namespace hvlib::proto::json {

namespace {

// Iterates over the text for the JSON parser and publishes how far the parser
// has read, so that faults found by the record code get a position too.
class CountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The end iterator carries no published pointer, so only the begin iterator reports progress.
    CountingIterator() = default;
    // published points at the Reader's cursor, which then holds the position just past the last
    // character the parser has taken.
    CountingIterator(const char* at, const char** published) : m_at(at), m_published(published) {}

    reference operator*() const { return *m_at; }
    // Publishing after each step makes the cursor a count of characters consumed, so a fault found
    // by a codec in the middle of the text is placed where the parser stood.
    CountingIterator& operator++() {
        ++m_at;
        if (m_published != nullptr) *m_published = m_at;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    // Only the position is compared, so the begin iterator equals the end one once it has passed
    // the last byte.
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.m_at == b.m_at; }

  private:
    const char* m_at = nullptr;
    const char** m_published = nullptr;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string quoted_for_message(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string describe(const Event& event) {
    using Kind = Event::Kind;
    switch (event.kind) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return event.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Signed:
        // The parser reports non-negative integers as unsigned, so a signed zero can only have
        // been written as -0.
        return event.signed_value == 0 ? std::string("integer `-0`")
                                       : "integer `" + std::to_string(event.signed_value) + "`";
    case Kind::Unsigned:
        return "integer `" + std::to_string(event.unsigned_value) + "`";
    case Kind::Float:
        // The number's own text is shown, so 1e5 appears as written rather than as a reformatted
        // double.
        return "floating point `" + std::string(event.number_text) + "`";
    case Kind::String:
        // A string event without text is described as the empty string.
        return "string " + quoted_for_message(event.text != nullptr ? *event.text : "");
    case Kind::StartObject:
        return "map";
    case Kind::StartArray:
        return "sequence";
    }
    return "value";
}

// An object read as a record: fields by name in any order.
class RecordObjectFrame final : public Frame {
  public:
    RecordObjectFrame(void* record, const RecordDef& def)
        : m_record(record), m_def(def), m_given(def.fields.size(), false) {}

    // Fields are found by a linear search of the table. A name seen twice fails as a duplicate
    // field. An unknown name is not a fault: its value goes to the skip slot, which drops a scalar
    // and skips a nested container whole.
    bool on_key(Reader& reader, std::string& name) override {
        for (std::size_t i = 0; i < m_def.fields.size(); ++i) {
            const FieldDef& field = m_def.fields[i];
            if (field.name != name) continue;
            if (m_given[i]) return reader.duplicate_field(field.name);
            m_given[i] = true;
            m_next = field.slot(m_record);
            return true;
        }
        m_next = Reader::skip_slot();
        return true;
    }

    // The value after a key goes to the slot that on_key chose for that key.
    bool next_value(Reader&, Slot& slot) override {
        slot = m_next;
        return true;
    }

    // Checked at the closing brace: the first required field in table order that never appeared
    // fails as a missing field.
    bool on_end(Reader& reader) override {
        for (std::size_t i = 0; i < m_def.fields.size(); ++i) {
            if (m_def.fields[i].required && !m_given[i]) return reader.missing_field(m_def.fields[i].name);
        }
        return true;
    }

  private:
    void* m_record;
    const RecordDef& m_def;
    std::vector<bool> m_given;
    Slot m_next;
};

// An array read as a record: one element per field, in field order.
class RecordArrayFrame final : public Frame {
  public:
    // m_read counts the elements taken so far and is also the index of the next field to fill.
    RecordArrayFrame(void* record, const RecordDef& def) : m_record(record), m_def(def) {}

    bool next_value(Reader& reader, Slot& slot) override {
        // An element after the last field fails as soon as it arrives. For example, three elements
        // for a record of two fields give "invalid length: more than 2 elements, expected struct X
        // with 2 elements".
        if (m_read == m_def.fields.size()) {
            return reader.fail("invalid length: more than " + std::to_string(m_read) +
                               " elements, expected " + count_text());
        }
        slot = m_def.fields[m_read++].slot(m_record);
        return true;
    }

    bool on_end(Reader& reader) override {
        // Too few elements fail only at the closing bracket, naming how many were read.
        if (m_read < m_def.fields.size()) return reader.invalid_length(m_read, count_text());
        return true;
    }

  private:
    void* m_record;
    const RecordDef& m_def;
    std::size_t m_read = 0;

    std::string count_text() const {
        return record_description(m_def) + " with " + std::to_string(m_def.fields.size()) + " elements";
    }
};

// Reads a JSON array into a container. The append callback grows the container and gives the slot
// for each next element, so the callback decides how elements are stored.
class ListFrame final : public Frame {
  public:
    using Append = bool (*)(void* list, Reader& reader, Slot& slot);
    ListFrame(void* list, Append append) : m_list(list), m_append(append) {}

    bool next_value(Reader& reader, Slot& slot) override { return m_append(m_list, reader, slot); }
    // Any number of elements is accepted, none included.
    bool on_end(Reader&) override { return true; }

  private:
    void* m_list;
    Append m_append;
};

// Works like RecordArrayFrame for a fixed number of positions, where element gives the slot of
// position i.
class TupleFrame final : public Frame {
  public:
    TupleFrame(void* tuple, Slot (*element)(void*, std::size_t), std::size_t size)
        : m_tuple(tuple), m_element(element), m_size(size) {}

    bool next_value(Reader& reader, Slot& slot) override {
        // The element after the last position fails at once; missing elements fail in on_end.
        if (m_read == m_size) {
            return reader.fail("invalid length: more than " + std::to_string(m_size) +
                               " elements, expected " + expected());
        }
        slot = m_element(m_tuple, m_read++);
        return true;
    }
    bool on_end(Reader& reader) override {
        if (m_read < m_size) return reader.invalid_length(m_read, expected());
        return true;
    }

  private:
    void* m_tuple;
    Slot (*m_element)(void*, std::size_t);
    std::size_t m_size;
    std::size_t m_read = 0;

    std::string expected() const { return "a tuple of size " + std::to_string(m_size); }
};

} // namespace

// Receives the JSON parser's events and routes them to slots and frames.
class SaxHandler {
  public:
    // The handler works directly on the Reader's cursor, error, skip depth, frame stack and root
    // state.
    explicit SaxHandler(Reader& reader) : m_reader(reader) {}

    // Each value event builds an Event on the stack and hands it to Reader::deliver; the returned
    // bool tells the parser whether to go on.
    bool null() {
        Event event;
        event.kind = Event::Kind::Null;
        return m_reader.deliver(event);
    }
    bool boolean(bool value) {
        Event event;
        event.kind = Event::Kind::Bool;
        event.boolean = value;
        return m_reader.deliver(event);
    }
    bool number_integer(std::int64_t value) {
        Event event;
        event.kind = Event::Kind::Signed;
        event.signed_value = value;
        return number(event);
    }
    bool number_unsigned(std::uint64_t value) {
        Event event;
        event.kind = Event::Kind::Unsigned;
        event.unsigned_value = value;
        return number(event);
    }
    // The double is dropped and only the text is kept; the int64 codec inspects that text to tell
    // an integer too large for 64 bits from a fraction.
    bool number_float(double, const std::string& text) {
        Event event;
        event.kind = Event::Kind::Float;
        event.number_text = text;
        return number(event);
    }
    // The event points at the parser's own string, so a codec may move out of it instead of
    // copying it.
    bool string(std::string& value) {
        Event event;
        event.kind = Event::Kind::String;
        event.text = &value;
        return m_reader.deliver(event);
    }
    // Any binary value that reaches the handler fails.
    bool binary(nlohmann::json::binary_t&) { return m_reader.fail("unexpected binary value"); }
    bool start_object(std::size_t) {
        Event event;
        event.kind = Event::Kind::StartObject;
        return m_reader.deliver(event);
    }
    bool start_array(std::size_t) {
        Event event;
        event.kind = Event::Kind::StartArray;
        return m_reader.deliver(event);
    }
    // While skipping, keys belong to the skipped container and are ignored. Otherwise the top
    // frame gets the key, and the default Frame::on_key fails for frames that take none.
    bool key(std::string& name) {
        if (m_reader.m_skip_depth > 0) return true;
        return m_reader.m_frames.back()->on_key(m_reader, name);
    }
    bool end_object() { return m_reader.close_container(); }
    bool end_array() { return m_reader.close_container(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& error) {
        // The first fault wins, so a message already set by a codec or frame stands.
        if (m_reader.m_error) return false;
        std::string message;
        // The parser counts the end of the input as one more character read.
        std::size_t offset = std::min(position, m_reader.m_text.size());
        // Once the root value is complete, any parse error can only concern text after it. For "{}
        // x", m_root_end is 2, the first character that is not space is at 3, and the increment
        // gives 4, the 1-based column of x, which matches how other faults count.
        if (m_reader.m_root_done) {
            // Point at the first character after the value and its white space.
            message = "trailing characters";
            offset = m_reader.m_text.find_first_not_of(" \t\r\n", m_reader.m_root_end);
            if (offset == std::string_view::npos)
                offset = m_reader.m_text.size();
            else
                ++offset;
        } else {
            // The parser's message reads "[json.exception...] parse error at
            // line L, column C: <what>"; keep <what> and give the position in
            // the same form as every other fault.
            std::string_view what = error.what();
            if (auto column = what.find("column "); column != std::string_view::npos) {
                if (auto colon = what.find(": ", column); colon != std::string_view::npos) {
                    what.remove_prefix(colon + 2);
                }
            } else if (what.starts_with("[json.exception.")) {
                // Faults without a position ("number overflow parsing '1e400'")
                // lose only the library's own tag.
                if (auto tag_end = what.find("] "); tag_end != std::string_view::npos) {
                    what.remove_prefix(tag_end + 2);
                }
            }
            message = std::string(what);
        }
        // The position is appended in the same " at line L column C" form that fail uses.
        m_reader.m_error = message + m_reader.at_position(offset);
        return false;
    }

  private:
    Reader& m_reader;

    // While a number is delivered, offset() takes back the one character the parser read past the
    // number's end.
    bool number(Event& event) {
        m_reader.m_in_number = true;
        bool ok = m_reader.deliver(event);
        m_reader.m_in_number = false;
        return ok;
    }
};

// The default for frames that take no member names.
bool Frame::on_key(Reader& reader, std::string&) {
    return reader.fail("unexpected member name");
}

// The cursor starts at the first character, and the budget is derived from the text length alone.
Reader::Reader(std::string_view text, Slot root)
    : m_text(text), m_cursor(text.data()), m_root(root), m_budget(decode_budget(text.size())) {}

Reader::~Reader() = default;

std::size_t Reader::offset() const {
    auto consumed = static_cast<std::size_t>(m_cursor - m_text.data());
    // A number is only known to have ended once the character after it has
    // been read; that character is not part of the number. Only at the end of
    // the text may nothing have been read after it.
    if (m_in_number && consumed > 0 && (consumed < m_text.size() || !is_digit(m_text[consumed - 1]))) {
        --consumed;
    }
    return consumed;
}

// Lines are counted from 1 by the newlines before offset. The column is the number of characters
// on that line before offset, which for a count of consumed characters is the 1-based column of
// the last one read.
std::string Reader::at_position(std::size_t offset) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (m_text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

bool Reader::fail(std::string message) {
    // Only the first fault is recorded; the false return stops the parser, and any later call
    // leaves the message unchanged.
    if (!m_error) m_error = std::move(message) + at_position(offset());
    return false;
}

bool Reader::invalid_type(const Event& event, std::string_view expected) {
    return fail("invalid type: " + describe(event) + ", expected " + std::string(expected));
}

bool Reader::missing_field(std::string_view name) {
    return fail("missing field `" + std::string(name) + "`");
}

bool Reader::duplicate_field(std::string_view name) {
    return fail("duplicate field `" + std::string(name) + "`");
}

bool Reader::invalid_length(std::size_t read, std::string_view expected) {
    return fail("invalid length " + std::to_string(read) + ", expected " + std::string(expected));
}

bool Reader::push(std::unique_ptr<Frame> frame) {
    // The limit bounds the frame stack only. Skipped containers are counted in m_skip_depth and
    // use no frames, so they are not limited.
    if (m_frames.size() >= max_depth) return fail("recursion limit exceeded");
    m_frames.push_back(std::move(frame));
    return true;
}

void Reader::skip_container() {
    // Marks the container just opened as skipped. deliver counts nested openings, and
    // close_container counts down until the value ends at 0.
    m_skip_depth = 1;
}

bool Reader::push_record_object(void* record, const RecordDef& def) {
    return push(std::make_unique<RecordObjectFrame>(record, def));
}

bool Reader::push_record_array(void* record, const RecordDef& def) {
    return push(std::make_unique<RecordArrayFrame>(record, def));
}

bool Reader::push_list(void* list, bool (*append)(void* list, Reader& reader, Slot& slot)) {
    return push(std::make_unique<ListFrame>(list, append));
}

bool Reader::push_tuple(void* tuple, Slot (*element)(void*, std::size_t), std::size_t size) {
    return push(std::make_unique<TupleFrame>(tuple, element, size));
}

bool Reader::charge(std::size_t bytes) {
    // Compared with what is left so that m_spent + bytes cannot overflow. m_spent never exceeds
    // m_budget, because only amounts that fit are added.
    if (bytes > m_budget - m_spent) {
        return fail("reply too large to decode: its values would take more than " + std::to_string(m_budget) +
                    " bytes");
    }
    m_spent += bytes;
    return true;
}

void Reader::release(std::size_t bytes) {
    // Gives back at most what was spent, so releasing more than was charged leaves 0 instead of
    // wrapping.
    m_spent -= std::min(m_spent, bytes);
}

std::optional<std::size_t> Reader::list_length_hint() const {
    const std::size_t start = offset();
    // Guesses the element count of the array whose bracket was just read. There is no hint when
    // the frame stack is already hinted_list_depth deep, when the character before the offset is
    // not an opening bracket, or when the text ends before the matching close.
    if (m_frames.size() >= hinted_list_depth || start == 0 || m_text[start - 1] != '[') return std::nullopt;
    std::size_t depth = 0;
    std::size_t commas = 0;
    bool any = false;
    // Only commas at depth 0 separate elements, so [1,[2,3],{"a":4}] gives two such commas and
    // thus 3, while [ ] gives 0 because no value was seen. Brackets inside strings are passed
    // over, since each string is scanned through to its closing quotation mark.
    for (std::size_t i = start; i < m_text.size(); ++i) {
        const char c = m_text[i];
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            break;
        case '"':
            // To the closing quotation mark; an escaped one does not close.
            for (++i; i < m_text.size() && m_text[i] != '"'; ++i) {
                // A backslash jumps over the character after it, so an escaped quotation mark does
                // not end the string.
                if (m_text[i] == '\\') ++i;
            }
            any = true;
            break;
        case '[':
        case '{':
            ++depth;
            any = true;
            break;
        case ']':
        case '}':
            if (depth == 0) return any ? commas + 1 : 0;
            --depth;
            break;
        case ',':
            if (depth == 0) ++commas;
            break;
        default:
            any = true;
        }
    }
    return std::nullopt;
}

Slot Reader::skip_slot() {
    // Serves a value that no field wants: a scalar is dropped, and a container is skipped with
    // everything in it. The target is null because nothing is stored.
    return Slot{nullptr, [](void*, Reader& reader, Event& event) {
                    if (event.kind == Event::Kind::StartObject || event.kind == Event::Kind::StartArray) {
                        reader.skip_container();
                    }
                    return true;
                }};
}

// The top-level value takes the root slot once; any later top-level value fails as trailing
// characters.
bool Reader::take_slot(Slot& slot) {
    if (m_frames.empty()) {
        if (m_root_taken) return fail("trailing characters");
        m_root_taken = true;
        slot = m_root;
        return true;
    }
    return m_frames.back()->next_value(*this, slot);
}

bool Reader::deliver(Event& event) {
    const bool opens = event.kind == Event::Kind::StartObject || event.kind == Event::Kind::StartArray;
    // While skipping, only openings are counted, to keep the depth that close_container counts
    // down.
    if (m_skip_depth > 0) {
        if (opens) ++m_skip_depth;
        return true;
    }
    Slot slot;
    if (!take_slot(slot)) return false;
    const std::size_t frames_before = m_frames.size();
    if (!slot.read(slot.target, *this, event)) return false;
    if (opens) {
        // The value goes on until its closing bracket, read by the frame just
        // pushed, or skipped.
        if (m_frames.size() == frames_before && m_skip_depth == 0) {
            return fail("internal error: container without a frame");
        }
        return true;
    }
    // A scalar is complete at once.
    return finish_value();
}

bool Reader::finish_value() {
    // When the finished value was the root, its end is kept so that a later parse error can point
    // at the trailing characters.
    if (m_frames.empty()) {
        m_root_done = true;
        m_root_end = offset();
    }
    return true;
}

bool Reader::close_container() {
    // A skipped container ends only when the skip depth falls to 0. Otherwise the top frame checks
    // that its value is complete before it is popped, and the container then counts as one
    // finished value.
    if (m_skip_depth > 0) {
        if (--m_skip_depth > 0) return true;
        return finish_value();
    }
    if (!m_frames.back()->on_end(*this)) return false;
    m_frames.pop_back();
    return finish_value();
}

std::string record_description(const RecordDef& def) {
    return "struct " + std::string(def.name);
}

// Parses the whole text into root. A fault recorded by the reader comes first. A parse that
// stopped, or ended without a complete root value, is reported as unexpected end of input at the
// end of the text. An exception thrown by the parser or a codec becomes a failed Result instead of
// escaping.
Result<void> read_into(std::string_view text, Slot root) {
    try {
        Reader reader(text, root);
        SaxHandler handler(reader);
        const char* begin = text.data();
        const char* end = begin + text.size();
        // The begin iterator publishes into reader.m_cursor, which is how offset() learns how far
        // the parser has read.
        bool ok = nlohmann::json::sax_parse(CountingIterator(begin, &reader.m_cursor),
                                            CountingIterator(end, nullptr), &handler);
        if (reader.m_error) return fail(std::move(*reader.m_error));
        if (!ok || !reader.m_root_done)
            return fail("unexpected end of input" + reader.at_position(text.size()));
        return {};
    } catch (const std::exception& e) {
        return fail(std::string("cannot read the JSON text: ") + e.what());
    }
}

// ---- value types ----

bool Codec<std::int64_t>::read(std::int64_t& target, Reader& reader, Event& event) {
    switch (event.kind) {
    case Event::Kind::Signed:
        // Negative numbers arrive here; the only one that reads as 0 is "-0".
        if (event.signed_value == 0) return reader.fail("invalid number `-0`, expected i64");
        target = event.signed_value;
        return true;
    case Event::Kind::Unsigned:
        // Values from 2^63 upward do not fit.
        if (event.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return reader.fail("number out of range");
        }
        target = static_cast<std::int64_t>(event.unsigned_value);
        return true;
    case Event::Kind::Float:
        // Integers beyond 64 bits arrive as floating point, written without
        // fraction or exponent.
        if (event.number_text.find_first_of(".eE") == std::string_view::npos) {
            return reader.fail("number out of range");
        }
        return reader.invalid_type(event, "i64");
    default:
        return reader.invalid_type(event, "i64");
    }
}

bool Codec<std::string>::read(std::string& target, Reader& reader, Event& event) {
    if (event.kind != Event::Kind::String) return reader.invalid_type(event, "a string");
    std::string& text = *event.text;
    // Strings that fit in a default string's inline buffer are copied and not charged to the
    // budget.
    const std::size_t inline_capacity = std::string().capacity();
    if (text.size() <= inline_capacity) {
        target.assign(text);
        return true;
    }
    // The parser's buffer grew by doubling: a text that wastes much of it is
    // copied into a block of its own size, and the buffer serves the next one.
    const bool tight = text.capacity() - text.size() <= text.size() / 8;
    const std::size_t block = (tight ? text.capacity() : text.size()) + 1;
    if (!reader.charge(block)) return false;
    if (tight) {
        target = std::move(text);
    } else {
        target.assign(text);
    }
    return true;
}

bool Codec<bool>::read(bool& target, Reader& reader, Event& event) {
    if (event.kind != Event::Kind::Bool) return reader.invalid_type(event, "a boolean");
    target = event.boolean;
    return true;
}

// The elements of a std::vector<bool> cannot be addressed, so each slot targets the whole vector:
// it reads one boolean and appends it.
bool Codec<std::vector<bool>>::read(std::vector<bool>& target, Reader& reader, Event& event) {
    if (event.kind != Event::Kind::StartArray) return reader.invalid_type(event, "a sequence");
    // Clearing first makes an array replace the earlier contents instead of adding to them.
    target.clear();
    if (!reserve_from_text(target, reader)) return false;
    return reader.push_list(&target, [](void* list, Reader& list_reader, Slot& slot) {
        if (!make_room(*static_cast<std::vector<bool>*>(list), list_reader)) return false;
        slot = Slot{list, [](void* flags, Reader& r, Event& e) {
                        bool flag = false;
                        if (!Codec<bool>::read(flag, r, e)) return false;
                        static_cast<std::vector<bool>*>(flags)->push_back(flag);
                        return true;
                    }};
        return true;
    });
}

} // namespace hvlib::proto::json
