// The parameter object's record, the symbols the parameter code compares
// against, and the helpers its files share.
#pragma once

#include "zam/zam.h"
#include "zam/zam_parameter.h"

#include <atomic>
#include <cmath>

struct _param_object {
    t_object ob;
    void *obex;                // the object-extension record (registration, clients)
    t_object *owner;           // the box's object; null while a placeholder
    // What a tick reads and writes, and its output into the box, kept
    // together: a host's tick over many parameters then touches a few
    // neighbouring cache lines of each record rather than lines spread over
    // the whole record.
    t_critical region;
    double parameter_automation_value;
    double automation_step;
    double automation_time;
    double automation_remaining;
    double parameter_modulation_value;
    double modulation_step;
    double modulation_time;
    double modulation_remaining;
    double last_output_time;
    double parameter_speedlim;   // milliseconds
    double parameter_lmin;
    double parameter_lmax;
    double parameter_lval;
    double box_value;
    double parameter_mmin;
    double parameter_mmax;
    double parameter_exponent;
    t_atom_long parameter_steps;
    t_atom_long enum_count;
    t_clock *speedlim_clock;
    t_qelem *defer_qelem;
    t_object *valueof_link;      // the owner's "valueof" attribute; not owned
    // The state of the value path between the box and the record (idle,
    // hand-over, write-back, the box's own set): changed only by compare and
    // exchange, since host automation and the user can write one box from
    // two threads; every writer returns the state it set to idle.
    std::atomic<t_atom_long> valueof_state;
    std::atomic<t_atom_long> no_report_count;
    t_atom_long parameter_type;
    char parameter_invisible;    // read with the type by every output
    t_atom_long parameter_modmode;
    char parameter_defer;
    char no_notify;
    // Set while speedlim_clock may be waiting: a tick unsets the clock only
    // then, instead of reading the clock's own line every time.  Changed
    // inside the region only.
    char speedlim_pending;
    char initialized;
    char enabled;              // parameter mode as last set through the box
    t_atom_long parameter_order;
    t_atom_long parameter_index; // the host's number; -1 when not numbered
    char parameter_linknames;
    t_symbol *parameter_longname;
    t_symbol *parameter_shortname;
    t_atom *enum_items;        // owned; each item a symbol
    t_atomarray *blob_value;   // owned; frees the objects among its atoms
    double parameter_modmin;
    double parameter_modmax;
    char parameter_initial_enable;
    t_atomarray *parameter_initial; // owned; frees the objects among its atoms
    char initial_used;
    t_atom_long parameter_unitstyle;
    t_symbol *parameter_units;   // the custom unit format
    t_symbol *parameter_info;
    t_object *attached_patcher;  // not owned
    t_symbol *table_name;
    t_qelem *registration_qelem;
    t_atom_long parameter_bogus;
    char parameter_focus;
    t_symbol *parameter_annotation_name;
    char varname_guard;
    t_atom_long parameter_automation_state;
    char parameter_dirty;
    t_symbol *parameter_assignment_text_midi;
    t_symbol *parameter_assignment_text_key;
    t_symbol *parameter_assignment_text_macro;
    t_atom_long parameter_learning_mode;
    t_symbol *parameter_fileref_path;
    t_symbol *parameter_fileref_displaypath;
    t_symbol *parameter_fileref_displayname;
    t_symbol *former_boxpath;
    char readonly;
    char host_report;
    t_atom_long autoclient_count;
    char restored;
    char text_buffer[PARAM_TEXT_SIZE];
};

