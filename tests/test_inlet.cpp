// Inlet records and proxies: conversion by inlet type, the inlet list and
// its obex placeholder, and the inlet a message came in by.
#include "zam_test_support.h"

#include "core/runtime/inletoutlet_internal.h"

#include <string>
#include <vector>

namespace {

// Sends typed messages into inlet records, proxies and outlets and checks what reached the owning
// object. The handlers of small test classes append a line per call to the log below, and the
// tests compare the whole log, so the order and number of calls count too. Some handlers ask for
// the inlet number while the message is being handled, because it is restored afterwards. The
// fixture empties the log before a test and frees the objects from make() after it; objects of
// other classes are freed by their own tests.
std::vector<std::string> g_log;

struct Obj {
    t_object ob;
    t_atom_long current; // proxies write the inlet number here
    // Indexed by inlet number, so slot 0 is not used: inlet 0 is the object itself.
    void *proxies[3];
};

// Logs its own word, "in" and not "int", so the log tells an inlet bound to a named method from
// one that forwards to the object's int method.
void *o_in(Obj *, t_atom_long n) {
    g_log.push_back("in " + std::to_string(n));
    return nullptr;
}
void *o_ft(Obj *, double f) {
    // std::to_string writes six decimals and the cut keeps four characters, so 2.9f is logged as
    // 2.90. That gives two decimals for a value with one digit before the point.
    g_log.push_back("ft " + std::to_string(f).substr(0, 4));
    return nullptr;
}
void *o_bang(Obj *) {
    g_log.push_back("bang");
    return nullptr;
}
void *o_int(Obj *x, t_atom_long n) {
    // Logs both accounts of the inlet, the one proxy_getinlet gives and the one a proxy wrote to
    // current, so a test sees whether they agree.
    g_log.push_back("int " + std::to_string(n) + " @" + std::to_string(proxy_getinlet(&x->ob)) + " cur " +
                    std::to_string(x->current));
    return nullptr;
}
void *o_float(Obj *x, double f) {
    g_log.push_back("float " + std::to_string(f).substr(0, 4) + " @" + std::to_string(proxy_getinlet(&x->ob)));
    return nullptr;
}
void *o_anything(Obj *x, t_symbol *s, long argc, t_atom *) {
    g_log.push_back(std::string(s->s_name) + " " + std::to_string(argc) + " @" +
                    std::to_string(proxy_getinlet(&x->ob)));
    return nullptr;
}
// Sends an int into its own proxy 1 when it gets one through proxy 2.
void *o_nested_int(Obj *x, t_atom_long n) {
    t_atom_long before = proxy_getinlet(&x->ob);
    // The recursion ends after one step: the inner call comes through proxy 1, finds 1 here and
    // sends nothing.
    if (before == 2) {
        t_atom a;
        atom_setlong(&a, n);
        typedmess(static_cast<t_object *>(x->proxies[1]), gensym("int"), 1, &a);
    }
    g_log.push_back("int @" + std::to_string(before) + " after @" + std::to_string(proxy_getinlet(&x->ob)));
    return nullptr;
}

t_messlist *obj_ml() {
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        // The add calls name no class; they apply to the one c_setup began, until c_install stores
        // its message list in m, so no other class may be set up in between.
        c_setup(nullptr, gensym("it_obj"), 0, nullptr);
        c_new(gensym("it_obj"), nullptr, sizeof(Obj), 0, 0);
        addmess(as_method(o_in), "tin", A_LONG, 0);
        addmess(as_method(o_ft), "tft", A_FLOAT, 0);
        addmess(as_method(o_bang), "tbang", 0);
        addbang(as_method(o_bang));
        addint(as_method(o_int));
        addfloat(as_method(o_float));
        addanything(as_method(o_anything));
        c_install(&m);
        return m;
    }();
    return ml;
}

class InletTest : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    void TearDown() override {
        // Proxies are not freed here, so a test that makes them frees them itself before this
        // runs.
        for (auto *o : objs) freeobject(&o->ob);
    }
    Obj *make() {
        auto *x = static_cast<Obj *>(c_newobject(obj_ml()));
        // Marks the field as not yet written by a proxy, which is why the untyped int case expects
        // "cur -1".
        x->current = -1;
        objs.push_back(x);
        return x;
    }
    std::vector<Obj *> objs;
};

// ---- Conversion ----

struct ConvCase {
    const char *name;
    const char *type;   // inlet type, null for any
    const char *method; // method name given at creation
    const char *send;   // "bang", "int", "float"
    std::vector<std::string> log;
    const char *posted;
};

class ConversionTest : public InletTest, public ::testing::WithParamInterface<ConvCase> {};

