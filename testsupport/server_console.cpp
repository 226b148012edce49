/*
 * Turns one command line from an out-of-process test into an action on a TestServer and an answer
 * line. console_answer drops trailing carriage returns, splits off the command word and the
 * caller's tag, and passes the rest to one of three helpers. Each helper reads a one-byte command
 * code with command_code, then either counts recorded requests or scripts the next reply. Any
 * other first word gives no answer, so the caller can handle that line some other way.
 */
#include "testsupport/server_console.hpp"

#include <algorithm>
#include <charconv>

namespace hvtest {

namespace {

// "0x26" or "38": a command code of one byte.
std::optional<Command> command_code(std::string_view text) {
    // Decimal unless prefixed by 0x or 0X: "0x26" and "38" both give 38, while "300" does not fit
    // one byte and gives none.
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned code = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), code, base);
    // The emptiness check catches a bare "0x"; the end check rejects trailing text, so "38x" gives
    // none rather than 38.
    if (text.empty() || fault != std::errc() || end != text.data() + text.size() || code > 0xff)
        return std::nullopt;
    return static_cast<Command>(code);
}

// The first word of the text and what follows its one space.
std::pair<std::string_view, std::string_view> split_word(std::string_view text) {
    const auto space = text.find(' ');
    // Only the first space splits: "0x26 disk is full" gives "0x26" and "disk is full". With no
    // space, the whole text is the word and the rest is empty.
    if (space == std::string_view::npos) return {text, {}};
    return {text.substr(0, space), text.substr(space + 1)};
}

Json answer_requests(const TestServer& server, std::string_view args) {
    const auto code = command_code(args);
    if (!code) return {{"error", "requests needs a command code: " + std::string(args)}};
    const auto all = server.requests_of(*code);
    const auto finished = std::ranges::count_if(all, [](const RecordedRequest& r) { return r.finished; });
    return {{"count", all.size()}, {"finished", finished}};
}

Json answer_fail_next(TestServer& server, std::string_view args) {
    const auto [code_text, text] = split_word(args);
    const auto code = command_code(code_text);
    if (!code || text.empty())
        return {{"error", "fail-next needs a command code and a text: " + std::string(args)}};
    server.fail_next_reply(std::string(text), *code);
    return {{"ok", true}};
}

Json answer_stall_next(TestServer& server, std::string_view args) {
    const auto code = command_code(args);
    if (!code) return {{"error", "stall-next needs a command code: " + std::string(args)}};
    server.stall_next_reply(*code);
    return {{"ok", true}};
}

} // namespace

std::optional<std::string> console_answer(TestServer& server, std::string_view line) {
    // A client that ends its lines with CRLF still matches the command words.
    while (line.ends_with('\r'))
        line.remove_suffix(1);
    const auto [word, rest] = split_word(line);
    if (word != "requests" && word != "fail-next" && word != "stall-next") return std::nullopt;
    const auto [tag, args] = split_word(rest);
    // The tag is checked before the arguments: a bare "requests" answers with the error after an
    // empty tag, so two spaces follow the word.
    const Json answer = tag.empty()           ? Json{{"error", std::string(word) + " needs a tag"}}
                        : word == "requests"  ? answer_requests(server, args)
                        : word == "fail-next" ? answer_fail_next(server, args)
                                              : answer_stall_next(server, args);
    return std::string(word) + " " + std::string(tag) + " " + answer.dump();
}

} // namespace hvtest
