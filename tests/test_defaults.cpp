// Object defaults: defining, change notifications with their records,
// saving only what changed, definition files, "dumpclass", colours and
// patcher defaults.
#include "zam_test_support.h"

#include "zam/zam_defaults.h"
#include "private_folder.h"
#include "file_size_limit.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// The preferences folder (the preferences subsystem's service).
extern "C" short preferences_path(const char *name, short create, short *path);

namespace {

// Preferences go to a folder of this test program's own.
const std::string &config_home() {
    // Runs once, on the first call. When no private folder can be made, the tests fall back to
    // /tmp.
    static const std::string dir = [] {
        std::string d = zamtest::private_folder("zam_defaults_");
        if (d.empty()) d = "/tmp";
        setenv("XDG_CONFIG_HOME", d.c_str(), 1);
        return d;
    }();
    return dir;
}
// Forces config_home() to run while the program's statics are initialised, so that XDG_CONFIG_HOME
// is set before a test asks for the preferences folder.
const bool s_home_set = !config_home().empty();

// Reads in binary so that contents compare byte for byte. A file that cannot be opened gives an
// empty string.
std::string slurp_file(const std::string &file) {
    std::ifstream f(file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct Heard {
    int count = 0;
    std::vector<std::string> old_atoms, new_atoms;
    std::string attrname, classname, name;
};
Heard g_heard;

struct Listener {
    t_object ob;
    void *obex;
};

// Floats are rounded to six decimals by to_string and then cut to four characters, so 0.9f, which
// is slightly below 0.9, becomes "0.900000" and then "0.90".
std::vector<std::string> texts(t_atom_long n, const t_atom *av) {
    std::vector<std::string> out;
    for (t_atom_long i = 0; i < n; i++) {
        if (av[i].a_type == A_FLOAT) out.push_back(std::to_string(av[i].a_w.w_float).substr(0, 4));
        else if (av[i].a_type == A_LONG) out.push_back(std::to_string(av[i].a_w.w_long));
        else if (av[i].a_type == A_SYM) out.push_back(av[i].a_w.w_sym->s_name);
        else out.push_back("?");
    }
    return out;
}

// Counts nothing but "defaultvaluechanged" messages that carry a record. The atoms and names are
// copied into strings, so the test does not depend on the record after this call returns. Null
// names become "".
void *listener_notify(Listener *, t_symbol *, t_symbol *msg, void *, void *data) {
    if (msg != gensym("defaultvaluechanged") || !data) return nullptr;
    auto *c = static_cast<defaults_change_data *>(data);
    g_heard.count++;
    g_heard.old_atoms = texts(c->oldcount, c->oldatoms);
    g_heard.new_atoms = texts(c->newcount, c->newatoms);
    g_heard.attrname = c->attrname ? c->attrname->s_name : "";
    g_heard.classname = c->classname ? c->classname->s_name : "";
    g_heard.name = c->name ? c->name->s_name : "";
    return nullptr;
}

// The class is registered once, on the first call, while each call returns a new object that the
// caller must free.
t_object *listener() {
    static t_class *c = [] {
        t_class *k = class_new("defaults_test_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_obexoffset_set(k, offsetof(Listener, obex));
        class_addmethod(k, as_method(listener_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return static_cast<t_object *>(object_alloc(c));
}

// The attribute is added to the singleton and stays there after the test, so it is not freed here.
// Each test that uses this helper therefore picks its own class and attribute names.
t_object *define_on_singleton(const char *cls, const char *attr, const char *label, const char *text) {
    t_object *a = defaults_define_parse(cls, attr, label, "rgba", nullptr, text);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(object_addattr(defaults_getinstance(), a), 0);
    return a;
}

// The keys the saved file holds under "defaults", or none when missing.
std::vector<std::string> saved_keys() {
    std::vector<std::string> out;
    short prefs = 0;
    // A missing folder, a missing file and a file without "defaults" all give an empty list, so a
    // test that expects a key to be absent cannot tell these cases apart.
    if (preferences_path("", 0, &prefs) != 0) return out;
    t_dictionary *d = nullptr;
    if (dictionary_read("defaults.zamdefaults", prefs, &d) != 0 || !d) return out;
    t_object *inner = nullptr;
    if (dictionary_getdictionary(d, gensym("defaults"), &inner) == 0 && inner) {
        t_atom_long n = 0;
        t_symbol **keys = nullptr;
        dictionary_getkeys(inner, &n, &keys);
        for (t_atom_long i = 0; i < n; i++) out.push_back(keys[i]->s_name);
        if (keys) dictionary_freekeys(inner, n, keys);
    }
    // The inner dictionary belongs to d and goes with it. The key names have been copied by now,
    // and the key array was given back separately.
    object_free(d);
    return out;
}

std::string attrattr_text(t_object *attr, const char *name) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(attr, gensym(name), &ac, &av) != 0) return "<none>";
    t_atom_long size = 0;
    char *text = nullptr;
    atom_gettext(ac, av, &size, &text, 0);
    std::string s = text ? text : "";
    if (text) sysmem_freeptr(text);
    sysmem_freeptr(av);
    return s;
}

TEST(Defaults, TheSingletonIsBoundToDefs) {
    t_object *d = defaults_getinstance();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gensym("defs")->s_thing, d);
    EXPECT_EQ(defaults_getinstance(), d);
    EXPECT_EQ(object_classname(d), gensym("defaults"));
    EXPECT_EQ(defaults_sym(gensym("jpatcher"), gensym("bgcolor")), gensym("jpatcher_bgcolor"));
}

TEST(Defaults, NamesJoinClassAndAttributeForEveryPairAskedAgain) {
    // Many pairs, asked in turn and again in another order: each gets its
    // own joined name, also those cut at the longest name.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < 150; ++i)
        for (const char *a : {"fontname", "fontsize", "color"}) pairs.emplace_back("dt_join" + std::to_string(i), a);
    for (int j = 0; j < 100; ++j) pairs.emplace_back("dt_joinmany", "attr" + std::to_string(j));
    pairs.emplace_back(std::string(3000, 'c'), "size");
    pairs.emplace_back(std::string(2040, 'c'), "fontsize");
    pairs.emplace_back("", "");
    // The longest name is 2047 characters. For the pair of 2040 letters and "fontsize" the join
    // has 2040 + 1 + 8 = 2049, so the final "ze" is lost. With 3000 letters neither the underscore
    // nor "size" survives, and two empty names give just "_".
    auto joined = [](const std::string &c, const std::string &a) {
        return gensym((c + "_" + a).substr(0, 2047).c_str());
    };
    for (int round = 0; round < 3; ++round)
        for (size_t k = 0; k < pairs.size(); ++k) {
            const auto &p = pairs[round == 1 ? pairs.size() - 1 - k : (k * 7) % pairs.size()];
            EXPECT_EQ(defaults_sym(gensym(p.first.c_str()), gensym(p.second.c_str())), joined(p.first, p.second))
                << p.first.substr(0, 20) << " " << p.second << " round " << round;
        }
}

// A label gets the class name in brackets. "jpatcher" is put under the category "Patcher" with
// category_first set, while a class without such a mapping uses its own name as category. These
// attributes are never added to the singleton, so the test frees them itself.
TEST(Defaults, DefiningGivesLabelCategoryAndValue) {
    t_object *a = defaults_define_parse("jpatcher", "dt_color", "Background", "rgba", nullptr, "0.5 0.5 0.5 1.");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(attrattr_text(a, "label"), "\"Background (jpatcher)\"");
    EXPECT_EQ(attrattr_text(a, "category"), "Patcher");
    EXPECT_EQ(attrattr_text(a, "category_first"), "1");
    EXPECT_EQ(attrattr_text(a, "classname"), "jpatcher");
    EXPECT_EQ(attrattr_text(a, "attrname"), "dt_color");
    object_free(a);
    t_object *b = defaults_define_parse("dt_noicon", "size", nullptr, "", nullptr, "3");
    EXPECT_EQ(attrattr_text(b, "category"), "dt_noicon");
    EXPECT_EQ(attrattr_text(b, "category_first"), "<none>");
    EXPECT_EQ(attrattr_text(b, "label"), "\"\"");
    object_free(b);
}

TEST(Defaults, SeveralAtomsAreKeptInAnAtomArray) {
    define_on_singleton("dt_three", "vals", "Three", "1 2 3");
    t_object *d = defaults_getinstance();
    // Starting from a zero count and a null pointer asks the getter to allocate the atoms, which
    // the caller then frees.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(d, gensym("dt_three_vals"), &ac, &av), 0);
    EXPECT_EQ(texts(ac, av), (std::vector<std::string>{"1", "2", "3"}));
    sysmem_freeptr(av);
    t_atom one;
    // The same value has two forms: the attribute getter unpacks it into three atoms, whereas
    // defaults_getatom has room for one and hands over an object atom holding the array. An
    // unknown attribute gives -1.
    ASSERT_EQ(defaults_getatom(d, gensym("dt_three"), gensym("vals"), &one), 0);
    EXPECT_EQ(one.a_type, A_OBJ);
    EXPECT_TRUE(atomisatomarray(&one));
    EXPECT_EQ(defaults_getatom(d, gensym("dt_three"), gensym("absent"), &one), -1);
}

TEST(Defaults, ChangingADefaultNotifiesAndShutdownSavesOnlyWhatChanged) {
    define_on_singleton("jpatcher", "bgcolor", "Background Color", "0.9 0.9 0.9 1.");
    t_object *d = defaults_getinstance();
    t_object *l = listener();
    ASSERT_EQ(object_attach_byptr(l, d), 0);
    // Clears what was heard before, so that the count of 1 below belongs to the single set call
    // that follows.
    g_heard = Heard();
    t_atom red[4];
    atom_setfloat(red, 1.f);
    atom_setfloat(red + 1, 0.f);
    atom_setfloat(red + 2, 0.f);
    atom_setfloat(red + 3, 1.f);
    ASSERT_EQ(object_attr_setvalueof(d, gensym("jpatcher_bgcolor"), 4, red), 0);
    EXPECT_EQ(g_heard.count, 1);
    EXPECT_EQ(g_heard.old_atoms, (std::vector<std::string>{"0.90", "0.90", "0.90", "1.00"}));
    EXPECT_EQ(g_heard.new_atoms, (std::vector<std::string>{"1.00", "0.00", "0.00", "1.00"}));
    EXPECT_EQ(g_heard.attrname, "bgcolor");
    EXPECT_EQ(g_heard.classname, "jpatcher");
    EXPECT_EQ(g_heard.name, "jpatcher_bgcolor");
    // Shutdown writes the file but leaves the singleton usable: the test goes on setting values on
    // d and shuts down a second time.
    defaults_shutdown();
    std::vector<std::string> keys = saved_keys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), "jpatcher_bgcolor"), keys.end());
    // Back to the defined value: the next save leaves it out.
    t_atom grey[4];
    // 0.9f has to match what was parsed from the text "0.9". The key then vanishes from the file
    // although the previous save held it, so the comparison is with the defined value and not with
    // the last one saved.
    for (int i = 0; i < 3; i++) atom_setfloat(grey + i, 0.9f);
    atom_setfloat(grey + 3, 1.f);
    object_attr_setvalueof(d, gensym("jpatcher_bgcolor"), 4, grey);
    defaults_shutdown();
    keys = saved_keys();
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "jpatcher_bgcolor"), keys.end());
    // The singleton outlives this test, so the listener is detached before it is freed. Otherwise
    // a later change would notify a dead object.
    object_detach_byptr(l, d);
    object_free(l);
}

