/*
 * Parameter objects: the parameter state of one box ("param_object" in
 * "nobox").  A box in parameter mode owns one; it holds the box's parameter
 * settings (names, type, range, unit style, modulation, initial value,
 * visibility, the host's bookkeeping) as attributes, its value in the
 * linear domain, and turns values into display text.
 *
 * A value lives in three domains:
 *   real        what the box shows and sends: minimum .. maximum (for an
 *               enumeration the item index);
 *   linear      the same range before the exponent curve; clipping,
 *               stepping, ramps and modulation work here, and it is what
 *               the parameter object stores;
 *   normalised  the position 0 .. 1 across the range.
 * A range of zero width converts every value to its low end (normalised 0);
 * an exponent that is not above 0 counts as 1.
 *
 * Numbers become integers by rounding half away from zero (2.5 gives 3,
 * -2.5 gives -3).  Settings that are doubles pass through 32-bit floats
 * when they are set through attributes; a setting given a value that is not
 * a finite number keeps its old value (an error is posted).
 */
#ifndef ZAM_PARAMETER_H
#define ZAM_PARAMETER_H
#include "zam_types.h"
#include "zam_geometry.h"
ZAM_EXTERN_C_BEGIN

/* The record's fields are the kernel's own. */
typedef struct _param_object t_param_object;

/* "parameter_type". */
enum {
    PARAM_TYPE_FLOAT = 0,
    PARAM_TYPE_INT = 1, /* a range at most 255 wide */
    PARAM_TYPE_ENUM = 2,
    PARAM_TYPE_BLOB = 3, /* stored value only */
    PARAM_TYPE_FILE = 4  /* stored value only */
};

/* "parameter_invisible". */
enum {
    PARAM_VISIBILITY_AUTOMATED = 0, /* "Automated and Stored" */
    PARAM_VISIBILITY_STORED = 1,    /* "Stored Only" */
    PARAM_VISIBILITY_HIDDEN = 2     /* "Hidden" */
};

/* "parameter_modmode". */
enum {
    PARAM_MOD_NONE = 0,
    PARAM_MOD_UNIPOLAR = 1,
    PARAM_MOD_BIPOLAR = 2,
    PARAM_MOD_ADDITIVE = 3,
    PARAM_MOD_ABSOLUTE = 4
};

/* "parameter_unitstyle". */
enum {
    PARAM_UNITSTYLE_INT = 0,
    PARAM_UNITSTYLE_FLOAT = 1,
    PARAM_UNITSTYLE_TIME = 2,
    PARAM_UNITSTYLE_HZ = 3,
    PARAM_UNITSTYLE_DB = 4,
    PARAM_UNITSTYLE_PERCENT = 5,
    PARAM_UNITSTYLE_PAN = 6,
    PARAM_UNITSTYLE_SEMITONE = 7,
    PARAM_UNITSTYLE_MIDI = 8,
    PARAM_UNITSTYLE_CUSTOM = 9,
    PARAM_UNITSTYLE_NATIVE = 10 /* by type; the default */
};

/* "parameter_bogus": 0 active, 1 parameter mode off, 2 the owner was
 * freed, 3 the owner was freed by a "replace" transaction. */
enum {
    PARAM_BOGUS_NONE = 0,
    PARAM_BOGUS_DISABLED = 1,
    PARAM_BOGUS_FREED = 2,
    PARAM_BOGUS_REPLACED = 3
};

/* Display texts hold at most this many bytes with their terminating zero. */
#define PARAM_TEXT_SIZE 256

/* ---- The class and the record. ---- */

/* Registers "param_object" in "nobox" and the parameter system's classes
 * (from obex_init). */
ZAM_EXPORT void parameter_init(void);

/* A new record owned by the box object `owner` (null: none), attached to
 * the patcher bound to "#P"; null when it cannot be made. */
ZAM_EXPORT t_param_object *param_object_new(void *owner);
/* The class's free function (object_free frees a record). */
ZAM_EXPORT void param_object_free(t_param_object *x);
/* Copies the settings of a placeholder onto the record that takes it over:
 * names, order, index and the host's bookkeeping always; type, range,
 * enumeration, modulation, initial value, display and stored value only
 * when src is not read-only.  Neither the linear value nor ramps. */
ZAM_EXPORT void param_object_copy(t_param_object *src, t_param_object *dst);
/* Turns the record into a placeholder: detached from sender and its
 * owner, the owner's box path kept, "parameter_bogus" 2 (3 inside the
 * owner's patcher's "replace" transaction). */
