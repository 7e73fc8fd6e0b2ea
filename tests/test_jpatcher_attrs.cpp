// The patcher class's attributes and small messages: every attribute's
// type, access flags, visibility and initial value read back through the
// attribute machinery; setters that clip or refuse; the background-colour
// messages, the colour of the last cord, counts, the fonts of old text
// boxes, box listeners, the default grid and the shared colour of boxes
// whose class failed to load.
#include "zam_test_support.h"
#include "box_test_support.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reads and writes the attributes of fresh patchers through the general attribute calls and
// compares the results as text. Tables of rows drive many of the tests: set() feeds numbers to a
// setter, value() turns an attribute into one string, and rec() looks straight into the patcher
// record where that text says too little. Boxes and views write into the shared g_log, which a
// test clears before the step it measures. Setters may announce their change through the
// scheduler, so pump() runs before such a log is compared. Settings that outlive a patcher, such
// as the default grid and the shared box colour, are put back by the test that changes them.
t_symbol *S(const char *s) { return gensym(s); }

std::vector<std::string> g_log;

// ---- A box class of the tests: a header, its own object, a "subpatcher". ----

struct TestBox {
    t_jbox b;
    t_object *sub;
};
t_class *s_box_class = nullptr;

// Only a cast, so p must be a patcher. Tests use it for fields they set up by hand and for stored
// values that the text form would round.
t_jpatcher *rec(t_object *p) { return reinterpret_cast<t_jpatcher *>(p); }

// Writes nothing to the log, so freeing boxes cannot disturb a comparison. The held patcher is
// owned by the box and goes before the header.
void *testbox_free(TestBox *x) {
    if (x->sub) object_free(x->sub);
    jbox_free(&x->b);
    return nullptr;
}
void *testbox_subpatcher(TestBox *x, t_ptr_int index, void *) { return index == 0 ? x->sub : nullptr; }
void *testbox_enable(TestBox *x, t_atom_long on) {
    g_log.push_back(std::string("enable ") + x->b.b_id->s_name + " " + std::to_string(on));
    return nullptr;
}
void *testbox_int(TestBox *, t_atom_long) { return nullptr; }
void *testbox_dump(TestBox *x) {
    g_log.push_back(std::string("dump ") + x->b.b_id->s_name);
    return nullptr;
}

// The class name differs from that of the box class in test_jpatcher.cpp, because both are
// registered under "box" and would meet if the two files run in one process.
t_class *box_class() {
    if (!s_box_class) {
        s_box_class = class_new("jpatcher_attrs_testbox", nullptr, as_method(testbox_free), sizeof(TestBox), nullptr, 0);
        jbox_initclass(s_box_class, 0);
        class_addmethod(s_box_class, as_method(testbox_subpatcher), "subpatcher", A_CANT, 0);
        class_addmethod(s_box_class, as_method(testbox_enable), "enable", A_LONG, 0);
        class_addmethod(s_box_class, as_method(testbox_dump), "dump", 0);
        class_addmethod(s_box_class, as_method(testbox_int), "int", A_LONG, 0);
        class_register(S("box"), s_box_class);
        s_box_class->c_flags |= CLASS_FLAG_BOX;
    }
    return s_box_class;
}

// Asks for no id, so the patcher chooses one and tests that need it read it back with jbox_get_id.
// As above, sub is linked in both directions and is owned by the box from here on.
t_object *makebox(t_object *p, t_object *sub = nullptr) {
    auto *x = static_cast<TestBox *>(object_alloc(box_class()));
    EXPECT_EQ(boxtest::newbox(&x->b, p, JBOX_FLAG_DRAWFIRSTIN), 0);
    x->sub = sub;
    if (sub) jpatcher_set_box(sub, &x->b.b_ob);
    // Gives the box an outlet 0, which connect() needs as the start of a cord.
    outlet_new(x, nullptr);
    return &x->b.b_ob;
}

// A cord from box a's outlet to box b's inlet, made as old text does.
t_object *connect(t_object *p, t_object *a, t_object *b) {
    EXPECT_EQ(jpatcher_connectobj(p, a, 0, b, 0, 0, 0, 0), 0);
    // jpatcher_connectobj answers only an error code, so the new cord is picked up from the
    // record's last line. After a failed connection this would be an older cord or null.
    return rec(p)->lastline;
}

// ---- A view that records the patcher and cord notifications. ----

t_object *makeview() { return &boxtest::newview(&g_log, boxtest::kPatcherTagged | boxtest::kLinesTagged)->ob; }

t_object *newpatcher() { return static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr)); }

// The value of an attribute as text: longs as integers, floats with %g,
// symbols bare, objects as "null", "self" (the patcher) or "obj".
std::string value(t_object *p, const char *name) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // A text that no attribute value produces, so a getter that fails cannot pass for one that
    // answers an empty list.
    if (object_attr_getvalueof(p, S(name), &ac, &av) != 0) return "<error>";
    std::string out;
    for (t_atom_long i = 0; i < ac; i++) {
        if (i) out += " ";
        char buf[64];
        switch (atom_gettype(av + i)) {
        case A_LONG: std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(atom_getlong(av + i))); break;
        // %g keeps six significant digits, which hides the rounding of a float: a stored 0.294f
        // still reads "0.294", and a colour part may appear as "0.611765".
        case A_FLOAT: std::snprintf(buf, sizeof buf, "%g", static_cast<double>(atom_getfloat(av + i))); break;
        case A_SYM: std::snprintf(buf, sizeof buf, "'%s'", atom_getsym(av + i)->s_name); break;
        case A_OBJ: {
            void *o = atom_getobj(av + i);
            // "self" compares with the object the attribute was read from, so a patcher without a
            // parent answers it for toppatcher.
            std::snprintf(buf, sizeof buf, "%s", !o ? "null" : o == p ? "self" : "obj");
            break;
        }
        default: std::snprintf(buf, sizeof buf, "?");
        }
        out += buf;
    }
    // The getter allocates the atoms and leaves them to the caller.
    if (av) sysmem_freeptr(av);
    return out;
}

