// The inspector's tool column: its cell component, the tool menu and when
// each item is enabled, the value actions (revert, class default, frozen
// value, named default) each as one value edit and one undo step, freezing,
// the mark drawn per row on an image, and the instance attributes added,
// renamed and removed.  Every case on inspectors made from box dictionaries
// in the shared fixture, driven through the messages the table view sends.
#include "inspector_test_support.h"

#include "support/holder_window.h"

#include "zam/zam_defaults.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_patcherview.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using insptest::S;

// A plug-in object of this file's own: "level" has a named default (0.25),
// "steps" may not be frozen.  Held by object boxes added to the fixture's
// patcher.
struct Tooly {
    // The header has to be the first member, because the same pointer is used as a Tooly here and
    // as a plain object by the attribute and freeze calls.
    t_object ob;
    // No code here reads this member. tooly_class passes its offset to class_obexoffset_set, so
    // the member must stay even though it looks idle.
    void *obex;
    double level;
    t_atom_long steps;
};

// Returns a reference so that tooly_class can fill the slot and tooly_new can read it through the
// same function. Null means that the class has not been registered yet.
t_class *&tooly_slot() {
    static t_class *c = nullptr;
    return c;
}

// Sets the starting values before attr_args_process, so that attributes typed into the box text
// can still override them. The starting level of 0.25 equals the named default given in
// tooly_class, so a box made from the bare class name begins without a deviation.
void *tooly_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Tooly *>(object_alloc(tooly_slot()));
    if (!x) return nullptr;
    x->level = 0.25;
    x->steps = 3;
    attr_args_process(x, static_cast<short>(argc), argv);
    return x;
}

// SetUp calls this before each test, but a class may be registered only once per process; the
// filled slot turns the later calls into no-ops.
void tooly_class() {
    if (tooly_slot()) return;
    t_class *c = class_new("insptools_tooly", as_method(tooly_new), nullptr, sizeof(Tooly), nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(Tooly, obex));
    // The attribute reads and writes the struct member at this offset. A test can therefore assign
    // tooly(b)->level directly and the inspector finds the new value, with no edit and no undo
    // step in between.
    class_addattr(c, attr_offset_new("level", S("float64"), 0, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(Tooly, level))));
    class_attr_addattr_parse(c, "level", "label", S("symbol"), 0, "Level");
    // The default is given as text and parsed as a float64. 0.25 is exact in binary, so comparing
    // it for equality with a level of 0.25 involves no rounding.
    class_attr_addattr_parse(c, "level", "defaultname", S("float64"), 0, "0.25");
    class_addattr(c, attr_offset_new("steps", S("long"), 0, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(Tooly, steps))));
    class_attr_addattr_parse(c, "steps", "label", S("symbol"), 0, "Steps");
    // With this flag the Freeze item stays disabled for "steps" even in an inspector made with
    // "objtype".
    class_attr_addattr_parse(c, "steps", "nofreeze", S("long"), 0, "1");
    class_register(S("box"), c);
    tooly_slot() = c;
}

// The names of the tool menu's items and their enabled flags.
struct Menu {
    std::vector<std::string> items;
    // Stays empty when the call returns no flag array, which is how a row without tools differs
    // from a row whose items are all disabled.
    std::vector<int> enabled;
    bool flags = false;
};

class Tools : public insptest::Fixture {
protected:
    void SetUp() override {
        insptest::Fixture::SetUp();
        // Done after the shared set-up and before the test body, since tooly_box finds the class
        // by its name.
        tooly_class();
    }
    void TearDown() override {
        // The order matters: the context goes before the surface it draws on, the view before the
        // patcher it shows, and all of them before the shared fixture is taken down. The four
        // pointers are null unless the test called paint_count.
        if (g) jgraphics_destroy(g);
        if (surface) jgraphics_surface_destroy(surface);
        if (realview) object_free(realview);
        if (paintp) object_free(paintp);
        insptest::Fixture::TearDown();
    }

    t_object *tooly_box() {
        t_object *b = newobject_fromboxtext(p, "insptools_tooly");
        // ASSERT_NE works only in functions that return void, so a failed creation is reported
        // here while the function still returns its result.
        EXPECT_NE(b, nullptr);
        return b;
    }
    // Gives the object inside the box. Writing to it directly changes a value behind the
    // inspector's back, which is how the tests create deviations without recording an undo step.
    static Tooly *tooly(t_object *box) { return reinterpret_cast<Tooly *>(jbox_get_object(box)); }

