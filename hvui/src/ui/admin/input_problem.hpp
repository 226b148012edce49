#pragma once

#include <string>

// A form that cannot be sent, as its error dialog names it: a catalogue key
// for the title, one for the text, and the name that fills the text's
// "%{name}" where it has one. The secondary text is the failure key of the
// operation, which the window knows.
namespace hvui::ui::admin {

struct InputProblem {
    std::string title_key;
    std::string text_key;
    std::string name = {};
    std::string parent = {};

    friend bool operator==(const InputProblem&, const InputProblem&) = default;
};

} // namespace hvui::ui::admin
