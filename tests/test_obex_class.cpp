// Object-extension classes: declaration, methods and attributes with their
// templates, registration in namespaces, aliases, finding by name (suffixes,
// case, loading through the class loader), the extra table and the service
// classes that start-up registers.
#include "obex_test_support.h"

#include "zam/zam_dictionary.h"

#include <cstring>
#include <string>
#include <vector>

using namespace obex_test;

namespace {

// Builds class records and checks them through the raw fields and through the lookup functions:
// the entry list, the extra table, the namespace tables and the loader hook. Many tests take a
// bare class from fresh, change it with class_addmethod, class_addattr or class_sticky, and read
// the result back. Namespaces are shared by the whole test program, so a class that a test
// registers and does not free stays findable afterwards, and a new test needs names that no other
// test registers. Attributes and templates are TAttr objects, and the tattr_frees counter shows
// when a table let go of one. The loading tests swap in fake_loader and put the former loader
// back.
struct Plain {
    t_object ob;
    t_atom_long a;
};

// Serves as a constructor address: the tests pass it to class_new and compare it with m_fun, but
// create no object through it.
void *plain_new(void) {
    t_class *c = class_findbyname(S("nobox"), S("tob_plainctor"));
    return c ? object_alloc(c) : nullptr;
}

// These three return different small integers dressed as pointers, so a dispatch result tells
// which method ran, and their addresses tell which function an entry holds.
void *m_one(void *) { return reinterpret_cast<void *>(1); }
void *m_two(void *) { return reinterpret_cast<void *>(2); }
void *m_three(void *) { return reinterpret_cast<void *>(3); }

// Makes a class with no constructor, free function or menu function; the last 0 ends an empty type
// list. The class is not registered, so the caller either frees it with class_free or registers it
// under a name nobody else uses.
t_class *fresh(const char *name, t_atom_long size = sizeof(Plain)) {
    return class_new(name, nullptr, nullptr, size, nullptr, 0);
}

// ---- Declaring a class ----

TEST(ClassNew, FillsTheRecordAndAThreeEntryList) {
    // The two functions after the name are the constructor and the free function; the one after
    // the size is the menu function. The types follow, ended by 0.
    t_class *c = class_new("tob_decl", as_method(plain_new), as_method(m_one), sizeof(Plain), as_method(m_two), A_LONG, A_SYM, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->c_sym, S("tob_decl"));
    EXPECT_EQ(c->c_filename, S("tob_decl"));
    EXPECT_EQ(c->c_freefun, as_method(m_one));
    // The record keeps the size in a short, hence the cast and the sixteen-bit limit tested below.
    EXPECT_EQ(c->c_size, static_cast<short>(sizeof(Plain)));
    EXPECT_EQ(class_menufun_get(c), as_method(m_two));
    EXPECT_EQ(c->c_flags, 0);
    EXPECT_EQ(c->c_tiny, 0);
    EXPECT_EQ(c->c_attributes, nullptr);
    EXPECT_EQ(c->c_extra, nullptr);
    EXPECT_EQ(c->c_obexoffset, 0);
    EXPECT_EQ(c->c_methods, nullptr);

    // The constructor entry: selector = class name, the types, a final 0.
    ASSERT_NE(c->c_newmess, nullptr);
    EXPECT_EQ(c->c_newmess->m_sym, S("tob_decl"));
    EXPECT_EQ(c->c_newmess->m_fun, as_method(plain_new));
    EXPECT_EQ(c->c_newmess->m_type[0], A_LONG);
    EXPECT_EQ(c->c_newmess->m_type[1], A_SYM);
    EXPECT_EQ(c->c_newmess->m_type[2], 0);

    // Header entry {class, 0, 'obex'}, "classname", the end.
    EXPECT_EQ(c->c_messcount, 3);
    EXPECT_EQ(entry_count(c), 3);
    // The header entry carries the class pointer in the field that holds a selector in other
    // entries, so it has to be cast back before comparing.
    EXPECT_EQ(reinterpret_cast<t_class *>(c->c_messlist[0].m_sym), c);
    EXPECT_EQ(c->c_messlist[0].m_fun, nullptr);
    EXPECT_EQ(kind_of(c), ZAM_CLASS_KIND_OBEX);
    EXPECT_EQ(c->c_messlist[1].m_sym, S("classname"));
    EXPECT_EQ(c->c_messlist[1].m_type[0], A_CANT);
    EXPECT_EQ(c->c_messlist[2].m_sym, nullptr);

    // "classname" answers the class name, also through dispatch.
    void *x = object_alloc(c);
    ASSERT_NE(x, nullptr);
    // The class name comes back as a symbol, so comparing pointers is enough.
    EXPECT_EQ(object_method(x, S("classname")), S("tob_decl"));
    EXPECT_EQ(object_classname(x), S("tob_decl"));
    EXPECT_EQ(object_class(x), c);
    object_free(x);
    class_free(c);
}

TEST(ClassNew, KeepsAtMostSixConstructorTypes) {
    // Eight types go in and six come out: m_type[0] to m_type[5] are A_LONG, while m_type[6] and
    // m_type[7] stay 0, so a reader of the types finds an end.
    t_class *c = class_new("tob_sixtypes", as_method(plain_new), nullptr, sizeof(Plain), nullptr, A_LONG, A_LONG, A_LONG,
                           A_LONG, A_LONG, A_LONG, A_LONG, A_LONG, 0);
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 6; i++) EXPECT_EQ(c->c_newmess->m_type[i], A_LONG) << i;
    EXPECT_EQ(c->c_newmess->m_type[6], 0);
    EXPECT_EQ(c->c_newmess->m_type[7], 0);
    class_free(c);
}

