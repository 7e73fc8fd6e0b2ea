// The category tab bar of an inspector: which tabs a bar lists and in what
// order (the object-level pass sorted with the class name among its names,
// the box-level pass sorted from where the first ended, "category_first",
// a category on both levels listed once, at most 64 names, texts that do
// not fit), the colour index of each category and the tabs drawn in its
// colour (only with "catcolors"), and the tabs remembered for a class and
// for one object.  The bars are real "tab" boxes from the program's
// plug-in bundle, drawn in a view without a desktop.
#include "external_box_support.h"

#include "jpatcherlib/inspector/inspector_internal.h"
#include "zam/zam_inspector.h"
#include "zam/zam_jdataview.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using extbox::S;

namespace {

// ---- Classes of the inspected objects. ----

// A plain object whose attributes carry the categories a case asks for.
struct Plain {
    t_object ob;
    void *obex;
    double v[80];
};

// Adds attribute `name` (a float) with a category (none when null) and an
// optional "category_first".
void plain_attr(t_class *c, int slot, const std::string &name, const char *category, bool first = false) {
    class_addattr(c, attr_offset_new(name.c_str(), S("float64"), 0, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(Plain, v) + sizeof(double) * slot)));
    class_attr_addattr_parse(c, name.c_str(), "label", S("symbol"), 0, name.c_str());
    if (category) {
        t_atom a;
        atom_setsym(&a, S(category));
        class_attr_addattr_atoms(c, name.c_str(), "category", S("symbol"), 0, 1, &a);
    }
    if (first) class_attr_addattr_parse(c, name.c_str(), "category_first", S("long"), 0, "1");
}

t_class *plain_class(const char *classname, const std::function<void(t_class *)> &attrs) {
    t_class *c = class_findbyname(S("nobox"), S(classname));
    if (c) return c;
    c = class_new(classname, nullptr, nullptr, sizeof(Plain), nullptr, 0);
    class_obexoffset_set(c, offsetof(Plain, obex));
    attrs(c);
    class_register(S("nobox"), c);
    return c;
}

// Standard categories, one custom one and an attribute without category.
t_class *mixed_class() {
    return plain_class("itab_mixed", [](t_class *c) {
        plain_attr(c, 0, "tint", "Color");
        plain_attr(c, 1, "look", "Appearance");
        plain_attr(c, 2, "act", "Behavior");
        plain_attr(c, 3, "amount", "Value");
        plain_attr(c, 4, "loose", nullptr);
        plain_attr(c, 5, "shade", "Color");
    });
}

t_class *bare_class() {
    return plain_class("itab_bare", [](t_class *c) {
        plain_attr(c, 0, "one", nullptr);
        plain_attr(c, 1, "two", nullptr);
    });
}

// Beta marked to come first among the box-level categories.
t_class *alphabeta_class() {
    return plain_class("itab_alphabeta", [](t_class *c) {
        plain_attr(c, 0, "alpha", "Alpha");
        plain_attr(c, 1, "beta", "Beta", true);
    });
}

// More categories than a bar holds: K00 .. K69.
t_class *many_class() {
    return plain_class("itab_many", [](t_class *c) {
        char name[16], cat[16];
        for (int i = 0; i < 70; i++) {
            snprintf(name, sizeof name, "k%02d", i);
            snprintf(cat, sizeof cat, "K%02d", i);
            plain_attr(c, i, name, cat);
        }
    });
}

// Categories whose names are long: 40 of 120 characters do not fit into
// the tab bar's text.
t_class *longnames_class() {
    return plain_class("itab_longnames", [](t_class *c) {
        for (int i = 0; i < 40; i++) {
            char name[16];
            snprintf(name, sizeof name, "l%02d", i);
            std::string cat = "L" + std::to_string(10 + i) + std::string(117, 'x');
            plain_attr(c, i, name, cat.c_str());
        }
    });
}

// An object made inside an object box ("newobj"): object-level rows in
// "Behavior" and "Hint" (a category that the box's own attributes use
// too).
struct Inner {
    t_object ob;
    void *obex;
    double speed, tag, other;
};

void *inner_new(t_symbol *, long, t_atom *) { return object_alloc(class_findbyname(S("box"), S("itab_inner"))); }