TEST(Defaults, ColoursCompareAtSinglePrecision) {
    define_on_singleton("dt_colour", "c", "Colour", "0.1 0.2 0.3 1.");
    // An object of that class, whose default the comparison reads.
    static t_class *k = [] {
        // The comparison finds the default through the object's class, so this name must equal the
        // one given to define_on_singleton above.
        t_class *c = class_new("dt_colour", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_obexoffset_set(c, offsetof(Listener, obex));
        class_register(gensym("nobox"), c);
        return c;
    }();
    auto *x = static_cast<t_object *>(object_alloc(k));
    // Both hold four doubles in the order r, g, b, a and are passed as a struct _jrgba, whose
    // layout they must match. 0.1f widened to double is about 0.1000000015, which differs from the
    // double 0.1, so just the first one equals the stored colour.
    struct {
        double r, g, b, a;
    } single = {static_cast<double>(0.1f), static_cast<double>(0.2f), static_cast<double>(0.3f), 1.0},
      dbl = {0.1, 0.2, 0.3, 1.0};
    EXPECT_EQ(defaults_comparecolor(x, gensym("c"), reinterpret_cast<const struct _jrgba *>(&single)), 1);
    EXPECT_EQ(defaults_comparecolor(x, gensym("c"), reinterpret_cast<const struct _jrgba *>(&dbl)), 0);
    EXPECT_EQ(defaults_comparecolor(x, gensym("nothing"), reinterpret_cast<const struct _jrgba *>(&single)), 0);
    t_atom_long n = 0;
    t_atom *av = nullptr;
    // Set by the getter to tell whether the caller owns the returned atoms; freeing them without
    // checking could release memory that belongs to the default.
    char mustfree = 0;
    ASSERT_EQ(defaults_attr_getvalueof(x, gensym("c"), &n, &av, &mustfree), 0);
    EXPECT_EQ(n, 4);
    if (mustfree) sysmem_freeptr(av);
    object_free(x);
}

TEST(Defaults, DumpclassWritesTheDefinitionsStartUpReads) {
    const std::string root = config_home() + "/searchroot";
    const std::string defs = root + "/default-definitions";
    ASSERT_EQ(system(("mkdir -p '" + defs + "'").c_str()), 0);
    // Adds the new root to the search path, which lets path_sysnameinpath find
    // "default-definitions" by name below. The folder must exist first.
    ASSERT_EQ(path_addnamed(1, root.c_str(), 1), 0);
    t_class *plain = class_new("dt_plain", nullptr, nullptr, sizeof(Listener), nullptr, 0);
    class_addattr(plain, attr_offset_new("n", gensym("long"), 0, nullptr, nullptr, offsetof(Listener, obex)));
    class_register(gensym("nobox"), plain);
    PostCapture posts;
    t_object *d = defaults_getinstance();
    // A class without any "defaultname" attribute: nothing written, nothing said.
    object_method(d, gensym("dumpclass"), gensym("dt_plain"), gensym("nobox"));
    t_dictionary *none = nullptr;
    short where = 0;
    ASSERT_EQ(path_sysnameinpath("default-definitions", &where), 0);
    // A failed read is the proof that no file was written. The post count is checked before the
    // next dump, which does post a message.
    EXPECT_NE(dictionary_read("dt_plain.zamdefines", where, &none), 0);
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
    object_method(d, gensym("dumpclass"), gensym("dt_nonesuch"), gensym("nobox"));
    EXPECT_TRUE(posts.has("defaults dump: unknown class dt_nonesuch", 1)) << posts.dump();
    // A class with one.
    struct Thing {
        t_object ob;
        void *obex;
        t_atom_long width;
    };
    t_class *c = class_new("dt_dumped", nullptr, nullptr, sizeof(Thing), nullptr, 0);
    class_obexoffset_set(c, offsetof(Thing, obex));
    class_addattr(c, attr_offset_new("width", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, width)));
    // Despite its name, "defaultname" holds the default value itself, here the long 42. The same
    // 42 is expected from the singleton and from the "default" key of the dumped entry.
    class_attr_addattr_parse(c, "width", "defaultname", gensym("long"), 0, "42");
    class_attr_addattr_parse(c, "width", "label", gensym("symbol"), 0, "Width");
    class_register(gensym("nobox"), c);
    // The class's "defaultname" attribute became a default of the singleton.
    t_atom reg;
    ASSERT_EQ(defaults_getatom(d, gensym("dt_dumped"), gensym("width"), &reg), 0);
    EXPECT_EQ(atom_getlong(&reg), 42);
    object_method(d, gensym("dumpclass"), gensym("dt_dumped"), gensym("nobox"));
    t_dictionary *file = nullptr;
    short folder = 0;
    ASSERT_EQ(path_sysnameinpath("default-definitions", &folder), 0);
    ASSERT_EQ(dictionary_read("dt_dumped.zamdefines", folder, &file), 0) << posts.dump();
    t_object *arr = nullptr;
    ASSERT_EQ(dictionary_getatomarray(file, gensym("definitions"), &arr), 0);
    t_atom_long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(arr), &n, &av);
    // Has to stop the test on a mismatch, since av[0] is read next. The entry belongs to the file
    // dictionary, so it is read before that is freed and is not freed by itself.
    ASSERT_EQ(n, 1);
    t_object *e = av[0].a_w.w_obj;
    t_symbol *s = nullptr;
    dictionary_getsym(e, gensym("attr"), &s);
    EXPECT_EQ(s, gensym("width"));
    t_atom_long v = 0;
    dictionary_getlong(e, gensym("default"), &v);
    EXPECT_EQ(v, 42);
    object_free(file);
    // A dump that cannot be written whole leaves the file as it was, and
    // says so.
    {
        t_fsref ref;
        ASSERT_EQ(path_tofsref(folder, "dt_dumped.zamdefines", &ref), 0);
        const std::string sys = ref.fsr_name;
        const std::string kept = "{ \"definitions\" : [ ], \"kept\" : \"the file as it was\" }\n";
        // The temporary stream closes at the end of this statement, so the old contents are on
        // disk before the size limit begins.
        std::ofstream(sys, std::ios::binary | std::ios::trunc) << kept;
        posts.clear();
        {
            // The inner block ends the limit before the file is read back, and before the
            // dictionary_write further down, which has to succeed.
            FileSizeLimit limit(32);
            ASSERT_TRUE(limit.set());
            object_method(d, gensym("dumpclass"), gensym("dt_dumped"), gensym("nobox"));
        }
        EXPECT_TRUE(posts.contains("writing dt_dumped.zamdefines")) << posts.dump();
        EXPECT_EQ(slurp_file(sys), kept);
    }
    // The file reads back at start-up as a definition (under another
    // class name here, so that it is new to the singleton).
    t_dictionary *def = dictionary_new();
    t_object *one = dictionary_new();
    dictionary_appendsym(one, gensym("class"), gensym("dt_fromfile"));
    dictionary_appendsym(one, gensym("attr"), gensym("height"));
    dictionary_appendlong(one, gensym("default"), 7);
    // This entry has no "class". It sits next to a complete one in the same array, and the
    // complete one must still be defined at start-up.
    t_object *bad = dictionary_new();
    dictionary_appendsym(bad, gensym("attr"), gensym("noclass"));
    t_atom items[2];
    atom_setobj(items, one);
    atom_setobj(items + 1, bad);
    dictionary_appendatomarray(def, gensym("definitions"), reinterpret_cast<t_object *>(atomarray_new(2, items)));
    ASSERT_EQ(dictionary_write(def, "dt_fromfile.zamdefines", folder), 0);
    // The two entries and their array were handed to def by the append, so freeing def is enough.
    object_free(def);
    defaults_startup();
    t_atom got;
    ASSERT_EQ(defaults_getatom(d, gensym("dt_fromfile"), gensym("height"), &got), 0);
    EXPECT_EQ(atom_getlong(&got), 7);
}

