// Old-style classes: the object header, class building and installation,
// registration and aliases, freeobject and quit tasks.
#include "zam_test_support.h"

#include "core/objects/classreg_internal.h"
#include "core/objects/obex_internal.h"
#include <cstddef>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds small old-style classes and checks the records, message lists, registry entries and
// posted errors that come out. Mostly a set-up function is handed to obj_new or box_obj_new, which
// runs it while the static list pointer is still null and leaves the finished list there; the
// plug-in tests drive c_setup, setup and c_install themselves. Entry 0 of a list holds the class
// record in its selector slot, and an object points at entry 1, which is why class_of steps back
// one entry. A new test needs class names no other test uses, because classes are looked up by
// name.
t_class *class_of(const t_object *x) { return reinterpret_cast<t_class *>(x->o_messlist[-1].m_sym); }
t_class *class_of_list(t_messlist *list) { return reinterpret_cast<t_class *>(list[0].m_sym); }

t_symbol *box() { return gensym("box"); }
t_symbol *nobox() { return gensym("nobox"); }

void *noop(t_object *x) { return x; }

// Renders the argument types as numbers, each with a trailing comma, so a list can be compared as
// one string: A_LONG, A_DEFSYM gives "1,7,". A zero ends the types, but a full entry has no zero,
// so the bound on ZAM_MSG_TYPES is needed too.
std::string types_of(const t_messlist &e) {
    std::string t;
    for (int i = 0; i < ZAM_MSG_TYPES && e.m_type[i]; i++) t += std::to_string(static_cast<int>(e.m_type[i])) + ",";
    return t;
}

// ---- The object header and the message list ----

int g_setup_runs = 0;
t_messlist *s_hdr = nullptr;
// Leaves the class open on return: there is no c_install here, as obj_new closes the build and
// fills s_hdr. The list gets "bang" at entry 1 and "second" at entry 2, in the order of the calls.
void *hdr_setup(void *) {
    g_setup_runs++;
    c_new(gensym("oc_hdr"), nullptr, sizeof(t_object) + 16, 0, 0);
    addbang(as_method(noop));
    addmess(as_method(noop), "second", A_LONG, 0);
    return nullptr;
}

TEST(ObjectHeader, PointsAtEntryOneOfItsClassList) {
    auto *x = static_cast<t_object *>(obj_new(&s_hdr, as_method(hdr_setup)));
    auto *y = static_cast<t_object *>(obj_new(&s_hdr, as_method(hdr_setup)));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(g_setup_runs, 1); // built once, on the first object
    EXPECT_EQ(static_cast<t_ptr_uint>(x->o_magic), ZAM_MAGIC);
    EXPECT_EQ(x->o_messlist, s_hdr + 1);
    EXPECT_EQ(x->o_inlet, nullptr);
    EXPECT_EQ(x->o_outlet, nullptr);

    t_class *c = class_of(x);
    EXPECT_EQ(c, class_of_list(s_hdr));
    EXPECT_EQ(c->c_sym, gensym("oc_hdr"));
    EXPECT_EQ(c->c_filename, gensym("oc_hdr"));
    EXPECT_EQ(c->c_messlist, s_hdr);
    EXPECT_EQ(c->c_messcount, 4); // header, two methods, end
    EXPECT_EQ(c->c_newmess, s_hdr); // no constructor entry: the header entry
    // The size field is a short, so the expected value is cast to the same width before the
    // comparison.
    EXPECT_EQ(c->c_size, static_cast<short>(sizeof(t_object) + 16));
    EXPECT_EQ(s_hdr[0].m_fun, nullptr);
    EXPECT_EQ(s_hdr[0].m_type[0], 0);
    EXPECT_EQ(s_hdr[1].m_sym, gensym("bang"));
    EXPECT_EQ(s_hdr[2].m_sym, gensym("second"));
    EXPECT_EQ(s_hdr[3].m_sym, nullptr);
    // The header entry's selector slot (the class record) never matches.
    EXPECT_EQ(getml(x, reinterpret_cast<t_symbol *>(c)), nullptr);
    EXPECT_EQ(typedmess_lookup(x, gensym("second"), 1), &s_hdr[2]);
    EXPECT_EQ(class_getifloaded(nobox(), gensym("oc_hdr")), c);
    EXPECT_EQ(c->c_flags & CLASS_FLAG_BOX, 0);
    freeobject(x);
    freeobject(y);
}

// Making an object only reads its class record: objects are made on
// several threads at once (clocks, queue elements, deferred calls), and a
// write there would race with every thread that reads the class's list.
t_messlist *s_race = nullptr;
void *race_setup(void *) {
    c_new(gensym("oc_race"), nullptr, sizeof(t_object), 0, 0);
    addbang(as_method(noop));
    return nullptr;
}

