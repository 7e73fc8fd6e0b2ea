// New boxes put into a patcher through its view and what goes with them:
// insertion from typed text and as an empty object box in text editing,
// the object palette's insertion point and choice, prototypes, the
// placement of the object and navigator palettes, typed messages to
// boxes and the help items of a box in text editing (a view without a
// desktop window); the key command of the
// program's interface folder typed into a real window, and
// mouse listeners hearing canvas coordinates there (run under xvfb-run).
#include "box_test_support.h"
#include "patcher_window.h"
#include "temp_folder.h"
#include "zam_test_support.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/commands/commands_internal.h"
#include "jpatcherlib/editor/insertion/insertion.h"
#include "jpatcherlib/editor/textfield/textfieldcomponent.h"
#include "zam/zam.h"
#include "zam/zam_atomarray.h"
#include "zam/zam_binbuf.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jundo.h"
#include "zam/zam_patcherview_insert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace zam_editor;


using boxtest::rect_of;
using boxtest::text_of;
namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// ---- Stand-ins for the tool windows, recording what they are asked. ----

std::vector<std::string> g_asked;
t_object *g_palette = nullptr, *g_palettepatcher = nullptr;
t_object *g_navigator = nullptr, *g_navigatorpatcher = nullptr;
// What the box text editor window answers: confirmed with this text, or
// cancelled when it is empty.
std::string g_typed;
std::string g_title;

struct Palette {
    t_object ob;
};
t_class *s_palette = nullptr;
void *palette_showrecent(Palette *) {
    g_asked.push_back("showrecent");
    return nullptr;
}
void *palette_updateprototypes(Palette *, t_symbol *s) {
    g_asked.push_back(std::string("updateprototypes ") + (s ? s->s_name : "?"));
    return nullptr;
}
t_object *new_palette_object() {
    if (!s_palette) {
        s_palette = class_new("ins_palette", nullptr, nullptr, sizeof(Palette), nullptr, 0);
        class_addmethod(s_palette, as_method(palette_showrecent), "showrecent", A_CANT, 0);
        class_addmethod(s_palette, as_method(palette_updateprototypes), "updateprototypes", A_CANT, 0);
        class_register(S_("nobox"), s_palette);
    }
    return static_cast<t_object *>(object_alloc(s_palette));
}

// The holder window of palette views: keeps the rectangle it is given and
// whether it is shown, and the atoms it was made with after its view.
struct Holder {
    t_object ob;
    t_rect rect;
    t_object *parent, *palette;
    bool shown;
};
t_class *s_holder = nullptr;
std::vector<Holder *> g_holders;
void *holder_new(t_symbol *, long ac, t_atom *av) {
    auto *h = static_cast<Holder *>(object_alloc(s_holder));
    h->rect = {0, 0, 200, 150};
    h->parent = ac > 1 ? static_cast<t_object *>(atom_getobj(av + 1)) : nullptr;
    h->palette = ac > 2 ? static_cast<t_object *>(atom_getobj(av + 2)) : nullptr;
    h->shown = false;
    g_holders.push_back(h);
    return h;
}
void holder_free(Holder *h) { g_holders.erase(std::remove(g_holders.begin(), g_holders.end(), h), g_holders.end()); }
void *holder_getrect(Holder *h, t_rect *r) {
    *r = h->rect;
    return reinterpret_cast<void *>(1);
}
void *holder_setrect(Holder *h, t_rect *r) {
    h->rect = *r;
    return nullptr;
}
void *holder_vis(Holder *h) {
    h->shown = true;
    return nullptr;
}
void setup_holder() {
    if (s_holder) return;
    // The program's own holder class makes desktop windows: the views here
    // get this stand-in in its place.
    if (t_class *real = class_findbyname(S_("nobox"), S_("jpatcherholder"))) class_free(real);
    s_holder = class_new("jpatcherholder", as_method(holder_new), as_method(holder_free), sizeof(Holder), nullptr,
                         A_GIMME, 0);
    class_addmethod(s_holder, as_method(holder_getrect), "getrect", A_CANT, 0);
    class_addmethod(s_holder, as_method(holder_setrect), "setrect", A_CANT, 0);
    class_addmethod(s_holder, as_method(holder_vis), "vis", A_CANT, 0);
    class_register(S_("nobox"), s_holder);
}
Holder *holder_of(t_object *view) { return reinterpret_cast<Holder *>(view_of(view)->window); }

const char *kPalettePatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 200.0, 150.0 ], \"boxes\" : [ ], \"lines\" : [ ] } }";

} // namespace

