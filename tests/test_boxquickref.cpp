// The quick-reference menu of a box's inlet and the object-list menu over
// an empty object box.  Without a desktop window: what the menus hold
// (headers, greyed messages, frozen values, actions, categories), the box
// a choice makes (its class, text, place, cord, selection, editing, one
// undo step), the actions and the clue texts of hovered items.  On a real
// window (run under xvfb-run): a press on an inlet opens the menu, a
// click on an item makes the connected box; the object list types the
// class chosen in a submenu into the empty box.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_tree_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/textfield/textfieldcomponent.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/quickref/quickref_internal.h"
#include "zam/zam.h"
#include "zam/zam_jboxquickref.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jundo.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace zam_editor;
using namespace zam_quickref;


using boxtest::rect_of;
using boxtest::text_of;
namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// ---- Reference information and the message dialog, as the documentation
// tools and the tool windows would give them. ----

std::map<std::string, t_object *> g_refs;    // class name -> reference dictionary
std::map<std::string, t_object *> g_fallback; // "kind name" -> entry
std::vector<std::string> g_dialogs;           // titles of the message dialog

t_object *entry_with(const char *key, const char *text) {
    t_object *e = dictionary_new();
    dictionary_appendsym(e, S_(key), S_(text));
    return e;
}

} // namespace

extern "C" {
void *object_refpage_get_class_info_fromclassname(t_symbol *name) {
    auto it = name ? g_refs.find(name->s_name) : g_refs.end();
    return it == g_refs.end() ? nullptr : it->second;
}
t_object *object_refpage_get_fallback_dictionary_item(t_object *o, t_symbol *kind, t_symbol *name) {
    if (!o || !kind || !name) return nullptr;
    auto it = g_fallback.find(std::string(kind->s_name) + " " + name->s_name);
    return it == g_fallback.end() ? nullptr : it->second;
}
t_atom_long jdialog_boxeditorwindow(t_object *, t_object *, const char *title, const char *, t_atom_long, char **) {
    g_dialogs.push_back(title ? title : "");
    return -1;
}
}