TEST(ObjectHeader, MakingAnObjectLeavesTheClassRecordAlone) {
    auto *first = static_cast<t_object *>(obj_new(&s_race, as_method(race_setup)));
    ASSERT_NE(first, nullptr);
    t_class *c = class_of(first);
    ASSERT_EQ(c->c_messlist, s_race);
    // A second list that speaks for the same class: its objects use it,
    // the class keeps the list it was installed with.
    t_messlist other[3] = {};
    // Copying entry 0 copies the class pointer in its selector slot, which is how c_newobject
    // reaches the same class through this list. Entry 2 stays zeroed and ends the list. The array
    // is on the stack, so x has to be freed before the test returns.
    other[0] = s_race[0];
    other[1] = s_race[1];
    auto *x = static_cast<t_object *>(c_newobject(other));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->o_messlist, other + 1);
    EXPECT_EQ(c->c_messlist, s_race);
    freeobject(x);

    // The makers wait on this flag so that their 4 x 200 objects are made while the main thread is
    // reading the record, instead of the first thread finishing before the last has started.
    std::atomic<bool> go{false};
    std::vector<std::thread> makers;
    for (int t = 0; t < 4; t++) {
        makers.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 200; i++) freeobject(static_cast<t_object *>(c_newobject(s_race)));
        });
    }
    go = true;
    int wrong = 0;
    // Each read adds 1 if the class shows a list other than its own, so even a change that is put
    // back at once can be caught in passing. Checking only after the join would miss it.
    for (int i = 0; i < 2000; i++) wrong += c->c_messlist != s_race;
    for (auto &m : makers) m.join();
    EXPECT_EQ(wrong, 0);
    freeobject(first);
}

TEST(ObjectHeader, ObjHeaderClearsInletAndOutletOnlyForFullHeaders) {
    // obj_header gets at the class through entry 0 of the list, so two zeroed records that differ
    // only in c_tiny are enough; nothing is built or registered.
    t_class full{}, tiny{};
    tiny.c_tiny = 1;
    t_messlist lf[2] = {}, lt[2] = {};
    lf[0].m_sym = reinterpret_cast<t_symbol *>(&full);
    lt[0].m_sym = reinterpret_cast<t_symbol *>(&tiny);
    t_object a, b;
    // The fill is non-zero so that a word obj_header clears can be told from one it leaves alone.
    std::memset(&a, 0xAB, sizeof a);
    std::memset(&b, 0xAB, sizeof b);
    obj_header(&a, lf);
    obj_header(&b, lt);
    EXPECT_EQ(a.o_messlist, lf + 1);
    EXPECT_EQ(static_cast<t_ptr_uint>(a.o_magic), ZAM_MAGIC);
    EXPECT_EQ(a.o_inlet, nullptr);
    EXPECT_EQ(a.o_outlet, nullptr);
    EXPECT_EQ(b.o_messlist, lt + 1);
    EXPECT_NE(b.o_inlet, nullptr); // a short header has no such words
}

// ---- Declaring methods ----

t_messlist *s_decl = nullptr;
// Declares eleven methods, one for each row of the test below, in the same order. Adding a method
// here means adding its row at the same position, since row i is compared with list entry i + 1.
void *decl_setup(void *) {
    c_new(gensym("oc_decl"), nullptr, sizeof(t_object), 0, 0);
    addbang(as_method(noop));
    addint(as_method(noop));
    addfloat(as_method(noop));
    addlist(as_method(noop));
    addanything(as_method(noop));
    addinx(as_method(noop), 3);
    addftx(as_method(noop), 9);
    // Inlet numbers run from 1 to 9. The 0 here and the 10 below each post an error, which makes
    // the two posts the test counts, and the methods are still stored, as "in1" and "ft1".
    addinx(as_method(noop), 0);
    addftx(as_method(noop), 10);
    // Nine types are given but an entry holds eight, so the 9 is dropped and the row expects
    // "1,2,3,4,5,6,7,8,".
    c_addmess(as_method(noop), gensym("eight"), 1, 2, 3, 4, 5, 6, 7, 8, 9, 0);
    // The first zero ends the type list, so the A_LONG after it is never stored and only the
    // symbol type, 3, remains.
    addmess(as_method(noop), "stops", A_SYM, 0, A_LONG, 0);
    return nullptr;
}

