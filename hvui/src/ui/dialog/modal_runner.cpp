/*
 * Picks the runner that every modal dialog goes through: the toolkit's by default, or one
 * installed by a ScopedModalRunner, which saves the previous one and restores it, so nested scopes
 * unwind in order.
 */
#include "hvui/src/ui/dialog/modal_runner.hpp"

namespace hvui::ui::dialog {

namespace {

ModalRunner* g_runner = nullptr; // main thread only

} // namespace

int ToolkitModalRunner::run(Gtk::Dialog& dialog) {
    return dialog.run();
}

ModalRunner& modal_runner() {
    static ToolkitModalRunner toolkit;
    return g_runner ? *g_runner : toolkit;
}

int run_modal(Gtk::Dialog& dialog) {
    return modal_runner().run(dialog);
}

ScopedModalRunner::ScopedModalRunner(ModalRunner& runner) : m_previous(g_runner) {
    g_runner = &runner;
}

ScopedModalRunner::~ScopedModalRunner() {
    g_runner = m_previous;
}

} // namespace hvui::ui::dialog
