// Typed call wrappers: the atoms each source builds, the operation each
// family performs with them, and the temporary arrays.
#include "zam_test_support.h"

#include <functional>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// Equal texts give the same symbol pointer, so symbols can be compared with ==.
t_symbol *S(const char *s) { return gensym(s); }

// The object header comes first, as the object system expects of an instance. The offsets of the
// other fields are registered in probe_class, so a field may move but must keep its registration.
struct Probe {
    t_object ob;
    void *obex;
    t_atom_long val;
    t_symbol *name;
};

// What the last call of the probe method (or function) received.
struct Seen {
    // Tells a call with no atoms from no call at all; both leave the list empty.
    int calls = 0;
    t_symbol *sel = nullptr;
    std::vector<t_atom> atoms;
    // Kept for its address only. The array may be gone once the call returns, so the values are
    // read from the copy in atoms.
    const t_atom *argv = nullptr;
    void *self = nullptr;
};
// Shared by the probe method and the constructor. Tests reset it before each call they examine,
// because the count adds up.
Seen g_seen;

// A typed method: records its arguments, answers their count.
void *probe_method(Probe *x, t_symbol *s, t_ptr_int ac, t_atom *av, t_atom *rv) {
    g_seen.calls++;
    g_seen.self = x;
    g_seen.sel = s;
    g_seen.argv = av;
    g_seen.atoms.assign(av, av + ac);
    // The count goes back in two ways: plain through rv, and with 1000 added as the return value.
    // One atom thus gives 1 and 1001, and neither can be confused with an error code or passed off
    // as the other.
    if (rv) atom_setlong(rv, static_cast<t_atom_long>(ac));
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(ac + 1000));
}

// The constructor: records its arguments.
void *probe_new(t_symbol *s, t_ptr_int ac, t_atom *av);

