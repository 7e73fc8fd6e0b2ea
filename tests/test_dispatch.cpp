// Typed message dispatch: lookup, argument conversion, the typed call, the
// creation object, untyped lookup, and message evaluation.
#include "zam_test_support.h"

#include "core/objects/message_internal.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns an atom by value so that argument lists can be written inline in the case tables; F, S
// and O do the same for the other kinds.
t_atom L(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom F(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}
// Goes through gensym, so a test can compare the symbol a method received by pointer with gensym
// of the same text.
t_atom S(const char *s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
t_atom O(void *o) {
    t_atom a;
    atom_setobj(&a, o);
    return a;
}

// What the last method call received.
struct Received {
    // Most methods append to the vectors, so two sends without a clear between them leave both
    // values behind; ObjectArgumentsComeFromObjectsOrBoundSymbols relies on that. m_mix, m_six1,
    // m_one6 and the gimme receivers overwrite instead.
    int calls = 0;
    std::string sel;
    std::vector<long> longs;
    std::vector<double> doubles;
    std::vector<t_symbol *> syms;
    std::vector<void *> objs;
    std::vector<t_atom> atoms;
    void clear() { *this = Received(); }
};
Received g_rx;

// A non-null marker that is compared and not dereferenced. It tells a result passed back from the
// method apart from the nullptr that a refused message answers.
void *const kResult = reinterpret_cast<void *>(0x5150);

// Registered under both "lng" (A_LONG) and "dlng" (A_DEFLONG), so a difference between those cases
// comes from the declared type and not from the method.
void *m_long(t_object *, t_atom_long v) {
    g_rx.calls++;
    g_rx.longs.push_back(v);
    return kResult;
}
void *m_float(t_object *, double v) {
    g_rx.calls++;
    g_rx.doubles.push_back(v);
    return kResult;
}
void *m_sym(t_object *, t_symbol *s) {
    g_rx.calls++;
    g_rx.syms.push_back(s);
    return kResult;
}
void *m_obj(t_object *, void *o) {
    g_rx.calls++;
    g_rx.objs.push_back(o);
    return kResult;
}
void *m_fs(t_object *, double f, t_symbol *s) {
    g_rx.calls++;
    g_rx.doubles.push_back(f);
    g_rx.syms.push_back(s);
    return kResult;
}
void *m_defaults(t_object *, t_atom_long l, double f, t_symbol *s) {
    g_rx.calls++;
    g_rx.longs.push_back(l);
    g_rx.doubles.push_back(f);
    g_rx.syms.push_back(s);
    return kResult;
}
// long, double, symbol, double, long, double, long, symbol: 11 words with
// pointers after doubles.
void *m_mix(t_object *, t_atom_long l1, double d1, t_symbol *s1, double d2, t_atom_long l2, double d3,
            t_atom_long l3, t_symbol *s2) {
    // The longs, doubles and symbols are stored by kind, each in declaration order, so an argument
    // that lands in the wrong slot shows up as a wrong element.
    g_rx.calls++;
    g_rx.longs = {l1, l2, l3};
    g_rx.doubles = {d1, d2, d3};
    g_rx.syms = {s1, s2};
    return kResult;
}
// Six doubles then a long: 13 words.
void *m_six1(t_object *, double a, double b, double c, double d, double e, double f, t_atom_long l) {
    g_rx.calls++;
    g_rx.doubles = {a, b, c, d, e, f};
    g_rx.longs = {l};
    return kResult;
}
// A long then six doubles: 13 words.
void *m_one6(t_object *, t_atom_long l, double a, double b, double c, double d, double e, double f) {
    g_rx.calls++;
    g_rx.longs = {l};
    g_rx.doubles = {a, b, c, d, e, f};
    return kResult;
}
// The parameters are unnamed because the message is expected to be refused before the call: seven
// doubles make 14 words, one more than the 13 of m_six1 and m_one6. The counter shows a call that
// happens anyway.
void *m_seven(t_object *, double, double, double, double, double, double, double) {
    g_rx.calls++;
    return kResult;
}
void *m_gimme(t_object *, t_symbol *s, long argc, t_atom *argv) {
    g_rx.calls++;
    g_rx.sel = s ? s->s_name : "";
    // Copies the atoms, because the tests look at them after the call has returned and argv
    // belongs to the caller.
    g_rx.atoms.assign(argv, argv + argc);
    return kResult;
}
// Bound with A_CANT, which typed dispatch is expected to refuse with or without atoms, so the
// counter should stay at 0.
void *m_cant(t_object *) {
    g_rx.calls++;
    return kResult;
}

// Passed to obj_new by address together with the matching setup function. Both are file-wide, so
// the tests share one message list per class while the objects are made anew for each test.
t_messlist *s_dtest = nullptr;
t_messlist *s_dplain = nullptr;

// Registers one selector per conversion rule or word layout. The type list of addmess is variadic
// and ends with 0, so a new entry must keep that terminator.
void *dtest_setup(void *) {
    c_new(gensym("dtest"), nullptr, sizeof(t_object), 0, 0);
    addmess(as_method(m_long), "lng", A_LONG, 0);
    addmess(as_method(m_long), "dlng", A_DEFLONG, 0);
    addmess(as_method(m_float), "flt", A_FLOAT, 0);
    addmess(as_method(m_sym), "sym", A_SYM, 0);
    addmess(as_method(m_obj), "obj", A_OBJ, 0);
    addmess(as_method(m_fs), "fs", A_FLOAT, A_DEFSYM, 0);
    addmess(as_method(m_defaults), "defaults", A_DEFLONG, A_DEFFLOAT, A_DEFSYM, 0);
    addmess(as_method(m_mix), "mix", A_LONG, A_FLOAT, A_SYM, A_FLOAT, A_LONG, A_FLOAT, A_LONG, A_SYM, 0);
    addmess(as_method(m_six1), "six1", A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_LONG, 0);
    addmess(as_method(m_one6), "one6", A_LONG, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, 0);
    addmess(as_method(m_seven), "seven", A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT, 0);
    addmess(as_method(m_gimme), "gim", A_GIMME, 0);
    addmess(as_method(m_cant), "cant", A_CANT, 0);
    // Sends unknown selectors to m_gimme. A misspelt selector in a test on x would therefore be
    // answered by this method instead of being reported as not understood.
    addanything(as_method(m_gimme));
    return nullptr;
}

// Has no "anything" method, unlike dtest, so an unknown selector sent to this class reaches the
// "doesn't understand" report.
void *dplain_setup(void *) {
    c_new(gensym("dplain"), nullptr, sizeof(t_object), 0, 0);
    addmess(as_method(m_long), "lng", A_LONG, 0);
    return nullptr;
}

// A record that looks like an object but lacks the magic word.
struct Fake {
    // The tests cast a Fake to t_object with both fields zero, so the receiver check has to turn
    // it away before the null message list is used.
    t_messlist *messlist;
    t_ptr_int magic;
};

// Gives each test a fresh object of both classes: x has the full set of methods and the "anything"
// fallback, plain has just "lng".
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        x = static_cast<t_object *>(obj_new(&s_dtest, as_method(dtest_setup)));
        plain = static_cast<t_object *>(obj_new(&s_dplain, as_method(dplain_setup)));
        ASSERT_NE(x, nullptr);
        ASSERT_NE(plain, nullptr);
        // Starts from an empty record, since g_rx is shared by the whole file and the tests
        // compare exact call counts and vectors.
        g_rx.clear();
    }
    void TearDown() override {
        freeobject(x);
        freeobject(plain);
    }
    // Takes the arguments by value so that typedmess gets a writable array. An empty list is
    // passed as nullptr with count 0, because data() of an empty vector may be any pointer.
    void *send(const char *sel, std::vector<t_atom> args) {
        return typedmess(x, gensym(sel), static_cast<short>(args.size()), args.empty() ? nullptr : args.data());
    }
    t_object *x = nullptr;
    t_object *plain = nullptr;
};