extern "C" {
t_object *objectpalette_startup(t_object **palette, t_rect *) {
    g_asked.push_back("objectpalette_startup");
    if (!g_palettepatcher) {
        g_palettepatcher = treetest::load_text(kPalettePatcher);
        g_palette = new_palette_object();
    }
    *palette = g_palette;
    return g_palettepatcher;
}
t_object *navigatepalette_startup(t_object **palette, t_object *) {
    g_asked.push_back("navigatepalette_startup");
    if (!g_navigatorpatcher) {
        g_navigatorpatcher = treetest::load_text(kPalettePatcher);
        g_navigator = new_palette_object();
    }
    *palette = g_navigator;
    return g_navigatorpatcher;
}
void navigatepalette_update(t_object *, t_object *, t_object *) { g_asked.push_back("navigatepalette_update"); }
t_atom_long jdialog_boxeditorwindow(t_object *, t_object *, const char *title, const char *text, t_atom_long,
                                    char **result) {
    g_title = title ? title : "";
    g_asked.push_back(std::string("boxeditor with \"") + (text ? text : "?") + "\"");
    if (g_typed.empty()) return -1;
    *result = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(g_typed.size() + 1)));
    std::memcpy(*result, g_typed.c_str(), g_typed.size() + 1);
    return 0;
}
}

namespace {

// ---- A box class that records the messages its object receives. ----

struct Receiver {
    t_object ob;
    std::vector<std::string> *heard;
};
t_class *s_receiver = nullptr;
void *receiver_new(t_symbol *, long, t_atom *) {
    auto *r = static_cast<Receiver *>(object_alloc(s_receiver));
    r->heard = new std::vector<std::string>();
    return r;
}
void receiver_free(Receiver *r) { delete r->heard; }
void *receiver_anything(Receiver *r, t_symbol *s, long ac, t_atom *av) {
    std::string e = s->s_name;
    for (long i = 0; i < ac; i++) e += " " + std::to_string(atom_getlong(av + i));
    r->heard->push_back(e);
    return nullptr;
}
void setup_receiver() {
    if (s_receiver) return;
    s_receiver = class_new("ins_receiver", as_method(receiver_new), as_method(receiver_free), sizeof(Receiver), nullptr,
                           A_GIMME, 0);
    class_addmethod(s_receiver, as_method(receiver_anything), "anything", A_GIMME, 0);
    class_register(S_("box"), s_receiver);
}

// ---- The patcher and its view without a desktop window. ----

const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 400.0, 300.0 ], \"locked\" : 0, \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"ins_receiver\", "
    "\"patching_rect\" : [ 20.0, 20.0, 80.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"ins_receiver\", "
    "\"patching_rect\" : [ 20.0, 80.0, 80.0, 22.0 ] } } ], \"lines\" : [ ] } }";

class Insertion : public ::testing::Test {
protected:
    void SetUp() override {
        juce::MessageManager::getInstance();
        setup_receiver();
        setup_holder();
        g_asked.clear();
        g_typed.clear();
        g_title.clear();
        p = treetest::load_text(kPatcher);
        ASSERT_NE(p, nullptr);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S_("ins_no_window"));
        v = static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        x = view_of(v);
        pc = x->component;
        ASSERT_NE(pc, nullptr);
        pc->setBounds(0, 0, 400, 300);
        ctl = pc->getPatcherController();
        ASSERT_NE(ctl, nullptr);
    }
    void TearDown() override {
        if (v) object_free(v);
        if (p) object_free(p);
        for (int i = 0; i < 5; i++) zam_tick();
    }
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        return h ? jundo_commandgroup_getsize(jundo_getundostack(h, JUNDO_CONTEXT_UNDO)) : -1;
    }
    std::vector<t_object *> boxes() {
        std::vector<t_object *> out;
        for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) out.push_back(b);
        return out;
    }
    t_object *last_box() {
        auto all = boxes();
        return all.empty() ? nullptr : all.back();
    }
    std::string editor_text() {
        BoxComponent *bc = pc->getCurrentEditBoxComponent();
        TextfieldComponent *tc = bc ? bc->getTextfieldComponent() : nullptr;
        TextfieldTextEditor *ed = tc ? tc->getTextEditor() : nullptr;
        return ed ? ed->getText().toStdString() : "(not editing)";
    }
    // A typed command to the view, as a key command sends it.
    void command(const char *name, std::vector<t_atom> av) {
        t_atom rv;
        object_method_typed(v, S_(name), static_cast<t_atom_long>(av.size()), av.data(), &rv);
    }
    static t_atom sym(const char *s) {
        t_atom a;
        atom_setsym(&a, S_(s));
        return a;
    }
    static t_atom num(double d) {
        t_atom a;
        atom_setfloat(&a, d);
        return a;
    }
    static std::vector<t_atom> parse(const char *text) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        atom_setparse(&ac, &av, text);
        std::vector<t_atom> out(av, av + ac);
        if (av) sysmem_freeptr(av);
        return out;
    }
    t_object *p = nullptr, *v = nullptr, *ctl = nullptr;
    t_patcherview *x = nullptr;
    PatcherComponent *pc = nullptr;
};

// ---- Insertion from text. ----

