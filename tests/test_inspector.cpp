// The inspector box: which attributes of the inspected objects become rows
// and on which level, their order by category, order and label, choosing a
// category, value edits as one undo step, the notifications that keep the
// rows in step with the objects, and construction from a box dictionary.
// Every inspector is made in a patcher of its own and its table shown in a
// recording view.
#include "inspector_test_support.h"

#include <algorithm>
#include <cstdint>

namespace {

using insptest::S;

class Inspector : public insptest::Fixture {};

std::vector<std::string> level(const std::vector<std::string> &all, const char *prefix) {
    std::vector<std::string> out;
    for (const std::string &s : all)
        if (s.compare(0, 2, prefix) == 0) out.push_back(s);
    return out;
}

// ---- Which rows, on which level. ----

TEST_F(Inspector, AnObjectBoxListsItsObjectsAttributesFirstSortedByCategoryOrderAndLabel) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    const std::vector<std::string> all = names(x);
    // Appearance by order (1, 2, then 0, -1, -2); Behavior by label (the
    // invisible "secret" left out); Color; Parameter; then the attributes
    // without category, which sort as "zzz", after every capitalised name.
    const std::vector<std::string> obj = {
        "o:width", "o:size",     "o:gap",  "o:depth", "o:deeper", "o:dimmed",           "o:file",  "o:mode",
        "o:pair",  "o:readonly", "o:colour", "o:gain", "o:parameter_enable", "o:count", "o:_internal"};
    ASSERT_GE(all.size(), obj.size());
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(obj.size())), obj);
    // The box's own attributes follow on the box level.
    const std::vector<std::string> boxrows(all.begin() + static_cast<long>(obj.size()), all.end());
    EXPECT_TRUE(has(boxrows, "b:patching_rect"));
    EXPECT_TRUE(has(boxrows, "b:fontsize"));
    EXPECT_EQ(level(boxrows, "o:").size(), 0u);
    EXPECT_NE(x->j_objinspectees, nullptr);
    EXPECT_EQ(objectlist_getfirst(x->j_objinspectees), inner("obj"));
    // Every row is stored in its level's table under its name.
    EXPECT_EQ(jinspector_lookupattr(x, S("size"), 1)->a_objlevel, 1);
    EXPECT_EQ(jinspector_lookupattr(x, S("patching_rect"), 0)->a_objlevel, 0);
    EXPECT_EQ(jinspector_lookupattr(x, S("size"), 0), nullptr);
}

TEST_F(Inspector, ABoxThatIsItsOwnObjectHasBoxLevelRowsOnly) {
    t_jinspector *x = inspect({box("ui")});
    ASSERT_NE(x, nullptr);
    const std::vector<std::string> all = names(x);
    EXPECT_TRUE(level(all, "o:").empty());
    EXPECT_EQ(x->j_objinspectees, nullptr);
    for (const char *n : {"b:shade", "b:thickness", "b:ring", "b:patching_rect"}) EXPECT_TRUE(has(all, n)) << n;
    EXPECT_FALSE(has(all, "b:glow")); // invisible on it
}

TEST_F(Inspector, SeveralBoxesShareTheAttributesEveryLaterBoxHasAndShowsAndNoneMarksUnique) {
    // The first box's names, tested on the second: "glow" is invisible on
    // the first box only, "thickness" unique on the second, "ring" missing
    // there.
    t_jinspector *x = inspect({box("ui"), box("ui2")});
    ASSERT_NE(x, nullptr);
    const std::vector<std::string> all = names(x);
    EXPECT_TRUE(level(all, "o:").empty());
    EXPECT_TRUE(has(all, "b:shade"));
    EXPECT_TRUE(has(all, "b:glow"));
    EXPECT_FALSE(has(all, "b:thickness"));
    EXPECT_FALSE(has(all, "b:ring"));

    // An object box and a box of another class: the inner objects differ in
    // class, so there is no object level.
    t_jinspector *y = inspect({box("obj"), box("ui")});
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(level(names(y), "o:").empty());
    EXPECT_EQ(y->j_objinspectees, nullptr);
    EXPECT_TRUE(has(names(y), "b:patching_rect"));

    // Two object boxes holding one class: object-level rows for both.
    t_jinspector *z = inspect({box("obj"), box("obj2")});
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(has(names(z), "o:size"));
    EXPECT_EQ(objectlist_count(z->j_objinspectees), 2);
}

