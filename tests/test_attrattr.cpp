// Attributes of attributes, local copies of class attributes, the disabled
// and invisible marks, frozen values and object commands.
#include "zam_test_support.h"
#include "core/objects/attrattr_internal.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// Symbols are interned: the same text gives the same pointer, so the tests can compare symbols
// with plain equality.
t_symbol *S(const char *s) { return gensym(s); }

// The object header has to come first, because the library handles a Thing through a t_object
// pointer. obex holds the per-object extras, and its offset is given to the class.
struct Thing {
    t_object ob;
    void *obex;
    t_atom_long val;
};

t_class *thing_class() {
    // Built once and kept for the whole run, so a change made to the class or its attributes in
    // one test is still there in the next. Tests that alter them must put them back.
    static t_class *const c = [] {
        t_class *k = class_new("aa_thing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
        class_obexoffset_set(k, static_cast<t_atom_long>(offsetof(Thing, obex)));
        class_addattr(k, attr_offset_new("val", S("long"), 0, nullptr, nullptr,
                                         static_cast<t_atom_long>(offsetof(Thing, val))));
        // Shares the field of "val"; it differs in what hangs on the class attribute, which is
        // what the tests of marks need.
        class_addattr(k, attr_offset_new("shared", S("long"), 0, nullptr, nullptr,
                                         static_cast<t_atom_long>(offsetof(Thing, val))));
        // "shared" carries its "disabled" mark on the class.
        class_attr_addattr_parse(k, "shared", "disabled", S("char"), 0, "0");
        class_attr_addattr_format(k, "val", "label", S("symbol"), 0, "s", S("Value"));
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

Thing *thing_new(t_atom_long v = 0) {
    auto *x = static_cast<Thing *>(object_alloc(thing_class()));
    if (x) x->val = v;
    return x;
}

// Looks straight into the object's own attribute table. object_attr_get wouldn't do, since it also
// finds class attributes and so can't tell a local copy from a shared one. An object without a
// table has no copies.
t_atom_long has_own(void *x, t_symbol *name) {
    t_object *tab = nullptr;
    if (object_obex_lookup(x, S("attributes"), &tab) != 0 || !tab) return 0;
    t_object *a = nullptr;
    return hashtab_lookup(reinterpret_cast<t_hashtab *>(tab), name, &a) == 0 && a;
}

// Takes over the atoms: they are copied out and then freed, so the caller must not use av
// afterwards. A null pointer with a count of 0 gives an empty list.
std::vector<t_atom_long> longs(t_atom_long ac, t_atom *av) {
    std::vector<t_atom_long> out;
    for (t_atom_long i = 0; i < ac; ++i) out.push_back(atom_getlong(av + i));
    if (av) sysmem_freeptr(av);
    return out;
}

// Records the notifications an object sends itself.
struct Watcher {
    t_object ob;
    // A pointer, because object_alloc runs no C++ constructor and a vector held by value would
    // never be set up. The test creates the vector and deletes it.
    std::vector<std::string> *seen;
};
void *watcher_notify(Watcher *w, t_symbol *, t_symbol *msg, void *, void *) {
    w->seen->push_back(msg ? msg->s_name : "");
    return nullptr;
}
t_class *watcher_class() {
    static t_class *const c = [] {
        t_class *k = class_new("aa_watcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_addmethod(k, as_method(watcher_notify), "notify", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

class AttrAttr : public ::testing::Test {
protected:
    void SetUp() override {
        a = thing_new(1);
        b = thing_new(2);
        ASSERT_TRUE(a && b);
    }
    void TearDown() override {
        object_free(a);
        object_free(b);
    }
    Thing *a = nullptr, *b = nullptr;
};

// ---- Reading and writing. ----

TEST_F(AttrAttr, ClassAttributeAttributesAreSeenByInstances) {
    EXPECT_NE(class_attr_attr_get(thing_class(), S("val"), S("label")), nullptr);
    // The same pointer, not just an equal value: until an instance has a local copy, it reads the
    // class's attribute directly.
    EXPECT_EQ(object_attr_attr_get(a, S("val"), S("label")), class_attr_attr_get(thing_class(), S("val"), S("label")));
    t_atom_long ac = 0;
    // A count of 0 and a null pointer ask the getter to allocate the atoms, which the caller then
    // frees.
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_attr_getvalueof(a, S("val"), S("label"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getsym(av), S("Value"));
    sysmem_freeptr(av);
    struct Missing {
        // Each row breaks one link of the chain: first the attribute is missing, then the
        // attribute of an existing attribute.
        const char *attr, *attrattr;
    } missing[] = {{"nosuch", "label"}, {"val", "nosuch"}};
    for (const Missing &m : missing) {
        SCOPED_TRACE(std::string(m.attr) + "." + m.attrattr);
        EXPECT_EQ(object_attr_attr_get(a, S(m.attr), S(m.attrattr)), nullptr);
        EXPECT_EQ(class_attr_attr_get(thing_class(), S(m.attr), S(m.attrattr)), nullptr);
        ac = 0;
        av = nullptr;
        EXPECT_NE(object_attr_attr_getvalueof(a, S(m.attr), S(m.attrattr), &ac, &av), 0);
        if (av) sysmem_freeptr(av);
    }
    EXPECT_EQ(class_attr_addattr(thing_class(), S("nosuch"), nullptr), -1);
}

TEST_F(AttrAttr, ClassLevelWriteReachesEveryInstance) {
    t_atom v;
    atom_setsym(&v, S("Renamed"));
    ASSERT_EQ(class_attr_attr_setvalueof(thing_class(), S("val"), S("label"), 1, &v), 0);
    EXPECT_EQ(object_attr_getsym(object_attr_get(b, S("val")), S("label")), S("Renamed"));
    // The class outlives this test and others expect the label "Value", so the old text is put
    // back, again through the class.
    atom_setsym(&v, S("Value"));
    class_attr_attr_setvalueof(thing_class(), S("val"), S("label"), 1, &v);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(class_attr_attr_getvalueof(thing_class(), S("val"), S("label"), &ac, &av), 0);
    EXPECT_EQ(atom_getsym(av), S("Value"));
    sysmem_freeptr(av);
}

// ---- Local copies. ----

TEST_F(AttrAttr, EnforceLocalClonesOnceAndLeavesOthersShared) {
    EXPECT_FALSE(has_own(a, S("val")));
    // Taken before the copy is made, to prove later that a got a different attribute while b still
    // uses this one.
    t_object *shared = object_attr_get(a, S("val"));
    ASSERT_EQ(object_attr_enforcelocal(a, S("val")), 0);
    EXPECT_TRUE(has_own(a, S("val")));
    t_object *own = object_attr_get(a, S("val"));
    EXPECT_NE(own, shared);
    EXPECT_EQ(object_attr_get(b, S("val")), shared);
    // A second call keeps the same copy.
    EXPECT_EQ(object_attr_enforcelocal(a, S("val")), 0);
    EXPECT_EQ(object_attr_get(a, S("val")), own);
    // The copy still reaches the object's field.
    EXPECT_EQ(object_attr_setlong(a, S("val"), 17), 0);
    EXPECT_EQ(a->val, 17);
}

TEST_F(AttrAttr, EnforceLocalOfMissingAttributePostsAnError) {
    PostCapture posts;
    EXPECT_EQ(object_attr_enforcelocal(a, S("nosuch")), -1);
    // The message names the attribute and the object's class. The adding calls below build on an
    // existing attribute too and fail with -1 in the same case.
    EXPECT_TRUE(posts.has("object_attr_enforcelocal: could not enforce nosuch in aa_thing", 1)) << posts.dump();
    EXPECT_EQ(object_attr_addattr(a, S("nosuch"), nullptr), -1);
    EXPECT_EQ(object_attr_addattr_parse(a, "nosuch", "label", S("symbol"), 0, "x"), -1);
}

TEST_F(AttrAttr, AddingFamiliesPlaceTheirAttribute) {
    // Adding to a class attribute through an instance first makes the local copy, so the new
    // "style" stays with a and b doesn't see it.
    ASSERT_EQ(object_attr_addattr_format(a, "val", "style", S("symbol"), 0, "s", S("bold")), 0);
    EXPECT_TRUE(has_own(a, S("val")));
    EXPECT_EQ(object_attr_getsym(object_attr_get(a, S("val")), S("style")), S("bold"));
    EXPECT_EQ(object_attr_attr_get(b, S("val"), S("style")), nullptr);
    // The local copy kept the class's own attributes of the attribute.
    EXPECT_EQ(object_attr_getsym(object_attr_get(a, S("val")), S("label")), S("Value"));

    t_atom v;
    atom_setlong(&v, 5);
    // From here on whole new attributes are added to the object, in contrast to the attribute of
    // an attribute above; they too belong to a alone.
    ASSERT_EQ(object_addattr_atoms(a, "extra", S("long"), 0, 1, &v), 0);
    EXPECT_EQ(object_attr_getlong(a, S("extra")), 5);
    ASSERT_EQ(object_addattr_parse(a, "words", S("symbol"), 0, "hi"), 0);
    EXPECT_EQ(object_attr_getsym(a, S("words")), S("hi"));
    ASSERT_EQ(object_addattr_format(a, "fl", S("float32"), 0, "f", 0.5), 0);
    EXPECT_EQ(object_attr_getfloat(a, S("fl")), 0.5f);
    EXPECT_EQ(object_attr_get(b, S("extra")), nullptr);
    EXPECT_EQ(object_attr_attr_getlong(a, S("val"), S("nosuch")), 0);
}

// ---- Marks. ----

TEST_F(AttrAttr, MarksMakeALocalCopyOnlyWhenTheClassHasNone) {
    // Both marks follow the same rules, so one loop runs both setters, each with the mark it
    // writes and the message it sends.
    struct Case {
        const char *name;
        t_zam_err (*set)(void *, t_symbol *, t_atom_long);
        const char *mark, *message;
    } cases[] = {
        {"disabled", object_attr_setdisabled, "disabled", "attr_setdisabled"},
        {"invisible", object_attr_setinvisible, "invisible", "attr_setinvisible"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Thing *x = thing_new();
        Thing *y = thing_new();
        auto *w = static_cast<Watcher *>(object_alloc(watcher_class()));
        w->seen = new std::vector<std::string>;
        // x is registered before the watcher is attached to it, so that its notifications have a
        // way to reach the watcher.
        object_register(S("nobox"), symbol_unique(), x);
        object_attach_byptr(w, x);
        ASSERT_EQ(c.set(x, S("val"), 1), 0);
        EXPECT_TRUE(has_own(x, S("val")));
        EXPECT_EQ(object_attr_attr_getlong(x, S("val"), S(c.mark)), 1);
        EXPECT_EQ(object_attr_attr_get(y, S("val"), S(c.mark)), nullptr);
        ASSERT_EQ(c.set(x, S("val"), 0), 0);
        EXPECT_EQ(object_attr_attr_getlong(x, S("val"), S(c.mark)), 0);
        // Both successful calls notify, the one that clears the mark as well as the one that sets
        // it.
        EXPECT_EQ(std::count(w->seen->begin(), w->seen->end(), c.message), 2);
        EXPECT_EQ(c.set(x, S("nosuch"), 1), -1);
        // The watcher is detached before its vector is deleted; a later notification would
        // otherwise write into freed memory.
        object_detach_byptr(w, x);
        object_unregister(x);
        delete w->seen;
        object_free(w);
        object_free(x);
        object_free(y);
    }
}

TEST_F(AttrAttr, MarkCarriedByTheClassChangesForEveryInstance) {
    // The class attribute already carries "disabled", so the write goes to that shared mark. No
    // local copy is made, and b sees the 1 that was set through a.
    ASSERT_EQ(object_attr_setdisabled(a, S("shared"), 1), 0);
    EXPECT_FALSE(has_own(a, S("shared")));
    EXPECT_EQ(object_attr_attr_getlong(b, S("shared"), S("disabled")), 1);
    // Clearing through the other instance shows that sharing works both ways, and also returns the
    // class to its starting state.
    ASSERT_EQ(object_attr_setdisabled(b, S("shared"), 0), 0);
    EXPECT_EQ(object_attr_attr_getlong(a, S("shared"), S("disabled")), 0);
}

// ---- Frozen values. ----

TEST_F(AttrAttr, ThawingANeverFrozenAttributeFails) {
    // Thawing something never frozen is an error and leaves no trace: no local copy and no
    // "frozen" attribute appear.
    EXPECT_EQ(object_attr_freeze(a, S("val"), 0), -1);
    EXPECT_FALSE(has_own(a, S("val")));
    EXPECT_EQ(object_attr_attr_get(a, S("val"), S("frozen")), nullptr);
    EXPECT_EQ(object_attr_freeze(a, S("nosuch"), 1), -1);
}

TEST_F(AttrAttr, FrozenValueOutlivesChangesUntilThawed) {
    a->val = 10;
    ASSERT_EQ(object_attr_freeze(a, S("val"), 1), 0);
    a->val = 20;
    // With onlyfrozen at 0 a read falls back to the live value when nothing is frozen; with 1 it
    // fails instead.
    struct Step {
        const char *name;
        t_atom_long onlyfrozen;
        t_zam_err err;
        std::vector<t_atom_long> value;
    };
    // Both results of the read are compared, the error and the values. longs() frees the returned
    // atoms, so nothing is left over between steps.
    auto check = [&](const Step &s) {
        SCOPED_TRACE(s.name);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        const t_zam_err err = object_attr_getvalueof_frozen(a, S("val"), s.onlyfrozen, &ac, &av);
        EXPECT_EQ(err, s.err);
        EXPECT_EQ(longs(ac, av), s.value);
    };
    check({"frozen", 0, 0, {10}});
    check({"frozen, only frozen", 1, 0, {10}});
    // The freeze belongs to a alone; b's attribute shows no frozen mark.
    EXPECT_EQ(object_attr_attr_getlong(b, S("val"), S("frozen")), 0);

    ASSERT_EQ(object_attr_freeze(a, S("val"), 0), 0);
    check({"thawed", 0, 0, {20}});
    check({"thawed, only frozen", 1, -1, {}});
    // With nothing frozen there is nothing to copy, so the call fails and the field keeps its 20.
    EXPECT_EQ(object_attr_copyfrozenvalue(a, S("val")), -1);
    EXPECT_EQ(a->val, 20);

    // Freezing again takes the value of that moment.
    ASSERT_EQ(object_attr_freeze(a, S("val"), 1), 0);
    a->val = 30;
    check({"refrozen", 0, 0, {20}});
    // Writes the frozen value back into the object: the field had moved on to 30 and returns to
    // 20, the value at the second freeze.
    EXPECT_EQ(object_attr_copyfrozenvalue(a, S("val")), 0);
    EXPECT_EQ(a->val, 20);
}

// ---- Commands. ----

std::vector<std::string> g_ran;

// The result encodes the argument count, 10 + ac, so a call with one argument answers 11. That
// tells this function's result from the null that the handler returns. rv is optional.
void *cmd_run(t_object *, t_symbol *s, t_ptr_int ac, t_atom *, t_atom *rv) {
    g_ran.push_back(std::string("cmd ") + s->s_name);
    if (rv) atom_setlong(rv, 1);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(10 + ac));
}
void *cmd_handler(t_object *, t_symbol *s, t_ptr_int, t_atom *, t_atom *) {
    g_ran.push_back(std::string("handler ") + s->s_name);
    return nullptr;
}
// The enablers answer through the pointer itself: non-null means enabled, null means disabled.
void *enabler_yes(t_object *, t_symbol *) { return reinterpret_cast<void *>(1); }
void *enabler_no(t_object *, t_symbol *) { return nullptr; }

t_class *commander_class() {
    static t_class *const c = [] {
        t_class *k = class_new("aa_commander", nullptr, nullptr, sizeof(t_object) + sizeof(void *), nullptr, 0);
        // The arguments are the command, its enabler, its handler and the name. The three entries
        // cover an enabler that agrees, one that refuses, and a command with a handler but no
        // enabler.
        class_addcommand(k, as_method(cmd_run), as_method(enabler_yes), nullptr, "copy");
        class_addcommand(k, as_method(cmd_run), as_method(enabler_no), nullptr, "paste");
        class_addcommand(k, as_method(cmd_run), nullptr, as_method(cmd_handler), "cut");
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

TEST(ObjectCommands, LookupEnablersAndHandling) {
    auto *x = static_cast<t_object *>(object_alloc(commander_class()));
    ASSERT_NE(x, nullptr);
    struct Case {
        const char *message;
        bool has_command, has_enabler;
        t_atom_long enabled;
    } cases[] = {
        {"copy", true, true, 1},
        {"paste", true, true, 0},
        {"cut", true, false, 0},
        {"nosuch", false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        method m = nullptr;
        EXPECT_EQ(object_getcommand(x, S(c.message), &m) == 0, c.has_command);
        EXPECT_EQ(m != nullptr, c.has_command);
        EXPECT_EQ(object_getenabler(x, S(c.message), &m) == 0, c.has_enabler);
        EXPECT_EQ(object_commandenabled(x, S(c.message)), c.enabled);
        // Cleared so that the size check below counts this message's calls alone.
        g_ran.clear();
        t_atom arg, rv;
        atom_setlong(&arg, 3);
        // Runs the command without asking the enabler: "paste" answers 11 although it is disabled.
        // "cut" answers 11 too, so it is the command that ran here and not its handler. An unknown
        // message runs nothing and answers 0.
        EXPECT_EQ(object_handlecommand(x, S(c.message), 1, &arg, &rv), c.has_command ? 11 : 0);
        EXPECT_EQ(g_ran.size(), c.has_command ? 1u : 0u);
    }
    // The message is a typed method: the handler when given, else the command.
    t_atom rv;
    g_ran.clear();
    object_method_typed(x, S("cut"), 0, nullptr, &rv);
    object_method_typed(x, S("copy"), 0, nullptr, &rv);
    // "cut" went to its handler and "copy", which has none, to its command, so the typed method
    // takes a different path from object_handlecommand.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"handler cut", "cmd copy"}));
    object_free(x);
}

TEST(ObjectCommands, ClassWithoutCommandsHasNoTables) {
    Thing *x = thing_new();
    // Starts as an arbitrary non-null pointer, so the null check after the failed lookup proves
    // that the lookup cleared it.
    method m = reinterpret_cast<method>(&m);
    EXPECT_EQ(object_getcommand(x, S("copy"), &m), -1);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(object_getenabler(x, S("copy"), &m), -1);
    EXPECT_EQ(object_commandenabled(x, S("copy")), 0);
    EXPECT_EQ(object_handlecommand(x, S("copy"), 0, nullptr, nullptr), 0);
    object_free(x);
    EXPECT_EQ(class_addcommand(nullptr, as_method(cmd_run), nullptr, nullptr, "x"), ZAM_ERR_INVALID_PTR);
}

} // namespace
