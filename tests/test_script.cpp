// Scripting a patcher: the subcommands of "script" with their argument
// forms and failure texts, and finding boxes by name paths (subpatchers,
// attributes, "parent", global patcher names, voices of a "poly~") and by
// box-id paths.
#include "zam_test_support.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_script.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

using namespace treetest;

namespace {

// gensym gives the same pointer for the same text, so the tests can compare symbols with EXPECT_EQ
// directly.
t_symbol *S(const char *s) { return gensym(s); }

// An object that logs the messages it receives and has a long attribute
// "level".
struct Rec2 {
    // The header has to stay the first member, because the pointer from object_alloc is used both
    // as a t_object and as a Rec2.
    t_object ob;
    // Found by the class through the offset that setup_rec2 registers, as is level.
    void *obex;
    t_atom_long level;
};
// One log shared by all screc objects, so an entry does not tell which box heard the message.
// Script::SetUp empties it, and a test that sends several messages clears it between them.
std::vector<std::string> &heard() {
    static std::vector<std::string> v;
    return v;
}
std::string text_of(t_symbol *s, long argc, t_atom *argv) {
    std::string t = s->s_name;
    char *txt = nullptr;
    t_atom_long n = 0;
    // The null txt and the zero n ask atom_gettext to allocate the text itself, which is why it is
    // freed here. Without arguments the result is the selector alone.
    if (argc > 0 && atom_gettext(argc, argv, &n, &txt, 0) == 0 && txt) {
        t += " ";
        t += txt;
        sysmem_freeptr(txt);
    }
    return t;
}
void *rec2_int(Rec2 *, t_atom_long v) {
    heard().push_back("int " + std::to_string(v));
    return nullptr;
}
void *rec2_float(Rec2 *, double v) {
    // std::to_string writes six decimals, so 3.5 is logged as "float 3.500000".
    heard().push_back("float " + std::to_string(v));
    return nullptr;
}
// Serves both "list" and "anything". The selector is logged as received, which gives "list 1 2 3"
// for one and "foo 1 bar" for the other.
void *rec2_list(Rec2 *, t_symbol *s, long argc, t_atom *argv) {
    heard().push_back(text_of(s, argc, argv));
    return nullptr;
}
void *rec2_new(t_symbol *, long, t_atom *) {
    // Looked up once, at the first box made, so setup_rec2 must have registered the class before
    // any patcher text names it.
    static t_class *c = class_findbyname(S("box"), S("screc"));
    auto *x = static_cast<Rec2 *>(object_alloc(c));
    if (!x) return nullptr;
    // The added inlet lets the tests connect to inlet 1. With two outlets, 0 and 1 are valid and
    // an outlet such as 5 is refused.
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}
void setup_rec2() {
    // The class stays registered from one test to the next, while SetUp runs before each of them,
    // so it is made the first time only.
    if (class_findbyname(S("box"), S("screc"))) return;
    t_class *c = class_new("screc", as_method(rec2_new), nullptr, sizeof(Rec2), nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(Rec2, obex));
    class_addmethod(c, as_method(rec2_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(rec2_float), "float", A_FLOAT, 0);
    class_addmethod(c, as_method(rec2_list), "list", A_GIMME, 0);
    class_addmethod(c, as_method(rec2_list), "anything", A_GIMME, 0);
    class_addattr(c, attr_offset_new("level", S("long"), 0, nullptr, nullptr, offsetof(Rec2, level)));
    class_register(S("box"), c);
}

// Atoms from a text (symbols, longs and floats as typed).
std::vector<t_atom> atoms(const char *text) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    std::vector<t_atom> out;
    // A text that can't be parsed gives no atoms. On success the atoms are copied into the vector
    // before the parser's own array is freed.
    if (atom_setparse(&ac, &av, text) != 0) return out;
    out.assign(av, av + ac);
    sysmem_freeptr(av);
    return out;
}

t_zam_err script(t_object *p, std::vector<t_atom> a) {
    // An empty vector is passed on as a count of 0 with a null pointer, which is the bare "script"
    // message.
    return jpatcher_script(p, S("script"), static_cast<long>(a.size()), a.empty() ? nullptr : a.data());
}
t_zam_err script(t_object *p, const char *text) { return script(p, atoms(text)); }

// A missing box reads as an empty text, so a failed lookup shows up as a mismatch in the
// comparison and not as a crash.
std::string box_text(t_object *box) {
    const char *t = box ? jbox_get_text(box) : nullptr;
    return t ? t : "";
}

t_object *named(t_object *p, const char *n) { return jpatcher_getnamedbox(p, S(n)); }
// A patcher without a line list counts as having no cords.
long lines(t_object *p) { return jpatcher_getlinelist(p) ? static_cast<long>(linklist_getsize(jpatcher_getlinelist(p))) : 0; }

// Gives each test an empty patcher p and keeps a list of everything loaded through load, so that
// patchers are freed even when an ASSERT leaves the test early.
class Script : public ::testing::Test {
protected:
    void SetUp() override {
        // Both class setups come before the first load, because the patchers name these classes in
        // their boxes.
        setup_classes();
        setup_rec2();
        heard().clear();
        p = load(patcher_json({}));
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        // The last patcher loaded is freed first. The queues are emptied afterwards, when no
        // patcher of this test is left.
        for (auto it = made.rbegin(); it != made.rend(); ++it) object_free(*it);
        loadbang_clearqueue();
        for (int i = 0; i < 20; i++) sched_dequeue();
    }
    t_object *load(const std::string &patcher) {
        t_object *q = load_text(file_json(patcher));
        // A failed load is not recorded, so TearDown has no null pointers to free; the caller
        // checks the result.
        if (q) made.push_back(q);
        return q;
    }
    t_object *p = nullptr;
    std::vector<t_object *> made;
};

// ---- Argument forms. ----

TEST_F(Script, RefusedFormsDoNothingAndPostNothing) {
    PostCapture posts;
    t_atom l;
    atom_setlong(&l, 3);
    EXPECT_EQ(script(p, std::vector<t_atom>{}), -1);
    // A list that starts with a number has no subcommand and is refused like the empty one.
    EXPECT_EQ(script(p, std::vector<t_atom>{l}), -1);
    const char *cases[] = {
        "hidden 5 a",                     // hidden followed by a long
        "newdefault a 10 20.5 screc",     // a long and a float match no form
        "newdefault a 10",                // no class
        "newdefault 5 screc",             // the name is not a symbol
        "nosuchsubcommand a b",           // unknown
        "move a 1.5 2",                   // a float for a long
        "connect a 0 b",                  // too few atoms
        "connect a 0.0 b 0",              // a float for a long
        "class 5 screc",                  //
        "nth a screc 1.0",                //
        "offsetfrom a b 0 1",             // too few
    };
    for (const char *c : cases) EXPECT_EQ(script(p, c), -1) << c;
    EXPECT_EQ(jpatcher_getboxcount(p), 0);
    // None of the boxes named above exists. A well-formed "connect" with unknown names posts an
    // error, so the silence here shows that these forms are turned away before any box is looked
    // up.
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
}

TEST_F(Script, NewdefaultMakesANamedBoxInEachOfItsThreeForms) {
    // The three forms are: no position, a position in two longs, and a position in two floats. The
    // atoms after the class name become the arguments of the box.
    ASSERT_EQ(script(p, "newdefault a screc"), 0);
    ASSERT_EQ(script(p, "newdefault b 100 50 screc 1 2"), 0);
    ASSERT_EQ(script(p, "newdefault c 30.5 40.5 screc"), 0);
    ASSERT_EQ(jpatcher_getboxcount(p), 3);
    EXPECT_EQ(box_text(named(p, "a")), "screc");
    EXPECT_EQ(box_text(named(p, "b")), "screc 1 2");
    t_rect r{};
    jbox_get_patching_rect(named(p, "b"), &r);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 50);
    jbox_get_patching_rect(named(p, "c"), &r);
    // The fractions survive: the position is not rounded to whole units.
    EXPECT_DOUBLE_EQ(r.x, 30.5);
    EXPECT_EQ(jbox_get_hidden(named(p, "a")), 0);
    // In hidden mode the box is hidden.
    ASSERT_EQ(script(p, "hidden newdefault h screc"), 0);
    EXPECT_EQ(jbox_get_hidden(named(p, "h")), 1);
}

