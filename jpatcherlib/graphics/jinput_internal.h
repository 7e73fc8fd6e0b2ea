// Conversions between the toolkit's modifier keys, key codes and key
// presses and the program's own encoding (zam/zam_jpopupmenu.h), used by
// the editor's components for every mouse and key event they hand on.
#pragma once

#include "zam/zam.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The program's modifier bits; a non-zero flag adds 512.  Caps lock is not
// among the toolkit's flags: the keyboard calls add it.
t_atom_long zam_modifiers_from_juce_modifier_keys(const juce::ModifierKeys &keys, t_atom_long flag);
juce::ModifierKeys juce_modifiers_from_zam_modifiers(t_atom_long modifiers);
t_atom_long zam_keycode_from_juce_keycode(int keycode);
int juce_keycode_from_zam_keycode(t_atom_long keycode);
// The character an object receives for a key press.
t_atom_long zam_character_from_juce_keypress(const juce::KeyPress &key);

// The screen point of a canvas point of a patcher view ("canvastoscreen");
// false when the view does not answer it.
bool canvas_to_screen(t_object *view, double cx, double cy, t_atom_long *sx, t_atom_long *sy);
