// A patcher's housekeeping, through a test view that stands for a window:
// errors for the message bar reach the patcher of the nearest visible
// window once per text (the console without one) and are dismissed with
// their owners told; "find" answers box ids and subpatcher counts; two
// instances of one abstraction share one file watcher and both reload when
// the file changes on disk, while a top-level patcher open on it does not;
// "classupdate" leaves instances that may be modified alone; "selectbox"
// before the first showing takes effect when shown; the inspector's answers.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "search_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_housekeeping.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_collective.h"
#include "zam/zam_defaults.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

using namespace treetest;
using zam_jpatcher::P;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

std::vector<std::string> g_log;

// A view: visible and in a window frame when its fields say so.
struct View {
    // The header must stay the first field: object_alloc's result is cast straight to View, and
    // &v->ob is handed out as the object at the same address.
    t_object ob;
    t_object *patcher;
    t_atom_long visible;
    // Unlike the three fields around it this one has no attribute; it is visible only through what
    // view_frame answers.
    t_atom_long framed;
    t_atom_long locked;
    t_atom_long presentation;
    // Count and storage behind the "selectedboxes" attribute. A test fills selected first-to-last
    // and sets the count, which may not exceed the four slots.
    t_atom_long nselected;
    t_object *selected[4];
    t_atom_long number;
};
// Counts on through the whole run and is not reset between tests, so expected log lines must be
// built from v->number, not from a fixed number.
t_atom_long s_viewnumber = 0;
t_class *s_view = nullptr;
// The way a new view gets from view_new to make_view, which does not use what jpatcher_makeview
// returns.
View *s_lastview = nullptr;

// The first creation argument is the patcher as an object atom. The entries of selected are left
// as they are, since a count of 0 keeps them from being read.
void *view_new(t_symbol *, long argc, t_atom *argv) {
    auto *v = static_cast<View *>(object_alloc(s_view));
    v->patcher = argc > 0 ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    v->visible = v->framed = 1;
    v->locked = v->presentation = 0;
    v->nselected = 0;
    v->number = ++s_viewnumber;
    // Linked last, once the fields that the handlers and attributes read are set; view_free undoes
    // it with the same patcher.
    jpatcher_linkview(v->patcher, &v->ob);
    s_lastview = v;
    return v;
}
// The unlink has to happen before the memory goes, or the patcher would keep a pointer to a freed
// view.
void *view_free(View *v) {
    jpatcher_unlinkview(v->patcher, &v->ob);
    return nullptr;
}
// The answer goes out through the pointer, not the return value. The view's own address serves as
// the frame: non-null while framed is set, null otherwise.
void *view_frame(View *v, void **frame) {
    if (frame) *frame = v->framed ? v : nullptr;
    return nullptr;
}
void *view_vis(View *v) {
    g_log.push_back("vis " + std::string(jpatcher_getpatcherid(v->patcher)->s_name));
    return nullptr;
}
// Only the notice about an error is logged. Others are dropped, so that they do not upset the
// exact log comparisons.
void *view_notify(View *, t_symbol *, long argc, t_atom *argv) {
    if (argc > 0 && atom_gettype(argv) == A_SYM && atom_getsym(argv) == gensym("obtrusiveerror"))
        g_log.push_back("notify obtrusiveerror");
    return nullptr;
}
// The view deletes itself here, so a View pointer held by a test is dead once its window has been
// closed.
void *view_wclose(View *v) {
    object_free(v);
    return nullptr;
}
// The view's editing messages are typed: a box atom, and two longs.
void *view_edit(View *, t_symbol *, long ac, t_atom *av) {
    // Anything but exactly one object atom becomes a null box and is logged as such, which makes a
    // wrongly typed message fail the comparison instead of being read as a pointer.
    auto *box = ac == 1 && atom_gettype(av) == A_OBJ ? static_cast<t_object *>(atom_getobj(av)) : nullptr;
    g_log.push_back("begineditbox " + std::string(box ? jbox_get_id(box)->s_name : "(not a box atom)"));
    return nullptr;
}
void *view_region(View *, t_symbol *, long ac, t_atom *av) {
    // A wrong number of atoms is logged with its count, and the atoms are not read.
    if (ac != 2) g_log.push_back("region with " + std::to_string(ac) + " atoms");
    else g_log.push_back("region " + std::to_string(atom_getlong(av)) + " " + std::to_string(atom_getlong(av + 1)));
    return nullptr;
}

// For a view numbered 7 with two boxes and keep 1 this logs "tinge 7 keep 1: obj-2 obj-1" and
// returns 107. The result is a plain number in a pointer's clothes, only to be handed back to
// view_fadetinge and not to be dereferenced.
void *view_tinge(View *v, t_ptr_int count, t_atom *boxes, void *, void *, t_ptr_int keep) {
    std::string e = "tinge " + std::to_string(v->number) + " keep " + std::to_string(keep) + ":";
    for (t_ptr_int i = 0; i < count; i++) e += " " + std::string(jbox_get_id(static_cast<t_object *>(atom_getobj(boxes + i)))->s_name);
    g_log.push_back(e);
    return reinterpret_cast<void *>(100 + v->number);
}
// Logging the number that comes back shows whether the patcher kept the answer of this very view:
// view 7 must receive 107.
void *view_fadetinge(View *v, void *answer) {
    g_log.push_back("fadetinge " + std::to_string(v->number) + " " + std::to_string(reinterpret_cast<t_ptr_int>(answer)));
    return nullptr;
}