TEST_F(Inspector, CommonAttributeQueriesOfObjectLists) {
    struct Case {
        std::vector<const char *> ids;
        bool inner;
        const char *in, *out;
    } cases[] = {
        {{"ui"}, false, "shade", "glow"},          // one object: tested itself
        {{"ui", "ui2"}, false, "glow", "thickness"}, // several: the later ones tested
        {{"obj", "obj2"}, true, "size", "secret"},   // one class inside: its inspectable names
    };
    for (const Case &c : cases) {
        std::vector<t_object *> o;
        for (const char *id : c.ids) o.push_back(c.inner ? inner(id) : box(id));
        t_objectlist *l = objectlist_new(static_cast<t_atom_long>(o.size()), o.data());
        t_atom_long n = 0;
        t_symbol **v = nullptr;
        if (c.inner) objectlist_getcommonobjattributes(l, &n, &v);
        else objectlist_getcommonboxattributes(l, &n, &v);
        std::vector<t_symbol *> got(v, v + n);
        EXPECT_NE(std::find(got.begin(), got.end(), S(c.in)), got.end()) << c.in;
        EXPECT_EQ(std::find(got.begin(), got.end(), S(c.out)), got.end()) << c.out;
        if (v) sysmem_freeptr(v);
        object_free(l);
    }
    // Inner objects of different classes, or patchers, give none.
    t_object *mixed[] = {inner("obj"), inner("plus")};
    t_objectlist *l = objectlist_new(2, mixed);
    t_atom_long n = 5;
    t_symbol **v = nullptr;
    objectlist_getcommonobjattributes(l, &n, &v);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(v, nullptr);
    object_free(l);
    t_objectlist *pl = objectlist_new(1, &p);
    objectlist_getcommonobjattributes(pl, &n, &v);
    EXPECT_EQ(n, 0);
    object_free(pl);
}

// ---- Order. ----

