#pragma once

#include "hvlib/src/proto/file_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One version of a file as the history list shows it, made on the worker
// thread so that the main thread only writes the values.
namespace hvui::ui::tabs::history {

struct HistoryRow {
    std::optional<std::string> op;
    std::optional<std::string> change;
    std::optional<std::string> user;
    std::optional<std::string> host;
    std::optional<std::string> workspace;
    std::optional<std::string> size;
    std::optional<std::string> description; // on one line
    std::optional<std::string> time;        // local time text
    std::int64_t version = 0;

    friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

// The row of one version: numbers in decimal, the time as local time text,
// every line feed of the description as one blank; an absent field stays absent.
[[nodiscard]] HistoryRow format_history_row(const hvlib::proto::FileHistoryVersion& version);

// The row's icon: "op_" and its operation, or "error" when the icon table has
// no such icon or the row has no operation.
[[nodiscard]] std::string history_icon_name(const HistoryRow& row);

// The sync text of a version of the file shown: the path, "#", the version.
[[nodiscard]] std::string history_file_spec(std::string_view path, std::int64_t version);

} // namespace hvui::ui::tabs::history