// Classes last for the whole run, so a second call returns at once. The withdrawal comes before
// "patcherview" is registered here under the same "nobox" name space that this class uses.
void setup_view() {
    if (s_view) return;
    zam_editor::withdraw_view_class();
    s_view = class_new("patcherview", as_method(view_new), as_method(view_free), sizeof(View), nullptr, A_GIMME, 0);
    // A_CANT methods receive raw C arguments without type checks, so the signatures of view_frame,
    // view_tinge and view_fadetinge must agree exactly with what the caller passes.
    class_addmethod(s_view, as_method(view_frame), "getframecomponent", A_CANT, 0);
    class_addmethod(s_view, as_method(view_vis), "vis", 0);
    class_addmethod(s_view, as_method(view_wclose), "wclose", 0);
    class_addmethod(s_view, as_method(view_notify), "patchernotify", A_GIMME, 0);
    class_addmethod(s_view, as_method(view_edit), "begineditbox", A_GIMME, 0);
    class_addmethod(s_view, as_method(view_region), "seteditboxhighlightedregion", A_GIMME, 0);
    class_addmethod(s_view, as_method(view_tinge), "tinge", A_CANT, 0);
    class_addmethod(s_view, as_method(view_fadetinge), "fadetinge", A_CANT, 0);
    // The attributes have no accessors and work on the fields by offset, so a test changes what
    // they answer by assigning to the View directly. The order of the last two offsets matters:
    // the count, then the array.
    class_addattr(s_view, attr_offset_array_new("selectedboxes", S("object"), 4, 0, nullptr, nullptr,
                                                offsetof(View, nselected), offsetof(View, selected)));
    class_addattr(s_view, attr_offset_new("visible", S("long"), 0, nullptr, nullptr, offsetof(View, visible)));
    class_addattr(s_view, attr_offset_new("locked", S("long"), 0, nullptr, nullptr, offsetof(View, locked)));
    class_addattr(s_view,
                  attr_offset_new("presentation", S("long"), 0, nullptr, nullptr, offsetof(View, presentation)));
    class_register(S("nobox"), s_view);
}

// Clearing s_lastview first makes a failed creation answer null rather than the view of an earlier
// call. The patcher is the one the view is linked to, and several calls give it several views.
View *make_view(t_object *p) {
    s_lastview = nullptr;
    jpatcher_makeview(p, nullptr);
    return s_lastview;
}

// An owner told when its error is dismissed.
struct Owner {
    t_object ob;
    // Borrowed from the test, which must set it right after object_alloc and keep the vector alive
    // until no error naming this owner is left.
    std::vector<t_ptr_int> *dismissed;
};
// The class is built on the first call and shared afterwards. It has no constructor or free
// method, so instances come straight from object_alloc.
t_class *owner_class() {
    static t_class *c = [] {
        t_class *k = class_new("hk_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        // The parameter is an integer that the test cast to a pointer when recording the error;
        // casting it back tells which error was dismissed.
        class_addmethod(k, as_method(+[](Owner *x, void *param) {
                            x->dismissed->push_back(reinterpret_cast<t_ptr_int>(param));
                            return static_cast<void *>(nullptr);
                        }),
                        "errordismissed", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// Tests load patchers through load, which hands them to the fixture for freeing. A test that frees
// a patcher itself must empty made first, or TearDown frees it a second time.
class Housekeeping : public ::testing::Test {
protected:
    void SetUp() override {
        setup_classes();
        setup_view();
        pump_for(20); // whatever an earlier test left queued
        // After the pump, so that lines logged by leftover work are dropped too.
        g_log.clear();
    }
    // The patchers go first, then the loadbang queue is emptied, and the final pump gives work
    // queued by the freeing a chance to run before the next test.
    void TearDown() override {
        for (t_object *q : made) object_free(q);
        loadbang_clearqueue();
        pump_for(20);
    }
    // A failed load is returned as null and not recorded, so the caller has to check before using
    // it.
    t_object *load(const std::string &patcher) {
        t_object *p = load_text(file_json(patcher));
        if (p) made.push_back(p);
        return p;
    }
    std::vector<t_object *> made;
};

// ---- Errors for the message bar. ----

TEST_F(Housekeeping, AnErrorInASubpatcherShowsOnceInTheNearestWindow) {
    // Box ids are unique only within one patcher: the subpatcher box and the print inside it are
    // both "obj-1", which is why each lookup names its patcher.
    t_object *p = load(patcher_json({{"obj-1", "p inner", patcher_json({{"obj-1", "print deep", ""}})}}));
    ASSERT_NE(p, nullptr);
    t_object *sub = sub_of(p, "obj-1");
    ASSERT_NE(sub, nullptr);
    // Only the outer patcher gets a view, so an error raised in the subpatcher has to climb one
    // level to find a window.
    View *v = make_view(p);
    ASSERT_NE(v, nullptr);
    t_object *reporter = object_of(sub, "obj-1");
    PostCapture posts;
    // Three reports of one text: two from the subpatcher with an object, one from the parent
    // without. The text alone decides what is a repeat, and the entry keeps the object of the
    // first report, as the checks below show.
    jpatcher_error_obtrusive_owner(sub, reporter, "bad thing", nullptr, nullptr);
    jpatcher_error_obtrusive_owner(sub, reporter, "bad thing", nullptr, nullptr);
    jpatcher_error_obtrusive_owner(p, nullptr, "bad thing", nullptr, nullptr);
    // Recorded on the patcher that owns the window, once.
    EXPECT_EQ(jpatcher_obtrusiveerror_count(sub), 0);
    ASSERT_EQ(jpatcher_obtrusiveerror_count(p), 1);
    t_object *shownobject = nullptr;
    const char *shown = nullptr;
    EXPECT_EQ(jpatcher_get_obtrusiveerror(p, 0, &shownobject, &shown, nullptr, nullptr), 0);
    EXPECT_EQ(shownobject, reporter);
    EXPECT_STREQ(shown, "bad thing");
    EXPECT_NE(v, nullptr);
    // Two lines for three reports: a repeated text neither notifies again nor brings the window up
    // again.
    EXPECT_EQ(g_log, (std::vector<std::string>{"notify obtrusiveerror",
                                               "vis " + std::string(jpatcher_getpatcherid(p)->s_name)}))
        << "the window comes up";
    EXPECT_FALSE(posts.contains("bad thing")) << "the bar shows it, not the console";
    // Another text is a second entry; the entry reads back.
    jpatcher_error_obtrusive(sub, reporter, "other thing");
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 2);
    t_object *object = nullptr;
    const char *text = nullptr;
    EXPECT_EQ(jpatcher_get_obtrusiveerror(p, 1, &object, &text, nullptr, nullptr), 0);
    EXPECT_EQ(object, reporter);
    EXPECT_STREQ(text, "other thing");
    // With two entries the valid indexes are 0 and 1, so 2 is the first to fail. The subpatcher
    // fails even for 0, as its errors were recorded on the parent.
    EXPECT_EQ(jpatcher_get_obtrusiveerror(p, 2, &object, &text, nullptr, nullptr), -1);
    EXPECT_EQ(jpatcher_get_obtrusiveerror(sub, 0, &object, &text, nullptr, nullptr), -1);
}

TEST_F(Housekeeping, WithoutAVisibleFramedViewTheErrorGoesToTheConsole) {
    const struct {
        bool view;
        // No view at all, a framed but hidden view, and a visible view without a frame: both
        // conditions must hold for a window to take the error.
        t_atom_long visible, framed;
    } cases[] = {{false, 0, 0}, {true, 0, 1}, {true, 1, 0}};
    for (const auto &c : cases) {
        t_object *p = load(patcher_json({{"obj-1", "print x", ""}}));
        ASSERT_NE(p, nullptr);
        if (c.view) {
            View *v = make_view(p);
            v->visible = c.visible;
            v->framed = c.framed;
        }
        // Cleared after the view is made, so that only calls caused by the error count.
        g_log.clear();
        PostCapture posts;
        t_object *o = object_of(p, "obj-1");
        jpatcher_error_obtrusive_owner(p, o, "lost window", nullptr, nullptr);
        EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 0) << c.view << c.visible << c.framed;
        EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "notify obtrusiveerror"), 0) << "no window is told";
        bool told = false;
        // The whole capture is searched because loading may have posted lines of its own; the one
        // sought must carry the text, level 1 and the reporting object.
        for (const auto &e : posts.entries()) told |= e.text == "lost window" && e.level == 1 && e.object == o;
        EXPECT_TRUE(told) << posts.dump();
    }
}

