// The font panel's bridge without a display: the recent and favourite font
// lists (read from the preferences folder, capped, written at shutdown),
// targets taken from a patcher view's selection (and not while a drag is
// in progress), the common font and its mixed parts, the choices heard
// from the "zam" object applied to the boxes in one "changefont" undo step
// (the colour directly), client windows and their font attributes,
// retargeting on activation and an inspector that keeps its targets.
// This program has its own main, so that a recent-font list longer than
// the limit is in the preferences folder before the bridge reads it.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/fontpanel/fontpanel_internal.h"
#include "zam/zam.h"
#include "zam/zam_fontpanel.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jundo.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace zam_editor;
namespace fp = zam_fontpanel;

namespace {

PostCapture *s_startup_posts = nullptr;

// The tests compare symbols by pointer, which works because gensym gives the same symbol for the
// same text.
t_symbol *S(const char *s) { return gensym(s); }
t_object *zam() { return S("zam")->s_thing; }

std::string folder() { return std::string(zam_test_private_config()) + "/ZamUlk Folder"; }

// A file that can't be opened gives an empty string, so a search for expected text fails instead
// of throwing.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives the keys in the dictionary's own order, which the list tests read as oldest first. The
// names are copied into strings before the key array is freed.
std::vector<std::string> names(t_dictionary *d) {
    std::vector<std::string> out;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    for (t_atom_long i = 0; i < n; i++) out.push_back(keys[i]->s_name);
    if (keys) dictionary_freekeys(d, n, keys);
    return out;
}

bool listed(t_dictionary *d, const char *name) { return dictionary_hasentry(d, S(name)) != 0; }

// ---- Font lists. ----

TEST(FontLists, AnOverlongRecentListKeepsItsLatestNamesAndNoFavouritesFileGivesNone) {
    // main wrote 25 names, "Old 0" to "Old 24". Dropping the first five leaves twenty, "Old 5" to
    // "Old 24". This has to run before a test adds names, since the lists last for the whole run.
    std::vector<std::string> r = names(fontpanel_getrecent());
    ASSERT_EQ(r.size(), static_cast<size_t>(FONTPANEL_MAXRECENT));
    EXPECT_EQ(r.front(), "Old 5"); // Old 0 ... Old 4 dropped
    EXPECT_EQ(r.back(), "Old 24");
    EXPECT_EQ(dictionary_getentrycount(fontpanel_getfavorites()), 0);
}

TEST(FontLists, AddingSkipsEmptyAndKnownNamesAndCapsTheRecentList) {
    t_dictionary *recent = fontpanel_getrecent();
    const t_atom_long before = dictionary_getentrycount(recent);
    fontpanel_addrecent(S(""));
    // A known name must not be added twice, so the count stays the same although the list is
    // already full.
    fontpanel_addrecent(S("Old 24")); // already there
    EXPECT_EQ(dictionary_getentrycount(recent), before);
    // Thirty new names push out all the old ones and then the first ten of their own: "New 10" to
    // "New 29" remain.
    for (int i = 0; i < 30; i++) fontpanel_addrecent(S(("New " + std::to_string(i)).c_str()));
    EXPECT_EQ(dictionary_getentrycount(recent), FONTPANEL_MAXRECENT);
    EXPECT_FALSE(listed(recent, "Old 24"));
    EXPECT_FALSE(listed(recent, "New 9"));
    EXPECT_TRUE(listed(recent, "New 10"));
    EXPECT_TRUE(listed(recent, "New 29"));

    t_dictionary *fav = fontpanel_getfavorites();
    fontpanel_addfavorite(S("DejaVu Sans"));
    fontpanel_addfavorite(S("DejaVu Sans"));
    fontpanel_addfavorite(S(""));
    fontpanel_addfavorite(S("DejaVu Serif"));
    // The whole list is compared, so this also relies on the favourites having been empty before
    // the test.
    EXPECT_EQ(names(fav), (std::vector<std::string>{"DejaVu Sans", "DejaVu Serif"}));
    // The "zam" object's "favoritefont" message adds one too.
    t_atom a;
    atom_setsym(&a, S("DejaVu Sans Mono"));
    object_method_typed(zam(), S("favoritefont"), 1, &a, nullptr);
    EXPECT_TRUE(listed(fav, "DejaVu Sans Mono"));
}

TEST(FontLists, ShutdownWritesBothListsIntoThePreferencesFolder) {
    const std::string fav = folder() + "/favoritefonts.zamfonts";
    // With the old file gone, finding it again below proves that this shutdown wrote it.
    std::filesystem::remove(fav);
    fontpanel_addfavorite(S("Written Font"));
    fontpanel_shutdown();
    ASSERT_TRUE(std::filesystem::exists(fav));
    EXPECT_NE(read_file(fav).find("\"Written Font\""), std::string::npos);
    const std::string recent = read_file(folder() + "/recentfonts.zamfonts");
    // These two checks rest on the test before this one, which filled the recent list up to "New
    // 29" and pushed out "Old 24".
    EXPECT_NE(recent.find("\"New 29\""), std::string::npos);
    EXPECT_EQ(recent.find("\"Old 24\""), std::string::npos);
    t_dictionary *back = nullptr;
    short path = 0;
    ASSERT_EQ(preferences_path(nullptr, 0, &path), 0);
    ASSERT_EQ(dictionary_read("favoritefonts.zamfonts", path, &back), ZAM_ERR_NONE);
    ASSERT_NE(back, nullptr);
    // Comparing the names in order shows that the written file keeps the sequence as well as the
    // content. The list in memory is still readable after the shutdown.
    EXPECT_EQ(names(back), names(fontpanel_getfavorites()));
    object_free(back);
}

// ---- Targets of a patcher view. ----

using ColourBox = boxtest::SelfBox<JBOX_FLAG_COLOR, 1, 91>;

// The boxes in the tests are brace-initialised by position, as in {"a", 12, "DejaVu Sans", 0}, so
// the order of these fields matters.
struct Bx {
    const char *id;
    double size;
    const char *font;
    int face;
};

// Holds a patcher, a view of it without a window, the view's component and the undo controller. A
// test calls open first, then select, then targetThroughView to point the panel at the view; from
// there the panel follows the selection by itself.
class PanelOnView : public ::testing::Test {
protected:
    // The assertions in here only leave this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void open(const std::vector<Bx> &boxes) {
        // Creates JUCE's message manager, and makes this thread its message thread, before the
        // view's component exists.
        juce::MessageManager::getInstance();
        std::string s = "{ \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 600.0, 400.0 ], \"boxes\" : [ ";
        double y = 10;
        for (size_t i = 0; i < boxes.size(); i++) {
            const Bx &b = boxes[i];
            s += std::string(i ? ", " : "") + "{ \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"+ " +
                 std::to_string(i) + "\", \"id\" : \"" + b.id + "\", \"patching_rect\" : [ 10.0, " +
                 std::to_string(y) + ", 60.0, 22.0 ], \"fontsize\" : " + std::to_string(b.size) +
                 ", \"fontname\" : \"" + b.font + "\", \"fontface\" : " + std::to_string(b.face) + " } }";
            // Boxes are 22 high and start 40 apart, at 10, 50 and 90, so they don't overlap.
            y += 40;
        }
        s += " ], \"lines\" : [ ] }";
        p = treetest::load_text(treetest::file_json(s));
        ASSERT_NE(p, nullptr);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S("fontpanel_nowindow")); // no such window class: no window
        v = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        pc = view_of(v)->component;
        ASSERT_NE(pc, nullptr);
        ctl = jpatcher_get_controller(p);
        ASSERT_NE(ctl, nullptr);
        panel = fontpanel_getinstance();
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override {
        // The view goes before the patcher it shows. Both may be null already, when a test has
        // freed them itself.
        if (v) object_free(v);
        if (p) object_free(p);
        // The bridge lasts for the run: no test leaves it a view or targets.
        if (panel) object_method(panel, S("set"), nullptr, nullptr, nullptr);
    }
    t_object *box(const char *id) { return jpatcher_getboxfromid(p, S(id)); }
    void select(std::vector<const char *> ids) {
        std::vector<t_atom> a;
        for (const char *id : ids) a.push_back(obj_atom(box(id)));
        pc->getBoxSelection().deselectAll();
        // With no ids the job is done by deselectAll, and the empty array is never passed on.
        if (!a.empty()) pc->setSelectedBoxes(static_cast<t_atom_long>(a.size()), a.data());
    }
    // The view's font panel command, as the menu sends it.
    void targetThroughView() {
        std::vector<t_atom> targets;
        t_atom_long n = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(v, S("fonttarget"), &n, &av);
        // The count travels as a pointer-sized value, because the untyped method call passes its
        // arguments that way. The view goes along as the last argument, so that the panel can
        // follow it.
        object_method(panel, S("set"), reinterpret_cast<void *>(static_cast<t_ptr_int>(n)), av, v);
        // The attribute getter allocated the array, and the caller has to free it.
        if (av) sysmem_freeptr(av);
    }
    std::vector<t_object *> boxes(std::vector<const char *> ids) {
        std::vector<t_object *> out;
        for (const char *id : ids) out.push_back(box(id));
        return out;
    }
    t_jundo *history() { return jpatchercontroller_gethistory(ctl); }
    t_atom_long steps() {
        t_jundo_commandgroup *g = jundo_getundostack(history(), jundo_getcurrentcontext(history()));
        // No undo stack counts as no steps. Tests compare with a count taken beforehand, not with
        // a fixed number.
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    t_object *p = nullptr, *v = nullptr, *ctl = nullptr, *panel = nullptr;
    PatcherComponent *pc = nullptr;
};

const std::vector<Bx> kSame = {{"a", 12, "DejaVu Sans", 0}, {"b", 12, "DejaVu Sans", 0}, {"c", 12, "DejaVu Sans", 0}};

TEST_F(PanelOnView, TargetsFollowTheViewsSelection) {
    ASSERT_NO_FATAL_FAILURE(open(kSame));
    select({"a"});
    targetThroughView();
    EXPECT_EQ(fp::view(), v);
    EXPECT_EQ(fp::targets(), boxes({"a"}));
    select({"a", "c"});
    // Nothing was sent to the panel after the second select: the change of selection alone moved
    // the targets.
    EXPECT_EQ(fp::targets(), boxes({"a", "c"}));
    // No selection: the patcher itself is the target.
    select({});
    EXPECT_EQ(fp::targets(), std::vector<t_object *>{p});
}

TEST_F(PanelOnView, ADragKeepsTheTargetsUntilTheDrop) {
    ASSERT_NO_FATAL_FAILURE(open(kSame));
    select({"a"});
    targetThroughView();
    object_notify(v, S("startdrag"), nullptr);
    // The selection changes during the drag, but the panel must hold on to box "a".
    select({"b", "c"});
    EXPECT_EQ(fp::targets(), boxes({"a"}));
    object_notify(v, S("enddrag"), nullptr);
    // The end of the drag is enough to catch up with the selection made meanwhile; it isn't
    // selected again.
    EXPECT_EQ(fp::targets(), boxes({"b", "c"}));
}

TEST_F(PanelOnView, MixedPartsOfTheTargetsFont) {
    // A mixed value of 0 means the targets agree. The last case differs in name, size and face at
    // once and expects 7.
    struct Case {
        const char *name;
        std::vector<Bx> boxes;
        int mixed;
    } cases[] = {
        {"same", kSame, 0},
        {"sizes", {{"a", 12, "DejaVu Sans", 0}, {"b", 18, "DejaVu Sans", 0}}, fp::kMixedSize},
        {"names", {{"a", 12, "DejaVu Sans", 0}, {"b", 12, "DejaVu Serif", 0}}, fp::kMixedName},
        {"faces", {{"a", 12, "DejaVu Sans", 1}, {"b", 12, "DejaVu Sans", 0}}, fp::kMixedFace},
        {"all", {{"a", 12, "DejaVu Sans", 1}, {"b", 10, "DejaVu Serif", 0}, {"c", 9, "DejaVu Sans", 2}}, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(c.boxes));
        std::vector<const char *> ids;
        for (const Bx &b : c.boxes) ids.push_back(b.id);
        select(ids);
        targetThroughView();
        const fp::Font f = fp::current_font();
        EXPECT_TRUE(f.any);
        EXPECT_EQ(f.mixed, c.mixed);
        // Even when parts are mixed, the font reported is that of the first target. In the last
        // case that is size 12 and face 1, although the other boxes have sizes 10 and 9.
        EXPECT_EQ(f.name, S(c.boxes[0].font));
        EXPECT_EQ(f.size, c.boxes[0].size);
        EXPECT_EQ(f.face, c.boxes[0].face);
        object_free(v);
        object_free(p);
        // Keeps TearDown from freeing them a second time, and lets the next round open a fresh
        // patcher and view.
        v = p = nullptr;
        EXPECT_EQ(fp::view(), nullptr); // the view's "free" let it go
        EXPECT_TRUE(fp::targets().empty());
    }
    EXPECT_FALSE(fp::current_font().any);
}

TEST_F(PanelOnView, ChoosingAFontChangesAllTargetsInOneChangefontStep) {
    ASSERT_NO_FATAL_FAILURE(open(kSame));
    select({"a", "b", "c"});
    targetThroughView();
    const t_atom_long before = steps();
    // The choice is made as an attribute of the "zam" object. The panel hears the change and
    // passes it to its targets, so the test never calls the panel directly.
    object_attr_setsym(zam(), S("fontpanelfontname"), S("DejaVu Serif"));
    for (const char *id : {"a", "b", "c"}) EXPECT_EQ(object_attr_getsym(box(id), S("fontname")), S("DejaVu Serif")) << id;
    EXPECT_EQ(steps(), before + 1);
    EXPECT_STREQ(jundo_topname(history(), jundo_getcurrentcontext(history())), "changefont");
    EXPECT_TRUE(listed(fontpanel_getrecent(), "DejaVu Serif"));
    // A single undo has to bring back all three boxes, which shows that the step covers the whole
    // selection.
    jundo_undo(history());
    for (const char *id : {"a", "b", "c"}) EXPECT_EQ(object_attr_getsym(box(id), S("fontname")), S("DejaVu Sans")) << id;

    object_attr_setfloat(zam(), S("fontpanelfontsize"), 20);
    object_attr_setlong(zam(), S("fontpanelfontface"), 3);
    for (const char *id : {"a", "b", "c"}) {
        EXPECT_EQ(object_attr_getfloat(box(id), S("fontsize")), 20) << id;
        EXPECT_EQ(object_attr_getlong(box(id), S("fontface")), 3) << id;
    }
    // The undo above brought the count back to where it began, so the size and the face make one
    // step each: before + 2.
    EXPECT_EQ(steps(), before + 2);
    EXPECT_STREQ(jundo_topname(history(), jundo_getcurrentcontext(history())), "changefont");
    jundo_undo(history());
    for (const char *id : {"a", "b", "c"}) EXPECT_EQ(object_attr_getlong(box(id), S("fontface")), 0) << id;
    // Only the face was undone. The size, set in the step before it, stays at 20.
    EXPECT_EQ(object_attr_getfloat(box("a"), S("fontsize")), 20);
}

TEST_F(PanelOnView, TheColourGoesStraightToTheTargets) {
    ASSERT_NO_FATAL_FAILURE(open(kSame));
    select({"a", "b"});
    targetThroughView();
    const t_atom_long before = steps();
    t_atom c[4];
    atom_setfloat(c, 1.0);
    atom_setfloat(c + 1, 0.0);
    atom_setfloat(c + 2, 0.0);
    atom_setfloat(c + 3, 1.0);
    object_attr_setvalueof(zam(), S("fontpanelfontcolor"), 4, c);
    for (const char *id : {"a", "b"}) {
        // Starts at zero so that a read that fills in nothing fails the check for red.
        double rgba[4] = {0, 0, 0, 0};
        object_attr_getdouble_array(box(id), S("textcolor"), 4, rgba);
        EXPECT_EQ(rgba[0], 1.0) << id;
        EXPECT_EQ(rgba[1], 0.0) << id;
    }
    double other[4] = {0, 0, 0, 0};
    object_attr_getdouble_array(box("c"), S("textcolor"), 4, other);
    // Box "c" was not selected and must not turn red.
    EXPECT_NE(other[0], 1.0);
    // Unlike name, size and face, the colour adds no step to the undo history.
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(fp::current_font().rgba[0], 1.0);
}

// ---- Client windows. ----

struct Client {
    // The object header has to come first, since a pointer to the struct is also used as a pointer
    // to the object. There are no font fields here: the font attributes come from
    // fontpanel_clientwindow_initclass.
    t_object ob;
    t_object *owner;
    int changed;
};

// Counts the news of a font change, so that tests can tell one message from none or several.
void *client_changed(Client *x) {
    x->changed++;
    return nullptr;
}

t_class *client_class() {
    // The static makes the lambda run once, on the first call, so the class is registered a single
    // time however many clients are made.
    static t_class *c = [] {
        t_class *k = class_new("fp_client", nullptr, nullptr, sizeof(Client), nullptr, 0);
        // Adds the font attributes and panel commands to the class, and is called before the class
        // is registered.
        fontpanel_clientwindow_initclass(k);
        class_addmethod(k, as_method(client_changed), "fontinfochanged", A_CANT, 0);
        class_addattr(k, attr_offset_new("owner", S("object"), 0, nullptr, nullptr, offsetof(Client, owner)));
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

Client *client() {
    // The class has no creation method, so the object is allocated directly and its own fields are
    // set by hand.
    auto *x = static_cast<Client *>(object_alloc(client_class()));
    x->owner = nullptr;
    x->changed = 0;
    return x;
}

TEST(ClientWindow, AttributesAndFontInfo) {
    Client *w = client();
    t_object *o = &w->ob;
    // Without further setting, a client window is its own font target.
    EXPECT_EQ(object_attr_getobj(o, S("fonttarget")), o);
    EXPECT_EQ(object_attr_getchar(o, S("fontpanel_isclientwindow")), 1);
    fontpanel_clientwindow_setfontinfo(o, S("DejaVu Sans Mono"), 11, 2);
    t_symbol *name = nullptr;
    double size = 0;
    t_atom_long face = 0;
    fontpanel_clientwindow_getfontinfo(o, &name, &size, &face);
    EXPECT_EQ(name, S("DejaVu Sans Mono"));
    EXPECT_EQ(size, 11);
    EXPECT_EQ(face, 2);
    // A second window keeps a font of its own.
    Client *w2 = client();
    fontpanel_clientwindow_setfontinfo(&w2->ob, S("DejaVu Serif"), 14, 0);
    // Read again after the second window was given another font, to show that the two don't share
    // storage.
    EXPECT_EQ(object_attr_getsym(o, S("fontname")), S("DejaVu Sans Mono"));
    EXPECT_EQ(object_attr_getfloat(&w2->ob, S("fontsize")), 14);
    // The panel commands are there and always enabled.
    EXPECT_EQ(object_commandenabled(o, S("showfontpanel")), 1);
    EXPECT_EQ(object_commandenabled(o, S("hidefontpanel")), 1);
    object_free(w2);
    object_free(w);
}

// A window that answers "getassoc" with its owner, as a top-level window
// does.
struct Window {
    t_object ob;
    t_object *assoc;
};
// Gives the owner both through the pointer and as the result, and accepts a null pointer from
// callers that want only the result.
void *window_getassoc(Window *x, void **assoc) {
    if (assoc) *assoc = x->assoc;
    return x->assoc;
}
t_class *window_class() {
    static t_class *c = [] {
        t_class *k = class_new("fp_window", nullptr, nullptr, sizeof(Window), nullptr, 0);
        class_addmethod(k, as_method(window_getassoc), "getassoc", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

TEST(ClientWindow, ActivationRetargetsToTheWindowAndChoicesReachIt) {
    t_object *panel = fontpanel_getinstance();
    Client *w = client();
    t_object *o = &w->ob;
    fontpanel_clientwindow_setfontinfo(o, S("DejaVu Sans"), 12, 0);
    // A window whose owner is the client becomes active.
    auto *win = static_cast<Window *>(object_alloc(window_class()));
    win->assoc = o;
    t_object *jw = &win->ob;
    object_attr_setobj(zam(), S("activewindow"), jw);
    // The panel takes the client that the window names as its owner, not the window itself.
    EXPECT_EQ(fp::view(), o);
    EXPECT_EQ(fp::targets(), std::vector<t_object *>{o});
    object_attr_setfloat(zam(), S("fontpanelfontsize"), 16);
    EXPECT_EQ(object_attr_getfloat(o, S("fontsize")), 16);
    // The client is told once for the one choice; setting its font info earlier did not count.
    EXPECT_EQ(w->changed, 1);
    // With no active window the panel lets go of view and targets, so both objects can be freed
    // below.
    object_attr_setobj(zam(), S("activewindow"), nullptr);
    EXPECT_EQ(fp::view(), nullptr);
    EXPECT_TRUE(fp::targets().empty());
    object_free(jw);
    object_free(w);
    object_method(panel, S("set"), nullptr, nullptr, nullptr);
}

// An inspector-like owner that says its objects are the panel's targets.
struct Owner {
    t_object ob;
    int asked;
};
// Claims a match whenever there is at least one target, without looking at which. The count in
// asked shows whether the panel put the question at all.
void *owner_match(Owner *x, t_ptr_int count, t_object **) {
    x->asked++;
    return reinterpret_cast<void *>(count > 0 ? 1 : 0);
}

TEST(ClientWindow, AWindowWhoseOwnerMatchesTheTargetsKeepsThem) {
    static t_class *oc = [] {
        t_class *k = class_new("fp_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(k, as_method(owner_match), "matchinspectees", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    t_object *panel = fontpanel_getinstance();
    Client *first = client(), *inspector = client();
    auto *owner = static_cast<Owner *>(object_alloc(oc));
    owner->asked = 0;
    // The panel finds the object to ask through this attribute of the window.
    inspector->owner = &owner->ob;
    t_atom t;
    atom_setobj(&t, &first->ob);
    object_method(panel, S("set"), reinterpret_cast<void *>(1), &t, &first->ob);
    ASSERT_EQ(fp::targets(), std::vector<t_object *>{&first->ob});
    atom_setobj(&t, &inspector->ob);
    // Offers the inspector as the new view, with no targets of its own. As its owner claims the
    // current targets, the panel must keep both the first client and its view.
    object_method(panel, S("set"), reinterpret_cast<void *>(0), nullptr, &inspector->ob);
    EXPECT_EQ(owner->asked, 1);
    EXPECT_EQ(fp::view(), &first->ob);
    // A window that is neither a patcher view nor a client leaves no view.
    object_method(panel, S("set"), nullptr, nullptr, &owner->ob);
    EXPECT_EQ(fp::view(), nullptr);
    EXPECT_TRUE(fp::targets().empty());
    object_free(owner);
    object_free(inspector);
    object_free(first);
}

TEST(ClientWindow, TargetsWithoutAControllerAreSetDirectly) {
    t_object *panel = fontpanel_getinstance();
    Client *a = client(), *b = client();
    t_atom t[2];
    atom_setobj(t, &a->ob);
    atom_setobj(t + 1, &b->ob);
    // No view is given, and these clients belong to no patcher, so there is no undo history to go
    // through. One choice still has to reach both targets.
    object_method(panel, S("set"), reinterpret_cast<void *>(2), t, nullptr);
    object_attr_setsym(zam(), S("fontpanelfontname"), S("DejaVu Serif"));
    EXPECT_EQ(object_attr_getsym(&a->ob, S("fontname")), S("DejaVu Serif"));
    EXPECT_EQ(object_attr_getsym(&b->ob, S("fontname")), S("DejaVu Serif"));
    // Each window hears of the change once, not once per target.
    EXPECT_EQ(a->changed, 1);
    EXPECT_EQ(b->changed, 1);
    // A size the windows refuse is not a change: no news.
    object_attr_setfloat(zam(), S("fontpanelfontsize"), 0);
    EXPECT_EQ(a->changed, 1);
    // The panel outlives the test, so its targets are cleared before the clients are freed.
    object_method(panel, S("set"), nullptr, nullptr, nullptr);
    object_free(a);
    object_free(b);
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The file can't be created unless its folder exists, so this comes first.
    std::filesystem::create_directories(folder());
    std::ofstream out(folder() + "/recentfonts.zamfonts");
    out << "{ ";
    // Writes a JSON object whose keys are the font names and whose values are empty strings, with
    // a comma before each entry but the first. The 25 names are five more than the list keeps.
    for (int i = 0; i < 25; i++) out << (i ? ", " : "") << "\"Old " << i << "\" : \"\"";
    out << " }";
    // Flushes the file before the run starts. Otherwise the stream would stay open until main
    // returns, and the bridge might read an incomplete list.
    out.close();
    return zam_test_run_started(&s_startup_posts);
}
