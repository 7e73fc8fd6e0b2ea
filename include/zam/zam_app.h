/*
 * Key entries of the application shell: patcher windows hand key presses
 * and releases to the kernel, which tells the key listeners and sends the
 * key through the outlets of the built-in "key" and "keyup" objects.
 */
#ifndef ZAM_APP_H
#define ZAM_APP_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The four outlets of the key objects, in this order: character, key code,
 * modifiers, portable key code.  The built-in "key" and "keyup" objects
 * store their outlets here; an entry is null while no such outlet exists. */
enum {
    ZAM_KEYOUT_CHARACTER = 0,
    ZAM_KEYOUT_CODE = 1,
    ZAM_KEYOUT_MODIFIERS = 2,
    ZAM_KEYOUT_PORTABLE = 3,
    ZAM_KEYOUT_COUNT = 4
};
ZAM_EXPORT extern void *g_zam_key_outlets[ZAM_KEYOUT_COUNT];
ZAM_EXPORT extern void *g_zam_keyup_outlets[ZAM_KEYOUT_COUNT];

/* A key listener: the thing of "##keylistener##" (key presses) or
 * "##keyuplistener##" (releases), called with the values the entry got. */
typedef void (*zam_keylistener_fn)(t_atom_long character, t_atom_long keycode, t_atom_long modifiers,
                                   t_atom_long portable);

/* Modifier bits of the program's key events. */
#define ZAM_KEYMOD_COMMAND 1
#define ZAM_KEYMOD_SHIFT 2
#define ZAM_KEYMOD_CONTROL 4
#define ZAM_KEYMOD_OPTION 8
#define ZAM_KEYMOD_CAPSLOCK 256
#define ZAM_KEYMOD_REPEAT 512

/* The program's modifier bits as the classic mask the key objects send:
 * Command 256, Shift 512, Caps Lock 1024, Option 2048, Control 4096. */
ZAM_EXPORT t_atom_long zam_keymodifiers_convert(t_atom_long modifiers);

/* A key press: the listener first, then, unless the key repeats, the key
 * object's outlets right to left (portable code, modifiers, key code unless
 * -1, character unless 0).  1 when the key object's outlets were sent
 * through, else 0. */
ZAM_EXPORT t_atom_long zam_unicodekeydown(t_atom_long character, t_atom_long keycode, t_atom_long modifiers,
                                          t_atom_long portable);
/* The same for a release, through "##keyuplistener##" and the "keyup"
 * object's outlets. */
ZAM_EXPORT t_atom_long zam_unicodekeyup(t_atom_long character, t_atom_long keycode, t_atom_long modifiers,
                                        t_atom_long portable);
/* A key from a host: modifiers (as given), key code 255 and the character's
 * low byte, right to left through the "key" object's outlets. */
ZAM_EXPORT void plug_dokey(t_atom_long character, t_atom_long ignored, t_atom_long modifiers);

/* Entries for a host edition: zokf_init, plug_init and plug_free do
 * nothing; zokf_idle runs one main tick; the three plug-in option words
 * (audio, MIDI, extra; set to 1, 1, 0 at start-up) are kept and read back. */
ZAM_EXPORT void zokf_init(void);
ZAM_EXPORT void zokf_idle(void);
ZAM_EXPORT void plug_init(void);
ZAM_EXPORT void plug_free(void);
ZAM_EXPORT void plug_setoptions(t_atom_long audio, t_atom_long midi, t_atom_long extra);
ZAM_EXPORT void plug_getoptions(t_atom_long *audio, t_atom_long *midi, t_atom_long *extra);

ZAM_EXTERN_C_END
#endif
