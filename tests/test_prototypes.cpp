// Object prototypes and templates: scanning the class folders of
// "object-prototypes", which files are prototypes and which one wins a
// name, the lookups, saving into a new class folder, prototype files kept
// off the search path, and the menus, with this program standing in for
// the application shell.
#include "zam_test_support.h"

#include "search_test_support.h"
#include "atom_lists.h"

#include "core/files/prototypes_internal.h"
#include "zam/zam.h"

#include <algorithm>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

// ---- The application shell, as far as the menus need it. ----

namespace shell {

std::vector<std::string> texts;  // the items of the last data enumeration
int data_calls = 0, clear_calls = 0, path_calls = 0, watch_calls = 0;
t_symbol *enumarg = nullptr;
short path_folder = 0, watch_path = 0;
t_atom_long path_flags = 0, path_kinds = 0;
t_hashtab *path_table = nullptr;
t_atom_long next_id = 1, chosen = 0;
std::vector<t_atom_long> ids;  // the items of the last folder enumeration
t_object *selected = nullptr;

void reset() {
    texts.clear();
    ids.clear();
    data_calls = clear_calls = path_calls = watch_calls = 0;
    enumarg = nullptr;
    path_table = nullptr;
    selected = nullptr;
}

t_symbol *key(t_atom_long id) { return gensym(std::to_string(id).c_str()); }

} // namespace shell

extern "C" {

t_zam_err jmenu_enumerate_data(t_jmenu *, t_jcommand *, void *, t_jmenu_enumdatafn fn, void *data, t_hashtab *) {
    shell::data_calls++;
    shell::texts.clear();
    char text[JMENU_ENUMTEXT_SIZE];
    t_object *o = nullptr;
    for (t_atom_long i = 0; fn(i, data, text, &o); i++) shell::texts.push_back(text);
    return 0;
}

// Keeps a record of each file of the folder accepted by the kinds.
t_zam_err jmenu_enumerate_path(t_jmenu *, t_jcommand *, short path, t_atom_long flags, t_jmenu_enumfilterfn,
                               t_atom_long kinds, t_hashtab *table) {
    shell::path_calls++;
    shell::path_folder = path;
    shell::path_flags = flags;
    shell::path_kinds = kinds;
    shell::path_table = table;
    shell::ids.clear();
    t_fourcc types[TYPELIST_SIZE];
    short n = 0;
    typelist_make(types, kinds, &n);
    t_folderstate *f = path_openfolder(path);
    t_uint32 type = 0;
    char name[PATH_CHAR_MAX];
    while (f && path_foldernextfile(f, &type, name, 0)) {
        if (name[0] == '.' || !typelist_included(type, types, n)) continue;
        t_dictionary *rec = dictionary_new();
        dictionary_appendsym(rec, gensym("name"), gensym(name));
        dictionary_appendlong(rec, gensym("path"), path);
        shell::ids.push_back(shell::next_id);
        hashtab_store(table, shell::key(shell::next_id++), rec);
    }
    path_closefolder(f);
    return 0;
}

t_zam_err jmenu_enumerate_getfile(t_hashtab *table, t_atom_long id, t_fourcc *type, char *name, short *path,
                                  void **) {
    t_object *rec = nullptr;
    if (hashtab_lookup(table, shell::key(id), &rec)) return -1;
    t_symbol *s = nullptr;
    t_atom_long p = 0;
    dictionary_getsym(rec, gensym("name"), &s);
    dictionary_getlong(rec, gensym("path"), &p);
    strncpy_zero(name, s->s_name, PATH_CHAR_MAX);
    *path = static_cast<short>(p);
    *type = 0;
    return 0;
}

void jmenu_clearenums(t_jmenu *, t_jcommand *) { shell::clear_calls++; }

t_object *jcommand_watchpath(t_jcommand *, short path, t_atom_long) {
    shell::watch_calls++;
    shell::watch_path = path;
    return nullptr;
}

t_atom_long jcommand_getid(t_jcommand *) { return shell::chosen; }

void jcommand_setenumarg(t_jcommand *, t_symbol *arg) { shell::enumarg = arg; }

t_object *patcher_firstselectedobject(t_object *) { return shell::selected; }

} // extern "C"