TEST_F(Script, NewdefaultKeepsQuotesBackslashesAndLongTextsAsTheyStand) {
    // A symbol holding a double quote and a backslash.
    std::vector<t_atom> a = atoms("newdefault q screc");
    t_atom s;
    atom_setsym(&s, S("say\"hi\\there"));
    // The symbol is added as a finished atom, because quotes and backslashes in a typed text would
    // be read by the parser first.
    a.push_back(s);
    ASSERT_EQ(script(p, a), 0);
    t_object *b = named(p, "q");
    ASSERT_NE(b, nullptr);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The box text is compared by parsing it back and not letter by letter. Whatever escapes it
    // holds, it must yield the same two atoms.
    ASSERT_EQ(atom_setparse(&ac, &av, box_text(b).c_str()), 0);
    ASSERT_EQ(ac, 2) << box_text(b);
    EXPECT_EQ(atom_getsym(av + 1), S("say\"hi\\there"));
    sysmem_freeptr(av);
    // A text and a name far beyond a 4,096-byte buffer arrive whole.
    std::string longname(600, 'n');
    std::vector<t_atom> big = atoms(("newdefault " + longname + " screc").c_str());
    // The numbers 100 to 1599 take 5,100 digits. With 1,500 spaces and the class name the text has
    // 6,605 characters.
    for (int i = 0; i < 1500; i++) {
        t_atom l;
        atom_setlong(&l, 100 + i);
        big.push_back(l);
    }
    ASSERT_EQ(script(p, big), 0);
    t_object *lb = named(p, longname.c_str());
    ASSERT_NE(lb, nullptr);
    ac = 0;
    av = nullptr;
    ASSERT_EQ(atom_setparse(&ac, &av, box_text(lb).c_str()), 0);
    // The class name and 1,500 numbers; the last one, at index 1500, is 100 + 1499 = 1599.
    EXPECT_EQ(ac, 1501);
    EXPECT_EQ(atom_getlong(av + 1500), 1599);
    sysmem_freeptr(av);
}