TEST_F(Inspector, AttributeComparisonByCategoryOrderAndLabel) {
    t_object *o = inner("obj");
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"width", "size", -1},   // order 1 before 2
        {"size", "gap", -1},     // positive before 0
        {"gap", "depth", -1},    // 0 before -1
        {"depth", "deeper", -1}, // -1 before -2
        {"pair", "colour", -1},  // Behavior before Color
        {"gain", "count", -1},   // no category sorts as "zzz"
        {"mode", "file", 1},     // same category and order: by label
        {"size", "size", 0},
    };
    for (const Case &c : cases) {
        const int r = jinspector_compareattrs(o, S(c.a), S(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
}

TEST_F(Inspector, ToolColumnComparisonPutsObjectLevelFirstAndReversesWhollyWhenDescending) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    t_attreditor *osize = jinspector_lookupattr(x, S("size"), 1), *owidth = jinspector_lookupattr(x, S("width"), 1);
    t_attreditor *brect = jinspector_lookupattr(x, S("patching_rect"), 0);
    ASSERT_TRUE(osize && owidth && brect);
    jinspector_setsortrecord(nullptr);
    EXPECT_TRUE(attreditor_sort(owidth, osize));
    EXPECT_FALSE(attreditor_sort(osize, owidth));
    EXPECT_TRUE(attreditor_sort(osize, brect));
    EXPECT_FALSE(attreditor_sort(brect, osize));
    t_privatesortrec rec{nullptr, 0, nullptr, nullptr};
    jinspector_setsortrecord(&rec);
    EXPECT_FALSE(attreditor_sort(owidth, osize));
    EXPECT_TRUE(attreditor_sort(osize, owidth));
    EXPECT_TRUE(attreditor_sort(brect, osize));
    rec.p_fwd = 1;
    jinspector_setsortrecord(&rec);
    EXPECT_TRUE(attreditor_sort(osize, brect));
    jinspector_setsortrecord(nullptr);
}

// ---- Categories. ----

TEST_F(Inspector, AllShowsEveryRowButParameterSettingsOfObjectsInParameterModeOff) {
    thing("obj")->parameter_enable = 0;
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    // As built, before any choice, every inspectable attribute has a row.
    EXPECT_TRUE(has(names(x), "o:gain"));
    jinspector_selectcategory(x, S("All"));
    std::vector<std::string> all = names(x);
    EXPECT_FALSE(has(all, "o:gain"));
    EXPECT_TRUE(has(all, "o:parameter_enable"));
    EXPECT_TRUE(has(all, "o:size"));
    EXPECT_EQ(jinspector_lookupattr(x, S("gain"), 1)->a_shown, 0);
    // "All" asks the views to sort by the tool column.
    ASSERT_NE(view, nullptr);
    EXPECT_GE(view->count("sortcolumn"), 1u);

    thing("obj")->parameter_enable = 1;
    jinspector_selectcategory(x, S("All"));
    EXPECT_TRUE(has(names(x), "o:gain"));
    EXPECT_EQ(jinspector_lookupattr(x, S("gain"), 1)->a_shown, 1);
}

TEST_F(Inspector, ACategoryOrAClassNameTabShowsOnlyItsRows) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    object_method(x, S("selectcategory"), S("Behavior"));
    std::vector<std::string> shown = level(names(x), "o:");
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"o:dimmed", "o:file", "o:mode", "o:pair", "o:readonly"}));
    // Box attributes of that category stay; the others go.
    EXPECT_TRUE(has(names(x), "b:ignoreclick"));
    EXPECT_FALSE(has(names(x), "b:patching_rect"));
    EXPECT_GE(view->count("resort"), 1u);
    // The class name of the objects shows all their rows, the box's none
    // (its class is "newobj").
    jinspector_selectcategory(x, S("insptest_thing"));
    const std::vector<std::string> cls = names(x);
    EXPECT_TRUE(has(cls, "o:size"));
    EXPECT_TRUE(has(cls, "o:count"));
    EXPECT_TRUE(level(cls, "b:").empty());
    jinspector_selectcategory(x, S("newobj"));
    EXPECT_TRUE(level(names(x), "o:").empty());
    EXPECT_TRUE(has(names(x), "b:patching_rect"));
}

// ---- Value edits. ----

void edit(t_jinspector *x, t_attreditor *row, t_atom_long argc, t_atom *argv) {
    object_method(x, S("value_beginchange"), S("value"), row);
    object_method(x, S("value_setvalue"), S("value"), row, reinterpret_cast<void *>(static_cast<intptr_t>(argc)), argv);
    object_method(x, S("value_endchange"), S("value"), row);
}