// ---- Argument conversion and the messages for refused arguments ----

struct ConvCase {
    const char *name;
    const char *sel;
    std::vector<t_atom> args;
    // When false, the method must not run and the result must be nullptr; the expected vectors
    // below are then not compared.
    bool called;
    std::vector<long> longs;
    std::vector<double> doubles;
    std::vector<const char *> syms;
    const char *post; // exact text, or null for no post at all
    // The level expected with post; it is not looked at when post is null.
    long level;
};

// Each row sends one message and checks the call, the result and the posts together. Floats are
// cut toward zero for a long (3.9 gives 3, -3.9 gives -3) and 1e20 is held at INT32_MAX. Extra
// atoms are the one case where the method runs and something is still posted.
TEST_F(Dispatch, ConvertsCoercesAndRefusesArguments) {
    const std::vector<ConvCase> cases = {
        {"long exact", "lng", {L(5)}, true, {5}, {}, {}, nullptr, 0},
        {"float truncated", "lng", {F(3.9)}, true, {3}, {}, {}, nullptr, 0},
        {"negative float truncated", "lng", {F(-3.9)}, true, {-3}, {}, {}, nullptr, 0},
        {"huge float clamped", "lng", {F(1e20)}, true, {INT32_MAX}, {}, {}, nullptr, 0},
        {"pound symbol is 0", "lng", {S("#1")}, true, {0}, {}, {}, nullptr, 0},
        {"symbol refused", "lng", {S("foo")}, false, {}, {}, {}, "bad arguments for message \"lng\"", 1},
        {"long missing", "lng", {}, false, {}, {}, {}, "missing arguments for message \"lng\"", 1},
        {"extra atoms", "lng", {L(1), L(2)}, true, {1}, {}, {}, "dtest: extra arguments for message \"lng\"", 2},
        {"default long", "dlng", {}, true, {0}, {}, {}, nullptr, 0},
        {"default long given", "dlng", {F(7.5)}, true, {7}, {}, {}, nullptr, 0},
        {"float exact", "flt", {F(2.5)}, true, {}, {2.5}, {}, nullptr, 0},
        {"long to float", "flt", {L(-4)}, true, {}, {-4.0}, {}, nullptr, 0},
        {"pound symbol is 0.0", "flt", {S("#x")}, true, {}, {0.0}, {}, nullptr, 0},
        {"float symbol refused", "flt", {S("foo")}, false, {}, {}, {}, "dtest: bad arguments for message \"flt\"", 0},
        {"float missing", "flt", {}, false, {}, {}, {}, "missing arguments for message \"flt\"", 1},
        {"symbol exact", "sym", {S("foo")}, true, {}, {}, {"foo"}, nullptr, 0},
        {"symbol refuses long", "sym", {L(1)}, false, {}, {}, {}, "dtest: bad arguments for message \"sym\"", 0},
        {"float and default symbol", "fs", {F(1.5)}, true, {}, {1.5}, {""}, nullptr, 0},
        {"all defaults", "defaults", {}, true, {0}, {0.0}, {""}, nullptr, 0},
        {"defaults given", "defaults", {L(3), L(4), S("z")}, true, {3}, {4.0}, {"z"}, nullptr, 0},
        {"object refuses long", "obj", {L(1)}, false, {}, {}, {}, "bad arguments for message \"obj\"", 1},
        {"unbound symbol for object", "obj", {S("dt_nobody")}, false, {}, {}, {}, "dt_nobody: no such object", 1},
        {"seven doubles", "seven", {F(1), F(2), F(3), F(4), F(5), F(6), F(7)}, false, {}, {}, {},
         "message too long (\"seven\")", 1},
        {"method-only type with an atom", "cant", {L(1)}, false, {}, {}, {}, "unknown message argument type", 3},
        {"method-only type without atoms", "cant", {}, false, {}, {}, {}, "missing arguments for message \"cant\"", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both the record and the capture start afresh for each row, because the checks below are
        // on exact counts and a leftover from the previous row would spoil them.
        g_rx.clear();
        PostCapture pc;
        void *r = send(c.sel, c.args);
        EXPECT_EQ(g_rx.calls, c.called ? 1 : 0);
        EXPECT_EQ(r, c.called ? kResult : nullptr);
        if (c.called) {
            EXPECT_EQ(g_rx.longs, c.longs);
            EXPECT_EQ(g_rx.doubles, c.doubles);
            // Stops the test on a size mismatch, so the loop below cannot index past the symbols
            // that were received.
            ASSERT_EQ(g_rx.syms.size(), c.syms.size());
            // The expected texts are interned here, so "" in a row stands for the empty symbol
            // that an omitted A_DEFSYM argument receives.
            for (size_t i = 0; i < c.syms.size(); i++) EXPECT_EQ(g_rx.syms[i], gensym(c.syms[i]));
        }
        if (c.post) {
            EXPECT_TRUE(pc.has(c.post, c.level)) << pc.dump();
            // The count as well as the text is checked, so a refusal that is reported twice fails
            // too.
            EXPECT_EQ(pc.count(), 1u) << pc.dump();
        } else {
            EXPECT_EQ(pc.count(), 0u) << pc.dump();
        }
    }
}

// An A_OBJ argument may be an object atom or a symbol whose s_thing points to an object. Both
// forms must deliver the same pointer, so the two sends leave plain in the record twice.
TEST_F(Dispatch, ObjectArgumentsComeFromObjectsOrBoundSymbols) {
    t_symbol *bound = gensym("dt_bound_object");
    t_symbol *garbage = gensym("dt_garbage_object");
    Fake fake{nullptr, 0};
    bound->s_thing = plain;
    // Binds a symbol to a record whose magic word is 0. The symbol is found, but what it is bound
    // to must be rejected before it reaches the method.
    garbage->s_thing = reinterpret_cast<t_object *>(&fake);

    send("obj", {O(plain)});
    send("obj", {S("dt_bound_object")});
    EXPECT_EQ(g_rx.objs, (std::vector<void *>{plain, plain}));

    g_rx.clear();
    PostCapture pc;
    EXPECT_EQ(send("obj", {S("dt_garbage_object")}), nullptr);
    EXPECT_EQ(g_rx.calls, 0);
    EXPECT_TRUE(pc.has("dt_garbage_object: garbage object", 3)) << pc.dump();
    // Symbols are global and outlive this test, while fake lives on this stack frame and plain is
    // freed in TearDown. Leaving the bindings would give later lookups dangling pointers.
    bound->s_thing = nullptr;
    garbage->s_thing = nullptr;
}

// ---- The typed call: word layouts that mix integers and doubles ----

TEST_F(Dispatch, MixedWordLayoutsReachTheMethodInDeclarationOrder) {
    // One capture spans the three sends, so the count of 0 at the end covers every layout here.
    PostCapture pc;
    // Values differ within each kind, so any swap is visible: the second long is 2 and must arrive
    // as l2 although a double comes before and after it.
    send("mix", {L(-1), F(1.5), S("a"), F(2.5), L(2), F(-3.5), L(3), S("b")});
    EXPECT_EQ(g_rx.calls, 1);
    EXPECT_EQ(g_rx.longs, (std::vector<long>{-1, 2, 3}));
    EXPECT_EQ(g_rx.doubles, (std::vector<double>{1.5, 2.5, -3.5}));
    EXPECT_EQ(g_rx.syms, (std::vector<t_symbol *>{gensym("a"), gensym("b")}));

    g_rx.clear();
    send("six1", {F(1), F(2), F(3), F(4), F(5), F(6), L(-77)});
    EXPECT_EQ(g_rx.doubles, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(g_rx.longs, (std::vector<long>{-77}));

    g_rx.clear();
    // These fractions are exact in binary floating point, which is why plain equality is enough
    // for the doubles.
    send("one6", {L(123456789), F(0.25), F(0.5), F(0.75), F(1), F(1.25), F(1.5)});
    EXPECT_EQ(g_rx.longs, (std::vector<long>{123456789}));
    EXPECT_EQ(g_rx.doubles, (std::vector<double>{0.25, 0.5, 0.75, 1, 1.25, 1.5}));
    EXPECT_EQ(pc.count(), 0u) << pc.dump();
}

// The functions below are called through zam_typed_call directly, without an object or a message
// list, and leave what they got in these three variables.
std::vector<long> g_call_longs;
std::vector<double> g_call_doubles;
void *g_call_x = nullptr;

// With x this takes 14 integer words, the largest integer count that the test passes and expects
// to work.
void *f_thirteen(void *x, t_atom_long a1, t_atom_long a2, t_atom_long a3, t_atom_long a4, t_atom_long a5,
                 t_atom_long a6, t_atom_long a7, t_atom_long a8, t_atom_long a9, t_atom_long a10, t_atom_long a11,
                 t_atom_long a12, t_atom_long a13) {
    g_call_x = x;
    g_call_longs = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13};
    return kResult;
}

// Integers past the sixth register go on the stack, between the doubles.
void *f_interleaved(void *x, t_atom_long l1, double d1, t_atom_long l2, double d2, t_atom_long l3, double d3,
                    t_atom_long l4, t_atom_long l5, t_atom_long l6, t_atom_long l7) {
    // Counting x, l6 and l7 are the seventh and eighth integer arguments, so they are the ones
    // that no longer fit in six registers.
    g_call_x = x;
    g_call_longs = {l1, l2, l3, l4, l5, l6, l7};
    g_call_doubles = {d1, d2, d3};
    return kResult;
}

// Has no object parameter, which covers a call with zero integer words and a null integer array.
void *f_doubles_only(double a, double b, double c, double d, double e, double f) {
    g_call_x = nullptr;
    g_call_doubles = {a, b, c, d, e, f};
    return kResult;
}

// zam_typed_call takes integer words and doubles in two separate arrays, and the callee must still
// see them as its prototype lists them. For f_interleaved, {self, 10, 20, ...} and {0.5, -1.5,
// ...} arrive as x = self, l1 = 10, d1 = 0.5, l2 = 20, d2 = -1.5.
TEST(TypedCall, ThirteenLongsAndInterleavingsTravelAsTheirPrototypeExpects) {
    void *self = reinterpret_cast<void *>(0x1234);
    // Word 0 is the object pointer. The signs alternate and the 32-bit extremes come last, so a
    // lost sign or a cut value changes the result.
    t_ptr_int iw[14] = {reinterpret_cast<t_ptr_int>(self), 1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, INT32_MIN, INT32_MAX};
    EXPECT_EQ(zam_typed_call(as_method(f_thirteen), iw, 14, nullptr, 0), kResult);
    EXPECT_EQ(g_call_x, self);
    EXPECT_EQ(g_call_longs, (std::vector<long>{1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, INT32_MIN, INT32_MAX}));

    t_ptr_int iw2[8] = {reinterpret_cast<t_ptr_int>(self), 10, 20, 30, 40, 50, 60, 70};
    double dw[3] = {0.5, -1.5, 2.25};
    EXPECT_EQ(zam_typed_call(as_method(f_interleaved), iw2, 8, dw, 3), kResult);
    EXPECT_EQ(g_call_x, self);
    EXPECT_EQ(g_call_longs, (std::vector<long>{10, 20, 30, 40, 50, 60, 70}));
    EXPECT_EQ(g_call_doubles, (std::vector<double>{0.5, -1.5, 2.25}));

    double six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(zam_typed_call(as_method(f_doubles_only), nullptr, 0, six, 6), kResult);
    EXPECT_EQ(g_call_doubles, (std::vector<double>{1, 2, 3, 4, 5, 6}));

    // Beyond the limits nothing is called.
    g_call_x = nullptr;
    // The arrays hold 14 integers and 6 doubles, so counts of 15 and 7 have to be refused before
    // the words are read, or the call would run past their ends.
    EXPECT_EQ(zam_typed_call(as_method(f_thirteen), iw, 15, nullptr, 0), nullptr);
    EXPECT_EQ(zam_typed_call(as_method(f_doubles_only), nullptr, 0, six, 7), nullptr);
    EXPECT_EQ(g_call_x, nullptr);
}

// ---- Lookup: gimme, "anything", exact lookups, corrupt receivers ----

TEST_F(Dispatch, GimmeAndAnythingReceiveTheSelectorAndTheAtoms) {
    send("gim", {L(1), S("two")});
    EXPECT_EQ(g_rx.sel, "gim");
    // Stops here if atoms are missing, since the next line indexes the second one.
    ASSERT_EQ(g_rx.atoms.size(), 2u);
    EXPECT_EQ(g_rx.atoms[1].a_w.w_sym, gensym("two"));

    g_rx.clear();
    PostCapture pc;
    // No method has this name, so the "anything" entry answers. The method must be told the
    // selector that was sent, not "anything", and the atom must arrive unconverted as a float.
    EXPECT_EQ(send("notamethod", {F(2.5)}), kResult);
    EXPECT_EQ(g_rx.sel, "notamethod");
    ASSERT_EQ(g_rx.atoms.size(), 1u);
    EXPECT_EQ(g_rx.atoms[0].a_type, A_FLOAT);
    EXPECT_EQ(pc.count(), 0u) << pc.dump();
}

// The third argument of typedmess_lookup asks for an exact match. With 0 an unknown selector
// yields the "anything" entry, with 1 it yields nullptr and an error, even though the class has
// that entry.
TEST_F(Dispatch, LookupFallsBackOnAnythingUnlessExact) {
    t_symbol *s = gensym("notamethod");
    t_messlist *any = typedmess_lookup(x, s, 0);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->m_sym, gensym("anything"));

    PostCapture pc;
    EXPECT_EQ(typedmess_lookup(x, s, 1), nullptr);
    EXPECT_TRUE(pc.has("doesn't understand \"notamethod\"", 1)) << pc.dump();
    ASSERT_EQ(pc.entries().size(), 1u);
    // The post must carry the receiver itself, so the message can be traced back to the object
    // that was addressed.
    EXPECT_EQ(pc.entries()[0].object, x);

    pc.clear();
    // Ordinary sending ends in the same report when the class has no "anything" method to fall
    // back on.
    EXPECT_EQ(typedmess(plain, s, 0, nullptr), nullptr);
    EXPECT_TRUE(pc.has("doesn't understand \"notamethod\"", 1)) << pc.dump();

    // A found method is returned as it is, exact or not.
    EXPECT_EQ(typedmess_lookup(x, gensym("lng"), 1), getml(x, gensym("lng")));
}