t_zam_err set(t_object *p, const char *name, std::vector<double> vals) {
    // One atom more than needed, so that an empty list still hands the setter a valid pointer
    // together with a count of 0.
    std::vector<t_atom> a(vals.size() + 1);
    // Longs and chars are sent as floats too; the setter converts them, and value() prints
    // whatever type the getter answers.
    for (size_t i = 0; i < vals.size(); i++) atom_setfloat(&a[i], static_cast<t_atom_float>(vals[i]));
    return object_attr_setvalueof(p, S(name), static_cast<t_atom_long>(vals.size()), a.data());
}

void pump() {
    for (int i = 0; i < 20; i++) sched_dequeue();
}

std::string rgba(const t_jrgba &c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g %g %g %g", c.red, c.green, c.blue, c.alpha);
    return buf;
}

class PatcherAttrs : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        p = newpatcher();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        // Delivers what is still queued while p exists, so that no notification of this test is
        // left for the next one.
        pump();
        if (p) object_free(p);
        loadbang_clearqueue();
    }
    t_object *p = nullptr;
};

// What each value demands of the flags: RW that the two flags against setting are not both
// present, RO that both are, and NUR that reading is closed to the user as well.
enum Access { RW, RO, NUR };

// type is the name of the attribute's type symbol, hidden its "invisible" setting, and initial the
// text that value() must answer.
struct AttrRow {
    const char *name;
    const char *type;
    Access access;
    bool hidden;
    const char *initial; // nullptr: not compared here
};

// The initial texts hold for a patcher made without atoms, which is why locked is 1 and toppatcher
// is "self". zamclass and parentclass have the type object but answer a symbol, so their text is
// quoted. The table is checked from its own side only: an attribute of the class that has no row
// here goes unnoticed.
const AttrRow kAttrs[] = {
    {"box", "object", RO, true, "null"},
    {"locked", "char", RO, true, "1"},
    {"presentation", "char", RW, true, "0"},
    {"openinpresentation", "char", RW, false, "0"},
    {"count", "long", RO, true, "0"},
    {"fgcount", "long", RO, true, "0"},
    {"bgcount", "long", RO, true, "0"},
    {"numviews", "long", RO, true, "0"},
    {"numwindowviews", "long", RO, true, "0"},
    {"firstobject", "object", RO, true, "null"},
    {"lastobject", "object", RO, true, "null"},
    {"firstline", "object", RO, true, "null"},
    {"firstview", "object", RO, true, "null"},
    {"title", "symbol", RW, false, "''"},
    {"fulltitle", "symbol", RO, true, nullptr},
    {"name", "symbol", RO, true, "''"},
    {"filename", "symbol", RW, true, "''"},
    {"filepath", "symbol", RO, false, "''"},
    {"savefilepath", "symbol", RO, true, "''"},
    {"pathname", "symbol", NUR, true, "''"},
    {"fileversion", "long", RW, true, "1"},
    {"noedit", "char", RW, true, "0"},
    {"collective", "object", RW, true, "null"},
    {"cansave", "char", RO, true, "1"},
    {"dirty", "char", RO, true, "0"},
    {"bglocked", "char", RW, true, "0"},
    {"savingdefault", "char", RW, true, "0"},
    {"rect", "float64", RW, true, "0 0 640 480"},
    {"defrect", "float64", RW, true, "0 0 640 480"},
    {"openrect", "float64", RW, false, "0 0 0 0"},
    {"devicewidth", "float64", RW, true, "0"},
    {"deviceheight", "float64", RW, true, "0"},
    {"parentpatcher", "object", RO, true, "null"},
    {"toppatcher", "object", RO, true, "self"},
    {"zamclass", "object", RO, true, "'jpatcher'"},
    {"parentclass", "object", RO, true, "''"},
    {"controller", "object", RO, true, "obj"},
    {"bgcolor", "float64", RW, false, "1 1 1 1"},
    {"editing_bgcolor", "float64", RW, false, "1 1 1 1"},
    {"edit_framecolor", "float64", RW, false, "0.294 0 0.509 0.15"},
    {"default_plcolor", "float64", RW, true, "0 0 0 1"},
    {"default_sigplcolor", "float64", RW, true, "0.854 1 0.514 1"},
    {"default_matrixplcolor", "float64", RW, true, "0.5 0.9 0.5 1"},
    {"locked_iocolor", "float64", RW, true, "0.45 0.45 0.45 1"},
    {"unlocked_iocolor", "float64", RW, true, "0.33 0.33 0.33 1"},
    {"boguscolor", "float64", RW, true, "0.73 0.62 0.52 0.35"},
    {"gridsize", "float64", RW, false, "15 15"},
    {"gridonopen", "char", RW, false, "0"},
    {"gridsnaponopen", "char", RW, false, "0"},
    {"imprint", "char", RW, false, "0"},
    {"defaultfocusbox", "symbol", RW, false, "''"},
    {"enablehscroll", "char", RW, false, "1"},
    {"enablevscroll", "char", RW, false, "1"},
    {"boxanimatetime", "long", RW, false, "200"},
    {"default_fontname", "symbol", RW, false, nullptr},
    {"fontname", "symbol", RW, false, nullptr},
    {"default_fontface", "long", RW, false, "0"},
    {"fontface", "long", RW, false, "0"},
    {"default_fontsize", "float64", RW, false, nullptr},
    {"fontsize", "float64", RW, false, nullptr},
    {"toolbarvisible", "char", RW, false, "1"},
    {"toolbarheight", "long", RW, true, "26"},
    {"toolbarid", "symbol", RW, true, "''"},
    {"importing", "char", RW, true, "0"},
    {"save_frozen_text", "char", RW, true, "1"},
    {"zoomfactor", "float64", RW, true, "1"},
    {"inlettargetwidth", "float64", RW, true, "9"},
    {"inletscaleratio", "float64", RW, true, "0.85"},
    {"inletinset", "float64", RW, true, "5"},
    {"globalpatchername", "symbol", RW, false, "''"},
};

} // namespace

