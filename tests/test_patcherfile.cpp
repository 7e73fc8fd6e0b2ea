// The patcher file: hand-written files loaded through the loader become
// patchers with their settings and boxes, and saving writes them back byte
// for byte; the stacking order survives a round trip; placeholders for
// unknown classes; damaged files and wrong types load what they can and
// say so naming the file; a failed save keeps the old file; the palette
// query, the canonical order and the dependency list; plug-ins are loaded
// only from the search path.
#include "zam_test_support.h"
#include "temp_folder.h"
#include "file_size_limit.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "core/files/collectives/patcher_links.h"
#include "zam/zam.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef ZAM_TEST_PATCHERS
#error "ZAM_TEST_PATCHERS names the folder of the hand-written patcher files"
#endif

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Reads the file in binary mode, so the byte for byte comparisons see its line ends unchanged. A
// file that cannot be opened gives an empty string and no error, so a wrong name shows up as a
// text mismatch in the caller.
std::string slurp(const std::string &file) {
    std::ifstream f(file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// ---- Box classes of the tests. ----

// "pfbox": made with the patcher and the box dictionary (two atoms).
struct PfBox {
    // Has to stay the first member: the tests cast between the object pointer, t_jbox and PfBox,
    // which works only while all three start at the same address.
    t_jbox b;
};
// Also serves as the mark that setup_classes has run: once it is set, none of the classes is
// registered again.
t_class *s_pfbox = nullptr;
// "pfdictbox": a dictionary constructor (one atom, "#P" inside).
t_class *s_pfdictbox = nullptr;
// "pfnull": a class whose constructor makes nothing.
t_class *s_pfnull = nullptr;
// Counts the constructions that found a patcher under "#P" in their dictionary. It is never reset,
// so a test takes the value before and expects one more after.
t_atom_long s_dictbox_sawP = 0;

// Takes the patcher in argv[0] and the box dictionary in argv[1]. The count is tested first, so
// argv[1] is not read when it is not there. Any refusal returns null, and a box that jbox_new
// turns down is freed here, because the caller gets no pointer to it.
void *pfbox_new(t_symbol *, long argc, t_atom *argv) {
    if (argc < 2 || atom_gettype(argv + 1) != A_OBJ) return nullptr;
    auto *x = static_cast<PfBox *>(object_alloc(s_pfbox));
    if (jbox_new(&x->b, JBOX_FLAG_DRAWFIRSTIN, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    for (int i = 0; i < 2; i++) outlet_new(x, nullptr);
    inlet_new(x, nullptr);
    return x;
}

// Expects exactly one atom, the dictionary, and looks up "#P" before doing anything else, since
// the entry is there only while the constructor runs. The same single atom then goes on to
// jbox_new, so the patcher reaches the box through the dictionary and not as an argument of its
// own.
void *pfdictbox_new(t_symbol *, long argc, t_atom *argv) {
    if (argc != 1 || atom_gettype(argv) != A_OBJ) return nullptr;
    auto *d = static_cast<t_object *>(atom_getobj(argv));
    t_object *p = nullptr;
    if (dictionary_getobject(d, S("#P"), &p) == 0 && p) s_dictbox_sawP++;
    auto *x = static_cast<PfBox *>(object_alloc(s_pfdictbox));
    if (jbox_new(&x->b, JBOX_FLAG_DRAWFIRSTIN, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void *pfnull_new(t_symbol *, long, t_atom *) { return nullptr; }

// "pfplain": a class of the "box" namespace whose objects are no patcher
// boxes (objects of that kind live inside an object box).
t_class *s_pfplain = nullptr;
// Objects of "pfplain" now alive: pfplain_new adds one for each object it really allocated and
// pfplain_free takes one off. An object that was made and then thrown away leaves the count where
// it was, which is how a test sees that it was freed.
int s_plain_alive = 0;
void *pfplain_new(t_symbol *, long, t_atom *) {
    auto *x = static_cast<t_object *>(object_alloc(s_pfplain));
    if (x) s_plain_alive++;
    return x;
}
void *pfplain_free(t_object *) {
    s_plain_alive--;
    return nullptr;
}

void *pfbox_free(PfBox *x) {
    jbox_free(&x->b);
    return nullptr;
}

// Registers a class in the "box" namespace whose objects have the size of PfBox and are freed by
// pfbox_free, so each constructor passed in must allocate that layout. The flags are added with
// "or" after jbox_initclass, which keeps the ones already set on the class.
t_class *boxclass(const char *name, method mnew, long flags) {
    t_class *c = class_new(name, mnew, as_method(pfbox_free), sizeof(PfBox), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    c->c_flags |= flags;
    class_register(S("box"), c);
    return c;
}

// Runs before every test but registers the classes only once per process. A class added here has
// to come after the early return, or it would be registered again for each test.
void setup_classes() {
    if (s_pfbox) return;
    s_pfbox = boxclass("pfbox", as_method(pfbox_new), CLASS_FLAG_BOX);
    // The new-dictionary flag goes with a constructor that takes one atom. Giving it to pfbox_new,
    // which wants two, would make every such box fail to construct.
    s_pfdictbox = boxclass("pfDictBox", as_method(pfdictbox_new), CLASS_FLAG_BOX | CLASS_FLAG_NEWDICTIONARY);
    s_pfnull = boxclass("pfnull", as_method(pfnull_new), CLASS_FLAG_BOX);
    // This class gets neither jbox_initclass nor the box flag, although it is registered beside
    // the real boxes. A lookup by name therefore finds it, while the object it makes cannot be
    // used as a patcher box.
    s_pfplain = class_new("pfplain", as_method(pfplain_new), as_method(pfplain_free), sizeof(t_object), nullptr, A_GIMME, 0);
    class_register(S("box"), s_pfplain);
}

// ---- Helpers. ----

t_jpatcher *J(t_object *p) { return reinterpret_cast<t_jpatcher *>(p); }

// The order of the tests matters: the atom's type is checked before its pointer is read, and the
// pointer before the object is asked for its class. An atom of another type or a null object
// simply gives false.
bool isdictionary_atom(const t_atom *a) {
    return atom_gettype(a) == A_OBJ && atom_getobj(a) &&
           object_classname(static_cast<t_object *>(atom_getobj(a))) == gensym("dictionary");
}

// Walks the box list from index 0, the back-most box, to the front. Each box must have an id,
// since its symbol is read without a check.
std::vector<std::string> ids_back_to_front(t_object *p) {
    std::vector<std::string> out;
    t_linklist *l = jpatcher_getboxlist(p);
    for (t_atom_long i = 0; i < linklist_getsize(l); i++)
        out.push_back(jbox_get_id(static_cast<t_object *>(linklist_getindex(l, i)))->s_name);
    return out;
}

// Copies the text into a string before the writer is freed, so the result does not depend on the
// writer's handle. A writer that gives no handle yields an empty string.
std::string json_of(t_object *d) {
    t_object *w = jsonwriter_new();
    EXPECT_EQ(jsonwriter_writedictionary(w, d), 0);
    char **h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = h ? *h : "";
    object_free(w);
    return s;
}

// Collects the patcher into a fresh dictionary and writes that out, without touching the disk.
// LoadSaveLoadKeepsTheStackingOrderAndEveryEntry compares this text with a file from
// jpatcher_saveto, so the two ways of saving have to agree.
std::string saved_text(t_object *p) {
    t_object *d = dictionary_new();
    EXPECT_EQ(jpatcher_appendtodictionary(p, d), 0);
    std::string s = json_of(d);
    object_free(d);
    return s;
}

// The application version as the writer puts it.
std::string appversion_block() {
    // The version is kept in the low 16 bits, one hexadecimal digit for each part. A value of
    // 0x0512, for example, gives major 5 (v >> 8), minor 1 (v >> 4) and revision 2. The masks with
    // 15 drop anything above one digit.
    const unsigned v = static_cast<unsigned short>(zamversion());
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "\t\t\"appversion\" : \t\t{\n\t\t\t\"major\" : %u,\n\t\t\t\"minor\" : %u,\n\t\t\t\"revision\" : %u\n"
                  "\t\t}\n,\n",
                  (v >> 8) & 15, (v >> 4) & 15, v & 15);
    return buf;
}

// The hand-written file's text with its "appversion" block replaced by
// this program's.
std::string with_this_version(std::string text) {
    // Cuts from the tabs before the key to just after the ",\n" that follows the first closing
    // brace. The replacement ends in the same two characters, which is why the rest is taken from
    // b + 2. The first brace ends the block only while the block holds no object of its own. A
    // text without such a block comes back unchanged.
    const size_t a = text.find("\t\t\"appversion\"");
    const size_t b = text.find(",\n", text.find("}", a));
    if (a == std::string::npos || b == std::string::npos) return text;
    return text.substr(0, a) + appversion_block() + text.substr(b + 2);
}

// Keeps what each test needs: the folder of the hand-written files and the list of patchers to
// free. Patchers made through load or fromtext belong to the fixture, so a test must not free them
// itself; a patcher got in another way has to be added to "made" by hand.
class PatcherFile : public ::testing::Test {
protected:
    void SetUp() override {
        setup_classes();
        loadbang_clearqueue();
        // The folder's full name is turned into the short path number that the loader takes.
        t_fsref ref;
        std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", ZAM_TEST_PATCHERS);
        data = path_fromfsref(&ref);
        // Folder numbers are expected to be negative here. The check also rules out 0, which load
        // takes to mean that no folder was given.
        ASSERT_LT(data, 0);
    }
    void TearDown() override {
        for (t_object *p : made) object_free(p);
        loadbang_clearqueue();
    }
    // A path of 0 stands for the folder of the hand-written files; any other value, such as that
    // of a TempFolder, is used as it is. A null result is returned but not recorded, so tests of
    // damaged files can call this without cleaning up.
    t_object *load(const char *name, short path = 0) {
        auto *p = static_cast<t_object *>(jpatcher_load(name, path ? path : data, 0, nullptr));
        if (p) made.push_back(p);
        return p;
    }
    t_object *fromtext(const std::string &text) {
        auto *p = static_cast<t_object *>(jpatcher_load_frombuffer("pasted.zampat", 0, text.c_str(),
                                                                    static_cast<t_atom_long>(text.size()), 0, nullptr));
        if (p) made.push_back(p);
        return p;
    }
    // The box "newobject" makes in p from the box definition def (the
    // text of dictionary_sprintf), wrapped under "box"; null when none.
    static t_jbox *newbox(t_object *p, const std::string &def) {
        // The definition is passed as an argument to "%s" and not as the format, so a percent sign
        // in it stays plain text. The entry owns the box dictionary appended to it, and freeing
        // the entry frees both. The result atom starts as a null object, so a refused box is seen
        // as null. A box that is made stays with the patcher and is not the caller's to free.
        t_object *entry = dictionary_new();
        dictionary_appenddictionary(entry, S("box"), dictionary_sprintf("%s", def.c_str()));
        t_atom a, rv;
        atom_setobj(&a, entry);
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(p, S("newobject"), 1, &a, &rv);
        object_free(entry);
        return static_cast<t_jbox *>(atom_getobj(&rv));
    }
    short data = 0;
    std::vector<t_object *> made;
};

} // namespace

// ---- The writer's text, byte for byte. ----

TEST_F(PatcherFile, SavingAHandWrittenFileWritesItsTextBack) {
    t_object *p = load("settings.zampat");
    ASSERT_NE(p, nullptr);
    // The file on disk must already be in the writer's own layout, down to tabs and number
    // formats, because only its version block is adjusted before the comparison.
    const std::string file = slurp(std::string(ZAM_TEST_PATCHERS) + "/settings.zampat");
    EXPECT_EQ(saved_text(p), with_this_version(file));
}

TEST_F(PatcherFile, SettingsAreReadIntoThePatcher) {
    t_object *p = load("settings.zampat");
    ASSERT_NE(p, nullptr);
    t_jpatcher *x = J(p);
    EXPECT_EQ(x->defrect.x, 34);
    EXPECT_EQ(x->defrect.width, 640);
    EXPECT_EQ(x->bgcolor.green, 0.25);
    EXPECT_EQ(x->openinpresentation, 1);
    EXPECT_EQ(x->gridonopen, 1);
    // Symbols are compared by pointer, here and in the other tests. This works because gensym
    // gives the same symbol each time it is asked for the same name.
    EXPECT_EQ(x->default_fontname, S("Arial"));
    EXPECT_EQ(x->title, S("Main"));
    EXPECT_EQ(x->globalpatchername, S("mixer"));
    EXPECT_EQ(x->filename, S("settings.zampat"));
    EXPECT_EQ(x->path, data);
    EXPECT_EQ(x->fileversion, 1);
    ASSERT_NE(x->dependencies, nullptr);
    EXPECT_EQ(linklist_getsize(x->dependencies), 2);
    // Index 1 is the second dependency, so this also shows that the list keeps the entries in the
    // order of the file.
    auto *dep = static_cast<jpatcher_dependencyentry *>(linklist_getindex(x->dependencies, 1));
    EXPECT_EQ(dep->name, S("lib.txt"));
    EXPECT_EQ(dep->type, ZAM_FOURCC('T', 'E', 'X', 'T'));
    t_object *back = jpatcher_getnamedbox(p, S("back"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(jbox_get_id(back), S("obj-1"));
    EXPECT_EQ(reinterpret_cast<t_jbox *>(back)->b_patching_rect.x, 10);
}

// A file written front-most box first becomes the box list back-most
// first, and a save and a second load keep both the order and the text.
TEST_F(PatcherFile, LoadSaveLoadKeepsTheStackingOrderAndEveryEntry) {
    t_object *p = load("settings.zampat");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ids_back_to_front(p), (std::vector<std::string>{"obj-1", "obj-2", "obj-3"}));
    TempFolder tmp("zam_patcherfile");
    ASSERT_EQ(jpatcher_saveto(p, "again.zampat", tmp.path()), 0);
    // Loaded while the first patcher is still open, and with the temporary folder passed
    // explicitly, because the default would be the folder of the hand-written files.
    t_object *q = load("again.zampat", tmp.path());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(ids_back_to_front(q), ids_back_to_front(p));
    const std::string first = saved_text(p);
    // Both are open at once, so the second takes the next free global name.
    std::string second = saved_text(q);
    const std::string renamed = "\"globalpatchername\" : \"mixer[1]\"";
    // The changed name is the one expected difference. It is looked for and asserted before being
    // put back, so that a second patcher with any other name fails here with its text shown, and
    // not later as a plain mismatch.
    const size_t at = second.find(renamed);
    ASSERT_NE(at, std::string::npos) << second;
    second.replace(at, renamed.size(), "\"globalpatchername\" : \"mixer\"");
    EXPECT_EQ(first, second);
    EXPECT_EQ(slurp(tmp.sys("again.zampat")), first);
}

TEST_F(PatcherFile, SavingADefaultLeavesOutBoxesAndCords) {
    t_object *p = load("settings.zampat");
    ASSERT_NE(p, nullptr);
    // Set directly in the structure, as nothing in a file asks for it. The title is checked as
    // well, so that leaving out too much would also be noticed.
    J(p)->savingdefault = 1;
    const std::string text = saved_text(p);
    EXPECT_EQ(text.find("\"boxes\""), std::string::npos);
    EXPECT_EQ(text.find("\"lines\""), std::string::npos);
    EXPECT_NE(text.find("\"title\" : \"Main\""), std::string::npos);
}

TEST_F(PatcherFile, EmptySettingsAndNoDependenciesAreNotWritten) {
    t_object *p = fromtext("{ \"patcher\" : { \"fileversion\" : 1 } }");
    ASSERT_NE(p, nullptr);
    const std::string text = saved_text(p);
    for (const char *key : {"\"dependencies\"", "\"globalpatchername\"", "\"defaultfocusbox\"", "\"title\"",
                            "\"visible\"", "\"parameters\""})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    // Settings in the writer's order.
    const char *order[] = {"fileversion", "appversion", "rect", "bglocked", "defrect", "openrect",
                           "openinpresentation", "default_fontsize", "default_fontface", "default_fontname",
                           "gridonopen", "gridsize", "gridsnaponopen", "toolbarvisible", "boxanimatetime",
                           "imprint", "enablehscroll", "enablevscroll", "devicewidth", "boxes", "lines"};
    size_t at = 0;
    for (const char *key : order) {
        // Each search starts where the last key was found, so a key that is present but too early
        // counts as missing. The quotes and the colon are part of the search: "rect" is then not
        // found inside "defrect", nor in a string value.
        const size_t found = text.find(std::string("\"") + key + "\" :", at);
        ASSERT_NE(found, std::string::npos) << key << " after position " << at << "\n" << text;
        at = found;
    }
}

// ---- Reading the settings. ----

TEST_F(PatcherFile, OpenRectReplacesOnlyNonZeroPairs) {
    struct Case {
        const char *openrect;
        t_rect expect;
    } cases[] = {
        {"[ 0, 0, 800, 600 ]", {34, 79, 800, 600}},
        {"[ 50, 0, 0, 0 ]", {34, 79, 640, 480}},
        {"[ 50, 60, 0, 0 ]", {50, 60, 640, 480}},
    };
    // The position and the size are judged as two separate pairs, and a pair counts only if both
    // of its numbers are non-zero. With 0, 0, 800, 600 the position stays 34, 79 and the size
    // becomes 800 by 600. With 50, 0, 0, 0 nothing changes, since the zero spoils the first pair.
    // With 50, 60, 0, 0 only the position moves.
    for (const Case &c : cases) {
        t_object *p = fromtext(std::string("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 34, 79, 640, 480 ], "
                                           "\"openrect\" : ") +
                               c.openrect + " } }");
        ASSERT_NE(p, nullptr) << c.openrect;
        const t_rect r = J(p)->defrect;
        EXPECT_EQ(r.x, c.expect.x) << c.openrect;
        EXPECT_EQ(r.y, c.expect.y) << c.openrect;
        EXPECT_EQ(r.width, c.expect.width) << c.openrect;
        EXPECT_EQ(r.height, c.expect.height) << c.openrect;
    }
}

TEST_F(PatcherFile, GridSizeIsReadAsFloatsOnlyWithTwoValues) {
    t_object *p = fromtext("{ \"patcher\" : { \"gridsize\" : [ 10.1, 10.1 ] } }");
    ASSERT_NE(p, nullptr);
    // The value passes through a float on its way into a double field, so 10.1 arrives as
    // 10.100000381469727. Comparing with the plain double 10.1 would fail.
    EXPECT_EQ(J(p)->gridsize[0], static_cast<double>(10.1f));
    EXPECT_EQ(J(p)->gridsize[0], 10.100000381469727);
    t_object *q = fromtext("{ \"patcher\" : { \"gridsize\" : [ 20, 20, 20 ] } }");
    ASSERT_NE(q, nullptr);
    // Three values are not a grid size, so the entry is passed over as a whole and the default of
    // 15 stays; the first two numbers are not taken.
    EXPECT_EQ(J(q)->gridsize[0], 15);
}

TEST_F(PatcherFile, OldFilesRescaleTheDefaultFontSize) {
    t_object *p = fromtext("{ \"patcher\" : { \"default_fontname\" : \"DejaVu Sans\", \"default_fontsize\" : 9 } }");
    ASSERT_NE(p, nullptr);
    // The expected size is worked out from the font itself, because the ratio depends on the font
    // installed. With a ratio of 1.2, for example, 9 would become 9 * 1.3333 / 1.2, about 10.
    t_jfont *f = jfont_create("DejaVu Sans", 0, 0, 9);
    ASSERT_NE(f, nullptr);
    const double ratio = jfont_get_heighttocharheightratio(f);
    jfont_destroy(f);
    ASSERT_GT(ratio, 0);
    EXPECT_DOUBLE_EQ(J(p)->default_fontsize, 9 * 1.333333333333 / ratio);
    t_object *q = fromtext("{ \"patcher\" : { \"fileversion\" : 1, \"default_fontname\" : \"DejaVu Sans\", "
                           "\"default_fontsize\" : 9 } }");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(J(q)->default_fontsize, 9);
    EXPECT_EQ(J(q)->fileversion, 1);
}

// The boxes of a file without "fileversion" are made while the patcher's
// version is 0, so their font sizes are rescaled too; the patcher ends at
// version 1 either way.
TEST_F(PatcherFile, OldFilesRescaleTheFontSizesOfTheirBoxes) {
    const char *box = "\"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : "
                      "\"+ 1\", \"fontname\" : \"DejaVu Sans\", \"fontsize\" : 9, \"patching_rect\" : [ 10, 10, "
                      "50, 20 ] } } ]";
    struct Case {
        const char *version;
        bool rescaled;
    } cases[] = {{"", true}, {"\"fileversion\" : 0, ", true}, {"\"fileversion\" : 1, ", false}};
    for (const Case &c : cases) {
        t_object *p = fromtext(std::string("{ \"patcher\" : { ") + c.version + box + " } }");
        ASSERT_NE(p, nullptr) << c.version;
        t_object *b = jpatcher_getboxfromid(p, S("obj-1"));
        ASSERT_NE(b, nullptr) << c.version;
        EXPECT_EQ(J(p)->fileversion, 1) << c.version;
        // The ratio is measured on the font the box ended up with, read back from the box, so that
        // the expected size and the box refer to the same font.
        t_symbol *name = jbox_get_fontname(b);
        ASSERT_NE(name, nullptr);
        t_jfont *f = jfont_create(name->s_name, 0, 0, 9);
        ASSERT_NE(f, nullptr);
        const double ratio = jfont_get_heighttocharheightratio(f);
        jfont_destroy(f);
        ASSERT_GT(ratio, 0);
        // At exactly this ratio the rescaling would multiply by 1, and rescaled and untouched
        // boxes would both have size 9. The test could then no longer tell its cases apart, so it
        // stops here.
        ASSERT_NE(ratio, 1.333333333333);
        if (c.rescaled) EXPECT_NEAR(jbox_get_fontsize(b), 9 * 1.333333333333 / ratio, 1e-6) << c.version;
        else EXPECT_EQ(jbox_get_fontsize(b), 9) << c.version;
    }
}

// Saving into a handle gives the very text the file writer writes, which
// reads back as the same patcher; a null patcher gives no handle.
TEST_F(PatcherFile, SavingIntoAHandleGivesTheFileText) {
    t_object *p = fromtext("{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ { \"box\" : { \"zamclass\" : "
                           "\"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", \"patching_rect\" : [ 10, 10, 50, 20 ] "
                           "} } ] } }");
    ASSERT_NE(p, nullptr);
    t_handle h = nullptr;
    ASSERT_EQ(jpatcher_savetohandle(p, &h), 0);
    ASSERT_NE(h, nullptr);
    // The length comes from the handle's size and not from a search for an ending zero, so any
    // stray byte counted in the handle would show up in the comparison with the file.
    const std::string text(*h, static_cast<size_t>(sysmem_handlesize(h)));
    sysmem_freehandle(h);

    TempFolder folder("zam_savetohandle");
    ASSERT_EQ(jpatcher_saveto(p, "saved.zampat", folder.path()), 0);
    std::ifstream in(folder.sys("saved.zampat"), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, written);

    t_object *back = fromtext(text);
    ASSERT_NE(back, nullptr);
    t_object *b = jpatcher_getboxfromid(back, S("obj-1"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(object_classname(b), S("newobj"));

    char *junk = nullptr;
    // The handle is pointed at something non-null first. Only then does the null found after the
    // call prove that a failing save resets the caller's handle, and does not merely leave it
    // alone.
    h = &junk;
    EXPECT_EQ(jpatcher_savetohandle(nullptr, &h), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(jpatcher_savetohandle(p, nullptr), -1);
}

// Building a collective from a real patcher puts the patcher in as the
// collective's main entry, opened when the collective loads.
TEST_F(PatcherFile, ACollectiveBuiltFromAPatcherHoldsItAsItsMainEntry) {
    t_object *p = fromtext("{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ { \"box\" : { \"zamclass\" : "
                           "\"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", \"patching_rect\" : [ 10, 10, 50, 20 ] "
                           "} } ] } }");
    ASSERT_NE(p, nullptr);
    TempFolder folder("zam_buildcollective");
    t_dependencylist *list = dependencylist_new(p);
    ASSERT_NE(list, nullptr);
    t_xpcoll *w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("built.zxf", folder.path(), &w), 0);
    {
        // The build step gives no result to test, so a failure to store the patcher can only be
        // seen in what was posted. The capture covers just this call.
        PostCapture posts;
        dependencylist_buildcollective(list, w, 0);
        EXPECT_FALSE(posts.has("buildcollective: can't save the patcher into the collective", 1)) << posts.dump();
    }
    // The collective has to be ended before it is opened for reading. The writer object and the
    // dependency list are separate things, and each is freed by the caller.
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    object_free(w);
    dependencylist_free(list);
    t_xpcoll *x = xpcoll_open("built.zxf", folder.path(), ZAM_FOURCC('z', 'x', '@', 'c'), 0, 0, nullptr);
    ASSERT_NE(x, nullptr);
    // A null name asks for the main entry. The flags are compared as a whole below, so an extra
    // flag would fail the test as well as a missing one.
    t_xpcentry *main = xpcoll_getnamedentry(x, nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(xpcentry_getflags(main), XPCENTRY_FLAG_MAIN | XPCENTRY_FLAG_OPENONLOAD);
    object_free(x);
}

TEST_F(PatcherFile, NameThatIsNotASymbolBecomesEmpty) {
    t_object *p = fromtext("{ \"patcher\" : { \"name\" : 12 } }");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(J(p)->name, S(""));
    t_object *q = fromtext("{ \"patcher\" : { \"name\" : \"mine\" } }");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(J(q)->name, S("mine"));
}

// ---- Boxes. ----

TEST_F(PatcherFile, ClassNamesAreFoundWithoutRegardToCase) {
    t_object *p = fromtext("{ \"patcher\" : { \"boxes\" : [ { \"box\" : { \"zamclass\" : \"PFBOX\", \"id\" : \"obj-4\" } } "
                           "] } }");
    ASSERT_NE(p, nullptr);
    t_object *b = jpatcher_getboxfromid(p, S("obj-4"));
    ASSERT_NE(b, nullptr);
    // The class answers with the name it was registered under and not with the spelling in the
    // file.
    EXPECT_EQ(object_classname(b), S("pfbox"));
}

// A dictionary constructor sees "#P"; the (cached) box dictionary is left
// as it was, with the values from before "#" replacement back in place.
TEST_F(PatcherFile, DictionaryConstructorsSeeThePatcherAndLeaveTheDictionaryAsItWas) {
    t_object *p = fromtext("{ \"patcher\" : { } }");
    ASSERT_NE(p, nullptr);
    t_object *bd = dictionary_sprintf("@zamclass pfDictBox @id obj-7 @text \"value 5\"");
    ASSERT_NE(bd, nullptr);
    // Holds the text as it was before "#1" was filled in. The box is made with "value 5", and
    // afterwards the dictionary reads "value #1" again, with this helper entry removed. A cached
    // dictionary could otherwise not serve for a second box with other arguments.
    t_object *ra = dictionary_new();
    dictionary_appendsym(ra, S("text"), S("value #1"));
    dictionary_appenddictionary(bd, S("replaced_args"), ra);
    const t_atom_long before = s_dictbox_sawP;
    t_atom a, rv;
    atom_setobj(&a, bd);
    EXPECT_EQ(jpatcher_newobject(p, S("newobject"), 1, &a, &rv), 0);
    EXPECT_EQ(s_dictbox_sawP, before + 1);
    ASSERT_NE(atom_getobj(&rv), nullptr);
    EXPECT_EQ(jbox_get_id(static_cast<t_object *>(atom_getobj(&rv))), S("obj-7"));
    EXPECT_FALSE(dictionary_hasentry(bd, S("#P")));
    EXPECT_FALSE(dictionary_hasentry(bd, S("replaced_args")));
    t_symbol *text = nullptr;
    EXPECT_EQ(dictionary_getsym(bd, S("text"), &text), 0);
    EXPECT_EQ(text, S("value #1"));
    // Making a box does not take over the dictionary, so it is still the caller's. This also frees
    // the dictionary appended as "replaced_args", if it were still inside.
    object_free(bd);
}

TEST_F(PatcherFile, NewObjectByMessageAndWithoutAClassName) {
    t_object *p = fromtext("{ \"patcher\" : { } }");
    ASSERT_NE(p, nullptr);
    t_object *entry = dictionary_new();
    t_object *bd = dictionary_new();
    dictionary_appendsym(bd, S("zamclass"), S("pfbox"));
    dictionary_appenddictionary(entry, S("box"), bd);
    t_atom a, rv;
    atom_setobj(&a, entry);
    EXPECT_EQ(object_method_typed(p, S("newobject"), 1, &a, &rv), 0);
    t_object *box = static_cast<t_object *>(atom_getobj(&rv));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(J(p)->newestbox, box);
    EXPECT_EQ(jpatcher_getboxcount(p), 1);
    // The entry holds this very dictionary and not a copy, so removing the key here changes what
    // the next call sees. The atom for the result still holds the first box at this point; the
    // null checked below shows that a refused call clears it.
    dictionary_deleteentry(bd, S("zamclass"));
    EXPECT_NE(jpatcher_newobject(p, S("newobject"), 1, &a, &rv), 0);
    EXPECT_EQ(atom_getobj(&rv), nullptr);
    EXPECT_EQ(jpatcher_getboxcount(p), 1);
    object_free(entry);
}

// An unknown class and a constructor that fails both give a placeholder
// that keeps the box's entries, sits at the saved rectangle (or at
// "patching_position", 100 by 20), says so on the console, and is saved
// under the class it stands for.
TEST_F(PatcherFile, UnknownClassesBecomePlaceholdersThatSaveTheirEntries) {
    PostCapture posts;
    t_object *p = load("unknown.zampat");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(posts.has("pfnosuchclass: no such object", 1)) << posts.dump();
    EXPECT_TRUE(posts.has("pfnull: no such object", 1)) << posts.dump();
    struct Case {
        const char *id;
        t_rect rect;
    } cases[] = {{"obj-1", {30, 40, 100, 20}}, {"obj-2", {5, 6, 70, 22}}};
    // The first box was saved with only a position, so it gets 30, 40 and the standard 100 by 20.
    // The second has a full rectangle and keeps its own size of 70 by 22.
    for (const Case &c : cases) {
        t_object *b = jpatcher_getboxfromid(p, S(c.id));
        ASSERT_NE(b, nullptr) << c.id;
        EXPECT_EQ(object_classname(b), S("juibogus")) << c.id;
        EXPECT_EQ(jbox_get_bogus(b), 1) << c.id;
        const t_rect r = reinterpret_cast<t_jbox *>(b)->b_patching_rect;
        EXPECT_EQ(r.x, c.rect.x) << c.id;
        EXPECT_EQ(r.y, c.rect.y) << c.id;
        EXPECT_EQ(r.width, c.rect.width) << c.id;
        EXPECT_EQ(r.height, c.rect.height) << c.id;
    }
    const std::string text = saved_text(p);
    // The saved entries come back in their old order, with the rectangle added at the end because
    // this box had none. The key "realclass" must not appear in the text at all, which is checked
    // further down.
    EXPECT_NE(text.find("\"zamclass\" : \"pfnosuchclass\",\n\t\t\t\t\t\"id\" : \"obj-1\",\n\t\t\t\t\t\"patching_position\" "
                        ": [ 30.0, 40.0 ],\n\t\t\t\t\t\"custom\" : [ 1, \"two\", 3.5 ],\n\t\t\t\t\t\"patching_rect\" "
                        ": [ 30.0, 40.0, 100.0, 20.0 ]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"zamclass\" : \"pfnull\""), std::string::npos) << text;
    EXPECT_EQ(text.find("realclass"), std::string::npos) << text;
    // The placeholder grows outlets and inlets for the cords that name them.
    t_object *b = jpatcher_getboxfromid(p, S("obj-1"));
    // Asking for outlet 2 also makes the ones before it, so the box ends with three. Inlet 0 is
    // the box itself and needs nothing made, while a higher inlet gives an object of its own.
    EXPECT_NE(jbogus_makeoutlet(b, 2), nullptr);
    EXPECT_EQ(outlet_count(b), 3);
    EXPECT_EQ(jbogus_makeinlet(b, 0), b);
    EXPECT_NE(jbogus_makeinlet(b, 3), nullptr);
    EXPECT_EQ(jbogus_makeoutlet(jpatcher_getboxfromid(p, S("obj-3")), 0), nullptr);
}

// An object of the "box" namespace that is no patcher box is freed and a
// placeholder keeps its entries and place, also when pasted at an offset.
TEST_F(PatcherFile, AClassThatMakesNoBoxGivesAPlaceholder) {
    const int alive = s_plain_alive;
    t_object *p = fromtext("{ \"patcher\" : { \"boxes\" : [ { \"box\" : { \"zamclass\" : \"pfplain\", \"id\" : "
                           "\"obj-1\", \"patching_rect\" : [ 30, 40, 60, 20 ] } } ] } }");
    ASSERT_NE(p, nullptr);
    t_object *b = jpatcher_getboxfromid(p, S("obj-1"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(object_classname(b), S("juibogus"));
    EXPECT_EQ(jbox_get_bogus(b), 1);
    EXPECT_EQ(reinterpret_cast<t_jbox *>(b)->b_patching_rect.x, 30);
    // The object was made and freed again within the load, so the count is back at its starting
    // value while the placeholder stands in its place.
    EXPECT_EQ(s_plain_alive, alive);
    t_object *d = fromtext("{ \"patcher\" : { } }");
    ASSERT_NE(d, nullptr);
    // Has to be set before the box is made. The placeholder then goes to 1 + 15 = 16, the same as
    // a real box would.
    jpatcher_setoffset(d, 15, 15);
    t_jbox *made = newbox(d, "@zamclass pfplain @patching_rect 1 2 60 20");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(object_classname(made), S("juibogus"));
    EXPECT_EQ(made->b_patching_rect.x, 16);
    EXPECT_EQ(s_plain_alive, alive);
}

// The paste offset moves a new box's patching rectangle, and its
// presentation rectangle only when that has a size.
TEST_F(PatcherFile, APasteOffsetMovesBothRectanglesOfANewBox) {
    t_object *p = fromtext("{ \"patcher\" : { } }");
    ASSERT_NE(p, nullptr);
    jpatcher_setoffset(p, 15, 25);
    struct Case {
        const char *presentation;
        double x, y;
    } cases[] = {{" @presentation_rect 5 6 60 20", 20, 31}, {"", 0, 0}};
    // The patching rectangle goes from 1, 2 to 16, 27 in both cases. A presentation rectangle at
    // 5, 6 goes to 20, 31. Without one it stays at 0, 0: moving an empty rectangle would give 15,
    // 25 and make it look as if the box had been placed.
    for (const Case &c : cases) {
        t_jbox *b = newbox(p, std::string("@zamclass pfbox @patching_rect 1 2 60 20") + c.presentation);
        ASSERT_NE(b, nullptr) << c.presentation;
        EXPECT_EQ(b->b_patching_rect.x, 16) << c.presentation;
        EXPECT_EQ(b->b_patching_rect.y, 27) << c.presentation;
        EXPECT_EQ(b->b_presentation_rect.x, c.x) << c.presentation;
        EXPECT_EQ(b->b_presentation_rect.y, c.y) << c.presentation;
    }
}

TEST_F(PatcherFile, APlaceholderWithoutADictionaryStillSaysSo) {
    t_object *p = fromtext("{ \"patcher\" : { } }");
    ASSERT_NE(p, nullptr);
    PostCapture posts;
    t_object *b = jpatcher_makejuibogus(p, S("gone"), nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(posts.has("gone: no such object", 1)) << posts.dump();
    // With no dictionary to copy entries from, the class name can only come from the symbol passed
    // in. It must still be written, or the box would be lost the next time the file is opened.
    t_object *d = dictionary_new();
    object_method(b, S("appendtodictionary"), d);
    t_symbol *cls = nullptr;
    EXPECT_EQ(dictionary_getsym(d, S("zamclass"), &cls), 0);
    EXPECT_EQ(cls, S("gone"));
    object_free(d);
}

// ---- Bad input. ----

TEST_F(PatcherFile, DamagedFilesSayWhatIsWrongNamingTheFile) {
    struct Case {
        const char *file;
        bool makes;
        const char *message;
    } cases[] = {
        {"truncated.zampat", false, "error parsing patcher file truncated.zampat"},
        {"nopatcher.zampat", false, "patcher file nopatcher.zampat missing patcher!"},
        {"array.zampat", false, "patcher file array.zampat missing patcher!"},
        {"wrongtypes.zampat", true, "patcher file wrongtypes.zampat: box 2 is not a dictionary, skipped"},
        {"wrongtypes.zampat", true, "patcher file wrongtypes.zampat: box 3 has no \"zamclass\", skipped"},
        {"wrongtypes.zampat", true, "patcher file wrongtypes.zampat: patch cord 1 is not a cord dictionary, skipped"},
        {"badcords.zampat", true,
         "patcher file badcords.zampat: patch cord 1 from obj-9 outlet 0 to obj-1 inlet 0 not made"},
        {"badcords.zampat", true,
         "patcher file badcords.zampat: patch cord 2 from obj-1 outlet 7 to obj-2 inlet 0 not made"},
        {"badcords.zampat", true, "patcher file badcords.zampat: patch cord 3 from ? to obj-2 inlet 0 not made"},
    };
    // Each row loads its file afresh with a capture of its own, so a file with several faults has
    // one row for each message. The second column tells whether a patcher is still made: a text
    // that cannot be parsed or has no patcher gives null, while faulty boxes and cords are skipped
    // one by one.
    for (const Case &c : cases) {
        PostCapture posts;
        t_object *p = load(c.file);
        EXPECT_EQ(p != nullptr, c.makes) << c.file;
        EXPECT_TRUE(posts.has(c.message)) << c.file << "\n" << posts.dump();
    }
}

TEST_F(PatcherFile, WhatIsSoundInADamagedFileIsLoaded) {
    t_object *p = load("wrongtypes.zampat");
    ASSERT_NE(p, nullptr);
    // The faulty boxes are skipped without ending the read, so the good ones on either side are
    // kept, in the usual back to front order.
    EXPECT_EQ(ids_back_to_front(p), (std::vector<std::string>{"obj-5", "obj-1"}));
    EXPECT_EQ(J(p)->gridsize[0], 15);
    EXPECT_EQ(J(p)->title, S("still here"));
    t_object *q = load("badcords.zampat");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(jpatcher_getboxcount(q), 2);
    // None of the cords in this file can be made, yet both boxes stay: a bad cord costs only
    // itself.
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(q)), 0);
}

// A save that cannot be completed leaves the file as it was.
TEST_F(PatcherFile, AFailedSaveKeepsTheOldFile) {
    t_object *p = load("settings.zampat");
    ASSERT_NE(p, nullptr);
    TempFolder tmp("zam_patcherfile");
    tmp.write("kept.zampat", "the old text\n");
    PostCapture posts;
    t_zam_err err;
    {
        // The limit is well below the size of the patcher's text, so the write fails part of the
        // way through. It is confined to this block, so that it no longer applies when the file is
        // read back and checked.
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.set());
        err = jpatcher_saveto(p, "kept.zampat", tmp.path());
    }
    EXPECT_NE(err, 0);
    EXPECT_TRUE(posts.contains("kept.zampat")) << posts.dump();
    EXPECT_EQ(slurp(tmp.sys("kept.zampat")), "the old text\n");
}

// ---- Palettes, canonical order, dependencies. ----

TEST_F(PatcherFile, PaletteQueryCopiesTheRequiredAndOptionalEntries) {
    t_object *fd = nullptr;
    ASSERT_EQ(dictionary_read("palette.zampat", data, &fd), 0);
    ASSERT_NE(fd, nullptr);
    // Both lists end with a null symbol, which takes the place of a count. The result count starts
    // at -1 so that a call that never sets it cannot pass for an empty result.
    t_symbol *required[] = {S("zamclass"), S("patching_rect"), nullptr};
    t_symbol *optional[] = {S("text"), nullptr};
    t_atom_long n = -1;
    t_atom *found = nullptr;
    ASSERT_EQ(jpatcher_dictionary_query(fd, nullptr, required, optional, &n, &found), 0);
    ASSERT_EQ(n, 2);
    auto *first = static_cast<t_object *>(atom_getobj(found));
    auto *second = static_cast<t_object *>(atom_getobj(found + 1));
    // The first box has both required entries and the optional text. The second has no text, and
    // is still a match with its two required entries.
    EXPECT_EQ(dictionary_getentrycount(first), 3);
    EXPECT_EQ(dictionary_getentrycount(second), 2);
    // "patching_rect" of the second box is among its instance attributes.
    EXPECT_TRUE(dictionary_hasentry(second, S("patching_rect")));
    // The caller owns the result in two layers: each dictionary is freed first, then the array
    // that held them.
    for (t_atom_long i = 0; i < n; i++) object_free(static_cast<t_object *>(atom_getobj(found + i)));
    sysmem_freeptr(found);
    t_object *none = dictionary_new();
    EXPECT_EQ(jpatcher_dictionary_query(none, nullptr, required, nullptr, &n, &found), -1);
    EXPECT_EQ(n, 0);
    object_free(none);
    object_free(fd);
}

TEST_F(PatcherFile, CanonicalOrderSortsKeysAndCordsByCharacterOrder) {
    t_object *fd = nullptr;
    ASSERT_EQ(dictionary_read("unsorted.zampat", data, &fd), 0);
    ASSERT_NE(fd, nullptr);
    // Sorts the dictionary in place, so the text written next is already the sorted one. A
    // dictionary without a patcher is refused with -1.
    EXPECT_EQ(jpatcher_sortdictionary(fd), 0);
    const std::string text = json_of(fd);
    object_free(fd);
    EXPECT_EQ(text, slurp(std::string(ZAM_TEST_PATCHERS) + "/sorted.json"));
    t_object *empty = dictionary_new();
    EXPECT_EQ(jpatcher_sortdictionary(empty), -1);
    object_free(empty);
}

TEST_F(PatcherFile, DependenciesSkipDuplicatesAndNonDictionaries) {
    t_object *p = fromtext("{ \"patcher\" : { \"dependencies\" : [ { \"name\" : \"a.txt\", \"type\" : \"TEXT\" }, 7, "
                           "{ \"name\" : \"a.txt\", \"type\" : \"TEXT\" }, { \"name\" : \"b.zampat\", \"type\" : "
                           "\"JSON\" } ] } }");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(J(p)->dependencies, nullptr);
    // Of the four entries, the number 7 is no dictionary and the second "a.txt" repeats the first,
    // which leaves two.
    EXPECT_EQ(linklist_getsize(J(p)->dependencies), 2);
    t_object *d = dictionary_new();
    t_object *none = dictionary_new();
    dictionary_appendlong(none, S("dependencies"), 3);
    // An entry of the wrong type is no error, but the old list goes all the same: restoring
    // replaces the dependencies and does not add to them. With no list left, saving succeeds and
    // writes no key.
    EXPECT_EQ(jpatcher_restoredependencies(p, none), 0);
    EXPECT_EQ(J(p)->dependencies, nullptr);
    EXPECT_EQ(jpatcher_savedependencies(p, d), 0);
    EXPECT_FALSE(dictionary_hasentry(d, S("dependencies")));
    object_free(d);
    object_free(none);
}

// ---- The "visible" key, chosen boxes and prototypes. ----

namespace {

// A box holding a subpatcher, whose writer embeds it (as a holder box
// does); the same layout under the class name "bpatcher".
struct Holder {
    // Must come first, for the same reason as in PfBox: the holder is passed on as a box and as an
    // object.
    t_jbox b;
    // Borrowed, not owned: holder_free leaves it alone, since the fixture frees the patcher at the
    // end of the test.
    t_object *sub;
};
t_class *s_holderclass = nullptr, *s_bpatcherclass = nullptr;

// The box writes its own entries first, then the subpatcher goes into the same dictionary, so the
// inner patcher ends up nested in the box's entry.
void *holder_appendtodictionary(Holder *x, t_object *bd) {
    jbox_appendtodictionary(&x->b.b_ob, bd);
    if (x->sub) jpatcher_appendtodictionary(x->sub, bd);
    return nullptr;
}

void *holder_free(Holder *x) {
    jbox_free(&x->b);
    return nullptr;
}

// The class has no constructor; its objects come from make_holder only. The namespace is a
// parameter so that a class named "bpatcher" can be registered apart from the "box" namespace.
t_class *holderclass(const char *name, const char *name_space) {
    t_class *c = class_new(name, nullptr, as_method(holder_free), sizeof(Holder), nullptr, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(holder_appendtodictionary), "appendtodictionary", A_CANT, 0);
    class_register(S(name_space), c);
    return c;
}

// Does by hand what a constructor and the patcher would do together. The patcher goes into the
// dictionary as a mere reference, so freeing the dictionary leaves it alive. The last step tells
// the subpatcher which box holds it; the checks on "visible" depend on that link.
Holder *make_holder(t_class *c, t_object *patcher, t_object *sub) {
    auto *x = static_cast<Holder *>(object_alloc(c));
    t_object *d = dictionary_new();
    dictionary_appendobject_flags(d, S("#P"), patcher, DICTIONARY_ENTRY_REF);
    t_atom args[2];
    atom_setobj(args, patcher);
    atom_setobj(args + 1, d);
    EXPECT_EQ(jbox_new(&x->b, 0, 2, args), 0);
    object_free(d);
    x->sub = sub;
    jpatcher_set_box(sub, &x->b.b_ob);
    return x;
}

struct TestView {
    t_object ob;
    t_atom_long visible;
};
t_class *s_viewclass = nullptr;

t_object *make_view(t_atom_long visible) {
    if (!s_viewclass) {
        s_viewclass = class_new("pftestview", nullptr, nullptr, sizeof(TestView), nullptr, 0);
        // The attribute is read straight from the object at this offset, so the field's type has
        // to go on matching the type named here.
        class_addattr(s_viewclass, attr_offset_new("visible", S("long"), 0, nullptr, nullptr,
                                                   static_cast<t_atom_long>(offsetof(TestView, visible))));
        class_register(S("nobox"), s_viewclass);
    }
    auto *v = static_cast<TestView *>(object_alloc(s_viewclass));
    v->visible = visible;
    return &v->ob;
}

} // namespace

// A subpatcher shown in a window writes "visible" 1 when its holder box
// writes it; inside a "bpatcher" box, or saved by itself, it writes none.
TEST_F(PatcherFile, OnlyAShownSubpatcherSavedWithItsParentWritesVisible) {
    // One check covers both classes, as they are always registered together.
    if (!s_holderclass) {
        s_holderclass = holderclass("pfholder", "box");
        s_bpatcherclass = holderclass("bpatcher", "pftests");
    }
    t_object *top = fromtext("{ \"patcher\" : { } }");
    t_object *sub = fromtext("{ \"patcher\" : { \"title\" : \"inner\" } }");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(sub, nullptr);
    t_object *view = make_view(1);
    jpatcher_linkview(sub, view);
    const std::string embedded = "\"title\" : \"inner\",\n\t\t\t\t\t\t\"visible\" : 1";
    Holder *h = make_holder(s_holderclass, top, sub);
    EXPECT_NE(saved_text(top).find(embedded), std::string::npos) << saved_text(top);
    // The same patcher with the same open view writes no key when it is saved as the top of its
    // own text.
    EXPECT_EQ(saved_text(sub).find("\"visible\""), std::string::npos);
    // The first holder has to go before the second is made, so that only one box holds the
    // subpatcher and the next text cannot contain the first box's output.
    object_free(h);
    Holder *bp = make_holder(s_bpatcherclass, top, sub);
    const std::string text = saved_text(top);
    EXPECT_NE(text.find("\"title\" : \"inner\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"visible\""), std::string::npos) << text;
    object_free(bp);
    // The subpatcher outlives both the holder box and the view, as the fixture frees it later.
    // Both links are cut here, or it would still point to freed objects by then.
    jpatcher_set_box(sub, nullptr);
    jpatcher_unlinkview(sub, view);
    object_free(view);
}

TEST_F(PatcherFile, ChosenBoxesAndPrototypeFiles) {
    t_object *p = load("settings.zampat");
    ASSERT_NE(p, nullptr);
    // One box is chosen by its id and the other by its object, since both kinds are accepted in
    // the same list.
    t_atom chosen[2];
    atom_setsym(chosen, S("obj-1"));
    atom_setobj(chosen + 1, jpatcher_getboxfromid(p, S("obj-3")));
    t_object *d = dictionary_new();
    ASSERT_EQ(jpatcher_appendboxestodictionary(p, d, 2, chosen), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, S("boxes"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    std::vector<std::string> ids;
    for (t_atom_long i = 0; i < ac; i++) {
        t_object *bd = nullptr;
        dictionary_getdictionary(static_cast<t_object *>(atom_getobj(av + i)), S("box"), &bd);
        t_symbol *id = nullptr;
        dictionary_getsym(bd, S("id"), &id);
        ids.push_back(id ? id->s_name : "?");
    }
    // The result follows the order of a patcher file, front-most box first, and not the order of
    // choosing: obj-1 was named first and comes out last.
    EXPECT_EQ(ids, (std::vector<std::string>{"obj-3", "obj-1"}));
    object_free(d);
    // No mark is left behind.
    for (t_atom_long i = 0; i < jpatcher_getboxcount(p); i++)
        EXPECT_EQ(static_cast<t_jbox *>(linklist_getindex(jpatcher_getboxlist(p), i))->b_tempmark, 0u);

    TempFolder tmp("zam_patcherfile");
    t_jsurface *image = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 4, 3);
    ASSERT_NE(image, nullptr);
    // Only the first chosen atom is used, so the file holds one box. The ending is added to the
    // name given, which makes it "proto.zamproto". The image stays the caller's and is freed
    // afterwards.
    ASSERT_EQ(jpatcher_writeprototype(p, chosen, reinterpret_cast<t_object *>(image), "proto", tmp.path()), 0);
    jgraphics_surface_destroy(image);
    t_object *proto = nullptr;
    ASSERT_EQ(dictionary_read("proto.zamproto", tmp.path(), &proto), 0);
    ASSERT_NE(proto, nullptr);
    ASSERT_EQ(dictionary_getatoms(proto, S("boxes"), &ac, &av), 0);
    EXPECT_EQ(ac, 1);
    char *png = nullptr;
    t_atom_long len = 0;
    t_symbol *type = nullptr;
    t_object *blob = nullptr;
    ASSERT_EQ(dictionary_getatomarray(proto, S("preview_image"), &blob), 0);
    ASSERT_EQ(atomarray_decodebinarydata(blob, &png, &len, &type), 0);
    EXPECT_NE(slurp(tmp.sys("proto.zamproto")).find("\"preview_image\" : [ " + std::to_string(len) + ", \"png\", "),
              std::string::npos);
    // A PNG file starts with an eight-byte signature that has the letters "PNG" at its second to
    // fourth bytes. The length is asserted first, so that reading those bytes stays inside the
    // data.
    ASSERT_GT(len, 8);
    EXPECT_EQ(std::string(png + 1, 3), "PNG");
    sysmem_freeptr(png);
    object_free(proto);
}

// ---- Cords. ----

namespace {

// The cords of a patcher in line-list order, as "from:outlet>to:inlet".
std::vector<std::string> cords_of(t_object *p) {
    // A cord from outlet 1 of obj-2 to inlet 0 of obj-3 is written "obj-2:1>obj-3:0", so a whole
    // list can be compared in one go.
    std::vector<std::string> out;
    t_linklist *l = jpatcher_getlinelist(p);
    for (t_atom_long i = 0; i < linklist_getsize(l); i++) {
        auto *c = static_cast<t_object *>(linklist_getindex(l, i));
        out.push_back(std::string(jbox_get_id(jpatchline_get_box1(c))->s_name) + ":" +
                      std::to_string(jpatchline_get_outletnum(c)) + ">" + jbox_get_id(jpatchline_get_box2(c))->s_name +
                      ":" + std::to_string(jpatchline_get_inletnum(c)));
    }
    return out;
}

} // namespace

// Cords are written newest first and made in file order, each linked at
// the head: the line list reverses at each round trip.
TEST_F(PatcherFile, CordsJoinByIdAndTheirOrderReversesAtEachRoundTrip) {
    t_object *p = load("cords.zampat");
    ASSERT_NE(p, nullptr);
    const std::vector<std::string> first = {"obj-2:1>obj-3:0", "obj-1:1>obj-3:1", "obj-1:0>obj-2:0"};
    EXPECT_EQ(cords_of(p), first);
    TempFolder tmp("zam_patcherfile");
    ASSERT_EQ(jpatcher_saveto(p, "cords.zampat", tmp.path()), 0);
    t_object *q = load("cords.zampat", tmp.path());
    ASSERT_NE(q, nullptr);
    // The file is written from the head of the list, and reading puts each new cord at the head
    // again, so the cord written last ends up first.
    EXPECT_EQ(cords_of(q), std::vector<std::string>(first.rbegin(), first.rend()));
    // The written cords are the line list, head first.
    const std::string text = slurp(tmp.sys("cords.zampat"));
    const size_t a = text.find("\"source\" : [ \"obj-2\", 1 ]");
    const size_t b = text.find("\"source\" : [ \"obj-1\", 1 ]");
    const size_t c = text.find("\"source\" : [ \"obj-1\", 0 ]");
    EXPECT_TRUE(a != std::string::npos && a < b && b < c) << text;
}

// Pasting boxes whose ids are in use gives them new ids; the pasted cords
// that named the old ids join the new boxes.
TEST_F(PatcherFile, PastedBoxesWithIdsInUseKeepTheirCords) {
    t_object *p = load("cords.zampat");
    ASSERT_NE(p, nullptr);
    t_object *fd = nullptr;
    ASSERT_EQ(dictionary_read("cords.zampat", data, &fd), 0);
    ASSERT_EQ(jpatcher_pastefromdictionary(p, fd), 0);
    object_free(fd);
    EXPECT_EQ(jpatcher_getboxcount(p), 6);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 6);
    // The record of old and new ids is needed only while the pasted cords are joined. It must be
    // gone afterwards, or a later paste could be led by old names.
    EXPECT_EQ(J(p)->namechangelog, nullptr);
    const std::vector<std::string> all = cords_of(p);
    // New cords are linked at the head, so the first three are the pasted ones. The file's cord
    // "obj-2:1>obj-3:0" became "obj-5:1>obj-4:0": the front-most box, obj-3, is read first and so
    // takes the first free id.
    const std::vector<std::string> pasted(all.begin(), all.begin() + 3);
    // obj-3, obj-2 and obj-1 of the file became obj-4, obj-5 and obj-6.
    EXPECT_EQ(pasted, (std::vector<std::string>{"obj-5:1>obj-4:0", "obj-6:1>obj-4:1", "obj-6:0>obj-5:0"}));
}

TEST_F(PatcherFile, ChosenCordsAreWrittenInLineListOrder) {
    t_object *p = load("cords.zampat");
    ASSERT_NE(p, nullptr);
    t_linklist *l = jpatcher_getlinelist(p);
    t_atom chosen[3];
    // The cords are chosen as third, then first, and still come out in list order: the first, from
    // obj-2, before the third, from obj-1 outlet 0. The one between them was not chosen and must
    // not appear.
    atom_setobj(chosen, linklist_getindex(l, 2));
    atom_setobj(chosen + 1, linklist_getindex(l, 0));
    atom_setobj(chosen + 2, p); // not a cord of the patcher
    t_object *d = dictionary_new();
    ASSERT_EQ(jpatcher_appendlinestodictionary(p, d, 3, chosen), 0);
    const std::string text = json_of(d);
    object_free(d);
    const size_t first = text.find("\"source\" : [ \"obj-2\", 1 ]");
    const size_t second = text.find("\"source\" : [ \"obj-1\", 0 ]");
    EXPECT_TRUE(first != std::string::npos && first < second) << text;
    EXPECT_EQ(text.find("\"source\" : [ \"obj-1\", 1 ]"), std::string::npos) << text;

    t_atom *entries = nullptr;
    ASSERT_EQ(jpatcher_linestodictionaries(p, 3, chosen, &entries), 0);
    EXPECT_TRUE(isdictionary_atom(entries));
    EXPECT_TRUE(isdictionary_atom(entries + 1));
    // The array has a slot for each chosen atom. The two real cords fill it from the front, and
    // the slot left over by the patcher, which is no cord, is marked as empty. The caller frees
    // the dictionaries and then the array.
    EXPECT_EQ(atom_gettype(entries + 2), A_NOTHING);
    for (int i = 0; i < 2; i++) object_free(static_cast<t_object *>(atom_getobj(entries + i)));
    sysmem_freeptr(entries);
}

// The road of a user's open: the loader finds the reader by the file's
// type and hands the dictionary to the patcher model.
TEST_F(PatcherFile, OpeningAFileThroughTheLoaderMakesThePatcher) {
    auto *p = static_cast<t_object *>(fileload("cords.zampat", data));
    ASSERT_NE(p, nullptr);
    // This patcher did not come through the fixture's own load, so it is handed over by hand to be
    // freed at the end.
    made.push_back(p);
    EXPECT_EQ(object_classname(p), S("jpatcher"));
    EXPECT_EQ(jpatcher_getboxcount(p), 3);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 3);
    EXPECT_EQ(J(p)->filename, S("cords.zampat"));
    path_setdefaultlist(nullptr);
}