TEST_F(Script, NewobjectAndNewMakeBoxesFromTextAndFromAPatcherMessage) {
    // Here the box is described by attributes, and its name comes from @varname.
    ASSERT_EQ(script(p, "newobject newobj @text \"screc 7\" @varname t"), 0);
    EXPECT_EQ(box_text(named(p, "t")), "screc 7");
    // "new": the patcher's "newobject" with a box dictionary; the name given
    // takes the place of any other box's.
    t_object *d = dictionary_new();
    t_object *bd = dictionary_new();
    dictionary_appendsym(bd, S("zamclass"), S("newobj"));
    dictionary_appendstring(bd, S("text"), "screc 9");
    dictionary_appenddictionary(d, S("box"), bd);
    std::vector<t_atom> a = atoms("new t newobject");
    t_atom da;
    // A dictionary can't be typed as text, so it travels as an object atom after the message name.
    atom_setobj(&da, d);
    a.push_back(da);
    ASSERT_EQ(script(p, a), 0) << jpatcher_getboxcount(p);
    // Only d is freed, since bd was appended to it and belongs to it from then on.
    object_free(d);
    EXPECT_EQ(box_text(named(p, "t")), "screc 9");
    // The first box is still there but has lost its name: "t" now leads to the new one.
    EXPECT_EQ(jpatcher_getboxcount(p), 2);
}

// ---- Finding boxes to name. ----

TEST_F(Script, ClassAndNthNameTheBoxTheyFind) {
    for (const char *c : {"newdefault x1 screc 1", "newdefault x2 screc 2 3", "newdefault x3 screc 2"})
        ASSERT_EQ(script(p, c), 0);
    t_object *x3 = named(p, "x3");
    // The arguments must match as a whole. "screc 2 3" comes earlier in the list but has one
    // argument too many, so x3 is the box found.
    ASSERT_EQ(script(p, "class found screc 2"), 0);
    EXPECT_EQ(named(p, "found"), x3);
    EXPECT_EQ(named(p, "x3"), nullptr); // the box has its new name only
    EXPECT_EQ(script(p, "class none screc 4"), -1);
    EXPECT_EQ(script(p, "class none print"), -1);
    // The last number is a position counted from 1 and not an argument of the box, so 2 means
    // index 1 of the box list.
    ASSERT_EQ(script(p, "nth second screc 2"), 0);
    EXPECT_EQ(named(p, "second"), jpatcher_getnthobject(p, 1)); // in box-list order
    ASSERT_EQ(script(p, "nth third screc 3"), 0);
    EXPECT_EQ(named(p, "third"), jpatcher_getnthobject(p, 2));
    EXPECT_EQ(script(p, "nth z screc 0"), -1);
    EXPECT_EQ(script(p, "nth z screc -1"), -1);
    // There are three screc boxes, so 4 is out of range, just as 0 and -1 are. The name "z" is
    // given to nothing.
    EXPECT_EQ(script(p, "nth z screc 4"), -1);
    EXPECT_EQ(named(p, "z"), nullptr);
}

// ---- Cords. ----