t_class *inner_class() {
    t_class *c = class_findbyname(S("box"), S("itab_inner"));
    if (c) return c;
    c = class_new("itab_inner", as_method(inner_new), nullptr, sizeof(Inner), nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(Inner, obex));
    class_addattr(c, attr_offset_new("speed", S("float64"), 0, nullptr, nullptr, offsetof(Inner, speed)));
    class_attr_addattr_parse(c, "speed", "category", S("symbol"), 0, "Behavior");
    class_addattr(c, attr_offset_new("tag", S("float64"), 0, nullptr, nullptr, offsetof(Inner, tag)));
    class_attr_addattr_parse(c, "tag", "category", S("symbol"), 0, "Hint");
    class_register(S("box"), c);
    return c;
}

std::vector<std::string> names_of(t_object *tab) {
    t_symbol *names[70] = {};
    const t_atom_long n = object_attr_getsym_array(tab, S("tabs"), 70, names);
    std::vector<std::string> out;
    for (t_atom_long i = 0; i < n; i++) out.push_back(names[i] ? names[i]->s_name : "?");
    return out;
}

std::vector<std::string> names_of(const t_inspector_tablist &l) {
    std::vector<std::string> out;
    for (t_atom_long i = 0; i < l.count; i++) out.push_back(l.names[i]->s_name);
    return out;
}

juce::Colour colour_of(const t_jrgba &c) {
    return extbox::rgb(c.red, c.green, c.blue);
}

// Without the tab bar's plug-in on the search path no bar is made (the
// windows then run without one).  First in this program: the other tests
// put the plug-in's folder on the path.
TEST(InspectorTabsWithoutThePlugin, NoBarIsMade) {
    if (class_findbyname(S("box"), S("tab"))) GTEST_SKIP() << "the tab class was loaded before";
    t_object *p = treetest::load_text("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 300.0, 200.0 ], "
                                      "\"boxes\" : [ ], \"lines\" : [ ] } }");
    ASSERT_NE(p, nullptr);
    t_object *o = static_cast<t_object *>(object_alloc(mixed_class()));
    t_dictionary *d = dictionary_sprintf("@zamclass inspector @patching_rect 0. 22. 300. 178. @catcolors 1");
    t_atom a;
    atom_setobj(&a, o);
    dictionary_appendatoms_flags(d, S("inspectees"), 1, &a, 1); // by reference
    t_dictionary *outer = dictionary_new();
    dictionary_appenddictionary(outer, S("box"), reinterpret_cast<t_object *>(d));
    auto *x = reinterpret_cast<t_jinspector *>(newobject_fromdictionary(p, outer));
    object_free(outer);
    ASSERT_NE(x, nullptr);
    {
        PostCapture posts; // the patcher reports the missing class
        EXPECT_EQ(inspector_maketab(nullptr, p, x, 22, ""), nullptr);
    }
    EXPECT_EQ(jdataview_getnumrows(reinterpret_cast<t_jdataview *>(jinspector_getdataview(x))), 6)
        << "the rows stay as they were built";
    object_free(p);
    object_free(o);
}

class InspectorTabs : public extbox::ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        inspector_setobjcat(0);
    }
    // The patcher goes first with every box in it, then the objects that
    // its inspectors showed.
    void TearDown() override {
        ViewFixture::TearDown();
        for (t_object *o : objects) object_free(o);
    }
    t_object *make(t_class *c) {
        t_object *o = static_cast<t_object *>(object_alloc(c));
        objects.push_back(o);
        return o;
    }
    t_object *inner_box() {
        inner_class();
        t_object *b = newobject_sprintf(p, "@zamclass newobj @text itab_inner @patching_rect 10. 250. 80. 22.");
        EXPECT_NE(b, nullptr);
        return b;
    }
    // An inspector box over the objects, below a 22-pixel bar.
    t_jinspector *inspect(const std::vector<t_object *> &objs, bool catcolors = true) {
        t_dictionary *d =
            dictionary_sprintf("@zamclass inspector @patching_rect 0. 22. 400. 200. @catcolors %d", catcolors ? 1 : 0);
        std::vector<t_atom> av(objs.size());
        for (size_t i = 0; i < objs.size(); i++) atom_setobj(&av[i], objs[i]);
        // by reference: the dictionary must not free the objects
        dictionary_appendatoms_flags(d, S("inspectees"), static_cast<t_atom_long>(av.size()), av.data(), 1);
        t_dictionary *outer = dictionary_new();
        dictionary_appenddictionary(outer, S("box"), reinterpret_cast<t_object *>(d));
        t_object *b = newobject_fromdictionary(p, outer);
        object_free(outer);
        EXPECT_NE(b, nullptr);
        return reinterpret_cast<t_jinspector *>(b);
    }
    t_object *maketab(t_jinspector *x, const char *extras = "") {
        t_object *tab = inspector_maketab(nullptr, p, x, 22, extras);
        return tab;
    }
    // The tab bar's colour of tab i (equal widths: each tab 400 / n wide),
    // near its left edge and clear of its name and of the round corners.
    juce::Colour tabcolour(t_object *tab, int i) {
        object_attr_setlong(tab, S("mode"), 0);
        settle();
        const t_atom_long n = object_attr_getlong(tab, S("numtabs"));
        const juce::Image img = canvas();
        return img.getPixelAt(static_cast<int>(400.0 * i / static_cast<double>(n)) + 3, 12);
    }
    std::vector<t_object *> objects;
};