// Plain text makes an object box holding it at the point; text beginning
// with "newobj" keeps the attributes it writes; each insertion is one undo
// step, undone by one undo, and the new box is selected.
TEST_F(Insertion, TypedTextBecomesOneBoxAsOneUndoStep) {
    struct Case {
        const char *text;
        double x, y;
        const char *boxtext;
        double bx, by;
    };
    const Case cases[] = {
        {"+ 1", 50, 60, "+ 1", 50, 60},
        {"newobj @text \"* 2\" @patching_position 10 30", 200, 200, "* 2", 10, 30},
        {"newobj @text metro", 150, 70, "metro", 150, 70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const size_t before = boxes().size();
        const t_atom_long steps = undo_steps();
        std::vector<t_atom> av = parse(c.text);
        patcherview_insertobj(v, static_cast<t_atom_long>(av.size()), av.data(), c.x, c.y);
        ASSERT_EQ(boxes().size(), before + 1);
        t_object *b = last_box();
        EXPECT_EQ(object_classname(b), S_("newobj"));
        EXPECT_EQ(text_of(b), c.boxtext);
        EXPECT_NEAR(rect_of(b).x, c.bx, 0.01);
        EXPECT_NEAR(rect_of(b).y, c.by, 0.01);
        EXPECT_EQ(undo_steps(), steps + 1);
        BoxComponent *bc = pc->boxComponentFromBox(b);
        EXPECT_TRUE(bc && (bc->isSelected() || pc->getCurrentEditBox() == b));
        jpatchercontroller_undo(ctl);
        EXPECT_EQ(boxes().size(), before);
    }
    const t_atom_long steps = undo_steps();
    patcherview_insertobj(v, 0, nullptr, 10, 10);
    EXPECT_EQ(boxes().size(), 2u) << "nothing without atoms";
    EXPECT_EQ(undo_steps(), steps);
}

TEST_F(Insertion, ABoxOfAClassOverARectangle) {
    const t_rect r{40, 150, 90, 24};
    patcherview_insertobjwithrect(v, S_("newobj"), &r);
    ASSERT_EQ(boxes().size(), 3u);
    const t_rect got = rect_of(last_box());
    EXPECT_NEAR(got.x, 40, 0.01);
    EXPECT_NEAR(got.y, 150, 0.01);
    EXPECT_NEAR(got.width, 90, 0.01);
}

// The key command's empty object box: at the point, in text editing with
// the symbol typed (none: empty), one undo step; its typed text then
// makes the object.
TEST_F(Insertion, AnEmptyObjectBoxOpensForTypingAtThePoint) {
    const t_atom_long steps = undo_steps();
    command("inserttextobj", {num(120), num(90)});
    ASSERT_EQ(boxes().size(), 3u);
    t_object *b = last_box();
    EXPECT_EQ(object_classname(b), S_("newobj"));
    EXPECT_NEAR(rect_of(b).x, 120, 0.01);
    EXPECT_NEAR(rect_of(b).y, 90, 0.01);
    EXPECT_EQ(pc->getCurrentEditBox(), b);
    EXPECT_EQ(editor_text(), "");
    EXPECT_EQ(undo_steps(), steps + 1);
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 0) << "the log of new boxes is released";

    BoxComponent *bc = pc->getCurrentEditBoxComponent();
    ASSERT_TRUE(bc && bc->insertText("+ 1"));
    pc->endEditBox();
    t_object *made = last_box();
    EXPECT_EQ(text_of(made), "+ 1");
    EXPECT_NEAR(rect_of(made).x, 120, 0.01);

    command("inserttextobj", {sym("metro"), num(30), num(200)});
    EXPECT_EQ(editor_text(), "metro");
    EXPECT_NEAR(rect_of(last_box()).y, 200, 0.01);
}

// The view's editing messages are typed: a box atom, a range, a position.
TEST_F(Insertion, EditingMessagesOpenAndCloseABoxsText) {
    t_atom box;
    atom_setsym(&box, S_("obj-2"));
    object_method_typed(v, S_("begineditbox"), 1, &box, nullptr);
    ASSERT_EQ(pc->getCurrentEditBox(), jpatcher_getboxfromid(p, S_("obj-2")));
    EXPECT_EQ(editor_text(), "ins_receiver");
    t_atom at[2];
    atom_setlong(at, 4);
    object_method_typed(v, S_("seteditboxcaretposition"), 1, at, nullptr);
    EXPECT_EQ(pc->getCurrentEditBoxComponent()->getTextfieldComponent()->getTextEditor()->getCaretPosition(), 4);
    object_method(v, S_("insertboxtext"), jpatcher_getboxfromid(p, S_("obj-2")), "+ 2");
    EXPECT_EQ(editor_text(), "+ 2");
    object_method_typed(v, S_("endeditbox"), 0, nullptr, nullptr);
    EXPECT_EQ(pc->getCurrentEditBox(), nullptr);
}

// ---- The object palette and its choice. ----