TEST_F(Script, ConnectMakesOneCordAndAFailureIsAnErrorWithTheNames) {
    ASSERT_EQ(script(p, "newdefault a screc"), 0);
    ASSERT_EQ(script(p, "newdefault b screc"), 0);
    PostCapture posts;
    ASSERT_EQ(script(p, "connect a 0 b 1"), 0);
    EXPECT_EQ(lines(p), 1);
    // Again: nothing made, nothing posted.
    EXPECT_EQ(script(p, "connect a 0 b 1"), 0);
    EXPECT_EQ(lines(p), 1);
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
    const struct {
        const char *cmd, *text;
    } bad[] = {
        {"connect nope 0 b 0", "script connect: can't make connection (nope 0 -> b 0)"},
        {"connect a 5 b 0", "script connect: can't make connection (a 5 -> b 0)"},
        {"connect a -1 b 0", "script connect: can't make connection (a -1 -> b 0)"},
        {"connectcolor a 0 gone 0 3", "script connect: can't make connection (a 0 -> gone 0)"},
        {"disconnect a 1 b 0", "script disconnect: connection not found"},
        {"disconnect zz 0 b 0", "script disconnect: connection not found"},
    };
    for (const auto &c : bad) {
        // Cleared for each command, because both "disconnect" rows expect the same text and a post
        // from the first could otherwise satisfy the second.
        posts.clear();
        EXPECT_EQ(script(p, c.cmd), -1) << c.cmd;
        EXPECT_TRUE(posts.has(c.text, 1)) << c.cmd << "\n" << posts.dump();
    }
    // None of the refused commands has added or removed a cord.
    EXPECT_EQ(lines(p), 1);
    // Hidden mode hides the cord; connectcolor's negative colour too.
    ASSERT_EQ(script(p, "hidden connect a 1 b 0"), 0);
    t_object *l = jpatcher_getpatchline(p, named(p, "a"), 1, named(p, "b"), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(jpatchline_get_hidden(l), 1);
    // The cord made earlier stays visible: "hidden" applies to the one command it stands before.
    EXPECT_EQ(jpatchline_get_hidden(jpatcher_getpatchline(p, named(p, "a"), 0, named(p, "b"), 1)), 0);
    // The cord has to go first. Connecting a pair that is already joined makes nothing, so
    // "connectcolor" would have no new cord to hide.
    ASSERT_EQ(script(p, "disconnect a 1 b 0"), 0);
    EXPECT_EQ(jpatcher_getpatchline(p, named(p, "a"), 1, named(p, "b"), 0), nullptr);
    ASSERT_EQ(script(p, "connectcolor a 1 b 0 -1"), 0);
    EXPECT_EQ(jpatchline_get_hidden(jpatcher_getpatchline(p, named(p, "a"), 1, named(p, "b"), 0)), 1);
}

TEST_F(Script, DeleteRemovesTheBoxWithItsCords) {
    ASSERT_EQ(script(p, "newdefault a screc"), 0);
    ASSERT_EQ(script(p, "newdefault b screc"), 0);
    ASSERT_EQ(script(p, "connect a 0 b 0"), 0);
    ASSERT_EQ(script(p, "delete b"), 0);
    EXPECT_EQ(named(p, "b"), nullptr);
    EXPECT_EQ(jpatcher_getboxcount(p), 1);
    // The only cord ended at b, so none is left, and a remains as the one box.
    EXPECT_EQ(lines(p), 0);
    // The name went with the box, so a second "delete" finds nothing.
    EXPECT_EQ(script(p, "delete b"), -1);
}

// ---- Messages. ----

TEST_F(Script, SendChoosesTheSelectorByTheFirstAtom) {
    // A single number goes out as "int" or "float" by its type, several atoms starting with a
    // number as "list", and a leading symbol is itself the selector.
    ASSERT_EQ(script(p, "newdefault a screc"), 0);
    const struct {
        const char *cmd, *heard;
    } cases[] = {
        {"send a 3.5", "float 3.500000"},
        {"send a 4", "int 4"},
        {"send a 1 2 3", "list 1 2 3"},
        {"send a 1.5 2", "list 1.5 2"},
        {"send a foo 1 bar", "foo 1 bar"},
        {"hidden send a 7", "int 7"},
    };
    for (const auto &c : cases) {
        heard().clear();
        ASSERT_EQ(script(p, c.cmd), 0) << c.cmd;
        // Exactly one entry: the message arrives once and isn't split into its atoms.
        ASSERT_EQ(heard().size(), 1u) << c.cmd;
        EXPECT_EQ(heard()[0], c.heard);
    }
    heard().clear();
    // With no message after the name the command succeeds but sends nothing, whereas an unknown
    // name is a failure.
    EXPECT_EQ(script(p, "send a"), 0);
    EXPECT_EQ(script(p, "send nobody 1"), -1);
    EXPECT_TRUE(heard().empty());
}

// ---- Geometry, visibility and order. ----

TEST_F(Script, MoveOffsetSizeAndOffsetfromPlaceTheBox) {
    ASSERT_EQ(script(p, "newdefault a 10 10 screc"), 0);
    ASSERT_EQ(script(p, "newdefault r 100 200 screc"), 0);
    t_object *a = named(p, "a");
    t_rect r0{};
    // The size is read before the move, because "move" must change the position and leave the
    // width as it was.
    jbox_get_patching_rect(a, &r0);
    // Reads the rectangle afresh at each call, since each script command may have changed it.
    auto rect = [&](t_object *b) {
        t_rect r{};
        jbox_get_patching_rect(b, &r);
        return r;
    };
    ASSERT_EQ(script(p, "move a 40 50"), 0);
    EXPECT_EQ(rect(a).x, 40);
    EXPECT_EQ(rect(a).y, 50);
    EXPECT_EQ(rect(a).width, r0.width);
    // Relative to the present place: 40 + 5 = 45 and 50 - 5 = 45.
    ASSERT_EQ(script(p, "offset a 5 -5"), 0);
    EXPECT_EQ(rect(a).x, 45);
    EXPECT_EQ(rect(a).y, 45);
    ASSERT_EQ(script(p, "size a 70 30"), 0);
    EXPECT_EQ(rect(a).width, 70);
    // Read back from the box, because "newdefault" was given a position but no size.
    const t_rect rr = rect(named(p, "r"));
    // With the flag 0 the offset counts from the top left corner of r, and with 1 from its bottom
    // right corner. In both cases a's top left corner is what gets placed.
    ASSERT_EQ(script(p, "offsetfrom a r 0 3 4"), 0);
    EXPECT_EQ(rect(a).x, rr.x + 3);
    EXPECT_EQ(rect(a).y, rr.y + 4);
    ASSERT_EQ(script(p, "offsetfrom a r 1 3 4"), 0);
    EXPECT_EQ(rect(a).x, rr.x + rr.width + 3);
    EXPECT_EQ(rect(a).y, rr.y + rr.height + 4);
    EXPECT_EQ(rect(a).width, 70);
    EXPECT_EQ(script(p, "offsetfrom a nobody 0 1 1"), -1);
}

TEST_F(Script, HideShowOrderAndBackground) {
    ASSERT_EQ(script(p, "newdefault a screc"), 0);
    ASSERT_EQ(script(p, "newdefault b screc"), 0);
    t_object *a = named(p, "a"), *b = named(p, "b");
    ASSERT_EQ(script(p, "hide a"), 0);
    EXPECT_EQ(jbox_get_hidden(a), 1);
    ASSERT_EQ(script(p, "show a"), 0);
    EXPECT_EQ(jbox_get_hidden(a), 0);
    ASSERT_EQ(script(p, "bringtofront a"), 0);
    // Index 0 is the back and the highest index the front. With two boxes, index 1 is the front.
    EXPECT_EQ(jpatcher_getnthobject(p, 1), a);
    ASSERT_EQ(script(p, "sendtoback a"), 0);
    EXPECT_EQ(jpatcher_getnthobject(p, 0), a);
    ASSERT_EQ(script(p, "bringtofront a"), 0);
    ASSERT_EQ(script(p, "background b 257"), 0); // the low byte: 1
    EXPECT_EQ(jpatcher_getbgcount(p), 1);
    // A background box comes before the others in the box list.
    EXPECT_EQ(jpatcher_getnthobject(p, 0), b);
    ASSERT_EQ(script(p, "background b 0"), 0);
    EXPECT_EQ(jpatcher_getbgcount(p), 0);
}

TEST_F(Script, ReplaceKeepsThePlaceTheNameAndTheCords) {
    ASSERT_EQ(script(p, "newdefault src screc"), 0);
    ASSERT_EQ(script(p, "newdefault old 60 70 screc 1"), 0);
    ASSERT_EQ(script(p, "newdefault dst screc"), 0);
    // One cord into the box and one out of it, to see that both directions are carried over to the
    // replacement.
    ASSERT_EQ(script(p, "connect src 0 old 0"), 0);
    ASSERT_EQ(script(p, "connect old 0 dst 0"), 0);
    t_object *d = dictionary_new();
    t_object *bd = dictionary_new();
    dictionary_appendsym(bd, S("zamclass"), S("newobj"));
    dictionary_appendstring(bd, S("text"), "screc 2");
    dictionary_appenddictionary(d, S("box"), bd);
    std::vector<t_atom> a = atoms("replace old newobject");
    t_atom da;
    atom_setobj(&da, d);
    a.push_back(da);
    ASSERT_EQ(script(p, a), 0);
    object_free(d);
    t_object *nb = named(p, "old");
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(box_text(nb), "screc 2");
    // Still three boxes: the new one takes the old one's place and isn't added beside it.
    EXPECT_EQ(jpatcher_getboxcount(p), 3);
    t_rect r{};
    jbox_get_patching_rect(nb, &r);
    // The dictionary gives no position, so 60 and 70 can only have come from the old box.
    EXPECT_EQ(r.x, 60);
    EXPECT_EQ(r.y, 70);
    EXPECT_NE(jpatcher_getpatchline(p, named(p, "src"), 0, nb, 0), nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, nb, 0, named(p, "dst"), 0), nullptr);
    EXPECT_EQ(script(p, "replace nobody newobject"), -1);
}