    // An inspector whose edits are undoable ("boxtarget"), optionally with
    // "objtype" set as the shared window sets it.
    t_jinspector *inspect_boxes(const std::vector<t_object *> &boxes, bool objtype = false) {
        // The callback fills in the dictionary the inspector is made from. A test that needs the
        // other "objtype" setting makes a new inspector instead of changing an existing one.
        return inspect(boxes, [objtype](t_dictionary *d) {
            dictionary_appendlong(d, S("boxtarget"), 1);
            if (objtype) dictionary_appendlong(d, S("objtype"), 1);
        });
    }

    static Menu menu(t_jinspector *x, t_attreditor *row, t_atom_long capacity = 16) {
        Menu m;
        std::vector<t_atom> atoms(static_cast<size_t>(capacity));
        // The count goes in as the room in the atom array and comes back as the number of items
        // written. With a capacity of 3, a menu of seven items comes back as its first three.
        t_atom_long count = capacity;
        char *enabled = nullptr;
        jdataview_getcellmenu(x->j_dv, S("tool"), row, &count, atoms.data(), &enabled);
        for (t_atom_long i = 0; i < count; i++) m.items.push_back(atom_getsym(&atoms[static_cast<size_t>(i)])->s_name);
        m.flags = enabled != nullptr;
        // The flag array is allocated by the call and belongs to the caller, so it is copied and
        // freed here. It is read only up to the returned count.
        if (enabled) {
            for (t_atom_long i = 0; i < count; i++) m.enabled.push_back(enabled[i]);
            sysmem_freeptr(enabled);
        }
        return m;
    }
    // The item numbers are positions in the menu: 0 revert, 1 class default, 2 frozen value, 3
    // named default, 4 separator, 5 freeze, 6 unfreeze. The result is -1 when the row has no flag
    // at that position, so a missing menu matches neither an expected 0 nor an expected 1.
    static int on(t_jinspector *x, t_attreditor *row, int item) {
        Menu m = menu(x, row);
        return item < static_cast<int>(m.enabled.size()) ? m.enabled[static_cast<size_t>(item)] : -1;
    }
    // The tool menu's choice, as the menu component sends it.
    static void choose(t_jinspector *x, t_attreditor *row, t_atom_long item) {
        t_atom a;
        atom_setlong(&a, item);
        jdataview_setcellvalue(x->j_dv, S("tool"), row, 1, &a);
    }
    // A user's edit of the row's value: begin, set, end, as the cell editor
    // sends them.
    static void edit(t_jinspector *x, t_attreditor *row, double v) {
        t_atom a;
        atom_setfloat(&a, v);
        object_method(x, S("value_beginchange"), S("value"), row);
        // The number of atoms is passed as a pointer-sized integer because object_method takes its
        // arguments untyped. The begin and end messages around it make the change one edit, and so
        // one undo step.
        object_method(x, S("value_setvalue"), S("value"), row, reinterpret_cast<void *>(static_cast<t_ptr_int>(1)), &a);
        object_method(x, S("value_endchange"), S("value"), row);
    }
    // Sends a new name the way the name column does. Nothing is returned, so whether the rename
    // was accepted has to be read from the row's a_name afterwards.
    static void rename(t_jinspector *x, t_attreditor *row, const char *name) {
        t_atom a;
        atom_setsym(&a, S(name));
        jdataview_setcellvalue(x->j_dv, S("name"), row, 1, &a);
    }