// The size must fit a signed short: 32767 is the largest accepted value, and 32768 would turn into
// -32768 if it were stored. A size of 0 is accepted, and a negative one is refused although it
// would fit.
TEST(ClassNew, RefusesSizesThatDoNotFitSixteenBits) {
    const struct {
        t_atom_long size;
        bool ok;
    } cases[] = {{0, true}, {32767, true}, {32768, false}, {-1, false}, {100000, false}};
    for (const auto &k : cases) {
        // A new capture for each size, so that a message posted for an earlier case cannot satisfy
        // the check of a later one.
        PostCapture pc;
        t_class *c = class_new("tob_size", nullptr, nullptr, k.size, nullptr, 0);
        EXPECT_EQ(c != nullptr, k.ok) << k.size;
        if (!k.ok) {
            EXPECT_TRUE(pc.has("tob_size: bad instance size " + std::to_string(k.size), POST_LEVEL_ERROR))
                << pc.dump();
        }
        if (c) class_free(c);
    }
    // A class without a name is refused even when its size is valid.
    EXPECT_EQ(class_new(nullptr, nullptr, nullptr, 0, nullptr, 0), nullptr);
}

// ---- Methods ----

TEST(ClassAddMethod, GrowsTheListOnceAndReplacesInPlace) {
    t_class *c = fresh("tob_meth");
    EXPECT_EQ(class_addmethod(c, as_method(m_one), "one", 0), 0);
    EXPECT_EQ(class_addmethod(c, as_method(m_two), "two", A_LONG, 0), 0);
    EXPECT_EQ(class_addmethod(c, as_method(m_three), "three", A_GIMME, 0), 0);
    // Three entries from class_new plus three methods make six; the new ones sit at indexes 2 to 4
    // and the end entry moves to 5.
    EXPECT_EQ(c->c_messcount, 6);
    EXPECT_EQ(entry_count(c), 6);
    // In the order added, in front of the end entry.
    EXPECT_EQ(c->c_messlist[2].m_sym, S("one"));
    EXPECT_EQ(c->c_messlist[3].m_sym, S("two"));
    EXPECT_EQ(c->c_messlist[4].m_sym, S("three"));

    // The selector is already in the list, so its function and types are overwritten at index 3
    // and the count stays at six.
    EXPECT_EQ(class_addmethod(c, as_method(m_three), "two", A_FLOAT, 0), 0);
    EXPECT_EQ(c->c_messcount, 6);
    EXPECT_EQ(c->c_messlist[3].m_fun, as_method(m_three));
    EXPECT_EQ(c->c_messlist[3].m_type[0], A_FLOAT);

    // Every method is also a method object in the class's methods table.
    for (const char *name : {"one", "two", "three"}) {
        t_object *mob = class_getmethod_object(c, S(name));
        ASSERT_NE(mob, nullptr) << name;
        EXPECT_EQ(object_classname(mob), S("method_object"));
        EXPECT_EQ(object_method(mob, S("getname")), S(name));
    }
    // Replacing has to reach both places: the method object must name the same function as the
    // list entry, or the two lookups would disagree.
    EXPECT_EQ(method_object_getmethod(class_getmethod_object(c, S("two"))), as_method(m_three));
    EXPECT_EQ(class_getmethod_object(c, S("nothere")), nullptr);
    EXPECT_EQ(class_addmethod(nullptr, as_method(m_one), "one", 0), ZAM_ERR_INVALID_PTR);
    class_free(c);
}