TEST_F(Housekeeping, DismissingTellsTheOwnerAndFreeingThePatcherDismissesEverything) {
    t_object *p = load(patcher_json({}));
    ASSERT_NE(p, nullptr);
    make_view(p);
    std::vector<t_ptr_int> dismissed;
    auto *owner = static_cast<Owner *>(object_alloc(owner_class()));
    owner->dismissed = &dismissed;
    // The number i serves as both text and param: "error 1" to "error 3" land at indexes 0 to 2
    // with params 1 to 3.
    for (t_ptr_int i = 1; i <= 3; i++)
        jpatcher_error_obtrusive_owner(p, nullptr, ("error " + std::to_string(i)).c_str(), &owner->ob,
                                       reinterpret_cast<void *>(i));
    ASSERT_EQ(jpatcher_obtrusiveerror_count(p), 3);
    // Owner and param are read only with the object output given.
    t_object *object = nullptr, *own = nullptr;
    void *param = nullptr;
    EXPECT_EQ(jpatcher_get_obtrusiveerror(p, 1, nullptr, nullptr, &own, &param), 0);
    EXPECT_EQ(own, nullptr);
    EXPECT_EQ(jpatcher_get_obtrusiveerror(p, 1, &object, nullptr, &own, &param), 0);
    EXPECT_EQ(object, nullptr) << "no object reported it";
    EXPECT_EQ(own, &owner->ob);
    // Index 1 is the second error, hence param 2.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(param), 2);
    // Past the end: nothing dismissed.
    jpatcher_clear_obtrusiveerror(p, 7);
    EXPECT_TRUE(dismissed.empty());
    // Removing index 1 takes out "error 2" and closes the gap, so "error 3" moves from index 2 to
    // index 1.
    jpatcher_clear_obtrusiveerror(p, 1);
    EXPECT_EQ(dismissed, std::vector<t_ptr_int>{2});
    EXPECT_STREQ(jpatcher_obtrusiveerror_text(p, 1), "error 3");
    // The "error" message records its atoms as text, without object.
    t_atom av[2];
    atom_setsym(av, S("cannot"));
    atom_setlong(av + 1, 42);
    typedmess(p, S("error"), 2, av);
    // Errors 1 and 3 hold indexes 0 and 1, so the new entry is at 2. Its two atoms are joined by a
    // space.
    EXPECT_STREQ(jpatcher_obtrusiveerror_text(p, 2), "cannot 42");
    // A freed patcher dismisses the rest, front first.
    made.clear();
    object_free(p);
    // The 2 is from the single dismissal above; freeing adds 1 and then 3. The "cannot 42" entry
    // adds nothing to the owner's list.
    EXPECT_EQ(dismissed, (std::vector<t_ptr_int>{2, 1, 3}));
    // The owner must outlive the patcher, whose freeing still calls "errordismissed" on it.
    object_free(owner);
}