TEST_F(Insertion, ThePaletteOpensBelowThePointAndItsChoiceLandsThere) {
    std::vector<t_atom> at = {num(150), num(40)};
    patcherview_objectpalette(v, 2, at.data());
    ASSERT_NE(x->palette, nullptr);
    EXPECT_TRUE(x->insertpointset);
    Holder *h = holder_of(x->palette);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->parent, v);
    EXPECT_EQ(h->palette, g_palette);
    EXPECT_TRUE(h->shown);
    t_atom_long sx = 0, sy = 0;
    object_method(v, S_("canvastoscreen"), 150.0, 40.0, &sx, &sy);
    EXPECT_NEAR(h->rect.x, sx - 100, 0.01);
    EXPECT_NEAR(h->rect.y, sy + 30, 0.01);
    EXPECT_NEAR(h->rect.width, 200, 0.01);

    // Shown, it opens nowhere else.
    ASSERT_NE(object_attr_getlong(x->palette, S_("visible")), 0);
    const t_rect shown = h->rect;
    at = {num(10), num(10)};
    patcherview_objectpalette(v, 2, at.data());
    EXPECT_EQ(h->rect.x, shown.x);
    EXPECT_EQ(x->insertpoint[0], 150);
    EXPECT_EQ(std::count(g_asked.begin(), g_asked.end(), "objectpalette_startup"), 1);

    // The chosen box goes to the insertion point, which is then forgotten.
    t_dictionary *d = dictionary_sprintf("@zamclass newobj @text \"+ 7\" @patching_rect 0 0 40 22");
    t_dictionary *w = dictionary_new();
    dictionary_appenddictionary(w, S_("box"), d);
    t_atom a;
    atom_setobj(&a, w);
    const t_atom_long steps = undo_steps();
    patcherview_newobjects(v, 1, &a);
    object_free(w);
    ASSERT_EQ(boxes().size(), 3u);
    EXPECT_NEAR(rect_of(last_box()).x, 150, 0.01);
    EXPECT_NEAR(rect_of(last_box()).y, 40, 0.01);
    EXPECT_EQ(undo_steps(), steps + 1);
    EXPECT_FALSE(x->insertpointset);
    EXPECT_EQ(x->insertpoint[0], 0);
}

TEST_F(Insertion, WithoutAPointThePaletteOpensAtTheCentreOfTheVisibleArea) {
    patcherview_objectpalette(v, 0, nullptr);
    double cx = 0, cy = 0;
    pc->getVisibleCenterPoint(&cx, &cy);
    EXPECT_EQ(x->insertpoint[0], cx);
    EXPECT_EQ(x->insertpoint[1], cy);
    EXPECT_EQ(std::count(g_asked.begin(), g_asked.end(), "showrecent"), 0);
}

// The recent objects: the point is kept inside the visible area, 50 units
// in from its right and bottom edges when beyond them.
TEST_F(Insertion, RecentObjectsOpenInsideTheVisibleArea) {
    const t_rect visible{100, 200, 300, 250};
    struct Case {
        double x, y, ex, ey;
    };
    const Case cases[] = {
        {150, 250, 150, 250}, {50, 250, 100, 250}, {500, 250, 350, 250}, {150, 100, 150, 200}, {150, 451, 150, 400},
        {400, 450, 400, 450},
    };
    for (const Case &c : cases) {
        double px = c.x, py = c.y;
        clamp_recent_point(visible, &px, &py);
        EXPECT_EQ(px, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(py, c.ey) << c.x << "," << c.y;
    }
    t_rect v_rect{0, 0, 0, 0};
    object_method(v, S_("getvisiblecanvasrect"), &v_rect);
    patcherview_insertrecent(v, 0, nullptr, v_rect.x + v_rect.width + 100, v_rect.y + 10);
    EXPECT_EQ(x->insertpoint[0], v_rect.x + v_rect.width - 50);
    EXPECT_EQ(x->insertpoint[1], v_rect.y + 10);
    EXPECT_EQ(std::count(g_asked.begin(), g_asked.end(), "showrecent"), 1);
}

// Placement: the object palette centred on the point and 30 below; the
// navigator's right and bottom edges on the view's.
TEST(PalettePlacement, ObjectPaletteAndNavigator) {
    struct Case {
        t_rect palette;
        double sx, sy;
        t_rect expect;
    };
    const Case palettes[] = {
        {{0, 0, 200, 150}, 300, 100, {200, 130, 200, 150}},
        {{5, 5, 60, 40}, 100, 20, {70, 50, 60, 40}},
    };
    for (const Case &c : palettes) {
        const t_rect r = place_object_palette(c.palette, c.sx, c.sy);
        EXPECT_EQ(r.x, c.expect.x);
        EXPECT_EQ(r.y, c.expect.y);
        EXPECT_EQ(r.width, c.expect.width);
        EXPECT_EQ(r.height, c.expect.height);
    }
    const t_rect nav = place_navigator({0, 0, 120, 90}, {100, 100, 400, 300});
    EXPECT_EQ(nav.x, 380);
    EXPECT_EQ(nav.y, 310);
    EXPECT_EQ(nav.width, 120);
}

TEST_F(Insertion, TheNavigatorIsMadeOncePointedAtTheViewAndPlaced) {
    patcherview_navigate(v);
    ASSERT_NE(x->navigator, nullptr);
    t_object *first = x->navigator;
    patcherview_navigate(v);
    EXPECT_EQ(x->navigator, first);
    EXPECT_EQ(std::count(g_asked.begin(), g_asked.end(), "navigatepalette_update"), 2);
    t_rect mine{0, 0, 0, 0};
    patcherview_get_rect(v, &mine);
    Holder *h = holder_of(x->navigator);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->shown);
    const t_rect r = h->rect;
    EXPECT_NEAR(r.x + r.width, mine.x + mine.width, 0.01);
    EXPECT_NEAR(r.y + r.height, mine.y + mine.height, 0.01);
}