ZAM_EXPORT void param_object_bogusify(t_param_object *x, void *sender);
/* The top-level patcher of the owner's patcher, or null. */
ZAM_EXPORT t_object *param_object_toplevelpatcher(t_param_object *x);
/* 1 when the owner's box lies inside a patcher loaded from a file of its
 * own below the top level, else 0. */
ZAM_EXPORT t_atom_long param_object_determine_readonly(t_param_object *x);
/* The owner box's path; the empty symbol without an owner. */
ZAM_EXPORT t_symbol *param_object_get_boxpath(t_param_object *x);
/* 1 when "parameter_order" equals order (a search test). */
ZAM_EXPORT t_atom_long param_object_find_by_order(t_param_object *x, t_atom_long order);

/* ---- Values and scaling. ---- */

/* The effective range: 0 .. item count - 1 for an enumeration (-1 for an
 * empty one), else "parameter_mmin" .. "parameter_mmax". */
ZAM_EXPORT double param_object_parameter_do_mmin_get(t_param_object *x);
ZAM_EXPORT double param_object_parameter_do_mmax_get(t_param_object *x);
/* v clipped to the range (a value that is not a number gives the minimum)
 * and, with "parameter_steps" above 1, moved to the nearest of that many
 * evenly spaced positions; Blob and File keep v. */
ZAM_EXPORT double param_object_clip_and_step(t_param_object *x, double v);
/* Clips, steps (and for Int and Enum rounds) v and stores it as the linear
 * value; the value stored (v itself for Blob and File, which store none). */
ZAM_EXPORT double param_object_parameter_do_lval_set(t_param_object *x, double v);
/* Linear to real and back through the exponent curve, v clipped first. */
ZAM_EXPORT double param_object_linear2real(t_param_object *x, double v);
ZAM_EXPORT double param_object_real2linear(t_param_object *x, double v);
/* Normalised to real (rounded for every type but Float) and back. */
ZAM_EXPORT double param_object_distance2real(t_param_object *x, double d);
ZAM_EXPORT double param_object_real2distance(t_param_object *x, double v);
/* Stores the linear value and pushes its real value into the owner's
 * "valueof" unless the owner is already being written from the parameter;
 * setlval does so only for a registered record and then notifies
 * "attr_modified" for "parameter_lval" and "parameter_mval".  0. */
ZAM_EXPORT t_zam_err param_object_parameter_lval_setter(t_param_object *x, double v);
ZAM_EXPORT t_zam_err param_object_parameter_setlval(t_param_object *x, double v);
/* Sets the value the host keeps for a parameter that is not automated
 * (numeric and Stored Only, or Blob and not Hidden); string objects become
 * symbols, dictionaries are cloned, other objects become the empty
 * symbol. */
ZAM_EXPORT void param_object_parameter_setblobval(t_param_object *x, t_atom_long argc, t_atom *argv);
/* One atom copied for storage, as above; string objects are freed when flag
 * is set.  0. */
ZAM_EXPORT t_zam_err parameter_atom_fix_strings(t_atom *src, t_atom *dst, char flag);

/* ---- Display text. ---- */

/* The display text of the linear value v: in the record's own buffer
 * (valid until the next call) when out is null, else in a new block of
 * PARAM_TEXT_SIZE bytes stored in *out (freed with sysmem_freeptr).  The
 * owner's "valuetostring" method, when its class has one, writes it. */
ZAM_EXPORT char *param_object_parameter_string_get(t_param_object *x, double v, char **out);
/* The text of the linear value v by unit style into dst (size bytes with
 * the terminating zero).  0. */
ZAM_EXPORT t_zam_err param_object_parameter_valuetostring(t_param_object *x, double v, char *dst, t_atom_long size);
/* A note name ("C3" for 60): for 0 .. 127 the name of note (of note + 12
 * when flag is not 0); "-" below 0, "+" above 127. */
ZAM_EXPORT void param_object_parameter_cnote2str(t_atom_long note, char *dst, t_atom_long size, short flag);
/* The name and octave of any note: octave note / 12 - 2, "C-2" for 0. */
ZAM_EXPORT void param_object_parameter_note2num(short note, char *dst, t_atom_long size);

/* ---- The box's value. ----
 *
 * A box in parameter mode has the attribute "valueof": reading it asks the
 * box ("getvalueof"); writing it hands the value to the parameter object,
 * which clips and steps it and writes it back, and the box's "setvalueof"
 * receives the result.  The quiet forms (selectors 3 and 4, "_nonotify")
 * apply the value at once and do not call the box back.  report non-zero
 * lets the host hear that the device's stored state changed.  A box that is
 * not in parameter mode is left alone (0).
 */