namespace {

constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');

const char *kDictionary = "{ \"boxes\" : [ { \"box\" : { \"maxclass\" : \"newobj\", \"text\" : \"pt\" } } ] }";
const char *kMessages = "#XXX prototype 1 2;\n#XXX bang;\n";

// The prototype names of a class, in list order.
std::vector<std::string> list_of(t_symbol *classname) {
    std::vector<std::string> out;
    t_atom_long n = 0;
    t_atom *av = nullptr;
    short path = 0;
    if (prototype_getlist(classname, &path, &n, &av) != 0) return out;
    for (t_atom_long i = 0; i < n; i++) out.push_back(atom_getsym(av + i)->s_name);
    sysmem_freeptr(av);
    return out;
}

std::set<std::string> names_of(t_symbol *classname) {
    const std::vector<std::string> names = list_of(classname);
    return {names.begin(), names.end()};
}

bool is_folder(const std::string &sys) {
    struct stat st;
    return stat(sys.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A search-path folder holding "object-prototypes"; scan() adds it to the
// search list and reads the prototypes as start-up does.
class Prototypes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fileformat_add(gensym(".zamproto"), kJSON, 0, nullptr, nullptr); }
    void SetUp() override {
        tree.dir("object-prototypes");
        shell::reset();
    }
    void TearDown() override { path_removepath(tree.id()); }

    void scan() {
        ASSERT_EQ(path_addnamed(1, tree.sys().c_str(), 1), 0);
        zamproto::scan_prototypes();
    }
    void proto(const std::string &classname, const std::string &file, const std::string &text) {
        const std::string folder = "object-prototypes/" + classname;
        if (!is_folder(tree.sys(folder))) tree.dir(folder);
        tree.file(folder + "/" + file, text);
    }
    short class_folder(const std::string &classname) { return tree.id("object-prototypes/" + classname); }

    TempTree tree;
};

// ---- Which files are prototypes. ----

TEST_F(Prototypes, DictionaryFileWinsItsNameWhicheverComesFirst) {
    // Two class folders, the files made in opposite orders (so the folder
    // lists them in opposite orders on one file system or the other).
    proto("wins_a", "big.zamproto", kDictionary);
    proto("wins_a", "big", kMessages);
    proto("wins_b", "big", kMessages);
    proto("wins_b", "big.zamproto", kDictionary);
    scan();
    for (const char *c : {"wins_a", "wins_b"}) {
        SCOPED_TRACE(c);
        t_symbol *cls = gensym(c);
        EXPECT_EQ(prototype_count(cls), 1);
        EXPECT_EQ(list_of(cls), std::vector<std::string>{"big"});
        char file[PATH_CHAR_MAX] = "";
        short path = 0;
        ASSERT_EQ(prototype_pathlookup(cls, gensym("big"), file, &path), 0);
        EXPECT_STREQ(file, "big.zamproto");
        EXPECT_EQ(path, class_folder(c));
        t_dictionary *d = nullptr;
        ASSERT_EQ(prototype_getdictionary(cls, gensym("big"), &d), 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dictionary_hasentry(d, gensym("boxes")), 1);
        object_free(d);
    }
}

TEST_F(Prototypes, OnlyFilesOfPatcherTypesArePrototypes) {
    proto("mixed", "one.zamproto", kDictionary);
    proto("mixed", "two", kMessages);          // no suffix: typed by its text
    proto("mixed", "three.txt", kMessages);    // 'TEXT' by its suffix
    proto("mixed", "four.zamprotx", kMessages);  // a suffix of no type
    proto("mixed", "five", std::string("\x00\x01\x02\xff\xfe", 5));  // no suffix, not text
    tree.dir("object-prototypes/mixed/six");   // a folder inside a class folder
    scan();
    t_symbol *cls = gensym("mixed");
    EXPECT_EQ(names_of(cls), (std::set<std::string>{"one", "two", "three"}));
    EXPECT_EQ(prototype_count(cls), 3);
    EXPECT_EQ(prototype_contains(cls, gensym("three")), 1);
    EXPECT_EQ(prototype_contains(cls, gensym("three.txt")), 0);
    EXPECT_EQ(prototype_contains(cls, gensym("four")), 0);
    EXPECT_EQ(prototype_contains(cls, gensym("six")), 0);
    // Plain files directly in "object-prototypes" name no class.
    tree.file("object-prototypes/stray.zamproto", kDictionary);
    zamproto::scan_prototypes();
    EXPECT_EQ(prototype_count(gensym("stray.zamproto")), 0);
}

// ---- Lookups. ----

TEST_F(Prototypes, LookupsAnswerTheScannedFiles) {
    proto("look", "dict.zamproto", kDictionary);
    proto("look", "old", kMessages);
    proto("other", "elsewhere.zamproto", kDictionary);
    scan();
    t_symbol *look = gensym("look");

    short path = 0;
    t_atom_long n = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(prototype_getlist(look, &path, &n, &av), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(path, class_folder("look"));
    sysmem_freeptr(av);
    EXPECT_EQ(prototype_pathlookup(look, nullptr, nullptr, &path), 0);
    EXPECT_EQ(path, class_folder("look"));
    n = 5;
    av = reinterpret_cast<t_atom *>(&n);
    EXPECT_EQ(prototype_getlist(gensym("nosuchclass"), &path, &n, &av), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(av, nullptr);

    // A dictionary of a named class, of any class with no class given.
    t_dictionary *d = nullptr;
    ASSERT_EQ(prototype_getdictionary(nullptr, gensym("elsewhere"), &d), 0);
    ASSERT_NE(d, nullptr);
    object_free(d);
    EXPECT_EQ(prototype_getdictionary(look, gensym("elsewhere"), &d), -1);
    EXPECT_EQ(d, nullptr);
    // An older file has no dictionary, but reads as messages.
    EXPECT_EQ(prototype_getdictionary(look, gensym("old"), &d), -1);
    EXPECT_EQ(d, nullptr);
    void *b = nullptr;
    ASSERT_EQ(prototype_getbinbuf(look, gensym("old"), &b), 0);
    ASSERT_NE(b, nullptr);
    std::vector<t_atom> atoms = atomlists::binbuf_atoms(b);
    ASSERT_GE(atoms.size(), 4u);
    EXPECT_EQ(atom_getsym(&atoms[0]), gensym("#XXX"));
    EXPECT_EQ(atom_getsym(&atoms[1]), gensym("prototype"));
    EXPECT_EQ(atom_getlong(&atoms[2]), 1);
    freeobject(static_cast<t_object *>(b));
    struct Missing {
        t_symbol *cls, *name;
    };
    for (Missing m : {Missing{look, gensym("nonesuch")}, Missing{gensym("nosuchclass"), gensym("old")},
                      Missing{nullptr, gensym("old")}}) {
        b = &n;
        EXPECT_EQ(prototype_getbinbuf(m.cls, m.name, &b), -1);
        EXPECT_EQ(b, nullptr);
        char file[PATH_CHAR_MAX] = "untouched";
        EXPECT_EQ(prototype_pathlookup(m.cls, m.name, file, &path), -1);
        EXPECT_STREQ(file, "untouched");
    }
    EXPECT_EQ(prototype_getdictionary(nullptr, gensym("nonesuch"), &d), -1);
}

TEST_F(Prototypes, DamagedFilesGiveNothingAndChangeNothing) {
    proto("damaged", "broken.zamproto", "{ \"boxes\" : [ 1, ");
    proto("damaged", "array.zamproto", "[ 1, 2, 3 ]");
    proto("damaged", "empty.zamproto", "");
    scan();
    t_symbol *cls = gensym("damaged");
    ASSERT_EQ(prototype_count(cls), 3);
    for (const char *name : {"broken", "array", "empty"}) {
        SCOPED_TRACE(name);
        t_dictionary *d = nullptr;
        EXPECT_NE(prototype_getdictionary(cls, gensym(name), &d), 0);
        EXPECT_EQ(d, nullptr);
    }
    // A prototype whose file went away since the scan.
    ASSERT_EQ(unlink(tree.sys("object-prototypes/damaged/empty.zamproto").c_str()), 0);
    t_dictionary *d = nullptr;
    EXPECT_NE(prototype_getdictionary(cls, gensym("empty"), &d), 0);
    EXPECT_EQ(d, nullptr);
    void *b = nullptr;
    EXPECT_NE(prototype_getbinbuf(cls, gensym("empty"), &b), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(prototype_count(cls), 3);
}

// ---- Saving into a class folder. ----

TEST_F(Prototypes, UpdatelistMakesAMissingClassFolder) {
    scan();
    t_symbol *cls = gensym("savedclass");
    EXPECT_EQ(prototype_getpath(cls, 0), 0);
    prototype_updatelist(cls);
    EXPECT_TRUE(is_folder(tree.sys("object-prototypes/savedclass")));
    const short folder = prototype_getpath(cls, 0);
    EXPECT_EQ(folder, class_folder("savedclass"));
    EXPECT_EQ(prototype_count(cls), 0);
    short path = 0;
    EXPECT_EQ(prototype_pathlookup(cls, nullptr, nullptr, &path), 0);
    EXPECT_EQ(path, folder);
    t_atom_long n = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(prototype_getlist(cls, &path, &n, &av), -1);
    // A prototype saved there is found after the class is read again.
    tree.file("object-prototypes/savedclass/mine.zamproto", kDictionary);
    EXPECT_EQ(prototype_count(cls), 0);
    prototype_updatelist(cls);
    EXPECT_EQ(list_of(cls), std::vector<std::string>{"mine"});
    // Names that cannot be one folder inside "object-prototypes".
    for (const char *bad : {"a/b", "..", "."}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(prototype_getpath(gensym(bad), 1), 0);
        prototype_updatelist(gensym(bad));
        EXPECT_EQ(prototype_count(gensym(bad)), 0);
    }
    EXPECT_FALSE(is_folder(tree.sys("object-prototypes/a")));
}

// ---- Off the search path. ----

TEST_F(Prototypes, PrototypeFilesAreNotFoundByNameAfterTheScan) {
    proto("hidden", "findme.zamproto", kDictionary);
    ASSERT_EQ(path_addnamed(1, tree.sys().c_str(), 1), 0);
    char name[PATH_CHAR_MAX] = "findme.zamproto";
    short path = 0;
    t_fourcc type = 0;
    ASSERT_EQ(locatefile_extended(name, &path, &type, nullptr, 0), 0);  // before: an ordinary file
    zamproto::scan_prototypes();
    ASSERT_EQ(prototype_count(gensym("hidden")), 1);
    strcpy(name, "findme.zamproto");
    EXPECT_NE(locatefile_extended(name, &path, &type, nullptr, 0), 0);
    short found = 0;
    EXPECT_NE(nameinpath("object-prototypes", &found), 0);
    EXPECT_NE(nameinpath("hidden", &found), 0);
    // The folder that holds it changes and is read again: the prototype
    // folders stay off the list.
    tree.dir("later");
    ASSERT_TRUE(pump_until([] {
        short f = 0;
        return nameinpath("later", &f) == 0;
    }));
    EXPECT_NE(nameinpath("object-prototypes", &found), 0);
    EXPECT_NE(nameinpath("hidden", &found), 0);
    strcpy(name, "findme.zamproto");
    EXPECT_NE(locatefile_extended(name, &path, &type, nullptr, 0), 0);
}

// ---- Menus. ----

TEST_F(Prototypes, MenusListThePrototypesOfTheSelectedBoxsClass) {
    proto("menucls", "first.zamproto", kDictionary);
    proto("menucls", "second", kMessages);
    scan();
    t_symbol *cls = gensym("menucls");
    ASSERT_EQ(prototype_enumerate(cls, nullptr, nullptr), 0);
    EXPECT_EQ(shell::texts, list_of(cls));
    EXPECT_EQ(shell::texts.size(), 2u);
    shell::reset();
    EXPECT_EQ(prototype_enumerate(gensym("nosuchclass"), nullptr, nullptr), -1);
    EXPECT_EQ(shell::data_calls, 0);

    // The selected box's object names the class.
    t_class *c = class_new("menucls", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_register(gensym("nobox"), c);
    t_object *o = static_cast<t_object *>(object_alloc(c));
    t_object *patcher = o;  // any object: the stand-in patcher model answers the selection
    shell::selected = o;
    patcher_listprototypes(patcher, nullptr, nullptr);
    EXPECT_EQ(shell::enumarg, cls);
    EXPECT_EQ(shell::texts, list_of(cls));
    EXPECT_EQ(shell::clear_calls, 0);
    // Nothing selected: the items are cleared.
    shell::reset();
    patcher_listprototypes(patcher, nullptr, nullptr);
    EXPECT_EQ(shell::clear_calls, 1);
    EXPECT_EQ(shell::data_calls, 0);
    EXPECT_EQ(shell::enumarg, nullptr);
    object_free(o);
}

// The templates folder is looked for at the first fill, so this is the
// program's only test of it.
TEST(Templates, FillsMakeAnItemTableAndTheChosenItemsFileIsFound) {
    TempTree tree;
    tree.dir("templates");
    tree.dir("templates/more");
    tree.file("templates/song.zampat", "{ \"patcher\" : { } }");
    tree.file("templates/more/other.zampat", "{ \"patcher\" : { } }");
    ASSERT_EQ(path_addnamed(1, tree.sys().c_str(), 1), 0);
    shell::reset();
    templates_enumerate(nullptr, nullptr);
    ASSERT_EQ(shell::path_calls, 1);
    EXPECT_EQ(shell::path_folder, tree.id("templates"));
    EXPECT_EQ(shell::path_flags, 3);  // subfolders as submenus, suffixes removed
    EXPECT_EQ(shell::path_kinds, TYPELIST_PATCHERS);
    ASSERT_NE(shell::path_table, nullptr);
    EXPECT_EQ(shell::path_table, zamproto::templates_table());
    EXPECT_EQ(shell::watch_calls, 1);
    EXPECT_EQ(shell::watch_path, tree.id("templates"));
    ASSERT_EQ(shell::ids.size(), 1u);
    shell::chosen = shell::ids[0];
    EXPECT_EQ(templates_fromcmd(nullptr), 0);
    shell::chosen = 0;
    EXPECT_NE(templates_fromcmd(nullptr), 0);

    // A second fill replaces the table (the old items go) and does not
    // watch the folder again.
    const t_atom_long old_item = shell::ids[0];
    t_hashtab *first = shell::path_table;
    templates_enumerate(nullptr, nullptr);
    EXPECT_EQ(shell::path_calls, 2);
    EXPECT_NE(shell::path_table, first);
    EXPECT_EQ(shell::watch_calls, 1);
    shell::chosen = old_item;
    EXPECT_NE(templates_fromcmd(nullptr), 0);
    shell::chosen = shell::ids[0];
    EXPECT_EQ(templates_fromcmd(nullptr), 0);
    path_removepath(tree.id());
}

} // namespace
