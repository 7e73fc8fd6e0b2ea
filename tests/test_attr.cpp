// Attribute classes: values stored at offsets, in arrays and in the
// attribute itself; flags and the questions they answer; reading and writing
// by name with notification; filters; text and format; names; lookup hooks;
// copies; the typed-function setter.
#include "attr_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace attr_test;

namespace {

// Each test gets its own Thing, made before the body and freed after it, so a field set in one
// test is not seen by the next. The protected pointer x lets tests compare what an attribute
// reports with what the field really holds.
class Attr : public ::testing::Test {
protected:
    void SetUp() override {
        x = thing_new();
        // A fatal failure in SetUp makes GoogleTest skip the test body, which is why no test
        // checks x again.
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override { object_free(x); }
    Thing *x = nullptr;
};

// ---- Values at offsets. ----

TEST_F(Attr, OffsetValuesAreStoredAndReadByType) {
    t_object *some = reinterpret_cast<t_object *>(x);
    struct Case {
        const char *name;
        t_atom in;
        short type_out;
    };
    // Row order matters: several rows write the same field, and the checks after the loop see only
    // the last write. along takes -7 and then 2.9, so it ends as 2; af32 ends as 3 and achar as
    // 300 cut to a byte.
    const Case cases[] = {
        {"along", L(-7), A_LONG},   {"along", F(2.9), A_LONG},  {"achar", L(300), A_LONG},
        {"af32", F(1.5), A_FLOAT},  {"af32", L(3), A_FLOAT},    {"af64", F(0.25), A_FLOAT},
        {"asym", Y("hello"), A_SYM}, {"aatom", Y("held"), A_SYM},
    };
    for (const Case &c : cases) {
        // The table is const and the setter takes a non-const atom pointer, so each row is set
        // from a local copy.
        t_atom in = c.in;
        EXPECT_EQ(object_attr_setvalueof(x, S(c.name), 1, &in), 0) << c.name;
        auto v = read_all(x, c.name);
        ASSERT_EQ(v.size(), 1u) << c.name;
        EXPECT_EQ(v[0].a_type, c.type_out) << c.name;
    }
    // The last value of each field, as stored.
    EXPECT_EQ(x->along, 2);
    // 300 is 256 + 44, so one byte keeps 44. The cast makes the comparison independent of whether
    // char is signed on the platform.
    EXPECT_EQ(static_cast<unsigned char>(x->achar), 44); // the low byte of 300
    EXPECT_EQ(object_attr_getlong(x, S("achar")), 44);
    EXPECT_FLOAT_EQ(x->af32, 3.0f);
    EXPECT_DOUBLE_EQ(x->af64, 0.25);
    EXPECT_EQ(x->asym, S("hello"));
    EXPECT_EQ(x->aatom.a_type, A_SYM);
    EXPECT_EQ(x->aatom.a_w.w_sym, S("held"));

    t_atom o;
    // The Thing serves as its own object value, so there is no second object to create or free.
    // Only the pointer is compared on the way back.
    atom_setobj(&o, some);
    EXPECT_EQ(object_attr_setvalueof(x, S("aobj"), 1, &o), 0);
    EXPECT_EQ(x->aobj, some);
    auto v = read_all(x, "aobj");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].a_type, A_OBJ);
    EXPECT_EQ(atom_getobj(&v[0]), some);

    // An unsigned byte reads back unsigned.
    x->achar = static_cast<char>(200);
    // Where char is signed the field holds -56; a getter that widened it as it stands would return
    // that instead of 200.
    EXPECT_EQ(object_attr_getlong(x, S("achar")), 200);
}

TEST_F(Attr, OffsetGetterFillsTheCallersAtomOrAllocatesOne) {
    x->along = 12;
    t_atom buf[3] = {L(0), L(0), L(0)};
    // On input ac is the room in the caller's array and on output the number of atoms written.
    // Three are offered and a scalar uses one, so ac drops to 1 while av must still point at buf.
    t_atom_long ac = 3;
    t_atom *av = buf;
    EXPECT_EQ(object_attr_getvalueof(x, S("along"), &ac, &av), 0);
    EXPECT_EQ(av, buf);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(buf), 12);

    // A zero count with a null pointer asks the getter to allocate. The memory then belongs to the
    // caller, who releases it with sysmem_freeptr.
    ac = 0;
    av = nullptr;
    EXPECT_EQ(object_attr_getvalueof(x, S("along"), &ac, &av), 0);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 12);
    sysmem_freeptr(av);
}

TEST_F(Attr, OffsetSetterRefusesNoAtoms) {
    x->along = 5;
    // The attribute is fetched so that the setter can be called directly. Bad arguments give -2
    // here, whereas the by-name functions answer -1 when the object or the attribute is missing.
    t_object *a = object_attr_get(x, S("along"));
    t_atom v = L(9);
    EXPECT_EQ(attr_offset_set(x, a, 0, &v), -2);
    EXPECT_EQ(attr_offset_set(x, a, 1, nullptr), -2);
    EXPECT_EQ(attr_offset_set(x, nullptr, 1, &v), -2);
    EXPECT_EQ(attr_offset_set(nullptr, a, 1, &v), -2);
    // Still the value stored at the start: all four calls were refused before anything was
    // written.
    EXPECT_EQ(x->along, 5);
}

// ---- Arrays at offsets. ----

TEST_F(Attr, ArrayWithoutCountFieldClearsWhatIsNotSet) {
    // Filling with 9 first makes the clearing visible: after two atoms are set, the last two
    // elements must read 0, not a leftover 9.
    for (auto &e : x->arr) e = 9;
    t_atom two[2] = {L(1), L(2)};
    EXPECT_EQ(object_attr_setvalueof(x, S("arr"), 2, two), 0);
    EXPECT_EQ(longs(read_all(x, "arr")), (std::vector<t_atom_long>{1, 2, 0, 0}));

    // The array has four elements, so atoms 5 and 6 are dropped and the call still returns 0.
    // Excess input is not an error.
    t_atom six[6] = {L(1), L(2), L(3), L(4), L(5), L(6)};
    EXPECT_EQ(object_attr_setvalueof(x, S("arr"), 6, six), 0);
    EXPECT_EQ(longs(read_all(x, "arr")), (std::vector<t_atom_long>{1, 2, 3, 4}));
}