TEST(ClassBuilding, MethodsKeepTheirSelectorsAndTypes) {
    PostCapture pc;
    auto *x = static_cast<t_object *>(obj_new(&s_decl, as_method(decl_setup)));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(pc.count(), 2u) << pc.dump();
    EXPECT_TRUE(pc.has("inlet method out of range", 1)) << pc.dump();
    struct Row {
        const char *sel;
        const char *types;
    };
    const std::vector<Row> rows = {
        {"bang", ""},   {"int", "1,"},  {"float", "2,"}, {"list", "8,"},
        {"anything", "8,"}, {"in3", "1,"}, {"ft9", "2,"}, {"in1", "1,"},
        {"ft1", "2,"},  {"eight", "1,2,3,4,5,6,7,8,"}, {"stops", "3,"},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(rows[i].sel);
        EXPECT_EQ(s_decl[i + 1].m_sym, gensym(rows[i].sel));
        EXPECT_EQ(types_of(s_decl[i + 1]), rows[i].types);
        EXPECT_EQ(s_decl[i + 1].m_fun, as_method(noop));
    }
    // Eleven rows fill entries 1 to 11, so entry 12 must be the one with a null selector that ends
    // the list.
    EXPECT_EQ(s_decl[rows.size() + 1].m_sym, nullptr);
    freeobject(x);
}

// addbang reports its error under the name c_addmess because the shorthand calls end up there. A
// refused call must also leave no build open, which the loading path of 0 confirms.
TEST(ClassBuilding, DefinitionCallsWithoutAnOpenClassAreRefused) {
    PostCapture pc;
    addbang(as_method(noop));
    EXPECT_TRUE(pc.has("c_addmess: no class is being defined", 1)) << pc.dump();
    EXPECT_EQ(c_install(nullptr), ZAM_ERR_GENERIC);
    EXPECT_TRUE(pc.has("c_install: no class is being defined", 1)) << pc.dump();
    EXPECT_EQ(install_loadingpath(), 0);
}

t_messlist *s_big = nullptr;
void *big_setup(void *) {
    // 40000 does not fit the class record's short size field, whose largest value is 32767. The
    // build is given up when it is closed: no object comes back, the list pointer stays null, and
    // no build is left open behind it.
    c_new(gensym("oc_big"), nullptr, 40000, 0, 0);
    return nullptr;
}

TEST(ClassBuilding, AnInstanceSizeBeyondSixteenBitsInstallsNothing) {
    PostCapture pc;
    EXPECT_EQ(obj_new(&s_big, as_method(big_setup)), nullptr);
    EXPECT_EQ(s_big, nullptr);
    EXPECT_TRUE(pc.has("oc_big: bad instance size 40000", 1)) << pc.dump();
    EXPECT_EQ(install_loadingpath(), 0);
}

// A set-up function that makes an object of another class in the middle.
t_messlist *s_outer = nullptr;
t_messlist *s_inner = nullptr;
t_object *g_inner_obj = nullptr;
void *inner_setup(void *) {
    c_new(gensym("oc_inner"), nullptr, sizeof(t_object), 0, 0);
    addmess(as_method(noop), "innermethod", 0);
    return nullptr;
}
// The inner obj_new opens and closes a complete build while this one is still open, so "after"
// lands in the outer list only if the outer build is resumed afterwards. class_noinlet is then
// given the inner list explicitly, and must mark that class and not the one being built.
void *outer_setup(void *) {
    c_new(gensym("oc_outer"), nullptr, sizeof(t_object), 0, 0);
    addmess(as_method(noop), "before", 0);
    g_inner_obj = static_cast<t_object *>(obj_new(&s_inner, as_method(inner_setup)));
    addmess(as_method(noop), "after", 0);
    class_noinlet(s_inner);
    return nullptr;
}

TEST(ClassBuilding, NestedBuildsKeepTheirOwnRecords) {
    auto *x = static_cast<t_object *>(obj_new(&s_outer, as_method(outer_setup)));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(g_inner_obj, nullptr);
    EXPECT_EQ(s_outer[1].m_sym, gensym("before"));
    EXPECT_EQ(s_outer[2].m_sym, gensym("after"));
    EXPECT_EQ(s_outer[3].m_sym, nullptr);
    EXPECT_EQ(s_inner[1].m_sym, gensym("innermethod"));
    EXPECT_EQ(s_inner[2].m_sym, nullptr);
    EXPECT_EQ(class_of(g_inner_obj)->c_sym, gensym("oc_inner"));
    EXPECT_EQ(class_of(g_inner_obj)->c_noinlet, 1);
    EXPECT_EQ(class_of(x)->c_noinlet, 0);
    EXPECT_EQ(install_loadingpath(), 0);
    freeobject(g_inner_obj);
    freeobject(x);
}

t_messlist *s_renamed = nullptr;
void *renamed_setup(void *) {
    c_new(gensym("oc_before_rename"), nullptr, sizeof(t_object), 0, 0);
    // Called between c_new and the close of the build, so the class is registered under the new
    // name only; a lookup of the name given to c_new finds nothing.
    class_setname("oc_after_rename", "oc_renamed_file");
    return nullptr;
}