// ---- Every attribute: type, flags, visibility, initial value. ----

TEST_F(PatcherAttrs, EveryAttributeAnswersItsInitialValueWithItsTypeAndFlags) {
    for (const AttrRow &row : kAttrs) {
        SCOPED_TRACE(row.name);
        auto *a = reinterpret_cast<t_attr *>(object_attr_get(p, S(row.name)));
        // Ends the whole test and not just this row, because the checks below read through the
        // pointer.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type, S(row.type));
        // Both flags are needed: an attribute closed to only one kind of setting does not count as
        // read-only here.
        const bool ro = (a->flags & ATTR_SET_OPAQUE) && (a->flags & ATTR_SET_OPAQUE_USER);
        EXPECT_EQ(ro, row.access != RW);
        EXPECT_EQ((a->flags & ATTR_GET_OPAQUE_USER) != 0, row.access == NUR);
        EXPECT_EQ(object_attr_attr_getlong(p, S(row.name), S("invisible")), row.hidden ? 1 : 0);
        if (row.initial) {
            EXPECT_EQ(value(p, row.name), row.initial);
        }
    }
    // The fonts come from the preferences.
    EXPECT_EQ(object_attr_getsym(p, S("default_fontname")), preferences_getsym("default_fontname"));
    EXPECT_EQ(object_attr_getfloat(p, S("default_fontsize")), preferences_getfloat("default_fontsize"));
    // fontname is an alias of default_fontname, so it has to answer the same preference.
    EXPECT_EQ(object_attr_getsym(p, S("fontname")), preferences_getsym("default_fontname"));
}

TEST_F(PatcherAttrs, InspectorMetadataOfShownAttributes) {
    // attrattr is an attribute that the attribute itself carries, such as its label or category,
    // and text is its value in the form value() writes.
    struct Row {
        const char *attr, *attrattr, *text;
    } rows[] = {
        {"bgcolor", "label", "'Background Color'"},
        {"bgcolor", "category", "'Color'"},
        {"bgcolor", "style", "'rgba'"},
        {"bgcolor", "defaultname", "1 1 1 1"},
        {"edit_framecolor", "defaultname", "0.294 0 0.509 0.15"},
        {"boguscolor", "label", "'Bogus Object Color'"},
        {"openrect", "label", "'Fixed Initial Window Location'"},
        {"openrect", "style", "'rect'"},
        {"gridonopen", "enumvals", "'default' 'off' 'on'"},
        {"gridsize", "category", "'Editing'"},
        {"filepath", "label", "'File Path'"},
        {"default_fontface", "enumvals", "'regular' 'bold' 'italic' 'bold italic'"},
        {"fontface", "alias", "'default_fontface'"},
        {"fontsize", "alias", "'default_fontsize'"},
        {"default_fontsize", "save", "1"},
        {"default_fontname", "paint", "1"},
        {"inletinset", "paint", "1"},
        {"globalpatchername", "save", "1"},
        {"toolbarheight", "label", "'Toolbar height'"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.attr) + " " + r.attrattr);
        t_object *a = object_attr_get(p, S(r.attr));
        ASSERT_NE(a, nullptr);
        // The attribute is an object with attributes of its own, so value() can be pointed at it.
        // Symbols come out quoted, which keeps 'bold italic' apart from two entries.
        EXPECT_EQ(value(a, r.attrattr), r.text);
    }
}

TEST_F(PatcherAttrs, MessagesAfterTheAttributesAreUndocumented) {
    t_class *c = object_class(p);
    for (const char *m : {"brgb", "lcolor", "dumpboxes", "remove", "script", "moveboxes", "button", "drag_text_text"}) {
        SCOPED_TRACE(m);
        // The flag sits on the object that describes the message, not on the class, so each
        // message is looked up separately.
        t_object *mob = class_getmethod_object(c, S(m));
        ASSERT_NE(mob, nullptr);
        EXPECT_EQ(object_attr_getlong(mob, S("undocumented")), 1);
    }
    // The counterpart to the loop above: without these two, a class that marked every message as
    // undocumented would pass.
    for (const char *m : {"noedit", "allowedit"}) {
        SCOPED_TRACE(m);
        t_object *mob = class_getmethod_object(c, S(m));
        ASSERT_NE(mob, nullptr);
        EXPECT_EQ(object_attr_getlong(mob, S("undocumented")), 0);
    }
}

// ---- Setters that clip or refuse. ----