// Objects made before the class gains methods keep naming their class and
// reach the methods added after them, however much the list grows.
TEST(ClassAddMethod, ObjectsMadeBeforeAGrowthKeepTheirClassAndSeeNewMethods) {
    // An object's header points into its class's entry list, so a list that moved when it grew and
    // took the old block with it would leave early pointing at freed memory. Forty additions take
    // the list from 3 to 43 entries while early is alive.
    t_class *c = fresh("tob_growlate");
    class_register(S("nobox"), c);
    auto *early = static_cast<t_object *>(object_alloc(c));
    ASSERT_NE(early, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++) names.push_back("late" + std::to_string(i));
    for (const std::string &n : names) EXPECT_EQ(class_addmethod(c, as_method(m_two), n.c_str(), 0), 0);
    EXPECT_EQ(object_classname(early), S("tob_growlate"));
    for (const std::string &n : names) EXPECT_EQ(zgetfn(early, S(n.c_str())), as_method(m_two)) << n;
    // The last method added is the one furthest into the grown list, and calling it shows that
    // dispatch as well as zgetfn sees the growth.
    EXPECT_EQ(object_method(early, S("late39")), reinterpret_cast<void *>(2));
    object_free(early);
    class_free(c);
}

// Nine types are given and seven kept: the two A_LONG at the end are dropped, because the eighth
// byte of m_type is needed for the closing 0.
TEST(ClassAddMethod, KeepsSevenTypesAndAFinalZero) {
    t_class *c = fresh("tob_types");
    class_addmethod(c, as_method(m_one), "many", A_LONG, A_FLOAT, A_SYM, A_OBJ, A_DEFLONG, A_DEFFLOAT, A_DEFSYM, A_LONG,
                    A_LONG, 0);
    t_messlist *e = entry_named(c, S("many"));
    ASSERT_NE(e, nullptr);
    const char want[8] = {A_LONG, A_FLOAT, A_SYM, A_OBJ, A_DEFLONG, A_DEFFLOAT, A_DEFSYM, 0};
    // Compares the eight bytes at once, so an eighth type written over the closing 0 would show up
    // here.
    EXPECT_EQ(std::memcmp(e->m_type, want, 8), 0);
    class_free(c);
}

TEST(ClassAddMethod, MethodsOnlyFlagLeavesTheListAlone) {
    t_class *c = fresh("tob_mtonly");
    // Must be set before class_addmethod, which reads it to decide whether the entry list gets the
    // method. With it the list keeps its three first entries and the method exists as a method
    // object alone.
    c->c_flags |= CLASS_FLAG_METHODS_ONLY_TABLE;
    class_addmethod(c, as_method(m_one), "hidden", 0);
    EXPECT_EQ(entry_count(c), 3);
    EXPECT_EQ(entry_named(c, S("hidden")), nullptr);
    EXPECT_NE(class_getmethod_object(c, S("hidden")), nullptr);
    class_free(c);
}

// ---- Templates, attributes, adornments, typed wrappers ----

TEST(ClassSticky, MethodTemplatesApplyToMethodsAddedAfterThem) {
    t_class *c = fresh("tob_stickym");
    class_addmethod(c, as_method(m_one), "before", 0);
    // Hands over a template named "label" with the value 7. It is kept in the extra table, in a
    // sub-table under "sticky_method", and class_addmethod copies it onto method objects made from
    // now on; "before" already exists and stays without it.
    EXPECT_EQ(class_sticky(c, S("sticky_method"), S("label"), tattr_new("label", 7)), 0);
    class_addmethod(c, as_method(m_two), "after", 0);

    EXPECT_EQ(instance_attr(class_getmethod_object(c, S("before")), "label"), nullptr);
    TAttr *copy = instance_attr(class_getmethod_object(c, S("after")), "label");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->value, 7);
    // A clone, not the template itself.
    t_object *tmpl = nullptr;
    hashtab_lookup(static_cast<t_hashtab *>(class_extra_lookup(c, S("sticky_method"))), S("label"), &tmpl);
    EXPECT_NE(reinterpret_cast<t_object *>(copy), tmpl);

    // Here tmpl is just a value that is not null, so that the missing kind is the one reason for
    // the refusal.
    EXPECT_EQ(class_sticky(c, nullptr, S("k"), tmpl), ZAM_ERR_INVALID_PTR);
    EXPECT_EQ(class_sticky(c, S("sticky_method"), S("k"), nullptr), ZAM_ERR_INVALID_PTR);
    class_free(c);
}