// ---- Finding boxes. ----

TEST_F(Housekeeping, FindAnswersBoxIdsAndSubpatcherCounts) {
    std::string outer = patcher_json({{"obj-1", "p inner", patcher_json({{"obj-1", "print deep", ""}, {"obj-2", "print deeper", ""}})},
                                      {"obj-2", "+ 1", ""},
                                      {"obj-3", "pack 1 2", ""}});
    outer.replace(outer.find("\"id\" : \"obj-2\""), 14, "\"id\" : \"obj-2\", \"varname\" : \"Adder\"");
    t_object *p = load(outer);
    ASSERT_NE(p, nullptr);
    t_object *sub = sub_of(p, "obj-1");
    ASSERT_NE(sub, nullptr);
    const std::string subid = jpatcher_getpatcherid(sub)->s_name;
    // Hits directly in the searched patcher come back as box ids, hits further down as a count for
    // the subpatcher. Text "p" matches "p inner" and "pack 1 2" but not "+ 1", giving obj-1 and
    // obj-3, and both print boxes inside, giving a count of 2. The flags choose which strings are
    // compared, and an empty text matches nothing.
    const struct {
        const char *text;
        t_atom_long flags;
        std::vector<std::string> ids;
        std::vector<std::string> pairs; // "id count"
    } cases[] = {
        {"print", JPATCHER_FIND_CLASS, {}, {subid + " 2"}},
        {"PRINT", JPATCHER_FIND_CLASS, {}, {subid + " 2"}},
        {"PRINT", JPATCHER_FIND_CLASS | JPATCHER_FIND_CASESENSITIVE, {}, {}},
        {"prin", JPATCHER_FIND_CLASS | JPATCHER_FIND_EXACT, {}, {}},
        {"print", JPATCHER_FIND_CLASS | JPATCHER_FIND_EXACT, {}, {subid + " 2"}},
        {"deeper", JPATCHER_FIND_TEXT, {}, {subid + " 1"}},
        {"+ 1", JPATCHER_FIND_TEXT, {"obj-2"}, {}},
        {"add", JPATCHER_FIND_VARNAME, {"obj-2"}, {}},
        {"add", JPATCHER_FIND_VARNAME | JPATCHER_FIND_CASESENSITIVE, {}, {}},
        {"add", JPATCHER_FIND_CLASS | JPATCHER_FIND_TEXT, {}, {}},
        {"p", JPATCHER_FIND_TEXT, {"obj-1", "obj-3"}, {subid + " 2"}},
        {"", JPATCHER_FIND_CLASS | JPATCHER_FIND_TEXT | JPATCHER_FIND_VARNAME, {}, {}},
    };
    for (const auto &c : cases) {
        t_atom_long n = -1, m = -1;
        t_atom *ids = nullptr, *pairs = nullptr;
        ASSERT_EQ(jpatcher_find(p, c.text, c.flags, &n, &ids, &m, &pairs), 0) << c.text;
        std::vector<std::string> gotids, gotpairs;
        for (t_atom_long i = 0; i < n; i++) gotids.push_back(atom_getsym(ids + i)->s_name);
        // m counts pairs, not atoms: pair i has the id at 2 * i and the count at 2 * i + 1, so m =
        // 1 means two atoms.
        for (t_atom_long i = 0; i < m; i++)
            gotpairs.push_back(std::string(atom_getsym(pairs + 2 * i)->s_name) + " " +
                               std::to_string(atom_getlong(pairs + 2 * i + 1)));
        EXPECT_EQ(gotids, c.ids) << c.text << " " << c.flags;
        EXPECT_EQ(gotpairs, c.pairs) << c.text << " " << c.flags;
        // Both arrays belong to the caller, who frees them after each search.
        sysmem_freeptr(ids);
        sysmem_freeptr(pairs);
    }
    // Through the message, and a null argument.
    t_atom_long n = 0, m = 0;
    t_atom *ids = nullptr, *pairs = nullptr;
    // object_method passes its arguments on as untyped, pointer-sized values, which is why the
    // flags are cast.
    object_method(p, S("find"), const_cast<char *>("+ 1"), reinterpret_cast<void *>(JPATCHER_FIND_TEXT), &n, &ids, &m,
                  &pairs);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(m, 0);
    sysmem_freeptr(ids);
    sysmem_freeptr(pairs);
    EXPECT_EQ(jpatcher_find(p, nullptr, 1, &n, &ids, &m, &pairs), -1);
    EXPECT_EQ(jpatcher_find(p, "x", 1, &n, nullptr, &m, &pairs), -1);
}

// ---- Refusing to close. ----

struct Closer {
    t_object ob;
};
// Globals carry the patcher in and the answers out, because a lambda turned into a plain function
// pointer cannot capture anything.
t_object *g_closing = nullptr;
std::vector<t_atom_long> g_forbid;

