// The object palette without a display: the order of items in their
// categories, the categories read from palette files, the layout model,
// the grid maths, the prototype items of a class, the palette patcher with
// its icon and tab boxes (the program's "fpic" and "tab" plug-ins), and the
// palette's answers to its holder's action messages, called directly with
// a stand-in target view that records what it is sent.
#include "zam_test_support.h"

#include "externals_folder.h"
#include "search_test_support.h"

#include "core/files/prototypes_internal.h"
#include "core/refpage/refpage_internal.h"
#include "jpatcherlib/objectpalette/objectpalette_internal.h"
#include "zam/zam.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_objectpalette.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zam_objpal;

namespace {

// gensym gives one symbol per name, so the tests compare symbols by pointer. EXPECT_EQ(x->current,
// S("All")) is a comparison of names for that reason.
t_symbol *S(const char *s) { return gensym(s); }

// An item dictionary: action, then optional order word and numerical order.
t_dictionary *item(const char *action, const char *order = nullptr, t_atom_long num = 0) {
    // A number of 0 writes no palette_numerical_order entry at all, so the cases below that give 0
    // test an item without a number, not an item numbered zero.
    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, S("palette_action"), S(action));
    dictionary_appendsym(d, S("pic"), S("generic.svg"));
    if (order) dictionary_appendsym(d, S("palette_order"), S(order));
    if (num) dictionary_appendlong(d, S("palette_numerical_order"), num);
    return d;
}

// A null category is passed on as a null list instead of being dereferenced here. Tests that must
// tell a missing category from an empty one assert on category_find first.
std::vector<std::string> actions(t_palettecategory *c) {
    std::vector<std::string> out;
    for (t_atom_long i = 0, n = linklist_getsize(c ? c->items : nullptr); i < n; i++) {
        t_symbol *a = item_sym(static_cast<t_dictionary *>(linklist_getindex(c->items, i)), "palette_action");
        // An item without a readable action appears as "?", so it shows up as a difference in the
        // compared list instead of ending the test with a null dereference.
        out.push_back(a ? a->s_name : "?");
    }
    return out;
}

std::vector<std::string> category_names(t_objectpalette *x) {
    std::vector<std::string> out;
    for (t_atom_long i = 0, n = linklist_getsize(x->categories); i < n; i++)
        out.push_back(static_cast<t_palettecategory *>(linklist_getindex(x->categories, i))->name->s_name);
    return out;
}

using Names = std::vector<std::string>;

// L and O take the atom by reference because atom_getlong and atom_getobj want an address, which
// can't be taken from the temporary that ask() and key() return.
t_atom_long L(const t_atom &a) { return atom_getlong(&a); }
// Null means either an atom that isn't an object or an object atom holding null. Where that
// difference matters, a test checks atom_gettype as well.
t_object *O(const t_atom &a) { return atom_gettype(&a) == A_OBJ ? static_cast<t_object *>(atom_getobj(&a)) : nullptr; }

// A palette file: a patcher whose boxes are the given box texts.
std::string palette_file(const std::vector<std::string> &boxes) {
    // Each string in boxes is the inside of a box dictionary, without its braces. A comma is put
    // before every box but the first, so {"A", "B"} gives { "box" : { A } }, { "box" : { B } } and
    // an empty vector gives an empty list.
    std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? ", " : "") + std::string("{ \"box\" : { ") + boxes[i] + " } }";
    return s + " ], \"lines\" : [ ] } }";
}
// extra is appended straight after the action's closing quote, so it must begin with its own
// comma, as in ", \"palette_category\" : [ \"Alpha\" ]". Without the comma the whole file would be
// invalid JSON.
std::string icon(const char *action, const char *extra = "") {
    return std::string("\"zamclass\" : \"fpic\", \"pic\" : \"generic.svg\", \"palette_action\" : \"") + action +
           "\"" + extra;
}

// ---- Ordering. ----

TEST(PaletteOrder, PinsComeFirstAndLastWhateverTheReadingOrder) {
    // These are all six reading orders of three items. The names work against the pins: by name
    // alone "alast" would come first and "zfirst" last, so the expected order can only come from
    // the order words.
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto &order : orders) {
        t_objectpalette *x = palette_new();
        // The items are made anew for each order because they go with the palette they are
        // appended to: only palette_free follows, with no object_free for the items.
        t_dictionary *made[3] = {item("plain"), item("zfirst", "first"), item("alast", "last")};
        for (int i : order) {
            t_atom a;
            atom_setobj(&a, made[i]);
            palette_appenditems(x, 1, &a);
        }
        EXPECT_EQ(actions(x->all), (Names{"zfirst", "plain", "alast"}));
        palette_free(x);
    }
}

// Ties go opposite ways by kind. Two items with the same number put the later-read one in front,
// while two with the same name and no number stay as they were read. Names sort by byte value,
// which puts "B" (66) before "a" (97).
TEST(PaletteOrder, NumericalOrderThenNamesAndTies) {
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, t_atom_long>> read;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"numbers before none, rising", {{"a", 0}, {"two", 2}, {"one", 1}}, {"one", "two", "a"}},
        {"equal numbers: the later-read first", {{"early", 1}, {"late", 1}}, {"late", "early"}},
        {"names by bytes", {{"b", 0}, {"B", 0}, {"a", 0}}, {"B", "a", "b"}},
        {"equal names keep their reading order", {{"same", 0}, {"same", 0}}, {"same", "same"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t_objectpalette *x = palette_new();
        std::vector<t_dictionary *> made;
        for (const auto &r : c.read) {
            t_dictionary *d = item(r.first, nullptr, r.second);
            made.push_back(d);
            t_atom a;
            atom_setobj(&a, d);
            palette_appenditems(x, 1, &a);
        }
        EXPECT_EQ(actions(x->all), c.expected);
        // Both items are called "same", so the list of names is equal whichever comes first. Only
        // the pointer shows that the first one read is still in front.
        if (c.read.size() == 2 && std::string(c.read[0].first) == "same") {
            EXPECT_EQ(linklist_getindex(x->all->items, 0), made[0]);
        }
        palette_free(x);
    }
}