// ---- Prototypes. ----

TEST_F(Insertion, APrototypeIsPastedAtTheInsertionPointWithItsName) {
    std::vector<t_atom> at = {num(200), num(150)};
    patcherview_objectpalette(v, 2, at.data());
    const std::string text = "#P newex 10 10 50 196617 + 1;\r";
    void *b = binbuf_new();
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(text.size()));
    std::memcpy(*h, text.data(), text.size());
    const t_atom_long mode = cmdlex_setoldreadatom(1);
    binbuf_text(b, h, static_cast<t_atom_long>(text.size()));
    cmdlex_setoldreadatom(mode);
    sysmem_freehandle(h);
    const t_atom_long steps = undo_steps();
    patcherview_prototype_binbuf(v, b, S_("adder"));
    freeobject(static_cast<t_object *>(b));
    ASSERT_EQ(boxes().size(), 3u);
    t_object *made = last_box();
    EXPECT_EQ(text_of(made), "+ 1");
    EXPECT_NEAR(rect_of(made).x, 200, 0.01);
    EXPECT_NEAR(rect_of(made).y, 150, 0.01);
    EXPECT_EQ(object_attr_getsym(made, S_("prototypename")), S_("adder"));
    EXPECT_EQ(undo_steps(), steps + 1);
    EXPECT_FALSE(x->insertpointset);
}

// ---- Typed messages to boxes. ----

TEST_F(Insertion, ATypedMessageReachesEverySelectedBox) {
    t_object *b1 = jpatcher_getboxfromid(p, S_("obj-1")), *b2 = jpatcher_getboxfromid(p, S_("obj-2"));
    auto heard = [](t_object *b) { return *reinterpret_cast<Receiver *>(jbox_get_object(b))->heard; };
    const char *label = nullptr;
    localize_lookupstring(S_("dialogs"), S_("sendmessage"), &label);

    pc->getBoxSelection().addToSelection(pc->boxComponentFromBox(b1));
    pc->getBoxSelection().addToSelection(pc->boxComponentFromBox(b2));
    g_typed = "set 7, bang";
    command("sendmessage", {});
    EXPECT_EQ(g_title, std::string(label) + " 2 Objects");
    EXPECT_EQ(heard(b1), (std::vector<std::string>{"set 7", "bang"}));
    EXPECT_EQ(heard(b2), (std::vector<std::string>{"set 7", "bang"}));

    pc->getBoxSelection().deselect(pc->boxComponentFromBox(b2));
    g_typed = "";
    command("sendmessage", {});
    EXPECT_EQ(g_title, std::string(label) + " ins_receiver");
    EXPECT_EQ(heard(b1).size(), 2u) << "a cancelled editor sends nothing";

    g_asked.clear();
    pc->getBoxSelection().deselectAll();
    command("sendmessage", {});
    EXPECT_TRUE(g_asked.empty()) << "no editor without a selected box";
}

// ---- The help items of a box in text editing. ----

// The application object's file browser, recording the queries it opens.
struct Browser {
    t_object ob;
};
std::vector<std::string> g_queries;
void *browser_newfilebrowser(Browser *, t_symbol *, long ac, t_atom *av) {
    std::string q;
    for (long i = 0; i < ac; i++) {
        t_symbol *s = atom_getsym(av + i);
        q += (i ? "|" : "") + std::string(s ? s->s_name : "?");
    }
    g_queries.push_back(q);
    return nullptr;
}
t_object *new_browser_object() {
    static t_class *c = [] {
        t_class *k = class_new("ins_browser", nullptr, nullptr, sizeof(Browser), nullptr, 0);
        class_addmethod(k, as_method(browser_newfilebrowser), "newfilebrowser", A_GIMME, 0);
        class_register(S_("nobox"), k);
        return k;
    }();
    return static_cast<t_object *>(object_alloc(c));
}