// The key "all" is special: it frees the remaining templates and takes the sub-table itself out of
// the extra table, whereas another key removes the one template stored under it.
TEST(ClassSticky, ClearRemovesOneTemplateOrAllOfThem) {
    t_class *c = fresh("tob_stickyclear");
    EXPECT_EQ(class_sticky_clear(c, S("sticky_attr"), nullptr), ZAM_ERR_GENERIC); // no sub-table
    class_sticky(c, S("sticky_attr"), S("a"), tattr_new("a"));
    class_sticky(c, S("sticky_attr"), S("b"), tattr_new("b"));
    auto *sub = static_cast<t_hashtab *>(class_extra_lookup(c, S("sticky_attr")));
    ASSERT_NE(sub, nullptr);
    const int frees = tattr_frees();
    EXPECT_EQ(class_sticky_clear(c, S("sticky_attr"), S("a")), 0);
    EXPECT_EQ(hashtab_getsize(sub), 1);
    EXPECT_EQ(tattr_frees(), frees + 1);
    // Frees "b", the second template, which brings the count to two. The pointer in sub must not
    // be used after this call, since the table it names has gone.
    EXPECT_EQ(class_sticky_clear(c, S("sticky_attr"), S("all")), 0);
    EXPECT_EQ(class_extra_lookup(c, S("sticky_attr")), nullptr);
    EXPECT_EQ(tattr_frees(), frees + 2);
    class_free(c);
}

TEST(ClassAddAttr, StoresByNameReplacesAndTakesTemplates) {
    t_class *c = fresh("tob_cattr");
    TAttr *nameless = tattr_new(nullptr);
    EXPECT_EQ(class_addattr(c, nameless), ZAM_ERR_INVALID_PTR);
    EXPECT_EQ(class_addattr(nullptr, nameless), ZAM_ERR_INVALID_PTR);
    EXPECT_EQ(class_addattr(c, nullptr), ZAM_ERR_INVALID_PTR);
    // A refused attribute still belongs to the caller, so the test frees it itself.
    object_free(nameless);

    // The template has to be in place first, since class_addattr clones templates onto the
    // attribute at the moment it is added.
    class_sticky(c, S("sticky_attr"), S("style"), tattr_new("style", 3));
    TAttr *size = tattr_new("size", 1);
    EXPECT_EQ(class_addattr(c, size), 0);
    ASSERT_NE(c->c_attributes, nullptr);
    t_object *found = nullptr;
    EXPECT_EQ(hashtab_lookup(static_cast<t_hashtab *>(c->c_attributes), S("size"), &found), 0);
    EXPECT_EQ(found, &size->ob);
    TAttr *style = instance_attr(size, "style");
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->value, 3);

    // A second attribute of the same name replaces and frees the first.
    const int frees = tattr_frees();
    TAttr *again = tattr_new("size", 2);
    EXPECT_EQ(class_addattr(c, again), 0);
    // At least one and not exactly one: the replaced attribute carries its own clone of "style",
    // which may be counted as well.
    EXPECT_GE(tattr_frees(), frees + 1);
    hashtab_lookup(static_cast<t_hashtab *>(c->c_attributes), S("size"), &found);
    EXPECT_EQ(found, &again->ob);
    class_free(c);
}

