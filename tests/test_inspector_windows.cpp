// The inspector windows on a display (run under xvfb-run): the view's
// command "dialog" (the Object menu's Inspector) opens the shared window on
// the selected boxes with its tab bar, a click on another box (made by the
// display) moves it there once the click's drag ends, "dialog wobjectname"
// opens it on tab "All" with the name's editor; the window remembers its rectangle when closed.  The
// "zam" object's "preferences" opens one Preferences window, whose edit
// reaches the object and the preferences file; the view's
// "patcherinspector" and the "zam" object's "defaults" open the patcher's
// and the object defaults' windows, and the Window menu lists them.
#include "zam_test_support.h"
#include "external_box_support.h"
#include "patcher_window.h"

#include "jpatcherlib/inspector/inspector_internal.h"
#include "zam/zam_defaults.h"
#include "zam/zam_inspector.h"
#include "zam/zam_jdataview.h"
#include "zam/zam_jwind.h"

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// gensym returns one pointer per distinct text, which is why symbols are compared with ==
// throughout the tests.
t_symbol *S(const char *s) { return gensym(s); }

// Builds an unlocked patcher with two boxes, "a" at y 20 and "b" at y 80, each 60 wide and 22
// high. They do not overlap, so a click in the middle of "b" cannot land on "a".
std::string patcher_text() {
    std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 400.0, 300.0 ], "
                    "\"locked\" : 0, \"boxes\" : [ ";
    const char *ids[] = {"a", "b"};
    for (int i = 0; i < 2; i++)
        s += std::string(i ? ", " : "") + "{ \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"+ " +
             std::to_string(i) + "\", \"id\" : \"" + ids[i] + "\", \"patching_rect\" : [ 20.0, " +
             std::to_string(20 + 60 * i) + ", 60.0, 22.0 ] } }";
    return s + " ], \"lines\" : [ ] } }";
}

// Hears the notifications of one object.
struct Listener {
    t_object ob;
    // Pointers to vectors owned by the test, since object_alloc runs no C++ constructor for
    // members.
    std::vector<t_symbol *> *heard;
    std::vector<t_symbol *> *names;
};

// Keeps every message in heard. For "inspectorchange" the data is the symbol of the changed
// attribute, which goes into names as well.
void *listener_notify(Listener *x, t_symbol *, t_symbol *msg, void *, void *data) {
    x->heard->push_back(msg);
    if (msg == S("inspectorchange")) x->names->push_back(static_cast<t_symbol *>(data));
    return nullptr;
}