TEST_F(Script, GetboxnamesListsTheScriptingNames) {
    ASSERT_EQ(script(p, "newdefault a screc"), 0);
    ASSERT_EQ(script(p, "newdefault b screc"), 0);
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    object_method(p, S("getboxnames"), &n, &names);
    // Has to be an ASSERT, because the next lines read names[0] and names[1].
    ASSERT_EQ(n, 2);
    std::vector<std::string> got{names[0]->s_name, names[1]->s_name};
    // Sorted so that the test doesn't depend on the order in which the names are listed.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
    // The array was allocated for the caller and is freed here; the symbols in it are shared and
    // are not.
    sysmem_freeptr(names);
}

// ---- Name paths. ----

class Paths : public Script {
protected:
    void SetUp() override {
        // The base fixture registers the classes that the patcher text below refers to, so it has
        // to run first.
        Script::SetUp();
        // Top: box "a" holding a subpatcher with box "b" (an object with the
        // attribute "level") and box "c" holding a subpatcher with "d".
        const std::string inner2 = patcher_json({{"obj-1", "screc", ""}});
        const std::string inner = patcher_json({{"obj-1", "screc", ""}, {"obj-2", "p deeper", inner2}});
        top = load(patcher_json({{"obj-1", "p sub", inner}, {"obj-2", "screc", ""}}));
        ASSERT_NE(top, nullptr);
        sub = sub_of(top, "obj-1");
        ASSERT_NE(sub, nullptr);
        deeper = sub_of(sub, "obj-2");
        ASSERT_NE(deeper, nullptr);
        jpatcher_forceboxname(top, box_of(top, "obj-1"), S("a"));
        // A name that looks like the voice form "name.number". It must be found as a whole name
        // before the part after the dot is read as a voice.
        jpatcher_forceboxname(top, box_of(top, "obj-2"), S("v.3"));
        jpatcher_forceboxname(sub, box_of(sub, "obj-1"), S("b"));
        jpatcher_forceboxname(sub, box_of(sub, "obj-2"), S("c"));
        jpatcher_forceboxname(deeper, box_of(deeper, "obj-1"), S("d"));
    }
    t_object *top = nullptr, *sub = nullptr, *deeper = nullptr;
};