namespace {

// ---- The object in the box: messages, a typed second inlet, attributes.

struct Target {
    t_object ob;
    void *obex;
    t_atom_long rate;
    t_atom_long gain;
    t_atom_long count;
    t_atom_long ncoeffs;
    float coeffs[5];
};
t_class *s_target = nullptr;
void *target_new(t_symbol *, long, t_atom *) {
    auto *x = static_cast<Target *>(object_alloc(s_target));
    if (!x) return nullptr;
    intin(x, 1);
    outlet_new(x, nullptr);
    x->rate = 10;
    x->ncoeffs = 5;
    const float c[5] = {0.5f, 1.f, 1.25f, 2.f, 3.f};
    std::memcpy(x->coeffs, c, sizeof c);
    return x;
}
void *target_nothing(Target *) { return nullptr; }
void *target_int(Target *, t_atom_long) { return nullptr; }
void *target_float(Target *, double) { return nullptr; }
void *target_gimme(Target *, t_symbol *, long, t_atom *) { return nullptr; }
void *target_set(Target *, t_atom_long, t_atom_long) { return nullptr; }
void *target_in1(Target *, t_atom_long) { return nullptr; }
void setup_target() {
    if (s_target) return;
    t_class *c = class_new("bqr_target", as_method(target_new), nullptr, sizeof(Target), nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(Target, obex));
    class_addmethod(c, as_method(target_nothing), "bang", 0);
    class_addmethod(c, as_method(target_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(target_float), "float", A_FLOAT, 0);
    class_addmethod(c, as_method(target_gimme), "list", A_GIMME, 0);
    class_addmethod(c, as_method(target_set), "set", A_LONG, A_LONG, 0);
    class_addmethod(c, as_method(target_nothing), "clear", 0);
    class_addmethod(c, as_method(target_in1), "in1", A_LONG, 0);
    class_addmethod(c, as_method(target_gimme), "anything", A_GIMME, 0);
    class_addattr(c, attr_offset_new("rate", S_("long"), 0, nullptr, nullptr, offsetof(Target, rate)));
    class_addattr(c, attr_offset_new("gain", S_("long"), 0, nullptr, nullptr, offsetof(Target, gain)));
    class_attr_addattr_parse(c, "gain", "msgattrname", S_("symbol"), 0, "setgain");
    class_addattr(c, attr_offset_new("count", S_("long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(Target, count)));
    class_addattr(c, attr_offset_array_new("coeffs", S_("float32"), 5, 0, nullptr, nullptr,
                                           offsetof(Target, ncoeffs), offsetof(Target, coeffs)));
    s_target = c;
    class_register(S_("box"), c);
}

// The boxes a choice makes: a message box with its text, edited in an
// unlocked patcher too, a button and the two number boxes.
using ButtonBox = boxtest::SelfBox<0, 1, 6802>;
using NumberBox = boxtest::SelfBox<0, 1, 6803>;
using FlonumBox = boxtest::SelfBox<0, 1, 6804>;
void setup_sending_boxes() {
    if (boxtest::MessageBox::cls()) return;
    boxtest::MessageBox::setup();
    class_register(S_("box"), ButtonBox::setup("button", 0));
    class_register(S_("box"), NumberBox::setup("number", 0));
    class_register(S_("box"), FlonumBox::setup("flonum", 0));
}

// The global "zam" object's file browser request, heard by a stand-in.
struct Zam {
    t_object ob;
};
t_class *s_zam = nullptr;
std::vector<std::string> g_browsers;
void *zam_newfilebrowser(Zam *, t_symbol *, long ac, t_atom *av) {
    std::string line;
    for (long i = 0; i < ac; i++) line += std::string(i ? "|" : "") + atom_getsym(av + i)->s_name;
    g_browsers.push_back(line);
    return nullptr;
}
t_object *new_zam() {
    if (!s_zam) {
        s_zam = class_new("bqr_zam", nullptr, nullptr, sizeof(Zam), nullptr, 0);
        class_addmethod(s_zam, as_method(zam_newfilebrowser), "newfilebrowser", A_GIMME, 0);
        class_register(S_("nobox"), s_zam);
    }
    return static_cast<t_object *>(object_alloc(s_zam));
}

const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 500.0, 400.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"bqr_target\", "
    "\"patching_rect\" : [ 100.0, 150.0, 90.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"\", "
    "\"patching_rect\" : [ 300.0, 260.0, 60.0, 22.0 ] } } ], \"lines\" : [ ] } }";

std::string word_of(const std::string &line) {
    const size_t a = line.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return line.substr(a, line.find(' ', a) - a);
}

const MenuEntry *item_for(const QuickrefMenu &m, const char *word, bool box_part = false) {
    for (const MenuEntry &e : m.entries) {
        if (e.header || word_of(e.text) != word) continue;
        const bool in_box = e.id >= 1 && e.id <= m.iter.boxlines;
        if (in_box == box_part) return &e;
    }
    return nullptr;
}

// What the patcher holds, for the checks of the boxes a choice makes.
struct PatcherChecks {
    t_object *p = nullptr, *ctl = nullptr;
    std::vector<t_object *> boxes() const {
        std::vector<t_object *> out;
        for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) out.push_back(b);
        return out;
    }
    // The box made last: the one with the highest id number.
    t_object *last_box() const {
        t_object *out = nullptr;
        long best = -1;
        for (t_object *b : boxes()) {
            t_symbol *id = jbox_get_id(b);
            const long n = id && !std::strncmp(id->s_name, "obj-", 4) ? std::strtol(id->s_name + 4, nullptr, 10) : -1;
            if (n > best) {
                best = n;
                out = b;
            }
        }
        return out;
    }
    t_atom_long undo_steps() const {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        return h ? jundo_commandgroup_getsize(jundo_getundostack(h, JUNDO_CONTEXT_UNDO)) : -1;
    }
};

// ---- Without a desktop window. ----

class QuickRef : public ::testing::Test, protected PatcherChecks {
protected:
    void SetUp() override {
        juce::MessageManager::getInstance();
        setup_target();
        setup_sending_boxes();
        g_dialogs.clear();
        g_browsers.clear();
        p = treetest::load_text(kPatcher);
        ASSERT_NE(p, nullptr);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S_("bqr_no_window"));
        v = static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        pc = view_of(v)->component;
        ASSERT_NE(pc, nullptr);
        pc->setBounds(0, 0, 500, 400);
        ctl = pc->getPatcherController();
        ASSERT_NE(ctl, nullptr);
        box = jpatcher_getboxfromid(p, S_("obj-1"));
        ASSERT_NE(box, nullptr);
        obj = jbox_get_object(box);
        ASSERT_NE(obj, nullptr);
        ASSERT_EQ(object_classname(obj), S_("bqr_target"));
    }
    void TearDown() override {
        for (auto &r : g_refs) object_free(r.second);
        for (auto &r : g_fallback) object_free(r.second);
        g_refs.clear();
        g_fallback.clear();
        if (v) object_free(v);
        if (p) object_free(p);
        for (int i = 0; i < 5; i++) zam_tick();
    }
    QuickrefMenu menu(t_atom_long mode, t_atom_long inlet) {
        QuickrefMenu m;
        build_quickref(box, mode, inlet, m);
        return m;
    }
    std::string editor_text() {
        BoxComponent *bc = pc->getCurrentEditBoxComponent();
        TextfieldComponent *tc = bc ? bc->getTextfieldComponent() : nullptr;
        TextfieldTextEditor *ed = tc ? tc->getTextEditor() : nullptr;
        return ed ? ed->getText().toStdString() : "(not editing)";
    }
    std::string editor_selection() {
        BoxComponent *bc = pc->getCurrentEditBoxComponent();
        TextfieldComponent *tc = bc ? bc->getTextfieldComponent() : nullptr;
        TextfieldTextEditor *ed = tc ? tc->getTextEditor() : nullptr;
        return ed ? ed->getHighlightedText().toStdString() : "(not editing)";
    }
    bool selected(t_object *b) {
        BoxComponent *bc = pc->boxComponentFromBox(b);
        return bc && bc->isSelected();
    }
    t_object *v = nullptr;
    PatcherComponent *pc = nullptr;
    t_object *box = nullptr, *obj = nullptr;
};

// ---- What the quick-reference menu holds. ----

// The object's attributes and messages under their headers, each item's id
// its 1-based line, then the actions named after the box's object; with
// mode 1 the box's own lines come first under the renamed headers.
TEST_F(QuickRef, TheMenuListsTheObjectsLinesUnderHeadersThenTheActions) {
    const QuickrefMenu m = menu(0, 0);
    EXPECT_EQ(m.iter.box, box);
    EXPECT_EQ(m.iter.boxlines, 0);
    EXPECT_EQ(m.iter.boxattributes, QUICKREF_NOHEADER);
    EXPECT_EQ(m.iter.boxmessages, QUICKREF_NOHEADER);
    ASSERT_EQ(static_cast<size_t>(m.iter.lines), m.lines.size());
    ASSERT_GT(m.iter.lines, 0);
    EXPECT_EQ(m.lines[static_cast<size_t>(m.iter.objattributes)], S_("Attributes:"));
    EXPECT_EQ(m.lines[static_cast<size_t>(m.iter.objmessages)], S_("Messages:"));
    std::vector<std::string> headers, words;
    for (const MenuEntry &e : m.entries) {
        if (e.header) headers.push_back(e.text);
        else words.push_back(word_of(e.text));
        if (e.id >= 1 && e.id <= m.iter.lines) {
            EXPECT_EQ(e.text, m.lines[size_t(e.id - 1)]->s_name) << "an item shows its line";
        }
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"Attributes:", "Messages:", "Actions:"}));
    for (const char *w : {"rate", "gain", "coeffs", "bang", "int", "float", "list", "set", "clear"})
        EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
    EXPECT_EQ(item_for(m, "hidden"), nullptr) << "box attributes only on request";
    // The actions, after the lines.
    std::vector<std::pair<t_atom_long, std::string>> actions;
    for (const MenuEntry &e : m.entries)
        if (!e.header && e.id > m.iter.lines) actions.push_back({e.id - m.iter.lines, e.text});
    EXPECT_EQ(actions, (std::vector<std::pair<t_atom_long, std::string>>{
                           {1, "Open \"bqr_target\" Help File"},
                           {2, "Open \"bqr_target\" Reference"},
                           {3, "Search for \"bqr_target\" in FileBrowser"},
                           {4, "Send Message..."}}));

    const QuickrefMenu alt = menu(3, 0);
    ASSERT_GT(alt.iter.boxlines, 0);
    EXPECT_EQ(alt.lines[static_cast<size_t>(alt.iter.boxattributes)], S_("Box Attributes:"));
    EXPECT_LT(alt.iter.boxattributes, alt.iter.objattributes);
    EXPECT_EQ(alt.lines[static_cast<size_t>(alt.iter.objattributes)], S_("Attributes:"));
    EXPECT_GE(alt.iter.objattributes, alt.iter.boxlines);
    EXPECT_NE(item_for(alt, "hidden", true), nullptr) << "the box attribute, among the box's lines";
    EXPECT_NE(item_for(alt, "rate"), nullptr);
    std::vector<std::string> headers3;
    for (const MenuEntry &e : alt.entries)
        if (e.header) headers3.push_back(e.text);
    ASSERT_GE(headers3.size(), 3u);
    EXPECT_EQ(headers3.front(), "Box Attributes:");
}

// Attributes the user cannot set are listed only with mode 2 (the Alt
// press's mode 3 has it).
TEST_F(QuickRef, ReadOnlyAttributesAreListedOnlyOnRequest) {
    struct Case {
        t_atom_long mode;
        bool listed;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    for (const Case &c : cases) {
        const QuickrefMenu m = menu(c.mode, 0);
        EXPECT_EQ(item_for(m, "count") != nullptr, c.listed) << c.mode;
        EXPECT_NE(item_for(m, "rate"), nullptr) << c.mode;
    }
}

// A box that is its own object lists its own lines (box attributes only
// with mode 1) under the plain headers, and its actions name its class.
TEST_F(QuickRef, ABoxThatIsItsOwnObjectListsItsOwnLines) {
    t_object *b = boxtest::make(p, dictionary_sprintf("@patching_rect 20 20 20 20"), "button");
    ASSERT_NE(b, nullptr);
    for (t_atom_long mode : {t_atom_long(0), t_atom_long(1)}) {
        SCOPED_TRACE(mode);
        QuickrefMenu m;
        build_quickref(b, mode, 0, m);
        // The messages every box answers are not listed: without box
        // attributes such a box has no lines of its own.
        if (mode == 1) {
            EXPECT_GT(m.iter.lines, 0);
        }
        EXPECT_EQ(m.iter.boxlines, m.iter.lines);
        EXPECT_EQ(m.iter.objattributes, QUICKREF_NOHEADER);
        EXPECT_EQ(m.iter.objmessages, QUICKREF_NOHEADER);
        EXPECT_EQ(std::find(m.lines.begin(), m.lines.end(), S_("Box Attributes:")), m.lines.end());
        EXPECT_EQ(item_for(m, "hidden", true) != nullptr, mode == 1);
        ASSERT_FALSE(m.entries.empty());
        EXPECT_EQ(m.entries.back().text, "Send Message...");
        EXPECT_EQ(m.entries.back().id, m.iter.lines + 4);
        EXPECT_EQ(m.entries[m.entries.size() - 4].text, "Open \"button\" Help File");
    }
}

// A press on the typed second inlet greys out every message except int,
// float and list; on the left inlet nothing is greyed.
TEST_F(QuickRef, ATypedInletGreysOutTheMessagesItDoesNotTake) {
    const QuickrefMenu left = menu(0, 0), right = menu(0, 1);
    for (const MenuEntry &e : left.entries) EXPECT_FALSE(e.disabled) << e.text;
    size_t messages = 0;
    for (const MenuEntry &e : right.entries) {
        if (e.header || e.id <= right.iter.objmessages || e.id > right.iter.lines) continue;
        messages++;
        const std::string w = word_of(e.text);
        EXPECT_EQ(e.disabled, w != "int" && w != "float" && w != "list") << w;
    }
    EXPECT_GE(messages, 7u);
}

// The class's per-message inlet masks: a message valid in other inlets
// only is greyed in this one.
TEST_F(QuickRef, AMessagesInletMaskGreysItInOtherInlets) {
    t_object *mob = class_getmethod_object(s_target, S_("clear"));
    ASSERT_NE(mob, nullptr);
    ASSERT_EQ(object_addattr_parse(mob, "inlet", S_("long"), 0, "2"), 0);
    auto *methods = static_cast<t_hashtab *>(s_target->c_methods);
    if (!methods) methods = static_cast<t_hashtab *>(class_extra_lookup(s_target, S_("methods")));
    ASSERT_NE(methods, nullptr);
    struct Case {
        const char *name;
        t_atom_long inlet, disabled;
    } cases[] = {{"clear", 0, 1}, {"clear", 1, 0}, {"clear", 33, 0}, {"clear", 2, 1}, {"bang", 0, 0},
                 {"nosuch", 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(jbox_quickref_inletcheck(methods, S_(c.name), c.inlet), c.disabled) << c.name << " " << c.inlet;
    EXPECT_EQ(jbox_quickref_inletcheck(nullptr, S_("clear"), 0), 0);
    const QuickrefMenu masked = menu(0, 0);
    const MenuEntry *e = item_for(masked, "clear");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->disabled);
    object_deleteattr(mob, S_("inlet"));
    const QuickrefMenu unmasked = menu(0, 0);
    e = item_for(unmasked, "clear");
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->disabled);
}

// A frozen attribute shows its line and at most four of its frozen values
// in braces, two decimals for floats, in the frozen colour; the others
// show as they are.
TEST_F(QuickRef, AFrozenAttributeShowsItsFrozenValuesInBraces) {
    ASSERT_EQ(object_attr_freeze(obj, S_("coeffs"), 1), 0);
    object_attr_setlong(obj, S_("rate"), 7);
    ASSERT_EQ(object_attr_freeze(obj, S_("rate"), 1), 0);
    const QuickrefMenu m = menu(0, 0);
    const MenuEntry *c = item_for(m, "coeffs"), *r = item_for(m, "rate"), *g = item_for(m, "gain");
    ASSERT_TRUE(c && r && g);
    const std::string cline = m.lines[size_t(c->id - 1)]->s_name, rline = m.lines[size_t(r->id - 1)]->s_name;
    EXPECT_EQ(c->text, cline + " {0.50 1.00 1.25 2.00}");
    EXPECT_TRUE(c->frozen);
    EXPECT_EQ(r->text, rline + " {7}");
    EXPECT_TRUE(r->frozen);
    EXPECT_FALSE(g->frozen);
    EXPECT_EQ(g->text, m.lines[size_t(g->id - 1)]->s_name);
    object_attr_freeze(obj, S_("coeffs"), 0);
    object_attr_freeze(obj, S_("rate"), 0);
    const QuickrefMenu thawed = menu(0, 0);
    const MenuEntry *after = item_for(thawed, "coeffs");
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->frozen) << "thawed";
}

// ---- The box a choice makes. ----

// Each name gives its box class and message text; a text with arguments
// to fill in opens for editing.
TEST_F(QuickRef, EachNameGivesItsSendingBox) {
    struct Case {
        const char *name, *zamclass, *text;
        bool edit;
    } cases[] = {
        {"bang", "button", "", false},
        {"int", "number", "", false},
        {"float", "flonum", "", false},
        {"clear", "message", "clear", false},
        {"set", "message", "set $1 $2", true},
        {"list", "message", "list $1", true},
        {"anything", "message", "$1", true},
        {"rate", "message", "rate $1", true},
        {"coeffs", "message", "coeffs $1 $2 $3 $4 $5", true},
        {"gain", "message", "setgain $1", true},
        {"hidden", "message", "sendbox hidden $1", true},
        {"nosuch", "message", "nosuch $1", true},
    };
    for (const Case &c : cases) {
        const SendingBox s = sending_box(box, S_(c.name));
        EXPECT_STREQ(s.zamclass, c.zamclass) << c.name;
        if (!std::strcmp(c.zamclass, "message")) {
            EXPECT_EQ(s.text, c.text) << c.name;
            EXPECT_EQ(s.edit, c.edit) << c.name;
        }
    }
}

// "bang" makes a button 30 above the box at its x, connected to the
// inlet, selected and not edited, as one undo step that undo and redo
// take back and bring back with the cord.
TEST_F(QuickRef, ABangMakesAConnectedSelectedButtonAsOneUndoStep) {
    const size_t before = boxes().size();
    const t_atom_long steps = undo_steps();
    jbox_quickref_makeobject(box, v, 0, S_("bang"));
    ASSERT_EQ(boxes().size(), before + 1);
    t_object *b = last_box();
    EXPECT_EQ(object_classname(b), S_("button"));
    EXPECT_NEAR(rect_of(b).x, 100, 0.01);
    EXPECT_NEAR(rect_of(b).y, 120, 0.01);
    EXPECT_NE(jpatcher_getpatchline(p, b, 0, box, 0), nullptr);
    EXPECT_TRUE(selected(b));
    EXPECT_EQ(pc->getCurrentEditBox(), nullptr);
    EXPECT_EQ(undo_steps(), steps + 1);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(boxes().size(), before);
    EXPECT_EQ(jpatcher_get_firstline(p), nullptr);
    jpatchercontroller_redo(ctl);
    ASSERT_EQ(boxes().size(), before + 1);
    b = last_box();
    EXPECT_EQ(object_classname(b), S_("button"));
    EXPECT_NE(jpatcher_getpatchline(p, b, 0, box, 0), nullptr) << "the cord comes back with the box";
}

// A message with two argument types at the right inlet: a message box at
// that inlet's x holding the name and "$1 $2", in editing with "$1 $2"
// selected, connected to that inlet.
TEST_F(QuickRef, AMessageWithArgumentsOpensForTypingTheArguments) {
    const t_atom_long steps = undo_steps();
    jbox_quickref_makeobject(box, v, 1, S_("set"));
    t_object *b = last_box();
    ASSERT_EQ(object_classname(b), S_("message"));
    EXPECT_EQ(text_of(b), "set $1 $2");
    t_rect io{0, 0, 0, 0};
    double corner = 0;
    ASSERT_EQ(jbox_ioplacement(box, v, 1, &io, &corner, 0), 0);
    const double inset = object_attr_getfloat(p, S_("inletinset"));
    EXPECT_NEAR(rect_of(b).x, std::max(100.0, 100.0 + io.x - inset), 0.01);
    EXPECT_GT(rect_of(b).x, 100.0) << "at the right inlet";
    EXPECT_NEAR(rect_of(b).y, 120, 0.01);
    EXPECT_NE(jpatcher_getpatchline(p, b, 0, box, 1), nullptr);
    EXPECT_EQ(jpatcher_getpatchline(p, b, 0, box, 0), nullptr);
    EXPECT_EQ(pc->getCurrentEditBox(), b);
    EXPECT_EQ(editor_text(), "set $1 $2");
    EXPECT_EQ(editor_selection(), "$1 $2");
    EXPECT_EQ(undo_steps(), steps + 1);
}

// A box attribute chosen from the box's lines sends through "sendbox"; a
// message without arguments is made selected and not edited.
TEST_F(QuickRef, ChoicesFromTheMenuMakeTheirBoxes) {
    struct Case {
        const char *word;
        bool box_part;
        const char *text;
        bool editing;
    } cases[] = {
        {"hidden", true, "sendbox hidden $1", true},
        {"clear", false, "clear", false},
        {"rate", false, "rate $1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        pc->endEditBox();
        const QuickrefMenu m = menu(1, 0);
        const MenuEntry *e = item_for(m, c.word, c.box_part);
        ASSERT_NE(e, nullptr);
        const size_t before = boxes().size();
        quickref_choose(m, box, v, 0, e->id);
        ASSERT_EQ(boxes().size(), before + 1);
        t_object *b = last_box();
        EXPECT_EQ(text_of(b), c.text);
        EXPECT_EQ(pc->getCurrentEditBox() == b, c.editing);
        EXPECT_EQ(selected(b), !c.editing);
        EXPECT_NE(jpatcher_getpatchline(p, b, 0, box, 0), nullptr);
        jpatchercontroller_undo(ctl);
        EXPECT_EQ(boxes().size(), before);
    }
    // Headers, the dismissal and ids past the actions make nothing.
    const QuickrefMenu m = menu(0, 0);
    const size_t before = boxes().size();
    for (t_atom_long id : {t_atom_long(0), m.iter.objattributes + 1, m.iter.lines + 5, t_atom_long(-3)})
        quickref_choose(m, box, v, 0, id);
    EXPECT_EQ(boxes().size(), before);
}

// The search action asks the global "zam" object for a file browser with
// the class's query; "Send Message..." opens the message dialog for the
// box.
TEST_F(QuickRef, TheActionsReachTheFileBrowserAndTheMessageDialog) {
    const QuickrefMenu m = menu(0, 0);
    t_object *saved = S_("zam")->s_thing;
    t_object *zam = new_zam();
    S_("zam")->s_thing = zam;
    quickref_choose(m, box, v, 0, m.iter.lines + 3);
    S_("zam")->s_thing = saved;
    object_free(zam);
    EXPECT_EQ(g_browsers, (std::vector<std::string>{"@default_query|ezquery name contains bqr_target"}));
    quickref_choose(m, box, v, 0, m.iter.lines + 4);
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_NE(g_dialogs[0].find("bqr_target"), std::string::npos) << g_dialogs[0];
}

// ---- Clue texts of hovered items. ----

// An item's description comes from its class's reference information by
// kind (attributes or methods), else from the shared fallback entry; the
// box's own lines read the box class's; no entry clears the clue.
TEST_F(QuickRef, HoveredItemsShowTheirReferenceDescription) {
    t_object *ref = dictionary_new();
    t_object *attrs = dictionary_new(), *meths = dictionary_new();
    dictionary_appenddictionary(attrs, S_("rate"), entry_with("description", "Ticks per second"));
    dictionary_appenddictionary(meths, S_("set"), entry_with("description", "Sets both values"));
    dictionary_appenddictionary(meths, S_("rate"), entry_with("description", "wrong kind"));
    dictionary_appenddictionary(ref, S_("attributes"), attrs);
    dictionary_appenddictionary(ref, S_("methods"), meths);
    g_refs["bqr_target"] = ref;
    t_object *boxref = dictionary_new(), *battrs = dictionary_new();
    dictionary_appenddictionary(battrs, S_("hidden"), entry_with("description", "Hides the box when locked"));
    dictionary_appenddictionary(boxref, S_("attributes"), battrs);
    g_refs["newobj"] = boxref;
    g_fallback["methods clear"] = entry_with("description", "Shared: clears");

    const QuickrefMenu m = menu(1, 0);
    EXPECT_EQ(m.iter.objref, ref);
    EXPECT_EQ(m.iter.boxref, boxref);
    struct Case {
        const char *word;
        bool box_part;
        const char *clue; // null: cleared
    } cases[] = {
        {"rate", false, "Ticks per second"},     {"set", false, "Sets both values"},
        {"clear", false, "Shared: clears"},      {"hidden", true, "Hides the box when locked"},
        {"gain", false, nullptr},                {"bang", false, nullptr},
    };
    for (const Case &c : cases) {
        const MenuEntry *e = item_for(m, c.word, c.box_part);
        ASSERT_NE(e, nullptr) << c.word;
        jclue_writetext(0, "before", "before");
        jbox_quickref_itemtrack(const_cast<t_qr_itemtrack_iter *>(&m.iter), e->text.c_str(), e->id, 1, 0, 0);
        if (c.clue) {
            EXPECT_STREQ(jclue_lasthead(), e->text.c_str()) << c.word;
            EXPECT_STREQ(jclue_lasttext(), c.clue) << c.word;
        } else {
            EXPECT_STREQ(jclue_lasttext(), "") << c.word;
        }
    }
    jclue_writetext(0, "before", "before");
    jbox_quickref_itemtrack(const_cast<t_qr_itemtrack_iter *>(&m.iter), "", 0, 0, 0, 0);
    EXPECT_STREQ(jclue_lasttext(), "") << "off every item";
}

// ---- The object list. ----

// The finder's categories in order, each with its classes, at most 199;
// an id names class (id mod 200) - 1 of category id / 200.
TEST_F(QuickRef, TheObjectListNamesTheClassesOfEachCategory) {
    const char *alpha[] = {"bqra_one", "bqra_two"}, *beta[] = {"bqrb_one", "bqrb_three", "bqrb_two"};
    for (const char *c : alpha) finder_symaddclass(nullptr, S_("BqrAlpha"), S_(c), nullptr);
    for (const char *c : beta) finder_symaddclass(nullptr, S_("BqrBeta"), S_(c), nullptr);
    char name[32];
    for (int i = 0; i < 205; i++) {
        std::snprintf(name, sizeof name, "bqrc_%03d", i);
        finder_symaddclass(nullptr, S_("BqrMany"), S_(name), nullptr);
    }
    ObjectListMenu m;
    build_objectlist(m);
    ASSERT_EQ(m.categories.size(), m.classes.size());
    const auto index = [&](const char *cat) {
        auto it = std::find(m.categories.begin(), m.categories.end(), S_(cat));
        return it == m.categories.end() ? -1 : static_cast<int>(it - m.categories.begin());
    };
    const int a = index("BqrAlpha"), b = index("BqrBeta"), c = index("BqrMany");
    ASSERT_GE(a, 0);
    ASSERT_EQ(b, a + 1);
    ASSERT_EQ(c, b + 1);
    EXPECT_EQ(m.classes[size_t(c)].size(), 199u);
    EXPECT_EQ(m.classes[size_t(c)].back(), S_("bqrc_198"));
    struct Case {
        t_atom_long id;
        const char *name; // null: none
    } cases[] = {
        {b * 200 + 3, "bqrb_two"},   {b * 200 + 1, "bqrb_one"}, {a * 200 + 2, "bqra_two"},
        {a * 200 + 3, nullptr},      {c * 200 + 199, "bqrc_198"}, {b * 200, nullptr},
        {0, nullptr},                {-1, nullptr},             {t_atom_long(m.categories.size()) * 200 + 1, nullptr},
    };
    for (const Case &k : cases) {
        t_symbol *got = objectlist_choice(m, k.id);
        EXPECT_EQ(got, k.name ? S_(k.name) : nullptr) << k.id;
    }
}

// A hovered class shows the digest of its reference information, read
// under its help name when the name table records one; none clears the
// clue, and the list's dismissal (id 0) leaves it.
TEST_F(QuickRef, HoveredClassesShowTheirDigest) {
    t_object *plain = dictionary_new(), *helped = dictionary_new();
    dictionary_appendsym(plain, S_("digest"), S_("Counts ticks"));
    dictionary_appendsym(helped, S_("digest"), S_("Documented under its help name"));
    g_refs["bqr_plain"] = plain;
    g_refs["bqr_helpfile"] = helped;
    nametab_add(S_("bqr_helped"), S_("bqr_file"), S_("bqr_helpfile"));
    struct Case {
        const char *name, *digest;
    } cases[] = {{"bqr_plain", "Counts ticks"}, {"bqr_helped", "Documented under its help name"},
                 {"bqr_undocumented", ""}};
    for (const Case &c : cases) {
        jclue_writetext(0, "before", "before");
        jbox_objectlist_itemtrack(nullptr, c.name, 5, 1, 0, 0);
        EXPECT_STREQ(jclue_lasttext(), c.digest) << c.name;
        if (c.digest[0]) {
            EXPECT_STREQ(jclue_lasthead(), c.name);
        }
    }
    jclue_writetext(0, "before", "before");
    jbox_objectlist_itemtrack(nullptr, "bqr_plain", 0, 0, 0, 0);
    EXPECT_STREQ(jclue_lasttext(), "before");
}

// ---- On a real window. ----

class QuickRefWindow : public ::testing::Test, protected wintest::PatcherWindow, protected PatcherChecks {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        setup_target();
        setup_sending_boxes();
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        PatcherChecks::p = PatcherWindow::p;
        PatcherChecks::ctl = PatcherWindow::ctl;
        target = box("obj-1");
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(xt.take_focus(*top));
        wintest::settle(10);
    }
    void TearDown() override { close(); }

    juce::Point<float> at(double cx, double cy) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(cx, cy, &wx, &wy);
        return top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
    }
    void send(juce::Point<float> where, juce::ModifierKeys mods) {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        clock += 30;
    }
    // A press and release on inlet n of the target box; the menu runs
    // (modally) within the press.
    void press_inlet(int n, juce::ModifierKeys keys) {
        t_rect io{0, 0, 0, 0};
        double corner = 0;
        jbox_ioplacement(target, PatcherWindow::v, n, &io, &corner, 0);
        const t_rect r = rect_of(target);
        const auto where = at(r.x + io.x + io.width / 2, r.y + 1);
        send(where, keys);
        send(where, keys.withFlags(juce::ModifierKeys::leftButtonModifier));
        send(where, keys);
        clock += 1000;
        wintest::settle(2);
    }

