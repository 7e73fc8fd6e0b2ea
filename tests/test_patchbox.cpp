// The old patchbox functions: values read from old argument lists (longs
// only, 50 50 by default, 16 or 32 bits), the patcher named by getpatbox,
// and the old text line general_save writes.
#include "zam_test_support.h"

#include "zam/zam.h"

#include <string>
#include <vector>

namespace {

// The two recorders below stand in for a box's creation function and leave their arguments in
// these globals. Both return the address of g_values, so a test that gets &g_values back knows the
// recorder ran and that its result was passed through. A call that never reaches a recorder leaves
// the earlier values standing.
std::vector<t_atom_long> g_values;
void *g_patcher = nullptr;
t_atom_long g_count = -1;
t_atom *g_atoms = nullptr;

void *record8(void *p, t_atom_long a, t_atom_long b, t_atom_long c, t_atom_long d, t_atom_long e, t_atom_long f,
              t_atom_long g, t_atom_long h) {
    g_patcher = p;
    g_values = {a, b, c, d, e, f, g, h};
    return &g_values;
}

// The fixed values come first, then a count and pointer for the atoms left over. The pointer is
// stored as received, so a test can check that it points into its own list.
void *record5(void *p, t_atom_long x, t_atom_long y, t_atom_long third, t_atom_long count, t_atom *atoms) {
    g_patcher = p;
    g_values = {x, y, third};
    g_count = count;
    g_atoms = atoms;
    return &g_values;
}

// The vector holds one spare atom past the values, so the real count is size() - 1.
std::vector<t_atom> longs(std::vector<t_atom_long> v) {
    std::vector<t_atom> a(v.size() + 1);
    for (size_t i = 0; i < v.size(); i++) atom_setlong(&a[i], v[i]);
    return a;
}

} // namespace

TEST(Patchbox, ValuesComeFromLongsWithDefaults) {
    struct Case {
        std::vector<t_atom> atoms;
        std::vector<t_atom_long> expected;
    };
    std::vector<t_atom> mixed = longs({10, 20, 30, 40, 0, 60});
    // Index 4 is the fifth value: it alone becomes 0, while the 60 after it is still read.
    atom_setfloat(&mixed[4], 5.5); // not a long: 0
    std::vector<t_atom> onefloat = longs({10, 20});
    // Only the second coordinate is a float, yet the expected pair is 50 50 and not 10 50.
    atom_setfloat(&onefloat[1], 2);
    const std::vector<Case> cases = {
        {{}, {50, 50, 7, 0, 0, 0, 0, 0}},
        {longs({10, 20}), {10, 20, 7, 0, 0, 0, 0, 0}},
        {onefloat, {50, 50, 7, 0, 0, 0, 0, 0}}, // both must be longs
        {mixed, {10, 20, 30, 40, 0, 60, 0, 0}},
        {longs({1, 2, 3, 4, 5, 6, 7, 8, 9}), {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    int p = 0;
    for (const Case &c : cases) {
        g_values.clear();
        // The spare atom is left out of the count. The empty case has none, and size() - 1 would
        // wrap around there.
        const short n = static_cast<short>(c.atoms.empty() ? 0 : c.atoms.size() - 1);
        EXPECT_EQ(patchbox(&p, as_method(record8), n, const_cast<t_atom *>(c.atoms.data()), 7), &g_values);
        EXPECT_EQ(g_patcher, &p);
        EXPECT_EQ(g_values, c.expected);
    }
}

TEST(Patchbox, SixteenAndThirtyTwoBits) {
    std::vector<t_atom> a = longs({70000, -70000, 65537});
    patchbox(nullptr, as_method(record8), 3, a.data(), 0);
    // 70000 is 65536 + 4464, so sixteen bits keep 4464; likewise -70000 becomes -4464 and 65537
    // becomes 1.
    EXPECT_EQ(g_values[0], static_cast<short>(70000));
    EXPECT_EQ(g_values[1], static_cast<short>(-70000));
    EXPECT_EQ(g_values[2], 1);
    lpatchbox(nullptr, as_method(record8), 3, a.data(), 0);
    EXPECT_EQ(g_values[0], 70000);
    EXPECT_EQ(g_values[1], -70000);
    EXPECT_EQ(g_values[2], 65537);
}

TEST(Patchbox, GetpatboxNeedsANamedPatcher) {
    PostCapture posts;
    t_object *p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    ASSERT_NE(p, nullptr);
    t_symbol *name = gensym("patchbox_test_patcher");
    // getpatbox finds the patcher through the s_thing of the symbol in the first atom.
    name->s_thing = p;
    std::vector<t_atom> a = longs({0, 15, 25, 9, 100, 200});
    atom_setsym(&a[0], name);
    EXPECT_EQ(getpatbox(as_method(record5), 6, a.data(), 3), &g_values);
    EXPECT_EQ(g_patcher, p);
    EXPECT_EQ(g_values, (std::vector<t_atom_long>{15, 25, 9}));
    EXPECT_EQ(g_count, 2);
    EXPECT_EQ(g_atoms, a.data() + 4);
    // Two atoms are the name and a single number, too few for a position: 50 50 is used, the
    // default 3 fills the third value, and nothing is left over.
    EXPECT_EQ(getpatbox(as_method(record5), 2, a.data(), 3), &g_values);
    EXPECT_EQ(g_values, (std::vector<t_atom_long>{50, 50, 3}));
    EXPECT_EQ(g_count, 0);
    EXPECT_EQ(g_atoms, nullptr);
    EXPECT_FALSE(posts.has("getpatbox: bad patcher"));

    // Three failures follow: a name bound to nothing, a first atom that is no symbol, and an empty
    // list. Clearing s_thing also keeps the symbol from pointing at the patcher once it is freed.
    name->s_thing = nullptr;
    EXPECT_EQ(getpatbox(as_method(record5), 6, a.data(), 3), nullptr);
    atom_setlong(&a[0], 1);
    EXPECT_EQ(getpatbox(as_method(record5), 6, a.data(), 3), nullptr);
    EXPECT_EQ(getpatbox(as_method(record5), 0, nullptr, 3), nullptr);
    EXPECT_TRUE(posts.has("getpatbox: bad patcher"));
    object_free(p);
}

TEST(Patchbox, GeneralSaveWritesTheOldLine) {
    void *b = binbuf_new();
    // The line holds left, top and width: 10, 20 and 110 - 10 = 100. The height of 22 does not
    // appear in it. The fourth argument adds "hidden" and the last one ends the line.
    const t_patchbox_rect r{20, 10, 42, 110}; // top, left, bottom, right
    general_save(gensym("slider"), &r, b, 0, 5);
    general_save(gensym("dial"), &r, b, 1, 7);
    t_handle h = sysmem_newhandle(0);
    t_atom_long size = 0;
    ASSERT_EQ(binbuf_totext(b, h, &size), 0);
    const std::string text(*h, static_cast<size_t>(size));
    sysmem_freehandle(h);
    EXPECT_NE(text.find("#P slider 10 20 100 5;"), std::string::npos) << text;
    EXPECT_NE(text.find("#P hidden dial 10 20 100 7;"), std::string::npos) << text;
    freeobject(static_cast<t_object *>(b));
}
