// The constructors behind the entries of the creation object "#N", as the
// registry calls them (core/objects/creation.cpp explains the calling
// convention and the pattern a built-in class follows).
//
// Argument codes and the C parameter each becomes:
//   A_LONG / A_DEFLONG   t_atom_long
//   A_FLOAT / A_DEFFLOAT double
//   A_SYM / A_DEFSYM     t_symbol *
//   A_GIMME              (t_symbol *s, long argc, t_atom *argv): the name
//                        the object was made by, then the arguments
// No receiver comes first.  Each returns the new object or null.
//
// A class that is not part of the kernel yet has a stand-in in
// core/objects/creation_links.cpp (weak: defining the constructor anywhere
// in the kernel replaces it; the stand-in is deleted then).
#pragma once

#include "zam/zam_types.h"

ZAM_EXTERN_C_BEGIN

// ---- Patcher files and boxes. ----
ZAM_EXPORT void *vpatcher_new(t_atom_long x, t_atom_long y, t_atom_long w, t_atom_long h, t_atom_long vis);
ZAM_EXPORT void *vpreset_new(t_atom_long n);
ZAM_EXPORT void *qpicture_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *comlet_new(t_symbol *s, long argc, t_atom *argv);

// ---- Keys and the menu bar. ----
// The "menubar" class and the receiver of its menu commands (the patcher
// library's start-up calls it).
ZAM_EXPORT void c_menubar(void);
// A Window-menu item was chosen (the window's menu messages tell it): the
// inserted menubars report it out of their Window menu's outlet.
ZAM_EXPORT void interface_menubar_process(t_atom_long id);

// ---- Objects tied to their patcher. ----
ZAM_EXPORT void *loadbang_new(void);
ZAM_EXPORT void *closebang_new(void);
ZAM_EXPORT void *freebang_new(void);
ZAM_EXPORT void *active_new(void);
ZAM_EXPORT void *opened_new(t_symbol *a, t_symbol *b);
ZAM_EXPORT void *pcontrol_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *thispatcher_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *error_new(t_atom_long n);
ZAM_EXPORT void *pvar_new(t_symbol *s, long argc, t_atom *argv);

// ---- Bag, grab, print, table access. ----
ZAM_EXPORT void *print_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *bag_new(t_symbol *s);
ZAM_EXPORT void *grab_new(t_atom_long n, t_symbol *s);
// Passes its arguments to newload under the name "table".
ZAM_EXPORT void *vtable_new(t_symbol *s, long argc, t_atom *argv);

// ---- Numbers and operators. ----
ZAM_EXPORT void *integer_new(t_atom_long n);
ZAM_EXPORT void *real_new(double f);
ZAM_EXPORT void *change_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *random_new(t_atom_long range, t_atom_long seed);
ZAM_EXPORT void *absval_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *accumulate_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *plus_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *minus_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *thymes_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *div_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *gt_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *ge_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *lt_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *le_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *ee_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *ne_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *ba_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *bo_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *la_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *lo_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *pc_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *ls_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *rs_new(t_symbol *s, long argc, t_atom *argv);

// ---- Expressions. ----
ZAM_EXPORT void *c_expr_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *ifthen_new(t_symbol *s, long argc, t_atom *argv);

// ---- Lists. ----
ZAM_EXPORT void *pack_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *unpack_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *swap_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *fswap_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *trigger_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *bangbang_new(t_atom_long n);

// ---- Routing. ----
ZAM_EXPORT void *gate_new(t_atom_long n, t_atom_long initial);
ZAM_EXPORT void *switch_new(t_atom_long n, t_atom_long initial);
ZAM_EXPORT void *select_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *symroute_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *route_new(t_symbol *s, long argc, t_atom *argv);

// ---- Send, receive, value. ----
ZAM_EXPORT void *send_new(t_symbol *name);
ZAM_EXPORT void *receive_new(t_symbol *name);
ZAM_EXPORT void *value_new(t_symbol *s, long argc, t_atom *argv);

// ---- MIDI. ----
ZAM_EXPORT void *pgmin_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *pgmout_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *bendin_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *bendout_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *touchin_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *touchout_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *ctlin_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *ctlout_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *notein_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *noteout_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *midiout_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *midiin_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *sysexin_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *rtin_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *tcin_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *polyin_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *polyout_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *midiformat_new(t_atom_long channel);
ZAM_EXPORT void *midiparse_new(void);
ZAM_EXPORT void *stripnote_new(void);
ZAM_EXPORT void *midiseq_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *follow_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void *setclock_new(t_symbol *s, long argc, t_atom *argv);

// ---- Keys. ----
ZAM_EXPORT void *key_new(void);
ZAM_EXPORT void *keyup_new(void);

// The number of entries of the creation object's table (the "anything"
// entry included).
#define ZAM_QNEW_ENTRIES 91

ZAM_EXTERN_C_END
