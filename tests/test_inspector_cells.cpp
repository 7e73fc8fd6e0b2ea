// The cells of an inspector's attribute rows, asked as the table view asks
// them: texts and their lengths (frozen values, hidden names, cut to the
// buffer), values and menus copied into no more than the caller's room,
// the editor component of each style and type, file types, cell and text
// colours, text styles, clues with and without a reference description,
// the tool column sorted both ways, and the row class's messages up to a
// dropped row making a message box.  The inspected objects are of a small
// class of the test's own, held in a patcher with a view of its own.
#include "inspector_test_support.h"

#include "zam/zam_jpatcher_accessors.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/inspector/inspector_internal.h"
#include "zam/zam.h"
#include "zam/zam_inspector.h"
#include "zam/zam_jdataview.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jundo.h"
#include "zam/zam_objectlist.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// gensym gives one pointer for equal strings, so the tests can compare symbols with EXPECT_EQ as
// pointers instead of comparing characters.
t_symbol *S(const char *s) { return gensym(s); }

// ---- The reference pages the clues read, as the test sets them. ----

std::map<std::string, t_object *> g_refs;     // class name -> reference dictionary
// Both maps own the dictionaries stored in them. The two lookup functions below hand out the
// stored pointers themselves, so whoever asks must not free them: clear_references does that at
// the end of the test.
std::map<std::string, t_object *> g_fallback; // attribute name -> shared entry

// Builds the nesting info -> "attributes" -> attribute name -> "description".
// add_reference("cells_thing", "count", "How many there are") makes the outer dictionary on the
// first call for that class; a later call for the same class adds another attribute to it.
void add_reference(const char *cls, const char *attr, const char *description) {
    // A reference into the map: operator[] inserts a null entry for a new class, and the
    // assignment below stores the new dictionary in the map itself.
    t_object *&info = g_refs[cls];
    if (!info) {
        info = dictionary_new();
        dictionary_appenddictionary(info, S("attributes"), dictionary_new());
    }
    // The inner dictionary is fetched back rather than remembered from its creation, so a new
    // class and one already in the map take the same path.
    t_object *attrs = nullptr;
    dictionary_getdictionary(info, S("attributes"), &attrs);
    t_object *entry = dictionary_new();
    dictionary_appendstring(entry, S("description"), description);
    // The entry now hangs below the outer dictionary, which is the one kept in g_refs and freed
    // later; nothing here keeps or frees the entry on its own.
    dictionary_appenddictionary(attrs, S(attr), entry);
}

// The dictionaries are freed before the maps are emptied, since the maps hold the last pointers to
// them. TearDown calls this, so the references of one test are gone before the next one starts.
void clear_references() {
    for (auto &r : g_refs) object_free(r.second);
    for (auto &r : g_fallback) object_free(r.second);
    g_refs.clear();
    g_fallback.clear();
}

} // namespace

extern "C" {
// Defined here with C linkage, so code that calls this name gets the test's answer from g_refs. A
// null name and a class that was not added both give null, which stands for a class without a
// reference page.
void *object_refpage_get_class_info_fromclassname(t_symbol *name) {
    auto it = name ? g_refs.find(name->s_name) : g_refs.end();
    return it == g_refs.end() ? nullptr : it->second;
}
// The shared entries answer for the kind "attributes" alone. The maps are keyed by text, hence
// s_name; the kind is compared as an interned pointer. The object must be given but is not
// otherwise looked at.
t_object *object_refpage_get_fallback_dictionary_item(t_object *o, t_symbol *kind, t_symbol *name) {
    if (!o || kind != gensym("attributes") || !name) return nullptr;
    auto it = g_fallback.find(name->s_name);
    return it == g_fallback.end() ? nullptr : it->second;
}
}

