// Host colours: queries answer the host's colour of a name or one of the 24
// built-in defaults, "colors_changed" keeps one colour per name (with its
// alpha) and rewrites the named defaults of class attributes bound to a
// host colour, such as the patcher's "bgcolor" bound to "surface_bg".
#include "zam_test_support.h"

#include "parameter/param_global_internal.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

t_param_global *registry() { return reinterpret_cast<t_param_global *>(S("param_global_instance")->s_thing); }

t_dictionary *colours(std::initializer_list<std::pair<const char *, t_jrgba>> entries) {
    t_dictionary *d = dictionary_new();
    for (const auto &e : entries) {
        t_atom a[4];
        atom_setfloat(a, e.second.red);
        atom_setfloat(a + 1, e.second.green);
        atom_setfloat(a + 2, e.second.blue);
        atom_setfloat(a + 3, e.second.alpha);
        dictionary_appendatoms(d, S(e.first), 4, a);
    }
    return d;
}

void send(t_dictionary *d) {
    object_method(registry(), S("colors_changed"), d);
    object_free(d);
}

TEST(HostColours, TheRegistryIsBoundAndListsTheNamesInOrder) {
    t_param_global *x = registry();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(param_global_getinstance(), x);
    EXPECT_EQ(param_global_new(), x);
    EXPECT_EQ(reinterpret_cast<t_linklist *>(S("kesh_color_list")->s_thing), x->names);
    EXPECT_EQ(reinterpret_cast<t_hashtab *>(S("kesh_current_colors")->s_thing), x->colors);
    struct Case {
        const char *name;
        t_atom_long index;
    } cases[] = {{"surface_bg", 0}, {"control_fg", 3}, {"selection", 22}, {"led_bg", 23}, {"no_such", -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(param_global_colorname_to_index(x, S(c.name)), c.index) << c.name;
        if (c.index >= 0) {
            EXPECT_EQ(param_global_index_to_colorname(x, c.index), S(c.name));
        }
    }
    EXPECT_EQ(param_global_index_to_colorname(x, 24), nullptr);
    EXPECT_EQ(param_global_index_to_colorname(x, -1), nullptr);
    ASSERT_NE(param_global_getdefaults(x), nullptr);
    EXPECT_NE(param_global_getdefaults(x), defaults_getinstance());
    EXPECT_EQ(object_classname(param_global_getdefaults(x)), S("defaults"));
}

// Runs first in its program: no host colours have arrived yet.
TEST(HostColours, QueriesAnswerDefaultsUntilTheHostSendsAName) {
    struct Case {
        const char *name;
        t_jrgba expect;
    } cases[] = {
        {"control_fg", {0.0, 0.019608, 0.078431, 1.0}},
        {"selection", {0.976471, 0.823529, 0.054902, 1.0}},
        {"led_bg", {0.498039, 0.525490, 0.576471, 1.0}},
        {"macro_title", {0.850980, 0.866667, 0.886275, 1.0}},
    };
    for (const Case &c : cases) {
        t_jrgba got{9, 9, 9, 9};
        ASSERT_EQ(object_parameter_color_get(nullptr, S(c.name), &got), 0) << c.name;
        EXPECT_DOUBLE_EQ(got.red, c.expect.red) << c.name;
        EXPECT_DOUBLE_EQ(got.green, c.expect.green) << c.name;
        EXPECT_DOUBLE_EQ(got.blue, c.expect.blue) << c.name;
        EXPECT_DOUBLE_EQ(got.alpha, 1.0) << c.name;
    }
    // A name outside the 24 that the host never sent: only alpha is set.
    t_jrgba got{0.25, 0.5, 0.75, 0.1};
    EXPECT_EQ(object_parameter_color_get(nullptr, S("host_only_colour"), &got), -1);
    EXPECT_DOUBLE_EQ(got.red, 0.25);
    EXPECT_DOUBLE_EQ(got.blue, 0.75);
    EXPECT_DOUBLE_EQ(got.alpha, 1.0);
    EXPECT_EQ(object_parameter_color_get(nullptr, S("control_fg"), nullptr), -1);

    // Once the host sends it, any name answers the host's colour.
    send(colours({{"host_only_colour", {0.1, 0.2, 0.3, 0.4}}}));
    ASSERT_EQ(object_parameter_color_get(nullptr, S("host_only_colour"), &got), 0);
    EXPECT_NEAR(got.red, 0.1, 1e-6);
    EXPECT_NEAR(got.alpha, 0.4, 1e-6);
}

TEST(HostColours, AColourChangeKeepsOneBlockPerNameWithItsAlpha) {
    t_param_global *x = registry();
    send(colours({{"surface_bg", {0.2, 0.3, 0.4, 0.5}}}));
    t_object *first = nullptr;
    ASSERT_EQ(hashtab_lookup(x->colors, S("surface_bg"), &first), 0);
    send(colours({{"surface_bg", {0.6, 0.7, 0.8, 0.5}}}));
    t_object *second = nullptr;
    ASSERT_EQ(hashtab_lookup(x->colors, S("surface_bg"), &second), 0);
    EXPECT_EQ(first, second);
    t_jrgba got{};
    ASSERT_EQ(object_parameter_color_get(nullptr, S("surface_bg"), &got), 0);
    EXPECT_NEAR(got.red, 0.6, 1e-6);
    EXPECT_NEAR(got.blue, 0.8, 1e-6);
    EXPECT_NEAR(got.alpha, 0.5, 1e-6);
    // A null dictionary changes nothing.
    object_method(x, S("colors_changed"), nullptr);
    ASSERT_EQ(object_parameter_color_get(nullptr, S("surface_bg"), &got), 0);
    EXPECT_NEAR(got.red, 0.6, 1e-6);
}

TEST(HostColours, AColourChangeRewritesTheNamedDefaultsOfBoundAttributes) {
    t_param_global *x = registry();
    t_object *defs = param_global_getdefaults(x);
    // The patcher class bound its "bgcolor" to "surface_bg" when it was set up.
    send(colours({{"surface_bg", {0.1, 0.2, 0.3, 1.0}}}));
    double v[4] = {0, 0, 0, 0};
    ASSERT_EQ(object_attr_getdouble_array(defs, S("jpatcher_bgcolor"), 4, v), 4);
    EXPECT_NEAR(v[0], 0.1, 1e-6);
    EXPECT_NEAR(v[1], 0.2, 1e-6);
    EXPECT_NEAR(v[2], 0.3, 1e-6);
    EXPECT_NEAR(v[3], 1.0, 1e-6);
    // A change without that name leaves it.
    send(colours({{"led_bg", {1, 1, 1, 1}}}));
    ASSERT_EQ(object_attr_getdouble_array(defs, S("jpatcher_bgcolor"), 4, v), 4);
    EXPECT_NEAR(v[0], 0.1, 1e-6);

    // The global defaults are not touched.
    double g[4] = {0, 0, 0, 0};
    if (object_attr_getdouble_array(defaults_getinstance(), S("jpatcher_bgcolor"), 4, g) == 4) {
        EXPECT_FALSE(std::abs(g[0] - 0.1) < 1e-6 && std::abs(g[1] - 0.2) < 1e-6 && std::abs(g[2] - 0.3) < 1e-6);
    }
}

} // namespace