TEST_F(PatcherAttrs, SettersClipOrRefuse) {
    // Too few values are treated differently by each setter. Two values for bgcolor fill in blue 0
    // and alpha 1, giving "0.5 0.25 0 1", and no values give opaque black. edit_framecolor ignores
    // two values and keeps its old colour, but accepts three and adds alpha 1. openrect and rect
    // refuse anything short of four. boxanimatetime is clipped at both ends, 20000 to 10000 and -3
    // to 0.
    struct Case {
        const char *attr;
        std::vector<double> in;
        t_zam_err result; // -99: not compared
        const char *after;
    } cases[] = {
        {"boxanimatetime", {20000}, -99, "10000"},
        {"boxanimatetime", {-3}, -99, "0"},
        {"boxanimatetime", {350}, -99, "350"},
        {"toolbarheight", {-5}, -99, "0"},
        {"toolbarheight", {40}, -99, "40"},
        {"openrect", {1, 2, 3}, -1, "0 0 0 0"},
        {"openrect", {1, 2, 3, 4.1}, 0, "1 2 3 4.1"},
        {"enablehscroll", {}, -1, "1"},
        {"enablevscroll", {0}, 0, "0"},
        {"toolbarvisible", {}, -1, "1"},
        {"toolbarid", {}, -1, "''"},
        {"devicewidth", {}, -99, "0"},
        {"devicewidth", {0.1}, -99, "0.1"},
        {"noedit", {0}, -1, "0"},
        {"noedit", {1}, 0, "1"},
        {"locked", {0}, -99, "1"},
        {"bgcolor", {0.5, 0.25}, -99, "0.5 0.25 0 1"},
        {"bgcolor", {}, -99, "0 0 0 1"},
        {"edit_framecolor", {0.5, 0.25}, -99, "0.294 0 0.509 0.15"},
        {"edit_framecolor", {0.5, 0.25, 0.125}, -99, "0.5 0.25 0.125 1"},
        {"rect", {1, 2, 3}, -1, "0 0 640 480"},
        {"rect", {10, 20, 300, 200}, 0, "10 20 300 200"},
    };
    for (const Case &c : cases) {
        // Each row gets its own patcher, so a row that expects no change is compared with the
        // initial value and not with what the row before has left.
        t_object *q = newpatcher();
        SCOPED_TRACE(std::string(c.attr) + " with " + std::to_string(c.in.size()) + " values");
        const t_zam_err err = set(q, c.attr, c.in);
        // Where the result is not compared, the row still checks its effect: setting the read-only
        // locked must leave it at 1.
        if (c.result != -99) {
            EXPECT_EQ(err, c.result);
        }
        EXPECT_EQ(value(q, c.attr), c.after);
        object_free(q);
    }
    // devicewidth is stored through a 32-bit float.
    set(p, "devicewidth", {0.1});
    // The float nearest to 0.1 differs from the double 0.1, which the six digits of value() cannot
    // show, so the field itself is compared.
    EXPECT_EQ(rec(p)->devicewidth, static_cast<double>(0.1f));
    // A rectangle set without a view lands in defrect.
    set(p, "rect", {5, 6, 7, 8});
    EXPECT_EQ(value(p, "defrect"), "5 6 7 8");
}

// Size and face go in through the alias and are read through the real attribute, the name the
// other way round, so a copy kept by either side would show.
TEST_F(PatcherAttrs, AliasesReadAndWriteTheSameField) {
    set(p, "fontsize", {18});
    EXPECT_EQ(value(p, "default_fontsize"), "18");
    object_attr_setsym(p, S("default_fontname"), S("Courier"));
    EXPECT_EQ(object_attr_getsym(p, S("fontname")), S("Courier"));
    object_attr_setlong(p, S("fontface"), 2);
    EXPECT_EQ(object_attr_getlong(p, S("default_fontface")), 2);
}

TEST_F(PatcherAttrs, SettersAnnounceTheirChangeToTheViews) {
    t_object *v = makeview();
    jpatcher_linkview(p, v);
    // The rows share one patcher. editing_bgcolor is announced under the name bgcolor. boguscolor
    // is set to its initial value because that colour is shared by all patchers and would stay
    // changed for later tests; it is announced even though nothing changes.
    struct Case {
        const char *attr;
        std::vector<double> in;
        const char *notification;
    } cases[] = {
        {"bgcolor", {1, 0, 0}, "patchernotify bgcolor"},
        {"editing_bgcolor", {1, 0, 0}, "patchernotify bgcolor"},
        {"edit_framecolor", {1, 0, 0}, "patchernotify redraw"},
        {"locked_iocolor", {1, 0, 0}, "patchernotify redraw"},
        {"boguscolor", {0.73, 0.62, 0.52, 0.35}, "patchernotify redraw"},
        {"openrect", {1, 2, 3, 4}, "patchernotify redraw"},
        {"openinpresentation", {1}, "patchernotify redraw"},
        {"devicewidth", {320}, "patchernotify redraw"},
        {"enablehscroll", {0}, "patchernotify enablehscroll"},
        {"enablevscroll", {0}, "patchernotify enablevscroll"},
        {"bglocked", {1}, "patchernotify bglocked"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attr);
        g_log.clear();
        EXPECT_EQ(set(p, c.attr, c.in), 0);
        pump();
        // Exactly one entry: a setter that announced twice, or under a second name as well, would
        // fail.
        EXPECT_EQ(g_log, std::vector<std::string>{c.notification});
    }
    // toolbarid announces only a change.
    g_log.clear();
    object_attr_setsym(p, S("toolbarid"), S("mytools"));
    // The second call repeats the same symbol and so adds no entry to the log.
    object_attr_setsym(p, S("toolbarid"), S("mytools"));
    pump();
    EXPECT_EQ(g_log, std::vector<std::string>{"patchernotify toolbarid"});
    // Left behind by the last row of the table, and shows that the setter changed the record and
    // did not just send its notification.
    EXPECT_EQ(rec(p)->bglocked, 1);
    // The view has to be unlinked before it is freed, because p still exists and would go on
    // telling it.
    jpatcher_unlinkview(p, v);
    object_free(v);
}