TEST_F(Attr, ArrayWithCountFieldKeepsTheCount) {
    t_atom two[2] = {L(7), L(8)};
    EXPECT_EQ(object_attr_setvalueof(x, S("carr"), 2, two), 0);
    // With a count field the setter records how many atoms came in, and the getter returns that
    // many rather than the full four.
    EXPECT_EQ(x->carrcount, 2);
    EXPECT_EQ(longs(read_all(x, "carr")), (std::vector<t_atom_long>{7, 8}));

    // The caller's array takes the smaller of its size and the count.
    t_atom buf[1];
    t_atom_long ac = 1;
    t_atom *av = buf;
    EXPECT_EQ(object_attr_getvalueof(x, S("carr"), &ac, &av), 0);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(buf), 7);

    // Unlike the scalar offset setter, which answers -2 to no atoms, the array setter accepts them
    // and sets the count to 0.
    EXPECT_EQ(object_attr_setvalueof(x, S("carr"), 0, two), 0);
    EXPECT_EQ(x->carrcount, 0);
    // Starting from -1 separates a successful read of nothing from a failed one, since both give
    // an empty vector.
    t_zam_err r = -1;
    EXPECT_TRUE(read_all(x, "carr", &r).empty());
    EXPECT_EQ(r, 0);
}

TEST_F(Attr, ArrayCountFieldOutOfRangeNeverReadsPastTheArray) {
    for (int i = 0; i < 4; ++i) x->carr[i] = i + 1;
    // The field is written directly, as code that owns the struct could do, bypassing the setter.
    // The getter therefore has to limit the count itself: 1000 is held to the four elements and -3
    // is treated as 0.
    x->carrcount = 1000;
    EXPECT_EQ(longs(read_all(x, "carr")), (std::vector<t_atom_long>{1, 2, 3, 4}));
    x->carrcount = -3;
    EXPECT_TRUE(read_all(x, "carr").empty());
}

// ---- Values held by the attribute. ----