// With nothing selected, Help and Query Selected take the first word of
// the text the user sees in the box being edited: typed text not yet
// ended, or the text the box had when editing began.
TEST_F(Insertion, HelpAndQueryTakeTheFirstWordOfTheEditedText) {
    struct Case {
        const char *typed; // null: open obj-2 for editing, type nothing
        const char *word;
    };
    const Case cases[] = {{"metro 100", "metro"}, {"line", "line"}, {nullptr, "ins_receiver"}};
    t_object *browser = new_browser_object();
    t_object *saved = S_("zam")->s_thing;
    S_("zam")->s_thing = browser;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        pc->getBoxSelection().deselectAll();
        if (c.typed) {
            command("inserttextobj", {num(120), num(90)});
            BoxComponent *bc = pc->getCurrentEditBoxComponent();
            ASSERT_TRUE(bc && bc->insertText(c.typed));
        } else {
            command("begineditbox", {sym("obj-2")});
        }
        ASSERT_NE(pc->getCurrentEditBox(), nullptr);
        ASSERT_EQ(pc->getBoxSelection().getNumSelected(), 0);
        {
            PostCapture cap;
            command("help", {});
            EXPECT_TRUE(cap.has(std::string(c.word) + ": no help file found")) << cap.dump();
        }
        g_queries.clear();
        command("queryselected", {});
        EXPECT_EQ(g_queries, std::vector<std::string>{"@default_query|ezquery text contains " + std::string(c.word)});
        pc->endEditBox();
    }
    S_("zam")->s_thing = saved;
    object_free(browser);
}

// ---- The key commands file. ----

// Only "definecommand" lines define anything; any other line is reported
// and goes nowhere, and the lines after it are still read.
TEST(KeyCommandsFile, OnlyDefinitionsAreRead) {
    TempFolder folder("ins_keys");
    folder.write("keys.txt", "definecommand q patcher insertobj foo;\nnewpatcher;\ndefinecommand w patcher navigate;\n");
    PostCapture posts;
    ASSERT_EQ(jmenu_keycommands_fromfile("keys.txt", folder.path()), 0);
    EXPECT_TRUE(posts.has("keys.txt: only \"definecommand\" lines are read")) << posts.dump();
    t_object *zam = S_("zam")->s_thing;
    ASSERT_NE(zam, nullptr);
    struct Case {
        const char *key, *message;
    };
    for (const Case &c : {Case{"q", "insertobj"}, Case{"w", "navigate"}}) {
        t_atom av[2], rv;
        atom_setsym(av, S_("patcher"));
        atom_setsym(av + 1, S_(c.key));
        object_method_typed(zam, S_("lookupcommand"), 2, av, &rv);
        ASSERT_EQ(atom_gettype(&rv), A_OBJ) << c.key;
        t_atom_long ac = 0;
        t_atom *atoms = nullptr;
        atomarray_getatoms(static_cast<t_atomarray *>(atom_getobj(&rv)), &ac, &atoms);
        ASSERT_GE(ac, 3);
        EXPECT_EQ(atom_getsym(atoms + 2), S_(c.message));
    }
    EXPECT_NE(jmenu_keycommands_fromfile("no_such_file.txt", folder.path()), 0);
}

// ---- In a real window. ----

const char *kWindowPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 500.0, 400.0 ], \"locked\" : 0, "
    "\"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 30.0, 30.0, 40.0, 22.0 ] } } ], \"lines\" : [ ] } }";

// What a listening object heard: the message, the view, the canvas point,
// the two increments.
struct HeardMouse {
    std::string msg;
    t_object *view;
    double x, y, a, b;
};
std::vector<HeardMouse> g_mouse;
struct Listener {
    t_object ob;
    int id;
};
t_class *s_listener = nullptr;
template <int N> t_atom_long listener_hear(Listener *l, t_object *view, t_pt pt, t_atom_long, double a, double b) {
    static const char *const names[] = {"mousedown", "mouseup", "mousedrag", "mousemove", "mousewheel"};
    g_mouse.push_back({std::to_string(l->id) + " " + names[N], view, pt.x, pt.y, a, b});
    return 0;
}
t_object *new_listener(int id) {
    if (!s_listener) {
        s_listener = class_new("ins_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(s_listener, as_method(listener_hear<0>), "mousedown", A_CANT, 0);
        class_addmethod(s_listener, as_method(listener_hear<1>), "mouseup", A_CANT, 0);
        class_addmethod(s_listener, as_method(listener_hear<2>), "mousedrag", A_CANT, 0);
        class_addmethod(s_listener, as_method(listener_hear<3>), "mousemove", A_CANT, 0);
        class_addmethod(s_listener, as_method(listener_hear<4>), "mousewheel", A_CANT, 0);
        class_register(S_("nobox"), s_listener);
    }
    auto *l = static_cast<Listener *>(object_alloc(s_listener));
    l->id = id;
    return &l->ob;
}

class InsertionWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        ASSERT_NO_FATAL_FAILURE(open(kWindowPatcher));
    }
    void TearDown() override {
        if (p) close();
    }
    t_atom_long nboxes() { return object_attr_getlong(p, S_("count")); }

    // The program's key commands read, and the keys of the display going
    // to the editor of the window (a fatal failure when they cannot).
    void keys_to_editor(wintest::XTest &xt) {
        t_fsref ref;
        strncpy_zero(ref.fsr_name, ZAM_TEST_INTERFACES, sizeof ref.fsr_name);
        const short folder = path_fromfsref(&ref);
        ASSERT_NE(folder, 0);
        ASSERT_EQ(jmenu_keycommands_fromfile("zamkeycommands.txt", folder), 0);
        ASSERT_TRUE(xt.take_focus(*top));
        pc->getPatcherContentComponent()->grabKeyboardFocus();
        ASSERT_TRUE(wintest::pump_until([&] { return pc->getPatcherContentComponent()->hasKeyboardFocus(true); }));
    }
    // Text typed on the display's keyboard ("+" with Shift on "=").
    static void type(wintest::XTest &xt, const char *text) {
        for (const char *c = text; *c; ++c) {
            if (*c == '+') {
                xt.hold(0xffe1, true); // Shift_L
                xt.key('=');
                xt.hold(0xffe1, false);
            } else {
                xt.key(static_cast<unsigned char>(*c));
            }
        }
    }
    // With the pointer at a point of the patcher component, the key "n"
    // opens a new object box there for typing (its canvas point in *at).
    void new_box_at(wintest::XTest &xt, juce::Point<int> local, t_pt *at = nullptr) {
        double cx = 0, cy = 0;
        pc->screenToCanvas(pc->localPointToGlobal(local).x, pc->localPointToGlobal(local).y, &cx, &cy);
        if (at) *at = t_pt{cx, cy};
        xt.move_to(pc->localPointToGlobal(local));
        wintest::settle(6);
        xt.key('n');
        ASSERT_TRUE(wintest::pump_until([&] { return pc->getCurrentEditBox() != nullptr; })) << "no box in text editing";
    }
    // Every box's text, in box order.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
            t_object *tf = jbox_get_textfield(b);
            method m = tf ? zgetfn(tf, S_("getptr")) : nullptr;
            const char *text = m ? static_cast<const char *>(m(tf)) : nullptr;
            out.push_back(text ? text : "");
        }
        return out;
    }
    t_object *last_box() {
        t_object *made = nullptr;
        for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) made = b;
        return made;
    }
};

