// The shared inspector window's controller without a display: it follows
// the selection of its active view (a stand-in view holding
// "selectedboxes" and sending the editor's drag and transaction news),
// not during a drag, once after a transaction; the same boxes again keep
// the inspector and its tab; the first tab follows the tab rules; the
// front window's change re-reads or empties; its commands copy and paste
// an attribute through the clipboard in one undo step; closing the window
// drops the inspected boxes.  The window itself is never shown here.
#include "external_box_support.h"
#include "inspector_test_support.h"

#include "zam/zam_clipboard.h"
#include "zam/zam_jmenu.h"

#include <string>
#include <vector>

namespace {

using insptest::S;

// ---- A stand-in for a patcher view and for a window. ----

struct FakeView {
    t_object ob;
    std::vector<t_object *> *selection;
};

t_zam_err fakeview_selected_get(FakeView *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    const auto n = static_cast<t_atom_long>(x->selection->size());
    *argc = n;
    *argv = n ? static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * n))) : nullptr;
    for (t_atom_long i = 0; i < n; i++) atom_setobj(*argv + i, (*x->selection)[i]);
    return ZAM_ERR_NONE;
}

void *fakeview_updatecommand(FakeView *, t_symbol *cmd, t_atom_long *handled) {
    if (handled) *handled = 1;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(cmd == S("undo") ? 1 : 0));
}