// ---- The tabs of a bar. ----

struct TabCase {
    const char *what;
    std::function<t_class *()> cls;
    std::vector<std::string> tabs;
    std::vector<t_atom_long> indexes; // of the tabs after "All"
};

TEST_F(InspectorTabs, TheTabsOfABarAndTheirColourIndexes) {
    const std::vector<TabCase> cases = {
        {"standard and custom categories", mixed_class,
         {"All", "Appearance", "Behavior", "Color", "Value"},
         {0, 2, 3, 6}},
        {"no categories", bare_class, {"All"}, {}},
    };
    for (const TabCase &c : cases) {
        SCOPED_TRACE(c.what);
        t_jinspector *x = inspect({make(c.cls())});
        t_object *tab = maketab(x);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(names_of(tab), c.tabs);
        EXPECT_EQ(object_attr_getlong(tab, S("numtabs")), static_cast<t_atom_long>(c.tabs.size()));
        for (size_t i = 0; i < c.indexes.size(); i++)
            EXPECT_EQ(jinspector_catcolorindex(x, S(c.tabs[i + 1].c_str())), c.indexes[i]) << c.tabs[i + 1];
        EXPECT_EQ(jinspector_catcolorindex(x, S("Nowhere")), 63);
        EXPECT_EQ(inspector_getobjcat(), 0) << "no object-level tabs";
        jpatcher_deleteobj(p, tab);
        jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
    }
}