    // The mark of a row drawn into a fresh 21 x 18 image; the number of
    // pixels of exactly the colour c (within one step per channel).
    int paint_count(t_jinspector *x, t_attreditor *row, const t_jrgba &c) {
        // The view and its patcher are made on the first call and kept for the later paints of the
        // same test; only the surface and its context are new each time, so one paint's pixels
        // never count towards the next.
        if (!realview) {
            // A view of an empty patcher of its own, whose drawing context
            // the paint uses.
            juce::MessageManager::getInstance();
            // The window is set up under its name first, because the view is then created with
            // that same name as its second argument.
            zamtest::setup_holder_window("insptoolswind");
            paintp = treetest::load_text(treetest::file_json(
                "{ \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 100.0, 100.0 ], \"boxes\" : [ ], \"lines\" : [ ] }"));
            t_atom av[2];
            atom_setobj(av, paintp);
            atom_setsym(av + 1, S("insptoolswind"));
            realview = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 2, av));
        }
        // The context of the previous paint is destroyed before its surface, as in TearDown.
        if (g) jgraphics_destroy(g);
        if (surface) jgraphics_surface_destroy(surface);
        surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 21, 18);
        g = jgraphics_create(surface);
        // The paint draws into the context the view holds, so ours is lent to the view for this
        // one call. It is taken back right afterwards, because the next paint destroys it and the
        // view must not keep a stale pointer.
        patcherview_set_jgraphics(realview, g);
        jdataview_getcustompaint(x->j_dv, realview, S("tool"), row, 21, 18, 0);
        patcherview_set_jgraphics(realview, nullptr);
        int n = 0;
        for (int yy = 0; yy < 18; yy++)
            for (int xx = 0; xx < 21; xx++) {
                t_jrgba px{};
                jgraphics_image_surface_get_pixel(surface, xx, yy, &px);
                // Channels are stored in 8 bits, so a colour can come back slightly shifted: 0.5
                // is 127.5 / 255 and has to be stored as 127 or 128. The alpha test leaves out the
                // blended pixels at the edge of the mark.
                if (std::fabs(px.red - c.red) < 1.5 / 255 && std::fabs(px.green - c.green) < 1.5 / 255 &&
                    std::fabs(px.blue - c.blue) < 1.5 / 255 && px.alpha > 0.99)
                    n++;
            }
        return n;
    }

    // Pixels of the last paint that are nearly white (the "@").
    int light_count() {
        // Reads the surface left by the latest paint_count, so the order of calls in a test
        // decides which row is examined. Without an earlier paint there is no surface and the
        // result is 0.
        int n = 0;
        for (int yy = 0; surface && yy < 18; yy++)
            for (int xx = 0; xx < 21; xx++) {
                t_jrgba px{};
                jgraphics_image_surface_get_pixel(surface, xx, yy, &px);
                // The comparison adds 1 or 0. Plain blue pixels do not count, since their red is
                // 100 / 255, about 0.39, and their green about 0.59.
                n += px.red > 0.9 && px.green > 0.9 && px.blue > 0.9;
            }
        return n;
    }

    t_object *paintp = nullptr, *realview = nullptr;
    // These two belong to the latest paint. They outlive paint_count so that light_count can look
    // at the same picture, and they are released by the next paint or by TearDown.
    t_jsurface *surface = nullptr;
    t_jgraphics *g = nullptr;
};

// Expected for a row that deviates from its named default or has none.
const t_jrgba kBlue{100 / 255., 150 / 255., 1, 1};
// Expected when the value equals the named default on every inspected object.
const t_jrgba kOlive{147 / 255., 151 / 255., 64 / 255., 1};
// Expected for an attribute that cannot be set. At 150 per channel it lies more than 20 steps from
// the grey below, far outside the tolerance of paint_count, so the two greys cannot be confused.
const t_jrgba kLocked{150 / 255., 150 / 255., 150 / 255., 1};
const t_jrgba kParam{0.5, 0.5, 0.5, 1};

// ---- The column's component and menu. ----

TEST_F(Tools, ToolCellIsAMenuOfSevenItemsChosenByIndex) {
    t_jinspector *x = inspect_boxes({box("obj")});
    ASSERT_NE(x, nullptr);
    t_attreditor *row = jinspector_lookupattr(x, S("size"), 1);
    ASSERT_NE(row, nullptr);
    // Both start at -1 so that a call which leaves them untouched fails the checks below.
    t_atom_long kind = -1, options = -1;
    jdataview_getcellcomponent(x->j_dv, S("tool"), row, &kind, &options);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(options, 13);
    Menu m = menu(x, row);
    EXPECT_EQ(m.items, (std::vector<std::string>{"Revert Value", "Set to Default Value", "Set to Frozen Value",
                                                  "Set to Named Default Value", "-", "Freeze Attribute",
                                                  "Unfreeze Attribute"}));
    ASSERT_TRUE(m.flags);
    // Nothing changed yet: only the class default (size has one) is offered;
    // the separator never is.
    EXPECT_EQ(m.enabled, (std::vector<int>{0, 1, 0, 0, 0, 0, 0}));
    // A caller with room for three items gets three.
    EXPECT_EQ(menu(x, row, 3).items.size(), 3u);
}

TEST_F(Tools, ParameterAndReadOnlyAttributesHaveNoTools) {
    // Made with "objtype", so a missing Freeze item cannot be put down to that setting.
    t_jinspector *x = inspect_boxes({box("obj")}, true);
    ASSERT_NE(x, nullptr);
    t_attreditor *gain = jinspector_lookupattr(x, S("gain"), 1);
    ASSERT_NE(gain, nullptr);
    Menu m = menu(x, gain);
    EXPECT_TRUE(m.items.empty());
    EXPECT_FALSE(m.flags);
    t_attreditor *ro = jinspector_lookupattr(x, S("readonly"), 1);
    ASSERT_NE(ro, nullptr);
    // Freezing first and changing the value afterwards creates the state in which a settable
    // attribute would be offered both Unfreeze and its frozen value. The read-only row still lists
    // all seven items, with every one disabled, whereas the parameter row above has no menu.
    object_attr_freeze(thing("obj"), S("readonly"), 1);
    thing("obj")->readonly = 9;
    EXPECT_EQ(menu(x, ro).enabled, (std::vector<int>(7, 0)));
}