namespace {

// ---- The inspected objects. ----

struct Thing {
    // Must stay the first member: O() passes its address as the object, while new_thing and
    // object_free treat the same address as the whole Thing.
    t_object ob;
    // thing_class tells the class where this slot is by its offset, so it has to remain a member
    // of its own that nothing else in the test writes to.
    void *obex;
    double size;
    t_atom_long count;
    double pair[2];
    double colour[4];
    char on;
    t_symbol *shape;
    t_atom_long mode;
    t_symbol *face;
    double fontsize;
    t_symbol *word;
    t_symbol *path, *folder, *picture, *sub, *song;
    t_symbol *notes;
    t_atom delay[2];
    // The number of atoms of "delay" in use. Its offset is given to the attribute as the place of
    // its size, which makes the length of the value variable up to the two atoms above.
    t_atom_long delaycount;
    t_symbol *filtered;
    t_atom_long fixed;
    t_atom_long off;
    t_atom_long internal;
    t_symbol *plain;
    // new_thing leaves this unset, so an ordinary Thing is neither a patcher nor a box to a drop.
    // The drop test writes "patcher" here to make a Thing stand for a patcher.
    t_symbol *droprole;
    // The eight atoms match the size given for "list" in thing_class; a larger size there without
    // more room here would let a value run into listcount.
    t_atom list[8];
    t_atom_long listcount;
};

// The file types a "file" attribute names by message.
void *thing_pathtypes(Thing *, t_atom_long *count, t_atom_long **types, char *allocated) {
    // The caller takes over this block: the flag set to 1 below tells it to call sysmem_freeptr,
    // as types_of does. The room, the two assignments and the count of 2 have to change together.
    auto *t = static_cast<t_atom_long *>(sysmem_newptr(2 * sizeof(t_atom_long)));
    t[0] = ZAM_FOURCC('T', 'E', 'X', 'T');
    t[1] = ZAM_FOURCC('J', 'S', 'O', 'N');
    *types = t;
    *count = 2;
    *allocated = 1;
    return nullptr;
}

// The class is built by a lambda that initialises a static, so it is made and registered once per
// run, and later calls return the same pointer. drop() relies on that when it compares class
// names.
t_class *thing_class() {
    static t_class *const c = [] {
        t_class *k = class_new("cells_thing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
        class_obexoffset_set(k, offsetof(Thing, obex));
        // One value at a fixed offset in Thing. The type name has to fit the member behind the
        // offset, because the attribute reads and writes that memory directly: "float64" for a
        // double, "long" for a t_atom_long, "char" for a char.
        auto add = [k](const char *name, const char *type, size_t offset, t_atom_long flags = 0) {
            class_addattr(k, attr_offset_new(name, S(type), flags, nullptr, nullptr, static_cast<long>(offset)));
        };
        // An array attribute. "pair" and "colour" leave sizeoffset at 0 and keep a fixed length;
        // "delay" and "list" pass the offset of their count member. Zero cannot be mistaken for
        // such a member, because the object header lies there.
        auto addarray = [k](const char *name, const char *type, long size, size_t offset, long sizeoffset = 0) {
            class_addattr(k, attr_offset_array_new(name, S(type), size, 0, nullptr, nullptr, sizeoffset,
                                                   static_cast<long>(offset)));
        };
        // Gives an attribute an attribute of its own, parsed from text by type: "0 1" as "long"
        // becomes two numbers, and "9 10 12 14" as "atom" becomes four menu items.
        auto aa = [k](const char *name, const char *aa, const char *type, const char *text) {
            class_attr_addattr_parse(k, name, aa, S(type), 0, text);
        };
        add("size", "float64", offsetof(Thing, size));
        add("count", "long", offsetof(Thing, count));
        addarray("pair", "float64", 2, offsetof(Thing, pair));
        addarray("colour", "float64", 4, offsetof(Thing, colour));
        add("on", "char", offsetof(Thing, on));
        add("shape", "symbol", offsetof(Thing, shape));
        add("mode", "long", offsetof(Thing, mode));
        add("face", "symbol", offsetof(Thing, face));
        add("fontsize", "float64", offsetof(Thing, fontsize));
        add("word", "symbol", offsetof(Thing, word));
        add("path", "symbol", offsetof(Thing, path));
        add("folder", "symbol", offsetof(Thing, folder));
        add("picture", "symbol", offsetof(Thing, picture));
        add("sub", "symbol", offsetof(Thing, sub));
        add("song", "symbol", offsetof(Thing, song));
        add("notes", "symbol", offsetof(Thing, notes));
        addarray("delay", "atom", 2, offsetof(Thing, delay), offsetof(Thing, delaycount));
        add("filtered", "symbol", offsetof(Thing, filtered));
        // The flag keeps the user from setting the value, so the component test expects kind 0 for
        // this row, while the instance attribute "extra" with the same flag still gets kind 2.
        add("fixed", "long", offsetof(Thing, fixed), ATTR_SET_OPAQUE_USER);
        add("off", "long", offsetof(Thing, off));
        add("_internal", "long", offsetof(Thing, internal));
        add("plain", "symbol", offsetof(Thing, plain));
        addarray("list", "atom", 8, offsetof(Thing, list), offsetof(Thing, listcount));
        add("droprole", "symbol", offsetof(Thing, droprole));
        aa("size", "label", "symbol", "Size");
        aa("size", "category", "symbol", "Appearance");
        aa("size", "style", "symbol", "");
        aa("count", "label", "symbol", "Count");
        aa("count", "style", "symbol", "");
        aa("pair", "style", "symbol", "");
        aa("colour", "style", "symbol", "rgba");
        aa("on", "style", "symbol", "onoff");
        aa("shape", "style", "symbol", "enum");
        aa("shape", "enumvals", "atom", "circle square triangle star hexagon");
        // Two flags for five items, on purpose: circle is disabled, square is enabled, and the
        // three items without a flag count as enabled. The menu test expects 0 1 1 1 1.
        aa("shape", "enumenabled", "long", "0 1");
        aa("shape", "category", "symbol", "Behavior");
        aa("mode", "style", "symbol", "enumindex");
        aa("face", "style", "symbol", "font");
        aa("face", "nofontpanel", "long", "1");
        aa("face", "clearitem", "long", "1");
        aa("fontsize", "style", "symbol", "enum");
        aa("fontsize", "enumvals", "atom", "9 10 12 14");
        aa("word", "style", "symbol", "text_onesymbol");
        aa("path", "style", "symbol", "file");
        aa("path", "filetypemessage", "symbol", "pathtypes");
        aa("folder", "style", "symbol", "filefolder");
        aa("picture", "style", "symbol", "imagefile");
        aa("sub", "style", "symbol", "patcher");
        // A file style whose kind the program does not know; the file type test expects an empty
        // list for it, not an error.
        aa("song", "style", "symbol", "no_such_kind_file");
        aa("notes", "style", "symbol", "text_large");
        aa("delay", "style", "symbol", "time");
        aa("filtered", "style", "symbol", "filtertext");
        aa("filtered", "filterval", "symbol", "abc");
        aa("off", "disabled", "long", "1");
        aa("off", "style", "symbol", "");
        // "getmsgname" answers with this name instead of the attribute's own. An attribute without
        // it, such as "size", answers with its own name.
        aa("plain", "msgattrname", "symbol", "setplain");
        aa("plain", "dragdisabled", "long", "1");
        // The name must be the one given as "filetypemessage" of "path" above. A_CANT marks a
        // method with plain C arguments, which an ordinary message with atoms cannot call.
        class_addmethod(k, as_method(thing_pathtypes), "pathtypes", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// The expected texts depend on these values: 2.5 is shown as "2.5", the pair as "1. 2." and plain
// as "abc", and the zero listcount makes "list" an empty value of length 0. Changing one means
// changing the case tables too.
Thing *new_thing() {
    auto *t = static_cast<Thing *>(object_alloc(thing_class()));
    t->size = 2.5;
    t->count = 7;
    t->pair[0] = 1;
    t->pair[1] = 2;
    t->shape = S("square");
    t->face = S("Arial");
    t->fontsize = 12;
    t->plain = S("abc");
    t->listcount = 0;
    return t;
}

t_object *O(Thing *t) { return &t->ob; }

// The fixture's patcher "p" holds the boxes of the inspector tests ("plus"
// is the drop target); it gets a view of its own here (no window), and
// the objects of the test's own class are kept and freed here.
class InspectorCells : public insptest::Fixture {
protected:
    // The message manager and the message box class come first, before the base fixture builds its
    // patcher. The view follows, because it needs that patcher as its first argument.
    void SetUp() override {
        juce::MessageManager::getInstance();
        boxtest::MessageBox::setup();
        Fixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the code below would go on to use a patcher that may not have been made.
        if (HasFatalFailure()) return;
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S("cells_no_window"));
        v = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        target = box("plus");
        ASSERT_NE(target, nullptr);
        // Rows are dropped on an unlocked view: its boxes take drops as
        // "box".
        patcherview_set_locked(v, 0);
    }
    // The view goes before the patcher it was made on. The tests never free their inspectors, so
    // the Things these show are kept until the base class has torn down, and the reference
    // dictionaries go after the Things.
    void TearDown() override {
        // googletest runs TearDown even when SetUp ended early with a fatal failure, so the view
        // may still be null here.
        if (v) object_free(v);
        v = nullptr;
        Fixture::TearDown();
        for (Thing *t : things) object_free(t);
        clear_references();
        for (int i = 0; i < 5; i++) zam_tick();
    }
    // The fixture keeps the new object and frees it in TearDown, so a test must not free it. The
    // vector holds pointers, so earlier Things stay where they are when it grows.
    Thing *thing() {
        things.push_back(new_thing());
        return things.back();
    }
    // An inspector of the objects with the switches given (name, value).
    t_jinspector *inspect(std::vector<t_object *> objects, std::vector<std::pair<const char *, long>> switches = {}) {
        // The base class makes the inspector and calls back with its dictionary, where each switch
        // becomes a number: {"showsaveable", 1} is stored as showsaveable 1. The Fixture:: is
        // needed because this method hides the one of the base.
        t_jinspector *x = Fixture::inspect(objects, [&](t_dictionary *d) {
            for (auto &sw : switches) dictionary_appendlong(d, S(sw.first), sw.second);
        });
        EXPECT_NE(x, nullptr);
        return x;
    }
    t_jdataview *dv(t_jinspector *x) { return x->j_dv; }
    // A missing row is reported with its name but null is still returned, so a test goes on with
    // the null row after the failure.
    t_attreditor *row(t_jinspector *x, const char *name, t_atom_long objlevel = 0) {
        t_attreditor *r = jinspector_lookupattr(x, S(name), objlevel);
        EXPECT_NE(r, nullptr) << name;
        return r;
    }
    // The buffer starts full of 'x' with no terminator. An expected empty text, as for the tool
    // column or an unknown column, therefore shows that the call wrote the terminator itself.
    std::string text(t_jinspector *x, const char *col, const char *name, t_atom_long size = 256) {
        std::vector<char> buf(static_cast<size_t>(size), 'x');
        jdataview_getcelltext(dv(x), S(col), row(x, name), buf.data(), size);
        return buf.data();
    }
    // Starts at -1, so a call that writes nothing is not taken for an answer of 0.
    t_atom_long length(t_jinspector *x, const char *col, const char *name) {
        t_atom_long n = -1;
        jdataview_getcelltextlength(dv(x), S(col), row(x, name), &n);
        return n;
    }
    // A row dropped on a target in the view, as a drop tells it: a box
    // knows the view of the drop while it lasts.
    void drop(t_attreditor *r, t_object *on) {
        // The class is checked before the patcher is asked for, so a Thing, which is no box, never
        // reaches jbox_get_patcher or the cast to t_jbox. For a Thing or a null target b stays
        // null and no drop view is set.
        auto *b = on && object_classname(on) != thing_class()->c_sym && jbox_get_patcher(on)
                      ? reinterpret_cast<t_jbox *>(on)
                      : nullptr;
        if (b) b->b_dropview = v;
        object_method(r, S("dropaction"), on, v, nullptr, nullptr, nullptr);
        if (b) b->b_dropview = nullptr;
    }
    // Follows the patcher's own order of boxes. The drop tests take back() as the box just made,
    // so they depend on a new box being added at the end of this order.
    std::vector<t_object *> boxes() {
        std::vector<t_object *> out;
        for (t_object *b = jpatcher_getfirstobject(p); b; b = jbox_get_nextobject(b)) out.push_back(b);
        return out;
    }

    t_object *v = nullptr, *target = nullptr;
    std::vector<Thing *> things;
};

// ---- Texts and lengths. ----

TEST_F(InspectorCells, TextsAndLengthsByColumn) {
    Thing *t = thing();
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    struct Case {
        const char *col, *attr, *text;
        t_atom_long length;
    } cases[] = {
        {"attrname", "_internal", "<hidden>", 8},
        {"attrname", "size", "size", 4},
        {"name", "size", "Size", 4},
        {"name", "pair", "pair", 4},
        {"value", "size", "2.5", 3},
        {"value", "pair", "1. 2.", 5},
        {"value", "plain", "abc", 3},
        {"value", "list", "", 0},
        {"tool", "size", "", 0},
        {"nosuch", "size", "", 0},
    };
    // Text and length come from separate calls and have to agree: "<hidden>" is 8 characters and
    // "1. 2." is 5 with its space. "pair" has no label, so its name column falls back to the
    // attribute's name.
    for (const Case &c : cases) {
        EXPECT_EQ(text(x, c.col, c.attr), c.text) << c.col << " " << c.attr;
        EXPECT_EQ(length(x, c.col, c.attr), c.length) << c.col << " " << c.attr;
    }
}

TEST_F(InspectorCells, AFrozenValueFollowsTheLabelInBracesWithAtMostTwoDecimals) {
    struct Case {
        const char *attr;
        double value;
        const char *text;
    } cases[] = {
        {"size", 1.256, "Size {1.26}"},
        {"size", 12.5, "Size {12.5}"},
        {"count", 12, "Count {12}"},
    };
    for (const Case &c : cases) {
        Thing *t = thing();
        Thing *other = thing();
        object_attr_setfloat(O(t), S(c.attr), c.value);
        // Frozen on the second object only: some object has it frozen.
        object_attr_setfloat(O(other), S(c.attr), c.value);
        object_attr_freeze(O(other), S(c.attr), 1);
        // Changing the value after the freeze separates the two: the current value is now 3, but
        // the label must still show the frozen one. For 1.256 the text is "Size {1.26}", 11
        // characters; 12.5 gets no second decimal, and 12 gets none.
        object_attr_setfloat(O(other), S(c.attr), 3);
        t_jinspector *x = inspect({O(t), O(other)});
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(text(x, "name", c.attr), c.text) << c.attr;
        EXPECT_EQ(length(x, "name", c.attr), static_cast<t_atom_long>(std::strlen(c.text))) << c.attr;
    }
}

TEST_F(InspectorCells, EveryTextIsCutToTheBufferLessOne) {
    Thing *t = thing();
    object_attr_setsym(O(t), S("plain"), S("abcdefghij"));
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    // The size counts the terminator: a buffer of 5 leaves room for four of the ten characters.
    // The same holds for the fixed text "<hidden>" and for a label, down to a buffer of 2 that
    // leaves a single letter.
    EXPECT_EQ(text(x, "value", "plain", 5), "abcd");
    EXPECT_EQ(text(x, "attrname", "_internal", 4), "<hi");
    EXPECT_EQ(text(x, "name", "size", 2), "S");
}

// ---- Values and menus within the caller's room. ----

TEST_F(InspectorCells, ACellValueFillsNoMoreThanTheCallersRoom) {
    Thing *t = thing();
    t_atom five[5];
    for (int i = 0; i < 5; i++) atom_setlong(five + i, 10 + i);
    // The value becomes 10 11 12 13 14. With room for 16 atoms all five come back, with room for 3
    // the first three, and with no room none.
    object_attr_setvalueof(O(t), S("list"), 5, five);
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    struct Case {
        const char *col, *attr;
        t_atom_long room, count;
    } cases[] = {
        {"value", "list", 16, 5}, {"value", "list", 3, 3}, {"value", "list", 0, 0},
        {"name", "size", 4, 1},   {"attrname", "size", 4, 1}, {"tool", "size", 4, 0},
    };
    for (const Case &c : cases) {
        t_atom room[20];
        for (t_atom &a : room) atom_setsym(&a, S("untouched"));
        // The count goes both ways: the caller's room on the way in, the number of atoms filled on
        // the way out. It has to be set again before each call.
        t_atom_long n = c.room;
        jdataview_getcellvalue(dv(x), S(c.col), row(x, c.attr), &n, room);
        EXPECT_EQ(n, c.count) << c.col << " " << c.attr << " room " << c.room;
        // This is the first atom behind the room the call was told about. The array has 20 atoms
        // and the largest room is 16, so the index stays inside it; a case with a room of 20 or
        // more would need a larger array.
        EXPECT_EQ(atom_getsym(room + c.room), S("untouched"))
            << "nothing written past the room: " << c.col << " " << c.attr << " room " << c.room;
    }
    t_atom a[2];
    t_atom_long n = 2;
    jdataview_getcellvalue(dv(x), S("value"), row(x, "list"), &n, a);
    EXPECT_EQ(atom_getlong(a + 1), 11);
    n = 2;
    jdataview_getcellvalue(dv(x), S("name"), row(x, "size"), &n, a);
    EXPECT_EQ(atom_getsym(a), S("Size"));
    n = 2;
    jdataview_getcellvalue(dv(x), S("attrname"), row(x, "size"), &n, a);
    EXPECT_EQ(atom_getsym(a), S("size"));
}

TEST_F(InspectorCells, AValueMenuGivesTheEnumItemsWithinTheRoomAndAShortEnabledListEnablesTheRest) {
    Thing *t = thing();
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    t_atom items[8];
    for (t_atom &a : items) atom_setsym(&a, S("untouched"));
    t_atom_long n = 8;
    char *enabled = nullptr;
    // The item count goes in as the room and comes out as the number given. The flags come back in
    // a block allocated by the call, which the test has to free.
    jdataview_getcellmenu(dv(x), S("value"), row(x, "shape"), &n, items, &enabled);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(atom_getsym(items + 4), S("hexagon"));
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(std::vector<char>(enabled, enabled + 5), (std::vector<char>{0, 1, 1, 1, 1}));
    sysmem_freeptr(enabled);

    n = 3;
    for (t_atom &a : items) atom_setsym(&a, S("untouched"));
    // With room for 3 both the items and the flags stop at star's predecessor, triangle: the flags
    // are 0 1 1, and the fourth atom keeps its mark.
    jdataview_getcellmenu(dv(x), S("value"), row(x, "shape"), &n, items, &enabled);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(atom_getsym(items + 3), S("untouched"));
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(std::vector<char>(enabled, enabled + 3), (std::vector<char>{0, 1, 1}));
    sysmem_freeptr(enabled);

    // Without "enumenabled" every item is enabled: no flags at all.
    n = 8;
    // The pointer still holds the address of the block freed above, so the null expected below
    // shows that the call clears it itself. A caller can then test it without having set it first.
    jdataview_getcellmenu(dv(x), S("value"), row(x, "fontsize"), &n, items, &enabled);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(enabled, nullptr);
    // A row without "enumvals" has no menu.
    n = 8;
    jdataview_getcellmenu(dv(x), S("value"), row(x, "size"), &n, items, &enabled);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(enabled, nullptr);
}

// ---- Editor components. ----

TEST_F(InspectorCells, EachStyleAndTypeGetsItsEditorComponent) {
    Thing *t = thing();
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    struct Case {
        const char *attr;
        t_atom_long kind, options;
    } cases[] = {
        {"size", 2, 0x100},        // a float without style
        {"count", 2, 0x200},       // an integer
        {"pair", 2, 0},            // two floats are no number
        {"plain", 2, 0},           // no style at all: the last row
        {"colour", 4, 0},
        {"on", 1, 0},
        {"shape", 5, 0},
        {"mode", 5, 1},
        {"face", 5, 2 | 0x10 | 0x20},
        {"fontsize", 2, 0x800},    // an enum named fontsize is typed with a menu
        {"word", 2, 1},
        {"path", 2, 0x19},
        {"folder", 2, 0x19},
        {"sub", 2, 0x19},
        {"notes", 2, 0x48},
        {"delay", 2, 0x80},
        {"filtered", 2, 0x2000},
        {"fixed", 0, 0},           // read-only: plain text
        {"off", 2, 0x200 | 0x1000} // disabled: its usual component, disabled
    };
    // Both results start at -1, so an answer of 0 has to be written by the call. "off" is a long
    // like "count" and gives the same 0x200, with 0x1000 added for being disabled: 0x1200 in all.
    for (const Case &c : cases) {
        t_atom_long kind = -1, options = -1;
        jdataview_getcellcomponent(dv(x), S("value"), row(x, c.attr), &kind, &options);
        EXPECT_EQ(kind, c.kind) << c.attr;
        EXPECT_EQ(options, c.options) << c.attr;
    }
    // Only an instance attribute's name can be typed over.
    for (const char *col : {"name", "attrname"}) {
        t_atom_long kind = -1, options = -1;
        jdataview_getcellcomponent(dv(x), S(col), row(x, "size"), &kind, &options);
        EXPECT_EQ(kind, 0) << col;
        EXPECT_EQ(options, 0) << col;
    }
}

TEST_F(InspectorCells, AnInstanceAttributesNameIsATextFieldAndItStaysEditableWhenReadOnly) {
    Thing *t = thing();
    // An instance attribute is added through a list of objects, here a list of one. The list is
    // freed before the inspector opens: the attribute belongs to the object by then, and freeing
    // the list does not free the object, which the fixture still holds.
    t_objectlist *l = objectlist_new(1, nullptr);
    l->objects[0] = O(t);
    objectlist_addattr(l, S("extra"), S("atom"), ATTR_SET_OPAQUE_USER, 0, nullptr);
    object_free(l);
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    t_atom_long kind = -1, options = -1;
    jdataview_getcellcomponent(dv(x), S("name"), row(x, "extra"), &kind, &options);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(options, 1);
    // The flag given to objectlist_addattr is the one "fixed" has, and "fixed" gets kind 0. The
    // difference here comes from the attribute belonging to the one object and not to its class.
    jdataview_getcellcomponent(dv(x), S("value"), row(x, "extra"), &kind, &options);
    EXPECT_EQ(kind, 2) << "an instance attribute the user may not set is still a text field";
    EXPECT_EQ(options, 0);
}

// ---- File types. ----

TEST_F(InspectorCells, FileTypesFollowTheRowsFileType) {
    Thing *t = thing();
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    // Asks for the component first and ignores its answer, then asks for the file types, so that
    // order is part of what is tested. The types are copied into a vector, and the block is freed
    // when the call says that it allocated one.
    auto types_of = [&](const char *attr) {
        t_atom_long kind = 0, options = 0;
        jdataview_getcellcomponent(dv(x), S("value"), row(x, attr), &kind, &options);
        t_atom_long n = -1;
        t_atom_long *types = nullptr;
        // Starts at 9, so a call that leaves the flag alone counts as having allocated. For rows
        // without types, such as "size", the check below would then fail, as it expects the flag
        // to be set exactly when there are types.
        char allocated = 9;
        jdataview_getcellfiletypes(dv(x), S("value"), row(x, attr), &n, &types, &allocated);
        // With a null pointer the range is empty whatever the count says, so the -1 set above
        // cannot lead to a read.
        std::vector<t_atom_long> out(types, types + (types ? n : 0));
        if (types && allocated) sysmem_freeptr(types);
        EXPECT_EQ(allocated != 0, n > 0) << attr;
        return out;
    };
    EXPECT_EQ(types_of("path"),
              (std::vector<t_atom_long>{ZAM_FOURCC('T', 'E', 'X', 'T'), ZAM_FOURCC('J', 'S', 'O', 'N')}));
    EXPECT_EQ(types_of("folder"), (std::vector<t_atom_long>{ZAM_FOURCC('f', 'o', 'l', 'd')}));
    EXPECT_TRUE(types_of("song").empty()) << "no kind of that name";
    EXPECT_TRUE(types_of("size").empty()) << "no file type";
    // A kind the program knows gives its types, each a whole long.
    t_atom_long n = 0;
    // The program's own table is the measure here, so no codes are written into the test. If the
    // kind is unknown or has no types, nothing is compared. The codes are widened to t_atom_long
    // for the comparison.
    t_fourcc *codes = nullptr;
    char owned = 0;
    if (filekind_getfiletypes(S("patcher"), &n, &codes, &owned) == ZAM_ERR_NONE && n > 0) {
        const std::vector<t_atom_long> expected(codes, codes + n);
        EXPECT_EQ(types_of("sub"), expected);
    }
    if (codes && owned) sysmem_freeptr(codes);
}

// ---- Text colours and styles. ----

TEST_F(InspectorCells, NameColoursForDisabledAndFrozenAttributes) {
    Thing *t = thing();
    object_attr_freeze(O(t), S("count"), 1);
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    struct Case {
        const char *attr;
        t_jrgba colour;
    } cases[] = {
        {"off", {0.6, 0.6, 0.6, 1}},
        {"count", {57 / 255.0, 93 / 255.0, 157 / 255.0, 1}},
        {"size", {0, 0, 0, 1}}, // the table's default stays
    };
    for (const Case &c : cases)
        for (const char *col : {"name", "attrname"}) {
            // Starts as the default black. The call must leave the colour alone for a row that is
            // neither disabled nor frozen, which is why "size" expects the same black back.
            t_jrgba got{0, 0, 0, 1};
            jdataview_getcelltextcolor(dv(x), S(col), row(x, c.attr), &got);
            EXPECT_NEAR(got.red, c.colour.red, 1e-6) << c.attr << " " << col;
            EXPECT_NEAR(got.green, c.colour.green, 1e-6) << c.attr << " " << col;
            EXPECT_NEAR(got.blue, c.colour.blue, 1e-6) << c.attr << " " << col;
        }
}

TEST_F(InspectorCells, UnsavedNamesAreItalicOnlyWhenTheInspectorShowsSaveability) {
    Thing *t = thing();
    // Sets "save" on this object's "count" alone, while "size" stays unsaved. "pair" is not marked
    // as saved either, but it is frozen, and that is enough to keep its name upright.
    object_attr_addattr_parse(O(t), "count", "save", S("long"), 0, "1");
    object_attr_freeze(O(t), S("pair"), 1);
    t_jinspector *plain = inspect({O(t)});
    t_jinspector *showing = inspect({O(t)}, {{"showsaveable", 1}});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(showing, nullptr);
    // The start value of -1 shows that a style is written even when it is plain. The alignment is
    // asked for because the call needs a place for it, but it is not checked.
    auto style = [&](t_jinspector *x, const char *attr) {
        t_atom_long s = -1, align = -1;
        jdataview_getcelltextstyle(dv(x), S("name"), row(x, attr), &s, &align);
        return s;
    };
    EXPECT_EQ(style(plain, "size"), 0);
    EXPECT_EQ(style(showing, "size"), 2) << "not saved";
    EXPECT_EQ(style(showing, "count"), 0) << "saved";
    EXPECT_EQ(style(showing, "pair"), 0) << "frozen";
}

// ---- Clues. ----

struct Clue {
    // The flags below start at -1, so the 0 and 1 the tests expect must come from the "cell_clue"
    // method.
    std::string head, text;
    char ismessage = -1, other = -1;
};

Clue cell_clue(t_jinspector *x, const char *col, t_attreditor *r) {
    char *head = nullptr, *text = nullptr;
    Clue c;
    object_method(x, S("cell_clue"), S(col), r, &head, &text, &c.ismessage, &c.other);
    // A std::string must not be built from a null pointer, so a missing part becomes "(null)",
    // which no case expects and which shows up in the failure text.
    c.head = head ? head : "(null)";
    c.text = text ? text : "(null)";
    return c;
}

TEST_F(InspectorCells, CellCluesFromTheReferencePagesOrNamedAfterTheAttribute) {
    Thing *t = thing();
    // Three ways to a description: "count" has one in the reference of its class, "pair" only in
    // the shared entries, and "size" in neither. Without one the plain inspector gives a fixed
    // sentence, while the one with "cluelookupattr" gives the message "size" of "inspector";
    // "count" reads the same in both.
    add_reference("cells_thing", "count", "How many there are");
    g_fallback["pair"] = dictionary_new();
    dictionary_appendstring(g_fallback["pair"], S("description"), "Two numbers");
    t_jinspector *plain = inspect({O(t)});
    t_jinspector *lookup = inspect({O(t)}, {{"cluelookupattr", 1}});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(lookup, nullptr);
    struct Case {
        t_jinspector *x;
        const char *col, *attr, *head, *text;
        char ismessage;
    } cases[] = {
        {plain, "tool", "size", "inspector", "toolcell", 1},
        {plain, "name", "count", "Count", "How many there are", 0},
        {plain, "value", "pair", "pair", "Two numbers", 0},
        {plain, "value", "size", "Size", "No reference description available", 0},
        {lookup, "name", "size", "inspector", "size", 1},
        {lookup, "attrname", "count", "Count", "How many there are", 0},
    };
    for (const Case &c : cases) {
        // The row is looked up in the inspector of the case, because each inspector has rows of
        // its own for the same object.
        const Clue got = cell_clue(c.x, c.col, row(c.x, c.attr));
        EXPECT_EQ(got.head, c.head) << c.col << " " << c.attr;
        EXPECT_EQ(got.text, c.text) << c.col << " " << c.attr;
        EXPECT_EQ(got.ismessage, c.ismessage) << c.col << " " << c.attr;
        EXPECT_EQ(got.other, 0) << c.col << " " << c.attr;
    }
}

TEST_F(InspectorCells, ABoxAttributesDescriptionComesFromTheBoxReference) {
    // Both classes describe the same attribute in different words, so a lookup under the wrong
    // class is seen in the text and not just as a missing description.
    add_reference("jbox", "patching_rect", "Where the box is");
    add_reference("newobj", "patching_rect", "Not this one");
    t_jinspector *x = inspect({target});
    ASSERT_NE(x, nullptr);
    const Clue got = cell_clue(x, "name", row(x, "patching_rect"));
    EXPECT_EQ(got.text, "Where the box is");
}

TEST_F(InspectorCells, ColumnHeaderCluesAreMessagesOfTheInspectorClass) {
    Thing *t = thing();
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    for (const char *col : {"tool", "attrname", "name", "value"}) {
        char *cls = nullptr, *name = nullptr, ismessage = 0;
        // The clue is named after the column, so "tool" gives "toolheader". The flag of 1 says
        // that the two strings are a class and a message name, not a heading and a text to show.
        object_method(x, S("columnheaderclue"), jdataview_getnamedcolumn(dv(x), S(col)), nullptr, &cls, &name,
                      &ismessage);
        ASSERT_NE(cls, nullptr) << col;
        ASSERT_NE(name, nullptr) << col;
        EXPECT_STREQ(cls, "inspector");
        EXPECT_EQ(std::string(name), std::string(col) + "header");
        EXPECT_EQ(ismessage, 1);
    }
}

// ---- Sorting by the tool column. ----

TEST_F(InspectorCells, TheToolColumnSortedDescendingReversesTheWholeOrder) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    // The reversal below says little about a list of one or two rows, so the test insists on at
    // least three.
    ASSERT_GT(jdataview_getnumrows(dv(x)), 2);
    auto order = [&] {
        std::vector<void *> out;
        for (t_atom_long i = 0; i < jdataview_getnumrows(dv(x)); i++) out.push_back(jdataview_id2row(dv(x), i));
        return out;
    };
    jdataview_sort(dv(x), S("tool"), 1);
    const std::vector<void *> up = order();
    EXPECT_EQ(attreditor_getobjlevel(static_cast<t_attreditor *>(up.front())), 1) << "object level first";
    jdataview_sort(dv(x), S("tool"), 0);
    const std::vector<void *> down = order();
    // Read backwards, the descending order must equal the ascending one row by row. A sort that
    // merely swapped its comparison and kept equal rows in their old order would fail here.
    EXPECT_EQ(std::vector<void *>(down.rbegin(), down.rend()), up);
    EXPECT_EQ(attreditor_getobjlevel(static_cast<t_attreditor *>(down.back())), 1) << "object level last";
}

// ---- The row class. ----

TEST_F(InspectorCells, TheRowAnswersItsNamesValueAndDragQuestions) {
    Thing *t = thing();
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    t_symbol *s = nullptr;
    object_method(row(x, "plain"), S("getname"), &s);
    EXPECT_EQ(s, S("plain"));
    object_method(row(x, "plain"), S("getmsgname"), &s);
    EXPECT_EQ(s, S("setplain"));
    object_method(row(x, "size"), S("getmsgname"), &s);
    EXPECT_EQ(s, S("size"));
    t_atom_long n = 0;
    t_atom *av = nullptr;
    // The row allocates the atoms and sets both the count and the pointer. The block passes to the
    // caller, which frees it below.
    object_method(row(x, "pair"), S("getcurrentvalue"), &n, &av);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(atom_getfloat(av + 1), 2);
    sysmem_freeptr(av);
    EXPECT_EQ(object_method(row(x, "plain"), S("candrag")), nullptr);
    EXPECT_NE(object_method(row(x, "size"), S("candrag")), nullptr);
    // Starts at 1 so that the 0 must have been written. The method gets a bare pointer with no
    // type check, so the width of this variable has to match what the method writes.
    t_int32 select = 1;
    object_method(row(x, "size"), S("selectdropped"), &select);
    EXPECT_EQ(select, 0);
    t_atom_long flag = 5;
    object_method(row(x, "size"), S("sendboxattr"), &flag);
    EXPECT_EQ(flag, 0) << "not an object box";
    // "getformat" is the attribute's own answer for the first object.
    t_atom room[16];
    t_atom_long rn = 16;
    t_atom *rv = room;
    // Here the caller brings the room, 16 atoms, and a pointer to it, unlike "getcurrentvalue"
    // above. The row's answer is compared with the attribute's own by count, not atom by atom.
    object_method(row(x, "pair"), S("getformat"), &rn, &rv);
    t_atom_long en = 16;
    t_atom expect[16];
    t_atom *ev = expect;
    object_method(object_attr_get(O(t), S("pair")), S("getformat"), O(t), &en, &ev);
    EXPECT_EQ(rn, en);
}

TEST_F(InspectorCells, AnObjectBoxsAttributeGoesToTheBoxWhenItIsTheBoxs) {
    t_jinspector *x = inspect({target});
    ASSERT_NE(x, nullptr);
    t_atom_long flag = -1;
    object_method(row(x, "patching_rect"), S("sendboxattr"), &flag);
    EXPECT_EQ(flag, 1) << "a box attribute";
}

// ---- Drops. ----

TEST_F(InspectorCells, ARowDroppedOnABoxMakesAConnectedMessageBoxAndOnOtherTargetsAsTheirRoleSays) {
    Thing *t = thing();
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    t_attreditor *r = row(x, "size");
    // The number of boxes before the drops is the measure for the steps below: still the same
    // after the first, one more after the second and two more after the third.
    const size_t before = boxes().size();

    // A target whose role is neither "patcher" nor "box": nothing.
    drop(r, O(t));
    EXPECT_EQ(boxes().size(), before);

    // The box: a message box connected to its first inlet.
    drop(r, target);
    ASSERT_EQ(boxes().size(), before + 1);
    t_object *made = boxes().back();
    EXPECT_EQ(object_classname(made), S("message"));
    EXPECT_EQ(boxtest::text_of(made), "size $1");
    // Asks for the cord from outlet 0 of the new box to inlet 0 of the target. The third drop
    // expects none from its own box, though the target is still there.
    EXPECT_NE(jpatcher_getpatchline(p, made, 0, target, 0), nullptr);

    // A target in the role of a patcher: a message box in the view's
    // patcher, connected to nothing.
    Thing *view_like = thing();
    view_like->droprole = S("patcher");
    drop(row(x, "pair"), O(view_like));
    ASSERT_EQ(boxes().size(), before + 2);
    made = boxes().back();
    EXPECT_EQ(boxtest::text_of(made), "pair $1");
    EXPECT_EQ(jpatcher_getpatchline(p, made, 0, target, 0), nullptr);
}

TEST_F(InspectorCells, ADroppedMessageBoxTakesAnAttributeNameAsItsTextAndNothingMore) {
    // An instance attribute's name is typed by the user: the dictionary of
    // the box made from it gets no entries of its own from it.
    Thing *t = thing();
    t_objectlist *l = objectlist_new(1, nullptr);
    l->objects[0] = O(t);
    // The quote and the "@zamclass newobj" after it would turn into a separate entry if the name
    // were pasted into text that is then parsed. The box must still be of class "message", and its
    // text must be the whole name followed by " $1".
    objectlist_addattr(l, S("odd\" @zamclass newobj"), S("atom"), 0, 0, nullptr);
    object_free(l);
    t_jinspector *x = inspect({O(t)});
    ASSERT_NE(x, nullptr);
    const size_t before = boxes().size();
    drop(row(x, "odd\" @zamclass newobj"), target);
    ASSERT_EQ(boxes().size(), before + 1);
    t_object *made = boxes().back();
    EXPECT_EQ(object_classname(made), S("message"));
    EXPECT_EQ(boxtest::text_of(made), "odd\" @zamclass newobj $1");
}

} // namespace