TEST_F(Housekeeping, ClosingIsRefusedWhileTheDebuggerHoldsAnObjectOfThePatcher) {
    // The constructor lambda names c while c is still being initialised. That works because c is
    // static and the lambda is first run when a box is created, after the class is complete.
    static t_class *c = [] {
        t_class *k = class_new("hk_closer", as_method(+[](t_symbol *, long, t_atom *) {
                                   return static_cast<void *>(object_alloc(c));
                               }),
                               nullptr, sizeof(Closer), nullptr, A_GIMME, 0);
        class_addmethod(k, as_method(+[](Closer *, t_atom_long) {
                            // Asked from inside the method, while the message that called it is
                            // still being delivered; after the return the answer would be
                            // different, as the last call of the test shows.
                            g_forbid.push_back(jpatcher_forbidclose(g_closing));
                            return static_cast<void *>(nullptr);
                        }),
                        "int", A_LONG, 0);
        // Registered as a box class so that a patcher can create it from its text; the view and
        // the owner, which no patcher text names, go under "nobox".
        class_register(S("box"), k);
        return k;
    }();
    t_object *p = load(patcher_json({{"obj-1", "p inner", patcher_json({{"obj-1", "hk_closer", ""}})}}));
    ASSERT_NE(p, nullptr);
    make_view(p);
    // The object sits in the subpatcher while the outer patcher is asked, so the check has to
    // cover nested patchers as well.
    t_object *closer = object_of(sub_of(p, "obj-1"), "obj-1");
    ASSERT_NE(closer, nullptr);
    // A sender whose message is on its way to the object.
    t_object *sender = static_cast<t_object *>(object_alloc(owner_class()));
    ASSERT_NE(sender, nullptr);
    void *out = outlet_new(sender, nullptr);
    outlet_add(out, closer);
    g_forbid.clear();
    g_closing = p;
    outlet_int(out, 1); // without the debugger nothing is on the stack
    // Tracing is on for the second send alone, so the two sends record 0 and then 1.
    msg_debug_settrace(1);
    outlet_int(out, 1);
    msg_debug_settrace(0);
    EXPECT_EQ(g_forbid, (std::vector<t_atom_long>{0, 1}));
    EXPECT_EQ(jpatcher_forbidclose(p), 0) << "nothing in transit";
    // Of the three questions only the refused one leaves an error, and it reaches the message bar
    // because p has a visible, framed view.
    ASSERT_EQ(jpatcher_obtrusiveerror_count(p), 1);
    EXPECT_STREQ(jpatcher_obtrusiveerror_text(p, 0), "patcher cannot be closed because objects are in use by debugger");
    // The connection is removed before the sender goes; the receiving object stays alive with its
    // patcher until TearDown.
    outlet_rm(out, closer);
    object_free(sender);
}

// ---- Reloading abstractions. ----

std::string abstraction(const std::vector<std::string> &texts) {
    std::vector<B> boxes;
    // Ids count from 1: the texts "print one" and "print two" become obj-1 and obj-2.
    for (size_t i = 0; i < texts.size(); i++) boxes.push_back({"obj-" + std::to_string(i + 1), texts[i], ""});
    return file_json(patcher_json(boxes));
}

// Tells the versions of the abstraction file apart, since each is written with a different number
// of boxes. The patcher must not be null.
t_atom_long boxcount(t_object *p) { return linklist_getsize(jpatcher_getboxlist(p)); }

class Abstractions : public Housekeeping {
protected:
    void SetUp() override {
        Housekeeping::SetUp();
        tree.file("hk_abs.zampat", abstraction({"print one"}));
        folder = tree.id();
        // Folders on disk are expected to have negative ids here. The test of new path ids relies
        // on it when it uses a positive id as a collective's.
        ASSERT_LT(folder, 0);
        ASSERT_EQ(path_addsearchpath(folder, 0), 0);
    }
    // The patchers are freed while their folder is still on the search path; removing it
    // afterwards keeps later tests from finding hk_abs.
    void TearDown() override {
        Housekeeping::TearDown();
        path_removepath(folder);
    }
    TempTree tree;
    short folder = 0;
};

