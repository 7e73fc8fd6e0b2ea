/*
 * Preferences, text preference files and the font map.
 *
 * A preference is an attribute of the global object "zam" (or of its
 * class) with the attribute-attributes "category", "label", "style",
 * "invisible" and "save".  Saved preferences live in
 * "zampreferences.zampref" (JSON, one top-level key "preferences") in the
 * preferences folder, "<name> Folder" inside $XDG_CONFIG_HOME (default
 * ~/.config).  The file is read at start-up and written soon after a
 * change (changes within about a second are saved together) and at
 * shutdown, each time through a temporary file that replaces it, so a
 * crash never leaves a torn file.
 *
 * Text preference files hold one message per line, the first atom naming
 * the receiver; only messages to the receivers such files are for ("zam",
 * "#SM", "#MD") are sent, others are refused with a console message.
 */
#ifndef ZAM_PREFS_H
#define ZAM_PREFS_H
#include "zam_types.h"
#include "zam_sysmem.h"

ZAM_EXTERN_C_BEGIN

/* The application name of the preferences folder. */
#define PREFERENCES_APPNAME "ZamUlk"
#define PREFERENCES_FILENAME "zampreferences.zampref"

/* Preference flags. */
#define PREFERENCES_FLAGS_INVISIBLE 1
#define PREFERENCES_FLAGS_DONTSAVE 2

/* ---- Declaring. ---- */
ZAM_EXPORT t_object *preferences_define(const char *name, const char *type, const char *label, const char *style,
                                        const char *category, t_atom_long attrflags, method get, method set,
                                        t_atom_long flags);
ZAM_EXPORT t_object *preferences_class_define(t_class *c, const char *name, const char *type, const char *label,
                                              const char *style, const char *category, t_atom_long attrflags,
                                              method get, method set, t_atom_long flags);
/* An on/off option held in *pchar; notify(zam object, new value) runs
 * after every set. */
ZAM_EXPORT t_object *preferences_defineoption(const char *name, const char *label, const char *category,
                                              char *pchar, method notify, t_atom_long flags);
ZAM_EXPORT t_object *preferences_class_defineoption(t_class *c, const char *name, const char *label,
                                                    const char *category, char *pchar, method notify,
                                                    t_atom_long flags);

/* ---- Reading and writing by name. ---- */
ZAM_EXPORT t_symbol *preferences_getsym(const char *name);
ZAM_EXPORT void preferences_setsym(const char *name, t_symbol *value);
ZAM_EXPORT t_atom_long preferences_getlong(const char *name);
ZAM_EXPORT void preferences_setlong(const char *name, t_atom_long value);
ZAM_EXPORT t_atom_float preferences_getfloat(const char *name);
ZAM_EXPORT void preferences_setfloat(const char *name, t_atom_float value);
ZAM_EXPORT char preferences_getchar(const char *name);
ZAM_EXPORT void preferences_setchar(const char *name, char value);
ZAM_EXPORT t_zam_err preferences_getatoms(const char *name, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err preferences_setatoms(const char *name, t_atom_long argc, t_atom *argv);
/* The first atom under key in the "preferences" dictionary read at
 * start-up; -1 when no file was read or after shutdown. */
ZAM_EXPORT t_zam_err preferences_getatomforkey(t_symbol *key, t_atom *value);
ZAM_EXPORT t_zam_err preferences_readdictionary(const char *filename, t_object **d);
ZAM_EXPORT t_zam_err preferences_writedictionary(t_object *d, const char *filename);

/* ---- Start and stop. ---- */
ZAM_EXPORT void preferences_zamclass(t_class *c);
ZAM_EXPORT void preferences_defaults(void);
ZAM_EXPORT void preferences_startup(void);
ZAM_EXPORT void preferences_shutdown(void);
/* Writes the preferences file now (what the coalesced save does). */
ZAM_EXPORT t_zam_err preferences_save(void);

/* ---- An object's attributes as JSON. ---- */
/* flags bit 0: also attributes not marked "save"; bit 1: skip values equal
 * to the class's prototype dictionary. */
ZAM_EXPORT t_zam_err preferences_savefile(t_object *x, t_symbol *key, const char *filename, short path,
                                          t_atom_long flags);
ZAM_EXPORT t_zam_err preferences_restore(t_object *x, const char *filename, t_symbol *key, short path,
                                         t_object **d, t_object **sub);

/* ---- The preferences folder. ---- */
ZAM_EXPORT short preferences_path(const char *name, short create, short *path);
ZAM_EXPORT short preferences_subpath(const char *name, short parent, short create, short *path);

/* ---- Text preference files. ---- */
ZAM_EXPORT short textpreferences_read(const char *name, short path, short flags);
ZAM_EXPORT short textpreferences_default(void);
ZAM_EXPORT void *textpreferences_open(void);
ZAM_EXPORT void textpreferences_add(void *b, const char *types, ...);
ZAM_EXPORT void textpreferences_addraw(void *b, const char *types, ...);
ZAM_EXPORT void textpreferences_addoption(void *b, const char *types, ...);
ZAM_EXPORT void textpreferences_addrect(void *b, const char *name, short left, short top, short right,
                                        short bottom);
ZAM_EXPORT short textpreferences_closetohandle(void *b, t_handle *h, t_atom_long *length);
ZAM_EXPORT short textpreferences_close(void *b, const char *name, short path);

/* ---- The font map. ---- */
ZAM_EXPORT void fontmap_init(void);
ZAM_EXPORT void fontmap_add(t_symbol *from, t_symbol *to);
ZAM_EXPORT void fontmap_addgeneric(t_symbol *from, t_symbol *to);
ZAM_EXPORT void fontmap_addsave(t_symbol *from, t_symbol *to);
ZAM_EXPORT void fontmap_addsavegeneric(t_symbol *from, t_symbol *to);
ZAM_EXPORT t_symbol *fontmap_getmapping(t_symbol *name, char *mapped);
ZAM_EXPORT t_symbol *fontmap_getsavemapping(t_symbol *name);

ZAM_EXTERN_C_END
#endif