TEST(DispatchCorrupt, ObjectsWithoutTheMagicWordAreRefused) {
    Fake fake{nullptr, 0};
    auto *bad = reinterpret_cast<t_object *>(&fake);
    PostCapture pc;
    EXPECT_EQ(typedmess(bad, gensym("lng"), 0, nullptr), nullptr);
    EXPECT_EQ(typedmess(nullptr, gensym("lng"), 0, nullptr), nullptr);
    EXPECT_TRUE(pc.has("typedmess: lng: corrupt object", 3)) << pc.dump();
    // A bad magic word and a null receiver must both be reported. has() is satisfied by a single
    // match, so the count shows that the second call posted as well.
    EXPECT_EQ(pc.count(), 2u);
}

// ---- Untyped lookup ----

TEST_F(Dispatch, UntypedLookupAnswersTheFunctionOrNothing) {
    t_symbol *lng = gensym("lng");
    t_symbol *none = gensym("notamethod");
    Fake fake{nullptr, 0};
    auto *bad = reinterpret_cast<t_object *>(&fake);
    struct Case {
        const char *name;
        // The three functions share this signature, so one table can drive them.
        method (*fn)(t_object *, t_symbol *);
        t_object *obj;
        t_symbol *sel;
        method expect;
        const char *post;
        long level;
    };
    const method lngfn = as_method(m_long);
    const std::vector<Case> cases = {
        {"getfn found", getfn, x, lng, lngfn, nullptr, 0},
        {"egetfn found", egetfn, x, lng, lngfn, nullptr, 0},
        {"zgetfn found", zgetfn, x, lng, lngfn, nullptr, 0},
        {"getfn missing", getfn, x, none, nullfn, "doesn't understand \"notamethod\"", 1},
        {"egetfn missing", egetfn, x, none, nullfn, nullptr, 0},
        {"zgetfn missing", zgetfn, x, none, nullptr, nullptr, 0},
        {"getfn corrupt", getfn, bad, lng, nullfn, "getfn (lng): corrupt object", 3},
        {"egetfn corrupt", egetfn, nullptr, lng, nullfn, "egetfn (lng): corrupt object", 3},
        {"zgetfn corrupt", zgetfn, bad, lng, nullfn, "zgetfn (lng): corrupt object", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PostCapture pc;
        EXPECT_EQ(c.fn(c.obj, c.sel), c.expect);
        if (c.post) EXPECT_TRUE(pc.has(c.post, c.level)) << pc.dump();
        else EXPECT_EQ(pc.count(), 0u) << pc.dump();
    }
    // Untyped lookup never falls back on "anything".
    EXPECT_EQ(zgetfn(x, gensym("anything")), as_method(m_gimme));
    // nullfn can be called and answers nullptr, so a caller may invoke what getfn or egetfn
    // returned without testing it first.
    EXPECT_EQ(nullfn(nullptr), nullptr);
}

// ---- The creation object ----

t_atom_long g_made_long = 0;
double g_made_double = 0;
// A marker for the object that was made; the tests compare the pointer and do not follow it.
void *g_made = reinterpret_cast<void *>(0xBEEF);

// Takes no object pointer, unlike the methods above: the first parameter is already the first
// converted atom.
void *ctor_typed(t_atom_long l, double d) {
    g_made_long = l;
    g_made_double = d;
    return g_made;
}
// Answers nullptr to play a constructor that failed to make an object.
void *ctor_gimme(t_symbol *s, long argc, t_atom *argv) {
    g_rx.sel = s->s_name;
    g_rx.atoms.assign(argv, argv + argc);
    return nullptr;
}

// Puts a hand-made message list into the global creation object for the length of one test, so
// constructors can be dispatched without registering real classes.
class CreationObject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(static_cast<t_ptr_uint>(g_zam_qnewobj.o_magic), ZAM_MAGIC);
        // Zeroing matters beyond tidiness: the unset m_type slots end the type lists, and list[3]
        // stays blank after the last constructor.
        std::memset(&cls, 0, sizeof cls);
        cls.c_sym = gensym("#N");
        std::memset(list, 0, sizeof list);
        // Entry 0 is not a method. It holds the class pointer in its symbol field, and the
        // object's list pointer is set to the entry after it, so o_messlist[-1] leads back to the
        // class.
        list[0].m_sym = reinterpret_cast<t_symbol *>(&cls);
        list[1].m_sym = gensym("mk");
        list[1].m_fun = as_method(ctor_typed);
        list[1].m_type[0] = A_LONG;
        list[1].m_type[1] = A_FLOAT;
        list[2].m_sym = gensym("mkg");
        list[2].m_fun = as_method(ctor_gimme);
        list[2].m_type[0] = A_GIMME;
        cls.c_messlist = list;
        saved = g_zam_qnewobj.o_messlist;
        g_zam_qnewobj.o_messlist = list + 1;
        g_rx.clear();
    }
    // list is a member of this fixture, so the global must stop pointing at it before the fixture
    // is destroyed.
    void TearDown() override { g_zam_qnewobj.o_messlist = saved; }
    t_class cls;
    t_messlist list[4];
    t_messlist *saved = nullptr;
};

