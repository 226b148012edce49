// Reads arbitrary bytes as each kind of reply detail. The first byte picks the
// reader; every outcome must be a value or a description with its position.

#include "hvlib/src/proto/admin_records.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvlib/src/proto/file_records.hpp"
#include "hvlib/src/proto/index_path.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "hvlib/src/proto/status_item.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace hvlib::proto;

// Gives the error text, or nothing when the detail was read.
using Reader = std::function<std::string(std::string_view)>;

// Turns any parser whose result tests as a value and carries `error().detail` into a Reader; the
// lambda keeps its own copy of the parser, and an error whose detail is empty cannot be told apart
// from a success here.
template <class F> Reader reader(F parse) {
    return [parse](std::string_view text) {
        auto result = parse(text);
        return result ? std::string() : result.error().detail;
    };
}

// A status list that was read keeps its records through the helpers.
std::string check_status_items(std::string_view text) {
    auto items = parse_status_item_list(text);
    if (!items) return items.error().detail;
    for (const auto& item : *items) {
        // A copied record must compare equal to the original; abort is how a broken rule reaches
        // the fuzzer.
        if (!equal_status_items(item, StatusItem(item))) std::abort();
        // When an item has a local form, converting that form again must succeed and give back the
        // same item.
        if (auto local = to_local_status_item(item)) {
            auto back = to_local_status_item(*local);
            if (!back || !equal_status_items(*back, item)) std::abort();
        }
    }
    // An empty text means the list was read, as with `reader`.
    return {};
}

// Built once, on the first call, rather than for each input; the first input byte indexes this
// list, so reordering it changes which reader a saved input reaches.
const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        reader(parse_workspace_item),
        reader(parse_workspace_item_list),
        reader(parse_change_info_list),
        reader(parse_change_file_info_list),
        reader(parse_pending_file_info_list),
        reader(parse_pending_info),
        reader(parse_id_path_list),
        reader(parse_add_info),
        reader(parse_edit_info),
        reader(parse_delete_info),
        reader(parse_erase_info),
        reader(parse_find_item_list),
        reader(parse_history_info),
        reader(parse_info_header),
        reader(parse_index_path),
        check_status_items,
        reader(parse_user_query_item),
        reader(parse_user_query_item_list),
        reader(parse_group_query_item),
        reader(parse_group_query_item_list),
        reader(parse_privilege_query_item_list),
        reader(parse_text_list),
        reader(parse_integer_list),
        reader(parse_bool_list),
        reader(parse_optional_bool_list),
        reader(parse_optional_text_list),
        reader(parse_text_list_list),
        reader(parse_text_with_texts_list),
        reader(parse_text_with_optional_text_list),
        reader(parse_integers_with_text),
    };
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // With no bytes there is no selector, and `size - 1` below would wrap around.
    if (size == 0) return 0;
    const auto& all = readers();
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // There are 30 readers, and 256 % 30 = 16, so readers 0 to 15 get 9 byte values each and the
    // rest get 8. For example, a first byte of 47 gives 17, `parse_user_query_item_list`.
    const std::string error = all[data[0] % all.size()](text);
    // A failure passes only if its text contains " at line ".
    if (!error.empty() && error.find(" at line ") == std::string::npos) {
        std::fprintf(stderr, "description without a position: %s\n", error.c_str());
        std::abort();
    }

    return 0;
}
