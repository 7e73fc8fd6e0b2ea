// Attribute arguments and typed attribute access: splitting "@" groups,
// applying them to objects, one-value and array access in every type, and
// the ready-made clip, scale and procedure filters.
#include "attr_test_support.h"

#include <string>
#include <vector>

using namespace attr_test;

namespace {

// Fixture with a fresh object per test, so attributes and values that one test puts on x can't
// show up in the next. A failed assertion in SetUp skips the test body.
class AttrArgs : public ::testing::Test {
protected:
    void SetUp() override {
        x = thing_new();
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override { object_free(x); }
    Thing *x = nullptr;
};

// A setter that records each call's values.
struct Call {
    std::string attr;
    std::vector<t_atom_long> values;
};
// Global because the setter is a plain callback with nowhere else to put its results. It outlives
// a single case, so a test clears it before each run.
std::vector<Call> g_calls;

// The attribute is asked for its own name through its "getname" method, so this one function can
// serve several attributes and still tell their calls apart. It only records: nothing is stored in
// the object. A call with no atoms leaves an empty value list.
t_zam_err recording_set(void *, t_object *attr, t_atom_long ac, t_atom *av) {
    auto *name = static_cast<t_symbol *>(object_method(attr, gensym("getname")));
    Call c{name->s_name, {}};
    for (t_atom_long i = 0; i < ac; ++i) c.values.push_back(atom_getlong(av + i));
    g_calls.push_back(c);
    return 0;
}

void add_recording(Thing *x, const char *name) {
    object_addattr(x, attribute_new(name, S("long"), 0, nullptr, as_method(recording_set)));
}

// ---- Splitting. ----

TEST(AttrArgsOffset, CountsTheAtomsBeforeTheFirstGroup) {
    struct Case {
        std::vector<t_atom> atoms;
        t_atom_long offset;
    };
    // Only the leading character decides. In the fourth list "b@" at index 1 is passed over and
    // the bare "@" at index 2 starts the groups, so the offset is 2. With no such symbol the
    // offset is the full count.
    const std::vector<Case> cases = {
        {{L(1), L(2), Y("@size"), L(3), L(4)}, 2},
        {{L(1), L(2)}, 2},
        {{Y("@a")}, 0},
        {{Y("a"), Y("b@"), Y("@"), L(1)}, 2},
        {{}, 0},
    };
    for (const Case &c : cases) {
        std::vector<t_atom> a = c.atoms;
        EXPECT_EQ(attr_args_offset(static_cast<short>(a.size()), a.data()), c.offset);
    }
    // A null atom pointer answers 0 even though the count says 3.
    EXPECT_EQ(attr_args_offset(3, nullptr), 0);
}

TEST_F(AttrArgs, GroupsSetTheirAttributes) {
    add_recording(x, "a");
    add_recording(x, "b");
    struct Case {
        std::vector<t_atom> atoms;
        std::vector<Call> calls;
    };
    // Atoms ahead of the first group, such as the 5 in the first list, reach no setter. Calls come
    // in the order of the groups, not the order in which the attributes were added: the last list
    // sets "b" before "a".
    const std::vector<Case> cases = {
        // A last "@" symbol with nothing after it forms no group.
        {{L(5), Y("@a"), L(1), L(2), Y("@b")}, {{"a", {1, 2}}}},
        // An "@" symbol followed by another forms a group of no values.
        {{Y("@a"), Y("@b"), L(3)}, {{"a", {}}, {"b", {3}}}},
        {{L(1), L(2)}, {}},
        {{Y("@b"), L(7), L(8), L(9), Y("@a"), L(0)}, {{"b", {7, 8, 9}}, {"a", {0}}}},
    };
    for (const Case &c : cases) {
        g_calls.clear();
        std::vector<t_atom> a = c.atoms;
        attr_args_process(x, static_cast<short>(a.size()), a.data());
        // A fatal check, because the loop below indexes g_calls by the expected size and would
        // read past its end if calls were missing.
        ASSERT_EQ(g_calls.size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(g_calls[i].attr, c.calls[i].attr);
            EXPECT_EQ(g_calls[i].values, c.calls[i].values);
        }
    }
}

TEST_F(AttrArgs, GroupsReachClassAttributesAndNotify) {
    Client *c = client_new();
    // Registers x and attaches the client in one step. Without it the client would receive none of
    // the notifications counted below.
    ASSERT_EQ(object_attach_byptr_register(c, x, S("nobox")), 0);
    t_atom a[] = {Y("@along"), L(12), Y("@arr"), L(1), L(2)};
    attr_args_process(x, 5, a);
    EXPECT_EQ(x->along, 12);
    EXPECT_EQ(x->arr[0], 1);
    EXPECT_EQ(x->arr[1], 2);
    // One attr_modified is expected per group, not per value: "@along" with one value and "@arr"
    // with two make 2. Other messages are left out of the count.
    int modified = 0;
    for (const Note &n : *c->notes)
        if (n.message == "attr_modified") ++modified;
    EXPECT_EQ(modified, 2);
    // The client is detached and x unregistered before the client is freed; x itself is left to
    // TearDown.
    object_detach_byptr(c, x);
    object_unregister(x);
    object_free(c);
}

TEST_F(AttrArgs, InvalidGroupsAreReportedAndSkipped) {
    PostCapture posts;
    // Two kinds of refusal: "nosuch" names no attribute, while "userlocked" has a field in the
    // object but may not be set this way. The valid group comes last, to show that a refusal
    // doesn't end the processing.
    t_atom a[] = {Y("@nosuch"), L(1), Y("@userlocked"), L(2), Y("@along"), L(3)};
    attr_args_process(x, 6, a);
    EXPECT_TRUE(posts.has("at_thing: \"nosuch\" is not a valid attribute argument", 1)) << posts.dump();
    EXPECT_TRUE(posts.has("at_thing: \"userlocked\" is not a valid attribute argument", 1)) << posts.dump();
    EXPECT_EQ(x->userlocked, 0);
    EXPECT_EQ(x->along, 3);
}

// ---- One value. ----

TEST_F(AttrArgs, OneValueAccessConvertsEachType) {
    EXPECT_EQ(object_attr_setlong(x, S("along"), -9), 0);
    EXPECT_EQ(object_attr_getlong(x, S("along")), -9);
    EXPECT_FLOAT_EQ(object_attr_getfloat(x, S("along")), -9.0f);

    EXPECT_EQ(object_attr_setfloat(x, S("af64"), 2.75f), 0);
    // 2.75 has an exact binary form, so passing through a float loses nothing and the double can
    // be compared directly. Read as a long it is cut to 2, not rounded to 3.
    EXPECT_DOUBLE_EQ(x->af64, 2.75);
    EXPECT_FLOAT_EQ(object_attr_getfloat(x, S("af64")), 2.75f);
    EXPECT_EQ(object_attr_getlong(x, S("af64")), 2);

    EXPECT_EQ(object_attr_setsym(x, S("asym"), S("word")), 0);
    EXPECT_EQ(object_attr_getsym(x, S("asym")), S("word"));

    EXPECT_EQ(object_attr_setobj(x, S("aobj"), x), 0);
    EXPECT_EQ(object_attr_getobj(x, S("aobj")), x);

    // A char travels as its signed value; stored in a long it stays signed.
    EXPECT_EQ(object_attr_setchar(x, S("along"), static_cast<char>(-56)), 0);
    EXPECT_EQ(x->along, -56);
    // 200 doesn't fit a signed char; its low byte read as signed is 200 - 256 = -56.
    x->along = 200;
    EXPECT_EQ(object_attr_getchar(x, S("along")), static_cast<char>(-56));
    x->along = 65;
    EXPECT_EQ(object_attr_getchar(x, S("along")), 'A');
}

TEST_F(AttrArgs, MissingValuesReadAsZero) {
    t_object *empty = attribute_new("empty", S("long"), 0, nullptr, nullptr);
    object_addattr(x, empty);
    attr_set(empty, x, 0, nullptr);
    // Three ways of having no readable value: no such attribute, an attribute set with zero atoms,
    // and "hidden", whose field holds 5 but whose value the getters don't give out.
    const char *names[] = {"nosuch", "empty", "hidden"};
    x->hidden = 5;
    for (const char *n : names) {
        EXPECT_EQ(object_attr_getlong(x, S(n)), 0) << n;
        EXPECT_EQ(object_attr_getfloat(x, S(n)), 0.0f) << n;
        EXPECT_EQ(object_attr_getsym(x, S(n)), nullptr) << n;
        EXPECT_EQ(object_attr_getchar(x, S(n)), 0) << n;
        EXPECT_EQ(object_attr_getobj(x, S(n)), nullptr) << n;
    }
    EXPECT_EQ(object_attr_getlong(nullptr, S("along")), 0);
    EXPECT_EQ(object_attr_getlong(x, nullptr), 0);
    // Getters can't report an error apart from the zero value, but setters can: a null object, a
    // null name and an unknown name each answer -1.
    EXPECT_EQ(object_attr_setlong(nullptr, S("along"), 1), -1);
    EXPECT_EQ(object_attr_setfloat(x, nullptr, 1), -1);
    EXPECT_EQ(object_attr_setsym(nullptr, S("asym"), S("a")), -1);
    EXPECT_EQ(object_attr_setchar(nullptr, S("achar"), 1), -1);
    EXPECT_EQ(object_attr_setobj(x, nullptr, nullptr), -1);
    EXPECT_EQ(object_attr_setlong(x, S("nosuch"), 1), -1);
}

// A getter that ignores the caller's atom and allocates its own.
t_zam_err allocating_get(void *, t_object *, t_atom_long *ac, t_atom **av) {
    *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
    *ac = 1;
    // The value goes into the new block, not into the atom the caller passed in, so a caller that
    // kept reading its own atom would miss the 321.
    atom_setlong(*av, 321);
    return 0;
}

TEST_F(AttrArgs, OneValueGetterCopesWithAGetterThatAllocates) {
    object_addattr(x, attribute_new("own", S("long"), 0, as_method(allocating_get), nullptr));
    EXPECT_EQ(object_attr_getlong(x, S("own")), 321);
}

// ---- Arrays. ----

TEST_F(AttrArgs, ArrayGettersCopyUpToTheMaximumAndAnswerTheCount) {
    const t_atom_long four[4] = {10, 20, 30, 40};
    ASSERT_EQ(object_attr_setlong_array(x, S("arr"), 4, four), 0);
    t_atom_long got[4] = {0, 0, 0, 0};
    // The answer is the attribute's full count, 4, even though the maximum of 2 limits the copy. A
    // caller must therefore not use the answer as the number of filled elements; got[2] still
    // holds its initial 0.
    EXPECT_EQ(object_attr_getlong_array(x, S("arr"), 2, got), 4);
    EXPECT_EQ(got[0], 10);
    EXPECT_EQ(got[1], 20);
    EXPECT_EQ(got[2], 0);

    double d[4];
    EXPECT_EQ(object_attr_getdouble_array(x, S("arr"), 4, d), 4);
    EXPECT_DOUBLE_EQ(d[3], 40.0);
    float f[4];
    EXPECT_EQ(object_attr_getfloat_array(x, S("arr"), 4, f), 4);
    EXPECT_FLOAT_EQ(f[2], 30.0f);
    unsigned char ch[4];
    // 300 doesn't fit a byte and keeps its low eight bits, 300 - 256 = 44, while 255 just fits.
    const t_atom_long wide[2] = {300, 255};
    object_attr_setlong_array(x, S("arr"), 2, wide);
    // Writing two values didn't shorten "arr": it still answers 4, so the last two elements are
    // filled as well.
    EXPECT_EQ(object_attr_getchar_array(x, S("arr"), 4, ch), 4);
    EXPECT_EQ(ch[0], 44);
    EXPECT_EQ(ch[1], 255);

    // A null object, a null name, a null destination and an unknown attribute all answer a count
    // of 0.
    EXPECT_EQ(object_attr_getlong_array(nullptr, S("arr"), 4, got), 0);
    EXPECT_EQ(object_attr_getlong_array(x, nullptr, 4, got), 0);
    EXPECT_EQ(object_attr_getlong_array(x, S("arr"), 4, nullptr), 0);
    EXPECT_EQ(object_attr_getlong_array(x, S("nosuch"), 4, got), 0);
}

TEST_F(AttrArgs, ArraySettersConvertEachType) {
    // 200 is above the signed char range, so reading it back as 200 shows that array bytes travel
    // unsigned, unlike the single char access, which is signed.
    const unsigned char bytes[2] = {200, 7};
    ASSERT_EQ(object_attr_setchar_array(x, S("carr"), 2, bytes), 0);
    EXPECT_EQ(x->carrcount, 2);
    EXPECT_EQ(x->carr[0], 200); // unsigned
    EXPECT_EQ(x->carr[1], 7);

    t_object *dbl = attribute_new("dbl", S("float64"), 0, nullptr, nullptr);
    object_addattr(x, dbl);
    const double ds[3] = {0.5, 1.25, -2.0};
    ASSERT_EQ(object_attr_setdouble_array(x, S("dbl"), 3, ds), 0);
    double back[3];
    EXPECT_EQ(object_attr_getdouble_array(x, S("dbl"), 3, back), 3);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(back[i], ds[i]);
    const float fs[2] = {1.5f, 2.5f};
    // Two values replace the three doubles and the count drops to 2, since this attribute keeps
    // its own values instead of using a fixed array in the object.
    ASSERT_EQ(object_attr_setfloat_array(x, S("dbl"), 2, fs), 0);
    float fback[2];
    EXPECT_EQ(object_attr_getfloat_array(x, S("dbl"), 2, fback), 2);
    EXPECT_FLOAT_EQ(fback[1], 2.5f);

    t_object *syms = attribute_new("syms", S("symbol"), 0, nullptr, nullptr);
    object_addattr(x, syms);
    t_symbol *const ss[3] = {S("x"), S("y"), S("z")};
    ASSERT_EQ(object_attr_setsym_array(x, S("syms"), 3, ss), 0);
    t_symbol *sback[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(object_attr_getsym_array(x, S("syms"), 3, sback), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sback[i], ss[i]);

    EXPECT_EQ(object_attr_setlong_array(x, S("arr"), 2, nullptr), -1);
    EXPECT_EQ(object_attr_setlong_array(nullptr, S("arr"), 2, nullptr), -1);
}

TEST_F(AttrArgs, ArraySettersPassAtMost256Values) {
    t_object *many = attribute_new("many", S("long"), 0, nullptr, nullptr);
    object_addattr(x, many);
    std::vector<t_atom_long> v(300);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<t_atom_long>(i);
    ASSERT_EQ(object_attr_setlong_array(x, S("many"), 300, v.data()), 0);
    // Filled with -1 so that untouched elements show. Of the 300 values, indices 0 to 255 are
    // stored; back[255] is 255 and back[256] keeps its -1.
    std::vector<t_atom_long> back(300, -1);
    EXPECT_EQ(object_attr_getlong_array(x, S("many"), 300, back.data()), 256);
    EXPECT_EQ(back[255], 255);
    EXPECT_EQ(back[256], -1);
    // A negative count is taken as no values: the call succeeds and empties the attribute.
    ASSERT_EQ(object_attr_setlong_array(x, S("many"), -4, v.data()), 0);
    EXPECT_EQ(object_attr_getlong_array(x, S("many"), 300, back.data()), 0);
}

// ---- Ready-made filters. ----

TEST_F(AttrArgs, ClipScaleStoresInItsUnitsAndReadsBackInTheCallers) {
    t_object *a = attribute_new("scaled", S("float64"), 0, nullptr, nullptr);
    object_addattr(x, a);
    // The arguments are scale 100, minimum 0, maximum 1, then the two flags that turn the bounds
    // on. Setting 0.5 gives 0.5 * 100 = 50, which is clipped to 1; reading divides by the scale,
    // so the caller sees 0.01.
    ASSERT_EQ(attr_addfilter_clip_scale(a, 100, 0, 1, 1, 1), 0);
    EXPECT_EQ(object_attr_setfloat(x, S("scaled"), 0.5f), 0);
    t_atom stored;
    t_atom_long ac = 1;
    t_atom *av = &stored;
    ASSERT_EQ(attribute_method_get(x, a, &ac, &av), 0); // the raw value
    EXPECT_FLOAT_EQ(atom_getfloat(&stored), 1.0f);
    EXPECT_FLOAT_EQ(object_attr_getfloat(x, S("scaled")), 0.01f);

    // Within bounds the round trip is lossless but for rounding: 0.004 * 100 = 0.4 is stored
    // unclipped, and 0.4 / 100 gives 0.004 again.
    object_attr_setfloat(x, S("scaled"), 0.004f);
    EXPECT_NEAR(object_attr_getfloat(x, S("scaled")), 0.004f, 1e-6);
}

TEST_F(AttrArgs, ClipFiltersTakeTheAttributesTypeAndTheirBounds) {
    struct Case {
        const char *type;
        double min, max;
        t_atom_long usemin, usemax;
        t_atom in;
        t_atom out;
    };
    // A bound counts only when its flag is 1: -3 passes a minimum of 0 when usemin is 0, and 99
    // passes a maximum of 10 when usemax is 0. A float given to a long attribute ends as a long,
    // 7.9 becoming 7, and a symbol goes through unchanged.
    const Case cases[] = {
        {"long", 0, 10, 1, 1, L(12), L(10)},      {"long", 0, 10, 1, 1, L(-3), L(0)},
        {"long", 0, 10, 0, 1, L(-3), L(-3)},      {"long", 0, 10, 1, 0, L(99), L(99)},
        {"char", 1, 9, 1, 1, L(0), L(1)},         {"float32", -1, 1, 1, 1, F(1.5), F(1)},
        {"float64", -1, 1, 1, 1, F(-0.5), F(-0.5)}, {"long", 0, 10, 1, 1, F(7.9), L(7)},
        {"symbol", 0, 1, 1, 1, Y("s"), Y("s")},
    };
    for (const Case &c : cases) {
        t_object *a = attribute_new("clipped", S(c.type), 0, nullptr, nullptr);
        ASSERT_EQ(attr_addfilterset_clip(a, c.min, c.max, c.usemin, c.usemax), 0);
        t_object *f = reinterpret_cast<t_attr *>(a)->filterset;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(object_attr_getsym(f, S("type")), S(c.type));
        t_atom in = c.in;
        // No object is needed here: the attribute has no setter or offset and keeps the value
        // itself.
        attr_set(a, nullptr, 1, &in);
        t_atom out;
        t_atom_long ac = 1;
        t_atom *av = &out;
        ASSERT_EQ(attribute_method_get(nullptr, a, &ac, &av), 0);
        // The expected atoms carry their type as well as their value, so the table also states
        // which kind of atom each attribute type hands back.
        EXPECT_TRUE(atom_equal(&out, &c.out)) << c.type << " " << atom_string(&c.in) << " -> " << atom_string(&out);
        object_free(a);
    }
}

TEST_F(AttrArgs, FilterVariantsInstallOnTheirSide) {
    t_object *a = attribute_new("sides", S("long"), 0, nullptr, nullptr);
    auto *r = reinterpret_cast<t_attr *>(a);
    ASSERT_EQ(attr_addfilter_clip(a, 0, 1, 1, 1), 0);
    EXPECT_NE(r->filterset, nullptr);
    EXPECT_EQ(r->filterget, nullptr);
    // The scale comes first, then minimum, maximum and the two flags. Only the get side is filled
    // by this call.
    ASSERT_EQ(attr_addfilterget_clip_scale(a, 2, 0, 100, 1, 1), 0);
    EXPECT_NE(r->filterget, nullptr);
    auto *g = reinterpret_cast<t_attr_filter_clip *>(r->filterget);
    EXPECT_EQ(g->usescale, 1);
    EXPECT_DOUBLE_EQ(g->scale, 2.0);
    // The set side already holds the plain clip from above; after this call it answers with the
    // new scale of 3.
    ASSERT_EQ(attr_addfilterset_clip_scale(a, 3, 0, 100, 1, 1), 0);
    auto *s = reinterpret_cast<t_attr_filter_clip *>(r->filterset);
    EXPECT_DOUBLE_EQ(s->scale, 3.0);
    object_free(a);
}

} // namespace
