// The page of an object that wraps a video/matrix object, with the library
// present: the matrix-operator section from the wrapped class's adornment,
// the 3D section, no argument placeholder, messages without argument
// types, and the wrapped object's attributes in the same list.
#include "refgen_test_support.h"

#include "core/objects/obex_method_internal.h"

#include <cstddef>
#include <algorithm>
#include <cstring>

using namespace rgtest;

namespace {


// Generates the page of a box object that wraps another object, using small classes in place of
// the real matrix library. bind_library() puts an object with the library's entry points behind
// the symbol "vortel", and obex_vor_init() must then succeed before the page is generated. From
// the outer object lib_vorob_get() leads to the inner one, whose class carries the adornment, and
// the adornment's methods hand out the Io objects that describe each input and output. The classes
// and the library object are made once, on first use, and kept in function statics.
struct Obj {
    t_object ob;
    // Its offset is given to class_obexoffset_set() by each class that uses this struct, so the
    // field must stay even though no code here reads it.
    void *obex;
    // Storage of the "planecount" attribute of the wrapped class; the outer class does not expose
    // it.
    t_atom_long value;
    // Set in the outer object only, and not owned by it: the test frees both objects itself.
    t_object *inner;
};

// The wrapped object, its matrix-operator adornment and its inputs and
// outputs.
struct Io {
    t_object ob;
    void *obex;
    t_symbol *ioname;
    // These seven must stay adjacent, of one type and in this order, because io_class() computes
    // their offsets from planelink.
    t_atom_long planelink, typelink, dimlink, minplanecount, maxplanecount, mindimcount, maxdimcount;
};
struct Mop {
    t_object ob;
    void *obex;
    t_atom_long inputcount, outputcount;
    // Indexed from 1: input i is in slot i and output i in slot i + 3. With two inputs and one
    // output, slots 1, 2 and 4 are filled.
    Io *ios[8];
};

void *any(void *) { return nullptr; }
// Only its address matters: io_getioproc() hands it out and lib_ioproc_tosym() recognises it,
// which puts "rg_ioproc" on the page.
void *ioproc_fn(void *) { return nullptr; }
void *io_getioproc(Io *) { return reinterpret_cast<void *>(ioproc_fn); }
// The array is allocated anew for each call and no pointer to it is kept here, so it passes to the
// caller. The two names appear on the page as "char\nfloat32\n".
void io_gettypes(Io *, t_atom_long *n, t_symbol ***types) {
    *n = 2;
    *types = static_cast<t_symbol **>(sysmem_newptr(2 * sizeof(t_symbol *)));
    (*types)[0] = gensym("char");
    (*types)[1] = gensym("float32");
}
void *mop_getinput(Mop *x, long i) { return i >= 1 && i <= 4 ? x->ios[i] : nullptr; }
// Output 1 maps to slot 4 + 1 - 1 = 4, and an index outside 1 to 4 gives null.
void *mop_getoutput(Mop *x, long i) { return i >= 1 && i <= 4 ? x->ios[4 + i - 1] : nullptr; }

t_class *io_class() {
    static t_class *c = [] {
        t_class *k = class_new("rg_io", nullptr, nullptr, sizeof(Io), nullptr, 0);
        class_obexoffset_set(k, offsetof(Io, obex));
        class_addmethod(k, as_method(io_getioproc), "getioproc", A_CANT, 0);
        class_addmethod(k, as_method(io_gettypes), "gettypes", A_CANT, 0);
        class_addattr(k, attr_offset_new("ioname", gensym("symbol"), 0, nullptr, nullptr, offsetof(Io, ioname)));
        const char *longs[] = {"planelink", "typelink", "dimlink", "minplanecount", "maxplanecount", "mindimcount",
                               "maxdimcount"};
        // The name at index i belongs to the field i places after planelink: "maxplanecount" is
        // index 4, which lies 4 * sizeof(t_atom_long) further on. A new name needs a field at the
        // same position and a higher loop bound.
        for (int i = 0; i < 7; i++)
            class_addattr(k, attr_offset_new(longs[i], gensym("long"), 0, nullptr, nullptr,
                                             offsetof(Io, planelink) + static_cast<size_t>(i) * sizeof(t_atom_long)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

t_class *mop_class() {
    static t_class *c = [] {
        t_class *k = class_new("vor_mop", nullptr, nullptr, sizeof(Mop), nullptr, 0);
        class_obexoffset_set(k, offsetof(Mop, obex));
        class_addmethod(k, as_method(mop_getinput), "getinput", A_CANT, 0);
        class_addmethod(k, as_method(mop_getoutput), "getoutput", A_CANT, 0);
        class_addattr(k, attr_offset_new("inputcount", gensym("long"), 0, nullptr, nullptr, offsetof(Mop, inputcount)));
        class_addattr(k,
                      attr_offset_new("outputcount", gensym("long"), 0, nullptr, nullptr, offsetof(Mop, outputcount)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Sets only the name and the maximum plane count, the two values that the test tells the inputs
// and outputs apart by.
Io *make_io(const char *name, t_atom_long planes) {
    auto *io = static_cast<Io *>(object_alloc(io_class()));
    io->ioname = gensym(name);
    io->maxplanecount = planes;
    return io;
}

// The wrapped class: one attribute, a 3D marker, an adornment with two
// inputs (1 is the left one, not documented) and one output.
t_class *inner_class() {
    static t_class *c = [] {
        t_class *k = class_new("rg_vor_inner", nullptr, nullptr, sizeof(Obj), nullptr, 0);
        class_obexoffset_set(k, offsetof(Obj, obex));
        class_addmethod(k, as_method(any), "this_is_the_vor_class3d", A_CANT, 0);
        class_addattr(k, attr_offset_new("planecount", gensym("long"), 0, nullptr, nullptr, offsetof(Obj, value)));
        class_register(gensym("nobox"), k);
        // Made together with the class and attached to it, so the adornment is shared by the
        // instances and is not freed with one of them.
        auto *mop = static_cast<Mop *>(object_alloc(mop_class()));
        mop->inputcount = 2;
        mop->outputcount = 1;
        mop->ios[1] = make_io("left", 1);
        mop->ios[2] = make_io("right", 4);
        // Slot 4 is where mop_getoutput() looks for output 1.
        mop->ios[4] = make_io("out", 3);
        class_addadornment(k, mop);
        return k;
    }();
    return c;
}

// The box class wrapping it.
t_class *outer_class() {
    static t_class *c = [] {
        t_class *k = class_new("rg_vor_outer", nullptr, nullptr, sizeof(Obj), nullptr, 0);
        class_obexoffset_set(k, offsetof(Obj, obex));
        class_addmethod(k, as_method(any), "bang", 0);
        class_addmethod(k, as_method(any), "clear", 0);
        // The only message here with typed arguments, so it can show that the types are left out
        // of the page.
        class_addmethod(k, as_method(any), "set", A_SYM, A_LONG, 0);
        class_addmethod(k, as_method(any), "summary", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The library: the wrapped object of an outer object, no class
// extension, no attribute accessors, no attribute list.
void *lib_vorob_get(Obj *x) { return x && object_class(x) == outer_class() ? x->inner : nullptr; }
// Variadic, so one body can serve the entries that are called with different arguments; it fills
// eight of the ten.
void *lib_false(void *, ...) { return nullptr; }
t_symbol *lib_ioproc_tosym(void *fn) { return fn == reinterpret_cast<void *>(ioproc_fn) ? gensym("rg_ioproc") : gensym(""); }

// The order is part of the setup: bind_library() picks the entries at index 3, which finds the
// wrapped object, and 6, which names an ioproc, by number.
const char *const kEntries[] = {"exp_vor_object_method",      "exp_vor_object_getmethod",
                                "exp_vor_object_findregistered", "exp_zam_vor_obex_vorob_get",
                                "exp_zam_vor_method_is_attr", "exp_zam_vor_obex_attrlist_get",
                                "exp_vor_mop_ioproc_tosym",   "exp_zam_vor_classex_get",
                                "exp_zam_defer_method",       "exp_zam_vor_usurp_method"};

void bind_library() {
    // The static's initialiser runs on the first call only, so calling this again neither
    // registers the class twice nor replaces the bound object.
    static t_object *lib = [] {
        t_class *c = class_new("rg_vortel_lib", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        for (int i = 0; i < 10; i++) {
            method m = as_method(lib_false);
            if (i == 3) m = as_method(lib_vorob_get);
            if (i == 6) m = as_method(lib_ioproc_tosym);
            class_addmethod(c, m, kEntries[i], A_CANT, 0);
        }
        class_register(gensym("nobox"), c);
        auto *o = static_cast<t_object *>(object_alloc(c));
        gensym("vortel")->s_thing = o;
        return o;
    }();
    (void)lib;
}

TEST(RefgenWrapped, HasTheMatrixAnd3DSectionsAndTheWrappedAttributes) {
    bind_library();
    ASSERT_EQ(obex_vor_init(), 1);
    auto *inner = static_cast<Obj *>(object_alloc(inner_class()));
    auto *outer = static_cast<Obj *>(object_alloc(outer_class()));
    // Without this link lib_vorob_get() would answer null, and the page would have no wrapped
    // class to take its sections from.
    outer->inner = &inner->ob;
    outlet_new(outer, nullptr);
    Doc d;
    ASSERT_EQ(object_refpage_generate(outer_class(), &outer->ob, &outer->ob, gensym("rg_vor_outer"), d.d, 0), 0);
    t_xmltree_node *r = d.root();
    EXPECT_EQ(child(r, "objarglist"), nullptr) << xml(d.d);
    t_xmltree_node *mop = child(r, "mop");
    ASSERT_NE(mop, nullptr) << xml(d.d);
    EXPECT_EQ(attr(mop, "matrixinputcount"), "2");
    EXPECT_EQ(attr(mop, "matrixoutputcount"), "1");
    auto ins = children(mop, "matrixinput");
    // The count attribute says 2, but only one element is written: input 1 is left out of the list
    // and not out of the count. Output 1, in contrast, is listed.
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(attr(ins[0], "name"), "right");
    EXPECT_EQ(attr(ins[0], "maxplanecount"), "4");
    EXPECT_EQ(attr(ins[0], "ioproc"), "rg_ioproc");
    EXPECT_EQ(text(child(ins[0], "types")), "char\nfloat32\n");
    auto outs = children(mop, "matrixoutput");
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(attr(outs[0], "name"), "out");
    EXPECT_NE(child(r, "OB3D"), nullptr);
    // The matrix and 3D filters: "bang", "clear" and "summary" go; "set"
    // keeps an argument list without argument types.
    std::vector<std::string> methods;
    for (t_xmltree_node *m : children(child(r, "methodlist"), "method")) methods.push_back(attr(m, "name"));
    EXPECT_EQ(methods, (std::vector<std::string>{"set"}));
    t_xmltree_node *set = child(child(r, "methodlist"), "method", "name", "set");
    ASSERT_NE(child(set, "arglist"), nullptr);
    // The list must exist and be empty; the A_SYM and A_LONG given at registration must not turn
    // into arg elements.
    EXPECT_TRUE(children(child(set, "arglist"), "arg").empty());
    // The attribute comes from inner_class(); outer_class() adds none of its own.
    EXPECT_NE(child(child(r, "attributelist"), "attribute", "name", "planecount"), nullptr);
    auto c = comments(r);
    // Each section that is present has its heading comment exactly once, and the argument section,
    // which is left out, has none.
    EXPECT_EQ(std::count(c.begin(), c.end(), "MOP"), 1);
    EXPECT_EQ(std::count(c.begin(), c.end(), "OB3D"), 1);
    EXPECT_EQ(std::count(c.begin(), c.end(), "ARGUMENTS"), 0);
    // The outer object goes first, while the inner one that it points to still exists.
    object_free(outer);
    object_free(inner);
}

} // namespace
