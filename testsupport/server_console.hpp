#pragma once

// What a test that drives the client from outside the server's process (an
// end-to-end test) may do besides reading the repository (state_report.hpp):
// count the requests of a command and script the next refusal, as the tests
// in this process do through TestServer's own functions. Each command names
// a tag of the caller's choice, which its one answer line repeats:
//
//   requests <tag> 0x26           requests <tag> {"count":3,"finished":2}: the
//                                 requests with that command code so far, and
//                                 how many of them are over
//   fail-next <tag> 0x26 <text>   fail-next <tag> {"ok":true}: the next request
//                                 with that code is answered with an Error of
//                                 that text
//   stall-next <tag> 0x17         stall-next <tag> {"ok":true}: the next request
//                                 with that code is read and never answered, as
//                                 a server that falls silent (until the client
//                                 gives up and closes)
//
// A command it cannot read is answered with {"error": "..."} after its tag.

#include "testsupport/test_server.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace hvtest {

// The answer line to a command line (without its line break); none when the
// line is none of these commands.
[[nodiscard]] std::optional<std::string> console_answer(TestServer& server, std::string_view line);

} // namespace hvtest