// Constructors get converted arguments like methods do: F(4.7) arrives as the long 4 and L(3) as
// the double 3.0. The result is both returned and stored in g_zam_newest.
TEST_F(CreationObject, ConstructorsAreCalledWithoutAnObjectAndTheResultIsKept) {
    // Cleared first, so that finding g_made in it below proves this call stored it.
    g_zam_newest = nullptr;
    t_atom args[2] = {F(4.7), L(3)};
    EXPECT_EQ(typedmess(&g_zam_qnewobj, gensym("mk"), 2, args), g_made);
    EXPECT_EQ(g_made_long, 4);
    EXPECT_EQ(g_made_double, 3.0);
    EXPECT_EQ(g_zam_newest, g_made);

    t_atom gargs[2] = {S("x"), L(9)};
    EXPECT_EQ(typedmess(&g_zam_qnewobj, gensym("mkg"), 2, gargs), nullptr);
    EXPECT_EQ(g_rx.sel, "mkg");
    ASSERT_EQ(g_rx.atoms.size(), 2u);
    EXPECT_EQ(g_rx.atoms[1].a_w.w_long, 9);
    // A constructor that made nothing leaves no newest object.
    EXPECT_EQ(g_zam_newest, nullptr);
}

// Looks at the state the library sets up itself, so it depends on the fixture above having put the
// original message list back.
TEST(CreationObjectStartup, IsBoundAtStartup) {
    EXPECT_EQ(gensym("#N")->s_thing, &g_zam_qnewobj);
    EXPECT_EQ(gensym("g_zam_newest")->s_thing, reinterpret_cast<t_object *>(&g_zam_newest));
    ASSERT_EQ(static_cast<t_ptr_uint>(g_zam_qnewobj.o_magic), ZAM_MAGIC);
    // Reads the class from the entry before the first method, the same layout the fixture builds
    // by hand.
    const t_class *c = reinterpret_cast<const t_class *>(g_zam_qnewobj.o_messlist[-1].m_sym);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->c_sym, gensym("#N"));
    EXPECT_TRUE(c->c_tiny);
}