t_class *fakeview_class() {
    static t_class *const c = [] {
        t_class *k = class_new("inspctl_view", nullptr, nullptr, sizeof(FakeView), nullptr, 0);
        class_addattr(k, attribute_new("selectedboxes", S("object"), 0, as_method(fakeview_selected_get), nullptr));
        class_addmethod(k, as_method(fakeview_updatecommand), "updatecommand", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

struct FakeWindow {
    t_object ob;
    t_object *assoc;
};

void *fakewindow_getassoc(FakeWindow *x, void **assoc) {
    if (assoc) *assoc = x->assoc;
    return x->assoc;
}

t_class *fakewindow_class() {
    static t_class *const c = [] {
        t_class *k = class_new("inspctl_window", nullptr, nullptr, sizeof(FakeWindow), nullptr, 0);
        class_addmethod(k, as_method(fakewindow_getassoc), "getassoc", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// Hears whether an object is freed.
struct FreeWatch {
    t_object ob;
    bool freed;
};

void *freewatch_notify(FreeWatch *x, t_symbol *, t_symbol *msg, void *, void *) {
    if (msg == S("free")) x->freed = true;
    return nullptr;
}

t_class *freewatch_class() {
    static t_class *const c = [] {
        t_class *k = class_new("inspctl_freewatch", nullptr, nullptr, sizeof(FreeWatch), nullptr, 0);
        class_addmethod(k, as_method(freewatch_notify), "notify", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

class InspectorController : public insptest::Fixture {
protected:
    void SetUp() override {
        insptest::Fixture::SetUp();
        extbox::use_externals();
        clipboard_setsystem(0);
        ctl = inspectorcontroller_getinstance();
        ASSERT_NE(ctl, nullptr);
        x = inspectorcontroller_get();
        view = static_cast<FakeView *>(object_alloc(fakeview_class()));
        view->selection = &selection;
        object_register(S("nobox"), symbol_unique(), view);
        // Point the window at the view with nothing selected, then end the
        // drag and the transaction the controller may still think open.
        select({});
        t_atom a;
        atom_setobj(&a, V());
        inspectorcontroller_setactiveview(ctl, nullptr, 1, &a);
        notify("enddrag");
        notify("endtransaction");
    }
    void TearDown() override {
        inspectorcontroller_setup(nullptr, 0, nullptr, 0, 0);
        if (watch) object_free(watch);
        if (viewed) object_free(viewed);
        if (view) object_free(view);
        // The window goes with the test's boxes.
        if (x->patcher) object_free(x->patcher);
        insptest::Fixture::TearDown();
    }
    t_object *V() { return &view->ob; }
    void notify(const char *msg) { object_notify(V(), S(msg), nullptr); }
    // The view's selection changes (the editor notifies it).
    void select(std::vector<const char *> ids) {
        selection.clear();
        for (const char *id : ids) selection.push_back(box(id));
        object_notify(V(), S("attr_modified"), object_attr_get(V(), S("selectedboxes")));
    }
    std::vector<t_object *> shown() {
        std::vector<t_object *> out;
        for (t_atom_long i = 0; x->objects && i < x->objects->count; i++) out.push_back(x->objects->objects[i]);
        return out;
    }
    std::vector<t_object *> boxes(std::vector<const char *> ids) {
        std::vector<t_object *> out;
        for (const char *id : ids) out.push_back(box(id));
        return out;
    }
    t_symbol *active_tab() {
        if (!x->tab) return nullptr;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        t_symbol *name = nullptr;
        if (object_attr_getvalueof(x->tab, S("activetabname"), &ac, &av) == ZAM_ERR_NONE && ac > 0 &&
            atom_gettype(av) == A_SYM)
            name = atom_getsym(av);
        if (av) sysmem_freeptr(av);
        return name;
    }
    t_atom_long command(const char *name) {
        t_atom rv;
        atom_setlong(&rv, 0);
        object_method_typed(ctl, S(name), 0, nullptr, &rv);
        return atom_getlong(&rv);
    }
    t_atom_long enabled(const char *name) { return object_commandenabled(ctl, S(name)); }
    // Selects a row of the window's table, shown in a recording view.
    void select_row(const char *name, t_atom_long objlevel) {
        t_attreditor *row = jinspector_lookupattr(x->inspector, S(name), objlevel);
        ASSERT_NE(row, nullptr) << name;
        t_jdataview *dv = reinterpret_cast<t_jdataview *>(jinspector_getdataview(x->inspector));
        if (!viewed || viewed->freed) {
            // A new inspector (an old one's address may come back).
            auto *pv = tvtest::new_patcherview();
            pvs.push_back(&pv->ob);
            jdataview_patchervis(dv, &pv->ob);
            if (viewed) object_free(viewed);
            viewed = static_cast<FreeWatch *>(object_alloc(freewatch_class()));
            viewed->freed = false;
            object_attach_byptr(viewed, &x->inspector->j_box.b_ob);
        }
        ASSERT_FALSE(tvtest::made_views().empty());
        tvtest::made_views().back()->selection = {row};
        ASSERT_EQ(jdataview_selectedrowcount(dv), 1);
    }
    // Watches the window's inspector box: rebuilt() is true once it is
    // freed.
    void watch_inspector() {
        ASSERT_NE(x->inspector, nullptr);
        if (watch) object_free(watch);
        watch = static_cast<FreeWatch *>(object_alloc(freewatch_class()));
        watch->freed = false;
        ASSERT_EQ(object_attach_byptr(watch, &x->inspector->j_box.b_ob), ZAM_ERR_NONE);
    }
    bool rebuilt() { return watch && watch->freed; }

    t_object *ctl = nullptr;
    t_inspectorcontroller *x = nullptr;
    FakeView *view = nullptr;
    FreeWatch *watch = nullptr, *viewed = nullptr;
    std::vector<t_object *> selection;
};

TEST_F(InspectorController, FollowsTheSelectionOnlyAfterDragsAndTransactions) {
    select({"obj"});
    EXPECT_EQ(shown(), boxes({"obj"}));
    ASSERT_NE(x->inspector, nullptr);
    ASSERT_NE(x->patcher, nullptr);
    const std::string title = object_attr_getsym(x->patcher, S("title"))->s_name;
    EXPECT_NE(title, "inspector");
    EXPECT_EQ(title.substr(title.size() > 10 ? title.size() - 10 : 0), " inspector") << title;

    // During a drag the selection is not followed; the drag's end reads it.
    notify("startdrag");
    select({"plus"});
    select({"obj2"});
    EXPECT_EQ(shown(), boxes({"obj"}));
    notify("enddrag");
    EXPECT_EQ(shown(), boxes({"obj2"}));

    // Within a transaction a change is only noted, then applied once at its
    // end with a rebuild, even when the selection came back to the same
    // boxes.
    notify("begintransaction");
    select({"plus"});
    select({"obj2"});
    ASSERT_NO_FATAL_FAILURE(watch_inspector());
    EXPECT_EQ(shown(), boxes({"obj2"}));
    notify("endtransaction");
    EXPECT_EQ(shown(), boxes({"obj2"}));
    EXPECT_TRUE(rebuilt()) << "a change during the transaction rebuilds at its end";

    // A transaction without a change of the selection keeps the inspector.
    ASSERT_NO_FATAL_FAILURE(watch_inspector());
    notify("begintransaction");
    notify("endtransaction");
    EXPECT_FALSE(rebuilt());

    // Nothing selected empties the window.
    select({});
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(x->inspector, nullptr);
    EXPECT_EQ(x->tab, nullptr);
    EXPECT_EQ(object_attr_getsym(x->patcher, S("title")), S("inspector"));
}

TEST_F(InspectorController, TheSameBoxesAgainKeepTheInspectorAndItsTab) {
    select({"obj", "obj2"});
    ASSERT_NE(x->inspector, nullptr);
    ASSERT_NE(x->tab, nullptr) << "the tab bar's plug-in was not found";
    ASSERT_NO_FATAL_FAILURE(watch_inspector());
    t_object *tab = x->tab;
    object_method_sym(tab, S("symbol"), S("Behavior"), nullptr);
    EXPECT_EQ(active_tab(), S("Behavior"));
    EXPECT_EQ(x->category, S("Behavior"));

    select({"obj", "obj2"});
    inspectorcontroller_checkselection(ctl, 0);
    t_atom a[2];
    atom_setobj(a, box("obj"));
    atom_setobj(a + 1, box("obj2"));
    inspectorcontroller_setup(V(), 2, a, 0, 0);
    EXPECT_FALSE(rebuilt());
    EXPECT_EQ(x->tab, tab);
    EXPECT_EQ(active_tab(), S("Behavior"));

    // The other order is another selection.
    select({"obj2", "obj"});
    EXPECT_TRUE(rebuilt());
    EXPECT_EQ(shown(), boxes({"obj2", "obj"}));
}

TEST_F(InspectorController, TheFirstTabFollowsTheRememberedTabs) {
    // One box: the tab chosen for it is chosen again.
    select({"obj"});
    ASSERT_NE(x->tab, nullptr) << "the tab bar's plug-in was not found";
    object_method_sym(x->tab, S("symbol"), S("Color"), nullptr);
    select({"plus"});
    select({"obj"});
    EXPECT_EQ(active_tab(), S("Color"));

    // Another box of the class without its own tab takes the class's tab.
    select({"obj2"});
    EXPECT_EQ(active_tab(), S("Color"));

    // A box of another class whose inner object has rows opens on tab 1;
    // one without object-level rows opens on the remembered last tab when
    // it has that category, else on "All".
    object_method_sym(x->tab, S("symbol"), S("Behavior"), nullptr);
    select({"ui"});
    ASSERT_NE(x->inspector, nullptr);
    EXPECT_EQ(jinspector_getobjinspectees(x->inspector), nullptr);
    t_symbol *shade = nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_attr_getvalueof(box("ui"), S("shade"), S("category"), &ac, &av) == ZAM_ERR_NONE && ac > 0)
        shade = atom_getsym(av);
    if (av) sysmem_freeptr(av);
    EXPECT_EQ(shade, S("Color"));
    object_method_sym(x->tab, S("symbol"), S("Color"), nullptr);
    select({"ui2"});
    EXPECT_EQ(active_tab(), S("Color")) << "the last tab, a category of this box";

    // Naming: tab "All" and the name's editor.
    t_atom a;
    atom_setobj(&a, box("obj"));
    inspectorcontroller_setup(V(), 1, &a, 0, 1);
    EXPECT_EQ(active_tab(), S("All"));
}

TEST_F(InspectorController, TheFrontWindowsViewIsFollowed) {
    select({"obj"});
    auto *w = static_cast<FakeWindow *>(object_alloc(fakewindow_class()));
    // A window of no patcher view empties the inspector.
    w->assoc = nullptr;
    inspectorcontroller_activewindow(ctl, &w->ob);
    EXPECT_EQ(x->activeview, nullptr);
    EXPECT_TRUE(shown().empty());
    // The view of the front window already shown is left alone: a new
    // view is read at once.
    auto *other = static_cast<FakeView *>(object_alloc(fakeview_class()));
    std::vector<t_object *> sel{box("plus")};
    other->selection = &sel;
    object_register(S("nobox"), symbol_unique(), other);
    t_atom a;
    atom_setobj(&a, &other->ob);
    inspectorcontroller_setactiveview(ctl, nullptr, 1, &a);
    EXPECT_EQ(x->activeview, &other->ob);
    EXPECT_EQ(shown(), boxes({"plus"}));
    // The view going away empties the window.
    object_free(other);
    EXPECT_EQ(x->activeview, nullptr);
    EXPECT_TRUE(shown().empty());
    object_free(w);
}

TEST_F(InspectorController, CommandsNeedAnInspectorOrASelectedRow) {
    EXPECT_EQ(enabled("addattr"), 0);
    EXPECT_EQ(enabled("copy"), 0);
    select({"obj"});
    ASSERT_NE(x->inspector, nullptr);
    EXPECT_EQ(enabled("addattr"), 1);
    EXPECT_EQ(enabled("attr_reveal"), 1);
    EXPECT_EQ(enabled("copy"), 0) << "no row selected";
    EXPECT_EQ(enabled("revert"), 0);
    EXPECT_EQ(enabled("undo"), 1) << "the active view's answer";
    EXPECT_EQ(enabled("redo"), 0);

    EXPECT_EQ(command("addattr"), 1);
    ASSERT_NE(jinspector_lookupattr(x->inspector, S("untitled_attr_1"), 0), nullptr);
    ASSERT_NO_FATAL_FAILURE(select_row("untitled_attr_1", 0));
    EXPECT_EQ(enabled("removeattr"), 1);
    EXPECT_EQ(command("removeattr"), 1);
    EXPECT_EQ(jinspector_lookupattr(x->inspector, S("untitled_attr_1"), 0), nullptr);
    EXPECT_FALSE(object_attr_get(box("obj"), S("untitled_attr_1")));

    ASSERT_NO_FATAL_FAILURE(select_row("patching_rect", 0));
    EXPECT_EQ(enabled("removeattr"), 0) << "not an instance attribute";
    EXPECT_EQ(enabled("copy"), 1);

    EXPECT_EQ(jinspector_attrnamesvisible(x->inspector), 0);
    command("showattrs");
    EXPECT_EQ(jinspector_attrnamesvisible(x->inspector), 1);
    command("showattrs");
    EXPECT_EQ(jinspector_attrnamesvisible(x->inspector), 0);

    // Without an active view, undo answers -1.
    inspectorcontroller_setup(nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ(command("undo"), -1);
}

TEST_F(InspectorController, CopyAndPasteAnAttributeThroughTheClipboard) {
    object_attr_setfloat(box("obj"), S("fontsize"), 20);
    clipboard_settext("");

    select({"obj"});
    ASSERT_NO_FATAL_FAILURE(select_row("fontsize", 0));
    command("copy");
    t_object *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(object_method(clip, S("hasdatatype"), reinterpret_cast<void *>(16)));
    t_dictionary *d = nullptr;
    object_method(clip, S("todictionary"), &d);
    ASSERT_NE(d, nullptr);
    t_dictionary *attrs = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, S("attributes"), reinterpret_cast<t_object **>(&attrs)), ZAM_ERR_NONE);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(attrs, S("fontsize"), &ac, &av), ZAM_ERR_NONE);
    ASSERT_EQ(ac, 1);
    EXPECT_DOUBLE_EQ(atom_getfloat(av), 20);
    object_free(d);
    object_free(clip);

    select({"obj2"});
    ASSERT_NO_FATAL_FAILURE(select_row("fontsize", 0));
    EXPECT_EQ(enabled("paste"), 1);
    t_jundo *h = jpatchercontroller_gethistory(controller());
    t_jundo_commandgroup *g = jundo_getundostack(h, jundo_getcurrentcontext(h));
    const t_atom_long steps = g ? jundo_commandgroup_numcommands(g) : 0;
    command("paste");
    EXPECT_DOUBLE_EQ(object_attr_getfloat(box("obj2"), S("fontsize")), 20);
    g = jundo_getundostack(h, jundo_getcurrentcontext(h));
    EXPECT_EQ(g ? jundo_commandgroup_numcommands(g) : 0, steps + 1) << "one undo step";
    EXPECT_EQ(x->inspector->j_inchange, 0);

    // Plain text on the clipboard pastes only into an open cell editor.
    clipboard_settext("hello");
    EXPECT_EQ(enabled("paste"), 0);
}

TEST_F(InspectorController, ClosingTheWindowDropsTheBoxesAndTheNextSelectionMakesANewOne) {
    select({"obj"});
    ASSERT_NE(x->patcher, nullptr);
    t_object *first = x->patcher;
    object_free(first);
    EXPECT_EQ(x->patcher, nullptr);
    EXPECT_EQ(x->inspector, nullptr);
    EXPECT_EQ(x->activeview, nullptr);
    EXPECT_EQ(x->objects, nullptr);
    // The selection is no longer followed without a window.
    select({"obj2"});
    EXPECT_EQ(x->patcher, nullptr);
    t_atom a;
    atom_setobj(&a, box("obj2"));
    inspectorcontroller_setup(V(), 1, &a, 0, 0);
    ASSERT_NE(x->patcher, nullptr);
    EXPECT_EQ(shown(), boxes({"obj2"}));
}

} // namespace