    // While menus show: step() is tried every few ticks until it answers
    // true; menus still open at the end are closed.
    struct Driver : juce::Timer {
        std::function<bool(std::vector<juce::Component *> &)> step;
        std::vector<wintest::MenuItemView> first; // the first menu's items, read once
        juce::Colour text, background, highlightedText, highlightedBackground, header;
        juce::Font font;
        bool seen = false, done = false;
        int ticks = 0;
        void timerCallback() override {
            auto wins = wintest::menu_windows();
            if (wins.empty()) return;
            if (!seen) {
                seen = true;
                first = wintest::menu_items(wins.front());
                juce::LookAndFeel &look = wins.front()->getLookAndFeel();
                text = look.findColour(juce::PopupMenu::textColourId);
                background = look.findColour(juce::PopupMenu::backgroundColourId);
                highlightedText = look.findColour(juce::PopupMenu::highlightedTextColourId);
                highlightedBackground = look.findColour(juce::PopupMenu::highlightedBackgroundColourId);
                header = look.findColour(juce::PopupMenu::headerTextColourId);
                if (auto *v2 = dynamic_cast<juce::LookAndFeel_V2 *>(&look)) font = v2->getPopupMenuFont();
                return;
            }
            ++ticks;
            if (!done && ticks >= 10 && ticks % 12 == 10 && ticks < 90) done = step(wins);
            else if (ticks >= 90) wintest::key(*wins.front(), juce::KeyPress(juce::KeyPress::escapeKey));
        }
    };
    // Runs the action that opens a menu while the driver works; a menu that
    // the display closed before the driver acted is opened again.
    void run(Driver &d, const std::function<void()> &open_menu) {
        for (int attempt = 0; attempt < 3 && !d.done; attempt++) {
            d.ticks = 0;
            d.seen = false;
            d.startTimer(40);
            open_menu();
            d.stopTimer();
            if (!d.done) wintest::settle(10);
        }
    }
    // The item of the word, when the menu window shows it whole (a long
    // menu scrolls).
    static juce::Component *item_starting(juce::Component *menuwindow, const std::string &word) {
        for (const auto &i : wintest::menu_items(menuwindow))
            if (word_of(i.text) == word && i.comp->isShowing() &&
                menuwindow->getScreenBounds().contains(i.comp->getScreenBounds()))
                return i.comp;
        return nullptr;
    }

