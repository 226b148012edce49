#pragma once

#include "hvclib/src/progress.hpp"

#include <functional>

// The relay between a transfer command and the main loop: it takes the
// command's reports from their thread channel and forwards them, one by one,
// until the command's own end, the channel's close (every sender gone, also
// after a failure before any report) or a stop; then it forwards exactly one
// end (none). The stop flag is read after each forwarded report, so the report
// during which the stop came is still forwarded.
namespace hvui::ops {

// Receives a forwarded report, or none for the end; a failed forward (nobody
// listens any more) is the forwarder's to ignore.
using ProgressForward = std::function<void(hvclib::TransferProgress)>;

// Blocks until the relay ends; runs on the relay's own thread.
void relay_progress(hvclib::ProgressReceiver reports, const ProgressForward& forward, hvclib::StopFlag stop);

} // namespace hvui::ops
