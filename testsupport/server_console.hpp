#pragma once

// ServerConsole: the test server program's commands on standard input, so that
// a test that runs the program (an end-to-end test of the client) can look at
// the repository and script a refusal, as the tests in this process do through
// TestServer's own functions.
//
// One command per line; each is answered with one line, "answer " and a JSON
// object:
//
//   file //depot/a.txt          {"arc":..., "version":2, "change":7, "description":"...",
//                                "op":"edit", "contents":"..."}  (contents null for a delete)
//                               {"arc":..., "version":0} when the server has no such file
//   requests 0x26               {"count":3, "finished":2}: the requests with that
//                               command code so far, and how many are over
//   fail-next 0x26 some text    {"ok":true}: the next request with that command
//                               code is answered with an Error of that text
//   (anything else)             {"error":"..."}

#include "testsupport/test_server.hpp"

#include <atomic>
#include <ostream>
#include <string>
#include <string_view>

namespace hvtest {

// The answer to one command line (without its line break), as a JSON text.
[[nodiscard]] std::string console_answer(TestServer& server, std::string_view line);

// Reads command lines from `fd` until it ends or `stop` is set (checked at
// least every 100 ms) and writes "answer <json>" lines to `out`.
void serve_console(TestServer& server, int fd, std::ostream& out, const std::atomic<bool>& stop);

} // namespace hvtest
