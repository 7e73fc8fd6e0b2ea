/*
 * Keyboard queries: which keys are held now, read from the display's
 * keyboard (X11).  Without a display no key is held.  The classic key
 * codes and modifier values are kept: Command 256, Shift 512, Caps Lock
 * 1024, Option 2048, Control 4096; key codes 47 period, 55 Command, 56
 * Shift, 57 Caps Lock, 58 Option, 59 Control.  On this platform Command is
 * the Ctrl key, Option the Alt key and Control the Super key.  Any thread.
 *
 * Also the keyboard shortcut table that the "zam" message "shortcut" fills.
 */
#ifndef ZAM_KEYBOARD_H
#define ZAM_KEYBOARD_H
#include "zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZAM_KEYCODE_PERIOD = 47,
    ZAM_KEYCODE_COMMAND = 55,
    ZAM_KEYCODE_SHIFT = 56,
    ZAM_KEYCODE_CAPSLOCK = 57,
    ZAM_KEYCODE_OPTION = 58,
    ZAM_KEYCODE_CONTROL = 59
};

/* 128 bits, one per key code: key k is bit (k mod 8) of byte (k div 8). */
typedef unsigned char t_zam_keymap[16];

/* Reads the current keyboard map. */
ZAM_EXPORT void InterruptGetKeys(unsigned char *map);
/* 1 when the key of that code is held. */
ZAM_EXPORT t_atom_long IsKeyDown(t_atom_long code);
/* The modifier value of that key when held, else 0. */
ZAM_EXPORT t_atom_long CmdKeyDown(void);
ZAM_EXPORT t_atom_long ShiftKeyDown(void);
ZAM_EXPORT t_atom_long OptionKeyDown(void);
ZAM_EXPORT t_atom_long CtrlKeyDown(void);
ZAM_EXPORT t_atom_long AlphaLockDown(void);
/* The sum of the modifier values of the held modifier keys. */
ZAM_EXPORT t_atom_long CurrentOptionKeysDown(void);
/* 1 when any key is held. */
ZAM_EXPORT t_atom_long AnyKeyDown(void);
/* 1 when, among the key codes 32 to 63, exactly Command and period are
 * held. */
ZAM_EXPORT t_atom_long CmdPeriodDown(void);
/* Asks the display whether an event waits; the last of three answers. */
ZAM_EXPORT t_atom_long EventStartHack(void);
/* Cursor checks of an older system: nothing. */
ZAM_EXPORT void StartCursorCheckTask(void);
ZAM_EXPORT void CursorVBL(void *x);
ZAM_EXPORT void StopCursorCheckTask(void);
ZAM_EXPORT void CallCrsr(void);

/* The keyboard shortcut table: an entry of a copy of the key atom and the
 * atoms joined into one text (at most 1,023 bytes). */
ZAM_EXPORT void shortcut_addentry(t_atom *key, t_atom_long argc, t_atom *argv);
/* 1 and the text of the first entry whose key equals the first atom parsed
 * from the text, else 0. */
ZAM_EXPORT t_atom_long shortcut_interrogate(const char *text, t_symbol **result);

#ifdef __cplusplus
}
#endif
#endif