TEST(Defaults, LoadskinRestoresASettingsFile) {
    const std::string root = config_home() + "/skinroot";
    ASSERT_EQ(system(("mkdir -p '" + root + "/default-settings'").c_str()), 0);
    ASSERT_EQ(path_addnamed(1, root.c_str(), 1), 0);
    short folder = 0;
    ASSERT_EQ(path_sysnameinpath("default-settings", &folder), 0);
    define_on_singleton("dt_skin", "size", "Size", "4");
    t_dictionary *file = dictionary_new();
    t_object *inner = dictionary_new();
    // A settings file uses the joined name, class "dt_skin" plus attribute "size", as its key. Its
    // 11 differs from the defined 4, so each step below shows which source the value came from.
    dictionary_appendlong(inner, gensym("dt_skin_size"), 11);
    dictionary_appenddictionary(file, gensym("defaults"), inner);
    ASSERT_EQ(dictionary_write(file, "dark.zamdefaults", folder), 0);
    object_free(file);
    t_object *d = defaults_getinstance();
    t_atom name;
    // The name is given without its extension; the file written above is "dark.zamdefaults".
    atom_setsym(&name, gensym("dark"));
    t_atom rv;
    object_method_typed(d, gensym("loadskin"), 1, &name, &rv);
    t_atom got;
    ASSERT_EQ(defaults_getatom(d, gensym("dt_skin"), gensym("size"), &got), 0);
    EXPECT_EQ(atom_getlong(&got), 11);
    // "defaultdefaults" brings every default back to its defined value.
    object_method_typed(d, gensym("defaultdefaults"), 0, nullptr, &rv);
    ASSERT_EQ(defaults_getatom(d, gensym("dt_skin"), gensym("size"), &got), 0);
    EXPECT_EQ(atom_getlong(&got), 4);
}

