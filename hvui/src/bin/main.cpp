#include "hvui/src/startup.hpp"

// The program takes no options of its own; its exit status is 0 whatever the
// application's run reports.
int main(int argc, char* argv[]) {
    hvui::run(argc, argv);
    return 0;
}