t_class *listener_class() {
    // Built by the first call and reused afterwards, because the class may be registered only
    // once.
    static t_class *const c = [] {
        t_class *k = class_new("inspwin_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(k, as_method(listener_notify), "notify", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// An object that shapes its own window: a rectangle of width 0, a title,
// a tab height, and the instance-attribute commands ("addattr" answers a
// symbol only when asked with one).
struct Shaped {
    t_object ob;
    double level;
    // Counts the removals that shaped_removeattr carried out, so the test can tell a command that
    // reached the object from one that merely dropped the row.
    long removed;
};

// The width of 0 asks for a fallback, which the test expects to be 300; the position and the
// height of 250 are taken as given.
void *shaped_rect(Shaped *, double *x, double *y, double *w, double *h) {
    *x = 50;
    *y = 60;
    *w = 0;
    *h = 250;
    return nullptr;
}
void *shaped_title(Shaped *, t_symbol **t) {
    *t = S("Shaped Settings");
    return nullptr;
}
void *shaped_tabheight(Shaped *, double *h) {
    *h = 26;
    return nullptr;
}
// Shared by "addattr_enable" and "removeattr_enable". The non-null answer is what makes both
// commands of the window available.
void *shaped_enable(Shaped *) { return reinterpret_cast<void *>(1); }
void *shaped_addattr(Shaped *, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    // Without a symbol argument rv is left as the caller set it, so the window receives no
    // attribute name and must not add a row.
    if (argc > 0 && atom_gettype(argv) == A_SYM && rv) atom_setsym(rv, S("level"));
    return nullptr;
}
void *shaped_removeattr(Shaped *x, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    // Answers 1 only for "level"; for another name rv stays untouched and nothing is counted.
    if (argc > 0 && atom_getsym(argv) == S("level") && rv) {
        x->removed++;
        atom_setlong(rv, 1);
    }
    return nullptr;
}

t_class *shaped_class() {
    static t_class *const c = [] {
        t_class *k = class_new("inspwin_shaped", nullptr, nullptr, sizeof(Shaped), nullptr, 0);
        class_addattr(k, attr_offset_new("level", S("float64"), 0, nullptr, nullptr,
                                         static_cast<t_atom_long>(offsetof(Shaped, level))));
        class_addmethod(k, as_method(shaped_rect), "inspector_rect", A_CANT, 0);
        class_addmethod(k, as_method(shaped_title), "inspector_title", A_CANT, 0);
        class_addmethod(k, as_method(shaped_tabheight), "inspector_tabheight", A_CANT, 0);
        class_addmethod(k, as_method(shaped_enable), "addattr_enable", A_CANT, 0);
        class_addmethod(k, as_method(shaped_enable), "removeattr_enable", A_CANT, 0);
        // A_GIMMEBACK methods are passed a result atom after their arguments, which is why these
        // two handlers have the extra rv parameter.
        class_addmethod(k, as_method(shaped_addattr), "addattr", A_GIMMEBACK, 0);
        class_addmethod(k, as_method(shaped_removeattr), "removeattr", A_GIMMEBACK, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// A file that does not exist yet gives an empty string instead of an error, so a test can poll for
// text that is written later.
std::string read_file(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class InspectorWindows : public ::testing::Test, public wintest::PatcherWindow {
protected:
    void SetUp() override {
        // The skip comes before anything is opened. TearDown still runs after a skipped SetUp,
        // hence its early return.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        extbox::use_externals();
        // A fatal failure inside open would only leave open itself; the macro makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(open(patcher_text().c_str()));
        // The plain getter may answer null when no controller exists yet; asking for the instance
        // then creates it.
        ctl = inspectorcontroller_get();
        if (!ctl) {
            inspectorcontroller_getinstance();
            ctl = inspectorcontroller_get();
        }
        ASSERT_NE(ctl, nullptr);
    }
    void TearDown() override {
        if (!gui) return;
        // The list holds inspected objects, not windows. The window is looked up at this point
        // because a test may have closed it or opened another one since.
        for (t_object *o : singles)
            if (t_object *w = singleinspector_getwindow(o)) object_free(w);
        // The inspector windows go before the patcher window they look at, and the event loop runs
        // in between so that their closing is finished first.
        if (ctl && ctl->patcher) object_free(ctl->patcher);
        wintest::settle(4);
        close();
    }
    void select(std::vector<const char *> ids) {
        std::vector<t_atom> a;
        for (const char *id : ids) a.push_back(zam_editor::obj_atom(box(id)));
        // Clearing first makes the selection exactly the given boxes, whatever an earlier step
        // left selected.
        pc->getBoxSelection().deselectAll();
        pc->setSelectedBoxes(static_cast<t_atom_long>(a.size()), a.data());
        wintest::settle(2);
    }
    // The ids travel as box arguments of the message. With an empty list the command gets no
    // arguments and has to work from the selection, as "dialog" does.
    void view_message(const char *name, std::vector<const char *> ids) {
        std::vector<t_atom> a;
        for (const char *id : ids) a.push_back(zam_editor::obj_atom(box(id)));
        t_atom rv;
        object_method_typed(v, S(name), static_cast<long>(a.size()), a.data(), &rv);
        wintest::settle(4);
    }
    void zam_message(const char *name) {
        t_atom rv;
        // The "zam" object is bound to the symbol of that name, so it is reached through s_thing.
        object_method_typed(S("zam")->s_thing, S(name), 0, nullptr, &rv);
        wintest::settle(4);
    }
    // Answers null while the patcher, its view or the view's component does not exist, so it can
    // be polled inside pump_until as a window comes up.
    juce::Component *window_of(t_object *patcher) {
        t_object *view = patcher ? jpatcher_get_firstview(patcher) : nullptr;
        auto *pv = view ? zam_editor::view_of(view) : nullptr;
        return pv && pv->component ? pv->component->getTopLevelComponent() : nullptr;
    }
    // Returns an empty vector when there is no view or the attribute cannot be read. The tests
    // therefore check for a size of 4 before they index it.
    std::vector<double> view_rect(t_object *patcher) {
        std::vector<double> r;
        t_object *view = patcher ? jpatcher_get_firstview(patcher) : nullptr;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (view && object_attr_getvalueof(view, S("rect"), &ac, &av) == ZAM_ERR_NONE)
            for (t_atom_long i = 0; i < ac; i++) r.push_back(atom_getfloat(av + i));
        // Tested apart from the error code, so that atoms which were allocated are freed on either
        // path.
        if (av) sysmem_freeptr(av);
        return r;
    }
    // Copies the controller's present list, so that an earlier result does not change when the
    // inspector moves to another box.
    std::vector<t_object *> shown() {
        std::vector<t_object *> out;
        for (t_atom_long i = 0; ctl->objects && i < ctl->objects->count; i++) out.push_back(ctl->objects->objects[i]);
        return out;
    }
    t_symbol *active_tab() {
        if (!ctl->tab) return nullptr;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        t_symbol *name = nullptr;
        if (object_attr_getvalueof(ctl->tab, S("activetabname"), &ac, &av) == ZAM_ERR_NONE && ac > 0)
            name = atom_getsym(av);
        if (av) sysmem_freeptr(av);
        return name;
    }
    // The titles of the windows the Window menu lists.
    std::vector<std::string> listed_titles() {
        std::vector<std::string> out;
        for (t_atom_long i = 0; i < jwind_getcount(); i++) {
            t_object *w = jwind_getat(i);
            // A window must be both visible and flagged for the list, so one that is open but
            // hidden does not count.
            if (!w || !object_attr_getlong(w, S("visible")) || !object_attr_getlong(w, S("listwindow"))) continue;
            t_symbol *t = object_attr_getsym(w, S("title"));
            out.push_back(t ? t->s_name : "");
        }
        return out;
    }
    bool lists(const std::string &title) {
        for (const std::string &t : listed_titles())
            if (t == title) return true;
        return false;
    }
    void click(juce::Component &c, juce::Point<int> local) {
        // Where the display accepts generated input, the click goes through it at global
        // coordinates, and the pointer is then moved to the corner so that it does not rest on the
        // box. Otherwise the click is made inside the program.
        if (xtest.ok()) {
            xtest.click_at(c.localPointToGlobal(local));
            wintest::settle(4);
            xtest.move_to({5, 5});
        } else {
            wintest::click(c, local);
        }
        wintest::settle(4);
    }

    // Borrowed, not owned: TearDown frees the patcher shown by the controller but leaves the
    // controller itself.
    t_inspectorcontroller *ctl = nullptr;
    // Objects whose own inspector window TearDown must close. Tests add them before the checks, so
    // that a failed assertion still leads to a closed window.
    std::vector<t_object *> singles;
    wintest::XTest xtest;
};

TEST_F(InspectorWindows, TheSharedWindowFollowsAClickedBox) {
    // The Object menu's Inspector item: its command to the patcher window's
    // owner.
    select({"a"});
    view_message("dialog", {});
    ASSERT_NE(ctl->patcher, nullptr);
    juce::Component *w = nullptr;
    // The assignment inside the condition leaves w at the found component once the wait succeeds.
    ASSERT_TRUE(wintest::pump_until([&] { return (w = window_of(ctl->patcher)) && w->isShowing(); }));
    EXPECT_EQ(shown(), std::vector<t_object *>{box("a")});
    ASSERT_NE(ctl->inspector, nullptr);
    ASSERT_NE(ctl->tab, nullptr) << "the tab bar's plug-in was not found";
    EXPECT_TRUE(lists(object_attr_getsym(ctl->patcher, S("title"))->s_name));

    // The bar is drawn over the top of the window, the table below it.
    wintest::settle(10);
    juce::Image img = wintest::snapshot(*w, "inspector_shared");
    const juce::Colour bg = juce::Colour::fromFloatRGBA(0.91328f, 0.91328f, 0.91328f, 1.f);
    // Looks at the top 22 rows only. A strip of nothing but the background colour would count 0,
    // which means that no bar was drawn.
    EXPECT_GT(wintest::pixels_unlike(img, {0, 0, img.getWidth(), 22}, bg, 8), 0) << "no tab bar";

    // A click on the other box in the patcher window: the inspector follows
    // at the end of the click's drag.
    juce::Component *bc = comp("b");
    ASSERT_NE(bc, nullptr);
    click(*bc, bc->getLocalBounds().getCentre());
    // Polled because the inspector moves only after the drag has ended, and the events of the
    // click are still being handled when click returns.
    ASSERT_TRUE(wintest::pump_until([&] { return shown() == std::vector<t_object *>{box("b")}; }))
        << "the inspector did not follow the click";
    EXPECT_EQ(ctl->activeview, v);
    EXPECT_FALSE(ctl->dragging);

    // Closing the window saves its rectangle; the next window takes it.
    const std::vector<double> r = view_rect(ctl->patcher);
    ASSERT_EQ(r.size(), 4u);
    object_free(ctl->patcher);
    wintest::settle(4);
    EXPECT_EQ(ctl->patcher, nullptr);
    const double *saved = inspectorcontroller_saverect();
    for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(saved[i], r[i]);
    // This command names its box directly instead of using the selection. The size of the reopened
    // window is compared with a tolerance of one pixel.
    view_message("inspector", {"a"});
    ASSERT_TRUE(wintest::pump_until([&] { return (w = window_of(ctl->patcher)) && w->isShowing(); }));
    const std::vector<double> again = view_rect(ctl->patcher);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_NEAR(again[2], r[2], 1);
    EXPECT_NEAR(again[3], r[3], 1);
}

TEST_F(InspectorWindows, NamingOpensTheNameEditorOnTabAll) {
    select({"a"});
    t_atom arg;
    atom_setsym(&arg, S("wobjectname"));
    t_atom rv;
    object_method_typed(v, S("dialog"), 1, &arg, &rv);
    wintest::settle(4);
    juce::Component *w = nullptr;
    ASSERT_TRUE(wintest::pump_until([&] { return (w = window_of(ctl->patcher)) && w->isShowing(); }));
    ASSERT_NE(ctl->tab, nullptr) << "the tab bar's plug-in was not found";
    EXPECT_EQ(active_tab(), S("All"));
    ASSERT_NE(ctl->inspector, nullptr);
    ASSERT_NE(jinspector_lookupattr(ctl->inspector, S("varname"), 0), nullptr);
    ASSERT_TRUE(wintest::pump_until([&] {
        // Scheduled work must run while waiting, since the editor does not have to be open when
        // the command returns.
        zam_tick();
        auto *f = juce::Component::getCurrentlyFocusedComponent();
        // The focus must be in a text editor inside this very window; an editor opened in the
        // patcher window would not do.
        return f && dynamic_cast<juce::TextEditor *>(f) && f->getTopLevelComponent() == w;
    })) << "the name's editor did not open in the inspector";
}

TEST_F(InspectorWindows, PreferencesIsOneWindowWhoseEditsReachTheFile) {
    t_object *z = S("zam")->s_thing;
    ASSERT_NE(z, nullptr);
    singles.push_back(z);
    zam_message("preferences");
    t_object *win = singleinspector_getwindow(z);
    ASSERT_NE(win, nullptr);
    // The window object is the single inspector itself, so casting it gives access to the patcher,
    // the inspector and the tab height.
    auto *si = reinterpret_cast<t_singleinspector *>(win);
    ASSERT_NE(si->patcher, nullptr);
    juce::Component *w = nullptr;
    ASSERT_TRUE(wintest::pump_until([&] { return (w = window_of(si->patcher)) && w->isShowing(); }));
    EXPECT_EQ(object_attr_getsym(si->patcher, S("title")), S("Preferences"));
    const std::vector<double> r = view_rect(si->patcher);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[2], 640, 1);
    EXPECT_NEAR(r[3], 360, 1);
    EXPECT_TRUE(lists("Preferences"));
    // Asked again: the same one window.
    zam_message("preferences");
    EXPECT_EQ(singleinspector_getwindow(z), win);
    int count = 0;
    // Adds 1 for each listed title that matches, so a second window with the same title would give
    // 2.
    for (const std::string &t : listed_titles()) count += t == "Preferences";
    EXPECT_EQ(count, 1);
    ASSERT_NE(si->inspector, nullptr);
    EXPECT_EQ(si->inspector->objtype, 0) << "no freezing in a per-object window";

    // A value set in the window reaches the object, which hears it, and
    // the preferences file.
    std::vector<t_symbol *> heard, names;
    auto *l = static_cast<Listener *>(object_alloc(listener_class()));
    l->heard = &heard;
    l->names = &names;
    // The listener hangs on the window object and not on the inspected one, since
    // "inspectorchange" is awaited from the window.
    object_attach_byptr(l, win);
    t_attreditor *row = jinspector_lookupattr(si->inspector, S("export_dpi"), 0);
    ASSERT_NE(row, nullptr);
    const t_atom_long old = object_attr_getlong(z, S("export_dpi"));
    // Picks a value that surely differs from the present one: 150 becomes 300, and anything else
    // becomes 150. A setting that was already there cannot make the test pass.
    const t_atom_long want = old == 150 ? 300 : 150;
    t_atom a;
    atom_setlong(&a, want);
    jinspector_setrowvalue(si->inspector, row, 1, &a);
    EXPECT_EQ(object_attr_getlong(z, S("export_dpi")), want);
    EXPECT_EQ(names, std::vector<t_symbol *>{S("export_dpi")});
    const std::string file = std::string(zam_test_private_config()) + "/ZamUlk Folder/zampreferences.zampref";
    const std::string expect = "\"export_dpi\" : " + std::to_string(want);
    // The file is not written within the call that sets the value, so the test keeps ticking and
    // rereading until the text appears. On a timeout the file's content is printed.
    EXPECT_TRUE(wintest::pump_until(
        [&] {
            zam_tick();
            return read_file(file).find(expect) != std::string::npos;
        },
        15000))
        << read_file(file);
    object_detach_byptr(l, win);
    object_free(l);
    // The object lives on after this test, so the earlier value is put back for the tests that
    // follow.
    atom_setlong(&a, old);
    object_attr_setvalueof(z, S("export_dpi"), 1, &a);
}

TEST_F(InspectorWindows, ThePatcherAndDefaultsWindowsOpenFromCommands) {
    singles.push_back(p);
    t_atom rv;
    object_method_typed(v, S("patcherinspector"), 0, nullptr, &rv);
    wintest::settle(4);
    t_object *pw = singleinspector_getwindow(p);
    ASSERT_NE(pw, nullptr);
    auto *psi = reinterpret_cast<t_singleinspector *>(pw);
    juce::Component *w = nullptr;
    ASSERT_TRUE(wintest::pump_until([&] { return (w = window_of(psi->patcher)) && w->isShowing(); }));
    const std::string title = object_attr_getsym(psi->patcher, S("title"))->s_name;
    // The rest of the title depends on the patcher, so only the fixed part is looked for.
    EXPECT_NE(title.find(" inspector"), std::string::npos) << title;
    EXPECT_TRUE(lists(title));

    t_object *d = defaults_getinstance();
    ASSERT_NE(d, nullptr);
    singles.push_back(d);
    zam_message("defaults");
    t_object *dw = singleinspector_getwindow(d);
    ASSERT_NE(dw, nullptr);
    auto *dsi = reinterpret_cast<t_singleinspector *>(dw);
    ASSERT_TRUE(wintest::pump_until([&] { return (w = window_of(dsi->patcher)) && w->isShowing(); }));
    EXPECT_EQ(object_attr_getsym(dsi->patcher, S("title")), S("Object Defaults"));
    EXPECT_DOUBLE_EQ(dsi->tabheight, 30);
    const std::vector<double> r = view_rect(dsi->patcher);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[2], 500, 1);
    EXPECT_TRUE(lists("Object Defaults"));

    // Closed and opened again: the rectangle it had.
    object_free(dsi->patcher);
    wintest::settle(4);
    EXPECT_EQ(singleinspector_getwindow(d), nullptr);
    zam_message("defaults");
    dw = singleinspector_getwindow(d);
    ASSERT_NE(dw, nullptr);
    dsi = reinterpret_cast<t_singleinspector *>(dw);
    ASSERT_TRUE(wintest::pump_until([&] { return (w = window_of(dsi->patcher)) && w->isShowing(); }));
    const std::vector<double> again = view_rect(dsi->patcher);
    ASSERT_EQ(again.size(), 4u);
    // All four numbers are compared, so the position must come back as well as the size.
    for (int i = 0; i < 4; i++) EXPECT_NEAR(again[i], r[i], 1);
}

} // namespace

namespace {

TEST_F(InspectorWindows, AnObjectShapesItsWindowAndOffersItsCommands) {
    auto *o = static_cast<Shaped *>(object_alloc(shaped_class()));
    // Set by hand because the class has no constructor method that would do it.
    o->level = 0.5;
    o->removed = 0;
    t_object *w = singleinspector_show(&o->ob);
    ASSERT_NE(w, nullptr);
    // Asking twice must return the window already open and not build another.
    EXPECT_EQ(singleinspector_show(&o->ob), w) << "one window per object";
    auto *si = reinterpret_cast<t_singleinspector *>(w);
    ASSERT_NE(si->patcher, nullptr);
    juce::Component *top = nullptr;
    ASSERT_TRUE(wintest::pump_until([&] { return (top = window_of(si->patcher)) && top->isShowing(); }));
    EXPECT_EQ(object_attr_getsym(si->patcher, S("title")), S("Shaped Settings"));
    EXPECT_DOUBLE_EQ(si->tabheight, 26);
    const std::vector<double> r = view_rect(si->patcher);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[0], 50, 1);
    EXPECT_NEAR(r[2], 300, 1) << "width 0 becomes 300";
    EXPECT_NEAR(r[3], 250, 1);
    ASSERT_NE(si->inspector, nullptr);
    ASSERT_NE(jinspector_lookupattr(si->inspector, S("level"), 0), nullptr);

    // "addattr" answering a long adds no row; one answering a symbol does.
    t_atom rv;
    // Removes only the row and leaves the object's attribute in place, so that "addattr_single"
    // has something to bring back below.
    jinspector_attr_deleted(si->inspector, S("level"));
    ASSERT_EQ(jinspector_lookupattr(si->inspector, S("level"), 0), nullptr);
    EXPECT_EQ(object_commandenabled(w, S("addattr_single")), 1);
    // Sent without arguments, so shaped_addattr leaves the result alone and no row may appear.
    object_method_typed(w, S("addattr_single"), 0, nullptr, &rv);
    EXPECT_EQ(jinspector_lookupattr(si->inspector, S("level"), 0), nullptr);
    t_atom arg;
    atom_setsym(&arg, S("level"));
    // The argument is handed on to the object, which answers with the symbol "level"; the window
    // then makes a row for that attribute.
    object_method_typed(w, S("addattr_single"), 1, &arg, &rv);
    t_attreditor *row = jinspector_lookupattr(si->inspector, S("level"), 0);
    ASSERT_NE(row, nullptr);
    // The selected row's attribute removed by the object: its row goes.
    jdataview_selectcell(reinterpret_cast<t_jdataview *>(jinspector_getdataview(si->inspector)), S("value"), row);
    wintest::settle(2);
    EXPECT_EQ(object_commandenabled(w, S("removeattr_single")), 1);
    object_method_typed(w, S("removeattr_single"), 0, nullptr, &rv);
    // A count of exactly 1 shows that the object was asked once and was given the name "level".
    EXPECT_EQ(o->removed, 1);
    EXPECT_EQ(jinspector_lookupattr(si->inspector, S("level"), 0), nullptr);

    // The object frees the window with itself.
    object_free(&o->ob);
    wintest::settle(4);
    EXPECT_EQ(singleinspector_getwindow(&o->ob), nullptr);
}

} // namespace