TEST_F(Abstractions, TwoInstancesShareOneWatcherAndBothReloadWhenTheFileChanges) {
    t_object *p = load(patcher_json({{"obj-1", "hk_abs", ""}, {"obj-2", "hk_abs", ""}}));
    ASSERT_NE(p, nullptr);
    t_object *a = sub_of(p, "obj-1"), *b = sub_of(p, "obj-2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(boxcount(a), 1);
    ASSERT_NE(P(a)->filewatcher, nullptr);
    // The key identifies the shared watcher: equal keys mean one watcher, and the manager counts
    // its clients by key.
    t_symbol *key = filewatcherclient_key(P(a)->filewatcher);
    EXPECT_EQ(filewatcherclient_key(P(b)->filewatcher), key) << "one watcher for the file";
    EXPECT_EQ(filewatchermanager_clientcount(key), 2);
    // The same file open as a top-level patcher shares it too.
    auto *top = static_cast<t_object *>(fileload("hk_abs.zampat", folder));
    ASSERT_NE(top, nullptr);
    made.push_back(top);
    EXPECT_EQ(filewatchermanager_clientcount(key), 3);

    tree.file("hk_abs.zampat", abstraction({"print one", "print two", "print three"}));
    // The subpatchers are looked up afresh in each round, because a reload can put a new patcher
    // into the box and leave a and b stale. One box before and three after make the change
    // visible.
    ASSERT_TRUE(pump_until([&] {
        t_object *x = sub_of(p, "obj-1"), *y = sub_of(p, "obj-2");
        return x && y && boxcount(x) == 3 && boxcount(y) == 3;
    })) << "both instances reload";
    EXPECT_EQ(boxcount(top), 1) << "a top-level patcher ignores the change";
    // Lets remaining queued work finish before the clients are counted.
    pump_for(50);
    // The reloaded instances are clients of the same watcher again.
    EXPECT_EQ(filewatcherclient_key(P(sub_of(p, "obj-1"))->filewatcher), key);
    // Two instances and the top-level patcher: a reload gives up the old registration as it gains
    // the new one.
    EXPECT_EQ(filewatchermanager_clientcount(key), 3);
    // Freeing every client frees the shared watcher.
    made.clear();
    object_free(top);
    object_free(p);
    EXPECT_EQ(filewatchermanager_clientcount(key), 0);
}

TEST_F(Abstractions, ClassUpdateReloadsOnlyInstancesThatMayNotBeModified) {
    t_object *p = load(patcher_json({{"obj-1", "hk_abs", ""}, {"obj-2", "hk_abs", ""}}));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(sub_of(p, "obj-2"), nullptr);
    P(sub_of(p, "obj-2"))->allowmod = 1;
    // Taken from the instance itself, so that the message carries the very symbol the patcher has
    // as its file name.
    t_symbol *file = P(sub_of(p, "obj-1"))->filename;
    ASSERT_NE(file, nullptr);
    // Written without the watcher seeing it: the update alone reloads.
    filewatcherclient_stop(P(sub_of(p, "obj-1"))->filewatcher);
    tree.file("hk_abs.zampat", abstraction({"print one", "print two"}));
    object_method(p, S("classupdate"), file);
    EXPECT_EQ(boxcount(sub_of(p, "obj-1")), 2);
    EXPECT_EQ(boxcount(sub_of(p, "obj-2")), 1) << "allowmod is set";
    // Another file name, or a patcher with a collective: nothing.
    tree.file("hk_abs.zampat", abstraction({"print one", "print two", "print three"}));
    // The file now has three boxes, so a count that stays at 2 shows that the name was compared;
    // with unchanged contents the check would prove nothing.
    object_method(p, S("classupdate"), S("other.zampat"));
    EXPECT_EQ(boxcount(sub_of(p, "obj-1")), 2);
}

TEST_F(Abstractions, AWriterOfTheFileReloadsEveryOtherInstance) {
    t_object *p = load(patcher_json({{"obj-1", "hk_abs", ""}, {"obj-2", "hk_abs", ""}}));
    ASSERT_NE(p, nullptr);
    t_object *a = sub_of(p, "obj-1");
    ASSERT_NE(a, nullptr);
    t_object *client = P(a)->filewatcher;
    // Stops the writer's watching first, so that the count of 1 checked for it below is not
    // disturbed by its own watcher noticing the new file.
    filewatcherclient_stop(client);
    tree.file("hk_abs.zampat", abstraction({"print one", "print two"}));
    filewatcherclient_notifyotherclients(client);
    EXPECT_EQ(sub_of(p, "obj-1"), a) << "the writer's own instance stays";
    EXPECT_EQ(boxcount(a), 1);
    EXPECT_EQ(boxcount(sub_of(p, "obj-2")), 2);
    // Every patcher of the program brings its instances up to date.
    tree.file("hk_abs.zampat", abstraction({"print one", "print two", "print three"}));
    // The pointer a still names the live instance, as checked above, so its file name can be read.
    // This update includes the former writer, and a should not be used after it.
    jpatcher_dopupdate(P(a)->filename);
    EXPECT_EQ(boxcount(sub_of(p, "obj-1")), 3);
    EXPECT_EQ(boxcount(sub_of(p, "obj-2")), 3);
}

TEST_F(Abstractions, NewPathIdsLocateCollectiveFilesAgainAndTellTheObjects) {
    // Static because the "updatepath" lambda cannot capture a local. It keeps its contents between
    // runs, hence the clear below.
    static std::vector<std::string> told;
    static t_class *c = [] {
        t_class *k = class_new("hk_pathuser", as_method(+[](t_symbol *, long, t_atom *) {
                                   return static_cast<void *>(object_alloc(c));
                               }),
                               nullptr, sizeof(Closer), nullptr, A_GIMME, 0);
        class_addmethod(k, as_method(+[](Closer *) {
                            told.push_back("updatepath");
                            return static_cast<void *>(nullptr);
                        }),
                        "updatepath", 0);
        class_register(S("box"), k);
        return k;
    }();
    told.clear();
    t_object *p = load(patcher_json({{"obj-1", "hk_abs", ""}, {"obj-2", "hk_pathuser", ""}}));
    ASSERT_NE(p, nullptr);
    t_object *a = sub_of(p, "obj-1");
    ASSERT_NE(a, nullptr);
    // As if it had come from a collective, whose files have positive ids;
    // the file changes unseen.
    P(a)->path = 7;
    filewatcherclient_stop(P(a)->filewatcher);
    tree.file("hk_abs.zampat", abstraction({"print one", "print two"}));
    object_method(p, S("updatepathids"));
    EXPECT_EQ(P(a)->path, folder) << "found again on disk";
    EXPECT_EQ(told, std::vector<std::string>{"updatepath"});
    // Its reload is queued.
    EXPECT_EQ(sub_of(p, "obj-1"), a);
    ASSERT_TRUE(pump_until([&] { return sub_of(p, "obj-1") && boxcount(sub_of(p, "obj-1")) == 2; }));
}

// ---- Selecting a box, the inspector. ----

TEST_F(Housekeeping, SelectboxBeforeTheFirstShowingTakesEffectWhenShown) {
    t_object *p = load(patcher_json({{"obj-1", "print x", ""}, {"obj-2", "print y", ""}}));
    ASSERT_NE(p, nullptr);
    t_atom a;
    atom_setsym(&a, S("obj-9"));
    // There is no view yet. An id that no box has and a message without atoms come first, and
    // neither may leave a trace when the patcher is shown.
    typedmess(p, S("selectbox"), 1, &a);
    typedmess(p, S("selectbox"), 0, nullptr);
    atom_setsym(&a, S("obj-2"));
    typedmess(p, S("selectbox"), 1, &a);
    EXPECT_TRUE(g_log.empty());
    object_method(p, S("vis"));
    EXPECT_EQ(g_log, (std::vector<std::string>{"begineditbox obj-2", "region 0 -1"}));
    // With a view: at once.
    g_log.clear();
    atom_setsym(&a, S("obj-1"));
    typedmess(p, S("selectbox"), 1, &a);
    EXPECT_EQ(g_log, (std::vector<std::string>{"begineditbox obj-1", "region 0 -1"}));
}

TEST_F(Housekeeping, TheInspectorsQuestionsAreAnswered) {
    t_object *p = load(patcher_json({}));
    ASSERT_NE(p, nullptr);
    object_attr_setsym(p, S("name"), S("Mixer"));
    double r[4] = {0}, c[4] = {0};
    // The inspector methods write through the pointer they are given, so the caller provides the
    // room: four doubles for a rectangle or colour.
    object_method(p, S("inspector_rect"), r);
    EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{100, 100, 560, 500}));
    object_method(p, S("inspector_color"), c);
    // Components are fractions of 1, so 243 out of 255 is about 0.953.
    EXPECT_DOUBLE_EQ(c[0], 243.0 / 255.0);
    EXPECT_DOUBLE_EQ(c[3], 1.0);
    t_symbol *title = nullptr;
    object_method(p, S("inspector_title"), &title);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->s_name, (std::string(jpatcher_get_name(p)->s_name) + " inspector").c_str());
    t_symbol *names[3] = {nullptr, nullptr, nullptr};
    object_method(p, S("inspector_fontattr"), names);
    EXPECT_EQ(names[1], S("default_fontsize"));
}