TEST_F(Inspector, AnEditWithBoxTargetIsOneUndoStepOverEveryBox) {
    t_jinspector *x = inspect({box("obj"), box("obj2")}, [](t_dictionary *d) { dictionary_appendlong(d, S("boxtarget"), 1); });
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->boxtarget, 1);
    t_attreditor *fs = jinspector_lookupattr(x, S("fontsize"), 0);
    ASSERT_NE(fs, nullptr);
    const t_atom_long before = undo_steps();
    t_atom v;
    atom_setfloat(&v, 20.0);
    edit(x, fs, 1, &v);
    EXPECT_EQ(object_attr_getfloat(box("obj"), S("fontsize")), 20.0);
    EXPECT_EQ(object_attr_getfloat(box("obj2"), S("fontsize")), 20.0);
    EXPECT_EQ(undo_steps(), before + 1);
    EXPECT_EQ(x->j_inchange, 0);
    EXPECT_EQ(reinterpret_cast<t_jbox *>(box("obj"))->b_editactive, 0);
    undo();
    EXPECT_EQ(object_attr_getfloat(box("obj"), S("fontsize")), 12.0);
    EXPECT_EQ(object_attr_getfloat(box("obj2"), S("fontsize")), 12.0);

    // An object-level row changes the objects inside, still in one step.
    t_attreditor *size = jinspector_lookupattr(x, S("size"), 1);
    ASSERT_NE(size, nullptr);
    atom_setfloat(&v, 7.5);
    edit(x, size, 1, &v);
    EXPECT_EQ(thing("obj")->size, 7.5);
    EXPECT_EQ(thing("obj2")->size, 7.5);
    EXPECT_EQ(undo_steps(), before + 1);
    undo();
    EXPECT_EQ(thing("obj")->size, 5.0);

    // Objects that are not boxes have no patcher controller: the value is
    // still set, directly.
    t_jinspector *y = inspect({inner("obj")}, [](t_dictionary *d) { dictionary_appendlong(d, S("boxtarget"), 1); });
    ASSERT_NE(y, nullptr);
    atom_setfloat(&v, 9.0);
    edit(y, jinspector_lookupattr(y, S("width"), 0), 1, &v);
    EXPECT_EQ(thing("obj")->width, 9.0);
    EXPECT_EQ(y->j_inchange, 0);
}

TEST_F(Inspector, AnEditWithoutBoxTargetSetsEachObjectAndRemembersTheFirstValue) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    t_attreditor *width = jinspector_lookupattr(x, S("width"), 1);
    ASSERT_NE(width, nullptr);
    // A row of one object remembers its value from the start.
    ASSERT_EQ(width->a_valuecount, 1);
    EXPECT_EQ(atom_getfloat(width->a_value), 1.0);
    EXPECT_FALSE(attreditor_changed(width));
    const t_atom_long before = undo_steps();
    t_atom v;
    atom_setfloat(&v, 3.0);
    edit(x, width, 1, &v);
    EXPECT_EQ(thing("obj")->width, 3.0);
    EXPECT_EQ(undo_steps(), before); // set directly
    EXPECT_TRUE(attreditor_changed(width));
    EXPECT_EQ(atom_getfloat(width->a_value), 1.0);
    // The class default is known for "size" only.
    EXPECT_EQ(jinspector_lookupattr(x, S("size"), 1)->a_hasclassdefault, 1);
    EXPECT_EQ(width->a_hasclassdefault, 0);
    // An end without a begin does nothing.
    object_method(x, S("value_endchange"), S("value"), width);
    EXPECT_EQ(x->j_inchange, 0);
}

TEST_F(Inspector, ARowOfSeveralObjectsRemembersNoValue) {
    t_jinspector *x = inspect({box("obj"), box("obj2")});
    ASSERT_NE(x, nullptr);
    t_attreditor *width = jinspector_lookupattr(x, S("width"), 1);
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->a_valuecount, 0);
    t_atom v;
    atom_setfloat(&v, 3.0);
    edit(x, width, 1, &v);
    EXPECT_EQ(width->a_valuecount, 0);
    EXPECT_FALSE(attreditor_changed(width));
}

// ---- Notifications. ----

TEST_F(Inspector, MakingAnAttributeInvisibleDropsItsRowAndVisibleAgainAddsItAtTheEnd) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(has(names(x), "o:size"));
    object_attr_setinvisible(inner("obj"), S("size"), 1);
    EXPECT_FALSE(has(names(x), "o:size"));
    EXPECT_EQ(jinspector_lookupattr(x, S("size"), 1), nullptr);
    object_attr_setinvisible(inner("obj"), S("size"), 0);
    const std::vector<std::string> all = names(x);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "o:size");
    ASSERT_NE(jinspector_lookupattr(x, S("size"), 1), nullptr);
    // A box-level attribute of the box.
    object_attr_setinvisible(box("obj"), S("patching_rect"), 1);
    EXPECT_FALSE(has(names(x), "b:patching_rect"));
}