TEST(Defaults, ADamagedSavedFileLeavesTheDefinedValues) {
    define_on_singleton("dt_damaged", "n", "N", "6");
    short prefs = 0;
    // Asks for the folder to be created, because fopen below would fail if it did not exist yet.
    ASSERT_EQ(preferences_path("", 1, &prefs), 0);
    char abs[4096];
    ASSERT_EQ(path_topathname(prefs, "", abs), 0);
    char sys[4096];
    ASSERT_EQ(path_nameconform(abs, sys, PATH_STYLE_SLASH, PATH_KIND_BOOT), 0);
    FILE *f = fopen((std::string(sys) + "/defaults.zamdefaults").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The text breaks off inside the array, after the key and two values. A reader that kept what
    // it had parsed so far would change dt_damaged_n, so finding 6 afterwards shows that the
    // partial data was dropped.
    fputs("{\"defaults\": {\"dt_damaged_n\": [1, 2,", f);
    fclose(f);
    defaults_startup();
    t_atom got;
    ASSERT_EQ(defaults_getatom(defaults_getinstance(), gensym("dt_damaged"), gensym("n"), &got), 0);
    EXPECT_EQ(atom_getlong(&got), 6);
    // Removes the damaged file so that later calls of defaults_startup do not meet it.
    remove((std::string(sys) + "/defaults.zamdefaults").c_str());
}

TEST(Defaults, PatcherDefaultsWalkUpToTheGlobalLevel) {
    struct P {
        t_object ob;
        void *obex;
        t_object *parent;
    };
    static t_class *k = [] {
        t_class *c = class_new("dt_patcher", nullptr, nullptr, sizeof(P), nullptr, 0);
        class_obexoffset_set(c, offsetof(P, obex));
        // The walk upwards goes by the "parentpatcher" attribute, so the class must offer its
        // parent field under that name.
        class_addattr(c, attr_offset_new("parentpatcher", gensym("object"), 0, nullptr, nullptr, offsetof(P, parent)));
        class_register(gensym("nobox"), c);
        return c;
    }();
    auto *top = static_cast<P *>(object_alloc(k));
    auto *sub = static_cast<P *>(object_alloc(k));
    sub->parent = &top->ob;
    t_symbol *name = gensym("dt_pdef");
    t_atom v[3];
    for (int i = 0; i < 3; i++) atom_setlong(v + i, 10 + i);
    t_atom out[8];
    // n is the room in the array on the way in and the number of atoms on the way out, so it has
    // to be set again before each call.
    t_atom_long n = 8;
    EXPECT_EQ(patcher_getdefault(&sub->ob, name, &n, out), -1);
    // A null patcher stands for the global level, which is consulted when neither sub nor top has
    // the name.
    patcher_setdefault(nullptr, name, 1, v);
    n = 8;
    ASSERT_EQ(patcher_getdefault(&sub->ob, name, &n, out), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(atom_getlong(out), 10);
    // Setting the name on top hides the global value: sub now gets three atoms, 10, 11 and 12,
    // where it had one.
    patcher_setdefault(&top->ob, name, 3, v);
    n = 8;
    ASSERT_EQ(patcher_getdefault(&sub->ob, name, &n, out), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(atom_getlong(out + 2), 12);
    // A small array gets only what fits; the count says how many there are.
    t_atom small[2];
    // The -1 is a marker in the slot beyond the declared room of 1. It must survive the call,
    // while n still reports 3.
    atom_setlong(small + 1, -1);
    n = 1;
    ASSERT_EQ(patcher_getdefault(&sub->ob, name, &n, small), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(atom_getlong(small), 10);
    EXPECT_EQ(atom_getlong(small + 1), -1);
    // Removal looks at the given level alone and does not walk up, so sub gives -1 although its
    // parent has the name. Clearing both top and the global level leaves nothing for the final
    // lookup.
    EXPECT_EQ(patcher_removedefault(&sub->ob, name), -1);
    EXPECT_EQ(patcher_removedefault(&top->ob, name), 0);
    EXPECT_EQ(patcher_removedefault(nullptr, name), 0);
    n = 8;
    EXPECT_EQ(patcher_getdefault(&sub->ob, name, &n, out), -1);
    // sub goes first because it points to top.
    object_free(sub);
    object_free(top);
}

} // namespace