TEST_F(Paths, NamePathsReachIntoSubpatchersAndEndInAttributes) {
    t_symbol *attr = nullptr;
    const struct {
        const char *path;
        const char *id; // of the box found in the patcher `in`
        int in;         // 0 top, 1 sub, 2 deeper, -1 none
        const char *attr;
    } cases[] = {
        {"a", "obj-1", 0, nullptr},
        {"a::b", "obj-1", 1, nullptr},
        {"a:b", "obj-1", 1, nullptr},
        {"a::::b", "obj-1", 1, nullptr},
        {"a::c::d", "obj-1", 2, nullptr},
        {"a::b::level", "obj-1", 1, "level"},
        {"a::b::nosuchattr", nullptr, -1, nullptr},
        {"a::nobody", nullptr, -1, nullptr},
        {"nobody::b", nullptr, -1, nullptr},
        {"a::b::d", nullptr, -1, nullptr},
        {"v.3", "obj-2", 0, nullptr},
        {"::", nullptr, -1, nullptr},
        {":::::", nullptr, -1, nullptr},
        {"", nullptr, -1, nullptr},
    };
    t_object *pats[] = {top, sub, deeper};
    for (const auto &c : cases) {
        // Reset for each row, so that an attribute left from the row before can't pass for this
        // one's result.
        attr = nullptr;
        t_object *want = c.in < 0 ? nullptr : box_of(pats[c.in], c.id);
        t_object *in = nullptr;
        // A run of colons counts as one separator, whatever its length. The last element may name
        // an attribute of the box before it, as in "a::b::level", and then the box is returned and
        // the attribute comes back through attr. "a::b::d" fails because b holds no patcher and
        // has no attribute "d".
        EXPECT_EQ(jpatcher_resolvebox_ex(top, S(c.path), &attr, &in), want) << c.path;
        EXPECT_EQ(attr, c.attr ? S(c.attr) : nullptr) << c.path;
        // The patcher is compared only when a box is expected, because a path can lead to a
        // patcher without leading to a box, as a global name does in the next test.
        if (want) {
            EXPECT_EQ(in, pats[c.in]) << c.path;
        }
        // The same path gives the object inside the box, or null where there is no box.
        EXPECT_EQ(jpatcher_resolveobj(top, S(c.path), nullptr), want ? jbox_get_object(want) : nullptr) << c.path;
    }
    // Paths of any length: 300 elements down a chain of names that ends
    // nowhere, and an element of 2,000 bytes.
    std::string lng = "a";
    // "a::c" leads into deeper, which has no box "c", so the path fails at its third element with
    // hundreds still to come.
    for (int i = 0; i < 300; i++) lng += "::c";
    EXPECT_EQ(jpatcher_resolvebox(top, S(lng.c_str()), nullptr), nullptr);
    EXPECT_EQ(jpatcher_resolvebox(top, S(("a::" + std::string(2000, 'b')).c_str()), nullptr), nullptr);
}