TEST_F(Inspector, DisablingAnAttributeDisablesItsRow) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    t_attreditor *w = jinspector_lookupattr(x, S("width"), 1);
    view->notes.clear();
    object_attr_setdisabled(inner("obj"), S("width"), 1);
    ASSERT_EQ(view->count("rowenabled"), 1u);
    for (const tvtest::Note &n : view->notes)
        if (n.msg == "rowenabled") {
            EXPECT_EQ(n.desc.row, jdataview_row2id(x->j_dv, w));
            EXPECT_EQ(n.desc.value, 0);
        }
}

TEST_F(Inspector, FreeingOneOfTwoBoxesEmptiesTheViewButKeepsTheRows) {
    t_jinspector *x = inspect({box("obj"), box("ui")});
    ASSERT_NE(x, nullptr);
    ASSERT_GT(jdataview_getnumrows(x->j_dv), 0);
    const t_atom_long stored = hashtab_getsize(x->j_boxrows);
    t_object *gone = box("ui");
    jpatcher_deleteobj(p, gone);
    EXPECT_EQ(jdataview_getnumrows(x->j_dv), 0);
    EXPECT_EQ(hashtab_getsize(x->j_boxrows), stored);
    EXPECT_EQ(objectlist_count(x->j_inspectees), 1);
    EXPECT_EQ(objectlist_getfirst(x->j_inspectees), box("obj"));
    // The rows are marked out of the table, so a category choice shows them
    // again.
    jinspector_selectcategory(x, S("All"));
    EXPECT_TRUE(has(names(x), "b:patching_rect"));
}

TEST_F(Inspector, MessagesFromObjectsThatAreNotInspectedAreIgnored) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    const t_atom_long n = jdataview_getnumrows(x->j_dv);
    object_method(x, S("notify"), S("x"), S("free"), box("ui"), nullptr);
    EXPECT_EQ(jdataview_getnumrows(x->j_dv), n);
    EXPECT_EQ(jinspector_isclient(x, box("ui"), nullptr), 0);
    t_atom_long lv = -1;
    EXPECT_EQ(jinspector_isclient(x, inner("obj"), &lv), 1);
    EXPECT_EQ(lv, 1);
    EXPECT_EQ(jinspector_isclient(x, box("obj"), &lv), 1);
    EXPECT_EQ(lv, 0);
}

// ---- Construction. ----

TEST_F(Inspector, NoBoxWithoutInspecteesAndAnEmptyListGivesAnEmptyTable) {
    {
        PostCapture cap; // the patcher reports the box it could not make
        EXPECT_EQ(inspect({box("obj")}, nullptr, false), nullptr);
    }
    t_jinspector *x = inspect({});
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(jdataview_getnumrows(x->j_dv), 0);
    // The font queries leave their answers alone when nothing is inspected.
    float size = -1;
    t_symbol *name = S("unchanged");
    char face = 9;
    object_method(x, S("clientfontsize"), &size);
    object_method(x, S("clientfontname"), &name);
    object_method(x, S("clientfontface"), &face);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(name, S("unchanged"));
    EXPECT_EQ(face, 9);
    // With an object they read its font.
    t_jinspector *y = inspect({box("obj")});
    object_method(y, S("clientfontsize"), &size);
    EXPECT_EQ(size, 12.0f);
}

TEST_F(Inspector, InspecteesAreKeptAsWholeObjectPointers) {
    t_jinspector *x = inspect({box("obj"), box("ui")});
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(objectlist_count(x->j_inspectees), 2);
    EXPECT_EQ(x->j_inspectees->objects[0], box("obj"));
    EXPECT_EQ(x->j_inspectees->objects[1], box("ui"));
    // Setting it again replaces the list; atoms that are not objects are
    // left out.
    t_atom av[3];
    atom_setobj(av, box("ui2"));
    atom_setlong(av + 1, static_cast<t_atom_long>(reinterpret_cast<intptr_t>(box("obj"))));
    atom_setsym(av + 2, S("ui"));
    object_attr_setvalueof(x, S("inspectees"), 3, av);
    ASSERT_EQ(objectlist_count(x->j_inspectees), 1);
    EXPECT_EQ(x->j_inspectees->objects[0], box("ui2"));
}