/* x's "valueof" as atoms (allocated when *argv is null; the caller frees
 * them).  0, or -1 when x has no "valueof". */
ZAM_EXPORT t_zam_err object_parameter_value_getvalueof(void *x, t_atom_long *argc, t_atom **argv);
/* *value: selector 1 the automation value, any other but 2 the linear
 * value, read with scaling 0 normalised, 2 real, else linear; selector 2
 * leaves *value alone.  0; -1 for a null value. */
ZAM_EXPORT t_zam_err object_parameter_value_get(void *x, t_atom_long selector, t_atom_long scaling, double *value);
/* selector 0 sets from *normalised, 1 from *real (3 and 4 the same,
 * quietly), 2 only reads; afterwards both hold the value the box has.
 * While the box's own "setvalueof" runs, 0 and 1 only convert.  0; -1 for
 * a null pointer or a Blob or File parameter given a normalised value. */
ZAM_EXPORT t_zam_err object_parameter_value_set(void *x, t_atom_long selector, double *normalised, double *real,
                                                char report);
/* Sets "valueof" from atoms, calling the box back, or quietly. */
ZAM_EXPORT t_zam_err object_parameter_value_setvalueof(void *x, t_atom_long argc, t_atom *argv, char report);
ZAM_EXPORT t_zam_err object_parameter_value_setvalueof_nonotify(void *x, t_atom_long argc, t_atom *argv,
                                                                char report);
/* The box changed its value by itself: its current value goes through
 * "valueof" again (a File parameter is only announced).  0. */
ZAM_EXPORT t_zam_err object_parameter_value_changed(void *x, char report);
ZAM_EXPORT t_zam_err object_parameter_value_changed_nonotify(void *x, char report);

/* Takes the parameter face off a box: the box stops hearing its parameter
 * object, and "valueof" goes with its child settings.  The parameter object
 * is not freed.  0. */
ZAM_EXPORT t_zam_err object_parameter_free(void *x);

/* ---- Parameter-capable classes. ----
 *
 * A box class calls class_parameter_init once while it is set up (before
 * class_register): it gets the saved class attribute "parameter_enable",
 * the box's parameter mode.  Each message that carries the box's value is
 * declared with class_parameter_addmethod in place of class_addmethod: the
 * message then runs the pre hook (parameter mode only; for int and float
 * its result replaces the value), the class's own method (always) and the
 * post hook (parameter mode only), whose default sets the box's "valueof".
 */

/* Flags of class_parameter_addmethod. */
enum {
    PARAM_METHOD_PRE = 0x1,     /* a pre hook follows */
    PARAM_METHOD_POST = 0x2,    /* a post hook follows (after the pre hook) */
    PARAM_METHOD_ENTRY = 0x4,   /* an entry function of the caller's follows; no hooks */
    PARAM_METHOD_DIRECT = 0x8000 /* the method itself is the entry; no hooks */
};

/* 0; -2 for a null class. */
ZAM_EXPORT t_zam_err class_parameter_init(t_class *c);
/* Declares message name: after flags come the entry function (0x4) or the
 * pre and post hooks (0x1, 0x2), then up to seven argument type codes ended
 * by 0.  0; -2 for a null class. */
ZAM_EXPORT t_zam_err class_parameter_addmethod(t_class *c, method m, const char *name, t_atom_long flags, ...);
/* The default handler for a selector: bang, int, float, else anything. */
ZAM_EXPORT method class_parameter_get_override_method_for_name(const char *name);
/* The class's own method and hooks recorded for s (else for "anything");
 * each null when absent; pre and post only when hooks is not 0. */
ZAM_EXPORT void parameter_get_methods(t_object *x, t_symbol *s, char hooks, method *real, method *pre,
                                      method *post);
/* The default handlers (each 0). */
ZAM_EXPORT t_atom_long parameter_default_bang(t_object *x);
ZAM_EXPORT t_atom_long parameter_default_int(t_object *x, t_atom_long v);
ZAM_EXPORT t_atom_long parameter_default_float(t_object *x, double f);
ZAM_EXPORT t_atom_long parameter_default_anything(t_object *x, t_symbol *s, t_atom_long ac, t_atom *av);
/* The default hooks: the pre hooks answer the value unchanged; the post
 * hooks set "valueof" (a message other than list with its selector first). */