TEST_F(Paths, ParentAndGlobalNamesLeadToTheirPatchers) {
    // Each "parent" goes up one level: from deeper to sub, and from sub to top, where "a" is
    // looked up.
    EXPECT_EQ(jpatcher_resolvebox(deeper, S("parent::parent::a"), nullptr), box_of(top, "obj-1"));
    EXPECT_EQ(jpatcher_resolvebox(deeper, S("parent::c"), nullptr), box_of(sub, "obj-2"));
    EXPECT_EQ(jpatcher_resolvepatcher(deeper, S("parent")), sub);
    EXPECT_EQ(jpatcher_resolvepatcher(deeper, S("parent::parent")), top);
    // top has no patcher above it, so the path fails and "a" is not looked up in top itself.
    EXPECT_EQ(jpatcher_resolvebox(top, S("parent::a"), nullptr), nullptr);
    EXPECT_EQ(jpatcher_resolvepatcher(top, S("a")), sub);
    EXPECT_EQ(jpatcher_resolvepatcher(top, S("a::c")), deeper);
    // The box exists, but it holds a plain object and no patcher.
    EXPECT_EQ(jpatcher_resolvepatcher(top, S("v.3")), nullptr);
    // A globally named patcher: the patcher, and no box.
    ASSERT_EQ(object_attr_setsym(sub, S("globalpatchername"), S("scriptglobal")), 0);
    // Leading colons start the path at a global name and not at the patcher given, so deeper
    // reaches sub without "parent".
    EXPECT_EQ(jpatcher_resolvepatcher(deeper, S("::scriptglobal")), sub);
    t_object *in = nullptr;
    EXPECT_EQ(jpatcher_resolvebox_ex(deeper, S("::scriptglobal"), nullptr, &in), nullptr);
    EXPECT_EQ(in, sub);
    // The elements after the global name are followed as usual: from sub through "c" into deeper,
    // and there to "d".
    EXPECT_EQ(jpatcher_resolvebox(deeper, S("::scriptglobal::c::d"), nullptr), box_of(deeper, "obj-1"));
    EXPECT_EQ(jpatcher_resolvebox(deeper, S("::nosuchglobal::c"), nullptr), nullptr);
}

TEST_F(Paths, BoxIdPathsAndTheSplitForm) {
    // The ids repeat from one patcher to the next, so each is looked up only in the patcher that
    // the step before has led to. The first and the last "obj-1" are different boxes.
    EXPECT_EQ(jpatcher_resolvebox_boxpath(top, S("obj-1::obj-2::obj-1")), box_of(deeper, "obj-1"));
    EXPECT_EQ(jpatcher_resolvebox_boxpath(top, S("obj-2")), box_of(top, "obj-2"));
    // "obj-2" of top holds no patcher, so nothing can be found below it.
    EXPECT_EQ(jpatcher_resolvebox_boxpath(top, S("obj-2::obj-1")), nullptr);
    EXPECT_EQ(jpatcher_resolvebox_boxpath(top, S("obj-9::obj-1")), nullptr);
    EXPECT_EQ(jpatcher_resolveobj_boxpath(top, S("obj-1::obj-1")), jbox_get_object(box_of(sub, "obj-1")));
    t_symbol **e = nullptr;
    // Leading colons become the element "global", and trailing ones add nothing. The count of 3
    // leaves out the null that ends the array, which e[3] shows.
    ASSERT_EQ(jpatcher_namepath_symarray_new(S(":a::b:"), &e), 3);
    EXPECT_EQ(e[0], S("global"));
    EXPECT_EQ(e[1], S("a"));
    EXPECT_EQ(e[2], S("b"));
    EXPECT_EQ(e[3], nullptr);
    jpatcher_namepath_symarray_free(e);
    EXPECT_EQ(jpatcher_namepath_symarray_new(S("::::"), &e), 1); // "global" alone
    jpatcher_namepath_symarray_free(e);
    // The ending null takes the place of a length, so an array made by hand needs it too.
    t_symbol *arr[] = {S("a"), S("b"), nullptr};
    EXPECT_EQ(jpatcher_resolvebox_symarray(top, arr, nullptr), box_of(sub, "obj-1"));
    EXPECT_EQ(jpatcher_subpatcherfrombox(box_of(top, "obj-1")), sub);
    EXPECT_EQ(jpatcher_subpatcherfrombox(box_of(top, "obj-2")), nullptr);
}

// ---- Voices of a "poly~". ----

// A "poly~" stand-in holding three voice patchers.
struct Poly {
    // First member for the same reason as in Rec2: one pointer serves as both types.
    t_object ob;
    t_object *voices[3];
};
void *poly_subpatcher(Poly *x, t_ptr_int index, void *) {
    // The index counts from 0, and one out of range gives null. That is how a voice number that is
    // too high ends as a missing voice.
    return index >= 0 && index < 3 ? x->voices[index] : nullptr;
}
void poly_free(Poly *x) {
    // The object owns its voice patchers, which aren't in the fixture's list, so they go when the
    // box is freed.
    for (t_object *v : x->voices) object_free(v);
}
void *poly_new(t_symbol *, long, t_atom *) {
    static t_class *c = class_findbyname(S("box"), S("poly~"));
    auto *x = static_cast<Poly *>(object_alloc(c));
    for (int i = 0; i < 3; i++) {
        const std::string t = file_json(patcher_json({{"obj-1", "screc", ""}}));
        x->voices[i] = load_text(t);
        // The box has the same name in all three voices, so a test can tell them apart only by the
        // patcher in which it is found.
        jpatcher_forceboxname(x->voices[i], box_of(x->voices[i], "obj-1"), S("x"));
    }
    return x;
}