TEST_F(Inspector, TheTableHasFourColumnsShownAsTheSwitchesSay) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(jdataview_getnumcolumns(x->j_dv), 4);
    const char *order[] = {"tool", "attrname", "name", "value"};
    for (t_atom_long i = 0; i < 4; i++) EXPECT_EQ(jcolumn_getname(jdataview_id2column(x->j_dv, jdataview_colname2id(x->j_dv, S(order[i])))), S(order[i]));
    t_jcolumn *tool = jdataview_getnamedcolumn(x->j_dv, S("tool"));
    t_jcolumn *attrname = jdataview_getnamedcolumn(x->j_dv, S("attrname"));
    t_jcolumn *name = jdataview_getnamedcolumn(x->j_dv, S("name"));
    t_jcolumn *value = jdataview_getnamedcolumn(x->j_dv, S("value"));
    EXPECT_EQ(jcolumn_getwidth(tool), 21);
    EXPECT_EQ(jcolumn_getcustomsort(tool), S("tool_sort"));
    EXPECT_EQ(jcolumn_getvisible(tool), 1);
    EXPECT_EQ(jcolumn_getvisible(attrname), 0);
    EXPECT_EQ(jcolumn_getlabel(name), S("Setting"));
    EXPECT_EQ(jcolumn_getwidth(name), 160);
    EXPECT_EQ(jcolumn_getbeginchangemsg(value), S("value_beginchange"));
    EXPECT_EQ(jdataview_getsearchcolumn(x->j_dv), name);
    EXPECT_EQ(jdataview_getreturnkeycolumn(x->j_dv), value);
    EXPECT_EQ(jinspector_attrnamesvisible(x), 0);
    jinspector_showattrnames(x, 1);
    EXPECT_EQ(jinspector_attrnamesvisible(x), 1);
    EXPECT_EQ(jcolumn_getwidth(attrname), 120);

    // The switches of the box dictionary reach the table.
    t_jinspector *y = inspect({box("obj")}, [](t_dictionary *d) {
        dictionary_appendlong(d, S("attrvisible"), 1);
        dictionary_appendfloat(d, S("name_width"), 210.7);
        dictionary_appendlong(d, S("top_inset"), 3);
        dictionary_appendlong(d, S("bottom_inset"), 5);
    });
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(y->j_dv, S("attrname"))), 1);
    EXPECT_EQ(jcolumn_getwidth(jdataview_getnamedcolumn(y->j_dv, S("name"))), 210);
    t_atom_long top = 0, bottom = 0;
    jdataview_getrowinset(y->j_dv, &top, &bottom);
    EXPECT_EQ(top, 3);
    EXPECT_EQ(bottom, 5);
}

} // namespace