TEST_F(Tools, RevertIsOfferedOnlyForAOneObjectRowWhoseValueChanged) {
    t_jinspector *two = inspect_boxes({box("obj"), box("obj2")});
    ASSERT_NE(two, nullptr);
    t_attreditor *both = jinspector_lookupattr(two, S("width"), 1);
    ASSERT_NE(both, nullptr);
    edit(two, both, 7);
    // Shows that the edit did take effect, so the disabled Revert below is not just a row whose
    // value never changed.
    EXPECT_EQ(thing("obj2")->width, 7);
    // Made for two boxes, the row remembers no value.
    EXPECT_EQ(on(two, both, 0), 0);

    t_jinspector *one = inspect_boxes({box("obj")});
    t_attreditor *row = jinspector_lookupattr(one, S("width"), 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(on(one, row, 0), 0);
    edit(one, row, 3.5);
    EXPECT_EQ(on(one, row, 0), 1);
}

TEST_F(Tools, FreezeIsOfferedWithObjtypeAndNeverForNofreeze) {
    t_object *b = tooly_box();
    // The cases differ in one thing at a time: the first two show that "objtype" switches freezing
    // on, and the last shows that "nofreeze" overrules it.
    struct Case {
        bool objtype;
        const char *attr;
        int freeze;
    } cases[] = {
        {false, "level", 0},
        {true, "level", 1},
        {true, "steps", 0},
    };
    for (const Case &c : cases) {
        t_jinspector *x = inspect_boxes({b}, c.objtype);
        ASSERT_NE(x, nullptr);
        t_attreditor *row = jinspector_lookupattr(x, S(c.attr), 1);
        ASSERT_NE(row, nullptr) << c.attr;
        EXPECT_EQ(on(x, row, 5), c.freeze) << c.attr << " objtype " << c.objtype;
    }
}

TEST_F(Tools, FreezingOffersUnfreezeAndTheFrozenValueOnceItDeviates) {
    t_jinspector *x = inspect_boxes({box("obj"), box("obj2")}, true);
    t_attreditor *row = jinspector_lookupattr(x, S("width"), 1);
    ASSERT_NE(row, nullptr);
    // Chosen once for a row that covers two objects, so both must end up frozen.
    choose(x, row, 5);
    EXPECT_TRUE(object_attr_frozen(inner("obj"), S("width")));
    EXPECT_TRUE(object_attr_frozen(inner("obj2"), S("width")));
    EXPECT_EQ(on(x, row, 6), 1);
    EXPECT_EQ(on(x, row, 2), 0); // frozen at the current value
    // Written straight into one of the two objects. A single deviating object is enough to offer
    // the frozen value for the whole row.
    thing("obj2")->width = 4;
    EXPECT_EQ(on(x, row, 2), 1);
    choose(x, row, 6);
    EXPECT_FALSE(object_attr_frozen(inner("obj"), S("width")));
    EXPECT_FALSE(object_attr_frozen(inner("obj2"), S("width")));
    EXPECT_EQ(on(x, row, 6), 0);
    // The value of 4 is still there, but unfreezing has dropped the frozen value, so there is
    // nothing left to return to.
    EXPECT_EQ(on(x, row, 2), 0);
}

// ---- The value actions. ----

TEST_F(Tools, RevertRestoresTheValueOfTheRowsMakingInOneUndoStep) {
    // Set before the inspector exists, because the row remembers the value it finds when it is
    // made. The width then goes from 2 to 9 by the edit and back to 2 by the revert.
    thing("obj")->width = 2;
    t_jinspector *x = inspect_boxes({box("obj")});
    t_attreditor *row = jinspector_lookupattr(x, S("width"), 1);
    ASSERT_NE(row, nullptr);
    edit(x, row, 9);
    ASSERT_EQ(thing("obj")->width, 9);
    // Counted after the edit, so the single extra step below is the revert's own. Undoing it gives
    // 9, the edited value, and not 2.
    const t_atom_long steps = undo_steps();
    choose(x, row, 0);
    EXPECT_EQ(thing("obj")->width, 2);
    EXPECT_EQ(undo_steps(), steps + 1);
    EXPECT_EQ(on(x, row, 0), 0);
    undo();
    EXPECT_EQ(thing("obj")->width, 9);
}

TEST_F(Tools, RevertOfARowWithoutARememberedValueChangesNothing) {
    t_jinspector *x = inspect_boxes({box("obj"), box("obj2")});
    t_attreditor *row = jinspector_lookupattr(x, S("width"), 1);
    ASSERT_NE(row, nullptr);
    // Two different values, so that writing either object's value to both would show up.
    thing("obj")->width = 3;
    thing("obj2")->width = 4;
    const t_atom_long steps = undo_steps();
    choose(x, row, 0);
    EXPECT_EQ(thing("obj")->width, 3);
    EXPECT_EQ(thing("obj2")->width, 4);
    EXPECT_EQ(undo_steps(), steps);
    // No edit may be left open: a begin without its end would pull later changes into the same
    // undo step.
    EXPECT_EQ(x->j_inchange, 0);
    // One box, but the attribute had no value when its row was made: the
    // value it has now is not taken for the remembered one.
    t_jinspector *y = inspect_boxes({box("ui")});
    t_attreditor *added = jinspector_tool_addinstance(y);
    ASSERT_NE(added, nullptr);
    t_atom v;
    atom_setlong(&v, 12);
    // Set on the box itself, after the row was made. Revert must leave this 12 alone and add no
    // undo step.
    object_attr_setvalueof(box("ui"), S("untitled_attr_1"), 1, &v);
    choose(y, added, 0);
    EXPECT_EQ(undo_steps(), steps);
    EXPECT_EQ(object_attr_getlong(box("ui"), S("untitled_attr_1")), 12);
}

TEST_F(Tools, DefaultSetsTheClassPrototypesValue) {
    // 11 differs from the prototype's 5, so the choice has something to change and must leave an
    // undo step.
    thing("obj")->size = 11;
    t_jinspector *x = inspect_boxes({box("obj")});
    t_attreditor *row = jinspector_lookupattr(x, S("size"), 1);
    ASSERT_NE(row, nullptr);
    const t_atom_long steps = undo_steps();
    choose(x, row, 1);
    EXPECT_EQ(thing("obj")->size, 5);
    EXPECT_EQ(undo_steps(), steps + 1);
    // An attribute without a class default: the edit opens and closes and
    // leaves no undo step.
    t_attreditor *width = jinspector_lookupattr(x, S("width"), 1);
    ASSERT_NE(width, nullptr);
    thing("obj")->width = 3;
    choose(x, width, 1);
    EXPECT_EQ(thing("obj")->width, 3);
    // Still one more than at the start: that step came from "size", and the choice on "width"
    // added none.
    EXPECT_EQ(undo_steps(), steps + 1);
    EXPECT_EQ(x->j_inchange, 0);
}

TEST_F(Tools, FrozenValueOfTheSecondOfThreeSetsAllThree) {
    t_object *a = tooly_box(), *b = tooly_box(), *c = tooly_box();
    // The order makes the deviation: the level is frozen while it is 0.75 and then lowered to 0.5,
    // so the frozen and the current value differ. The first and third objects are never frozen.
    tooly(b)->level = 0.75;
    object_attr_freeze(tooly(b), S("level"), 1);
    tooly(a)->level = 0.125;
    tooly(b)->level = 0.5;
    tooly(c)->level = 0.375;
    t_jinspector *x = inspect_boxes({a, b, c}, true);
    t_attreditor *row = jinspector_lookupattr(x, S("level"), 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(on(x, row, 2), 1);
    const t_atom_long steps = undo_steps();
    choose(x, row, 2);
    // The levels used here are sums of powers of two, so they survive being copied and undone
    // exactly and can be compared without a tolerance.
    EXPECT_EQ(tooly(a)->level, 0.75);
    EXPECT_EQ(tooly(b)->level, 0.75);
    EXPECT_EQ(tooly(c)->level, 0.75);
    EXPECT_EQ(undo_steps(), steps + 1);
    undo();
    // A single undo has to bring back three different values, so the step must hold each object's
    // own old value and not one value for the row.
    EXPECT_EQ(tooly(a)->level, 0.125);
    EXPECT_EQ(tooly(b)->level, 0.5);
    EXPECT_EQ(tooly(c)->level, 0.375);
}

TEST_F(Tools, NamedDefaultIsOfferedWhenAValueDiffersAndSetsIt) {
    t_object *a = tooly_box(), *b = tooly_box();
    tooly(a)->level = 0.25;
    tooly(b)->level = 0.25;
    t_jinspector *x = inspect_boxes({a, b});
    t_attreditor *row = jinspector_lookupattr(x, S("level"), 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(on(x, row, 3), 0);
    // One object of the two deviates, which is enough to offer the item; choosing it writes 0.25
    // to both and disables the item again.
    tooly(b)->level = 0.5;
    EXPECT_EQ(on(x, row, 3), 1);
    choose(x, row, 3);
    EXPECT_EQ(tooly(a)->level, 0.25);
    EXPECT_EQ(tooly(b)->level, 0.25);
    EXPECT_EQ(on(x, row, 3), 0);
}

TEST_F(Tools, OtherItemsDoNothing) {
    thing("obj")->width = 2;
    t_jinspector *x = inspect_boxes({box("obj")});
    t_attreditor *row = jinspector_lookupattr(x, S("width"), 1);
    ASSERT_NE(row, nullptr);
    // Leaves the width at 4 with 2 remembered, so an index wrongly taken for item 0 would show as
    // a return to 2.
    edit(x, row, 4);
    const t_atom_long steps = undo_steps();
    // 4 is the separator, 7 lies just past the last item, and -1 and 100 lie well outside the
    // menu. The call after the loop sends no atom at all.
    for (t_atom_long item : {4, 7, -1, 100}) choose(x, row, item);
    jdataview_setcellvalue(x->j_dv, S("tool"), row, 0, nullptr);
    EXPECT_EQ(thing("obj")->width, 4);
    EXPECT_EQ(undo_steps(), steps);
    EXPECT_FALSE(object_attr_frozen(inner("obj"), S("width")));
}

// ---- The mark. ----

TEST_F(Tools, MarkColourFollowsNamedDefaultsAndSettability) {
    t_object *a = tooly_box(), *b = tooly_box();
    tooly(a)->level = 0.25;
    tooly(b)->level = 0.25;
    t_jinspector *x = inspect_boxes({a, b});
    t_attreditor *level = jinspector_lookupattr(x, S("level"), 1);
    t_attreditor *steps = jinspector_lookupattr(x, S("steps"), 1);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(steps, nullptr);
    // Equal to its named default on every object: olive.
    EXPECT_GT(paint_count(x, level, kOlive), 30);
    EXPECT_EQ(paint_count(x, level, kBlue), 0);
    // Made by the first paint and held by the inspector; the later comparison shows that painting
    // another row reuses it.
    t_jtextlayout *layout = x->j_toollayout;
    EXPECT_NE(layout, nullptr);
    // One object changed: blue.
    tooly(b)->level = 0.5;
    EXPECT_GT(paint_count(x, level, kBlue), 30);
    EXPECT_EQ(paint_count(x, level, kOlive), 0);
    // No named default: blue too; the layout of the first paint is kept.
    EXPECT_GT(paint_count(x, steps, kBlue), 30);
    EXPECT_EQ(x->j_toollayout, layout);
    // The "@" is drawn white inside the circle.
    EXPECT_GT(light_count(), 3);

    t_jinspector *y = inspect_boxes({box("obj")});
    t_attreditor *gain = jinspector_lookupattr(y, S("gain"), 1);
    t_attreditor *ro = jinspector_lookupattr(y, S("readonly"), 1);
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(ro, nullptr);
    EXPECT_GT(paint_count(y, gain, kParam), 30);
    EXPECT_GT(paint_count(y, ro, kLocked), 30);
    EXPECT_EQ(paint_count(y, ro, kBlue), 0);
}

TEST_F(Tools, MarkIsNotDrawnOutsideAPaint) {
    t_jinspector *x = inspect_boxes({box("obj")});
    t_attreditor *row = jinspector_lookupattr(x, S("width"), 1);
    ASSERT_NE(row, nullptr);
    // A view without a drawing context: nothing is drawn or made.
    jdataview_getcustompaint(x->j_dv, nullptr, S("tool"), row, 21, 18, 0);
    // The text layout is made only while drawing, so it is still null here.
    EXPECT_EQ(x->j_toollayout, nullptr);
}

// ---- Instance attributes. ----

TEST_F(Tools, AddedInstanceAttributesAreNumberedPerInspector) {
    t_jinspector *x = inspect_boxes({box("ui"), box("ui2")});
    ASSERT_NE(x, nullptr);
    const size_t before = rows(x).size();
    t_attreditor *r1 = jinspector_tool_addinstance(x);
    t_attreditor *r2 = jinspector_tool_addinstance(x);
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r1->a_name, S("untitled_attr_1"));
    EXPECT_EQ(r2->a_name, S("untitled_attr_2"));
    // Each call appends one row at the end of the table, even though the attribute is added to
    // both boxes.
    EXPECT_EQ(rows(x).size(), before + 2);
    EXPECT_EQ(rows(x).back(), r2);
    // Level 0 stands for the box itself and level 1 for the object inside it. Instance attributes
    // are added to the box, so they are looked up with 0, unlike "width" or "size" in the other
    // tests.
    EXPECT_EQ(r1->a_objlevel, 0);
    EXPECT_EQ(jinspector_lookupattr(x, S("untitled_attr_1"), 0), r1);
    for (const char *id : {"ui", "ui2"}) {
        EXPECT_NE(object_attr_get(box(id), S("untitled_attr_2")), nullptr) << id;
        EXPECT_TRUE(object_attr_instanceattr(box(id), S("untitled_attr_1"))) << id;
    }
    // A new inspector counts from 1 again.
    t_jinspector *y = inspect_boxes({box("obj")});
    t_attreditor *r = jinspector_tool_addinstance(y);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->a_name, S("untitled_attr_1"));
    // A number the objects already use is skipped.
    t_jinspector *z = inspect_boxes({box("ui")});
    t_attreditor *next = jinspector_tool_addinstance(z);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->a_name, S("untitled_attr_3"));
}

