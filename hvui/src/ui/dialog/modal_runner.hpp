#pragma once

#include <gtkmm/dialog.h>

// Every modal dialog of the program runs through this one seam. The program
// runs the toolkit's nested main loop until the user answers; tests install a
// runner that answers at once, so a GUI test never waits on a person.
namespace hvui::ui::dialog {

class ModalRunner {
  public:
    virtual ~ModalRunner() = default;
    // Shows the dialog and returns its response id once it has one. Main
    // thread only.
    virtual int run(Gtk::Dialog& dialog) = 0;
};

// The toolkit's own run: a nested main loop until a response or destruction.
class ToolkitModalRunner final : public ModalRunner {
  public:
    int run(Gtk::Dialog& dialog) override;
};

// The runner in use: the toolkit's unless a ScopedModalRunner is installed.
[[nodiscard]] ModalRunner& modal_runner();

// Runs the dialog through the runner in use.
int run_modal(Gtk::Dialog& dialog);

// Installs a runner for its own lifetime, restoring the one before.
class ScopedModalRunner {
  public:
    explicit ScopedModalRunner(ModalRunner& runner);
    ~ScopedModalRunner();
    ScopedModalRunner(const ScopedModalRunner&) = delete;
    ScopedModalRunner& operator=(const ScopedModalRunner&) = delete;

  private:
    ModalRunner* m_previous;
};

} // namespace hvui::ui::dialog