TEST(ClassExtra, AdornmentsWrappersAndValues) {
    t_class *c = fresh("tob_extra");
    EXPECT_EQ(class_extra_lookup(c, S("k")), nullptr);
    // The value 42 is not an address, so it is stored as plain data; treated as an object it would
    // be followed and freed along with the class.
    EXPECT_EQ(class_extra_storeflags(c, S("k"), reinterpret_cast<void *>(42), ZAM_ITEM_DATA), 0);
    EXPECT_EQ(class_extra_lookup(c, S("k")), reinterpret_cast<void *>(42));
    // Each of these three calls has one null argument, for the class, the key and the value in
    // turn.
    EXPECT_EQ(class_extra_storeflags(nullptr, S("k"), c, 2), ZAM_ERR_INVALID_PTR);
    EXPECT_EQ(class_extra_storeflags(c, nullptr, c, 2), ZAM_ERR_INVALID_PTR);
    EXPECT_EQ(class_extra_storeflags(c, S("k"), nullptr, 2), ZAM_ERR_INVALID_PTR);

    TAttr *adorn = tattr_new("x");
    EXPECT_EQ(class_addadornment(c, adorn), 0);
    // The adornment is found under "tob_attr" and not under "x", the name the attribute was made
    // with.
    EXPECT_EQ(class_adornment_get(c, S("tob_attr")), adorn);
    EXPECT_EQ(class_adornment_get(c, S("other")), nullptr);
    EXPECT_EQ(class_addadornment(nullptr, adorn), ZAM_ERR_INVALID_PTR);

    EXPECT_EQ(class_typedwrapper_get(c, S("go")), nullptr);
    EXPECT_EQ(class_addtypedwrapper(c, as_method(m_one), "go", A_LONG, A_SYM, 0), 0);
    // A wrapper has the shape of a method entry, with selector, function and types ended by 0, but
    // it is kept apart from the entry list and fetched with its own function.
    t_messlist *w = class_typedwrapper_get(c, S("go"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_sym, S("go"));
    EXPECT_EQ(w->m_fun, as_method(m_one));
    EXPECT_EQ(w->m_type[0], A_LONG);
    EXPECT_EQ(w->m_type[1], A_SYM);
    EXPECT_EQ(w->m_type[2], 0);
    EXPECT_EQ(class_addtypedwrapper(nullptr, as_method(m_one), "go", 0), ZAM_ERR_INVALID_PTR);
    class_free(c);
}

TEST(ClassPath, StoredAsFileVolume) {
    t_class *c = fresh("tob_path");
    EXPECT_EQ(class_getpath(c), 0);
    EXPECT_EQ(class_isexternal(c), 0);
    // A negative volume counts as external too: the answer depends on the path being other than 0,
    // not on its sign.
    class_setpath(c, -3);
    EXPECT_EQ(class_getpath(c), -3);
    EXPECT_EQ(class_isexternal(c), 1);
    class_setpath(c, 0);
    EXPECT_EQ(class_getpath(c), 0);
    class_setpath(c, 12);
    // The two functions that take a name find the class through its registration, so it has to be
    // registered before they are asked; an unknown name answers 0.
    ASSERT_EQ(class_register(S("box"), c), 0);
    EXPECT_EQ(classname_getpath(S("tob_path")), 12);
    EXPECT_EQ(classname_isexternal(S("tob_path")), 1);
    EXPECT_EQ(classname_isexternal(S("tob_never_registered")), 0);
}

TEST(ClassPrototype, CloneIsACopyOrAnEmptyDictionary) {
    t_class *c = fresh("tob_proto");
    // With no prototype stored the answer is a new empty dictionary and not null, and the caller
    // has to free it either way.
    t_object *empty = class_cloneprototype(c);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(dictionary_getentrycount(empty), 0);
    object_free(empty);

    t_object *proto = dictionary_prototypefromclass(c);
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(class_extra_lookup(c, S("prototype")), proto);
    // Makes the prototype writable before a value is appended to it.
    dictionary_readonly(proto, 0);
    dictionary_appendlong(proto, S("size"), 4);
    t_object *copy = class_cloneprototype(c);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, proto);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(copy, S("size"), &v), 0);
    EXPECT_EQ(v, 4);
    object_free(copy);
    EXPECT_EQ(class_cloneprototype(nullptr), nullptr);
    class_free(c);
}

// ---- Registration ----

TEST(ClassRegister, NamespacesHoldEachNameOnce) {
    t_class *a = fresh("tob_reg");
    EXPECT_EQ(class_register(S("nobox"), a), 0);
    EXPECT_EQ(class_findbyname(S("nobox"), S("tob_reg")), a);
    // A null namespace means "nobox", when finding as well as when registering.
    EXPECT_EQ(class_findbyname(nullptr, S("tob_reg")), a);
    EXPECT_EQ(class_namespace(a), S("nobox"));
    EXPECT_EQ(class_is_box(a), 0);

    // The same record again, or another record of the same name: -3, the
    // first stays.
    EXPECT_EQ(class_register(S("nobox"), a), ZAM_ERR_DUPLICATE);
    t_class *b = fresh("tob_reg");
    EXPECT_EQ(class_register(nullptr, b), ZAM_ERR_DUPLICATE);
    EXPECT_EQ(class_getifloaded(S("nobox"), S("tob_reg")), a);
    // The refused record did not enter the table, so it is still the test's to free.
    class_free(b);

    EXPECT_EQ(class_register(S("nobox"), nullptr), ZAM_ERR_INVALID_PTR);
}

TEST(ClassRegister, ASecondNamespaceWarnsAndMakesABoxClass) {
    t_class *c = fresh("tob_twice");
    ASSERT_EQ(class_register(S("nobox"), c), 0);
    PostCapture pc;
    EXPECT_EQ(class_register(S("box"), c), 0);
    EXPECT_TRUE(pc.has("warning duplicate class registration for tob_twice (was nobox, registering box)")) << pc.dump();
    EXPECT_TRUE(c->c_flags & CLASS_FLAG_BOX);
    EXPECT_EQ(class_namespace(c), S("box"));
    EXPECT_EQ(class_getifloaded(S("box"), S("tob_twice")), c);
    EXPECT_EQ(class_getifloaded(S("nobox"), S("tob_twice")), c);
    // Registering in "box" adds a "sendbox" method to the class, in the entry list and in the
    // methods table.
    EXPECT_NE(entry_named(c, S("sendbox")), nullptr);
    EXPECT_NE(class_getmethod_object(c, S("sendbox")), nullptr);

    // A box class registered again answers 0.
    EXPECT_EQ(class_register(S("box"), c), 0);
}