TEST_F(PatcherAttrs, DefaultCordColoursTellEveryCord) {
    t_object *v = makeview();
    jpatcher_linkview(p, v);
    t_object *a = makebox(p), *b = makebox(p), *c = makebox(p);
    connect(p, a, b);
    connect(p, a, c);
    // Making the cords can queue notifications as well. They are delivered and dropped first, so
    // that only those of the colour change are counted.
    pump();
    g_log.clear();
    EXPECT_EQ(set(p, "default_sigplcolor", {0, 1, 0, 1}), 0);
    pump();
    // Two cords give two entries. No patchernotify is among them: this colour reaches the views
    // through the cords and not as a change of the patcher.
    EXPECT_EQ(g_log, (std::vector<std::string>{"linenotify linechanged", "linenotify linechanged"}));
    EXPECT_EQ(value(p, "default_sigplcolor"), "0 1 0 1");
    jpatcher_unlinkview(p, v);
    object_free(v);
}

// ---- The background-colour messages. ----

TEST_F(PatcherAttrs, BrgbAndBrgbaSetTheBackgroundAndAskForARedraw) {
    t_object *v = makeview();
    jpatcher_linkview(p, v);
    // brgb takes whole numbers and divides them by 255, so 51 becomes 0.2; brgba takes the
    // fractions directly. Missing colour parts become 0 and a missing alpha 1, so a single 255
    // gives "1 0 0 1". A row fills only one of its two lists, with four values at most, which is
    // the room in the atom vector below.
    struct Case {
        const char *msg;
        std::vector<t_atom_long> longs;
        std::vector<double> floats;
        const char *after;
    } cases[] = {
        {"brgb", {255}, {}, "1 0 0 1"},
        {"brgb", {0, 51, 255}, {}, "0 0.2 1 1"},
        {"brgba", {}, {}, "0 0 0 1"},
        {"brgba", {}, {0.5, 0.5}, "0.5 0.5 0 1"},
        {"brgba", {}, {0.1, 0.2, 0.3, 0.4}, "0.1 0.2 0.3 0.4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msg);
        std::vector<t_atom> a(4);
        long n = 0;
        for (t_atom_long l : c.longs) atom_setlong(&a[n++], l);
        for (double f : c.floats) atom_setfloat(&a[n++], static_cast<t_atom_float>(f));
        g_log.clear();
        object_method_typed(p, S(c.msg), n, a.data(), nullptr);
        EXPECT_EQ(value(p, "bgcolor"), c.after);
        pump();
        // The messages ask for a redraw, while setting the attribute bgcolor announces "bgcolor".
        EXPECT_EQ(g_log, std::vector<std::string>{"patchernotify redraw"});
    }
    jpatcher_unlinkview(p, v);
    object_free(v);
}

// ---- The colour of the last cord. ----

TEST_F(PatcherAttrs, LcolorColoursTheLastCord) {
    // Without a last cord nothing happens.
    jpatcher_lcolor(p, 1);
    // The two makebox calls may run in either order. The boxes are alike, so it does not matter
    // which of them the cord starts from.
    t_object *l = connect(p, makebox(p), makebox(p));
    ASSERT_NE(l, nullptr);
    // The rows colour the same cord one after the other, so the 0 that follows 1 shows black being
    // written and not merely left in place. 0 and -4 both give the colour default_plcolor starts
    // with. 1, 2 and 16 pick colours of their own, and 17 gives white.
    struct Case {
        t_atom_long n;
        const char *after;
    } cases[] = {
        {1, "0.6667 0.6667 0.6667 1"},
        {0, "0 0 0 1"},
        {-4, "0 0 0 1"},
        {17, "1 1 1 1"},
        {2, "0.8 0.611765 0.380392 1"},
        {16, "1 0.541176 0.843137 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        t_atom n;
        atom_setlong(&n, c.n);
        object_method_typed(p, S("lcolor"), 1, &n, nullptr);
        EXPECT_EQ(value(l, "color"), c.after);
    }
}

TEST_F(PatcherAttrs, ObjectDefaultsGiveTheDefaultColours) {
    t_object *defs = defaults_getinstance();
    ASSERT_NE(defs, nullptr);
    t_atom_long ac = 0;
    t_atom *old = nullptr;
    // The object defaults are shared by the whole process, so the old value is kept here and
    // written back at the end. Without one the test stops before it changes anything.
    ASSERT_EQ(object_attr_getvalueof(defs, S("jpatcher_default_plcolor"), &ac, &old), 0);
    t_atom a[4];
    // 0.25 is exact in binary, so the colour passes through floats without rounding.
    for (int i = 0; i < 4; i++) atom_setfloat(a + i, i == 3 ? 1.f : 0.25f);
    ASSERT_EQ(object_attr_setvalueof(defs, S("jpatcher_default_plcolor"), 4, a), 0);
    // A new patcher is needed, since p was made before the default changed.
    t_object *q = newpatcher();
    EXPECT_EQ(value(q, "default_plcolor"), "0.25 0.25 0.25 1");
    // 9 lies far outside the range of a colour part, so a struct that the call leaves alone can be
    // told from one it fills.
    t_jrgba c = {9, 9, 9, 9};
    jpatcher_getdefaultcolor(q, S("default_plcolor"), &c);
    EXPECT_EQ(rgba(c), "0.25 0.25 0.25 1");
    // No default of that name: unchanged.
    c = {9, 9, 9, 9};
    jpatcher_getdefaultcolor(q, S("nosuchcolor"), &c);
    EXPECT_EQ(rgba(c), "9 9 9 9");
    // "lcolor" 0 takes the default too.
    t_object *l = connect(q, makebox(q), makebox(q));
    ASSERT_NE(l, nullptr);
    jpatcher_lcolor(q, 0);
    EXPECT_EQ(value(l, "color"), "0.25 0.25 0.25 1");
    object_free(q);
    // Puts the saved default back for the tests that follow. The saved atoms were allocated by the
    // getter and are freed after that.
    object_attr_setvalueof(defs, S("jpatcher_default_plcolor"), ac, old);
    sysmem_freeptr(old);
}

TEST_F(PatcherAttrs, TheBogusColourIsSharedAndRedrawsOnlyThePatcherSetting) {
    t_object *q = newpatcher();
    t_object *vp = makeview(), *vq = makeview();
    jpatcher_linkview(p, vp);
    jpatcher_linkview(q, vq);
    g_log.clear();
    EXPECT_EQ(set(p, "boguscolor", {0.1, 0.2, 0.3, 0.4}), 0);
    pump();
    // Set on p and read from q: there is one colour for all patchers, not one in each record.
    EXPECT_EQ(value(q, "boguscolor"), "0.1 0.2 0.3 0.4");
    t_jrgba c;
    jpatcher_get_boguscolor(&c);
    // Both sides go through the same text form, so the rounding of the floats does not matter.
    EXPECT_EQ(rgba(c), rgba({0.1f, 0.2f, 0.3f, 0.4f}));
    // Both views would write the same line, so a single one means that only one of the two
    // patchers was told.
    EXPECT_EQ(g_log, std::vector<std::string>{"patchernotify redraw"});
    set(p, "boguscolor", {0.73, 0.62, 0.52, 0.35});
    // The colour outlives p, so it has just been put back. That sends another notification, which
    // is delivered here while the views are still linked and alive.
    pump();
    jpatcher_unlinkview(p, vp);
    jpatcher_unlinkview(q, vq);
    object_free(vp);
    object_free(vq);
    object_free(q);
}

// ---- Names and relations. ----

TEST_F(PatcherAttrs, FilenameFallsBackToTheTitleAndParentclassNamesTheParent) {
    object_attr_setsym(p, S("title"), S("Mixer"));
    // No filename has been set yet, so the title answers. Once one is set below, it takes
    // precedence.
    EXPECT_EQ(object_attr_getsym(p, S("filename")), S("Mixer"));
    object_attr_setsym(p, S("filename"), S("mixer.zampat"));
    EXPECT_EQ(object_attr_getsym(p, S("filename")), S("mixer.zampat"));

    t_object *sub = newpatcher();
    t_object *box = makebox(p, sub);
    // Answers the class name of the patcher above as a symbol, found through the box that holds
    // sub.
    EXPECT_EQ(object_attr_getsym(sub, S("parentclass")), S("jpatcher"));
    EXPECT_EQ(object_attr_getobj(sub, S("parentpatcher")), p);
    EXPECT_EQ(object_attr_getobj(sub, S("toppatcher")), p);
    EXPECT_EQ(object_attr_getobj(sub, S("box")), box);
    // A patcher without a parent answers a symbol here too, the empty one, so callers need not
    // expect null.
    EXPECT_EQ(object_attr_getsym(p, S("parentclass")), S(""));
}

// ---- Counts and the box list. ----

TEST_F(PatcherAttrs, CountsAndTheEndsOfTheBoxList) {
    // The three initialisers run from left to right, so a is the oldest box and c the newest.
    t_object *a = makebox(p), *b = makebox(p), *c = makebox(p);
    // Boxes are linked at the head: c is at index 0.
    EXPECT_EQ(object_attr_getlong(p, S("count")), 3);
    EXPECT_EQ(object_attr_getobj(p, S("firstobject")), c);
    EXPECT_EQ(object_attr_getobj(p, S("lastobject")), a);
    EXPECT_EQ(jpatcher_getnthobject(p, 1), b);
    EXPECT_EQ(jpatcher_getnthobject(p, 3), nullptr);
    // An index past the end and a negative one both answer null; 3 is the first index beyond three
    // boxes.
    EXPECT_EQ(jpatcher_getnthobject(p, -1), nullptr);
    // "background" puts the box at the head into the background layer.
    object_method(p, S("background"));
    // c is the newest box and stands at the head, so it is the one that moves, and the three boxes
    // now split into one in the background and two in the foreground.
    EXPECT_EQ(jbox_get_background(c), 1);
    EXPECT_EQ(object_attr_getlong(p, S("bgcount")), 1);
    EXPECT_EQ(object_attr_getlong(p, S("fgcount")), 2);
    EXPECT_EQ(jpatcher_getfgcount(p), 2);
    // The plain count takes in both layers: 2 in front and 1 behind make 3.
    EXPECT_EQ(jpatcher_getcount(p), 3);
    t_object *v = makeview();
    jpatcher_linkview(p, v);
    EXPECT_EQ(object_attr_getlong(p, S("numviews")), 1);
    EXPECT_EQ(object_attr_getobj(p, S("firstview")), v);
    EXPECT_EQ(jpatcher_getfirstview(p), v);
    jpatcher_unlinkview(p, v);
    object_free(v);
    // An empty patcher's "background" does nothing.
    t_object *q = newpatcher();
    object_method(q, S("background"));
    EXPECT_EQ(jpatcher_getfirstobject(q), nullptr);
    object_free(q);
}

TEST_F(PatcherAttrs, DumpboxesAndSetrockReachEveryBox) {
    t_object *sub = newpatcher();
    t_object *inner = makebox(sub);
    t_object *outer = makebox(p, sub);
    t_object *other = makebox(p);
    object_method(p, S("dumpboxes"));
    // The patcher chose the ids, so they are read back. Ids are unique within one patcher only, so
    // inner may carry the same text as a box of p.
    const std::string o = jbox_get_id(outer)->s_name, x = jbox_get_id(other)->s_name,
                      i = jbox_get_id(inner)->s_name;
    // Only p's own boxes answer, the newest first. The box inside the subpatcher is not asked.
    EXPECT_EQ(g_log, (std::vector<std::string>{"dump " + x, "dump " + o}));
    g_log.clear();
    t_atom a[2];
    atom_setlong(a, 0);
    atom_setlong(a + 1, 0);
    // The two atoms go in as plain pointers and not as a typed list. With both at 0 the message
    // sends "enable 0" to p's own boxes and leaves the subpatcher out.
    object_method(p, S("setrock"), nullptr, a, a + 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"enable " + x + " 0", "enable " + o + " 0"}));
    g_log.clear();
    atom_setlong(a, 1);
    atom_setlong(a + 1, 1);
    object_method(p, S("setrock"), nullptr, a, a + 1);
    // With both atoms at 1 the box inside the subpatcher is reached too, right after the box that
    // holds it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"enable " + x + " 1", "enable " + o + " 1", "enable " + i + " 1"}));
}