TEST_F(Attr, SelfStoredAtomsComeBackUnchanged) {
    // A null type makes the attribute hold whole atoms, so a long, a float and a symbol can sit
    // side by side without conversion.
    t_object *a = attribute_new("mixed", nullptr, 0, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(object_method(a, S("gettype")), S("atom"));
    ASSERT_EQ(object_addattr(x, a), 0);

    // A new attribute holds one cleared element.
    auto v = read_all(x, "mixed");
    ASSERT_EQ(v.size(), 1u);

    t_atom in[3] = {L(4), F(2.5), Y("z")};
    EXPECT_EQ(object_attr_setvalueof(x, S("mixed"), 3, in), 0);
    v = read_all(x, "mixed");
    ASSERT_EQ(v.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(atom_equal(&v[i], &in[i])) << i;
    // Replies to messages come back as pointers, so the count 3 is compared as a pointer value.
    EXPECT_EQ(object_method(a, S("getsize")), reinterpret_cast<void *>(3));

    // No atoms empty it.
    EXPECT_EQ(object_attr_setvalueof(x, S("mixed"), 0, nullptr), 0);
    t_zam_err r = -1;
    EXPECT_TRUE(read_all(x, "mixed", &r).empty());
    EXPECT_EQ(r, 0);
}

TEST_F(Attr, SelfStoredValuesConvertToTheirType) {
    struct Case {
        const char *type;
        t_atom in;
        t_atom out;
    };
    // Conversion cuts rather than rounds, so 3.7 becomes 3. The char keeps the low byte: 513 is 2
    // * 256 + 1, which leaves 1.
    const Case cases[] = {
        {"long", F(3.7), L(3)},      {"char", L(513), L(1)},   {"float32", L(2), F(2.0)},
        {"float64", F(0.5), F(0.5)}, {"symbol", Y("s"), Y("s")},
    };
    for (const Case &c : cases) {
        t_object *a = attribute_new("conv", S(c.type), 0, nullptr, nullptr);
        ASSERT_NE(a, nullptr) << c.type;
        t_atom in = c.in;
        // The object argument is null because the value lives in the attribute itself. Setting and
        // getting work before the attribute is added to any object.
        EXPECT_EQ(attr_set(a, nullptr, 1, &in), 0) << c.type;
        t_atom out;
        t_atom_long ac = 1;
        t_atom *av = &out;
        EXPECT_EQ(attr_get(a, nullptr, &ac, &av), 0) << c.type;
        EXPECT_EQ(ac, 1) << c.type;
        EXPECT_TRUE(atom_equal(&out, &c.out)) << c.type << ": " << atom_string(&out);
        object_free(a);
    }
}

TEST_F(Attr, SizeMessageResizesAndClearsTheStorage) {
    t_object *a = attribute_new("sized", S("long"), 0, nullptr, nullptr);
    t_atom in[2] = {L(5), L(6)};
    attr_set(a, nullptr, 2, in);
    // Going from two elements to three discards the old values: 5 and 6 are gone and all three
    // elements read 0. Code that wants to keep its values has to set them again after a change of
    // size.
    object_method(a, S("size"), reinterpret_cast<void *>(3));
    EXPECT_EQ(object_method(a, S("getsize")), reinterpret_cast<void *>(3));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(attr_get(a, nullptr, &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(atom_getlong(av + i), 0);
    sysmem_freeptr(av);
    // The same size leaves the values alone.
    attr_set(a, nullptr, 2, in);
    // Without this rule a repeated size message would wipe the 5 and 6 that were just put back.
    object_method(a, S("size"), reinterpret_cast<void *>(2));
    t_atom out[2];
    ac = 2;
    av = out;
    attr_get(a, nullptr, &ac, &av);
    EXPECT_EQ(atom_getlong(out + 1), 6);
    object_free(a);
}

TEST(AttrTypes, UnknownTypesHaveNoSizeAndSaySo) {
    struct Case {
        const char *type;
        t_atom_long size;
    };
    // A long takes four bytes in storage, which is why a result too large for it is held to
    // INT32_MAX in the clip filter test below.
    const Case known[] = {{"char", 1},
                          {"long", 4},
                          {"float32", 4},
                          {"float64", 8},
                          {"symbol", sizeof(void *)},
                          {"object", sizeof(void *)},
                          {"pointer", sizeof(void *)},
                          {"atom", sizeof(t_atom)}};
    for (const Case &c : known) EXPECT_EQ(attribute_sizeof(S(c.type)), c.size) << c.type;
    // Capture starts after the known types have been asked. An unknown type gives size 0 and a
    // message, and a null type is reported under the name 'NULL'.
    PostCapture posts;
    EXPECT_EQ(attribute_sizeof(S("blob")), 0);
    EXPECT_EQ(attribute_sizeof(nullptr), 0);
    EXPECT_TRUE(posts.has("attribute: unknown type 'blob'")) << posts.dump();
    EXPECT_TRUE(posts.has("attribute: unknown type 'NULL'")) << posts.dump();
}

// ---- Flags. ----

TEST(AttrFlags, FlagsAnswerTheQuestions) {
    // Each row gives the flag word, the four yes or no answers, and the numbers getmethodtype
    // returns for "get" and "set".
    struct Case {
        t_atom_long flags;
        int canget, canset, usercanget, usercanset;
        int gettype, settype;
    };
    // The opaque flags each switch off one answer and leave the others. Method types default to 8.
    // When two type bits are set, one number still comes back: 0x40000 gives 67 beside 0x10000,
    // but beside 0x20000 the answer is 66, so the order in which bits are tested matters. In the
    // last row the get and set bits are read apart, giving 65 and 67.
    const Case cases[] = {
        {0, 1, 1, 1, 1, 8, 8},
        {ATTR_GET_OPAQUE, 0, 1, 1, 1, 8, 8},
        {ATTR_SET_OPAQUE, 1, 0, 1, 1, 8, 8},
        {ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER, 1, 1, 0, 0, 8, 8},
        {0x10000, 1, 1, 1, 1, 65, 8},
        {0x20000 | 0x40000, 1, 1, 1, 1, 66, 8},
        {0x40000 | 0x10000, 1, 1, 1, 1, 67, 8},
        {0x80000 | 0x20000, 1, 1, 1, 1, 68, 8},
        {0x1000000, 1, 1, 1, 1, 8, 65},
        {0x8000000 | 0x1000000, 1, 1, 1, 1, 8, 68},
        {0x4000000 | 0x10000, 1, 1, 1, 1, 65, 67},
    };
    // Replies arrive as pointers, so they go through a pointer-sized integer before being narrowed
    // to int. The optional symbol is the selector getmethodtype needs; the other questions are
    // sent a null.
    auto ask = [](t_object *a, const char *q, t_symbol *arg = nullptr) {
        return static_cast<int>(reinterpret_cast<t_ptr_int>(object_method(a, S(q), arg)));
    };
    for (const Case &c : cases) {
        t_object *a = attr_offset_new("f", S("long"), c.flags, nullptr, nullptr, 0);
        EXPECT_EQ(ask(a, "canget"), c.canget) << c.flags;
        EXPECT_EQ(ask(a, "canset"), c.canset) << c.flags;
        EXPECT_EQ(ask(a, "usercanget"), c.usercanget) << c.flags;
        EXPECT_EQ(ask(a, "usercanset"), c.usercanset) << c.flags;
        // The function and the message of the same name must agree, so both are checked against
        // the same column.
        EXPECT_EQ(attr_canset(a), c.canset) << c.flags;
        EXPECT_EQ(attr_usercanset(a), c.usercanset) << c.flags;
        EXPECT_EQ(ask(a, "getmethodtype", S("get")), c.gettype) << c.flags;
        EXPECT_EQ(ask(a, "getmethodtype", S("set")), c.settype) << c.flags;
        // A selector that is neither "get" nor "set" gets the default 8, whatever the type bits
        // are.
        EXPECT_EQ(ask(a, "getmethodtype", S("other")), 8) << c.flags;
        EXPECT_EQ(ask(a, "getflags"), c.flags);
        object_free(a);
    }
}

// The set questions on attribute records of each class, on none, and on
// the attributes of an object found by name.
TEST_F(Attr, CansetAndUsercansetFollowTheSetFlags) {
    // One record of each attribute class, to show that all three answer alike. Only flags are
    // asked about, so the offsets of 0 are never used to reach a field.
    t_object *records[] = {
        attr_offset_new("f", S("long"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr, nullptr, 0),
        attr_offset_array_new("f", S("long"), 4, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr, nullptr, 0, 0),
        attribute_new("f", S("long"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr, nullptr),
    };
    for (t_object *a : records) {
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(attr_canset(a), 0);
        EXPECT_EQ(attr_usercanset(a), 0);
        // setflags replaces the whole word instead of adding to it: writing only the user flag
        // also lifts ATTR_SET_OPAQUE, so attr_canset goes back to 1.
        object_method(a, S("setflags"), reinterpret_cast<void *>(static_cast<t_ptr_int>(ATTR_SET_OPAQUE_USER)));
        EXPECT_EQ(attr_canset(a), 1);
        EXPECT_EQ(attr_usercanset(a), 0);
        object_method(a, S("setflags"), reinterpret_cast<void *>(static_cast<t_ptr_int>(ATTR_SET_OPAQUE)));
        EXPECT_EQ(attr_canset(a), 0);
        EXPECT_EQ(attr_usercanset(a), 1);
        object_free(a);
    }
    // No attribute counts as not settable, so a caller may pass on the result of a failed lookup.
    EXPECT_EQ(attr_canset(nullptr), 0);
    EXPECT_EQ(attr_usercanset(nullptr), 0);

    struct Named {
        const char *name;
        int canset, usercanset;
    };
    for (const Named &n : {Named{"along", 1, 1}, Named{"locked", 0, 1}, Named{"userlocked", 1, 0}}) {
        t_object *a = object_attr_get(x, S(n.name));
        ASSERT_NE(a, nullptr) << n.name;
        EXPECT_EQ(attr_canset(a), n.canset) << n.name;
        EXPECT_EQ(attr_usercanset(a), n.usercanset) << n.name;
        // Asking the object by name must give the same answer as asking the attribute it resolves
        // to.
        EXPECT_EQ(object_attr_usercanset(x, S(n.name)), n.usercanset) << n.name;
    }
}

TEST_F(Attr, ReadingAndWritingHonourTheFlags) {
    // The fields are filled directly, since the setter refuses locked. Known values make it clear
    // that a refusal left the field alone.
    x->locked = 3;
    x->hidden = 4;
    t_atom v = L(10);
    EXPECT_EQ(object_attr_setvalueof(x, S("locked"), 1, &v), -1);
    EXPECT_EQ(x->locked, 3);
    // Starting from 0 means that the -1 below has to come from the refused read.
    t_zam_err r = 0;
    EXPECT_TRUE(read_all(x, "hidden", &r).empty());
    EXPECT_EQ(r, -1);
    // The user flags do not stop code.
    EXPECT_EQ(object_attr_setvalueof(x, S("userlocked"), 1, &v), 0);
    EXPECT_EQ(x->userlocked, 10);
    EXPECT_EQ(object_attr_getlong(x, S("userhidden")), 0);
    // The zero read above could also have been a refusal; reading back 6 shows that the value
    // really gets through.
    x->userhidden = 6;
    EXPECT_EQ(object_attr_getlong(x, S("userhidden")), 6);

    EXPECT_EQ(object_attr_usercanset(x, S("userlocked")), 0);
    EXPECT_EQ(object_attr_usercanget(x, S("userhidden")), 0);
    EXPECT_EQ(object_attr_usercanset(x, S("along")), 1);
    // The user questions do not tell a missing attribute from a forbidden one: both answer 0.
    EXPECT_EQ(object_attr_usercanget(x, S("nosuch")), 0);
    EXPECT_EQ(object_attr_usercanset(x, S("nosuch")), 0);
}

TEST_F(Attr, MissingAttributesAndObjectsAnswerMinusOne) {
    t_atom v = L(1);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(object_attr_getvalueof(x, S("nosuch"), &ac, &av), -1);
    // A failed read allocates nothing and leaves the pointer null, so the caller has nothing to
    // free.
    EXPECT_EQ(av, nullptr);
    EXPECT_EQ(object_attr_setvalueof(x, S("nosuch"), 1, &v), -1);
    EXPECT_EQ(object_attr_getvalueof(nullptr, S("along"), &ac, &av), -1);
    EXPECT_EQ(object_attr_setvalueof(nullptr, S("along"), 1, &v), -1);
    EXPECT_EQ(object_attr_get(nullptr, S("along")), nullptr);
    EXPECT_EQ(object_attr_get(x, nullptr), nullptr);
}

// ---- Notification. ----

class AttrNotify : public Attr {
protected:
    void SetUp() override {
        Attr::SetUp();
        c = client_new();
        ASSERT_NE(c, nullptr);
        // Registers x and attaches the client to it, so that notifications from x are recorded in
        // the client's notes. TearDown undoes both steps.
        ASSERT_EQ(object_attach_byptr_register(c, x, S("nobox")), 0);
    }
    // The order matters: detaching needs both objects alive, the base class then frees x, and the
    // client goes last so that it still exists while x is being freed.
    void TearDown() override {
        object_detach_byptr(c, x);
        object_unregister(x);
        Attr::TearDown();
        object_free(c);
    }
    // Other messages may be recorded too, so only attr_modified notes are picked out. The result
    // is a copy, so a later notification does not change a list already taken.
    std::vector<Note> modified() const {
        std::vector<Note> out;
        for (const Note &n : *c->notes)
            if (n.message == "attr_modified") out.push_back(n);
        return out;
    }
    Client *c = nullptr;
};

TEST_F(AttrNotify, EverySetNotifiesTheAttributeModified) {
    t_object *a = object_attr_get(x, S("along"));
    ASSERT_NE(a, nullptr);
    t_atom v = L(4);

    // Four routes to the same attribute follow: set by name, set as a long, an untyped message and
    // a typed message. Each must notify exactly once. The second stores 5 and the others 4, so the
    // field ends at 4.
    EXPECT_EQ(object_attr_setvalueof(x, S("along"), 1, &v), 0);
    EXPECT_EQ(object_attr_setlong(x, S("along"), 5), 0);
    // The untyped message carries no argument types, so the atom count is passed in a
    // pointer-sized argument ahead of the atoms.
    object_method(x, S("along"), reinterpret_cast<void *>(1), &v);
    EXPECT_EQ(object_method_typed(x, S("along"), 1, &v, nullptr), 0);
    auto n = modified();
    ASSERT_EQ(n.size(), 4u);
    for (const Note &e : n) {
        EXPECT_EQ(e.sender, x);
        // The notification carries the attribute itself, so a client can see which one changed
        // without looking up a name.
        EXPECT_EQ(e.data, a);
    }
    EXPECT_EQ(x->along, 4);

    // Reading notifies nothing; neither does a refused set.
    read_all(x, "along");
    object_attr_setvalueof(x, S("locked"), 1, &v);
    object_attr_setvalueof(x, S("nosuch"), 1, &v);
    // The count is cumulative, so staying at four covers the read and both refused sets at once.
    EXPECT_EQ(modified().size(), 4u);
}

TEST_F(Attr, TypedMessagesSetAndDumpAttributes) {
    t_atom v = L(31);
    EXPECT_EQ(object_method_typed(x, S("along"), 1, &v, nullptr), 0);
    EXPECT_EQ(x->along, 31);
    // The attribute name behind "get" does not return the value: it is delivered to the object's
    // dump record as text, with the name first.
    EXPECT_EQ(object_method_typed(x, S("getalong"), 0, nullptr, nullptr), 0);
    ASSERT_EQ(x->dumps->size(), 1u);
    EXPECT_EQ((*x->dumps)[0], "along 31");
}

// ---- Filters. ----

struct CountingSetter {
    // A setter is a plain function with no room for state of its own, so the count it receives is
    // kept in a static. The -1 it starts from means that it has not run.
    static t_atom_long last;
    static t_zam_err set(void *, t_object *, t_atom_long ac, t_atom *) {
        last = ac;
        return 0;
    }
};
t_atom_long CountingSetter::last = -1;

TEST_F(Attr, ClipFilterOnSetChangesWhatIsStored) {
    t_object *a = object_attr_get(x, S("af64"));
    t_object *f = attr_filter_clip_new();
    ASSERT_NE(f, nullptr);
    // A new clip filter: float64, scale 1, clipping to 0 ... 1.
    EXPECT_EQ(object_attr_getsym(f, S("type")), S("float64"));
    EXPECT_FLOAT_EQ(object_attr_getfloat(f, S("scale")), 1.0f);
    EXPECT_FLOAT_EQ(object_attr_getfloat(f, S("rez")), 1.0f);
    EXPECT_EQ(object_attr_getlong(f, S("usemin")), 1);
    EXPECT_EQ(object_attr_getlong(f, S("usemax")), 1);
    EXPECT_EQ(object_attr_getlong(f, S("usescale")), 0);
    // From here on each set passes through f before it reaches the field. The filter is not freed
    // by the test once the attribute has it.
    ASSERT_EQ(attr_filterset(a, f), 0);

    t_atom in = F(1.5);
    EXPECT_EQ(object_attr_setvalueof(x, S("af64"), 1, &in), 0);
    EXPECT_DOUBLE_EQ(x->af64, 1.0);
    EXPECT_FLOAT_EQ(atom_getfloat(&in), 1.5f); // the caller's atom is untouched
    in = F(-2);
    object_attr_setvalueof(x, S("af64"), 1, &in);
    // Both ends of the default range are covered: 1.5 came down to 1 and -2 comes up to 0.
    EXPECT_DOUBLE_EQ(x->af64, 0.0);

    // The set method is the filter's wrapper now; clearing restores the
    // setter.
    EXPECT_NE(object_method(a, S("getmethod"), S("set")), reinterpret_cast<void *>(as_method(attr_offset_set)));
    EXPECT_EQ(attr_filterset(a, nullptr), 0);
    EXPECT_EQ(object_method(a, S("getmethod"), S("set")), reinterpret_cast<void *>(as_method(attr_offset_set)));
    in = F(1.5);
    object_attr_setvalueof(x, S("af64"), 1, &in);
    EXPECT_DOUBLE_EQ(x->af64, 1.5);
}

TEST_F(Attr, ClipFilterOnGetChangesOnlyWhatIsRead) {
    // A second attribute over the same field as along. The filter sits on this one only, so
    // x->along shows the raw value while reading "filtered" shows the clipped one.
    t_object *a = attr_offset_new("filtered", S("long"), 0, nullptr, nullptr, offsetof(Thing, along));
    ASSERT_EQ(object_addattr(x, a), 0);
    // The last two arguments switch the bounds on and off: the lower bound 0 is ignored and the
    // upper bound 5 applies, so 7 reads as 5 and -3 stays as it is.
    ASSERT_EQ(attr_addfilterget_clip(a, 0, 5, 0, 1), 0);
    x->along = 7;
    EXPECT_EQ(object_attr_getlong(x, S("filtered")), 5);
    EXPECT_EQ(x->along, 7);
    x->along = -3; // no lower clip
    EXPECT_EQ(object_attr_getlong(x, S("filtered")), -3);
}

TEST_F(Attr, ClipFilterKeepsLongsAbove2To24Exact) {
    t_object *a = object_attr_get(x, S("along"));
    ASSERT_EQ(attr_addfilterset_clip(a, 0, 2000000000.0, 1, 1), 0);
    // 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold. Passing through one
    // would turn it into 16777216, so the filter has to work with more precision.
    const t_atom_long exact[] = {16777217, 123456789, 2000000000};
    for (t_atom_long v : exact) {
        EXPECT_EQ(object_attr_setlong(x, S("along"), v), 0);
        EXPECT_EQ(x->along, v);
    }
    // Bounds above 2^24 clip exactly too.
    ASSERT_EQ(attr_addfilterset_clip(a, 0, 16777217.0, 1, 1), 0);
    // 20000001 is above the bound and must become exactly 16777217; a bound kept as a 32-bit float
    // would give 16777216.
    object_attr_setlong(x, S("along"), 20000001);
    EXPECT_EQ(x->along, 16777217);
    // Results beyond the long range are held to it.
    ASSERT_EQ(attr_addfilterset_clip_scale(a, 1e12, 0, 0, 0, 0), 0);
    object_attr_setlong(x, S("along"), 5);
    // 5 times 1e12 is far above what four bytes hold, so the largest value is stored instead of a
    // wrapped one. It also shows that a newly installed filter replaces the old one, whose bound
    // would have held the result to 16777217.
    EXPECT_EQ(x->along, INT32_MAX);
    attr_filterset(a, nullptr);
}

TEST_F(Attr, SetFilterPassesAtMost256Atoms) {
    // A setter of the test's own stands in for the usual storage, so the number of atoms that come
    // out of the filter can be seen directly.
    t_object *a = attribute_new("many", S("long"), 0, nullptr, as_method(CountingSetter::set));
    ASSERT_EQ(object_addattr(x, a), 0);
    // Both bounds are switched off, so the filter changes no value and only its limit on the count
    // shows.
    ASSERT_EQ(attr_addfilterset_clip(a, 0, 1, 0, 0), 0);
    std::vector<t_atom> in(300, L(1));
    EXPECT_EQ(object_attr_setvalueof(x, S("many"), 300, in.data()), 0);
    // The last 44 of the 300 atoms are dropped, yet the call above still returned 0, so a caller
    // is not told about the loss.
    EXPECT_EQ(CountingSetter::last, 256);
}

TEST_F(Attr, FilterInstallationRules) {
    t_object *a = object_attr_get(x, S("along"));
    // An object without a "filter" method is refused.
    Client *notafilter = client_new();
    EXPECT_EQ(attr_filterset(a, &notafilter->ob), -1);
    EXPECT_EQ(attr_filterget(a, &notafilter->ob), -1);
    // A refused filter must leave the attribute as it was, with its own setter still in place.
    EXPECT_EQ(object_method(a, S("getmethod"), S("set")), reinterpret_cast<void *>(as_method(attr_offset_set)));
    object_free(notafilter);
    // The error codes differ by level: installing a filter on a null attribute gives -2, while the
    // helpers that build a filter and install it give -1.
    EXPECT_EQ(attr_filterset(nullptr, nullptr), -2);
    EXPECT_EQ(object_method(a, S("getmethod"), S("other")), nullptr);
    EXPECT_EQ(attr_addfilterset_clip(nullptr, 0, 1, 1, 1), -1);
    EXPECT_EQ(attr_addfilterget_proc(nullptr, nullptr), -1);
}

// A filter procedure takes the same arguments as a setter, but its output is the atom array
// itself: whatever it writes there is what gets stored or returned.
t_zam_err double_all(void *, t_object *, t_atom_long ac, t_atom *av) {
    for (t_atom_long i = 0; i < ac; ++i) atom_setlong(av + i, atom_getlong(av + i) * 2);
    return 0;
}

TEST_F(Attr, ProcedureFiltersChangeTheAtomsInPlace) {
    t_object *a = attr_offset_array_new("doubled", S("long"), 4, 0, nullptr, nullptr, 0, offsetof(Thing, arr));
    ASSERT_EQ(object_addattr(x, a), 0);
    ASSERT_EQ(attr_addfilterset_proc(a, as_method(double_all)), 0);
    t_atom in[2] = {L(3), L(4)};
    object_attr_setvalueof(x, S("doubled"), 2, in);
    EXPECT_EQ(x->arr[0], 6);
    EXPECT_EQ(x->arr[1], 8);
    // The set filter stays in place, so the doubling happens twice on a round trip: 3 is stored as
    // 6 and read as 12, 4 is stored as 8 and read as 16.
    ASSERT_EQ(attr_addfilterget_proc(a, as_method(double_all)), 0);
    EXPECT_EQ(longs(read_all(x, "doubled")), (std::vector<t_atom_long>{12, 16, 0, 0}));
    // Without a procedure the filter refuses.
    t_object *f = attr_filter_proc_new(nullptr);
    t_atom one = L(1);
    // The filter is called by message here, without being installed. The untyped call passes the
    // selector, the count, the atoms, the object and the attribute, in that order.
    EXPECT_EQ(object_method(f, S("filter"), S("filter"), reinterpret_cast<void *>(1), &one, x, a), reinterpret_cast<void *>(-2));
    object_method(f, S("setproc"), as_method(double_all));
    object_method(f, S("filter"), S("filter"), reinterpret_cast<void *>(1), &one, x, a);
    EXPECT_EQ(atom_getlong(&one), 2);
    // This filter was never handed to an attribute, so the test frees it.
    object_free(f);
}

// ---- Text and format. ----

TEST_F(Attr, GettextPrintsTheValueWithinItsLimits) {
    t_object *a = object_attr_get(x, S("big"));
    const t_atom_long six[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(object_attr_setlong_array(x, S("big"), 6, six), 0);
    struct Case {
        t_atom_long maxatoms, maxchars;
        const char *text;
    };
    // A limit of 0 means none, and the mark is added only when something is left out, so 12 atoms
    // of 12 print without it. Five characters keep "1 2 3" and two keep "1 ", with the space; "
    // ..." is appended after the cut, which gives the double space in the last row.
    const Case cases[] = {
        {0, 0, "1 2 3 4 5 6 0 0 0 0 0 0"},
        {4, 0, "1 2 3 4 ..."},
        {12, 0, "1 2 3 4 5 6 0 0 0 0 0 0"},
        {0, 5, "1 2 3 ..."},
        {2, 2, "1  ..."},
    };
    for (const Case &c : cases) {
        // Size 0 and a null pointer ask for a new buffer, which the loop frees after each case.
        // The reported size has to cover the text and its terminator.
        t_atom_long size = 0;
        char *text = nullptr;
        EXPECT_EQ(attr_gettext(a, x, &size, &text, c.maxatoms, c.maxchars, 0), 0);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text) << c.maxatoms << " " << c.maxchars;
        EXPECT_GE(size, static_cast<t_atom_long>(std::strlen(text) + 1));
        sysmem_freeptr(text);
    }
    // The caller's buffer is filled within its size and stays terminated.
    char buf[8];
    char *text = buf;
    t_atom_long size = sizeof buf;
    EXPECT_EQ(attr_gettext(a, x, &size, &text, 4, 0, 0), 0);
    EXPECT_EQ(text, buf);
    EXPECT_STREQ(buf, "1 2 3 4");
    // The values live in the object's struct, so there is nothing to print without an object. This
    // is an error, not empty text.
    EXPECT_EQ(attr_gettext(a, nullptr, &size, &text, 0, 0, 0), -1);
    EXPECT_EQ(attr_gettext(nullptr, x, &size, &text, 0, 0, 0), -1);
}

TEST_F(Attr, GettextPrintsAllSymbolsAndLeavesOtherTypesAlone) {
    t_object *s = attribute_new("names", S("symbol"), 0, nullptr, nullptr);
    t_atom in[3] = {Y("a"), Y("b"), Y("c")};
    attr_set(s, nullptr, 3, in);
    t_atom_long size = 0;
    char *text = nullptr;
    // The same work requested by message. The error code comes back as a pointer, so success shows
    // as null.
    EXPECT_EQ(object_method(s, S("gettext"), x, &size, &text, reinterpret_cast<void *>(1), nullptr, nullptr),
              nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "a b c");
    sysmem_freeptr(text);
    object_free(s);

    t_object *o = attribute_new("obj", S("object"), 0, nullptr, nullptr);
    size = 0;
    text = nullptr;
    // An object value has no text form: the call succeeds but allocates nothing, so callers must
    // check the pointer before using it.
    EXPECT_EQ(attr_gettext(o, x, &size, &text, 0, 0, 0), 0);
    EXPECT_EQ(text, nullptr);
    object_free(o);
}

TEST_F(Attr, GetformatDescribesTheShapeWithDollarAtoms) {
    t_object *three = attribute_new("three", S("long"), 0, nullptr, nullptr);
    t_atom in[3] = {L(1), L(2), L(3)};
    attr_set(three, nullptr, 3, in);
    struct Case {
        t_object *attr;
        t_atom_long n;
    };
    const Case cases[] = {
        {three, 3},
        {object_attr_get(x, S("big")), 9},   // 12 values held: at most 9
        {object_attr_get(x, S("along")), 1}, // a scalar
        {object_attr_get(x, S("carr")), 4},  // the maximum, not above 4
    };
    for (const Case &c : cases) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        EXPECT_EQ(attr_getformat(c.attr, x, &ac, &av), 0);
        ASSERT_EQ(ac, c.n);
        for (t_atom_long i = 0; i < ac; ++i) {
            EXPECT_EQ(av[i].a_type, A_DOLLAR);
            // The atoms are placeholders numbered from 1, not values: three elements give 1, 2 and
            // 3.
            EXPECT_EQ(av[i].a_w.w_long, i + 1);
        }
        sysmem_freeptr(av);
    }
    // The table above refers to this attribute, so it can be freed only after the loop.
    object_free(three);
}

// ---- Names, lookup and targets. ----

TEST_F(Attr, NamesJoinClassAndInstanceAttributes) {
    t_class *c = class_new("at_names", nullptr, nullptr, sizeof(Thing), nullptr, 0);
    // Tells the class where an instance keeps its obex, which the attributes added to y below
    // depend on.
    class_obexoffset_set(c, offsetof(Thing, obex));
    class_addattr(c, attr_offset_new("a", S("long"), 0, nullptr, nullptr, offsetof(Thing, along)));
    class_addattr(c, attr_offset_new("b", S("long"), 0, nullptr, nullptr, offsetof(Thing, along)));
    ASSERT_EQ(class_register(S("nobox"), c), 0);
    void *y = object_alloc(c);

    // Collects the names and frees the array, which belongs to the caller. They are sorted because
    // the test does not rely on the order in which class and instance names are reported.
    auto names = [&](void *o) {
        t_atom_long n = 0;
        t_symbol **v = nullptr;
        EXPECT_EQ(object_attr_getnames(o, &n, &v), 0);
        std::vector<std::string> out;
        for (t_atom_long i = 0; i < n; ++i) out.push_back(v[i]->s_name);
        if (v) sysmem_freeptr(v);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(y), (std::vector<std::string>{"a", "b"}));
    // This b has the same name as a class attribute. The joined list must show the name once, and
    // a lookup must find the instance's attribute.
    object_addattr(y, attribute_new("b", S("long"), 0, nullptr, nullptr));
    object_addattr(y, attribute_new("c", S("long"), 0, nullptr, nullptr));
    EXPECT_EQ(names(y), (std::vector<std::string>{"a", "b", "c"}));
    // The instance attribute comes first.
    EXPECT_NE(object_attr_get(y, S("b")), class_attr_get(c, S("b")));
    EXPECT_EQ(object_attr_get(y, S("a")), class_attr_get(c, S("a")));
    EXPECT_TRUE(attr_symcompare(object_attr_get(y, S("c")), S("c")));
    EXPECT_FALSE(attr_symcompare(object_attr_get(y, S("c")), S("a")));
    object_free(y);

    // A class without attributes reports none and leaves the outputs.
    t_class *none = class_new("at_noattrs", nullptr, nullptr, sizeof(Thing), nullptr, 0);
    none->c_flags |= CLASS_FLAG_NOATTRIBUTES;
    class_addattr(none, attr_offset_new("a", S("long"), 0, nullptr, nullptr, offsetof(Thing, along)));
    class_register(S("nobox"), none);
    void *z = object_alloc(none);
    // Both outputs start with recognisable values so that any write would show. v points at n
    // merely to have a known non-null address and is never followed.
    t_atom_long n = 77;
    t_symbol **v = reinterpret_cast<t_symbol **>(&n);
    EXPECT_EQ(object_attr_getnames(z, &n, &v), 0);
    EXPECT_EQ(n, 77);
    EXPECT_EQ(v, reinterpret_cast<t_symbol **>(&n));
    object_free(z);
}

// A class that answers lookups of its own: "virtual" names resolve to an
// attribute of another object, which also holds the value.
struct Proxyish {
    // The object header comes first, so a pointer to the struct can be used as a pointer to the
    // object.
    t_object ob;
    Thing *target;
};
t_object *proxy_attr_get(Proxyish *p, t_symbol *name) { return object_attr_get(p->target, name); }
// Says which object holds the value. The attribute found by the hook stores at an offset within
// Thing, so reading and writing have to use the target and not the proxy.
void *proxy_attr_gettarget(Proxyish *p, t_symbol *) { return p->target; }
// The array is allocated with sysmem_newptr because the caller frees it with sysmem_freeptr.
t_zam_err proxy_attr_getnames(Proxyish *, t_atom_long *n, t_symbol ***v) {
    *n = 1;
    *v = static_cast<t_symbol **>(sysmem_newptr(sizeof(t_symbol *)));
    (*v)[0] = gensym("along");
    return 0;
}

TEST_F(Attr, ClassHooksAnswerLookupsTargetsAndNames) {
    t_class *c = class_new("at_proxyish", nullptr, nullptr, sizeof(Proxyish), nullptr, 0);
    class_addmethod(c, as_method(proxy_attr_get), "attr_get", A_CANT, 0);
    class_addmethod(c, as_method(proxy_attr_gettarget), "attr_gettarget", A_CANT, 0);
    class_addmethod(c, as_method(proxy_attr_getnames), "attr_getnames", A_CANT, 0);
    ASSERT_EQ(class_register(S("nobox"), c), 0);
    auto *p = static_cast<Proxyish *>(object_alloc(c));
    // The hooks follow this pointer without checking it, so it must be set before the first
    // lookup.
    p->target = x;

    EXPECT_EQ(object_attr_get(p, S("along")), object_attr_get(x, S("along")));
    EXPECT_EQ(object_attr_gettarget(p, S("along")), x);
    // Without a gettarget hook an object is its own target.
    EXPECT_EQ(object_attr_gettarget(x, S("along")), x);
    EXPECT_EQ(object_attr_setlong(p, S("along"), 42), 0);
    // The value went in through the proxy and landed in the Thing, which shows that the target was
    // used for the write.
    EXPECT_EQ(x->along, 42);
    EXPECT_EQ(object_attr_getlong(p, S("along")), 42);
    t_atom_long n = 0;
    t_symbol **v = nullptr;
    EXPECT_EQ(object_attr_getnames(p, &n, &v), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(v[0], S("along"));
    sysmem_freeptr(v);
    object_free(p);
}

// ---- Messages and copies. ----

TEST(AttrMessages, NamesTypesMethodsAndOffsets) {
    // The offsets in this test are only stored and reported. No value is read through them, so
    // they need not match a real field.
    t_object *a = attr_offset_new("n", S("long"), 0, nullptr, nullptr, 16);
    EXPECT_EQ(object_method(a, S("getname")), S("n"));
    object_method(a, S("setname"), nullptr);
    EXPECT_EQ(object_method(a, S("getname")), S(""));
    object_method(a, S("settype"), S(""));
    EXPECT_EQ(object_method(a, S("gettype")), S("atom"));
    // A null method brings back the attribute's own getter instead of leaving it without one.
    object_method(a, S("setmethod"), S("get"), nullptr);
    EXPECT_EQ(object_method(a, S("getmethod"), S("get")), reinterpret_cast<void *>(as_method(attr_offset_get)));
    object_method(a, S("setmethod"), S("get"), as_method(attribute_method_get));
    EXPECT_EQ(object_method(a, S("getmethod"), S("get")), reinterpret_cast<void *>(as_method(attribute_method_get)));
    object_method(a, S("setflags"), reinterpret_cast<void *>(0x200));
    EXPECT_EQ(object_method(a, S("getflags")), reinterpret_cast<void *>(0x200));
    EXPECT_EQ(object_method(a, S("getoffset")), reinterpret_cast<void *>(16));
    object_method(a, S("offset"), reinterpret_cast<void *>(24));
    EXPECT_EQ(object_method(a, S("getoffset")), reinterpret_cast<void *>(24));
    EXPECT_EQ(object_method(a, S("getsize")), reinterpret_cast<void *>(1));
    EXPECT_EQ(object_method(a, S("class_attribute")), reinterpret_cast<void *>(1));
    object_free(a);

    // The offset of the count field comes before the offset of the data, so 8 is the count's place
    // and 16 the array's.
    t_object *arr = attr_offset_array_new("r", S("long"), 5, 0, nullptr, nullptr, 8, 16);
    EXPECT_EQ(object_method(arr, S("getsize")), reinterpret_cast<void *>(5));
    EXPECT_EQ(object_method(arr, S("getoffsetcount")), reinterpret_cast<void *>(8));
    object_method(arr, S("size"), reinterpret_cast<void *>(7));
    // An offset of 0 means that there is no count field, as in the arrays above that clear what is
    // not set.
    object_method(arr, S("offsetcount"), reinterpret_cast<void *>(0));
    EXPECT_EQ(object_method(arr, S("getsize")), reinterpret_cast<void *>(7));
    EXPECT_EQ(object_method(arr, S("getoffsetcount")), nullptr);
    object_free(arr);

    EXPECT_EQ(object_method(attribute_new("t", nullptr, 0, nullptr, nullptr), S("gettype")), S("atom"));
}

TEST_F(Attr, ClonesOwnTheirValueAndFilters) {
    t_object *a = attribute_new("orig", S("long"), 0, nullptr, nullptr);
    t_atom in[2] = {L(1), L(2)};
    attr_set(a, nullptr, 2, in);
    ASSERT_EQ(attr_addfilterset_clip(a, 0, 10, 1, 1), 0);
    auto *b = static_cast<t_object *>(object_clone(a));
    ASSERT_NE(b, nullptr);
    // Different pointers show that the filter was copied. If it were shared, freeing the original
    // would take it away from the clone.
    EXPECT_NE(reinterpret_cast<t_attr *>(b)->filterset, reinterpret_cast<t_attr *>(a)->filterset);
    EXPECT_NE(reinterpret_cast<t_attr *>(b)->filterset, nullptr);
    t_atom big = L(99);
    attr_set(b, nullptr, 1, &big); // filtered to 10 in the copy only
    // The original is freed before the clone is read, so values or a filter still shared between
    // them would show up here.
    object_free(a);
    t_atom out[2];
    t_atom_long ac = 2;
    t_atom *av = out;
    ASSERT_EQ(attr_get(b, nullptr, &ac, &av), 0);
    // The clone was set with one atom, so its size went from two to one.
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(out), 10);
    object_free(b);

    // A clone of an offset attribute is a second attribute of the class.
    auto *c2 = static_cast<t_object *>(object_clone(object_attr_get(x, S("along"))));
    // The clone keeps the offset of along, so it needs a name of its own before it is added.
    // Setting along2 then writes the same field.
    object_method(c2, S("setname"), S("along2"));
    ASSERT_EQ(object_addattr(x, c2), 0);
    object_attr_setlong(x, S("along2"), 77);
    EXPECT_EQ(x->along, 77);
}

// ---- The typed-function setter. ----

struct Seen {
    static t_symbol *sel;
    static t_atom_long count;
};
t_symbol *Seen::sel = nullptr;
t_atom_long Seen::count = -1;
// The count arrives as a pointer-sized integer, as in other typed methods, and is narrowed before
// it is kept for the test.
void *record_typed(Thing *, t_symbol *s, t_ptr_int ac, t_atom *) {
    Seen::sel = s;
    Seen::count = static_cast<t_atom_long>(ac);
    return nullptr;
}

TEST_F(Attr, TypedfunSetterRunsTheMethodObject) {
    // This setter stores nothing itself. It runs a method object that it finds in an attribute
    // called "typedfun" attached to this attribute.
    t_object *a = attribute_new("viamethod", S("long"), 0, nullptr, as_method(attr_typedfun_set));
    ASSERT_EQ(object_addattr(x, a), 0);
    t_atom v[2] = {L(1), L(2)};
    {
        PostCapture posts;
        // With no method object the set still returns 0; the posted message is the only sign that
        // nothing was run.
        EXPECT_EQ(object_attr_setvalueof(x, S("viamethod"), 2, v), 0);
        EXPECT_TRUE(posts.has("attr_typedfun_set: no method object")) << posts.dump();
    }
    t_object *mob = method_object_new(as_method(record_typed), "viamethod", A_GIMME, 0);
    t_object *holder = attribute_new("typedfun", S("object"), 0, nullptr, nullptr);
    // Attributes are objects too and can carry attributes: the holder goes on a, not on x, because
    // that is where the setter looks.
    object_addattr(a, holder);
    ASSERT_EQ(object_attr_setobj(a, S("typedfun"), mob), 0);
    EXPECT_EQ(object_attr_setvalueof(x, S("viamethod"), 2, v), 0);
    EXPECT_EQ(Seen::sel, S("viamethod"));
    // Both atoms reached the method, so the whole list is passed on and not just the first value.
    EXPECT_EQ(Seen::count, 2);
    EXPECT_EQ(attr_typedfun_set(x, nullptr, 2, v), -2);
    // The holder keeps only a pointer to the method object, so the test frees it, after the last
    // set that needs it.
    object_free(mob);
}

} // namespace