// ---- Tinges, defaults, collectives and pvars. ----

TEST_F(Housekeeping, TheSelectionOfOneViewTingesTheUnlockedViewsOfTheOtherMode) {
    t_object *p = load(patcher_json({{"obj-1", "print x", ""}, {"obj-2", "print y", ""}}));
    ASSERT_NE(p, nullptr);
    View *a = make_view(p), *b = make_view(p), *c = make_view(p), *d = make_view(p);
    b->presentation = 1;        // another mode: tinged
    c->presentation = 1;
    c->locked = 1;              // locked: not tinged
    (void)d;                    // the same mode: not tinged
    // Selected in the reverse of the box order, so the log shows that the selection's own order is
    // kept.
    a->nselected = 2;
    a->selected[0] = jpatcher_getboxfromid(p, S("obj-2"));
    a->selected[1] = jpatcher_getboxfromid(p, S("obj-1"));
    const std::string bn = std::to_string(b->number);
    // Imitates the notice a view sends its patcher: sender's name, message, sender, data. Sending
    // it by hand lets a test pick a sender that does not belong to p.
    auto notify = [&](const char *msg, View *from, void *data = nullptr) {
        object_method(p, S("notify"), S("patcherview"), S(msg), &from->ob, data);
    };
    // The attribute object goes along as data and tells the patcher which attribute was modified.
    t_object *selattr = static_cast<t_object *>(object_attr_get(&a->ob, S("selectedboxes")));
    ASSERT_NE(selattr, nullptr);
    g_log.clear();
    notify("attr_modified", a, selattr);
    EXPECT_EQ(g_log, std::vector<std::string>{"tinge " + bn + " keep 0: obj-2 obj-1"});
    // Not while a drag runs; at its end.
    g_log.clear();
    notify("startdrag", a);
    notify("attr_modified", a, selattr);
    EXPECT_TRUE(g_log.empty());
    notify("enddrag", a);
    EXPECT_EQ(g_log, std::vector<std::string>{"tinge " + bn + " keep 0: obj-2 obj-1"});
    // A move keeps the answers and fades them when it ends.
    g_log.clear();
    // For b numbered 7 this logs "tinge 7 keep 1: obj-2 obj-1" and then "fadetinge 7 107", so the
    // value returned by the first call has to be stored until the move ends.
    notify("startmoveboxes", a);
    notify("endmoveboxes", a);
    EXPECT_EQ(g_log, (std::vector<std::string>{"tinge " + bn + " keep 1: obj-2 obj-1",
                                               "fadetinge " + bn + " " + std::to_string(100 + b->number)}));
    // Nothing selected, or a sender that is no view of the patcher: nothing.
    g_log.clear();
    a->nselected = 0;
    notify("attr_modified", a, selattr);
    // The selection is restored so that the next silence can only be due to the sender, not to an
    // empty selection.
    a->nselected = 2;
    View *stranger = make_view(load(patcher_json({})));
    notify("attr_modified", stranger, selattr);
    EXPECT_TRUE(g_log.empty());
}

struct Levelled {
    t_object ob;
    t_atom_long level;
};