// The program's key commands bind a key to "inserttextobj": pressed
// over the canvas it opens an empty object box at the pointer, and "+ 1"
// typed with Return makes the object there.
TEST_F(InsertionWindow, TheKeyCommandPlacesAnObjectBoxAtThePointer) {
    wintest::XTest xt;
    if (!xt.ok()) GTEST_SKIP() << "no XTEST";
    ASSERT_NO_FATAL_FAILURE(keys_to_editor(xt));
    const t_atom_long before = nboxes();
    t_pt at{0, 0};
    ASSERT_NO_FATAL_FAILURE(new_box_at(xt, {200, 150}, &at));
    EXPECT_EQ(nboxes(), before + 1);
    type(xt, "+ 1");
    xt.key(0xff0d); // Return
    ASSERT_TRUE(wintest::pump_until([&] { return pc->getCurrentEditBox() == nullptr; })) << "the edit did not end";
    wintest::settle(4);
    t_object *made = last_box();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(nboxes(), before + 1);
    EXPECT_EQ(object_classname(made), S_("newobj"));
    EXPECT_EQ(texts().back(), "+ 1");
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(made, &r);
    EXPECT_NEAR(r.x, at.x, 1.0);
    EXPECT_NEAR(r.y, at.y, 1.0);
}

// Typing box after box: the edit that Return or Tab ends replaces the new
// box, and the editor takes the keyboard back, so that with no click
// between the arrows move the box just made (selected after Return) and a
// second "n" opens the next box.
TEST_F(InsertionWindow, BoxAfterBoxIsTypedWithNoClickBetween) {
    wintest::XTest xt;
    if (!xt.ok()) GTEST_SKIP() << "no XTEST";
    const struct {
        const char *name;
        unsigned long end; // the key that ends the edit
        bool selects;
    } cases[] = {{"Return", 0xff0d, true}, {"Tab", 0xff09, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(keys_to_editor(xt));
        const std::vector<std::string> before = texts();
        ASSERT_NO_FATAL_FAILURE(new_box_at(xt, {200, 150}));
        type(xt, "+ 1");
        xt.key(c.end);
        ASSERT_TRUE(wintest::pump_until([&] { return pc->getCurrentEditBox() == nullptr; })) << "the edit did not end";
        t_object *first = last_box();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(wintest::pump_until([&] { return pc->getPatcherContentComponent()->hasKeyboardFocus(true); }, 4000))
            << "the editor has the keyboard again";
        if (c.selects) {
            t_rect r0{0, 0, 0, 0};
            jbox_get_patching_rect(first, &r0);
            xt.key(0xff53); // Right
            xt.key(0xff53);
            EXPECT_TRUE(wintest::pump_until(
                [&] {
                    t_rect r{0, 0, 0, 0};
                    jbox_get_patching_rect(first, &r);
                    return r.x == r0.x + 2;
                },
                4000))
                << "two Right arrows move the new box by 2";
        }
        ASSERT_NO_FATAL_FAILURE(new_box_at(xt, {300, 250}));
        type(xt, "print");
        xt.key(0xff0d);
        ASSERT_TRUE(wintest::pump_until([&] { return pc->getCurrentEditBox() == nullptr; })) << "the edit did not end";
        std::vector<std::string> want = before;
        want.push_back("+ 1");
        want.push_back("print");
        EXPECT_EQ(texts(), want) << "two boxes";
        pc->getBoxSelection().deselectAll();
    }
}

// The program's key commands bind "c" to "insertobj comment": pressed over
// the canvas it makes a comment box at the pointer, open for typing.
TEST_F(InsertionWindow, TheCommentKeyPlacesACommentAtThePointer) {
    t_fsref ref;
    strncpy_zero(ref.fsr_name, ZAM_TEST_INTERFACES, sizeof ref.fsr_name);
    const short folder = path_fromfsref(&ref);
    ASSERT_NE(folder, 0);
    ASSERT_EQ(jmenu_keycommands_fromfile("zamkeycommands.txt", folder), 0);
    wintest::XTest xt;
    if (!xt.ok()) GTEST_SKIP() << "no XTEST";
    xt.focus(*top);
    pc->getPatcherContentComponent()->grabKeyboardFocus();
    ASSERT_TRUE(wintest::pump_until([&] { return pc->getPatcherContentComponent()->hasKeyboardFocus(true); }));
    const juce::Point<int> local(240, 180);
    double cx = 0, cy = 0;
    pc->screenToCanvas(pc->localPointToGlobal(local).x, pc->localPointToGlobal(local).y, &cx, &cy);
    xt.move_to(pc->localPointToGlobal(local));
    wintest::settle(6);
    const t_atom_long before = nboxes();
    xt.key('c');
    ASSERT_TRUE(wintest::pump_until([&] { return nboxes() == before + 1; })) << "no box made";
    t_object *made = nullptr;
    for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) made = b;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(object_classname(made), S_("comment"));
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(made, &r);
    EXPECT_NEAR(r.x, cx, 1.0);
    EXPECT_NEAR(r.y, cy, 1.0);
    EXPECT_TRUE(wintest::pump_until([&] { return pc->getCurrentEditBox() == made; })) << "not open for typing";
}