// The class is built once, on first use, and then shared. Calling this again is cheap, and tests
// without the fixture must do so before they look the class up by name.
t_class *probe_class() {
    static t_class *const c = [] {
        // A_GIMME hands the constructor its raw atoms, so it can record exactly what a wrapper
        // built.
        t_class *k = class_new("tw_probe", as_method(probe_new), nullptr, sizeof(Probe), nullptr, A_GIMME, 0);
        class_obexoffset_set(k, static_cast<t_atom_long>(offsetof(Probe, obex)));
        // A_GIMMEBACK gives the method the extra rv argument for a returned atom.
        class_addmethod(k, as_method(probe_method), "probe", A_GIMMEBACK, 0);
        class_addattr(k, attr_offset_new("val", S("long"), 0, nullptr, nullptr,
                                         static_cast<t_atom_long>(offsetof(Probe, val))));
        class_addattr(k, attr_offset_new("name", S("symbol"), 0, nullptr, nullptr,
                                         static_cast<t_atom_long>(offsetof(Probe, name))));
        // The namespace has to match the one the object_new tests pass, or the class would not be
        // found.
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// Runs only when an object is made by class name. Objects made with object_alloc skip it and leave
// the record untouched.
void *probe_new(t_symbol *s, t_ptr_int ac, t_atom *av) {
    auto *x = static_cast<Probe *>(object_alloc(probe_class()));
    g_seen.calls++;
    g_seen.sel = s;
    g_seen.atoms.assign(av, av + static_cast<int>(ac));
    return x;
}

// Writes atoms as a text that shows type as well as value, so one string comparison covers both.
// The long 4 and the symbol bar give "L4 Sbar"; the float 0.5 gives "F0.500000". One empty symbol
// gives "S", which differs from no atoms at all. Object pointers appear only as O and need a check
// of their own.
std::string text_of(const std::vector<t_atom> &atoms) {
    std::string out;
    for (const t_atom &a : atoms) {
        if (!out.empty()) out += ' ';
        switch (a.a_type) {
        case A_LONG: out += "L" + std::to_string(a.a_w.w_long); break;
        case A_FLOAT: out += "F" + std::to_string(a.a_w.w_float); break;
        case A_SYM: out += std::string("S") + a.a_w.w_sym->s_name; break;
        case A_OBJ: out += "O"; break;
        default: out += "?"; break;
        }
    }
    return out;
}

class TypedWrap : public ::testing::Test {
protected:
    void SetUp() override {
        probe_class();
        g_seen = Seen();
        // Allocated directly, so the record just cleared does not count a constructor call.
        x = static_cast<Probe *>(object_alloc(probe_class()));
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override { object_free(x); }
    Probe *x = nullptr;
    t_atom rv{};
};

// ---- Single values: each source's atom, for both message families. ----

TEST_F(TypedWrap, SingleValuesBuildOneAtomOfTheirType) {
    using Fn = std::function<t_atom_long(Probe *, t_atom *)>;
    static t_object marker;
    const t_symbol *probe = S("probe");
    struct Case {
        const char *name;
        // The first goes through the object, which finds the method by its name; the second is
        // given the function itself. Both must build the same atom.
        Fn send, call;
        std::string atoms;
    } cases[] = {
        {"char 200 is the long 200", [](Probe *p, t_atom *r) { return object_method_char(p, S("probe"), 200, r); },
         [](Probe *p, t_atom *r) { return call_method_char(as_method(probe_method), p, S("probe"), 200, r); }, "L200"},
        {"long", [](Probe *p, t_atom *r) { return object_method_long(p, S("probe"), -7, r); },
         [](Probe *p, t_atom *r) { return call_method_long(as_method(probe_method), p, S("probe"), -7, r); }, "L-7"},
        {"float", [](Probe *p, t_atom *r) { return object_method_float(p, S("probe"), 1.5f, r); },
         [](Probe *p, t_atom *r) { return call_method_float(as_method(probe_method), p, S("probe"), 1.5f, r); },
         "F" + std::to_string(1.5f)},
        {"double", [](Probe *p, t_atom *r) { return object_method_double(p, S("probe"), 2.25, r); },
         [](Probe *p, t_atom *r) { return call_method_double(as_method(probe_method), p, S("probe"), 2.25, r); },
         "F" + std::to_string(2.25f)},
        {"sym", [](Probe *p, t_atom *r) { return object_method_sym(p, S("probe"), S("hello"), r); },
         [](Probe *p, t_atom *r) { return call_method_sym(as_method(probe_method), p, S("probe"), S("hello"), r); },
         "Shello"},
        {"obj", [](Probe *p, t_atom *r) { return object_method_obj(p, S("probe"), &marker, r); },
         [](Probe *p, t_atom *r) { return call_method_obj(as_method(probe_method), p, S("probe"), &marker, r); }, "O"},
    };
    // The value 200 is above the range of a signed char, where it would come out as -56. The
    // double 2.25 has an exact float form, so rounding plays no part here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_seen = Seen();
        // 1000 plus one atom: the method's own result passes through the wrapper.
        EXPECT_EQ(c.send(x, &rv), 1001);
        EXPECT_EQ(g_seen.calls, 1);
        EXPECT_EQ(g_seen.sel, probe);
        EXPECT_EQ(g_seen.self, x);
        EXPECT_EQ(text_of(g_seen.atoms), c.atoms);
        EXPECT_EQ(atom_getlong(&rv), 1);
        g_seen = Seen();
        EXPECT_EQ(c.call(x, &rv), 1001);
        EXPECT_EQ(text_of(g_seen.atoms), c.atoms);
        EXPECT_EQ(g_seen.self, x);
    }
}

TEST_F(TypedWrap, DoubleIsRoundedToTheNearestFloat) {
    ASSERT_EQ(object_method_double(x, S("probe"), 0.1, &rv), 1001);
    ASSERT_EQ(g_seen.atoms.size(), 1u);
    EXPECT_EQ(g_seen.atoms[0].a_type, A_FLOAT);
    // The double 0.1 and the float 0.1f differ, so this holds only if the value was converted to
    // float.
    EXPECT_EQ(g_seen.atoms[0].a_w.w_float, 0.1f);
}

TEST_F(TypedWrap, ObjectAtomCarriesThePointer) {
    static t_object marker;
    ASSERT_EQ(object_method_obj(x, S("probe"), &marker, &rv), 1001);
    ASSERT_EQ(g_seen.atoms.size(), 1u);
    // The text form shows only that an object atom arrived; this checks which object.
    EXPECT_EQ(atom_getobj(&g_seen.atoms[0]), &marker);
}

TEST(TypedWrapCall, NullFunctionReturnsMinusTwoAndCallsNothing) {
    g_seen = Seen();
    t_atom rv;
    const t_atom_long v[] = {1, 2};
    // The probe method answers 1000 or more, so -2 can only come from the wrapper itself. Each way
    // of building the arguments is tried with a null function and a null object.
    EXPECT_EQ(call_method_typed(nullptr, nullptr, S("probe"), 0, nullptr, &rv), -2);
    EXPECT_EQ(call_method_long(nullptr, nullptr, S("probe"), 5, &rv), -2);
    EXPECT_EQ(call_method_long_array(nullptr, nullptr, S("probe"), 2, v, &rv), -2);
    EXPECT_EQ(call_method_parse(nullptr, nullptr, S("probe"), "1 2", &rv), -2);
    EXPECT_EQ(call_method_format(nullptr, nullptr, S("probe"), &rv, "l", static_cast<t_atom_long>(1)), -2);
    // Checked once after all five calls, as the count would have added up.
    EXPECT_EQ(g_seen.calls, 0);
}

// ---- Arrays. ----

TEST_F(TypedWrap, ArraysConvertEveryValue) {
    // 128 and 255 must stay positive, so the chars have to be read as unsigned.
    const unsigned char cv[] = {0, 255, 128};
    const t_atom_long lv[] = {1, -2, 3};
    const float fv[] = {0.5f, -1.25f};
    const double dv[] = {0.1, 3.0};
    t_symbol *sv[] = {S("a"), S("b")};
    static t_object o1, o2;
    // Object arrays are passed as plain pointers, and each becomes one object atom.
    void *ov[] = {&o1, &o2};
    struct Case {
        const char *name;
        std::function<t_atom_long()> run;
        std::string atoms;
    } cases[] = {
        {"char", [&] { return object_method_char_array(x, S("probe"), 3, cv, &rv); }, "L0 L255 L128"},
        {"long", [&] { return object_method_long_array(x, S("probe"), 3, lv, &rv); }, "L1 L-2 L3"},
        {"float", [&] { return object_method_float_array(x, S("probe"), 2, fv, &rv); },
         "F" + std::to_string(0.5f) + " F" + std::to_string(-1.25f)},
        {"double", [&] { return call_method_double_array(as_method(probe_method), x, S("probe"), 2, dv, &rv); },
         "F" + std::to_string(0.1f) + " F" + std::to_string(3.0f)},
        {"sym", [&] { return call_method_sym_array(as_method(probe_method), x, S("probe"), 2, sv, &rv); }, "Sa Sb"},
        {"obj", [&] { return object_method_obj_array(x, S("probe"), 2, ov, &rv); }, "O O"},
        {"empty", [&] { return object_method_long_array(x, S("probe"), 0, lv, &rv); }, ""},
        {"negative count", [&] { return call_method_long_array(as_method(probe_method), x, S("probe"), -3, lv, &rv); }, ""},
        {"null values", [&] { return object_method_long_array(x, S("probe"), 4, nullptr, &rv); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_seen = Seen();
        const t_atom_long r = c.run();
        // Zero values, a negative count and a null array with a count of 4 all still make the
        // call, with no atoms. The result is then 1000.
        EXPECT_EQ(g_seen.calls, 1);
        EXPECT_EQ(r, 1000 + static_cast<t_atom_long>(g_seen.atoms.size()));
        EXPECT_EQ(text_of(g_seen.atoms), c.atoms);
    }
}

// Up to 2,048 values stay on the stack; more go to a temporary block that is
// released after the call (the sanitizer build checks the release).
TEST_F(TypedWrap, LongArraysPastTheStackLimitUseAHeapBlock) {
    // One below the limit, the limit itself, one above it, and well past it.
    for (t_atom_long n : {2047, 2048, 2049, 3000}) {
        SCOPED_TRACE(n);
        std::vector<t_atom_long> v(static_cast<size_t>(n));
        // Each value depends on its index, so a lost or shifted one shows in the last. For 2049
        // values that is 2048 x 3 = 6144.
        for (t_atom_long i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i * 3;
        g_seen = Seen();
        ASSERT_EQ(call_method_long_array(as_method(probe_method), x, S("probe"), n, v.data(), &rv), 1000 + n);
        ASSERT_EQ(g_seen.atoms.size(), static_cast<size_t>(n));
        EXPECT_EQ(g_seen.atoms.back().a_w.w_long, (n - 1) * 3);
        // The stack array lives in this frame's callee; a heap block does not.
        int here = 0;
        // The saved pointer is only turned into a distance and not read through, because its
        // memory is no longer valid here.
        const auto distance = reinterpret_cast<const char *>(&here) - reinterpret_cast<const char *>(g_seen.argv);
        // Assumes a stack that grows downwards, so a callee's array lies below this frame. Less
        // than 1 MB away counts as on the stack.
        const bool near_stack = distance > 0 && distance < (1 << 20);
        EXPECT_EQ(near_stack, n <= 2048);
    }
}

// ---- Texts, buffers, values. ----

TEST_F(TypedWrap, ParsedTextBecomesTheArguments) {
    struct Case {
        const char *text;
        std::string atoms;
    } cases[] = {
        {"1 2.5 foo", "L1 F" + std::to_string(2.5f) + " Sfoo"},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case &c : cases) {
        // A null text is one of the cases, and the trace needs something printable.
        SCOPED_TRACE(c.text ? c.text : "(null)");
        g_seen = Seen();
        const t_atom_long r = object_method_parse(x, S("probe"), c.text, &rv);
        // With no atoms this still asks for 1000, so an empty or null text must reach the method.
        EXPECT_EQ(r, 1000 + static_cast<t_atom_long>(g_seen.atoms.size()));
        EXPECT_EQ(text_of(g_seen.atoms), c.atoms);
        g_seen = Seen();
        call_method_parse(as_method(probe_method), x, S("probe"), c.text, &rv);
        EXPECT_EQ(text_of(g_seen.atoms), c.atoms);
    }
}

TEST_F(TypedWrap, BinbufAttrvalAndObjvalSources) {
    void *b = binbuf_new();
    ASSERT_NE(b, nullptr);
    t_atom in[2];
    atom_setlong(in, 4);
    atom_setsym(in + 1, S("bar"));
    binbuf_append(b, nullptr, 2, in);
    Probe *src = static_cast<Probe *>(object_alloc(probe_class()));
    // The value sits in a second object, so the tests show that the wrapper reads from the source
    // and sends to x.
    src->val = 42;

    g_seen = Seen();
    object_method_binbuf(x, S("probe"), b, &rv);
    EXPECT_EQ(text_of(g_seen.atoms), "L4 Sbar");
    g_seen = Seen();
    call_method_binbuf(as_method(probe_method), x, S("probe"), b, &rv);
    EXPECT_EQ(text_of(g_seen.atoms), "L4 Sbar");

    g_seen = Seen();
    object_method_attrval(x, S("probe"), S("val"), src, &rv);
    EXPECT_EQ(text_of(g_seen.atoms), "L42");
    g_seen = Seen();
    call_method_attrval(as_method(probe_method), x, S("probe"), S("nosuch"), src, &rv);
    // A missing attribute on the source does not stop the call; the method just gets no arguments.
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(text_of(g_seen.atoms), "");

    // An object without a value gives no atoms: the call still happens.
    g_seen = Seen();
    object_method_objval(x, S("probe"), src, &rv);
    EXPECT_EQ(g_seen.calls, 1);
    call_method_objval(as_method(probe_method), x, S("probe"), src, &rv);
    // The record was not cleared between the two calls, hence 2.
    EXPECT_EQ(g_seen.calls, 2);

    object_free(src);
    binbuf_free(b);
}

// ---- Formats. ----

TEST_F(TypedWrap, FormatBuildsEachLetter) {
    const t_atom_long lv[] = {7, 8};
    g_seen = Seen();
    // A variable argument list converts nothing to the type a letter expects, so the long is cast.
    // The float travels as a double and the char as an int.
    object_method_format(x, S("probe"), &rv, "lfsc", static_cast<t_atom_long>(3), 0.5, S("q"), 250);
    EXPECT_EQ(text_of(g_seen.atoms), "L3 F" + std::to_string(0.5f) + " Sq L250");
    EXPECT_EQ(atom_getlong(&rv), 4);
    g_seen = Seen();
    // L takes two arguments, a count and an array, and p takes a text to parse. Two letters
    // therefore give four atoms.
    call_method_format(as_method(probe_method), x, S("probe"), &rv, "Lp", static_cast<t_atom_long>(2), lv, "a 9");
    EXPECT_EQ(text_of(g_seen.atoms), "L7 L8 Sa L9");
}

// Sixteen 32-bit words of values at most: a double takes two.
TEST_F(TypedWrap, FormatCutsValuesPastSixteenWords) {
    // Typed, so that each argument in the lists below has the width the l letter reads.
    const t_atom_long l = 1;
    struct Case {
        const char *name;
        std::function<void()> run;
        size_t atoms;
    } cases[] = {
        {"16 longs", [&] {
             object_method_format(x, S("probe"), &rv, "llllllllllllllll", l, l, l, l, l, l, l, l, l, l, l, l, l, l, l, l);
         }, 16},
        {"17 longs", [&] {
             object_method_format(x, S("probe"), &rv, "lllllllllllllllll", l, l, l, l, l, l, l, l, l, l, l, l, l, l, l,
                                  l, l);
         }, 16},
        {"8 doubles", [&] {
             object_method_format(x, S("probe"), &rv, "dddddddd", 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0);
         }, 8},
        {"15 longs then a double", [&] {
             // Fifteen longs use fifteen words and the double would need two more, 17 in all. It
             // is dropped whole rather than cut, which leaves 15 atoms.
             object_method_format(x, S("probe"), &rv, "llllllllllllllld", l, l, l, l, l, l, l, l, l, l, l, l, l, l, l,
                                  1.0);
         }, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_seen = Seen();
        c.run();
        // Values past the limit are left out, but the call is still made with those that fit.
        EXPECT_EQ(g_seen.atoms.size(), c.atoms);
    }
}

// ---- Setting attributes. ----

TEST_F(TypedWrap, AttributeSettersBySource) {
    Probe *src = static_cast<Probe *>(object_alloc(probe_class()));
    src->val = 99;
    // The steps store 12, -5, 99 and 77 in turn. No value repeats the one before it, so a setter
    // that did nothing would be noticed.
    EXPECT_EQ(object_attr_setparse(x, S("val"), "12"), 0);
    EXPECT_EQ(x->val, 12);
    EXPECT_EQ(object_attr_setformat(x, S("val"), "l", static_cast<t_atom_long>(-5)), 0);
    EXPECT_EQ(x->val, -5);
    // The first name is the attribute to set on x, the second the one to read from src.
    EXPECT_EQ(object_attr_setattrval(x, S("val"), S("val"), src), 0);
    EXPECT_EQ(x->val, 99);
    EXPECT_EQ(object_attr_setformat(x, S("name"), "s", S("zed")), 0);
    EXPECT_EQ(x->name, S("zed"));
    void *b = binbuf_new();
    t_atom a;
    atom_setlong(&a, 77);
    binbuf_append(b, nullptr, 1, &a);
    EXPECT_EQ(object_attr_setbinbuf(x, S("val"), b), 0);
    EXPECT_EQ(x->val, 77);
    binbuf_free(b);
    // The setter's own result comes back for a missing attribute.
    EXPECT_EQ(object_attr_setparse(x, S("nosuch"), "1"), object_attr_setvalueof(x, S("nosuch"), 0, nullptr));
    // Rules out that both results compared above were a success.
    EXPECT_NE(object_attr_setparse(x, S("nosuch"), "1"), 0);
    object_free(src);
}

// ---- Making attributes. ----

TEST(TypedWrapAttributeNew, ValueBySource) {
    struct Case {
        const char *name;
        std::function<t_object *()> make;
        // A symbol attribute made without a value still holds one empty symbol, written "S",
        // whereas a long attribute holds nothing.
        std::string atoms;
    } cases[] = {
        {"atoms", [] {
             t_atom a[2];
             atom_setlong(a, 3);
             atom_setlong(a + 1, 4);
             return attribute_new_atoms("n", S("long"), 0, 2, a);
         }, "L3 L4"},
        {"parse", [] { return attribute_new_parse("n", S("long"), 0, "5 6 7"); }, "L5 L6 L7"},
        {"format", [] { return attribute_new_format("n", S("symbol"), 0, "ss", S("x"), S("y")); }, "Sx Sy"},
        {"empty symbol text", [] { return attribute_new_parse("n", S("symbol"), 0, ""); }, "S"},
        {"symbol without atoms", [] { return attribute_new_atoms("n", S("symbol"), 0, 0, nullptr); }, "S"},
        {"long without atoms", [] { return attribute_new_atoms("n", S("long"), 0, 0, nullptr); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        t_object *attr = c.make();
        ASSERT_NE(attr, nullptr);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        // The attribute is asked without an object, so the value comes from the attribute itself.
        // With a null array on entry, attr_get allocates one, and the caller has to free it.
        ASSERT_EQ(attr_get(attr, nullptr, &ac, &av), 0);
        EXPECT_EQ(text_of(std::vector<t_atom>(av, av + ac)), c.atoms);
        if (av) sysmem_freeptr(av);
        object_free(attr);
    }
}

TEST(TypedWrapAttributeNew, AttrvalCopiesAnotherObjectsValue) {
    probe_class();
    Probe *src = static_cast<Probe *>(object_alloc(probe_class()));
    src->val = 31;
    // The new attribute gets its own name; only the value 31 comes from val of src.
    t_object *attr = attribute_new_attrval("copy", S("long"), 0, S("val"), src);
    ASSERT_NE(attr, nullptr);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(attr_get(attr, nullptr, &ac, &av), 0);
    EXPECT_EQ(text_of(std::vector<t_atom>(av, av + ac)), "L31");
    if (av) sysmem_freeptr(av);
    object_free(attr);
    object_free(src);
}

// ---- Making objects. ----

TEST(TypedWrapObjectNew, ArgumentsBySource) {
    // Registers the class first, because the wrappers below find it only by namespace and name.
    probe_class();
    struct Case {
        const char *name;
        std::function<void *()> make;
        std::string atoms;
    } cases[] = {
        {"parse", [] { return object_new_parse(S("nobox"), S("tw_probe"), "3 bar"); }, "L3 Sbar"},
        {"format", [] { return object_new_format(S("nobox"), S("tw_probe"), "fl", 0.25, static_cast<t_atom_long>(9)); },
         "F" + std::to_string(0.25f) + " L9"},
        {"empty text", [] { return object_new_parse(S("nobox"), S("tw_probe"), ""); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_seen = Seen();
        void *o = c.make();
        ASSERT_NE(o, nullptr);
        // The constructor must run exactly once, and with an empty text it still runs, without
        // arguments.
        EXPECT_EQ(g_seen.calls, 1);
        EXPECT_EQ(text_of(g_seen.atoms), c.atoms);
        object_free(o);
    }
    // An unknown class name gives no object.
    EXPECT_EQ(object_new_parse(S("nobox"), S("tw_no_such_class"), "1"), nullptr);
}

} // namespace