TEST_F(Housekeeping, AChangedDefaultReachesTheBoxesStillHoldingTheOldOne) {
    static t_class *c = [] {
        t_class *k = class_new("hk_levelled", as_method(+[](t_symbol *, long, t_atom *) {
                                   auto *x = static_cast<Levelled *>(object_alloc(c));
                                   // The same value as oldv below, so a new box counts as still
                                   // holding the old default.
                                   x->level = 3;
                                   return static_cast<void *>(x);
                               }),
                               nullptr, sizeof(Levelled), nullptr, A_GIMME, 0);
        class_addattr(k, attr_offset_new("level", S("long"), 0, nullptr, nullptr, offsetof(Levelled, level)));
        // Shares the field of "level" but gets no default name, so a change wrongly applied
        // through it would show in the same number.
        class_addattr(k, attr_offset_new("other", S("long"), 0, nullptr, nullptr, offsetof(Levelled, level)));
        // Ties the attribute to the default "hk_level", the name the change notice carries.
        class_attr_addattr_parse(k, "level", "defaultname", S("symbol"), 0, "hk_level");
        class_register(S("box"), k);
        return k;
    }();
    // The print box has neither the class nor the attribute, and must be passed over.
    t_object *p = load(patcher_json({{"obj-1", "hk_levelled", ""}, {"obj-2", "hk_levelled", ""}, {"obj-3", "print z", ""}}));
    ASSERT_NE(p, nullptr);
    auto *one = reinterpret_cast<Levelled *>(object_of(p, "obj-1"));
    auto *two = reinterpret_cast<Levelled *>(object_of(p, "obj-2"));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    two->level = 9; // changed by the user
    t_atom oldv, newv;
    atom_setlong(&oldv, 3);
    atom_setlong(&newv, 5);
    const struct {
        const char *classname, *attr;
        // Expected values after each case. The cases share the same two objects, so the one that
        // takes effect comes last: afterwards the first box holds 5 and would no longer match the
        // old value 3.
        t_atom_long one, two;
    } cases[] = {
        {"other_class", "level", 3, 9},
        {"hk_levelled", "other", 3, 9}, // no defaultname
        {"hk_levelled", "level", 5, 9},
    };
    for (const auto &k : cases) {
        // One old atom (3) and one new atom (5), each with its count. The structure points to
        // locals, which last for the duration of the call.
        defaults_change_data change{nullptr, 1, &oldv, S(k.attr), S(k.classname), 1, &newv, S("hk_level")};
        object_method(p, S("notify"), S("defaults"), S("defaultvaluechanged"), nullptr, &change);
        EXPECT_EQ(one->level, k.one) << k.classname << " " << k.attr;
        EXPECT_EQ(two->level, k.two) << k.classname << " " << k.attr;
    }
}

TEST_F(Housekeeping, APatcherHoldsAReferenceOnItsCollective) {
    t_xpcoll *coll = xpcoll_new(S("hk.zxf"), 0, nullptr, xpcoll_newvolid());
    ASSERT_NE(coll, nullptr);
    // The test's own reference, which brings the count to 1 and keeps the collective alive after
    // the patcher is freed, so the count can still be read.
    xpcoll_reference(coll);
    t_object *p = load(patcher_json({}));
    ASSERT_NE(p, nullptr);
    object_method(p, S("setcoll"), coll);
    // One reference from the test and one from the patcher.
    EXPECT_EQ(xpcoll_getrefcount(coll), 2);
    t_atom a;
    atom_setobj(&a, coll);
    EXPECT_EQ(object_attr_setvalueof(p, S("collective"), 1, &a), 0);
    EXPECT_EQ(xpcoll_getrefcount(coll), 2) << "the same one again";
    // Shown from a collective: in front, not editable.
    object_method(p, S("frontcoll"), coll, nullptr);
    EXPECT_EQ(linklist_getsize(jpatcher_getviewlist(p)), 1);
    EXPECT_EQ(jpatcher_getnoedit(p), 1);
    EXPECT_EQ(xpcoll_getrefcount(coll), 2);
    made.clear();
    object_free(p);
    EXPECT_EQ(xpcoll_getrefcount(coll), 1) << "released with the patcher";
    // Gives back the test's own reference, the last one.
    xpcoll_dereference(coll);
}

TEST_F(Housekeeping, TheCollectiveAttributeTakesOnlyAnObject) {
    t_object *p = load(patcher_json({}));
    ASSERT_NE(p, nullptr);
    t_atom a;
    // A wrong atom type and an empty list are both refused with -1, and the field stays null.
    atom_setlong(&a, 4);
    EXPECT_EQ(object_attr_setvalueof(p, S("collective"), 1, &a), -1);
    EXPECT_EQ(object_attr_setvalueof(p, S("collective"), 0, nullptr), -1);
    EXPECT_EQ(P(p)->collective, nullptr);
}

TEST_F(Housekeeping, RegisteredPvarsFollowTheNamesOfTheirPatcher) {
    PostCapture posts;
    std::string text = patcher_json({{"obj-1", "+ 5", ""}, {"obj-2", "pvar target", ""}, {"obj-3", "+ 1", ""}});
    t_object *p = load(text);
    ASSERT_NE(p, nullptr);
    t_object *pv = object_of(p, "obj-2");
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(linklist_getsize(P(p)->pvars), 1);
    char buf[512] = {0};
    // The numbers are cast because object_method passes on pointer-sized values; the answer is
    // written into buf. No box is named "target" yet, so the pvar reports itself disconnected.
    object_method(pv, S("assist"), nullptr, static_cast<t_atom_long>(1), static_cast<t_atom_long>(0), buf);
    EXPECT_STREQ(buf, "Messages for Object target (Disconnected)");
    // Naming a box connects the pvar once the naming is over.
    object_attr_setsym(box_of(p, "obj-3"), S("varname"), S("target"));
    // The connection is made from the queue, so without this pump the text would still say
    // "Disconnected".
    pump_for(20);
    object_method(pv, S("assist"), nullptr, static_cast<t_atom_long>(1), static_cast<t_atom_long>(0), buf);
    EXPECT_STREQ(buf, "Messages for Object target (Connected)");
    // Freeing the pvar's box unregisters it.
    object_method(p, S("deleteobj"), box_of(p, "obj-2"));
    EXPECT_EQ(linklist_getsize(P(p)->pvars), 0);
    // No result to check: the call has to return with a null patcher.
    jpatcher_connectpvars(nullptr, S("target"));
}

} // namespace