namespace {

using insptest::S;

class InspectorMore : public insptest::Fixture {};

// A window stand-in told of direct value changes.
struct Owner {
    t_object ob;
    std::vector<t_symbol *> *heard;
};
void *owner_change(Owner *o, t_symbol *name) {
    o->heard->push_back(name);
    return nullptr;
}
t_class *owner_class() {
    static t_class *c = [] {
        t_class *k = class_new("insptest_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(k, as_method(owner_change), "inspectorchange", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

TEST_F(InspectorMore, ADirectChangeTellsTheOwnerAndAPatcherEditIsOneUndoStep) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    auto *o = static_cast<Owner *>(object_alloc(owner_class()));
    std::vector<t_symbol *> heard;
    o->heard = &heard;
    x->j_owner = &o->ob;
    t_atom v;
    atom_setfloat(&v, 4.0);
    edit(x, jinspector_lookupattr(x, S("width"), 1), 1, &v);
    EXPECT_EQ(heard, std::vector<t_symbol *>{S("width")});
    x->j_owner = nullptr;
    object_free(o);

    // A patcher's attributes change through its controller, in one step.
    t_jinspector *y = inspect({p});
    ASSERT_NE(y, nullptr);
    t_attreditor *bg = jinspector_lookupattr(y, S("bgcolor"), 0);
    ASSERT_NE(bg, nullptr);
    const t_atom_long before = undo_steps();
    t_atom c[4];
    for (t_atom &a : c) atom_setfloat(&a, 0.25);
    edit(y, bg, 4, c);
    EXPECT_EQ(undo_steps(), before + 1);
    double got[4] = {0, 0, 0, 0};
    object_attr_getdouble_array(p, S("bgcolor"), 4, got);
    EXPECT_EQ(got[0], 0.25);
}

TEST_F(InspectorMore, AChangedValueRedrawsItsCellAndAFontChangeReachesTheTable) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    for (int i = 0; i < 5; i++) sched_dequeue();
    view->notes.clear();
    t_attreditor *w = jinspector_lookupattr(x, S("width"), 1);
    object_attr_setfloat(inner("obj"), S("width"), 2.0);
    for (int i = 0; i < 5; i++) sched_dequeue();
    bool redrawn = false;
    for (const tvtest::Note &n : view->notes)
        if (n.msg == "1cellchanged" && n.desc.row == jdataview_row2id(x->j_dv, w) &&
            n.desc.column == jdataview_colname2id(x->j_dv, S("value")))
            redrawn = true;
    EXPECT_TRUE(redrawn);

    object_attr_setfloat(x, S("fontsize"), 14.0);
    EXPECT_EQ(jdataview_getfontsize(x->j_dv), 14.0);
    object_attr_setsym(x, S("fontname"), S("Courier"));
    EXPECT_EQ(jdataview_getfontname(x->j_dv), S("Courier"));
}

TEST_F(InspectorMore, RowsAddedAndDeletedByAWindow) {
    t_jinspector *x = inspect({box("ui")});
    ASSERT_NE(x, nullptr);
    object_method(x, S("attr_deleted"), S("shade"));
    EXPECT_FALSE(has(names(x), "b:shade"));
    EXPECT_EQ(jinspector_lookupattr(x, S("shade"), 0), nullptr);
    object_method(x, S("attr_deleted"), S("nothing_here")); // no such row: nothing
    object_method(x, S("attr_added"), S("shade"));
    ASSERT_FALSE(names(x).empty());
    EXPECT_EQ(names(x).back(), "b:shade");
    // Announced twice: one row in the view, the table's.
    object_method(x, S("attr_added"), S("shade"));
    std::vector<std::string> all = names(x);
    EXPECT_EQ(std::count(all.begin(), all.end(), "b:shade"), 1);
    EXPECT_EQ(jdataview_row2id(x->j_dv, jinspector_lookupattr(x, S("shade"), 0)), jdataview_getnumrows(x->j_dv) - 1);
}

TEST_F(InspectorMore, TheSelectedRowAndTheFontTarget) {
    t_jinspector *x = inspect({box("obj"), box("obj2")});
    ASSERT_NE(x, nullptr);
    t_attreditor *got = nullptr;
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("getselected"), &got)), -1);
    t_attreditor *w = jinspector_lookupattr(x, S("width"), 1);
    view->selection = {w};
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("getselected"), &got)), 0);
    EXPECT_EQ(got, w);

    t_atom_long count = 0;
    t_atom *atoms = nullptr;
    t_object *fontview = reinterpret_cast<t_object *>(1);
    object_method(x, S("getfonttarget"), &count, &atoms, &fontview);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(atom_getobj(atoms), box("obj"));
    EXPECT_EQ(atom_getobj(atoms + 1), box("obj2"));
    EXPECT_EQ(fontview, nullptr); // no controller
    sysmem_freeptr(atoms);
}

} // namespace

