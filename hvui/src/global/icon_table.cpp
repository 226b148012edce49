/*
 * Decodes the built-in icon table from its byte encoding and serves icons by name. RecordReader
 * walks the bytes once, handing out little-endian integers and raw slices and failing on any read
 * past the end. read_element reads one image with it, and decode_icon_table loops over the
 * entries. load_icon_table decodes the built-in bytes once in a function-local static, and icon
 * looks names up in that table.
 */
#include "hvui/src/global/icon_table.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <type_traits>

namespace hvui::global {

namespace {

// Reads the fixed-width little-endian record encoding front to back.
class RecordReader {
  public:
    explicit RecordReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool at_end() const { return m_pos == m_bytes.size(); }

    hvlib::Result<std::uint64_t> u64() { return little_endian<std::uint64_t>(); }
    hvlib::Result<std::int32_t> i32() { return little_endian<std::int32_t>(); }

    hvlib::Result<std::span<const std::uint8_t>> take(std::uint64_t count) {
        // Compared against the remaining size, so a huge count cannot overflow m_pos + count; a
        // failed take leaves the position where it was.
        if (count > m_bytes.size() - m_pos) return hvlib::fail("unexpected end of file");
        auto out = m_bytes.subspan(m_pos, static_cast<std::size_t>(count));
        m_pos += static_cast<std::size_t>(count);
        return out;
    }

  private:
    // Bytes are combined from the last one down, so the first byte read ends up lowest: bytes 01
    // 02 00 00 read as i32 give 513. Shifting in the unsigned type keeps the sign bit out of the
    // shifts; the final cast restores it.
    template <class T> hvlib::Result<T> little_endian() {
        auto raw = take(sizeof(T));
        if (!raw) return std::unexpected(raw.error());
        std::make_unsigned_t<T> value = 0;
        for (std::size_t i = sizeof(T); i-- > 0;)
            value = static_cast<std::make_unsigned_t<T>>((value << 8) | (*raw)[i]);
        return static_cast<T>(value);
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

hvlib::Result<PixbufElement> read_element(RecordReader& reader) {
    PixbufElement element;
    // The message gives how many of the element's five fields were read before the data ran out.
    auto fail_after = [](int fields) {
        return hvlib::fail("invalid length " + std::to_string(fields) +
                           ", expected struct PixbufElement with 5 elements");
    };
    auto count = reader.u64();
    // Data that stops exactly where an element should begin reports zero fields; any other short
    // read passes on the reader's own text.
    if (!count) return reader.at_end() ? fail_after(0) : std::unexpected(count.error());
    auto pixels = reader.take(*count);
    if (!pixels) return std::unexpected(pixels.error());
    element.pixels.assign(pixels->begin(), pixels->end());
    std::int32_t* fields[] = {&element.bits_per_sample, &element.width, &element.height, &element.rowstride};
    for (int i = 0; i < 4; ++i) {
        // Each integer checks for the end first, so a record cut off after the pixels, bits per
        // sample and width reports 3.
        if (reader.at_end()) return fail_after(1 + i);
        auto value = reader.i32();
        if (!value) return std::unexpected(value.error());
        *fields[i] = *value;
    }
    return element;
}

} // namespace

hvlib::Result<IconTable> decode_icon_table(std::span<const std::uint8_t> bytes) {
    RecordReader reader(bytes);
    auto count = reader.u64();
    if (!count) return std::unexpected(count.error());
    IconTable table;
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto name_length = reader.u64();
        if (!name_length) return std::unexpected(name_length.error());
        auto name = reader.take(*name_length);
        if (!name) return std::unexpected(name.error());
        std::string text(name->begin(), name->end());
        // One name that is not valid UTF-8 rejects the whole table.
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            return hvlib::fail("invalid utf-8 in icon name");
        }
        auto element = read_element(reader);
        if (!element) return std::unexpected(element.error());
        table.insert_or_assign(std::move(text), std::move(*element));
    }
    return table;
}

const IconTable& load_icon_table() {
    // The lambda runs on the first call only; the language makes the static's initialisation
    // happen once, even when threads race. A failed decode prints the reason and aborts.
    static const IconTable table = [] {
        auto decoded = decode_icon_table(builtin_icon_table_bytes());
        if (!decoded) {
            std::fprintf(stderr, "the built-in icon table is damaged: %s\n", decoded.error().detail.c_str());
            std::abort();
        }
        return std::move(*decoded);
    }();
    return table;
}

const PixbufElement& icon(std::string_view name) {
    const auto& table = load_icon_table();
    // StringHash and std::equal_to<> allow lookup by string_view without building a std::string.
    if (auto it = table.find(name); it != table.end()) return it->second;
    return table.find(std::string_view("error"))->second;
}

} // namespace hvui::global