ZAM_EXPORT t_atom_long parameter_default_int_pre(t_object *x, t_atom_long v);
ZAM_EXPORT t_atom_long parameter_default_int_post(t_object *x, t_atom_long v);
ZAM_EXPORT double parameter_default_float_pre(t_object *x, double f);
ZAM_EXPORT double parameter_default_float_post(t_object *x, double f);
ZAM_EXPORT t_atom_long parameter_default_anything_pre(t_object *x, t_symbol *s, t_atom_long ac, t_atom *av);
ZAM_EXPORT t_atom_long parameter_default_anything_post(t_object *x, t_symbol *s, t_atom_long ac, t_atom *av);

/* Binds a class's colour attribute to a host colour: its named default
 * "<class>_<attribute>" in the host colour registry's defaults follows that
 * host colour.  0. */
ZAM_EXPORT t_zam_err class_parameter_register_default_color(t_class *c, t_symbol *attrname, t_symbol *colorname);

/* ---- Host colours. ----
 *
 * The host's colour of a name, else the built-in default of one of the 24
 * host colour names: 0 with color filled; -1 for any other name (only
 * color's alpha set, to 1).  x is not used. */
ZAM_EXPORT t_atom_long object_parameter_color_get(t_object *x, t_symbol *name, t_jrgba *color);

/* ---- A parameter's life on a box. ----
 *
 * The constructor of a parameter-capable box calls object_parameter_init
 * and applies its dictionary with object_parameter_dictionary_process; its
 * notify method passes notifications through object_parameter_notify; its
 * free method calls object_parameter_free.  The parameter object registers
 * under a unique long name in its top-level patcher when the patcher's load
 * sequence reaches "loadbang_parameter", on "imbed", and after a long-name
 * change; a freed box leaves a placeholder that a box coming back under the
 * same name takes over.
 */

/* What object_parameter_notify reports: a code of PARAM_DATA_TYPE (-1 for
 * none) and the setting's atoms (freed by the caller with sysmem_freeptr). */
typedef struct _parameter_notify_data {
    t_atom_long type;
    t_atom_long ac;
    t_atom *av;
} t_parameter_notify_data;

/* type is the parameter type when the box dictionary saves none.  0, or -1
 * (with an error on the console) when the box has no obex or the parameter
 * object cannot be made. */
ZAM_EXPORT t_zam_err object_parameter_init(t_object *x, t_atom_long type);
/* Applies a box dictionary: its saved parameter settings to the parameter
 * object, then the rest to the box's attributes.  0. */
ZAM_EXPORT t_zam_err object_parameter_dictionary_process(t_object *x, t_object *d);
/* The saved settings alone; 1 when a saved type was applied to p. */
ZAM_EXPORT t_atom_long object_parameter_do_dictionary_process(t_object *x, t_object *d, t_param_object *p);
/* 1 when the notification came from the box's parameter object and info (a
 * t_parameter_notify_data) was filled, else 0. */
ZAM_EXPORT t_atom_long object_parameter_notify(t_object *x, t_symbol *s, t_symbol *msg, void *sender, void *data,
                                               void *info);
/* The parameter object's "notify" method and its registration. */
ZAM_EXPORT void *param_object_notify(t_param_object *p, t_symbol *s, t_symbol *msg, void *sender, void *data);
ZAM_EXPORT void param_object_loadfn(t_param_object *p);
/* "__parameter_" and the patcher's address in upper-case hexadecimal; the
 * empty symbol for null. */
ZAM_EXPORT t_symbol *param_object_patcher_to_hashtab_name(t_object *patcher);
/* The hub of the box's top-level patcher (not made), or null. */
ZAM_EXPORT t_object *object_parameter_get_hub(t_object *x);
/* The host's device object of the top-level patcher of x (a box or a
 * parameter object), or null; a null x leaves *device alone. */
ZAM_EXPORT void object_parameter_getplugdevice(t_object *x, t_object **device);
/* Asks the hub for the focus: 0, or -1 for no parameter box or no hub. */
ZAM_EXPORT t_zam_err object_parameter_wants_focus(t_object *x);
/* Reads the automation state of a numbered parameter from the host device. */
ZAM_EXPORT void param_object_get_automation_state(t_param_object *p);

/* Posts the list and the index table of the hub of the box's device (an
 * error when the device has no hub). */
ZAM_EXPORT void object_parameter_print_hub(t_object *box);

/* ---- Host events. ---- */

/* An automation or modulation event as the hub passes it to the
 * parameter's automation clients ("param_automate", "param_modulate") and
 * writes it into the host's parameter buffer. */
typedef struct _paramevent {
    double time;   /* the sender's time stamp */
    t_atom_long index; /* the parameter's host index */
    float value;   /* automation: linear and clipped; modulation: as sent */
    double ramp;   /* the ramp length in samples as the host sent it */
    double extra;  /* passed on unchanged */
} t_paramevent;