TEST(PaletteOrder, AnUnknownOrderWordCountsAsNone) {
    // With "middle" ignored the names decide, and "a" goes before "b". Had the word pinned its
    // item to the front, both answers would be reversed. These two items never join a palette, so
    // the test frees them itself.
    t_dictionary *odd = item("b", "middle"), *plain = item("a");
    EXPECT_FALSE(item_before(odd, plain));
    EXPECT_TRUE(item_before(plain, odd));
    object_free(odd);
    object_free(plain);
}

// ---- Grid maths. ----

TEST(PaletteGrid, TheDefaultPaletteLaysOutAsDesigned) {
    struct Case {
        t_atom_long n;
        t_int32 columns;
        double cell, objsize;
        int rows;
    };
    // The icon is 12 smaller than its cell, the horizontal margin passed in: 64 gives 52 and 39.2
    // gives 27.2. With 60 icons the height decides: 256 - 40 - 20 leaves 196, and five rows of it
    // are 39.2 each. A single icon still gets the eight-column grid, so a few icons don't grow to
    // fill the palette.
    const std::vector<Case> cases = {
        {8, 8, 64, 52, 1}, {9, 8, 64, 52, 2}, {30, 10, 54, 42, 3}, {60, 13, 39.2, 27.2, 5}, {1, 8, 64, 52, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        const Grid g = calcspacing(554, 256, 12, 40, c.n);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_NEAR(g.colspacing, c.cell, 1e-9);
        EXPECT_NEAR(g.rowspacing, c.cell, 1e-9);
        EXPECT_NEAR(g.objsize, c.objsize, 1e-9);
        // Integer division rounded up: 30 icons in 10 columns give 39 / 10 = 3 rows, and 60 in 13
        // give 72 / 13 = 5, the last row being partly filled.
        const int rows = static_cast<int>((c.n + g.columns - 1) / g.columns);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(PaletteGrid, IconsRunAlongRowsFromTheMargins) {
    // Thirty icons give 10 columns with cells of 54. Index 29 is 2 * 10 + 9, so it stands in
    // column 9 of row 2, at x = 12 + 486 = 498 and y = 40 + 108 = 148.
    const Grid g = calcspacing(554, 256, 12, 40, 30);
    const struct {
        t_atom_long i;
        double x, y;
    } cases[] = {{0, 12, 40}, {1, 12 + 54, 40}, {10, 12, 40 + 54}, {29, 12 + 9 * 54, 40 + 2 * 54}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.i);
        const t_rect r = calcobjrect(g, 12, 40, c.i);
        EXPECT_NEAR(r.x, c.x, 1e-9);
        EXPECT_NEAR(r.y, c.y, 1e-9);
        EXPECT_NEAR(r.width, 42, 1e-9);
        EXPECT_NEAR(r.height, 42, 1e-9);
    }
}

// Whatever the palette's size, the rows the icons need fit its height.
TEST(PaletteGrid, EveryCountFitsAnySize) {
    // The sizes include an empty palette, one smaller than its own margins, a very flat one, a
    // very tall one and a huge one, so the limits inside calcspacing are reached from both sides.
    const double sizes[][2] = {{554, 256}, {0, 0}, {30, 30}, {2000, 90}, {120, 900}, {1e6, 1e6}};
    for (const auto &s : sizes) {
        // Every count up to 40 is tried, where adding one icon can change the number of rows.
        // After that steps of 37 are enough to reach the larger counts.
        for (t_atom_long n = 0; n <= 400; n += (n < 40 ? 1 : 37)) {
            SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " n=" << n);
            const Grid g = calcspacing(s[0], s[1], 12, 40, n);
            // Zero columns are allowed only for zero icons. This has to be an ASSERT, and the
            // empty case has to be skipped, because the row count below divides by the columns.
            ASSERT_GE(g.columns, n ? 1 : 0);
            if (!n) continue;
            // The height left for rows is the palette's less the top margin of 40 and 20 more, but
            // at least 10. A height of 90 leaves 30, while a height of 0 would give -60 and is
            // raised to 10, so the rows keep a positive height.
            const double ah = std::max(10.0, s[1] - 40 - 20);
            const double rows = std::ceil(static_cast<double>(n) / g.columns);
            EXPECT_LE(rows * g.rowspacing, ah + 1e-6);
            EXPECT_GT(g.rowspacing, 0);
        }
    }
}

// ---- Search and arrows. ----

TEST(PaletteSearch, TheBestCaptionForTheTypedText) {
    struct Case {
        std::vector<const char *> captions;
        const char *typed;
        t_atom_long expected;
    };
    // Among captions that begin with the whole typed text the first in the list wins: "me" takes
    // "metro" at 1, not "message" at 2. If none does, one that shares only the beginning is taken:
    // "ma" gives index 2 whether "mz" or "mb" stands there, so the place in the list decides and
    // not the next letter. Case counts, null captions are passed over, and -1 means no match.
    const std::vector<Case> cases = {
        {{"newobj", "metro", "message"}, "me", 1},
        {{"newobj", "message", "metro"}, "met", 2},
        {{"newobj", "metro", "message"}, "mes", 2},
        {{"alpha", "mb", "mz"}, "ma", 2},
        {{"alpha", "mz", "mb"}, "ma", 2},
        {{"ma", "mc", "mb"}, "mb", 2},
        {{"Comment", "inlet"}, "c", -1},
        {{"comment", "inlet", "outlet"}, "o", 2},
        {{"comment", "inlet", "outlet"}, "x", -1},
        {{"comment", nullptr, "inlet"}, "i", 2},
        {{"Inlet", "inlet"}, "i", 1},
        {{"in", "inlet"}, "inl", 1},
        {{"inlet", "in"}, "inl", 0},
        {{}, "a", -1},
        {{"alpha"}, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(best_caption(c.captions, c.typed), c.expected);
    }
}

// The rows are 0-3, 4-7 and 8-9. Down from 9 would be 13, which doesn't exist, so the index stays,
// while up from 9 is 9 - 4 = 5. A current index of -1 means that nothing is highlighted: left and
// up then enter at the last icon, right and down at the first.
TEST(PaletteSearch, ArrowsMoveOverTheGridAndStopAtItsEdges) {
    struct Case {
        t_atom_long current, key, expected;
    };
    // 10 icons in rows of 4.
    const Case cases[] = {
        {9, ZAM_KEY_DOWNARROW, 9}, {9, ZAM_KEY_UPARROW, 5},   {9, ZAM_KEY_RIGHTARROW, 9}, {9, ZAM_KEY_LEFTARROW, 8},
        {0, ZAM_KEY_LEFTARROW, 0}, {0, ZAM_KEY_UPARROW, 0},   {2, ZAM_KEY_DOWNARROW, 6},  {-1, ZAM_KEY_LEFTARROW, 9},
        {-1, ZAM_KEY_UPARROW, 9},  {-1, ZAM_KEY_RIGHTARROW, 0}, {-1, ZAM_KEY_DOWNARROW, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " " << c.key);
        EXPECT_EQ(adjacent_index(10, 4, c.current, c.key), c.expected);
    }
    // With no icons there is no first one to enter at, so the answer stays -1 and not 0, which
    // would be an index past the end.
    EXPECT_EQ(adjacent_index(0, 4, -1, ZAM_KEY_RIGHTARROW), -1);
}

// ---- Files and the model. ----

class PaletteFiles : public ::testing::Test {
protected:
    // Both folders exist but are empty, and the palette has read nothing yet. A test writes its
    // files first and then calls read(), because files added later aren't seen until the folder is
    // read again.
    void SetUp() override {
        tree.dir("object-palettes");
        tree.dir("models");
        x = palette_new();
    }
    void TearDown() override { palette_free(x); }
    void read() { palette_readfolder(x, tree.id("object-palettes")); }

    TempTree tree;
    t_objectpalette *x = nullptr;
};

// Categories appear in the order in which the boxes first name them: the first box brings "Zeta
// Things", the second "Alpha". Inside a category the items are sorted, so "a" stands before "b"
// although it was read later. Boxes without an action, without a picture or with a list as their
// action are left out. The last box keeps its entries in instance_attributes, and they count as if
// they stood in the box itself.
TEST_F(PaletteFiles, ItemsJoinTheirCategoriesInTheOrderTheyAreNamed) {
    tree.file("object-palettes/one.json",
              palette_file({icon("b", ", \"palette_category\" : [ \"Zeta Things\", \"All\" ]"),
                            icon("a", ", \"palette_category\" : [ \"Alpha\", \"Zeta Things\", \"Alpha\" ]"),
                            "\"zamclass\" : \"fpic\", \"pic\" : \"generic.svg\"",
                            "\"zamclass\" : \"fpic\", \"palette_action\" : \"nopic\"",
                            "\"zamclass\" : \"fpic\", \"pic\" : \"p.svg\", \"palette_action\" : [ 1, 2 ]",
                            "\"zamclass\" : \"fpic\", \"pic\" : \"p.svg\", \"palette_action\" : \"\"",
                            "\"zamclass\" : \"fpic\", \"instance_attributes\" : { \"pic\" : \"x.svg\", "
                            "\"palette_action\" : \"inner\", \"palette_caption\" : \"Inner One\" }"}));
    // The text breaks off in the middle of the list. Such a file must add nothing and must not
    // stop the other files in the folder from being read.
    tree.file("object-palettes/broken.json", "{ \"patcher\" : { \"boxes\" : [ ");
    // The contents are a valid palette, so "fromtext" is missing from the expected items because
    // of the file's extension alone.
    tree.file("object-palettes/notes.txt", palette_file({icon("fromtext")}));
    read();
    EXPECT_EQ(category_names(x), (Names{"All", "Recent", "Zeta Things", "Alpha"}));
    EXPECT_EQ(actions(x->all), (Names{"a", "b", "inner"}));
    EXPECT_EQ(actions(category_find(x, S("Zeta Things"))), (Names{"a", "b"}));
    EXPECT_EQ(actions(category_find(x, S("Alpha"))), (Names{"a"})) << "a name twice adds the item once";
    EXPECT_TRUE(actions(x->recent).empty());
    t_dictionary *inner = category_item(x->all, S("inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(item_sym(inner, "palette_caption"), S("Inner One"));
}

TEST_F(PaletteFiles, WithoutTheFolderThePaletteHasOnlyAllAndRecent) {
    palette_readfolder(x, 0);
    EXPECT_EQ(category_names(x), (Names{"All", "Recent"}));
    EXPECT_TRUE(actions(x->all).empty());
}

TEST_F(PaletteFiles, TheModelGivesTheRectanglesAndMissingValuesKeepTheDefaults) {
    // The boxes are found by their tag entries, not by their class, which is the same for all of
    // them. The icon spacing takes only the x and y of its rectangle, 20 and 50. Of two boxes
    // tagged palette_size the first one counts, which gives 300 by 200 and not 9 by 9.
    tree.file("models/palette-model.json",
              palette_file({"\"zamclass\" : \"comment\", \"palette_icon_spacing\" : 1, \"patching_rect\" : [ 20, 50, 1, 1 ]",
                            "\"zamclass\" : \"comment\", \"palette_size\" : 1, \"patching_rect\" : [ 1, 2, 300, 200 ]",
                            "\"zamclass\" : \"comment\", \"palette_size\" : 1, \"patching_rect\" : [ 9, 9, 9, 9 ]",
                            "\"zamclass\" : \"comment\", \"palette_icon_labelmargin\" : 1"}));
    // A rectangle of zero width stands for "none asked for", so the model's own size is used, or
    // the default if the model has none.
    const t_rect none{0, 0, 0, 0};
    palette_readmodel(x, &none, tree.id("models"));
    EXPECT_EQ(x->rect.width, 300);
    EXPECT_EQ(x->rect.height, 200);
    EXPECT_EQ(x->rect.x, 1);
    EXPECT_EQ(x->spacing.x, 20);
    EXPECT_EQ(x->spacing.y, 50);
    EXPECT_EQ(x->labelmargin.height, 4) << "the tag's box has no rectangle: the default";
    // The width alone decides whether the asked rectangle is used. With 400 it replaces the
    // model's rectangle as a whole, so even the height of 0 is kept and not filled in from the
    // model's 200.
    const t_rect asked{5, 6, 400, 0};
    palette_readmodel(x, &asked, tree.id("models"));
    EXPECT_EQ(x->rect.x, 5);
    EXPECT_EQ(x->rect.width, 400);
    EXPECT_EQ(x->rect.height, 0) << "a rectangle with a width is taken unchanged";
    // Reading again without the file must bring the defaults back. The palette still holds 400 by
    // 0 and the spacing of 20 and 50 from the earlier reads, and none of it may remain.
    tree.remove_item("models/palette-model.json");
    palette_readmodel(x, &none, tree.id("models"));
    EXPECT_EQ(x->rect.x, 78);
    EXPECT_EQ(x->rect.y, 289);
    EXPECT_EQ(x->rect.width, 554);
    EXPECT_EQ(x->rect.height, 256);
    EXPECT_EQ(x->spacing.x, 12);
    EXPECT_EQ(x->spacing.y, 40);
}

// ---- Prototypes. ----

constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');

class PalettePrototypes : public PaletteFiles {
protected:
    // Registers the file extension before any test scans for prototypes. The function is static
    // and inherited, so it also runs once for the suite of the fixture derived from this one.
    static void SetUpTestSuite() { fileformat_add(gensym(".zamproto"), kJSON, 0, nullptr, nullptr); }
    void SetUp() override {
        PaletteFiles::SetUp();
        tree.dir("object-prototypes");
        tree.dir("object-prototypes/protoclass");
        // The two files cover both kinds of prototype icon: this one has no preview and gets a
        // generic picture, the next one carries its own image data. The class "lonely" has no
        // folder here and stands for classes without prototypes.
        tree.file("object-prototypes/protoclass/plain.zamproto",
                  "{ \"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"+ 1\" } } ] }");
        // "preview_image": the binary-data form [ length, type, text ].
        tree.file("object-prototypes/protoclass/pictured.zamproto",
                  "{ \"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"+ 2\" } } ], "
                  "\"preview_image\" : [ 3, \"png\", \"AAAA\" ] }");
        tree.file("object-palettes/p.json",
                  palette_file({icon("protoclass", ", \"palette_category\" : [ \"Things\" ]"), icon("lonely")}));
        // The icons' pictures.
        for (const char *pic : {"object-palettes/generic.svg", "object-palettes/my picture.svg"})
            tree.file(pic, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                           "<rect width=\"8\" height=\"8\" fill=\"#0f0\"/></svg>");
        // The order matters: the files are written first, then the tree joins the search path,
        // then the prototypes are scanned, and the palette files are read last. A file written
        // after the scan needs prototype_updatelist before it is known.
        ASSERT_EQ(path_addnamed(1, tree.sys().c_str(), 1), 0);
        zamproto::scan_prototypes();
        read();
    }
    // The search path outlives the test, so the tree has to be taken off it again. tree is a
    // member and still exists here, which keeps tree.id() usable.
    void TearDown() override {
        PaletteFiles::TearDown();
        path_removepath(tree.id());
    }
};

TEST_F(PalettePrototypes, AClassCategoryHoldsItsOwnIconThenItsPrototypes) {
    palette_appendprototypes(x, S("protoclass"));
    palette_appendprototypes(x, S("lonely"));
    t_palettecategory *c = category_find(x, S("protoclass"));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->flags & kHidden);
    // By name alone "pictured" and "plain" would both stand before "protoclass". The prototypes
    // carry the order word "last", which keeps the class's own icon in front and leaves the
    // prototypes sorted by name behind it.
    EXPECT_EQ(actions(c), (Names{"protoclass", "pictured", "plain"}));
    auto *pictured = static_cast<t_dictionary *>(linklist_getindex(c->items, 1));
    auto *plain = static_cast<t_dictionary *>(linklist_getindex(c->items, 2));
    t_atom_long isproto = 0;
    EXPECT_EQ(dictionary_getlong(plain, S("isproto"), &isproto), 0);
    EXPECT_EQ(isproto, 1);
    EXPECT_EQ(item_sym(plain, "palette_caption"), S("plain"));
    EXPECT_EQ(item_sym(plain, "palette_order"), S("last"));
    EXPECT_EQ(item_sym(plain, "zamclass"), S("fpic"));
    EXPECT_EQ(item_sym(plain, "pic"), S("generic.svg")) << "no preview: the generic picture";
    // The picture and the preview data exclude each other: an item with its own image has no "pic"
    // entry, so the generic picture can't take its place.
    EXPECT_FALSE(dictionary_hasentry(pictured, S("pic")));
    EXPECT_TRUE(dictionary_hasentry(pictured, S("previewimagedata")));
    t_palettecategory *lonely = category_find(x, S("lonely"));
    ASSERT_NE(lonely, nullptr) << "the class category stays without prototypes";
    // The class's own icon is added only along with prototypes. "lonely" is an item of the
    // palette, yet its class category is empty.
    EXPECT_TRUE(actions(lonely).empty());
    EXPECT_EQ(category_names(x), (Names{"All", "Recent", "Things", "protoclass", "lonely"}));
}

TEST_F(PalettePrototypes, UpdatingReadsTheClassAgain) {
    palette_appendprototypes(x, S("protoclass"));
    tree.file("object-prototypes/protoclass/another.zamproto",
              "{ \"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"+ 3\" } } ] }");
    // Two steps in this order: the first refreshes the program's list of the class's prototypes,
    // the second fills the palette's category from that list. The category is rebuilt and not
    // added to, so no name appears twice. "another" sorts before "protoclass" but is pinned last
    // and stays behind it.
    prototype_updatelist(S("protoclass"));
    palette_updateprototypes(x, S("protoclass"));
    EXPECT_EQ(actions(category_find(x, S("protoclass"))), (Names{"protoclass", "another", "pictured", "plain"}));
    palette_updateprototypes(x, S("lonely"));
    EXPECT_TRUE(actions(category_find(x, S("lonely"))).empty());
}

// ---- The palette patcher and its answers. ----

// A target view that keeps what the palette sends it.
struct Target {
    // The object header has to be the first member, because the allocated memory is used through a
    // t_object pointer.
    t_object ob;
};
// The two methods are plain functions without captures and get only the target, so what they
// record is kept here and not in the fixture. The dictionaries are copies that belong to the tests
// and must be freed before the list is cleared.
std::vector<t_dictionary *> g_newobjects;
std::vector<std::string> g_binbufs;
t_class *target_class() {
    // The class is made on the first call and then reused, as every test of the suite allocates a
    // target of its own.
    static t_class *c = nullptr;
    if (c) return c;
    c = class_new("palette_test_target", nullptr, nullptr, sizeof(Target), nullptr, 0);
    class_addmethod(c, as_method(+[](t_object *, t_symbol *, long ac, t_atom *av) -> void * {
                        // The dictionary is cloned because the record has to stay readable after
                        // the call, whatever the sender does with its own afterwards.
                        if (ac >= 1 && atom_gettype(av) == A_OBJ)
                            g_newobjects.push_back(dictionary_clone(static_cast<t_dictionary *>(atom_getobj(av))));
                        return nullptr;
                    }),
                    "newobjects", A_GIMME, 0);
    class_addmethod(c, as_method(+[](t_object *, void *buffer, t_symbol *name) -> void * {
                        // A null buffer is recorded as "name (none)", so an expected entry of just
                        // "old" also proves that a buffer arrived with the name.
                        g_binbufs.push_back(std::string(name->s_name) + (buffer ? "" : " (none)"));
                        return nullptr;
                    }),
                    "prototype_binbuf", A_CANT, 0);
    return c;
}

class PalettePatcher : public PalettePrototypes {
protected:
    void SetUp() override {
        // The icon and tab boxes come from external plug-ins, so these have to be reachable before
        // palette_make builds the patcher.
        zamtest::use_externals();
        PalettePrototypes::SetUp();
        tree.file("object-palettes/q.json",
                  palette_file({icon("comment", ", \"palette_caption\" : \"Comment\", \"palette_category\" : [ "
                                                "\"Two Words\" ]"),
                                "\"zamclass\" : \"fpic\", \"pic\" : \"my picture.svg\", \"palette_action\" : "
                                "\"spaced class\", \"palette_category\" : [ \"Two Words\" ]"}));
        // The whole palette again, with the second file.
        palette_free(x);
        x = palette_new();
        read();
        const t_rect none{0, 0, 0, 0};
        // The models folder is empty in these tests, so the defaults apply: 554 by 256 with
        // margins of 12 and 40. The grids expected below are computed from these numbers.
        palette_readmodel(x, &none, tree.id("models"));
        for (const char *c : {"protoclass", "lonely", "comment", "spaced class"}) palette_appendprototypes(x, S(c));
        ASSERT_NE(palette_make(x), nullptr);
        target = static_cast<t_object *>(object_alloc(target_class()));
        // A test that stops at a failed ASSERT never reaches its own cleanup, so the records are
        // emptied here too. Otherwise its objects would be counted in the next test.
        for (t_dictionary *d : g_newobjects) object_free(d);
        g_newobjects.clear();
        g_binbufs.clear();
    }
    void TearDown() override {
        object_free(target);
        PalettePrototypes::TearDown();
    }

    t_object *shown(t_atom_long i) { return static_cast<t_object *>(linklist_getindex(x->shown, i)); }
    // Looks only at the icons now on display, so null means "not in the current category" and not
    // "not in the palette".
    t_object *shown_named(const char *action) {
        for (t_atom_long i = 0, n = linklist_getsize(x->shown); i < n; i++)
            if (attr_sym(shown(i), "palette_action") == S(action)) return shown(i);
        return nullptr;
    }
    // An action message as the holder sends it.
    t_atom ask(const char *selector, t_object *box, t_atom_long key = 0, bool withkey = false) {
        // The arguments are the target view, an unused null, the box under the mouse or
        // highlighted, and the key code. Only key actions pass the fourth, so the count is 3 or 4.
        t_atom av[4], rv;
        atom_setobj(av, target);
        atom_setobj(av + 1, nullptr);
        atom_setobj(av + 2, box);
        atom_setlong(av + 3, key);
        // The answer is preset to the number 0, so a method that sets no result reads as 0 and not
        // as leftover memory.
        atom_setlong(&rv, 0);
        object_method_typed(&x->ob, S(selector), withkey ? 4 : 3, av, &rv);
        return rv;
    }
    t_atom key(t_atom_long code, t_object *box = nullptr) { return ask("keyaction", box, code, true); }
    std::vector<std::string> tabs() {
        std::vector<std::string> out;
        t_atom_long n = 0;
        t_atom *av = nullptr;
        // A null pointer and a zero count ask the attribute call to allocate the atoms, which then
        // belong to the caller and are freed below.
        if (object_attr_getvalueof(x->tab, S("tabs"), &n, &av) == 0 && av)
            for (t_atom_long i = 0; i < n; i++) out.push_back(atom_getsym(av + i)->s_name);
        if (av) sysmem_freeptr(av);
        return out;
    }

    t_object *target = nullptr;
};

TEST_F(PalettePatcher, ThePatcherShowsAllInAGridUnderTheTabs) {
    EXPECT_EQ(object_attr_getsym(x->patcher, S("title")), S("object-palette"));
    EXPECT_EQ(x->current, S("All"));
    // The four icons in order are "comment", "lonely", "protoclass" and "spaced class", sorted by
    // name. The tests below rely on this when they use shown(0) to shown(3).
    ASSERT_EQ(linklist_getsize(x->shown), 4);
    const Grid g = calcspacing(554, 256, 12, 40, 4);
    for (t_atom_long i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(shown(i), &r);
        const t_rect want = calcobjrect(g, 12, 40, i);
        EXPECT_NEAR(r.x, want.x, 1e-3);
        EXPECT_NEAR(r.y, want.y, 1e-3);
        EXPECT_NEAR(r.width, want.width, 1e-3);
        EXPECT_EQ(object_classname(shown(i)), S("fpic"));
    }
    // The names reach the boxes as they are written.
    t_object *spaced = shown_named("spaced class");
    ASSERT_NE(spaced, nullptr);
    EXPECT_EQ(object_attr_getsym(spaced, S("pic")), S("my picture.svg"));
    EXPECT_EQ(attr_sym(shown_named("comment"), "palette_caption"), S("Comment"));
    EXPECT_EQ(object_attr_getlong(shown_named("protoclass"), S("palette_protocount")), 2);
    // Without prototypes the attribute isn't there at all when the patcher is first built, which
    // is not the same as a count of 0.
    EXPECT_EQ(object_attr_get(shown_named("lonely"), S("palette_protocount")), nullptr);
    ASSERT_NE(x->tab, nullptr);
    EXPECT_EQ(object_classname(x->tab), S("tab"));
    EXPECT_EQ(tabs(), (Names{"All", "Recent", "Things", "Two Words"})) << "hidden categories get no tab";
    EXPECT_EQ(object_attr_getlong(x->tab, S("activetab")), 0);
    t_rect tr{0, 0, 0, 0};
    jbox_get_patching_rect(x->tab, &tr);
    EXPECT_EQ(tr.x, 12);
    // The tab bar leaves the margin of 12 free on both sides: 554 - 24 = 530.
    EXPECT_EQ(tr.width, 554 - 24);
}

TEST_F(PalettePatcher, ResizingLaysTheGridOutAgain) {
    t_atom av[2];
    atom_setfloat(av, 300);
    atom_setfloat(av + 1, 120);
    // Both atoms are filled in, but the count says 1, so the message is incomplete and the old
    // size must stay.
    object_method_typed(&x->ob, S("resizeaction"), 1, av, nullptr);
    EXPECT_EQ(x->rect.width, 554) << "only with two values";
    object_method_typed(&x->ob, S("resizeaction"), 2, av, nullptr);
    t_rect r{0, 0, 0, 0};
    object_method(&x->ob, S("getrect"), &r);
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 120);
    const Grid g = calcspacing(300, 120, 12, 40, 4);
    t_rect b{0, 0, 0, 0};
    jbox_get_patching_rect(shown(3), &b);
    const t_rect want = calcobjrect(g, 12, 40, 3);
    EXPECT_NEAR(b.x, want.x, 1e-3);
    EXPECT_NEAR(b.y, want.y, 1e-3);
    EXPECT_NEAR(b.width, want.width, 1e-3);
    jbox_get_patching_rect(x->tab, &b);
    EXPECT_EQ(b.width, 300 - 24);
}

TEST_F(PalettePatcher, AClickMakesTheObjectAndRecordsItAsRecent) {
    // -1 differs from both 0 and 1: it leaves the click to the box itself, which is how the tab
    // bar can still be operated.
    EXPECT_EQ(L(ask("clickaction", x->tab)), -1) << "the tab box takes its clicks";
    t_atom rv = ask("clickaction", shown_named("spaced class"));
    EXPECT_EQ(atom_getlong(&rv), 1);
    ASSERT_EQ(g_newobjects.size(), 1u);
    t_object *bd = nullptr;
    ASSERT_EQ(dictionary_getdictionary(g_newobjects[0], S("box"), &bd), 0);
    t_symbol *cls = nullptr;
    dictionary_getsym(reinterpret_cast<t_dictionary *>(bd), S("zamclass"), &cls);
    EXPECT_EQ(cls, S("spaced class"));
    t_atom_long n = 0, front = 0;
    t_atom *pos = nullptr;
    ASSERT_EQ(dictionary_getatoms(reinterpret_cast<t_dictionary *>(bd), S("patching_position"), &n, &pos), 0);
    EXPECT_EQ(n, 2);
    dictionary_getlong(reinterpret_cast<t_dictionary *>(bd), S("orderfront"), &front);
    EXPECT_EQ(front, 1);
    EXPECT_EQ(actions(x->recent), (Names{"spaced class"}));
    // A double click makes an object just as a single click does, and the newest item goes to the
    // front of the recent ones.
    ask("doubleclickaction", shown_named("comment"));
    EXPECT_EQ(actions(x->recent), (Names{"comment", "spaced class"}));
    // Return on the first recent item changes nothing; on another it moves
    // to the front.
    EXPECT_EQ(L(key(ZAM_KEY_RETURN, shown_named("comment"))), 1);
    EXPECT_EQ(actions(x->recent), (Names{"comment", "spaced class"}));
    key(ZAM_KEY_RETURN, shown_named("spaced class"));
    EXPECT_EQ(actions(x->recent), (Names{"spaced class", "comment"}));
    // One object each from the click, the double click and the two returns. The second return on
    // "comment" left the recent list alone but still made an object.
    EXPECT_EQ(g_newobjects.size(), 4u);
    t_atom none = key(ZAM_KEY_RETURN, nullptr);
    EXPECT_EQ(atom_getlong(&none), 0);
    EXPECT_EQ(g_newobjects.size(), 4u) << "return without a highlighted icon makes nothing";
    for (t_dictionary *d : g_newobjects) object_free(d);
    g_newobjects.clear();
}

TEST_F(PalettePatcher, KeysAnswerCloseHighlightOrNothing) {
    EXPECT_EQ(L(key(ZAM_KEY_ESCAPE)), 1);
    EXPECT_TRUE(g_newobjects.empty());
    EXPECT_EQ(L(key(ZAM_KEY_SPACE)), 0);
    // Arrow keys answer with the box to highlight, as an object, while the other keys answer with
    // a number. The palette doesn't keep the highlight itself: the sender passes the current box
    // each time, and null means that there is none.
    t_atom r = key(ZAM_KEY_RIGHTARROW);
    ASSERT_EQ(atom_gettype(&r), A_OBJ);
    EXPECT_EQ(atom_getobj(&r), shown(0));
    r = key(ZAM_KEY_RIGHTARROW, shown(0));
    EXPECT_EQ(atom_getobj(&r), shown(1));
    r = key(ZAM_KEY_LEFTARROW);
    EXPECT_EQ(atom_getobj(&r), shown(3));
    // Tab moves the tab bar on, and the palette follows it.
    EXPECT_EQ(L(key(ZAM_KEY_TAB)), 0);
    EXPECT_EQ(object_attr_getlong(x->tab, S("activetab")), 1);
    EXPECT_EQ(x->current, S("Recent"));
    // Nothing has been made from this palette yet, so "Recent" is empty. An empty category is
    // shown like any other and isn't skipped by the tab key.
    EXPECT_EQ(linklist_getsize(x->shown), 0);
    key(ZAM_KEY_TAB);
    EXPECT_EQ(x->current, S("Things"));
    EXPECT_EQ(linklist_getsize(x->shown), 1);
}

TEST_F(PalettePatcher, TypingSearchesTheCaptionsUntilAPause) {
    // An object atom holding null is an answer of its own: it takes the highlight away, whereas
    // the number 0 changes nothing. That is why the type is checked apart from the value.
    t_atom r = key('x');
    EXPECT_EQ(atom_gettype(&r), A_OBJ);
    EXPECT_EQ(O(r), nullptr) << "no caption begins with it: no highlight";
    r = key('l');
    // A letter that matches nothing stays in the typed text. "l" alone would find "lonely", but
    // "xl" doesn't.
    EXPECT_STREQ(x->typed, "xl");
    EXPECT_EQ(O(r), nullptr);
    // A pause of two seconds starts a new text.
    x->lastkeytime = systime_ms() - 2000;
    // The typed letter is put in lower case before it is stored, so a capital L finds "lonely".
    // Captions aren't changed in the same way, which is why "Comment" below can't be found by
    // typing c.
    r = key('L');
    EXPECT_STREQ(x->typed, "l");
    EXPECT_EQ(O(r), shown_named("lonely"));
    EXPECT_EQ(O(key('o')), shown_named("lonely"));
    EXPECT_STREQ(x->typed, "lo");
    // Any other key starts a new text too.
    key(ZAM_KEY_DOWNARROW);
    EXPECT_EQ(O(key('s')), shown_named("spaced class"));
    EXPECT_STREQ(x->typed, "s");
    // Captions are compared as they are written.
    EXPECT_EQ(O(key('c')), shown_named("spaced class")) << "typed: sc";
    // A last key time of 0 lies far more than two seconds back, so the "sc" typed before is
    // dropped and the search is for "c" alone.
    x->lastkeytime = 0;
    EXPECT_EQ(O(key('c')), nullptr) << "Comment is written with a capital";
    // After 127 characters the next one starts again.
    for (int i = 0; i < 126; i++) key('p');
    // The one "c" and 126 times "p" make 127. The next letter doesn't fit and starts a new text
    // instead of being lost, so "l" finds its caption at once.
    EXPECT_EQ(x->typedlen, 127);
    EXPECT_EQ(O(key('l')), shown_named("lonely"));
    EXPECT_STREQ(x->typed, "l");
}

TEST_F(PalettePatcher, RecentIsShownWhenAskedAndLeftWhenTheHolderCloses) {
    object_method(&x->ob, S("showrecent"));
    EXPECT_EQ(x->current, S("Recent"));
    EXPECT_EQ(x->previous, S("All"));
    // Asking again while "Recent" is shown must not store "Recent" as the category to go back to,
    // or closing would never leave it.
    object_method(&x->ob, S("showrecent"));
    EXPECT_EQ(x->previous, S("All"));
    object_method(&x->ob, S("invisaction"));
    EXPECT_EQ(x->current, S("All"));
    EXPECT_EQ(x->previous, nullptr);
    EXPECT_EQ(object_attr_getlong(x->tab, S("activetab")), 0) << "the tab bar follows";
    EXPECT_EQ(linklist_getsize(x->shown), 4);
    // Opened on "Recent" while it is shown: nothing to go back to.
    object_method(&x->ob, S("showrecent"));
    object_method(&x->ob, S("invisaction"));
    object_method(&x->ob, S("showrecent"));
    EXPECT_EQ(x->previous, S("All"));
    // Tab 1 is "Recent", which is already on display. Choosing it by hand and then asking for it
    // again must still end on "All" when the holder closes.
    t_atom a;
    atom_setlong(&a, 1);
    object_method_typed(x->tab, S("int"), 1, &a, nullptr);
    object_method(&x->ob, S("showrecent"));
    object_method(&x->ob, S("invisaction"));
    EXPECT_EQ(x->current, S("All"));
}

TEST_F(PalettePatcher, ThePrototypeButtonOpensTheClassAndItsPrototypesMakeObjects) {
    t_object *proto = shown_named("protoclass");
    EXPECT_EQ(L(ask("specialcount", proto)), 2);
    EXPECT_EQ(L(ask("specialcount", shown_named("lonely"))), 0);
    EXPECT_EQ(L(ask("specialclick", proto)), 1);
    EXPECT_EQ(x->current, S("protoclass"));
    EXPECT_TRUE(x->protomode);
    // A class category is hidden and has no tab, so no tab is active while it is shown.
    EXPECT_EQ(object_attr_getlong(x->tab, S("activetab")), -1);
    // The class's own icon and its two prototypes. The own icon comes first, so shown(0) below is
    // "protoclass" again, which answered 2 in "All" and answers 0 here.
    ASSERT_EQ(linklist_getsize(x->shown), 3);
    EXPECT_EQ(L(ask("specialcount", shown(0))), 0) << "no buttons on prototypes";
    EXPECT_EQ(L(ask("specialclick", shown(0))), 0) << "the class already shown";
    EXPECT_EQ(linklist_getsize(x->shown), 3);
    // A prototype icon makes the prototype's first box, named after it.
    t_object *plain = shown_named("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(object_attr_getlong(plain, S("isproto")), 1);
    EXPECT_EQ(L(ask("clickaction", plain)), 1);
    ASSERT_EQ(g_newobjects.size(), 1u);
    t_object *bd = nullptr;
    // The new object's dictionary holds the box under "box", as it does for an ordinary class. The
    // text "+ 1" shows that the contents came from the prototype file and not from the class's
    // defaults.
    ASSERT_EQ(dictionary_getdictionary(g_newobjects[0], S("box"), &bd), 0);
    t_symbol *name = nullptr, *text = nullptr;
    dictionary_getsym(reinterpret_cast<t_dictionary *>(bd), S("prototypename"), &name);
    dictionary_getsym(reinterpret_cast<t_dictionary *>(bd), S("text"), &text);
    EXPECT_EQ(name, S("plain"));
    EXPECT_EQ(text, S("+ 1"));
    EXPECT_TRUE(dictionary_hasentry(reinterpret_cast<t_dictionary *>(bd), S("patching_position")))
        << "a place for the view to set";
    EXPECT_TRUE(actions(x->recent).empty()) << "prototypes are not recent items";
    for (t_dictionary *d : g_newobjects) object_free(d);
    g_newobjects.clear();
    // Choosing a tab leaves prototype mode.
    t_atom a;
    atom_setlong(&a, 0);
    object_method_typed(x->tab, S("int"), 1, &a, nullptr);
    EXPECT_EQ(x->current, S("All"));
    EXPECT_FALSE(x->protomode);
}

TEST_F(PalettePatcher, AnOldPrototypeFileIsPastedThroughTheView) {
    tree.file("object-prototypes/protoclass/old.txt", "#P newex 10 10 50 196617 + 1;\n");
    // The file was written after the scan in SetUp, so the program's list is refreshed first and
    // the palette's category after it.
    prototype_updatelist(S("protoclass"));
    ASSERT_EQ(prototype_contains(S("protoclass"), S("old")), 1);
    palette_updateprototypes(x, S("protoclass"));
    // palette_create is given only the prototype's name. The class comes from the category on
    // display, so the class's category has to be opened first.
    ask("specialclick", shown_named("protoclass"));
    palette_create(x, S("old"), target, true);
    // The old text format goes to the view as a buffer and a name, and no "newobjects" message is
    // sent for it. Each prototype takes one of the two ways.
    EXPECT_EQ(g_binbufs, (Names{"old"}));
    palette_create(x, S("missing"), target, true);
    EXPECT_EQ(g_binbufs.size(), 1u) << "a prototype that can't be read makes nothing";
    EXPECT_TRUE(g_newobjects.empty());
}

TEST_F(PalettePatcher, UpdatingPrototypesCountsThemOnTheShownIcons) {
    EXPECT_EQ(object_attr_get(shown_named("lonely"), S("palette_protocount")), nullptr);
    object_method(&x->ob, S("updateprototypes"), S("lonely"));
    // The update writes the count even when it is 0, where the icon had no such attribute before.
    // Both states give a specialcount of 0, so no button appears in either.
    EXPECT_EQ(object_attr_getlong(shown_named("lonely"), S("palette_protocount")), 0);
    EXPECT_EQ(L(ask("specialcount", shown_named("lonely"))), 0);
}

TEST_F(PalettePatcher, CaptionsWriteTheClueOfTheClass) {
    t_dictionary *info = dictionary_new();
    dictionary_appendsym(info, S("digest"), S("Writes a note"));
    // The digest is stored in the class info table, which the whole program shares. It is taken
    // out again below so that later tests don't find it.
    hashtab_store(refpage_class_info_table(), S("comment"), reinterpret_cast<t_object *>(info));
    t_atom r = ask("trackaction", shown_named("comment"));
    EXPECT_EQ(atom_getsym(&r), S("Comment"));
    EXPECT_STREQ(jclue_lasthead(), "Comment");
    EXPECT_STREQ(jclue_lasttext(), "Writes a note. Click to create an instance of the comment object");
    EXPECT_EQ(jclue_lastkind(), 0);
    // "lonely" has neither a caption nor class info: the action's name serves as the caption, and
    // a fixed sentence takes the place of the digest.
    r = ask("caption", shown_named("lonely"));
    EXPECT_EQ(atom_getsym(&r), S("lonely"));
    EXPECT_STREQ(jclue_lasttext(), "No description available. Click to create an instance of the lonely object");
    r = ask("trackaction", x->tab);
    EXPECT_EQ(atom_getsym(&r), S("__track__"));
    hashtab_delete(refpage_class_info_table(), S("comment"));
    std::string head, text;
    // clue_text takes the class of a prototype from the category on display, so the field is set
    // directly here. The head is the file name without its extension.
    x->current = S("protoclass");
    clue_text(x, S("saved.zamproto"), nullptr, true, &head, &text);
    EXPECT_EQ(head, "saved");
    EXPECT_EQ(text, "No description available. Click to create a prototype instance of the protoclass object");
    // The head is cut to 127 characters, so a name of 300 comes out shortened.
    clue_text(x, S(std::string(300, 'w').c_str()), nullptr, false, &head, &text);
    EXPECT_EQ(head.size(), 127u);
    t_atom_long options = 0;
    object_method(&x->ob, S("holderoptions"), &options);
    EXPECT_EQ(options, 3);
}

TEST(PalettePreference, TheBackgroundColourIsAPreference) {
    objectpalette_definepreferences();
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The call allocates the atoms and the caller frees them. They are red, green, blue and alpha,
    // so index 3 is the default opacity of 0.6.
    ASSERT_EQ(preferences_getatoms("objectpalette_bgcolor", &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    EXPECT_NEAR(atom_getfloat(av + 3), 0.6, 1e-6);
    sysmem_freeptr(av);
    t_atom c[4];
    // The values are 0.25, 0.5, 0.75 and 1.0, all different, so a mixed-up component would show.
    // They are stored before palette_new because the new palette takes its colour from the
    // preference.
    for (int i = 0; i < 4; i++) atom_setfloat(c + i, 0.25 * (i + 1));
    preferences_setatoms("objectpalette_bgcolor", 4, c);
    t_objectpalette *x = palette_new();
    EXPECT_NEAR(x->color.red, 0.25, 1e-6);
    EXPECT_NEAR(x->color.alpha, 1.0, 1e-6);
    palette_free(x);
}

} // namespace