TEST_F(PatcherAttrs, ObjectnameNamesTheNewestBox) {
    t_object *box = makebox(p);
    t_object *before = S("g_zam_newest_box")->s_thing;
    // The message finds its box through this symbol, so the test binds the one it wants named. The
    // old binding is saved first because the symbol belongs to the whole process.
    S("g_zam_newest_box")->s_thing = box;
    t_atom a;
    atom_setsym(&a, S("volume"));
    object_method_typed(p, S("objectname"), 1, &a, nullptr);
    // Put back right after the message, so that the symbol does not go on pointing at a box that
    // is freed together with p.
    S("g_zam_newest_box")->s_thing = before;
    EXPECT_EQ(jbox_get_varname(box), S("volume"));
    EXPECT_EQ(jpatcher_getnamedbox(p, S("volume")), box);
    // A first atom that is not a symbol does nothing.
    atom_setlong(&a, 3);
    object_method_typed(p, S("objectname"), 1, &a, nullptr);
    EXPECT_EQ(jbox_get_varname(box), S("volume"));
}

// ---- Small internal messages. ----

TEST_F(PatcherAttrs, ExtensionLinecountAndHandles) {
    // Filled with other characters, so that an empty string written by the call can be told from a
    // buffer it never touched.
    char buf[16] = "xxxxxxxxxxxxxxx";
    // The last argument is the size of the buffer. ".zampat" has 7 characters and needs 8 with its
    // terminator, so 7 is too small and gives an empty string instead of a cut one.
    object_method(p, S("extension"), buf, static_cast<t_ptr_int>(7));
    EXPECT_STREQ(buf, "");
    object_method(p, S("extension"), buf, static_cast<t_ptr_int>(8));
    EXPECT_STREQ(buf, ".zampat");
    // Written straight into the record because no text has been read that would have counted
    // lines.
    rec(p)->linecount = 12;
    // The method returns the number itself in place of a pointer, hence the cast back to an
    // integer.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(p, S("getlinecount"))), 12);
    EXPECT_EQ(jpatcher_getlinecount(p), 12);
    jpatcher_clearlinecount(p);
    EXPECT_EQ(jpatcher_getlinecount(p), 0);
    EXPECT_EQ(object_method(p, S("savetohandle")), nullptr);
    EXPECT_EQ(object_method(p, S("buildtohandle")), nullptr);
    t_atom o[2];
    atom_setlong(o, 3);
    atom_setlong(o + 1, 4);
    object_method_typed(p, S("origin"), 2, o, nullptr);
    // Passes only the first atom, which is 3. The field ends up as 1, so any number other than 0
    // is stored as plain "on".
    object_method_typed(p, S("setbglock"), 1, o, nullptr);
    EXPECT_EQ(rec(p)->bglocked, 1);
}