/* ---- Settings by number. ---- */

/* The codes of the settings (PARAM_DATA_TYPE). */
enum {
    PARAM_DATA_TYPE_VALUE = 0, /* "parameter_mval" */
    PARAM_DATA_TYPE_TYPE = 1,
    PARAM_DATA_TYPE_TYPE_ENABLE = 2,
    PARAM_DATA_TYPE_ORDER = 3,
    PARAM_DATA_TYPE_LONGNAME = 4,
    PARAM_DATA_TYPE_SHORTNAME = 5,
    PARAM_DATA_TYPE_MIN = 6,
    PARAM_DATA_TYPE_MAX = 7,
    PARAM_DATA_TYPE_ENUM = 8,
    PARAM_DATA_TYPE_MODMODE = 9,
    PARAM_DATA_TYPE_MODMIN = 10,
    PARAM_DATA_TYPE_MODMAX = 11,
    PARAM_DATA_TYPE_INITIAL_ENABLE = 12,
    PARAM_DATA_TYPE_INITIAL = 13,
    PARAM_DATA_TYPE_INITIAL_EDITABLE = 14,
    PARAM_DATA_TYPE_UNITSTYLE = 15,
    PARAM_DATA_TYPE_EXPONENT = 16,
    PARAM_DATA_TYPE_STEPS = 17,
    PARAM_DATA_TYPE_SPEEDLIM = 18,
    PARAM_DATA_TYPE_VOLATILE = 19, /* names nothing */
    PARAM_DATA_TYPE_UNITS = 20,
    PARAM_DATA_TYPE_INFO = 21,
    PARAM_DATA_TYPE_FOCUS = 22, /* read-only */
    PARAM_DATA_TYPE_INVISIBLE = 23,
    PARAM_DATA_TYPE_AUTOMATION_VALUE = 24,
    PARAM_DATA_TYPE_AUTOMATION_STATE = 25,
    PARAM_DATA_TYPE_MODULATION_VALUE = 26,
    PARAM_DATA_TYPE_DIRTY = 27,
    PARAM_DATA_TYPE_ASSIGNMENT_TEXT_MIDI = 28,
    PARAM_DATA_TYPE_ASSIGNMENT_TEXT_KEY = 29,
    PARAM_DATA_TYPE_ASSIGNMENT_TEXT_MACRO = 30,
    PARAM_DATA_TYPE_LEARNING_MODE = 31,
    PARAM_DATA_TYPE_FILEREF_PATH = 32,
    PARAM_DATA_TYPE_FILEREF_DISPLAYPATH = 33,
    PARAM_DATA_TYPE_FILEREF_DISPLAYNAME = 34,
    PARAM_DATA_TYPE_DEVICESTATE = 35, /* the host device's state, read only */
    PARAM_DATA_TYPE_DEFER = 36
};
typedef t_atom_long PARAM_DATA_TYPE;

/* The setting's attribute name; the empty symbol for 19 and codes outside
 * 0 .. 36. */
ZAM_EXPORT t_symbol *object_parameter_type2symbol(PARAM_DATA_TYPE code);
/* Reads a setting of a box in parameter mode (the device state of code 35
 * from the hub, in any mode).  0 or -1. */
ZAM_EXPORT t_zam_err object_parameter_getinfo(t_object *x, PARAM_DATA_TYPE code, t_atom_long *ac, t_atom **av);
/* Writes a setting; a read-only one is left alone (0).  0, -1, or the
 * setter's result. */
ZAM_EXPORT t_zam_err object_parameter_setinfo(t_object *x, PARAM_DATA_TYPE code, t_atom_long ac, t_atom *av);
/* 1 or 0. */
ZAM_EXPORT t_atom_long object_parameter_is_parameter(t_object *x);
ZAM_EXPORT t_atom_long object_parameter_is_initialized(t_object *x);
ZAM_EXPORT t_atom_long object_parameter_is_automated(t_object *x);
ZAM_EXPORT t_atom_long object_parameter_is_plugged(t_object *x);
/* The box's current value becomes its initial value.  0, or -1 when
 * parameter mode is off. */
ZAM_EXPORT t_zam_err object_parameter_current_to_initial(t_object *x);
/* The display text of value in a new PARAM_TEXT_SIZE block (freed with
 * sysmem_freeptr).  0, or -1 when parameter mode is off. */
ZAM_EXPORT t_zam_err object_parameter_string_get(t_object *x, double value, char **text);

ZAM_EXTERN_C_END
#endif
