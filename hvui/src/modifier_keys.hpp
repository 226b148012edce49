#pragma once

// The modifiers a key or click looks at, the same in every view. Num Lock,
// Caps Lock and the held buttons never change what a key or click does.
namespace hvui::modifier {

inline constexpr unsigned shift = 1;
inline constexpr unsigned control = 2;
inline constexpr unsigned alt = 4;
inline constexpr unsigned super = 8;

// The modifiers above found in an event's state bits (a GdkModifierType).
[[nodiscard]] unsigned of_state(unsigned state);

} // namespace hvui::modifier