TEST(ClassRegister, FreezesTheTablesAndCachesTheMethods) {
    t_class *c = fresh("tob_frozen");
    class_addmethod(c, as_method(m_one), "one", 0);
    class_addattr(c, tattr_new("size"));
    // "tob_space" has not been used before, so registering also brings the namespace into being.
    // The methods and attributes are added ahead of this call because it makes their tables
    // read-only.
    ASSERT_EQ(class_register(S("tob_space"), c), 0);
    EXPECT_EQ(class_getifloaded(S("tob_space"), S("tob_frozen")), c);
    EXPECT_EQ(class_getifloaded(S("nobox"), S("tob_frozen")), nullptr);
    EXPECT_EQ(class_namespace(c), S("tob_space"));
    EXPECT_TRUE(static_cast<t_hashtab *>(c->c_attributes)->readonly);
    EXPECT_TRUE(static_cast<t_hashtab *>(c->c_extra)->readonly);
    ASSERT_NE(c->c_methods, nullptr);
    EXPECT_TRUE(static_cast<t_hashtab *>(c->c_methods)->readonly);
    // c_methods is null after class_new; registration points it at the table kept under "methods"
    // in the extra table, so both ways lead to the same table.
    EXPECT_EQ(c->c_methods, class_extra_lookup(c, S("methods")));

    t_atom_long n = 0;
    t_symbol **names = nullptr;
    EXPECT_EQ(class_namespace_getclassnames(S("tob_space"), &n, &names), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(names[0], S("tob_frozen"));
    // The array of names is handed to the caller, who frees it; the symbols in it are not freed.
    sysmem_freeptr(names);
    // For an unknown namespace the call still succeeds and sets both outputs, so names no longer
    // holds the array freed above.
    EXPECT_EQ(class_namespace_getclassnames(S("tob_nospace"), &n, &names), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);
}

TEST(ClassRegister, DebugFlagPostsEachRegistration) {
    t_class *c = fresh("tob_debugreg");
    // The debug switch is global, so its value is kept and put back once the registration is done.
    const short old = g_zam_debug;
    g_zam_debug = 1;
    PostCapture pc;
    class_register(S("nobox"), c);
    g_zam_debug = old;
    EXPECT_TRUE(pc.has("registering class tob_debugreg in nobox", POST_LEVEL_MESSAGE)) << pc.dump();
}

// ---- Aliases ----

struct BoxObj {
    t_object ob;
    t_atom_long v;
};
// The constructor takes no argument that names the class, so it reads it from here. It must be set
// before an object is created.
t_class *s_aliased = nullptr;
void *aliased_new(void) { return object_alloc(s_aliased); }
// Adding 100 shows that the method ran on the right object: with v at 5 the answer is 105.
void *aliased_get(BoxObj *x) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->v + 100)); }

TEST(ClassAlias, IsFoundUnderItsNameAndAnswersTheOriginalMessages) {
    s_aliased = class_new("tob_aliased", as_method(aliased_new), nullptr, sizeof(BoxObj), nullptr, 0);
    class_addmethod(s_aliased, as_method(aliased_get), "get", A_CANT, 0);
    ASSERT_EQ(class_register(S("box"), s_aliased), 0);
    ASSERT_EQ(class_alias(s_aliased, S("tob_aka")), 0);

    t_class *a = class_getifloaded(S("box"), S("tob_aka"));
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, s_aliased);
    EXPECT_EQ(a->c_sym, S("tob_aka"));
    EXPECT_TRUE(a->c_flags & CLASS_FLAG_ALIAS);
    // The alias is a separate record but points at the same entry list, not at a copy. That is why
    // class_free on an alias must leave the list alone.
    EXPECT_EQ(a->c_messlist, s_aliased->c_messlist);

    auto *x = static_cast<BoxObj *>(object_new(S("box"), S("tob_aka")));
    ASSERT_NE(x, nullptr);
    x->v = 5;
    EXPECT_EQ(object_method(x, S("get")), reinterpret_cast<void *>(105));
    // The constructor allocates from the original class, so an object created under the alias
    // reports the original name.
    EXPECT_EQ(object_classname(x), S("tob_aliased"));
    object_free(x);

    // A name already taken: the registration's answer, nothing kept.
    EXPECT_EQ(class_alias(s_aliased, S("tob_aka")), ZAM_ERR_DUPLICATE);
    EXPECT_EQ(class_alias(nullptr, S("tob_aka2")), ZAM_ERR_INVALID_PTR);

    // A nobox class's alias goes to "nobox".
    t_class *n = fresh("tob_nbalias");
    class_register(nullptr, n);
    ASSERT_EQ(class_alias(n, S("tob_nbalias2")), 0);
    EXPECT_NE(class_getifloaded(S("nobox"), S("tob_nbalias2")), nullptr);
    EXPECT_EQ(class_getifloaded(S("box"), S("tob_nbalias2")), nullptr);
}

