// The category tab bar over an inspector box in a real patcher window (run
// under xvfb-run): the bar made for the inspector shows its category tabs
// in their colours, and a click on a tab, made by the display, selects it;
// the window's part (here a small stand-in attached to the bar) hands the
// chosen tab to the inspector as "selectcategory", whose table then shows
// only that category's rows; "All" shows them all again.
#include "zam_test_support.h"
#include "external_box_support.h"
#include "patcher_window.h"

#include "jpatcherlib/inspector/inspector_internal.h"
#include "zam/zam_inspector.h"
#include "zam/zam_jdataview.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The inspected object: attributes in three standard categories and a
// custom one.
struct Item {
    t_object ob;
    void *obex;
    double v[6];
};

t_class *item_class() {
    static t_class *const c = [] {
        t_class *k = class_new("itabw_item", nullptr, nullptr, sizeof(Item), nullptr, 0);
        class_obexoffset_set(k, offsetof(Item, obex));
        const char *attrs[][2] = {{"tint", "Color"},    {"shade", "Color"},   {"look", "Appearance"},
                                  {"act", "Behavior"},  {"amount", "Value"},  {"level", "Value"}};
        for (int i = 0; i < 6; i++) {
            class_addattr(k, attr_offset_new(attrs[i][0], S("float64"), 0, nullptr, nullptr,
                                             static_cast<t_atom_long>(offsetof(Item, v) + sizeof(double) * i)));
            class_attr_addattr_parse(k, attrs[i][0], "category", S("symbol"), 0, attrs[i][1]);
        }
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// What the inspector window does with its bar: every change of the active
// tab goes to the inspector as "selectcategory" with the tab's name.
struct Chooser {
    t_object ob;
    t_object *inspector;
};

void *chooser_notify(Chooser *x, t_symbol *, t_symbol *msg, t_object *sender, void *data) {
    if (msg != S("attr_modified") || !data) return nullptr;
    auto *name = static_cast<t_symbol *>(object_method(data, S("getname")));
    if (name != S("activetab")) return nullptr;
    t_atom_long n = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(sender, S("activetabname"), &n, &av);
    if (n > 0 && atom_gettype(av) == A_SYM && x->inspector)
        object_method(x->inspector, S("selectcategory"), atom_getsym(av));
    if (av) sysmem_freeptr(av);
    return nullptr;
}

t_class *chooser_class() {
    static t_class *const c = [] {
        t_class *k = class_new("itabw_chooser", nullptr, nullptr, sizeof(Chooser), nullptr, 0);
        class_addmethod(k, as_method(chooser_notify), "notify", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

const char *kPatcher = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 400.0, 300.0 ], "
                       "\"locked\" : 1, \"boxes\" : [ ], \"lines\" : [ ] } }";

juce::Colour rgb(const t_jrgba &c) { return extbox::rgb(c.red, c.green, c.blue); }

class InspectorTabsWindow : public ::testing::Test, public wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        extbox::use_externals();
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        item = static_cast<t_object *>(object_alloc(item_class()));
        t_dictionary *d = dictionary_sprintf("@zamclass inspector @patching_rect 0. 22. 400. 278. @catcolors 1");
        t_atom a;
        atom_setobj(&a, item);
        dictionary_appendatoms_flags(d, S("inspectees"), 1, &a, 1); // by reference
        t_dictionary *outer = dictionary_new();
        dictionary_appenddictionary(outer, S("box"), reinterpret_cast<t_object *>(d));
        insp = newobject_fromdictionary(p, outer);
        object_free(outer);
        ASSERT_NE(insp, nullptr);
        tab = inspector_maketab(nullptr, p, reinterpret_cast<t_jinspector *>(insp), 22, "");
        ASSERT_NE(tab, nullptr);
        chooser = static_cast<Chooser *>(object_alloc(chooser_class()));
        chooser->inspector = insp;
        ASSERT_EQ(object_attach_byptr_register(chooser, tab, S("box")), 0);
        wintest::settle(10);
        ASSERT_TRUE(wintest::pump_until([&] { return comp_of(tab) && comp_of(tab)->isShowing(); }));
    }
    void TearDown() override {
        if (!gui) return;
        if (chooser) {
            if (tab) object_detach_byptr(chooser, tab);
            object_free(chooser);
        }
        close();
        if (item) object_free(item);
    }
    juce::Component *comp_of(t_object *b) { return pc->boxComponentFromBox(b); }
    t_jdataview *table() { return reinterpret_cast<t_jdataview *>(jinspector_getdataview(reinterpret_cast<t_jinspector *>(insp))); }
    // The names of the rows the table shows.
    std::set<std::string> shown() {
        std::set<std::string> out;
        const t_atom_long n = jdataview_getnumrows(table());
        for (t_atom_long i = 0; i < n; i++)
            if (auto *r = static_cast<t_attreditor *>(jdataview_id2row(table(), i))) out.insert(attreditor_getname(r)->s_name);
        return out;
    }
    // The columns of the bar, at a height clear of the names and the round
    // corners, whose colour is c: first and last, or -1.
    std::pair<int, int> span(const juce::Image &img, juce::Colour c) {
        int first = -1, last = -1;
        for (int x = 0; x < img.getWidth(); x++)
            if (wintest::colour_distance(img.getPixelAt(x, 11), c) < 8) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
    void click(juce::Component &c, juce::Point<int> local) {
        if (xtest.ok()) {
            xtest.click_at(c.localPointToGlobal(local));
            wintest::settle(4);
            xtest.move_to({5, 5});
        } else {
            wintest::click(c, local);
        }
        wintest::settle(6);
    }
    wintest::XTest xtest;
    t_object *item = nullptr, *insp = nullptr, *tab = nullptr;
    Chooser *chooser = nullptr;
};

TEST_F(InspectorTabsWindow, AClickedTabShowsOnlyItsCategorysRows) {
    juce::Component *bar = comp_of(tab);
    ASSERT_NE(bar, nullptr);
    const std::set<std::string> all = {"tint", "shade", "look", "act", "amount", "level"};
    ASSERT_TRUE(wintest::pump_until([&] { return shown() == all; }));

    // Each category tab in the dark colour of its index: Appearance 0,
    // Behavior 2, Color 3, Value 6 (the first custom index).
    juce::Image img = wintest::snapshot(*bar, "inspector_tabs");
    ASSERT_TRUE(img.isValid());
    const std::vector<std::pair<const char *, t_atom_long>> tabs = {
        {"Appearance", 0}, {"Behavior", 2}, {"Color", 3}, {"Value", 6}};
    std::vector<std::pair<int, int>> spans;
    int right = 0;
    for (const auto &t : tabs) {
        t_jrgba c{};
        jinspector_catcolor(t.second, 1, &c);
        const std::pair<int, int> s = span(img, rgb(c));
        ASSERT_GE(s.first, 0) << t.first << " is not drawn in its colour";
        EXPECT_GT(s.first, right) << t.first << " follows the tab before it";
        EXPECT_GT(s.second - s.first, 20) << t.first;
        right = s.second;
        spans.push_back(s);
    }
    EXPECT_LT(wintest::colour_distance(img.getPixelAt(4, 11), extbox::rgb(.8, .8, .8)), 8) << "All in the tab colour";

    // A click on Color: the inspector shows its two rows.
    click(*bar, {(spans[2].first + spans[2].second) / 2, 11});
    ASSERT_TRUE(wintest::pump_until([&] { return object_attr_getlong(tab, S("activetab")) == 3; }));
    ASSERT_TRUE(wintest::pump_until([&] { return shown() == std::set<std::string>{"tint", "shade"}; }))
        << shown().size();
    img = wintest::snapshot(*bar, "inspector_tabs_color");
    const std::pair<int, int> chosen = span(img, extbox::rgb(.6, .6, .6));
    EXPECT_GE(chosen.first, spans[2].first - 2) << "the chosen tab in the selected colour";
    EXPECT_LE(chosen.second, spans[2].second + 2);

    // Value, then All again.
    click(*bar, {(spans[3].first + spans[3].second) / 2, 11});
    ASSERT_TRUE(wintest::pump_until([&] { return shown() == std::set<std::string>{"amount", "level"}; }));
    click(*bar, {4, 11});
    ASSERT_TRUE(wintest::pump_until([&] { return shown() == all; }));
    EXPECT_EQ(object_attr_getlong(tab, S("activetab")), 0);
    EXPECT_EQ(jinspector_objecttab(item), S("All")) << "the choice is remembered for the object";
}

} // namespace