// ---- Evaluation ----

// Every message an evaluation receiver gets, as text.
std::vector<std::string> g_log;

// The prefix keeps kinds apart that would print alike: the long 1 gives "l:1", the float 1 gives
// "f:1". The buffer is copied into the returned string before it goes out of scope.
std::string atom_text(const t_atom &a) {
    char b[64];
    switch (a.a_type) {
    case A_LONG: std::snprintf(b, sizeof b, "l:%ld", static_cast<long>(a.a_w.w_long)); return b;
    case A_FLOAT: std::snprintf(b, sizeof b, "f:%g", static_cast<double>(a.a_w.w_float)); return b;
    case A_SYM: return std::string("s:") + a.a_w.w_sym->s_name;
    case A_OBJ: return "o";
    default: return "?";
    }
}

// The t_object must stay the first member, because the code casts between Receiver and t_object
// pointers. name is set after creation and is not owned; it points to a string literal.
struct Receiver {
    t_object ob;
    const char *name;
};

void logmsg(t_object *x, const std::string &text) { g_log.push_back(std::string(reinterpret_cast<Receiver *>(x)->name) + " " + text); }

// The receiver methods return their object, so the result of an evaluation shows who answered
// last.
void *e_int(t_object *x, t_atom_long v) {
    logmsg(x, "int " + std::to_string(v));
    return x;
}
void *e_float(t_object *x, double v) {
    char b[32];
    std::snprintf(b, sizeof b, "float %g", v);
    logmsg(x, b);
    return x;
}
void *e_bang(t_object *x) {
    logmsg(x, "bang");
    return x;
}
// Serves both lists and unknown selectors. The text starts with the selector received, so a
// message of 1 and 2 is logged as "list l:1 l:2".
void *e_gimme(t_object *x, t_symbol *s, long argc, t_atom *argv) {
    std::string t = s->s_name;
    for (long i = 0; i < argc; i++) t += " " + atom_text(argv[i]);
    logmsg(x, t);
    return x;
}

// The methods "grow" and "shrink" take no arguments, so they reach the storage under evaluation
// through this variable. A test must set it before it evaluates such a message.
t_handle g_mutable = nullptr;
void *e_grow(t_object *x) {
    // Moves the storage being evaluated (a large block never stays in place).
    EXPECT_EQ(sysmem_resizehandle(g_mutable, 200000), 0);
    logmsg(x, "grow");
    return x;
}
void *e_shrink(t_object *x) {
    // Leaves 4 bytes, less than the type area of the storage the test builds, so all the values
    // are gone as well.
    EXPECT_EQ(sysmem_resizehandle(g_mutable, 4), 0);
    logmsg(x, "shrink");
    return x;
}

t_messlist *s_etest = nullptr;
void *etest_setup(void *) {
    // The size is that of Receiver and not of t_object, since the instances carry a name behind
    // the object header.
    c_new(gensym("etest"), nullptr, sizeof(Receiver), 0, 0);
    addint(as_method(e_int));
    addfloat(as_method(e_float));
    addbang(as_method(e_bang));
    addlist(as_method(e_gimme));
    addanything(as_method(e_gimme));
    addmess(as_method(e_grow), "grow", 0);
    addmess(as_method(e_shrink), "shrink", 0);
    return nullptr;
}