// ---- Finding and loading ----

std::vector<std::string> g_load_requests;
// Records the request, and for "tob_plugin" registers a class before answering 0. The answer alone
// is not enough: class_findbyname returns the class that the loader has put in the namespace.
t_zam_err fake_loader(t_symbol *name) {
    g_load_requests.push_back(name->s_name);
    if (std::strcmp(name->s_name, "tob_plugin") == 0) {
        // What a plug-in's set-up code does.
        t_class *c = fresh("tob_plugin");
        class_register(S("box"), c);
        return 0;
    }
    return -1;
}

// Gives each test an empty request list and the fake loader, and puts the former loader back
// afterwards, since the hook is shared by the whole program.
class ClassLoading : public ::testing::Test {
protected:
    void SetUp() override {
        g_load_requests.clear();
        m_old = obex_classloader_get();
        obex_classloader_set(fake_loader);
    }
    void TearDown() override { obex_classloader_set(m_old); }
    t_obex_classloader m_old = nullptr;
};

TEST_F(ClassLoading, AMissingClassIsLoadedOnFirstUseOnly) {
    t_class *c = class_findbyname(S("box"), S("tob_plugin"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->c_sym, S("tob_plugin"));
    EXPECT_EQ(g_load_requests, std::vector<std::string>{"tob_plugin"});
    // The second search finds the registered class, so the list of requests stays at one.
    EXPECT_EQ(class_findbyname(S("box"), S("tob_plugin")), c);
    EXPECT_EQ(g_load_requests.size(), 1u);
}

TEST_F(ClassLoading, ClassesThatNoFileDefines) {
    // Patchers are never looked for on disk.
    const struct {
        const char *ns;
        const char *name;
        bool asks_loader;
    } cases[] = {
        {"box", "p", false},          {nullptr, "patcher", false},       {"box", "tob_nofile", true},
        {"nobox", "tob_nofile2", true}, {"tob_other", "tob_nofile3", true},
    };
    for (const auto &k : cases) {
        // Cleared for each case, so that the size checked below is 0 or 1 and not a running total.
        g_load_requests.clear();
        EXPECT_EQ(class_findbyname(k.ns ? S(k.ns) : nullptr, S(k.name)), nullptr) << k.name;
        EXPECT_EQ(g_load_requests.size(), k.asks_loader ? 1u : 0u) << k.name;
    }
    EXPECT_EQ(class_findbyname(S("box"), nullptr), nullptr);
    EXPECT_EQ(class_load(nullptr), ZAM_ERR_GENERIC);
    EXPECT_EQ(class_load(S("tob_nofile")), ZAM_ERR_GENERIC);
}

TEST_F(ClassLoading, NoLoaderMeansNoFile) {
    // TearDown restores the loader saved in SetUp, so clearing it here does not reach other tests.
    obex_classloader_set(nullptr);
    EXPECT_EQ(class_load(S("tob_plugin_never")), ZAM_ERR_GENERIC);
    EXPECT_EQ(class_findbyname(S("box"), S("tob_plugin_never")), nullptr);
}

// The ".zxo" ending is dropped before comparing, while another ending such as ".txt" stays part of
// the name and finds nothing. The casefree functions also accept "TOB_FOO" and "Tob_Foo.zxo"; the
// exact one does not.
TEST(ClassFind, SuffixAndCaseRules) {
    t_class *c = fresh("tob_foo");
    ASSERT_EQ(class_register(S("box"), c), 0);
    const struct {
        const char *name;
        bool exact, casefree;
    } cases[] = {
        {"tob_foo", true, true},       {"tob_foo.zxo", true, true}, {"TOB_FOO", false, true},
        {"Tob_Foo.zxo", false, true},  {"tob_foo.txt", false, false}, {"tob_fo", false, false},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(class_getifloaded(S("box"), S(k.name)) == c, k.exact) << k.name;
        EXPECT_EQ(class_getifloaded_casefree(S("box"), S(k.name)) == c, k.casefree) << k.name;
        EXPECT_EQ(class_findbyname_casefree(S("box"), S(k.name)) == c, k.casefree) << k.name;
    }
    EXPECT_EQ(class_getifloaded(S("box"), nullptr), nullptr);
    EXPECT_EQ(class_getifloaded(S("tob_no_such_space"), S("tob_foo")), nullptr);
}

// ---- Classes of objects ----

TEST(ObjectClassName, AnyObjectAndNone) {
    EXPECT_EQ(object_classname(nullptr), gensym(""));
    // A zeroed header has no entry list to read a class from, and the answer is the empty symbol
    // and not null, so callers can use the name without a check.
    t_object headerless{};
    EXPECT_EQ(object_classname(&headerless), gensym(""));
    EXPECT_EQ(object_class(nullptr), nullptr);
    EXPECT_EQ(object_namespace(nullptr), gensym(""));

    // An old-style object: its class sits before its first entry too.
    EXPECT_EQ(object_classname(&g_zam_qnewobj), S("#N"));

    t_hashtab *t = hashtab_new(0);
    EXPECT_EQ(object_classname(t), S("hashtab"));
    EXPECT_EQ(object_classname_compare(t, S("hashtab")), 1);
    EXPECT_EQ(object_classname_compare(t, S("linklist")), 0);
    EXPECT_EQ(object_classname_compare(t, nullptr), 0);
    object_free(t);
}

TEST(ClassAccessors, FlagsAndNames) {
    t_class *c = fresh("tob_acc");
    EXPECT_EQ(class_nameget(c), S("tob_acc"));
    EXPECT_EQ(class_symcompare(c, S("tob_acc")), 1);
    EXPECT_EQ(class_symcompare(c, S("other")), 0);
    EXPECT_EQ(class_is_ui(c), 0);
    EXPECT_EQ(class_set_ui(c), 0);
    EXPECT_EQ(class_is_ui(c), 1);
    EXPECT_EQ(class_set_ui(nullptr), ZAM_ERR_INVALID_PTR);
    class_obexoffset_set(c, 40);
    EXPECT_EQ(class_obexoffset_get(c), 40);
    // A class that has not been registered has the empty symbol as its namespace.
    EXPECT_EQ(class_namespace(c), gensym(""));
    EXPECT_EQ(class_clonable(c), 0);
    // class_clonable looks for a method named "object_clone", so adding one turns the answer from
    // 0 to 1.
    class_addmethod(c, as_method(object_clone_generic), "object_clone", A_CANT, 0);
    EXPECT_EQ(class_clonable(c), 1);
    EXPECT_EQ(class_nameget(nullptr), nullptr);
    EXPECT_EQ(class_is_box(nullptr), 0);
    class_free(c);
}

TEST(ClassFree, AFreedClassIsNoLongerFound) {
    t_class *c = fresh("tob_gone");
    class_addmethod(c, as_method(m_one), "one", 0);
    class_addattr(c, tattr_new("size"));
    ASSERT_EQ(class_register(S("nobox"), c), 0);
    ASSERT_EQ(class_alias(c, S("tob_gone_alias")), 0);
    // Fetched before anything is freed: the alias goes first and the original class after it, so
    // that the checks between can show the original still working.
    t_class *alias = class_getifloaded(S("nobox"), S("tob_gone_alias"));
    // Freeing the alias leaves the class it copies whole.
    EXPECT_EQ(class_free(alias), 0);
    EXPECT_EQ(class_getifloaded(S("nobox"), S("tob_gone_alias")), nullptr);
    EXPECT_NE(class_getmethod_object(c, S("one")), nullptr);
    EXPECT_EQ(class_free(c), 0);
    EXPECT_EQ(class_getifloaded(S("nobox"), S("tob_gone")), nullptr);
    EXPECT_EQ(class_free(nullptr), ZAM_ERR_INVALID_PTR);
}

// ---- Start-up ----

TEST(ObexInit, RegistersTheServiceClassesInNobox) {
    for (const char *name :
         {"linklist", "hashtab", "hashtab_entry", "method_object", "object_reference", "obex_container"}) {
        t_class *c = class_getifloaded(S("nobox"), S(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(class_namespace(c), S("nobox")) << name;
    }
    EXPECT_EQ(obex_init(), 0); // once only
    EXPECT_EQ(obex_initialised(), 1);
    // The shared entries.
    EXPECT_EQ(g_mess_nonmethod.m_sym, S("nonmethod"));
    EXPECT_EQ(g_mess_free.m_sym, S("free"));
    EXPECT_EQ(g_mess_free.m_fun, as_method(object_free));
    EXPECT_EQ(g_mess_attr_getdump.m_sym, S("g_mess_attr_getdump"));
    EXPECT_EQ(g_mess_attr_getdump.m_type[0], A_GIMME);
    // This selector differs from the name of its variable, unlike the one for getdump above, so
    // code that matches on it has to use the exact text.
    EXPECT_EQ(g_mess_attr_set.m_sym, S("g_mess_attr_setvalueof"));
    EXPECT_EQ(g_mess_attr_set.m_type[0], A_GIMME);
}

} // namespace