    t_object *target = nullptr;
    wintest::XTest xt;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

// A press on the left inlet opens the menu of the object's lines; clicking
// "bang" makes a connected button above the box, one undo step.
TEST_F(QuickRefWindow, ClickingAnInletItemMakesTheConnectedBox) {
    ASSERT_TRUE(xt.ok());
    const size_t before = boxes().size();
    const t_atom_long steps = undo_steps();
    Driver d;
    d.step = [&](std::vector<juce::Component *> &wins) {
        if (juce::Component *c = item_starting(wins.front(), "bang")) {
            xt.click_centre(*c);
            return true;
        }
        return false;
    };
    run(d, [&] { press_inlet(0, {}); });
    ASSERT_TRUE(d.seen);
    EXPECT_TRUE(d.done);
    std::vector<std::string> words;
    for (const auto &i : d.first) words.push_back(word_of(i.text));
    for (const char *w : {"rate", "set", "bang", "Open"})
        EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
    EXPECT_EQ(std::find(words.begin(), words.end(), "hidden"), words.end()) << "no box attributes without Alt";
    // The menu's look: its colours and the bold system font at 11.5.
    EXPECT_EQ(d.text, juce::Colour(61, 53, 53));
    EXPECT_EQ(d.highlightedText, juce::Colour(61, 53, 53));
    EXPECT_EQ(d.background, juce::Colour(244, 251, 215));
    EXPECT_EQ(d.highlightedBackground, juce::Colour(216, 221, 192));
    EXPECT_EQ(d.header, juce::Colour::fromFloatRGBA(0.5f, 0.5f, 0.5f, 1.f));
    EXPECT_TRUE(d.font.isBold());
    t_symbol *fname = preferences_getsym("system_fontname");
    t_jfont *f = jfont_create(fname && fname->s_name[0] ? fname->s_name : "", 0, 1, 11.5);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(d.font.getHeight(), jfont_get_juce_font(f)->getHeight());
    jfont_destroy(f);
    ASSERT_TRUE(wintest::pump_until([&] { return boxes().size() == before + 1; }));
    t_object *b = last_box();
    EXPECT_EQ(object_classname(b), S_("button"));
    EXPECT_NE(jpatcher_getpatchline(PatcherWindow::p, b, 0, target, 0), nullptr);
    EXPECT_NEAR(rect_of(b).y, rect_of(target).y - 30, 0.01);
    EXPECT_EQ(undo_steps(), steps + 1);
    jpatchercontroller_undo(PatcherWindow::ctl);
    EXPECT_EQ(boxes().size(), before);
}

// With Alt held a press on the typed right inlet lists the box's own
// attributes too, greys the messages that inlet refuses, and a message
// chosen opens in editing.
TEST_F(QuickRefWindow, AltPressOnTheTypedInletShowsTheBoxsLinesAndGreysRefusedMessages) {
    ASSERT_TRUE(xt.ok());
    const size_t before = boxes().size();
    Driver d;
    d.step = [&](std::vector<juce::Component *> &wins) {
        if (juce::Component *c = item_starting(wins.front(), "int")) {
            xt.click_centre(*c);
            return true;
        }
        return false;
    };
    run(d, [&] { press_inlet(1, juce::ModifierKeys(juce::ModifierKeys::altModifier)); });
    ASSERT_TRUE(d.seen);
    EXPECT_TRUE(d.done) << "the item was clicked";
    std::map<std::string, bool> enabled;
    for (const auto &i : d.first) enabled[word_of(i.text)] = i.enabled;
    ASSERT_TRUE(enabled.count("hidden")) << "the box's own attributes with Alt";
    EXPECT_TRUE(enabled.count("rate"));
    ASSERT_TRUE(enabled.count("set") && enabled.count("int") && enabled.count("clear"));
    EXPECT_FALSE(enabled["set"]);
    EXPECT_FALSE(enabled["clear"]);
    EXPECT_TRUE(enabled["int"]);
    EXPECT_TRUE(enabled["float"]);
    ASSERT_TRUE(wintest::pump_until([&] { return boxes().size() == before + 1; }));
    t_object *b = last_box();
    EXPECT_EQ(object_classname(b), S_("number"));
    EXPECT_NE(jpatcher_getpatchline(PatcherWindow::p, b, 0, target, 1), nullptr);
}

// The object list over the empty object box: the class clicked in a
// category's submenu is typed into the box.
TEST_F(QuickRefWindow, TheObjectListTypesTheChosenClassIntoTheBox) {
    ASSERT_TRUE(xt.ok());
    for (const char *c : {"bqrw_one", "bqrw_three", "bqrw_two"})
        finder_symaddclass(nullptr, S_("BqrWindowed"), S_(c), nullptr);
    t_object *empty = box("obj-2");
    ASSERT_NE(empty, nullptr);
    Driver d;
    d.step = [&](std::vector<juce::Component *> &wins) {
        if (wins.size() < 2) {
            for (const auto &i : wintest::menu_items(wins.front()))
                if (i.text == "BqrWindowed") xt.move_to(i.comp->localPointToGlobal(i.comp->getLocalBounds().getCentre()));
            return false;
        }
        for (juce::Component *w : wins)
            for (const auto &i : wintest::menu_items(w))
                if (i.text == "bqrw_two") {
                    xt.click_centre(*i.comp);
                    return true;
                }
        return false;
    };
    run(d, [&] {
        t_atom a;
        atom_setobj(&a, empty);
        object_method_typed(PatcherWindow::v, S_("objectlist"), 1, &a, nullptr);
    });
    ASSERT_TRUE(d.seen);
    EXPECT_TRUE(d.done);
    ASSERT_TRUE(wintest::pump_until([&] { return pc->getCurrentEditBox() == empty; }));
    BoxComponent *bc = pc->getCurrentEditBoxComponent();
    TextfieldComponent *tc = bc ? bc->getTextfieldComponent() : nullptr;
    TextfieldTextEditor *ed = tc ? tc->getTextEditor() : nullptr;
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->getText().toStdString(), "bqrw_two");
}

} // namespace