// ---- Fonts of old text boxes. ----

TEST_F(PatcherAttrs, BoxFontFollowsTheSetfontState) {
    jpatcher_legacyfont *f = rec(p)->font;
    ASSERT_NE(f, nullptr);
    // name, number and size fill the patcher's font record, while fontnum is the table number the
    // caller asks for. wantname is null where the table's name is expected. A wantsize of 99 means
    // that the size must not be touched, either because no font line is in effect or because no
    // size pointer is passed.
    struct Case {
        short number;
        const char *name;
        double size;
        short fontnum;
        bool sizeptr;
        const char *wantname;
        double wantsize;
    } cases[] = {
        // No font line in effect: the table's font; the size is left alone.
        {-1, "Courier", 18, 3, true, nullptr, 99},
        // Font number 0 or -100: the table's font.
        {0, "Courier", 18.7, 3, true, nullptr, fontinfo_getsize(18)},
        {-100, "Courier", 10, 3, false, nullptr, 99},
        // Any other number: the record's font.
        {5, "Courier", 9, 3, true, "Courier", fontinfo_getsize(9)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        *f = {S(c.name), c.number, c.size};
        // No case produces 99, so finding it afterwards shows that the call left the size alone.
        double size = 99;
        t_symbol *name = nullptr;
        jpatcher_getboxfont(p, c.fontnum, c.sizeptr ? &size : nullptr, &name);
        EXPECT_EQ(name, c.wantname ? S(c.wantname) : fontinfo_getname(c.fontnum));
        // 18.7 has to come out as the size for 18: the fraction is cut off before the table is
        // asked, not rounded up to 19.
        EXPECT_EQ(size, c.wantsize);
    }
    // Clearing leaves the record in place and sets the number to -1, the state of the first row,
    // in which the table's font is used.
    jpatcher_clearsetfont(p);
    EXPECT_EQ(f->number, -1);
}

// ---- Box listeners. ----

TEST_F(PatcherAttrs, BoxListenersComeAndGoWithTheirList) {
    t_object *a = makeview(), *b = makeview();
    // The list does not exist until the first listener is added, so code that uses this field must
    // expect null.
    EXPECT_EQ(rec(p)->boxlisteners, nullptr);
    jpatcher_addboxlistener(p, a);
    jpatcher_addboxlistener(p, b);
    ASSERT_NE(rec(p)->boxlisteners, nullptr);
    EXPECT_EQ(linklist_getsize(rec(p)->boxlisteners), 2);
    // An object that is not listed leaves the list as it is.
    t_object *c = makeview();
    jpatcher_removeboxlistener(p, c);
    EXPECT_EQ(linklist_getsize(rec(p)->boxlisteners), 2);
    jpatcher_removeboxlistener(p, a);
    EXPECT_EQ(linklist_getsize(rec(p)->boxlisteners), 1);
    jpatcher_removeboxlistener(p, b);
    // Removing the last listener drops the list itself, which brings the field back to null and
    // not to an empty list.
    EXPECT_EQ(rec(p)->boxlisteners, nullptr);
    // A patcher freed with listeners frees its list.
    t_object *q = newpatcher();
    jpatcher_addboxlistener(q, a);
    // a is still listed here and is freed only afterwards, so freeing the list must leave its
    // members alone.
    object_free(q);
    for (t_object *o : {a, b, c}) object_free(o);
}

// ---- The global default grid. ----

TEST(PatcherDefaultGrid, TakesOnlyValuesAboveOneAndReachesNewPatchers) {
    double x0 = 0, y0 = 0;
    // The grid is global and there is no fixture to restore it, so the old values are kept for the
    // last line.
    jpatcher_getdefaultgridsize(&x0, &y0);
    jpatcher_setdefaultgridsize(12, 12);
    jpatcher_setdefaultgridsize(1, 20);
    double x = 0, y = 0;
    jpatcher_getdefaultgridsize(&x, &y);
    // The call with 1 and 20 was judged for each direction separately: 1 is not above one, so x
    // keeps the earlier 12, while y takes 20.
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 20);
    t_object *q = newpatcher();
    // Read from a patcher made after the change, because the global grid is what a new patcher
    // starts with.
    EXPECT_EQ(value(q, "gridsize"), "12 20");
    object_free(q);
    // The preference reads and writes the same grid.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(preferences_getatoms("gridsizedefault", &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getfloat(av + 1), 20);
    sysmem_freeptr(av);
    jpatcher_setdefaultgridsize(x0, y0);
}

