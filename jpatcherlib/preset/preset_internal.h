// The preset box "preset": numbered slots, each holding the state of a set
// of objects of its patcher as records of messages, stored by asking the
// objects (their "preset" methods describe themselves through
// preset_store, preset_set and preset_int) and recalled by sending each
// record's message back.  The slot records, the saved form and preset
// files (presetdata.cpp), the old text format's slots ("vpreset"), and the
// bubbles and mouse (presetpaint.cpp).
//
// Records refer to their objects through weak references kept beside the
// atoms, so that an object freed after it was stored is seen as gone
// (recall skips it, saving writes "<invalid>") without being touched.
// Stores, recalls and clears take one lock for the whole program: the
// "_preset" binding they use is global.
#pragma once

#include "core/objects/weakref_internal.h"
#include "zam/zam.h"

#include <cstdint>
#include <vector>

namespace zam_preset {

constexpr t_atom_long kMaxSlots = 2048;

// One slot.
struct t_preobj {
    t_object ob;
    char stored;
    char legacyflag;
    t_atomarray *data; // owned: the records
    // One reference per record, in record order (a record whose second atom
    // is no object has the null reference).  Owned.
    std::vector<zam_weakref::Ref> *refs;
};

struct t_jpreset {
    t_jbox box;
    char embed;
    char recalling;
    char storepending;
    char showtrack;
    char needsconvert;
    char needsreformat;
    t_atom_long current;
    t_atom_long clicked;
    t_atom_long hovered;
    t_linklist *slots; // of t_preobj, owned
    t_symbol *filetypename;
    void *recalloutlet;
    void *storedoutlet;
    void *excludeoutlet;
    void *includeoutlet;
    t_atom_long spacing, bubblesize, margin;
    t_jrgba bgcolor, bordercolor, textcolor, circlecolor, emptycolor, stored1, stored2, active1, active2, clicked1,
        clicked2;
    t_symbol *storagename;
    t_object *storage; // the bound storage object, null when unbound
    t_atom_long writefilter;
};

// ---- Slots (jpreset.cpp). ----

t_preobj *preobj_new();
// Slot n (from 1), null when the list is shorter.
t_preobj *slot(t_jpreset *x, t_atom_long n);
// Grows the list to at least n slots; slot n, or null.
t_preobj *grow(t_jpreset *x, t_atom_long n);
t_atom_long slotcount(t_jpreset *x);
// Replaces the slot's records, taking a reference to the object of each
// record that names a live one.
void slot_setrecords(t_preobj *s, t_atom_long ac, t_atom *av);
// Empties the slot's records.
void slot_clear(t_preobj *s);
// The object of the record at atom index at (its length atom), when it is
// still the one stored; else null, and the record's object atom becomes
// the null object.
t_object *record_object(t_preobj *s, t_atom_long record, t_atom *av, t_atom_long at);

// ---- The box model (jpreset.cpp). ----

void jpreset_store(t_jpreset *x, t_atom_long n);
void jpreset_execute(t_jpreset *x, t_atom_long n);
void jpreset_clear(t_jpreset *x, t_atom_long n);
void jpreset_int(t_jpreset *x, t_atom_long n);
bool bound(const t_jpreset *x);
t_object *patcher_of(t_jpreset *x);
t_object *O(t_jpreset *x);

// ---- Saved form, files and old slots (presetdata.cpp). ----

void jpreset_loadbang(t_jpreset *x);
void *jpreset_jsave(t_jpreset *x, t_object *d);
// Adds the slots of "preset_data" dictionaries; records that are not
// well formed are dropped.  Answers whether at least one atom was given.
bool jpreset_adddata(t_jpreset *x, t_atom_long argc, t_atom *argv);
void *jpreset_read(t_jpreset *x, t_symbol *s, long argc, t_atom *argv);
void *jpreset_write(t_jpreset *x, t_symbol *s, long argc, t_atom *argv);
t_zam_err jpreset_stdargs(t_object *d, t_symbol *s, long argc, t_atom *argv);
// Takes over the slots of the "vpreset" object bound to "#X", if any
// (freeing it and unbinding "#X"); null when there is none.
t_linklist *take_vpreset_slots();
// Frees the "vpreset" object bound to "#X" with its slots and unbinds it.
void drop_vpreset();
// The saved id of an object: its box's id, or "<invalid>".
t_symbol *saved_id(t_object *o);
void vpreset_initclass();
void add_data_methods(t_class *c);

// ---- Drawing and mouse (presetpaint.cpp). ----

enum SlotState { kClicked = 0, kActive = 1, kStored = 2, kEmpty = 3 };
t_atom_long jpreset_getstate(t_jpreset *x, t_atom_long n);
// The grid of a box of that size: columns and rows.
void grid(const t_jpreset *x, double w, double h, t_atom_long *columns, t_atom_long *rows);
t_atom_long jpreset_pt2index(t_jpreset *x, const t_rect *r, double px, double py);
t_rect bubble_rect(const t_jpreset *x, t_atom_long columns, t_atom_long n);
void add_paint_methods(t_class *c);

void jpreset_initclass();

} // namespace zam_preset