TEST_F(Script, TheVoiceFormLooksInsideTheVoiceAfterTheWholeName) {
    // Registered once for all tests, and before the "newdefault" below, whose box is made through
    // poly_new.
    if (!class_findbyname(S("box"), S("poly~"))) {
        t_class *c = class_new("poly~", as_method(poly_new), as_method(poly_free), sizeof(Poly), nullptr, A_GIMME, 0);
        class_addmethod(c, as_method(poly_subpatcher), "subpatcher", A_CANT, 0);
        class_register(S("box"), c);
    }
    ASSERT_EQ(script(p, "newdefault v poly~"), 0);
    t_object *v = named(p, "v");
    ASSERT_NE(v, nullptr);
    auto *poly = reinterpret_cast<Poly *>(jbox_get_object(v));
    t_object *voice = nullptr;
    // No box has the whole name "v.3" here, so the part after the dot is read as a voice. Voices
    // count from 1, so 3 is index 2.
    EXPECT_EQ(jpatcher_getnamedbox_ex(p, S("v.3"), &voice), v);
    EXPECT_EQ(voice, poly->voices[2]);
    // The box is found even though it has no fourth voice; the null voice is what tells the
    // caller.
    EXPECT_EQ(jpatcher_getnamedbox_ex(p, S("v.4"), &voice), v);
    EXPECT_EQ(voice, nullptr);
    // 0 and "x" are no voice numbers, so the name matches nothing and the box isn't returned
    // either.
    EXPECT_EQ(jpatcher_getnamedbox_ex(p, S("v.0"), &voice), nullptr);
    EXPECT_EQ(jpatcher_getnamedbox_ex(p, S("v.x"), &voice), nullptr);
    EXPECT_EQ(jpatcher_resolvebox(p, S("v.3::x"), nullptr), box_of(poly->voices[2], "obj-1"));
    // Without a number the path goes into the first voice, index 0, as does
    // jpatcher_subpatcherfrombox below.
    EXPECT_EQ(jpatcher_resolvebox(p, S("v::x"), nullptr), box_of(poly->voices[0], "obj-1"));
    EXPECT_EQ(jpatcher_resolvepatcher(p, S("v.2")), poly->voices[1]);
    EXPECT_EQ(jpatcher_subpatcherfrombox(v), poly->voices[0]);
}

// ---- The helpers. ----

TEST(ScriptHelpers, ValidateArgsAndAtombufMatchCompareTypesExactly) {
    std::vector<t_atom> a = atoms("x 1 2.5");
    // The number of types after the third argument must equal that argument, since a variadic
    // function can't count them itself.
    EXPECT_EQ(jpatcher_script_validate_args(3, a.data(), 3, A_SYM, A_LONG, A_FLOAT), 1);
    // Atoms beyond the wanted number are neither counted against the list nor checked, but too few
    // make it fail, as the 2 against 3 below shows.
    EXPECT_EQ(jpatcher_script_validate_args(3, a.data(), 2, A_SYM, A_LONG), 1);
    // A long is not taken for a float, nor a float for a long: "1" and "2.5" each match their own
    // type alone.
    EXPECT_EQ(jpatcher_script_validate_args(3, a.data(), 3, A_SYM, A_FLOAT, A_FLOAT), 0);
    EXPECT_EQ(jpatcher_script_validate_args(3, a.data(), 3, A_SYM, A_LONG, A_LONG), 0);
    EXPECT_EQ(jpatcher_script_validate_args(2, a.data(), 3, A_SYM, A_LONG, A_FLOAT), 0);
    t_atombuf *ab = atombuf_new(3, a.data());
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(jpatcher_atombuf_match(ab, 3, a.data()), 1);
    // The lengths must be equal; a matching beginning is not enough.
    EXPECT_EQ(jpatcher_atombuf_match(ab, 2, a.data()), 0);
    std::vector<t_atom> b = atoms("x 1 2.0");
    EXPECT_EQ(jpatcher_atombuf_match(ab, 3, b.data()), 0);
    std::vector<t_atom> c = atoms("x 1.0 2.5");
    // 1.0 equals 1 in value but is a float against a long, so the lists differ.
    EXPECT_EQ(jpatcher_atombuf_match(ab, 3, c.data()), 0);
    atombuf_free(ab);
}

} // namespace