TEST_F(InspectorTabs, StandardCategoriesHaveFixedIndexes) {
    const std::vector<std::pair<const char *, t_atom_long>> cases = {
        {"Appearance", 0}, {"Font", 1}, {"Behavior", 2}, {"Color", 3}, {"Hint", 4},
        {"Value", -1},     {"color", -1}, {"All", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(jinspector_stdcatcolorindex(S(c.first)), c.second) << c.first;
    EXPECT_EQ(jinspector_stdcatcolorindex(nullptr), -1);
}

// Custom indexes count from 6 over the names after "All", standard names
// keep theirs, and 5 is never given.
TEST_F(InspectorTabs, CustomIndexesCountFromSixOverTheNonStandardNames) {
    t_jinspector *x = inspect({make(bare_class())});
    t_symbol *names[] = {S("All"), S("Zeta"), S("Font"), S("Eta"), S("Hint"), S("Theta")};
    jinspector_hashcatsyms(x, names, 6);
    EXPECT_EQ(jinspector_catcolorindex(x, S("Zeta")), 6);
    EXPECT_EQ(jinspector_catcolorindex(x, S("Font")), 1);
    EXPECT_EQ(jinspector_catcolorindex(x, S("Eta")), 7);
    EXPECT_EQ(jinspector_catcolorindex(x, S("Hint")), 4);
    EXPECT_EQ(jinspector_catcolorindex(x, S("Theta")), 8);
    EXPECT_EQ(jinspector_catcolorindex(x, S("All")), 63) << "All has no colour";
    // A new bar's names replace the old table.
    t_symbol *again[] = {S("All"), S("Eta")};
    jinspector_hashcatsyms(x, again, 2);
    EXPECT_EQ(jinspector_catcolorindex(x, S("Eta")), 6);
    EXPECT_EQ(jinspector_catcolorindex(x, S("Zeta")), 63);
    jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
}

TEST_F(InspectorTabs, ColoursOfIndexesPastTheTablesAreThoseOfTheLastIndexes) {
    t_jrgba c{}, last{};
    jinspector_catcolor(31, 1, &last);
    EXPECT_NEAR(last.red, 0.92, 1e-9);
    EXPECT_NEAR(last.blue, 0.95, 1e-9);
    for (t_atom_long i : {32, 40, 63, 68, -1}) {
        jinspector_catcolor(i, 1, &c);
        EXPECT_EQ(c.red, last.red) << i;
        EXPECT_EQ(c.blue, last.blue) << i;
        jinspector_catcolor(i, 0, &c);
        EXPECT_EQ(c.red, 1.0) << i;
    }
    jinspector_catcolor(6, 0, &c);
    EXPECT_NEAR(c.red, 253 / 255., 1e-9);
    EXPECT_NEAR(c.blue, 198 / 255., 1e-9);
    jinspector_catcolor(6, 1, &c);
    EXPECT_NEAR(c.blue, 165 / 255., 1e-9);
    jinspector_catcolor(16, 1, &c);
    EXPECT_EQ(c.green, 1.0);
    jinspector_stripecolor(&c);
    EXPECT_EQ(c.red, 0.94);
    EXPECT_EQ(c.alpha, 1.0);
}

// "category_first": the walk order of the box-level table decides, so
// both orders are fed to the box-level pass.
TEST_F(InspectorTabs, CategoryFirstGoesToTheStartOfTheBoxLevelPass) {
    t_jinspector *x = inspect({make(alphabeta_class())});
    t_attreditor *alpha = jinspector_lookupattr(x, S("alpha"), 0);
    t_attreditor *beta = jinspector_lookupattr(x, S("beta"), 0);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    struct Order {
        std::vector<t_attreditor *> rows;
        std::vector<std::string> tabs;
    };
    const std::vector<Order> orders = {
        {{alpha, beta}, {"All", "Beta", "Alpha"}},
        {{beta, alpha}, {"All", "Alpha", "Beta"}},
    };
    for (const Order &o : orders) {
        t_inspector_tablist l;
        inspector_tablist_init(&l);
        for (t_attreditor *r : o.rows) inspector_tablist_boxrow(&l, r);
        EXPECT_EQ(names_of(l), o.tabs);
    }
    // The whole bar follows whichever order the table walks in.
    t_object *tab = maketab(x);
    ASSERT_NE(tab, nullptr);
    const std::vector<std::string> got = names_of(tab);
    EXPECT_TRUE(got == orders[0].tabs || got == orders[1].tabs) << got.size();
    jpatcher_deleteobj(p, tab);
    jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
}

// Object-level rows: their categories and the class name of their object,
// sorted against each other, then the box's own categories sorted after
// them; a category on both levels stays where the first pass put it.
TEST_F(InspectorTabs, ObjectLevelNamesComeFirstWithTheClassNameSortedAmongThem) {
    t_object *b = inner_box();
    ASSERT_NE(b, nullptr);
    t_jinspector *x = inspect({b});
    ASSERT_NE(jinspector_getobjinspectees(x), nullptr) << "object-level rows exist";
    t_object *tab = maketab(x);
    ASSERT_NE(tab, nullptr);
    const std::vector<std::string> got = names_of(tab);
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4),
              (std::vector<std::string>{"All", "Behavior", "Hint", "itab_inner"}));
    // The box's categories follow, sorted, none of the first pass again.
    for (size_t i = 4; i < got.size(); i++) {
        EXPECT_NE(got[i], "Behavior");
        EXPECT_NE(got[i], "Hint");
        if (i > 4) {
            EXPECT_LT(got[i - 1], got[i]);
        }
    }
    EXPECT_NE(std::find(got.begin() + 4, got.end(), "Appearance"), got.end());
    EXPECT_EQ(inspector_getobjcat(), 1);
    // The class name is a tab with a colour of its own.
    EXPECT_EQ(jinspector_catcolorindex(x, S("Behavior")), 2);
    EXPECT_EQ(jinspector_catcolorindex(x, S("Hint")), 4);
    EXPECT_EQ(jinspector_catcolorindex(x, S("itab_inner")), 6);
    jpatcher_deleteobj(p, tab);
    jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
}