// Message-buffer storage built by hand: type bytes, then the values.
class Storage {
public:
    // The builder calls can be chained because they return the storage itself. Each adds one type
    // byte and, where the kind has a value, its raw bytes with no padding between values.
    Storage &l(t_ptr_int v) { return word(A_LONG, v); }
    Storage &dollar(t_ptr_int n) { return word(A_DOLLAR, n); }
    // Stored as a full double, so a float takes sizeof(double) bytes in the value area, whatever
    // the size of the float in an atom.
    Storage &f(double v) {
        m_types.push_back(A_FLOAT);
        put(&v, sizeof v);
        return *this;
    }
    Storage &s(const char *name) { return ptr(A_SYM, gensym(name)); }
    Storage &dollsym(const char *text) { return ptr(A_DOLLSYM, gensym(text)); }
    Storage &o(void *obj) { return ptr(A_OBJ, obj); }
    // Separators add a type byte but no value, so the value position must not advance for them.
    Storage &semi() {
        m_types.push_back(A_SEMI);
        return *this;
    }
    Storage &comma() {
        m_types.push_back(A_COMMA);
        return *this;
    }
    // A handle holding the storage; valuestart receives the type-area size.
    t_handle make(t_ptr_int *valuestart) const {
        // Adds one byte for a terminating zero, then rounds up to a multiple of 4. Five types give
        // (5 + 1 + 3) & ~3 = 8, three give 4, and an empty storage still gets 4.
        size_t ta = (m_types.size() + 1 + 3) & ~size_t(3);
        // The cleared handle supplies the zero bytes after the last type. The caller owns the
        // handle and must free it.
        t_handle h = sysmem_newhandleclear(ta + m_values.size());
        // The empty checks keep a possibly null data() pointer away from memcpy.
        if (!m_types.empty()) std::memcpy(*h, m_types.data(), m_types.size());
        if (!m_values.empty()) std::memcpy(*h + ta, m_values.data(), m_values.size());
        *valuestart = static_cast<t_ptr_int>(ta);
        return h;
    }

private:
    Storage &word(unsigned char t, t_ptr_int v) {
        m_types.push_back(t);
        put(&v, sizeof v);
        return *this;
    }
    Storage &ptr(unsigned char t, void *p) {
        m_types.push_back(t);
        put(&p, sizeof p);
        return *this;
    }
    void put(const void *p, size_t n) {
        const auto *b = static_cast<const unsigned char *>(p);
        m_values.insert(m_values.end(), b, b + n);
    }
    std::vector<unsigned char> m_types, m_values;
};

class Eval : public ::testing::Test {
protected:
    // Two named receivers are bound to symbols, and args serves as the argument array: $0 is 1002,
    // $1 is 9, $2 is the symbol ev_r2 and $3 is the object r1.
    void SetUp() override {
        r1 = make("ev_r1");
        r2 = make("ev_r2");
        g_log.clear();
        // argv[0] is "$0", then two arguments.
        args = {L(1002), L(9), S("ev_r2"), O(r1)};
    }
    void TearDown() override {
        // Unbinds the names before the objects are freed, so the global symbols do not keep
        // pointers to freed memory.
        gensym("ev_r1")->s_thing = nullptr;
        gensym("ev_r2")->s_thing = nullptr;
        freeobject(r1);
        freeobject(r2);
    }
    t_object *make(const char *name) {
        auto *r = static_cast<Receiver *>(obj_new(&s_etest, as_method(etest_setup)));
        r->name = name;
        gensym(name)->s_thing = &r->ob;
        return &r->ob;
    }
    // argc counts the arguments after $0: with 2, $1 and $2 are valid and $3 is refused although
    // args holds a fourth atom. Without a receiver the first atom of the storage has to name one.
    void *run(const Storage &st, t_atom_long argc, t_object *receiver = nullptr) {
        t_ptr_int vs = 0;
        t_handle h = st.make(&vs);
        void *r = eval(h, vs, argc, args.data(), receiver);
        sysmem_freehandle(h);
        return r;
    }
    t_object *r1 = nullptr;
    t_object *r2 = nullptr;
    std::vector<t_atom> args;
};

struct EvalCase {
    const char *name;
    Storage storage;
    t_atom_long argc;
    // True passes r1 as the receiver, so the first atom is then already message content.
    bool given_receiver;
    std::vector<std::string> log;
    std::vector<const char *> errors;
};

