/*
 * Maps GDK event state bits to the program's modifier flags; Super or Mod4 gives super, and every
 * other bit is dropped.
 */
#include "hvui/src/modifier_keys.hpp"

#include <gdk/gdk.h>

namespace hvui::modifier {

unsigned of_state(unsigned state) {
    unsigned mods = 0;
    if (state & GDK_SHIFT_MASK) mods |= shift;
    if (state & GDK_CONTROL_MASK) mods |= control;
    if (state & GDK_MOD1_MASK) mods |= alt;
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) mods |= super;
    return mods;
}

} // namespace hvui::modifier
