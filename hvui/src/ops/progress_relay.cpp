#include "hvui/src/ops/progress_relay.hpp"

namespace hvui::ops {

void relay_progress(hvclib::ProgressReceiver reports, const ProgressForward& forward, hvclib::StopFlag stop) {
    for (;;) {
        auto report = reports.recv();
        // The command's own end, or its channel closed: the relay ends too.
        if (!report || !*report) break;
        forward(*report);
        if (stop.is_set()) break;
    }
    forward(std::nullopt);
}

} // namespace hvui::ops