// ---- Initial values set again. ----

TEST_F(PatcherAttrs, InitdefaultsAgainKeepsOneIdAndFreesWhatItReplaces) {
    t_symbol *id = jpatcher_getpatcherid(p);
    // Any object can serve as the listener, and p is at hand. What matters is that a list exists
    // that the second initialisation has to get rid of.
    jpatcher_addboxlistener(p, p);
    object_attr_setlong(p, S("boxanimatetime"), 5);
    jpatcher_initdefaults(p);
    // The patcher gets a new id and the old one must stop answering; otherwise one patcher would
    // be found under two ids.
    EXPECT_EQ(jpatcher_frompatcherid(id), nullptr);
    EXPECT_EQ(jpatcher_frompatcherid(jpatcher_getpatcherid(p)), p);
    EXPECT_EQ(rec(p)->boxlisteners, nullptr);
    EXPECT_EQ(value(p, "boxanimatetime"), "200");
}

// ---- The table of global patcher names. ----

TEST(PatcherGlobalNames, TheTableIsPublishedUnderItsReservedName) {
    void *table = hook_get(S("__pattr_marker_tab"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(object_classname(table), S("hashtab"));
    // The table can be reached through the hook or through the symbol's binding, and both have to
    // lead to the same object.
    EXPECT_EQ(static_cast<void *>(S("__pattr_marker_tab")->s_thing), table);
}

TEST(PatcherGlobalNames, AFreedPatcherLeavesNoNameBehind) {
    auto *table = static_cast<t_hashtab *>(hook_get(S("__pattr_marker_tab")));
    ASSERT_NE(table, nullptr);
    t_object *q = newpatcher(), *r = newpatcher();
    // The name is written into the record and into the table by hand, so that the test covers only
    // what freeing does with the entry.
    rec(q)->globalpatchername = S("attrs_mixer");
    rec(r)->globalpatchername = S("attrs_synth");
    hashtab_store_safe(table, S("attrs_mixer"), q);
    hashtab_store_safe(table, S("attrs_synth"), r);
    object_free(q);
    t_object *held = nullptr;
    // The look-up answers 0 when it finds the key, so any other value means that the entry has
    // gone with its patcher.
    EXPECT_NE(hashtab_lookup(table, S("attrs_mixer"), &held), 0);
    // A patcher whose name another one holds leaves that entry alone.
    t_object *s = newpatcher();
    // s carries the name in its record while the table still maps it to r. Freeing s must
    // therefore compare the stored patcher with itself and not delete by name alone, or r would
    // lose its entry.
    rec(s)->globalpatchername = S("attrs_synth");
    object_free(s);
    ASSERT_EQ(hashtab_lookup(table, S("attrs_synth"), &held), 0);
    EXPECT_EQ(held, r);
    object_free(r);
    // r was the patcher the table held, so this time freeing it does remove the entry.
    EXPECT_NE(hashtab_lookup(table, S("attrs_synth"), &held), 0);
}