namespace zam_param {

struct Syms {
    t_symbol *empty, *nobox, *box, *pound_p, *pound_b, *underscore_parameter, *parameter_ns;
    t_symbol *valueof, *valueof_setting, *disabled, *enumenabled, *attr_modified;
    t_symbol *t_long, *t_char, *t_float64, *t_symbol_, *t_atom_, *t_object_;
    t_symbol *filepath, *transactions, *replace;
    t_symbol *sprintf_, *getargs, *eval, *valuetostring;
    // Attribute names of the record.
    t_symbol *parameter_order, *parameter_index, *parameter_linknames, *parameter_longname,
        *parameter_scriptname, *parameter_shortname, *parameter_type, *parameter_mmin, *parameter_mmax,
        *parameter_mval, *parameter_enum, *parameter_range, *parameter_lmin, *parameter_lmax, *parameter_lval,
        *parameter_modmode, *parameter_modmin, *parameter_modmax, *parameter_modrange,
        *parameter_initial_enable, *parameter_initial, *parameter_initial_editable, *parameter_unitstyle,
        *parameter_exponent, *parameter_steps, *parameter_speedlim, *parameter_defer, *parameter_units,
        *parameter_info, *parameter_bogus, *parameter_focus, *parameter_annotation_name, *parameter_invisible,
        *parameter_type_enable, *parameter_automation_value, *parameter_modulation_value,
        *parameter_automation_state, *parameter_dirty, *parameter_assignment_text_midi,
        *parameter_assignment_text_key, *parameter_assignment_text_macro, *parameter_learning_mode,
        *parameter_fileref_path, *parameter_fileref_displaypath, *parameter_fileref_displayname;
    // The owner's own copies of some settings.
    t_symbol *u_parameter_modmode, *u_parameter_invisible;
};
const Syms &syms();

// The record's class (set by parameter_init).
extern t_class *g_param_object_class;

// The class's "parameter_lval" and "parameter_mval" attribute objects (set by
// parameter_init): every value set announces both, and a record has no
// attributes of its own under these names, so they are taken once rather
// than looked up by name on each set.
extern t_object *g_lval_attr;
extern t_object *g_mval_attr;

// The record whose value this thread is writing back into its box's
// "valueof" (null when none): the "valueof" setter it calls takes the record
// from here instead of finding it through the attribute.
t_param_object *writing_back();
// param_object_parameter_setlval for a caller that holds x's region already.
void setlval_in_region(t_param_object *x, double v);

inline t_param_object *P(void *x) { return static_cast<t_param_object *>(x); }

inline bool numeric_type(t_atom_long type) { return type >= PARAM_TYPE_FLOAT && type <= PARAM_TYPE_ENUM; }
inline bool stored_type(t_atom_long type) { return type == PARAM_TYPE_BLOB || type == PARAM_TYPE_FILE; }

// Rounding half away from zero: 2.5 gives 3, -2.5 gives -3, -0.4 gives 0.
inline double round_away(double v) { return v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5); }

// A double as a 32-bit long: saturated at the ends, 0 for a value that is
// not a number (a plain conversion of those is undefined).
inline t_atom_long to_long(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<t_atom_long>(v);
}

// The value an attribute set passes through: the atom read as a 32-bit
// float, widened.
inline double f32(const t_atom *a) { return static_cast<double>(atom_getfloat(a)); }

// The dependent-setting rule: marks the setting `s` of the owner's "valueof"
// attribute, and the owner's own "_"-prefixed copy, disabled or enabled.
void dependent_setting(t_param_object *x, t_symbol *s, bool disabled);

// The accessors of "param_object" given by the value and scaling code.
t_zam_err mmin_get(t_param_object *x, t_object *attr, t_atom_long *argc, t_atom **argv);
t_zam_err mmax_get(t_param_object *x, t_object *attr, t_atom_long *argc, t_atom **argv);
t_zam_err mmin_set(t_param_object *x, t_object *attr, t_atom_long argc, t_atom *argv);
t_zam_err mmax_set(t_param_object *x, t_object *attr, t_atom_long argc, t_atom *argv);
t_zam_err enum_get(t_param_object *x, t_object *attr, t_atom_long *argc, t_atom **argv);
t_zam_err enum_set(t_param_object *x, t_object *attr, t_atom_long argc, t_atom *argv);
t_zam_err range_get(t_param_object *x, t_object *attr, t_atom_long *argc, t_atom **argv);
t_zam_err range_set(t_param_object *x, t_object *attr, t_atom_long argc, t_atom *argv);
t_zam_err lval_set(t_param_object *x, t_object *attr, t_atom_long argc, t_atom *argv);
t_zam_err steps_set(t_param_object *x, t_object *attr, t_atom_long argc, t_atom *argv);

// A double setting given a value that is not a finite number: posts the
// error and answers true (the caller keeps the old value).
bool refuse_nonfinite(t_param_object *x, t_symbol *setting, double v);

// The record hears the patcher it is attached to through that patcher's
// listener: one client of the patcher per patcher, however many records,
// passing on only the notifications a record acts on ("free",
// "loadbang_parameter", "imbed", "attr_modified").  A patcher notifies its
// clients of every named box, so records attached one by one made a bulk
// load quadratic.  listen_to sets `attached_patcher` (and leaves the old
// one); stop_listening clears it.
void listen_to(t_param_object *x, t_object *patcher);
void stop_listening(t_param_object *x);

} // namespace zam_param