TEST(ClassBuilding, ClassSetnameRenamesTheClassBeingBuilt) {
    auto *x = static_cast<t_object *>(obj_new(&s_renamed, as_method(renamed_setup)));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(class_of(x)->c_sym, gensym("oc_after_rename"));
    EXPECT_EQ(class_of(x)->c_filename, gensym("oc_renamed_file"));
    EXPECT_EQ(class_getifloaded(nobox(), gensym("oc_after_rename")), class_of(x));
    EXPECT_EQ(class_getifloaded(nobox(), gensym("oc_before_rename")), nullptr);
    freeobject(x);
}

// ---- Box classes, the creation object's constructors, plug-in classes ----

t_messlist *s_boxed = nullptr;
void *boxed_setup(void *) {
    c_new(gensym("oc_boxed"), nullptr, sizeof(t_object), 0, 0);
    addbang(as_method(noop));
    return nullptr;
}

// box_obj_new differs from obj_new in two visible ways: the class is registered under "box"
// instead of "nobox", and a "sendbox" method taking A_GIMME is added after the declared ones.
TEST(Registration, BoxObjNewMakesABoxClassWithSendbox) {
    auto *x = static_cast<t_object *>(box_obj_new(&s_boxed, as_method(boxed_setup)));
    ASSERT_NE(x, nullptr);
    t_class *c = class_of(x);
    EXPECT_TRUE(c->c_flags & CLASS_FLAG_BOX);
    EXPECT_EQ(class_getifloaded(box(), gensym("oc_boxed")), c);
    EXPECT_EQ(class_getifloaded(nobox(), gensym("oc_boxed")), nullptr);
    t_messlist *sb = getml(x, gensym("sendbox"));
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->m_type[0], A_GIMME);
    EXPECT_EQ(s_boxed[1].m_sym, gensym("bang")); // declared methods first
    freeobject(x);
}

void *ctor_a(void) { return nullptr; }
void *ctor_boxy(void) { return nullptr; }

t_messlist *s_boxy = nullptr;
t_messlist *s_early = nullptr;
void *boxy_setup(void *) {
    c_new(gensym("oc_boxy"), nullptr, sizeof(t_object), 0, 0);
    return nullptr;
}
void *early_setup(void *) {
    c_new(gensym("oc_early"), nullptr, sizeof(t_object), 0, 0);
    return nullptr;
}

TEST(Registration, BuiltInClassesTheCreationObjectMakesAreBoxClasses) {
    // A creation list whose fourth method entry constructs "oc_boxy"; a
    // name among the first three is not a box-class constructor.
    t_class qcls{};
    qcls.c_sym = gensym("#N");
    t_messlist list[6] = {};
    list[0].m_sym = reinterpret_cast<t_symbol *>(&qcls);
    list[1].m_sym = gensym("anything");
    list[2].m_sym = gensym("oc_early");
    list[2].m_fun = as_method(ctor_a);
    list[3].m_sym = gensym("vpreset");
    list[4].m_sym = gensym("oc_boxy");
    list[4].m_fun = as_method(ctor_boxy);
    t_messlist *saved = g_zam_qnewobj.o_messlist;
    // Like any object, the creation object points at entry 1 of its list, so entries 1 to 3 are
    // the first three methods and "oc_boxy" at entry 4 is the fourth. Entry 5 stays zeroed as the
    // end.
    g_zam_qnewobj.o_messlist = list + 1;
    auto *x = static_cast<t_object *>(obj_new(&s_boxy, as_method(boxy_setup)));
    auto *y = static_cast<t_object *>(obj_new(&s_early, as_method(early_setup)));
    // Restored before the first ASSERT, because a failing ASSERT leaves the test at once and the
    // global would keep pointing into this stack frame.
    g_zam_qnewobj.o_messlist = saved;
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);

    t_class *boxy = class_of(x);
    EXPECT_TRUE(boxy->c_flags & CLASS_FLAG_BOX);
    EXPECT_EQ(boxy->c_newmess, &list[4]);
    EXPECT_EQ(class_getifloaded(box(), gensym("oc_boxy")), boxy);

    t_class *early = class_of(y);
    EXPECT_FALSE(early->c_flags & CLASS_FLAG_BOX);
    // No constructor was matched for "oc_early", although the creation list names it at entry 2,
    // so the class falls back to its own header entry as its constructor entry.
    EXPECT_EQ(early->c_newmess, s_early);
    EXPECT_EQ(class_getifloaded(nobox(), gensym("oc_early")), early);
    boxy->c_newmess = s_boxy; // the test list goes away
    freeobject(x);
    freeobject(y);
}

