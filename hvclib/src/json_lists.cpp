/*
 * Writes compact JSON arrays by hand. Commas go only between entries, there are no blanks, and
 * texts are escaped by the protocol's append_json_string. An empty vector gives "[]".
 */
#include "hvclib/src/json_lists.hpp"

#include "hvlib/src/proto/msg.hpp"

namespace hvclib::json_lists {

std::string write_texts(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        hvlib::proto::append_json_string(out, texts[i]);
    }
    out += ']';
    return out;
}

std::string write_optional_texts(const std::vector<std::optional<std::string>>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        if (texts[i]) {
            hvlib::proto::append_json_string(out, *texts[i]);
        } else {
            // An absent entry keeps its place in the array as null, so each position still matches
            // the list it came from.
            out += "null";
        }
    }
    out += ']';
    return out;
}

std::string write_bools(const std::vector<bool>& flags) {
    std::string out = "[";
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (i > 0) out += ',';
        out += flags[i] ? "true" : "false";
    }
    out += ']';
    return out;
}

} // namespace hvclib::json_lists
