// What a box keeps of the dictionary it was made from, and the box's
// dictionary writer.  Until the box classes write and read their own keys,
// every box keeps a copy of its whole dictionary (without "#P") and writes
// it back with its current class, id and patching rectangle in place, so
// that a patcher read and written again loses no box entry.  Main thread
// only, like every box.
#include "jpatcherlib/box/box_internal.h"
#include "jpatcherlib/box/jbox_internal.h"

#include <unordered_map>

namespace {

struct Syms {
    t_symbol *P = gensym("#P");
    t_symbol *zamclass = gensym("zamclass");
    t_symbol *id = gensym("id");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *presentation_rect = gensym("presentation_rect");
    t_symbol *hidden = gensym("hidden");
    t_symbol *presentation = gensym("presentation");
    t_symbol *varname = gensym("varname");
    t_symbol *empty = gensym("");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

// Box -> its kept copy (owned).
std::unordered_map<const t_jbox *, t_object *> &kept() {
    static auto *m = new std::unordered_map<const t_jbox *, t_object *>();
    return *m;
}

t_object *kept_of(const t_object *box) {
    auto &m = kept();
    auto it = m.find(reinterpret_cast<const t_jbox *>(box));
    return it == m.end() ? nullptr : it->second;
}

bool read_rect(t_object *d, t_symbol *key, t_rect *r) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, key, &ac, &av) != 0 || ac < 4 || !av) return false;
    for (int i = 0; i < 4; i++)
        if (atom_gettype(av + i) != A_LONG && atom_gettype(av + i) != A_FLOAT) return false;
    *r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return true;
}

void append_rect(t_object *d, t_symbol *key, const t_rect &r) {
    t_atom a[4];
    atom_setfloat(a, r.x);
    atom_setfloat(a + 1, r.y);
    atom_setfloat(a + 2, r.width);
    atom_setfloat(a + 3, r.height);
    dictionary_appendatoms(d, key, 4, a);
}

struct Writer {
    t_object *box;
    t_object *d;
    t_symbol *zamclass;
    t_symbol *skip;
    bool wrote_class, wrote_id, wrote_rect, wrote_name;
};

void write_own(Writer &w, t_symbol *key) {
    const Syms &y = syms();
    auto *b = reinterpret_cast<t_jbox *>(w.box);
    if (key == y.zamclass) {
        dictionary_appendsym(w.d, key, w.zamclass);
        w.wrote_class = true;
    } else if (key == y.id) {
        if (b->b_id) dictionary_appendsym(w.d, key, b->b_id);
        w.wrote_id = true;
    } else if (key == y.patching_rect) {
        append_rect(w.d, key, b->b_patching_rect);
        w.wrote_rect = true;
    } else if (key == y.varname) {
        // The name in use, which a clash may have changed.
        if (b->b_varname && b->b_varname != y.empty) dictionary_appendsym(w.d, key, b->b_varname);
        w.wrote_name = true;
    }
}

void *write_entry(t_object *entry, Writer *w) {
    const Syms &y = syms();
    t_symbol *key = dictionary_entry_getkey(entry);
    if (!key || key == w->skip || key == y.P) return nullptr;
    if (key == y.zamclass || key == y.id || key == y.patching_rect || key == y.varname) {
        write_own(*w, key);
        return nullptr;
    }
    t_atom v;
    dictionary_entry_getvalue(entry, &v);
    if (atom_gettype(&v) == A_OBJ) {
        t_object *o = static_cast<t_object *>(atom_getobj(&v));
        t_object *copy = o && object_clonable(o) ? static_cast<t_object *>(object_clone(o)) : nullptr;
        if (copy) dictionary_appendobject(w->d, key, copy);
    } else {
        dictionary_appendatom(w->d, key, &v);
    }
    return nullptr;
}

} // namespace

namespace zam_box {

void dictionary_restore(t_jbox *b, t_object *d) {
    const Syms &y = syms();
    if (!b || !d) return;
    t_rect r;
    if (read_rect(d, y.patching_rect, &r)) b->b_patching_rect = r;
    b->b_presentation_rect = read_rect(d, y.presentation_rect, &r) ? r : b->b_patching_rect;
    t_atom_long n = 0;
    if (dictionary_getlong(d, y.hidden, &n) == 0) b->b_hidden = n ? 1 : 0;
    if (dictionary_getlong(d, y.presentation, &n) == 0) b->b_presentation = n ? 1 : 0;
    t_object *copy = dictionary_clone(d);
    if (!copy) return;
    dictionary_deleteentry(copy, y.P);
    t_object *&slot = kept()[b];
    if (slot) object_free(slot);
    slot = copy;
}

void dictionary_forget(t_jbox *b) {
    auto &m = kept();
    auto it = m.find(b);
    if (it == m.end()) return;
    t_object *copy = it->second;
    m.erase(it);
    if (copy) object_free(copy);
}

t_zam_err dictionary_write(t_object *box, t_object *d, t_symbol *zamclass, t_symbol *skip) {
    const Syms &y = syms();
    if (!box || !d) return -1;
    Writer w{box, d, zamclass ? zamclass : object_classname(box), skip, false, false, false, false};
    if (t_object *copy = kept_of(box))
        dictionary_funall(copy, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(write_entry)), &w);
    if (!w.wrote_class) write_own(w, y.zamclass);
    if (!w.wrote_id) write_own(w, y.id);
    if (!w.wrote_rect) write_own(w, y.patching_rect);
    if (!w.wrote_name) write_own(w, y.varname);
    return 0;
}

t_symbol *dictionary_keptsym(t_object *box, t_symbol *key) {
    t_object *copy = kept_of(box);
    t_symbol *s = nullptr;
    if (!copy || dictionary_getsym(copy, key, &s) != 0) return nullptr;
    return s;
}

} // namespace zam_box

extern "C" t_zam_err jbox_appendtodictionary(t_object *b, t_object *d) {
    return zam_box::dictionary_write(b, d, nullptr, nullptr);
}

namespace zam_box {

void dictionary_read_instance_attributes(t_jbox *, t_object *) {}
void dictionary_queue_frozen(t_jbox *, t_object *) {}
void dictionary_cache_saved_attribute_attributes(t_jbox *, t_object *) {}
void dictionary_apply_frozen(t_jbox *) {}
void dictionary_apply_saved_attribute_attributes(t_jbox *) {}

} // namespace zam_box

extern "C" t_atom_long jbox_isdefaultattribute(t_object *, t_symbol *) { return 0; }