void *plugin_ctor(t_atom_long, t_symbol *) { return nullptr; }
int g_plugin_frees = 0;
void *plugin_free(t_object *) {
    g_plugin_frees++;
    return nullptr;
}

TEST(Registration, PluginClassesAreBoxClassesWithTheirFileNameAsAlias) {
    static t_messlist entry{gensym("oc_bar"), nullptr, {}};
    static t_messlist *ident = nullptr;
    // Plug-in order: c_setup records the constructor entry, path and file name, setup opens the
    // class, further methods follow, and c_install closes the build. The path, 7, can be read with
    // install_loadingpath while the build is open and with class_getpath afterwards.
    c_setup(&entry, gensym("oc_bar"), 7, gensym("oc_foo.zxo"));
    EXPECT_EQ(install_loadingpath(), 7);
    setup(&ident, as_method(plugin_ctor), as_method(plugin_free), sizeof(t_object) + 8, nullptr, A_LONG, A_DEFSYM, 0);
    addmess(as_method(noop), "hello", 0);
    // A null argument is enough here because setup was already given the address of ident, and the
    // finished list is stored there.
    EXPECT_EQ(c_install(nullptr), ZAM_ERR_NONE);
    EXPECT_EQ(install_loadingpath(), 0);
    ASSERT_NE(ident, nullptr);

    t_class *c = class_of_list(ident);
    EXPECT_EQ(c->c_sym, gensym("oc_bar"));
    EXPECT_EQ(c->c_filename, gensym("oc_foo.zxo"));
    EXPECT_EQ(c->c_flags & (CLASS_FLAG_BOX | CLASS_FLAG_NOATTRIBUTES), CLASS_FLAG_BOX | CLASS_FLAG_NOATTRIBUTES);
    EXPECT_EQ(c->c_freefun, as_method(plugin_free));
    EXPECT_EQ(class_getpath(c), 7);
    // The constructor entry: the loader's entry filled in, and a copy kept
    // by the class.
    EXPECT_EQ(entry.m_fun, as_method(plugin_ctor));
    ASSERT_NE(c->c_newmess, nullptr);
    EXPECT_NE(c->c_newmess, &entry);
    EXPECT_EQ(c->c_newmess->m_fun, as_method(plugin_ctor));
    EXPECT_EQ(types_of(*c->c_newmess), "1,7,");
    EXPECT_EQ(ident[1].m_sym, gensym("hello"));
    EXPECT_EQ(ident[2].m_sym, gensym("sendbox"));
    EXPECT_EQ(ident[3].m_sym, nullptr);
    EXPECT_EQ(class_getifloaded(box(), gensym("oc_bar")), c);

    // The alias is the file name without its extension: "oc_foo.zxo" gives "oc_foo". It has a
    // record of its own but shares the message list, and entry 0 of that list names the original
    // class, so objects made from the list belong to c.
    t_class *a = class_getifloaded(box(), gensym("oc_foo"));
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, c);
    EXPECT_TRUE(a->c_flags & CLASS_FLAG_ALIAS);
    EXPECT_EQ(a->c_messlist, c->c_messlist);
    EXPECT_EQ(a->c_freefun, c->c_freefun);

    auto *x = static_cast<t_object *>(newobject(ident));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(class_of(x), c);
    g_plugin_frees = 0;
    freeobject(x);
    EXPECT_EQ(g_plugin_frees, 1);
}

TEST(Registration, CheckAliasAddsTheFileNameOnlyWhenItDiffers) {
    struct Case {
        const char *file;
        const char *cls;
        const char *alias; // name registered as an alias, or null
    };
    const std::vector<Case> cases = {
        {"oc_f1.zxo", "oc_c1", "oc_f1"},
        {"oc_c2.zxo", "oc_c2", nullptr},
        {"oc_f3", "oc_c3", "oc_f3"},
        {"oc_c4", "oc_c4", nullptr},
    };
    // The extension is removed before the names are compared: "oc_f1.zxo" becomes "oc_f1", which
    // differs from "oc_c1" and is added, while "oc_c2.zxo" becomes "oc_c2" and matches its class.
    // The calls with a null file or class name must do no harm to the build.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.file);
        t_messlist *ident = nullptr;
        c_setup(nullptr, gensym(k.cls), 0, nullptr);
        c_new(gensym(k.cls), nullptr, sizeof(t_object), 0, 0);
        check_alias(k.file, k.cls);
        check_alias(nullptr, k.cls);
        check_alias(k.file, nullptr);
        c_install(&ident);
        ASSERT_NE(ident, nullptr);
        t_class *c = class_of_list(ident);
        EXPECT_EQ(class_getifloaded(nobox(), gensym(k.cls)), c);
        if (k.alias) {
            t_class *a = class_getifloaded(nobox(), gensym(k.alias));
            ASSERT_NE(a, nullptr);
            EXPECT_TRUE(a->c_flags & CLASS_FLAG_ALIAS);
            EXPECT_EQ(a->c_sym, gensym(k.alias));
            EXPECT_EQ(a->c_messlist, ident);
        }
    }
}