// A listening object hears the mouse over the canvas and over boxes, in
// canvas units with the scroll and zoom taken out; a wheel brings its two
// increments, a press two zeros.  Removing one listener leaves the other.
TEST_F(InsertionWindow, MouseListenersHearCanvasCoordinates) {
    t_object *one = new_listener(1), *two = new_listener(2);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(v, S_("addmouselistener"), one)), 0);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(v, S_("addmouselistener"), two)), 0);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(v, S_("addmouselistener"), nullptr)), -1);
    pc->ZoomTo(2.0);
    const t_pt to{40, 20};
    pc->scrollViewportTo(&to, false);
    wintest::settle(4);
    juce::Component *content = pc->getPatcherContentComponent();
    struct Case {
        double cx, cy;
    };
    const Case cases[] = {{120, 90}, {45, 35}}; // canvas, then over the box "+ 1"
    for (const Case &c : cases) {
        int sx = 0, sy = 0;
        pc->canvasToScreen(c.cx, c.cy, &sx, &sy);
        const juce::Point<int> local = content->getLocalPoint(nullptr, juce::Point<int>(sx, sy));
        g_mouse.clear();
        wintest::mouse(*content, local, true);
        wintest::mouse(*content, local, false);
        wintest::settle(2);
        int downs = 0;
        for (const HeardMouse &h : g_mouse) {
            if (h.msg.find("mousedown") == std::string::npos) continue;
            downs++;
            EXPECT_EQ(h.view, v);
            EXPECT_NEAR(h.x, c.cx, 0.5) << h.msg;
            EXPECT_NEAR(h.y, c.cy, 0.5) << h.msg;
            EXPECT_EQ(h.a, 0);
            EXPECT_EQ(h.b, 0);
        }
        EXPECT_EQ(downs, 2) << "each listener hears the press once";
    }
    pc->endCurrentEdit();
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(v, S_("removemouselistener"), one)), 0);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(v, S_("removemouselistener"), one)), -1);
    g_mouse.clear();
    juce::MouseWheelDetails w{};
    w.deltaX = 0.25f;
    w.deltaY = -0.5f;
    const juce::Point<float> at = top->getLocalPoint(content, juce::Point<int>(100, 100)).toFloat();
    peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at, juce::Time::currentTimeMillis(), w);
    wintest::settle(2);
    std::string heard;
    std::vector<HeardMouse> wheels;
    for (const HeardMouse &m : g_mouse) {
        heard += m.msg + "; ";
        EXPECT_EQ(m.msg[0], '2') << "a removed listener hears nothing";
        if (m.msg.find("mousewheel") != std::string::npos) wheels.push_back(m);
    }
    ASSERT_EQ(wheels.size(), 1u) << heard;
    EXPECT_FLOAT_EQ(static_cast<float>(wheels[0].a), 0.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(wheels[0].b), -0.5f);
    close();
    object_free(one);
    object_free(two);
}

} // namespace