// The first pass in walk order: the class name is appended where it is
// first met, each category inserted in order among every name after "All".
TEST_F(InspectorTabs, TheFirstPassSortsCategoriesAgainstTheClassName) {
    t_object *b = inner_box();
    ASSERT_NE(b, nullptr);
    t_jinspector *x = inspect({b});
    t_attreditor *speed = jinspector_lookupattr(x, S("speed"), 1);
    t_attreditor *tag = jinspector_lookupattr(x, S("tag"), 1);
    ASSERT_NE(speed, nullptr);
    ASSERT_NE(tag, nullptr);
    t_inspector_tablist l;
    inspector_tablist_init(&l);
    inspector_tablist_objrow(&l, x, tag);
    EXPECT_EQ(names_of(l), (std::vector<std::string>{"All", "Hint", "itab_inner"}));
    inspector_tablist_objrow(&l, x, speed);
    EXPECT_EQ(names_of(l), (std::vector<std::string>{"All", "Behavior", "Hint", "itab_inner"}));
    inspector_tablist_objrow(&l, x, tag);
    EXPECT_EQ(l.count, 4) << "nothing twice";
    // A box-level row passed to the first pass adds nothing.
    t_attreditor *rect = jinspector_lookupattr(x, S("patching_rect"), 0);
    ASSERT_NE(rect, nullptr);
    inspector_tablist_objrow(&l, x, rect);
    EXPECT_EQ(l.count, 4);
    jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
}

TEST_F(InspectorTabs, ABarListsAtMostSixtyFourNames) {
    t_jinspector *x = inspect({make(many_class())});
    t_object *tab = maketab(x);
    ASSERT_NE(tab, nullptr);
    const std::vector<std::string> got = names_of(tab);
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got[0], "All");
    for (size_t i = 2; i < got.size(); i++) EXPECT_LT(got[i - 1], got[i]);
    // 63 custom names: indexes 6 to 68, drawn in the colour of index 31.
    EXPECT_EQ(jinspector_catcolorindex(x, S(got[63].c_str())), 68);
    jpatcher_deleteobj(p, tab);
    jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
}

// Names that would not fit the list text or the box's attribute text are
// left out of the bar, with a message; extras that leave no room at all
// give no bar.
TEST_F(InspectorTabs, NamesThatDoNotFitTheTextsAreLeftOut) {
    t_jinspector *x = inspect({make(longnames_class())});
    {
        PostCapture posts;
        t_object *tab = maketab(x);
        ASSERT_NE(tab, nullptr);
        const std::vector<std::string> got = names_of(tab);
        EXPECT_GT(got.size(), 20u);
        EXPECT_LT(got.size(), 41u);
        EXPECT_TRUE(posts.contains("tab bar")) << posts.dump();
        // The colours follow the tabs that are there.
        EXPECT_EQ(jinspector_catcolorindex(x, S(got.back().c_str())), static_cast<t_atom_long>(got.size()) + 4);
        jpatcher_deleteobj(p, tab);
    }
    {
        PostCapture posts;
        const std::string extras(3000, 'e');
        t_object *tab = maketab(x, ("@varname " + extras).c_str());
        ASSERT_NE(tab, nullptr);
        EXPECT_LT(names_of(tab).size(), 10u);
        EXPECT_GE(names_of(tab).size(), 1u);
        EXPECT_TRUE(posts.contains("tab bar")) << posts.dump();
        jpatcher_deleteobj(p, tab);
    }
    {
        PostCapture posts;
        const std::string extras(5000, 'e');
        EXPECT_EQ(maketab(x, ("@varname " + extras).c_str()), nullptr);
        EXPECT_TRUE(posts.contains("tab bar")) << posts.dump();
    }
    jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
}

// ---- The bar's colours. ----