TEST_P(ConversionTest, InletConvertsByItsType) {
    const ConvCase &k = GetParam();
    Obj *x = make();
    void *in = c_inlet_new(x, x, k.type ? gensym(k.type) : nullptr, k.method ? gensym(k.method) : nullptr);
    ASSERT_NE(in, nullptr);
    PostCapture cap;
    std::string s = k.send;
    if (s == "bang") typedmess(static_cast<t_object *>(in), gensym("bang"), 0, nullptr);
    else if (s == "int") {
        t_atom a;
        atom_setlong(&a, 3);
        typedmess(static_cast<t_object *>(in), gensym("int"), 1, &a);
    } else {
        t_atom a;
        // 2.9 tells truncation from rounding: an int inlet has to deliver 2, not 3.
        atom_setfloat(&a, 2.9f);
        typedmess(static_cast<t_object *>(in), gensym("float"), 1, &a);
    }
    // In the refusing cases the expected log is empty, so this also proves that the method was not
    // called.
    EXPECT_EQ(g_log, k.log);
    if (k.posted) {
        EXPECT_TRUE(cap.has(k.posted)) << cap.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inlets, ConversionTest,
    ::testing::Values(ConvCase{"FloatInletGetsInt", "float", "tft", "int", {"ft 3.00"}, nullptr},
                      ConvCase{"IntInletTruncatesFloat", "int", "tin", "float", {"in 2"}, nullptr},
                      ConvCase{"IntInletInt", "int", "tin", "int", {"in 3"}, nullptr},
                      ConvCase{"BangInletBang", "bang", "tbang", "bang", {"bang"}, nullptr},
                      ConvCase{"BangInletRefusesInt", "bang", "tbang", "int", {},
                               "inlet: int: wrong message or type bang"},
                      ConvCase{"IntInletRefusesBang", "int", "tin", "bang", {}, "inlet: bang: wrong message int"},
                      ConvCase{"UntypedForwardsInt", nullptr, nullptr, "int", {"int 3 @0 cur -1"}, nullptr},
                      ConvCase{"UntypedForwardsFloat", nullptr, nullptr, "float", {"float 2.90 @0"}, nullptr}),
    [](const ::testing::TestParamInfo<ConvCase> &i) { return std::string(i.param.name); });

TEST_F(InletTest, NumberedInletsAndTheirRange) {
    Obj *x = make();
    PostCapture cap;
    EXPECT_EQ(intin(x, 0), nullptr);
    EXPECT_EQ(intin(x, 10), nullptr);
    EXPECT_TRUE(cap.has("inlet 10 out of range")) << cap.dump();
    // The object itself counts as its leftmost inlet, so 1 means that neither refused call left a
    // record.
    EXPECT_EQ(inlet_count(x), 1);
}

TEST_F(InletTest, CheckinFollowsTheInletType) {
    struct Case {
        const char *inlet_type;
        const char *outlet_type;
        t_atom_long refused;
    } cases[] = {{nullptr, "bang", 0}, {"int", "int", 0},   {"float", "int", 0}, {"int", "float", 0},
                 {"int", "list", 0},   {"float", "list", 0}, {"bang", "int", 1},  {"int", "bang", 1}};
    Obj *x = make();
    for (const Case &k : cases) {
        void *in = c_inlet_new(x, x, k.inlet_type ? gensym(k.inlet_type) : nullptr, nullptr);
        method ck = zgetfn(static_cast<t_object *>(in), gensym("checkin"));
        ASSERT_NE(ck, nullptr);
        // The cast passes through void (*)(void), which GCC accepts as matching any function type,
        // before it takes the signature used for the call.
        auto f = reinterpret_cast<t_atom_long (*)(void *, t_symbol *)>(reinterpret_cast<void (*)(void)>(ck));
        EXPECT_EQ(f(in, gensym(k.outlet_type)), k.refused)
            << (k.inlet_type ? k.inlet_type : "(any)") << " <- " << k.outlet_type;
    }
}

// ---- The inlet list ----

TEST_F(InletTest, InletsAreNumberedLeftToRightFromTheObject) {
    Obj *x = make();
    // inlet_new puts each record to the left of the earlier ones, so the rightmost is made first;
    // inlet_append adds at the right end.
    void *right = inlet_new(x, nullptr);
    void *left = inlet_new(x, nullptr);
    void *far = inlet_append(x, x, nullptr, nullptr);
    EXPECT_EQ(inlet_count(x), 4);
    EXPECT_EQ(inlet_nth(x, 0), x);
    EXPECT_EQ(inlet_nth(x, 1), left);
    EXPECT_EQ(inlet_nth(x, 2), right);
    EXPECT_EQ(inlet_nth(x, 3), far);
    EXPECT_EQ(inlet_nth(x, 4), nullptr);
    EXPECT_EQ(inlet_nth(x, -1), nullptr);
    EXPECT_EQ(inlet_ordinal(right), 2);
}

TEST_F(InletTest, TheObexRecordStaysWithTheFirstInlet) {
    Obj *x = make();
    // An object with no inlet record keeps its obex in a placeholder.
    ASSERT_EQ(object_obex_store(x, gensym("k"), reinterpret_cast<t_object *>(gensym("v"))), 0);
    // With just the placeholder in the list the count is 0. Once real inlets exist the object's
    // own inlet counts again, so three records give 4.
    EXPECT_EQ(inlet_count(x), 0);
    EXPECT_EQ(inlet_nth(x, 1), nullptr);
    void *a = inlet_new(x, nullptr);
    void *b = inlet_new(x, nullptr);
    void *c = inlet_append(x, x, nullptr, nullptr);
    EXPECT_EQ(inlet_count(x), 4);
    EXPECT_EQ(inlet_nth(x, 1), b);
    EXPECT_EQ(inlet_nth(x, 2), a);
    EXPECT_EQ(inlet_nth(x, 3), c);
    t_object *v = nullptr;
    EXPECT_EQ(object_obex_lookup(x, gensym("k"), &v), 0);
    EXPECT_EQ(v, reinterpret_cast<t_object *>(gensym("v")));
    object_obex_chuck(x, gensym("k"));
}

TEST_F(InletTest, RecordsNeedAnOwnerWithInletWords) {
    Obj *x = make();
    void *rec = c_inlet_new(x, x, nullptr, nullptr);
    PostCapture cap;
    EXPECT_EQ(c_inlet_new(rec, x, nullptr, nullptr), nullptr); // a short-header owner
    EXPECT_EQ(c_outlet_new(rec, nullptr), nullptr);
    EXPECT_EQ(inlet_count(rec), 1);
    EXPECT_EQ(outlet_count(rec), 0);
}

// ---- Proxies ----

TEST_F(InletTest, ProxyTellsWhichInletAMessageCameIn) {
    Obj *x = make();
    // Proxies are made from right to left, since each new one goes in at the left; made the other
    // way, inlet_nth(x, 2) would be proxy 1.
    x->proxies[2] = proxy_new(x, 2, &x->current);
    x->proxies[1] = proxy_new(x, 1, &x->current);
    // make() set -1, so 0 shows that proxy_new writes the field.
    EXPECT_EQ(x->current, 0);
    EXPECT_EQ(inlet_count(x), 3);
    Obj *src = make();
    void *out = outlet_new(src, nullptr);
    outlet_add(out, inlet_nth(x, 2));
    outlet_int(out, 8);
    outlet_float(out, 1.5);
    t_atom a;
    atom_setlong(&a, 1);
    outlet_anything(out, gensym("zz"), 1, &a);
    EXPECT_EQ(g_log, (std::vector<std::string>{"int 8 @2 cur 2", "float 1.50 @2", "zz 1 @2"}));
    EXPECT_EQ(x->current, 0); // restored
    EXPECT_EQ(proxy_getinlet(&x->ob), 0);
    for (void *p : {x->proxies[1], x->proxies[2]}) freeobject(static_cast<t_object *>(p));
}

TEST_F(InletTest, NestedProxyCallsRestoreThePreviousInlet) {
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("it_nested"), 0, nullptr);
        c_new(gensym("it_nested"), nullptr, sizeof(Obj), 0, 0);
        addint(as_method(o_nested_int));
        c_install(&m);
        return m;
    }();
    auto *x = static_cast<Obj *>(c_newobject(ml));
    x->proxies[2] = proxy_new(x, 2, nullptr);
    x->proxies[1] = proxy_new(x, 1, nullptr);
    t_atom a;
    atom_setlong(&a, 5);
    typedmess(static_cast<t_object *>(inlet_nth(x, 2)), gensym("int"), 1, &a);
    // The inner call ends first and logs 1; the outer line then shows 2 both before and after it,
    // so the inner proxy put the number back.
    EXPECT_EQ(g_log, (std::vector<std::string>{"int @1 after @1", "int @2 after @2"}));
    // Another object never sees this object's proxy as its own.
    Obj *y = make();
    EXPECT_EQ(proxy_getinlet(&y->ob), 0);
    for (void *p : {x->proxies[1], x->proxies[2]}) freeobject(static_cast<t_object *>(p));
    freeobject(&x->ob);
}

TEST_F(InletTest, ProxyOfAnOwnerWithoutTheMethodSaysSo) {
    static t_messlist *ml = [] {
        t_messlist *m = nullptr;
        c_setup(nullptr, gensym("it_bare"), 0, nullptr);
        c_new(gensym("it_bare"), nullptr, sizeof(Obj), 0, 0);
        c_install(&m);
        return m;
    }();
    auto *x = static_cast<Obj *>(c_newobject(ml));
    void *p = proxy_new(x, 1, nullptr);
    PostCapture cap;
    typedmess(static_cast<t_object *>(p), gensym("bang"), 0, nullptr);
    // The post names the owner's class, not the proxy's, so the user learns which object refused.
    EXPECT_TRUE(cap.has("it_bare doesn't understand \"bang\"")) << cap.dump();
    freeobject(static_cast<t_object *>(p));
    freeobject(&x->ob);
}

} // namespace