namespace {

class InspectorWalk : public insptest::Fixture {};

TEST_F(InspectorWalk, RowsComingBackAreAppendedInToolOrderOrLevelByLevelUnderASortColumn) {
    jinspector_setsortrecord(nullptr);
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    jinspector_selectcategory(x, S("Behavior"));
    const size_t kept = names(x).size();
    jinspector_selectcategory(x, S("All"));
    std::vector<std::string> all = names(x);
    ASSERT_GT(all.size(), kept);
    const std::vector<std::string> back(all.begin() + static_cast<long>(kept), all.end());
    // Without a sort column both levels are walked together in tool order:
    // object level first, each by category, order and label.
    const std::vector<std::string> obj = {"o:width", "o:size",  "o:gap",   "o:depth",            "o:deeper",
                                          "o:colour", "o:gain", "o:parameter_enable", "o:count", "o:_internal"};
    ASSERT_GE(back.size(), obj.size());
    EXPECT_EQ(std::vector<std::string>(back.begin(), back.begin() + static_cast<long>(obj.size())), obj);
    EXPECT_TRUE(level(std::vector<std::string>(back.begin() + static_cast<long>(obj.size()), back.end()), "o:").empty());

    // Under a sort column the box level is walked first.
    view->sortid = jdataview_colname2id(x->j_dv, S("name"));
    jinspector_selectcategory(x, S("Behavior"));
    const size_t kept2 = names(x).size();
    jinspector_selectcategory(x, S("All"));
    all = names(x);
    ASSERT_GT(all.size(), kept2);
    EXPECT_EQ(all[kept2].compare(0, 2, "b:"), 0) << all[kept2];
    EXPECT_EQ(all.back().compare(0, 2, "o:"), 0) << all.back();
}

} // namespace

namespace {

class InspectorLife : public insptest::Fixture {};

TEST_F(InspectorLife, FreeingTheInspectorLeavesTheInspectedObjectsAlone) {
    t_jinspector *x = inspect({box("obj"), box("obj2")});
    ASSERT_NE(x, nullptr);
    jpatcher_deleteobj(wp, &x->j_box.b_ob);
    ASSERT_NE(box("obj"), nullptr);
    ASSERT_NE(box("obj2"), nullptr);
    // They still work, and notify no freed inspector.
    object_attr_setfloat(inner("obj"), S("width"), 6.0);
    EXPECT_EQ(thing("obj")->width, 6.0);
    object_attr_setinvisible(inner("obj"), S("width"), 1);
    EXPECT_EQ(object_attr_inspectable(inner("obj"), S("width")), 0);
}

} // namespace

namespace {

// Time moves only when the test says so.
class InspectorTimed : public insptest::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        systimer_stop();
        schedtest::drain();
        schedtest::poll_at(1000);
    }
    void TearDown() override {
        schedtest::drain();
        systimer_start();
        Fixture::TearDown();
    }
};

TEST_F(InspectorTimed, EditAttrOpensTheValueCellOfTheNamedRowOnItsLevel) {
    t_jinspector *x = inspect({box("obj")});
    ASSERT_NE(x, nullptr);
    sched_dequeue();
    view->notes.clear();
    object_method(x, S("editattr"), S("width"), reinterpret_cast<void *>(0)); // object level
    object_method(x, S("editattr"), S("width"), reinterpret_cast<void *>(1)); // no such box-level row
    schedtest::poll_at(1300);
    sched_dequeue();
    ASSERT_EQ(view->count("editcell"), 1u);
    for (const tvtest::Note &n : view->notes)
        if (n.msg == "editcell") {
            EXPECT_EQ(n.desc.row, jdataview_row2id(x->j_dv, jinspector_lookupattr(x, S("width"), 1)));
            EXPECT_EQ(n.desc.column, jdataview_colname2id(x->j_dv, S("value")));
        }
}

} // namespace
