// The patch-cord dictionary on any bytes: read as JSON, a dictionary makes
// a cord in a patcher of three boxes (one of them a placeholder); the cord
// is hit-tested and its path and bounds built; its dictionary, written and
// read again, makes the same cord.
#include "fuzz_support.h"

#include <cmath>

namespace {

// The t_jbox is the only member and comes first, so a pointer to a Box is also a pointer to its
// t_jbox.
struct Box {
    t_jbox b;
};

// The object pointer is read before jbox_free, while the box's fields still hold. An object other
// than the box itself, as a placeholder has, is freed here; when b_object is the box, freeing it
// again would free it twice.
void *box_free(Box *x) {
    // The box lets go of the object's ports before the object goes.
    t_object *o = x->b.b_object;
    jbox_free(&x->b);
    if (o && o != &x->b.b_ob) object_free(o);
    return nullptr;
}
void *box_int(Box *, t_atom_long) { return nullptr; }

// Built and registered once, on the first call; later calls return the same class.
t_class *box_class() {
    static t_class *const c = [] {
        t_class *k = class_new("fuzz_patchline_box", nullptr, as_method(box_free), sizeof(Box), nullptr, 0);
        class_addmethod(k, as_method(box_int), "int", A_LONG, 0);
        jbox_initclass(k, 0);
        class_register(gensym("box"), k);
        k->c_flags |= CLASS_FLAG_BOX;
        return k;
    }();
    return c;
}

// Makes a box by hand from the patcher and a dictionary holding its id and optional scripting
// name. The rectangle is set after jbox_new, because the dictionary carries none.
void addbox(t_object *p, const char *id, const char *varname, t_rect r, bool placeholder) {
    auto *x = static_cast<Box *>(object_alloc(box_class()));
    t_object *d = dictionary_new();
    dictionary_appendobject_flags(d, gensym("#P"), p, 1);
    dictionary_appendsym(d, gensym("id"), gensym(id));
    if (varname) dictionary_appendsym(d, gensym("varname"), gensym(varname));
    t_atom args[2];
    atom_setobj(args, p);
    atom_setobj(args + 1, d);
    if (jbox_new(&x->b, JBOX_FLAG_DRAWFIRSTIN, 2, args) != 0) std::abort();
    object_free(d);
    x->b.b_patching_rect = r;
    // A placeholder gets a separate "jbogus" object and returns before the ports below are made.
    if (placeholder) {
        auto *o = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("jbogus"), 0, nullptr));
        if (!o) std::abort();
        jbox_setinlet(&x->b.b_ob, o);
        return;
    }
    // Besides its left inlet, an ordinary box gets inlet 1 and two outlets, so cords can name
    // ports other than 0.
    intin(x, 1);
    intout(x);
    intout(x);
}

t_object *newpatcher() {
    auto *p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    if (!p) std::abort();
    addbox(p, "obj-1", "first", {10, 10, 100, 22}, false);
    addbox(p, "obj-2", nullptr, {40, 120, 60, 22}, false);
    addbox(p, "obj-3", "holder", {200, 60, 80, 22}, true);
    return p;
}

// Null means the dictionary makes no cord, which is an ordinary outcome for fuzzed input but an
// abort for a dictionary the cord wrote itself.
t_object *newcord(t_object *p, t_object *d) {
    t_atom a[2];
    atom_setobj(a, p);
    atom_setobj(a + 1, d);
    return static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 2, a));
}

// NaN never equals itself, so two NaN components count as equal here; otherwise a cord with a NaN
// colour would look changed after a faithful round trip.
bool samecolor(const t_jrgba &a, const t_jrgba &b) {
    const double x[4] = {a.red, a.green, a.blue, a.alpha}, y[4] = {b.red, b.green, b.blue, b.alpha};
    for (int i = 0; i < 4; i++)
        if (x[i] != y[i] && !(std::isnan(x[i]) && std::isnan(y[i]))) return false;
    return true;
}

// Results are ignored: the calls only have to survive any geometry. The segment edits change the
// cord, so the caller writes its dictionary and records its values first.
void exercise(t_object *l) {
    t_rect r;
    jpatchline_getbounds(l, &r);
    t_atom a[4], rv;
    atom_setfloat(a, r.x);
    atom_setfloat(a + 1, r.y);
    atom_setfloat(a + 2, r.width / 2);
    atom_setfloat(a + 3, r.height / 2);
    object_method_typed(l, gensym("hittest"), 4, a, &rv);
    atom_setlong(a, 1);
    atom_setfloat(a + 1, 3);
    atom_setfloat(a + 2, -2);
    object_method_typed(l, gensym("movesegment"), 3, a, &rv);
    jpatchline_insertsegment(l, 1, r.x, r.y);
    jpatchline_removesegment(l, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    t_object *d = fuzz::read_dictionary(data, size);
    if (!d) return 0;
    t_object *p = newpatcher();
    if (t_object *l = newcord(p, d)) {
        t_object *written = dictionary_new();
        jpatchline_appendtodictionary(l, written);
        const t_object *b1 = jpatchline_get_box1(l), *b2 = jpatchline_get_box2(l);
        const t_atom_long o = jpatchline_get_outletnum(l), i = jpatchline_get_inletnum(l);
        const t_atom_long mids = jpatchline_get_nummidpoints(l);
        const char hidden = jpatchline_get_hidden(l);
        t_jrgba c1 = {0, 0, 0, 0}, c2 = {0, 0, 0, 0};
        jpatchline_get_color(l, &c1);
        exercise(l);
        // The first cord goes before the second is made, so the patcher never holds both. The
        // recorded box pointers stay usable for comparison because the boxes remain in the
        // patcher.
        object_free(l);
        t_object *again = newcord(p, written);
        if (!again) {
            std::fprintf(stderr, "a cord's own dictionary does not make it again\n");
            std::abort();
        }
        jpatchline_get_color(again, &c2);
        if (jpatchline_get_box1(again) != b1 || jpatchline_get_box2(again) != b2 ||
            jpatchline_get_outletnum(again) != o || jpatchline_get_inletnum(again) != i ||
            jpatchline_get_nummidpoints(again) != mids || jpatchline_get_hidden(again) != hidden || !samecolor(c1, c2)) {
            std::fprintf(stderr, "the cord made again from its dictionary differs\n");
            std::abort();
        }
        object_free(written);
    }
    object_free(p);
    object_free(d);
    loadbang_clearqueue();
    fuzz::quiet();
    return 0;
}