TEST_F(InspectorTabs, TabsAreDrawnInTheirCategorysDarkColourOnlyWithCatcolors) {
    for (bool catcolors : {true, false}) {
        SCOPED_TRACE(catcolors ? "catcolors" : "no catcolors");
        t_jinspector *x = inspect({make(mixed_class())}, catcolors);
        t_object *tab = maketab(x);
        ASSERT_NE(tab, nullptr);
        ASSERT_EQ(object_attr_getlong(tab, S("numtabs")), 5);
        const t_atom_long idx[] = {0, 2, 3, 6};
        for (int i = 1; i < 5; i++) {
            t_jrgba want{};
            if (catcolors) jinspector_catcolor(idx[i - 1], 1, &want);
            else want = {.8, .8, .8, 1};
            EXPECT_LT(extbox::distance(tabcolour(tab, i), colour_of(want)), 6) << "tab " << i;
        }
        EXPECT_LT(extbox::distance(tabcolour(tab, 0), extbox::rgb(.8, .8, .8)), 6) << "All keeps the tab colour";
        jpatcher_deleteobj(p, tab);
        jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
    }
}

// The bar's attribute text: the patcher's width, the tab height, the font
// preference, the inspector look.
TEST_F(InspectorTabs, TheBarIsMadeFromTheInspectorsAttributeText) {
    t_jinspector *x = inspect({make(mixed_class())});
    t_object *tab = inspector_maketab(nullptr, p, x, 19.5, "@spacing_x 3");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(object_classname(tab), S("tab"));
    t_rect r{};
    jbox_get_patching_rect(tab, &r);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 400);
    EXPECT_EQ(r.height, 19.5);
    EXPECT_EQ(object_attr_getlong(tab, S("mode")), 1);
    EXPECT_EQ(object_attr_getlong(tab, S("valign")), 2);
    EXPECT_EQ(object_attr_getlong(tab, S("inspectormode")), 1);
    EXPECT_EQ(object_attr_getsym(tab, S("annotation_name")), S("Category Selector"));
    EXPECT_DOUBLE_EQ(object_attr_getfloat(tab, S("spacing_x")), 3) << "the extras come last";
    EXPECT_NEAR(jbox_get_fontsize(tab), 11.6, 1e-4);
    EXPECT_EQ(jbox_get_fontface(tab), 1);
    double c[4] = {};
    ASSERT_EQ(object_attr_getdouble_array(tab, S("htabcolor"), 4, c), 4);
    EXPECT_NEAR(c[0], .6, 1e-6);
    ASSERT_EQ(object_attr_getdouble_array(tab, S("clicktabcolor"), 4, c), 4);
    EXPECT_NEAR(c[2], .75, 1e-6) << "the second of the two pressed colours stands";
    jpatcher_deleteobj(p, tab);
    jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
}

// The font preference, quoted when it holds a blank; an empty one names
// Arial.
TEST_F(InspectorTabs, TheBarTakesTheSystemFont) {
    t_jinspector *x = inspect({make(mixed_class())});
    t_symbol *was = preferences_getsym("system_fontname");
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"DejaVu Sans", "DejaVu Sans"}, {"Arial", "Arial"}, {"", "Arial"}};
    for (const auto &c : cases) {
        preferences_setsym("system_fontname", S(c.first));
        t_object *tab = maketab(x);
        ASSERT_NE(tab, nullptr) << c.first;
        EXPECT_EQ(jbox_get_fontname(tab), S(c.second)) << c.first;
        EXPECT_EQ(names_of(tab).size(), 5u) << "the font stays one attribute: " << c.first;
        jpatcher_deleteobj(p, tab);
    }
    preferences_setsym("system_fontname", was ? was : S(""));
    jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
}

TEST_F(InspectorTabs, NoBarWithoutAPatcherOrAnInspector) {
    t_jinspector *x = inspect({make(mixed_class())});
    EXPECT_EQ(inspector_maketab(nullptr, nullptr, x, 22, ""), nullptr);
    EXPECT_EQ(inspector_maketab(nullptr, p, nullptr, 22, ""), nullptr);
    jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
}

// ---- Row colours. ----