// A comma ends a message but keeps its receiver; after a semicolon the next atom names a new one.
// A receiver that cannot be resolved costs just its own message, and evaluation goes on after the
// next semicolon, which is why many rows end with a message that must still arrive.
TEST_F(Eval, SendsEachMessageToItsReceiver) {
    // Dollar symbols replace the leading number and keep the rest: "0-foo" becomes "1002-foo" and
    // "1x" becomes "9x". Inside a message an argument out of range is posted but the message is
    // still sent, with the text itself such as "$3" in its place.
    const std::vector<EvalCase> cases = {
        {"receivers named by the first atom", Storage().s("ev_r1").l(5).semi().s("ev_r2").s("bang"), 0, false,
         {"ev_r1 int 5", "ev_r2 bang"}, {}},
        {"comma keeps the receiver", Storage().s("ev_r1").l(5).comma().l(6), 0, false,
         {"ev_r1 int 5", "ev_r1 int 6"}, {}},
        {"given receiver until the first semicolon", Storage().l(7).comma().l(1).l(2).semi().s("ev_r2").f(1.5), 0,
         true, {"ev_r1 int 7", "ev_r1 list l:1 l:2", "ev_r2 float 1.5"}, {}},
        {"float first forms a list", Storage().f(2.5).l(1), 0, true, {"ev_r1 list f:2.5 l:1"}, {}},
        {"symbol first is the selector", Storage().s("foo").l(1).f(0.5), 0, true, {"ev_r1 foo l:1 f:0.5"}, {}},
        {"empty messages send nothing", Storage().semi().semi().s("ev_r1").semi().s("ev_r2").l(1), 0, false,
         {"ev_r2 int 1"}, {}},
        {"dollar argument", Storage().s("ev_r1").dollar(1), 2, false, {"ev_r1 int 9"}, {}},
        {"dollar out of range", Storage().s("ev_r1").dollar(3), 2, false, {"ev_r1 $3"},
         {"\"$\" variable out of range"}},
        {"dollar zero is out of range", Storage().s("ev_r1").l(1).dollar(0), 2, false, {"ev_r1 list l:1 s:$0"},
         {"\"$\" variable out of range"}},
        {"dollar symbol", Storage().s("ev_r1").dollsym("0-foo").dollsym("1x"), 2, false,
         {"ev_r1 1002-foo s:9x"}, {}},
        {"dollar symbol out of range", Storage().s("ev_r1").s("a").dollsym("3x"), 2, false, {"ev_r1 a s:3x"},
         {"\"$\" variable out of range"}},
        {"dollar receiver", Storage().dollar(2).s("bang"), 2, false, {"ev_r2 bang"}, {}},
        {"dollar receiver out of range", Storage().dollar(5).s("bang").semi().s("ev_r1").l(1), 2, false,
         {"ev_r1 int 1"}, {"$5: argument out of range"}},
        {"dollar receiver not a symbol", Storage().dollar(1).s("bang").semi().s("ev_r1").l(1), 2, false,
         {"ev_r1 int 1"}, {"9: not a symbol"}},
        {"dollar symbol receiver", Storage().dollsym("2-x").s("bang").semi().s("ev_r1").l(1), 2, false,
         {"ev_r1 int 1"}, {"ev_r2-x: no such object"}},
        {"dollar symbol receiver without arguments", Storage().dollsym("0-x").s("bang").semi().s("ev_r1").l(2), 0,
         false, {"ev_r1 int 2"}, {"$0-x: argument out of range"}},
        {"unknown receiver skips one message", Storage().s("ev_nobody").l(5).semi().s("ev_r1").l(6), 0, false,
         {"ev_r1 int 6"}, {"ev_nobody: no such object"}},
        {"number as receiver", Storage().l(5).l(6).semi().s("ev_r1").l(1), 0, false, {"ev_r1 int 1"},
         {"5: not a symbol"}},
        {"object atom in a message", Storage().s("ev_r1").o(nullptr).l(1).semi().s("ev_r1").l(2), 0, false,
         {"ev_r1 int 2"}, {"NULL: bad argument"}},
        {"object as first atom", Storage().s("ev_r1").dollar(3).l(1).semi().s("ev_r1").l(2), 3, false,
         {"ev_r1 int 2"}, {"badly formed message"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        PostCapture pc;
        run(c.storage, c.argc, c.given_receiver ? r1 : nullptr);
        EXPECT_EQ(g_log, c.log);
        for (const char *e : c.errors) EXPECT_TRUE(pc.has(e, 1)) << pc.dump();
        // The total must match too, so a row without errors also checks that nothing was posted.
        EXPECT_EQ(pc.count(), c.errors.size()) << pc.dump();
    }
}

// Two messages answer the second receiver's result. An unknown receiver answers nullptr, and so
// does empty storage, even when a receiver was given.
TEST_F(Eval, AnswersTheLastResult) {
    EXPECT_EQ(run(Storage().s("ev_r1").l(1).semi().s("ev_r2").l(2), 0), r2);
    EXPECT_EQ(run(Storage().s("ev_nobody").l(1), 0), nullptr);
    t_ptr_int vs = 0;
    t_handle empty = Storage().make(&vs);
    EXPECT_EQ(eval(empty, vs, 0, nullptr, r1), nullptr);
    sysmem_freehandle(empty);
}

// The stack holds two atoms. The first message has three after its receiver and does not fit, so
// it is dropped with one error; the second needs a single atom and is sent.
TEST_F(Eval, OverflowingTheMessageStackSkipsOnlyThatMessage) {
    t_ptr_int vs = 0;
    t_handle h = Storage().s("ev_r1").l(1).l(2).l(3).semi().s("ev_r1").l(4).make(&vs);
    t_atom stack[2];
    PostCapture pc;
    eval_internal(h, vs, 0, nullptr, nullptr, stack, 2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ev_r1 int 4"}));
    EXPECT_TRUE(pc.has("Message stack overflow", 1)) << pc.dump();
    EXPECT_EQ(pc.count(), 1u);
    sysmem_freehandle(h);
}

// A method may resize the storage that is being walked. After "grow" moves the block, the two
// remaining messages are still read correctly, which needs the handle to be followed again and not
// a pointer kept from before the call.
TEST_F(Eval, StorageChangedByAMessageIsReadAgain) {
    t_ptr_int vs = 0;
    g_mutable = Storage().s("ev_r1").s("grow").semi().s("ev_r2").l(7).semi().s("ev_r1").f(0.5).make(&vs);
    eval(g_mutable, vs, 0, nullptr, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ev_r1 grow", "ev_r2 int 7", "ev_r1 float 0.5"}));
    sysmem_freehandle(g_mutable);

    // Storage cut short under the walk ends it without reading past the
    // block.
    g_log.clear();
    // Five types make an 8-byte type area, so vs is 8 while "shrink" leaves 4 bytes. The values of
    // the second message then lie outside the block, and evaluation has to end without sending or
    // posting.
    g_mutable = Storage().s("ev_r1").s("shrink").semi().s("ev_r2").l(7).make(&vs);
    PostCapture pc;
    eval(g_mutable, vs, 0, nullptr, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ev_r1 shrink"}));
    EXPECT_EQ(pc.count(), 0u) << pc.dump();
    sysmem_freehandle(g_mutable);
    g_mutable = nullptr;
}

// Atoms of the evaluator's own kinds are filled in field by field. A semicolon carries no value,
// so the word is set to 0 to leave nothing undefined.
t_atom SEMI() {
    t_atom a;
    a.a_type = A_SEMI;
    a.a_w.w_long = 0;
    return a;
}
t_atom DOLLAR(t_atom_long n) {
    t_atom a;
    a.a_type = A_DOLLAR;
    a.a_w.w_long = n;
    return a;
}
t_atom DOLLSYM(const char *t) {
    t_atom a;
    a.a_type = A_DOLLSYM;
    a.a_w.w_sym = gensym(t);
    return a;
}

// aeval follows the same rules on an atom array but words its errors differently. It also reads
// pound symbols: "#f1" becomes the float 0 and "#i2" the long 0, while "#i0" and "#f12" stay
// symbols. An A_NOTHING atom stops the walk before the given count is used up.
TEST_F(Eval, AtomArraysEvaluateWithTheirOwnTexts) {
    struct Case {
        const char *name;
        std::vector<t_atom> atoms;
        std::vector<std::string> log;
        std::vector<const char *> errors;
    };
    const std::vector<Case> cases = {
        {"two receivers", {S("ev_r1"), L(5), SEMI(), S("ev_r2"), S("bang")}, {"ev_r1 int 5", "ev_r2 bang"}, {}},
        {"pound numbers", {S("ev_r1"), S("foo"), S("#f1"), S("#i2"), S("#i0"), S("#f12")},
         {"ev_r1 foo f:0 l:0 s:#i0 s:#f12"}, {}},
        {"dollar out of range", {S("ev_r1"), S("a"), DOLLAR(3)}, {"ev_r1 a s:$3"},
         {"\"$\" variable out of range (3)"}},
        {"dollar symbol out of range", {S("ev_r1"), DOLLSYM("5x")}, {"ev_r1 5x"},
         {"\"$\" symbol variable out of range"}},
        {"bad kind", {S("ev_r1"), O(nullptr), SEMI(), S("ev_r1"), L(2)}, {"ev_r1 int 2"}, {"bad argument (4)"}},
        {"unknown receiver", {S("ev_nobody"), L(1), SEMI(), S("ev_r2"), L(3)}, {"ev_r2 int 3"},
         {"ev_nobody: no such object"}},
        {"an empty atom ends the array", {S("ev_r1"), L(1), t_atom{A_NOTHING, {0}}, S("ev_r2"), L(3)},
         {"ev_r1 int 1"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        PostCapture pc;
        // The table is const and aeval takes a writable array, so each row is evaluated from a
        // copy.
        std::vector<t_atom> atoms = c.atoms;
        aeval(static_cast<t_atom_long>(atoms.size()), atoms.data(), 2, args.data(), nullptr);
        EXPECT_EQ(g_log, c.log);
        for (const char *e : c.errors) EXPECT_TRUE(pc.has(e, 1)) << pc.dump();
        EXPECT_EQ(pc.count(), c.errors.size()) << pc.dump();
    }
}

// The message has 401 atoms, the selector and 400 longs. It must arrive as one message, neither
// split nor cut, so both its start and its last argument are checked.
TEST_F(Eval, LongAtomArraysGetAStackOfTheirOwn) {
    std::vector<t_atom> atoms = {S("foo")};
    for (int i = 0; i < 400; i++) atoms.push_back(L(i));
    EXPECT_EQ(aeval(static_cast<t_atom_long>(atoms.size()), atoms.data(), 0, nullptr, r1), r1);
    ASSERT_EQ(g_log.size(), 1u);
    // The first 18 characters cover the name, the selector and two arguments.
    EXPECT_EQ(g_log[0].substr(0, 18), "ev_r1 foo l:0 l:1 ");
    EXPECT_NE(g_log[0].find(" l:399"), std::string::npos);
}

// ---- Dollar symbols, pound symbols, vfun, alerts ----

TEST(DollarSymbols, TakeTheArgumentTextAndTheRest) {
    t_atom argv[3] = {L(1002), S("ab"), F(1.5)};
    struct Case {
        const char *text;
        t_atom_long argc;
        const char *expect; // null: no symbol
    };
    const std::vector<Case> cases = {
        {"0-foo", 2, "1002-foo"}, {"1x", 2, "abx"},   {"2", 2, "1.50"},  {"1", 0, nullptr},
        {"3x", 2, nullptr},       {"-x", 2, nullptr}, {"ax", 2, nullptr}, {"", 2, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        t_symbol *s = getdollsym(gensym(c.text), c.argc, argv);
        if (c.expect) EXPECT_EQ(s, gensym(c.expect));
        else EXPECT_EQ(s, nullptr);
    }
    // A null symbol is answered with null and is not followed.
    EXPECT_EQ(getdollsym(nullptr, 2, argv), nullptr);
}

// One digit right after the sign is enough: 0 counts, and text may follow, so "#0x" qualifies. A
// sign later in the text, as in "x#1", does not, and neither does an atom that is no symbol.
TEST(PoundSymbols, AreANumberSignAndADigit) {
    const std::vector<std::pair<t_atom, t_atom_long>> cases = {
        {S("#1"), 1}, {S("#0x"), 1}, {S("#"), 0}, {S("#a"), 0}, {S("x#1"), 0}, {L(1), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(ispound(&c.first), c.second) << atom_string(&c.first);
    EXPECT_EQ(ispound(nullptr), 0);
}

// Returns x so the test can see that the object was passed through and the result handed back.
void *vfun_target(void *x, t_symbol *s, long argc, t_atom *argv) {
    g_rx.calls++;
    g_rx.sel = s->s_name;
    g_rx.atoms.assign(argv, argv + argc);
    return x;
}

TEST(Vfun, BuildsAtomsFromTheTypeString) {
    g_rx.clear();
    void *self = reinterpret_cast<void *>(0x77);
    t_symbol *sym = gensym("vs");
    // The letters l, f, s and o each take one argument. The question mark and the space take none,
    // so six characters yield four atoms. The cast on -5 is needed because a variadic call does
    // not convert arguments to the type that is read.
    EXPECT_EQ(vfun(self, as_method(vfun_target), gensym("msg"), "l?f so", t_atom_long(-5), 2.5, sym, self), self);
    EXPECT_EQ(g_rx.sel, "msg");
    ASSERT_EQ(g_rx.atoms.size(), 4u);
    EXPECT_EQ(g_rx.atoms[0].a_w.w_long, -5);
    EXPECT_EQ(g_rx.atoms[1].a_w.w_float, 2.5f);
    EXPECT_EQ(g_rx.atoms[2].a_w.w_sym, sym);
    EXPECT_EQ(g_rx.atoms[3].a_w.w_obj, self);
}

// Passes 33 values, 0 to 32. The first 32 are kept, so the last atom holds 31, and the method is
// still called after the error is posted.
TEST(Vfun, KeepsThirtyTwoAtomsAndSaysSo) {
    g_rx.clear();
    PostCapture pc;
    t_atom_long v[33];
    for (int i = 0; i < 33; i++) v[i] = i;
    vfun(nullptr, as_method(vfun_target), gensym("msg"), "lllllllllllllllllllllllllllllllll", v[0], v[1], v[2], v[3], v[4],
         v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20],
         v[21], v[22], v[23], v[24], v[25], v[26], v[27], v[28], v[29], v[30], v[31], v[32]);
    ASSERT_EQ(g_rx.atoms.size(), 32u);
    EXPECT_EQ(g_rx.atoms[31].a_w.w_long, 31);
    EXPECT_TRUE(pc.has("vfun: more than 32 arguments, the rest are dropped", 1)) << pc.dump();
}

// The text is expanded before it is posted: %s and %d take the arguments and %% leaves a single
// percent sign.
TEST(Ouchstring, PostsTheFormattedTextAsAnError) {
    PostCapture pc;
    ouchstring("%s %d%%", "stack", 100);
    EXPECT_TRUE(pc.has("stack 100%", 1)) << pc.dump();
}

} // namespace