TEST_F(Tools, AnInspectorOfNothingAddsNothing) {
    t_jinspector *x = inspect({});
    ASSERT_NE(x, nullptr);
    // With no object to carry the attribute the call answers null, and it must not leave a row
    // behind either.
    EXPECT_EQ(jinspector_tool_addinstance(x), nullptr);
    EXPECT_TRUE(rows(x).empty());
}

// Records the notifications of an inspected object.
struct Listener {
    t_object ob;
    // A pointer to the test's own vector, because object_alloc provides memory without running a
    // C++ constructor, which a vector member would need.
    std::vector<std::string> *heard;
};
// For "attr_renamed" the data are two atoms, the old name and then the new one, recorded as
// "old>new". Other notifications are ignored, so the test can expect exactly one entry.
void *listener_notify(Listener *l, t_symbol *, t_symbol *msg, void *, void *data) {
    if (msg == gensym("attr_renamed")) {
        auto *names = static_cast<t_atom *>(data);
        l->heard->push_back(std::string(atom_getsym(names)->s_name) + ">" + atom_getsym(names + 1)->s_name);
    }
    return nullptr;
}
t_class *listener_class() {
    static t_class *c = [] {
        t_class *k = class_new("insptools_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(k, as_method(listener_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST_F(Tools, RenamingMovesTheValueToTheNewName) {
    t_jinspector *x = inspect_boxes({box("ui"), box("ui2")});
    t_attreditor *row = jinspector_tool_addinstance(x);
    ASSERT_NE(row, nullptr);
    t_atom v[2];
    atom_setlong(v, 3);
    atom_setsym(v + 1, S("three"));
    // Only the first box is given the value. The loop at the end expects 3 and "three" on the
    // second box as well, so the rename has to carry the first box's value to all of them.
    object_attr_setvalueof(box("ui"), S("untitled_attr_1"), 2, v);
    std::vector<std::string> heard;
    auto *l = static_cast<Listener *>(object_alloc(listener_class()));
    l->heard = &heard;
    // Listens to the second box, which shows that the notification is not limited to the first
    // one.
    object_attach_byptr_register(l, box("ui2"), S("box"));

    const size_t count = rows(x).size();
    rename(x, row, "depth_of_field");
    // The listener is detached and freed before its vector is examined, so later notifications
    // cannot reach a freed object.
    object_detach_byptr(l, box("ui2"));
    object_free(l);
    EXPECT_EQ(heard, (std::vector<std::string>{"untitled_attr_1>depth_of_field"}));
    EXPECT_EQ(row->a_name, S("depth_of_field"));
    EXPECT_EQ(jinspector_lookupattr(x, S("depth_of_field"), 0), row);
    EXPECT_EQ(jinspector_lookupattr(x, S("untitled_attr_1"), 0), nullptr);
    EXPECT_EQ(rows(x).size(), count);
    // The old attribute is gone after the rename, so the row must point at the new one and not
    // only carry the new name.
    EXPECT_EQ(row->a_attr, object_attr_get(box("ui"), S("depth_of_field")));
    for (const char *id : {"ui", "ui2"}) {
        EXPECT_EQ(object_attr_get(box(id), S("untitled_attr_1")), nullptr) << id;
        EXPECT_TRUE(object_attr_instanceattr(box(id), S("depth_of_field"))) << id;
        t_atom_long n = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(box(id), S("depth_of_field"), &n, &av), 0);
        ASSERT_EQ(n, 2) << id;
        EXPECT_EQ(atom_getlong(av), 3);
        EXPECT_EQ(atom_getsym(av + 1), S("three"));
        // The call allocated the atoms, because it was given a null pointer, and the caller has to
        // free them.
        sysmem_freeptr(av);
    }
}

TEST_F(Tools, RenamesThatCannotBeDoneChangeNothing) {
    t_jinspector *x = inspect_boxes({box("ui")});
    t_attreditor *row = jinspector_tool_addinstance(x);
    t_attreditor *other = jinspector_tool_addinstance(x);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(other, nullptr);
    // Started after both rows were added, so that only messages posted by the renames are counted.
    PostCapture posts;
    // The same name, no atoms: nothing, quietly.
    rename(x, row, "untitled_attr_1");
    jdataview_setcellvalue(x->j_dv, S("name"), row, 0, nullptr);
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
    // Names in use, by another instance attribute or by the class: refused
    // with a console error.
    for (const char *taken : {"untitled_attr_2", "thickness", ""}) {
        // Cleared for each name, so that every refusal must post exactly one error of its own.
        posts.clear();
        rename(x, row, taken);
        EXPECT_EQ(row->a_name, S("untitled_attr_1")) << taken;
        EXPECT_EQ(posts.entries().size(), 1u) << taken << posts.dump();
        if (!posts.entries().empty()) {
            EXPECT_EQ(posts.entries()[0].level, 1);
        }
    }
    // The lookups return the same row pointers as before, so a refused rename has not rebuilt the
    // rows.
    EXPECT_EQ(jinspector_lookupattr(x, S("untitled_attr_1"), 0), row);
    EXPECT_EQ(jinspector_lookupattr(x, S("untitled_attr_2"), 0), other);
    EXPECT_TRUE(object_attr_instanceattr(box("ui"), S("untitled_attr_1")));
    EXPECT_TRUE(object_attr_instanceattr(box("ui"), S("untitled_attr_2")));
    // A class attribute is not renamed.
    t_attreditor *thick = jinspector_lookupattr(x, S("thickness"), 0);
    ASSERT_NE(thick, nullptr);
    rename(x, thick, "thinness");
    EXPECT_EQ(thick->a_name, S("thickness"));
    EXPECT_EQ(object_attr_get(box("ui"), S("thinness")), nullptr);
}

TEST_F(Tools, RemovingTakesOnlyInstanceAttributes) {
    t_jinspector *x = inspect_boxes({box("ui"), box("ui2")});
    t_attreditor *row = jinspector_tool_addinstance(x);
    ASSERT_NE(row, nullptr);
    const size_t count = rows(x).size();
    // A class attribute stays.
    t_attreditor *thick = jinspector_lookupattr(x, S("shade"), 0);
    ASSERT_NE(thick, nullptr);
    jinspector_tool_removeinstance(x, S("tool"), thick);
    // The request has no effect because the attribute belongs to the class and not to this one
    // box.
    EXPECT_EQ(rows(x).size(), count);
    EXPECT_EQ(jinspector_lookupattr(x, S("shade"), 0), thick);
    EXPECT_NE(object_attr_get(box("ui"), S("shade")), nullptr);
    // The instance attribute goes from both boxes, the table and the rows.
    jinspector_tool_removeinstance(x, S("tool"), row);
    EXPECT_EQ(rows(x).size(), count - 1);
    EXPECT_EQ(jinspector_lookupattr(x, S("untitled_attr_1"), 0), nullptr);
    EXPECT_EQ(object_attr_get(box("ui"), S("untitled_attr_1")), nullptr);
    EXPECT_EQ(object_attr_get(box("ui2"), S("untitled_attr_1")), nullptr);
}

TEST_F(Tools, DeferredRemovalChecksTheRowIsStillThere) {
    t_jinspector *x = inspect_boxes({box("ui")});
    t_attreditor *row = jinspector_tool_addinstance(x);
    ASSERT_NE(row, nullptr);
    t_atom av[2];
    atom_setsym(av, S("tool"));
    // The row travels as a bare pointer. After the first removal that pointer is stale, so the
    // function has to find it among the inspector's present rows before reading anything through
    // it.
    atom_setobj(av + 1, row);
    jinspector_tool_removeinstance_deferred(x, S("removeattr"), 2, av);
    EXPECT_EQ(object_attr_get(box("ui"), S("untitled_attr_1")), nullptr);
    const size_t count = rows(x).size();
    // Asked again for the row that is gone, or with too few atoms: nothing.
    jinspector_tool_removeinstance_deferred(x, S("removeattr"), 2, av);
    jinspector_tool_removeinstance_deferred(x, S("removeattr"), 1, av);
    EXPECT_EQ(rows(x).size(), count);
}

} // namespace