// The table's row colours: by category after a bar was made (63, the pale
// colour, before), white and the stripe without category, the inspector's
// two colours without "catcolors".
TEST_F(InspectorTabs, RowsAreColouredByTheirCategory) {
    auto cell = [](t_jinspector *x, const char *name, t_atom_long odd) {
        t_jrgba c{0, 0, 0, 0};
        jdataview_getcellcolor(reinterpret_cast<t_jdataview *>(jinspector_getdataview(x)), S("value"),
                               jinspector_lookupattr(x, S(name), 0), odd, &c);
        return colour_of(c);
    };
    auto entry = [](t_atom_long index, t_atom_long dark) {
        t_jrgba c{};
        jinspector_catcolor(index, dark, &c);
        return colour_of(c);
    };
    t_jinspector *x = inspect({make(mixed_class())});
    EXPECT_EQ(cell(x, "tint", 1), entry(31, 1)) << "no bar yet";
    t_object *tab = maketab(x);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(cell(x, "tint", 0), entry(3, 0));
    EXPECT_EQ(cell(x, "tint", 1), entry(3, 1));
    EXPECT_EQ(cell(x, "amount", 1), entry(6, 1));
    EXPECT_EQ(cell(x, "loose", 0), extbox::rgb(1, 1, 1));
    EXPECT_EQ(cell(x, "loose", 1), extbox::rgb(.94, .94, .94));
    t_jinspector *plain = inspect({make(mixed_class())}, false);
    EXPECT_EQ(cell(plain, "tint", 0), extbox::rgb(1, 1, 1));
    EXPECT_EQ(cell(plain, "tint", 1), extbox::rgb(.95, .95, .95));
}

// ---- Remembered tabs. ----

TEST_F(InspectorTabs, AChosenTabIsRememberedForTheClassAndForOneObject) {
    t_object *a = make(mixed_class());
    t_object *b = make(mixed_class());
    t_object *other = make(bare_class());
    struct Choice {
        std::vector<t_object *> objs;
        const char *tab;
        const char *classtab_mixed; // remembered for itab_mixed afterwards
        const char *tab_a, *tab_b;  // stored in the objects afterwards (null: none)
    };
    const std::vector<Choice> choices = {
        {{a}, "Color", "Color", "Color", nullptr},
        {{a, b}, "Value", "Value", "Color", nullptr},   // two objects: not stored in them
        {{b}, "Behavior", "Behavior", "Color", "Behavior"},
        {{a, other}, "All", "Behavior", "Color", "Behavior"}, // two classes: no class tab
    };
    for (const Choice &c : choices) {
        SCOPED_TRACE(c.tab);
        t_objectlist *l = objectlist_new(static_cast<t_atom_long>(c.objs.size()), const_cast<t_object **>(c.objs.data()));
        objectlist_savetabpreference(l, S(c.tab));
        object_free(l);
        EXPECT_EQ(jinspector_classtab(S("itab_mixed")), S(c.classtab_mixed));
        EXPECT_EQ(jinspector_objecttab(a), c.tab_a ? S(c.tab_a) : nullptr);
        EXPECT_EQ(jinspector_objecttab(b), c.tab_b ? S(c.tab_b) : nullptr);
    }
    EXPECT_EQ(jinspector_classtab(S("itab_bare")), nullptr);
    t_symbol *held = nullptr;
    object_obex_lookup_symbol(b, S("inspector_tab"), &held);
    EXPECT_EQ(held, S("Behavior")) << "kept as a symbol holder under inspector_tab";
    objectlist_savetabpreference(nullptr, S("Color"));
}

// Choosing a category on an inspector remembers it the same way.
TEST_F(InspectorTabs, SelectingACategoryRemembersIt) {
    t_object *a = make(mixed_class());
    t_jinspector *x = inspect({a});
    object_method(reinterpret_cast<t_object *>(x), S("selectcategory"), S("Appearance"));
    EXPECT_EQ(jinspector_objecttab(a), S("Appearance"));
    EXPECT_EQ(jinspector_classtab(S("itab_mixed")), S("Appearance"));
    jpatcher_deleteobj(p, reinterpret_cast<t_object *>(x));
}

TEST_F(InspectorTabs, TheWindowsStoresKeepOneTabEach) {
    jinspector_setlasttab(S("Color"));
    EXPECT_EQ(jinspector_getlasttab(), S("Color"));
    jinspector_setlasttab(nullptr);
    EXPECT_EQ(jinspector_getlasttab(), nullptr);
    EXPECT_EQ(singleinspector_gettabsave(S("itab_nowhere")), nullptr);
    singleinspector_settabsave(S("itab_saved"), S("Font"));
    singleinspector_settabsave(S("itab_saved"), S("Hint"));
    EXPECT_EQ(singleinspector_gettabsave(S("itab_saved")), S("Hint"));
    inspector_setobjcat(1);
    EXPECT_EQ(inspector_getobjcat(), 1);
    inspector_setobjcat(0);
    EXPECT_EQ(inspector_getobjcat(), 0);
}

} // namespace