t_messlist *s_aka = nullptr;
void *aka_setup(void *) {
    c_new(gensym("oc_named"), nullptr, sizeof(t_object), 0, 0);
    alias("oc_aka1");
    alias("oc_aka2");
    return nullptr;
}

TEST(Registration, AliasesAreRegisteredAsCopiesOfTheClass) {
    auto *x = static_cast<t_object *>(obj_new(&s_aka, as_method(aka_setup)));
    ASSERT_NE(x, nullptr);
    // Each alias is a separate record carrying the alias flag, so comparing class pointers does
    // not match it to the original; the shared message list is what ties them together.
    for (const char *name : {"oc_aka1", "oc_aka2"}) {
        t_class *a = class_getifloaded(nobox(), gensym(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->c_flags & CLASS_FLAG_ALIAS, CLASS_FLAG_ALIAS);
        EXPECT_EQ(a->c_messlist, s_aka);
        EXPECT_NE(a, class_of(x));
    }
    freeobject(x);
}

TEST(Registration, OldUserInterfaceClassesAreRefusedAndLeaveNothingOpen) {
    static t_messlist entry{gensym("oc_ui"), nullptr, {}};
    static t_messlist *ident = nullptr;
    PostCapture pc;
    c_setup(&entry, gensym("oc_ui"), 3, gensym("oc_ui.zxo"));
    // The non-null fifth argument marks an old user interface class, and setup turns it down with
    // an error. The build still has to be closed by c_install, which returns no error and
    // registers nothing.
    setup(&ident, as_method(plugin_ctor), nullptr, sizeof(t_object), as_method(noop), 0);
    EXPECT_EQ(c_install(nullptr), ZAM_ERR_NONE);
    EXPECT_EQ(ident, nullptr);
    EXPECT_EQ(class_getifloaded(box(), gensym("oc_ui")), nullptr);
    EXPECT_TRUE(pc.has("oc_ui: old user interface objects not supported", 1)) << pc.dump();
    EXPECT_EQ(install_loadingpath(), 0);
    pc.clear();
    // The first c_install closed the refused build, so a second one finds none open. The posts
    // were cleared above so that the message checked here can only come from this call.
    EXPECT_EQ(c_install(nullptr), ZAM_ERR_GENERIC);
    EXPECT_TRUE(pc.has("c_install: no class is being defined", 1)) << pc.dump();
}

TEST(Registration, SetupWithoutAConstructorEntryIsAFault) {
    t_messlist *ident = nullptr;
    PostCapture pc;
    // The null first argument means there is no entry for setup to put the constructor in. That is
    // posted at level 3, where the other build errors in these tests use level 1.
    c_setup(nullptr, gensym("oc_nonew"), 0, nullptr);
    setup(&ident, as_method(plugin_ctor), nullptr, sizeof(t_object), nullptr, 0);
    EXPECT_TRUE(pc.has("extern class install: no newmess defined", 3)) << pc.dump();
    c_install(&ident);
    EXPECT_EQ(install_loadingpath(), 0);
}

TEST(Registration, BoxClassRegisterTakesTheFileBeingLoaded) {
    // An object-extension class registered while its plug-in file loads,
    // and found by the file's name when the build is closed.
    static t_messlist list[2] = {};
    // Static because the registry keeps a pointer to this very record, as the lookup below returns
    // &c, and it stays registered after the test ends.
    static t_class c{};
    c.c_sym = gensym("oc_selfreg");
    c.c_filename = c.c_sym;
    c.c_flags = CLASS_FLAG_BOX; // as class_register sets it for "box"
    c.c_messlist = list;
    list[0].m_sym = reinterpret_cast<t_symbol *>(&c);

    // Only a path and a file name are given and no class is opened with c_new or setup.
    // box_class_register supplies the class instead, taking path 9 from the load in progress, and
    // the alias made afterwards applies to it.
    c_setup(nullptr, nullptr, 9, gensym("oc_selfreg.zxo"));
    EXPECT_EQ(box_class_register(&c), ZAM_ERR_NONE);
    EXPECT_EQ(c.c_filename, gensym("oc_selfreg"));
    EXPECT_EQ(class_getpath(&c), 9);
    alias("oc_selfreg_alias");
    EXPECT_EQ(c_install(nullptr), ZAM_ERR_NONE);
    EXPECT_EQ(class_getifloaded(box(), gensym("oc_selfreg")), &c);
    t_class *a = class_getifloaded(box(), gensym("oc_selfreg_alias"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->c_flags & CLASS_FLAG_ALIAS);
    EXPECT_EQ(a->c_messlist, list);
    EXPECT_EQ(box_class_register(nullptr), ZAM_ERR_INVALID_PTR);
}

TEST(Registration, NewobjectNeedsAClass) { EXPECT_EQ(newobject(nullptr), nullptr); }

// ---- freeobject ----

struct Freed {
    t_object ob;
    int id;
};

std::vector<std::string> g_events;
short g_lockout_inside = -1;
t_atom_long g_within_inside = -1;

// Records the lockout and the region marker as they are during the call, since both are back at 0
// by the time freeobject returns and the test can look.
void *freed_free(Freed *x) {
    g_events.push_back("free " + std::to_string(x->id));
    g_lockout_inside = lockout_get();
    g_within_inside = within_freeobject();
    return nullptr;
}

t_messlist *s_freed = nullptr;
void *freed_setup(void *) {
    c_new(gensym("oc_freed"), as_method(freed_free), sizeof(Freed), 0, 0);
    return nullptr;
}

// Inlet and outlet records: short-header objects hanging from their
// owner's inlet and outlet words, each unlinking itself when freed.  They
// are as long as the kernel's inlet records, whose word `obex` holds the
// owner's record when its class keeps none (none here).
struct Link {
    t_messlist *messlist;
    t_ptr_int magic;
    t_object *owner;
    Link *next;
    int outlet;
    int id;
    int unlinks;
    void *unused[3];
    t_hashtab *obex;
};
static_assert(offsetof(Link, obex) == offsetof(t_obex_container, obex), "a link is as long as an inlet record");

// Unlinking moves the owner's inlet or outlet word on to the next record, which is how freeobject
// gets to it. With `unlinks` at 0 the word keeps pointing at this link.
void *link_free(Link *l) {
    g_events.push_back((l->outlet ? "outlet " : "inlet ") + std::to_string(l->id));
    if (!l->unlinks) return nullptr;
    if (l->outlet) l->owner->o_outlet = reinterpret_cast<struct outlet *>(l->next);
    else l->owner->o_inlet = reinterpret_cast<struct inlet *>(l->next);
    return nullptr;
}

t_messlist *s_link = nullptr;
void *link_setup(void *) {
    c_new(gensym("oc_link"), as_method(link_free), sizeof(Link), 1, 0);
    return nullptr;
}

// Does not attach the link to its owner: the caller stores the head of the chain in the owner's
// o_outlet or o_inlet. A chain is therefore made from its tail, as each link needs its `next`
// first.
Link *make_link(t_object *owner, int outlet, int id, Link *next, int unlinks = 1) {
    auto *l = static_cast<Link *>(obj_new(&s_link, as_method(link_setup)));
    l->owner = owner;
    l->outlet = outlet;
    l->id = id;
    l->next = next;
    l->unlinks = unlinks;
    l->obex = nullptr;
    return l;
}

Freed *make_freed(int id) {
    auto *x = static_cast<Freed *>(obj_new(&s_freed, as_method(freed_setup)));
    x->id = id;
    return x;
}

// Rebuilds the exact text freeobject posts, with the address in hex and no prefix, so null reads
// as "0". With a 64-bit address the text takes at most 12 + 16 + 12 = 40 characters, well within
// the buffer.
std::string bad_object_text(const void *p) {
    char b[64];
    std::snprintf(b, sizeof b, "freeobject: %lx: bad object",
                  static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(p)));
    return b;
}

TEST(FreeObject, CallsTheFreeFunctionInsideTheLockoutAndRegion) {
    g_events.clear();
    Freed *x = make_freed(1);
    // Starting from 0 shows that the 1 seen inside the free function was set by freeobject and
    // that 0 was put back. The value found here is restored at the end for later tests.
    short before = lockout_set(0);
    freeobject(&x->ob);
    EXPECT_EQ(g_events, (std::vector<std::string>{"free 1"}));
    EXPECT_EQ(g_lockout_inside, 1);
    EXPECT_EQ(g_within_inside, 1);
    EXPECT_EQ(lockout_get(), 0);
    EXPECT_EQ(within_freeobject(), 0);
    lockout_set(before);
}

TEST(FreeObject, RefusesFreedForeignAndNullObjects) {
    g_events.clear();
    Freed *x = make_freed(2);
    freeobject(&x->ob);
    struct {
        t_messlist *m;
        t_ptr_int magic;
        // Has a genuine class list and a wrong magic word, so the magic word is the only reason to
        // refuse it.
        void *w[2];
    } foreign = {s_freed + 1, 0x1234, {nullptr, nullptr}};

    PostCapture pc;
    freeobject(&x->ob); // its magic word was cleared by the first free
    freeobject(reinterpret_cast<t_object *>(&foreign));
    freeobject(nullptr);
    // The creation object carries a valid magic word and is refused all the same, so it must be
    // recognised by something other than that word. The word has to survive the attempt, as
    // checked at the end.
    freeobject(&g_zam_qnewobj);
    EXPECT_TRUE(pc.has(bad_object_text(x), 0)) << pc.dump();
    EXPECT_TRUE(pc.has(bad_object_text(&foreign), 0)) << pc.dump();
    EXPECT_TRUE(pc.has("freeobject: 0: bad object", 0)) << pc.dump();
    EXPECT_TRUE(pc.has(bad_object_text(&g_zam_qnewobj), 0)) << pc.dump();
    EXPECT_EQ(pc.count(), 4u);
    EXPECT_EQ(g_events, (std::vector<std::string>{"free 2"})); // freed once
    EXPECT_EQ(static_cast<t_ptr_uint>(g_zam_qnewobj.o_magic), ZAM_MAGIC);
}

TEST(FreeObject, FreesOutletsThenInletsAfterTheFreeFunction) {
    g_events.clear();
    Freed *x = make_freed(3);
    Link *o2 = make_link(&x->ob, 1, 2, nullptr);
    Link *o1 = make_link(&x->ob, 1, 1, o2);
    Link *i1 = make_link(&x->ob, 0, 1, nullptr);
    x->ob.o_outlet = reinterpret_cast<struct outlet *>(o1);
    x->ob.o_inlet = reinterpret_cast<struct inlet *>(i1);
    // The free function runs first, while both chains are still attached. Then the outlet word is
    // followed until it is null, from o1 to o2 as each link unlinks itself, and the inlet word
    // after it.
    freeobject(&x->ob);
    EXPECT_EQ(g_events, (std::vector<std::string>{"free 3", "outlet 1", "outlet 2", "inlet 1"}));
}

TEST(FreeObject, ARecordThatDoesNotUnlinkItselfEndsTheChain) {
    g_events.clear();
    Freed *x = make_freed(4);
    Link *o2 = make_link(&x->ob, 1, 2, nullptr);
    // The final 0 makes o1 leave the owner's outlet word unchanged. Following that word again
    // would free o1 twice, so the chain is given up there and o2 is not reached.
    Link *o1 = make_link(&x->ob, 1, 1, o2, 0);
    x->ob.o_outlet = reinterpret_cast<struct outlet *>(o1);
    freeobject(&x->ob);
    EXPECT_EQ(g_events, (std::vector<std::string>{"free 4", "outlet 1"}));
    freeobject(reinterpret_cast<t_object *>(o2));
}

// ---- Quit tasks ----

std::vector<long> g_quit_order;
// quit_a records its argument as it is and quit_b records it negated, so one number shows both
// which function ran and with what: -2 is quit_b called with 2.
void *quit_a(void *arg) {
    g_quit_order.push_back(reinterpret_cast<long>(arg));
    return nullptr;
}
void *quit_b(void *arg) {
    g_quit_order.push_back(-reinterpret_cast<long>(arg));
    return nullptr;
}

TEST(QuitTasks, RunNewestFirstOnceAndCanBeRemoved) {
    g_quit_order.clear();
    quittask_install(as_method(quit_a), reinterpret_cast<void *>(1));
    quittask_install(as_method(quit_b), reinterpret_cast<void *>(2));
    quittask_install(as_method(quit_a), reinterpret_cast<void *>(3));
    quittask_install(as_method(quit_b), reinterpret_cast<void *>(4));
    quittask_install(as_method(quit_a), reinterpret_cast<void *>(5));
    quittask_remove(as_method(quit_b));                                // the newest quit_b: 4
    quittask_remove2(as_method(quit_a), reinterpret_cast<void *>(3));  // exactly (quit_a, 3)
    quittask_remove2(as_method(quit_a), reinterpret_cast<void *>(99)); // no such task
    // Installed were a1, b2, a3, b4 and a5; b4 and a3 have been removed and the request for 99
    // matched nothing. What is left runs from the newest back: 5, -2, 1.
    quittask_exec();
    EXPECT_EQ(g_quit_order, (std::vector<long>{5, -2, 1}));
    g_quit_order.clear();
    // Tasks are dropped once they have run, so a second pass finds nothing to call.
    quittask_exec();
    EXPECT_TRUE(g_quit_order.empty());
}

} // namespace
