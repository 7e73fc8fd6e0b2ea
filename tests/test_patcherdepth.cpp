// How deep patchers nest.  A tree at the limit (256 levels of subpatchers
// below the top-level patcher) opens, walks, saves, reopens and frees, from
// a JSON file and from old text; one level more is refused as a file opens,
// as boxes are pasted, encapsulated or made by scripting, and as a tree
// holding more is saved: with an error naming the file (or action) and the
// limit, nothing made, and the file on disk left as it was.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "script_test_support.h"
#include "temp_folder.h"

#include "core/data/dictionary_internal.h"
#include "core/files/collectives/patcher_links.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/patcher/depth_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"
#include "zam/zam_json.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_script.h"
#include "zam/zam_jpatcher_tree.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using zam_jpatcher::kMaxPatcherDepth;

namespace {

constexpr int L = static_cast<int>(kMaxPatcherDepth);
constexpr t_fourcc kText = ZAM_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');

t_symbol *S(const char *s) { return gensym(s); }

using treetest::deepest_subpatcher;
using treetest::first_subpatcher;
using treetest::oldtext_buffer;

std::string json_tree(int levels) { return treetest::nested_json(levels); }
std::string old_tree(int levels) { return treetest::nested_oldtext(levels); }

size_t live_patchers() { return static_cast<size_t>(hashtab_getsize(zam_jpatcher::s_patcherid_to_patcher)); }

size_t box_count(t_object *p) {
    size_t n = 0;
    for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) n++;
    return n;
}

std::string refusal(const std::string &what, const char *done) {
    return what + ": patchers nested deeper than the limit of " + std::to_string(L) + " levels: " + done;
}

class Depth : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto it = made.rbegin(); it != made.rend(); ++it) object_free(*it);
        loadbang_clearqueue();
        for (int i = 0; i < 20; i++) sched_dequeue();
    }
    t_object *open(const std::string &name, t_fourcc type) {
        auto *p = static_cast<t_object *>(fileload_type(name.c_str(), folder.path(), type));
        if (p) made.push_back(p);
        return p;
    }
    t_object *load(const std::string &text) {
        t_object *p = treetest::load_text(text);
        if (p) made.push_back(p);
        return p;
    }
    TempFolder folder;
    PostCapture posts;
    std::vector<t_object *> made;
};

// ---- Measuring a dictionary. ----

// The dictionaries of a tree, with those of its arrays.
void dictionaries_of(t_object *o, std::vector<t_object *> *out) {
    if (!o) return;
    if (object_classname(o) == S("dictionary")) {
        out->push_back(o);
        zam_dictionary_foreach(
            reinterpret_cast<t_dictionary *>(o),
            [](t_symbol *, const t_atom *v, void *arg) {
                if (atom_gettype(v) == A_OBJ)
                    dictionaries_of(static_cast<t_object *>(atom_getobj(v)), static_cast<std::vector<t_object *> *>(arg));
            },
            out);
    } else if (object_classname(o) == S("atomarray")) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (atomarray_getatoms(o, &ac, &av) != 0 || !av) return;
        for (t_atom_long i = 0; i < ac; i++)
            if (atom_gettype(av + i) == A_OBJ) dictionaries_of(static_cast<t_object *>(atom_getobj(av + i)), out);
    }
}

size_t compact_count(const std::vector<t_object *> &ds) {
    size_t n = 0;
    for (t_object *d : ds)
        if (reinterpret_cast<zam_dictionary_rec *>(d)->compact) n++;
    return n;
}

// Measuring a file's dictionary counts its levels of subpatchers and leaves
// every dictionary of it as the reader made it: each box of a large file
// taking tables and entry objects of its own would cost a great deal of
// memory for as long as the patcher is open.
TEST_F(Depth, MeasuringADictionaryLeavesItsDictionariesCompact) {
    for (int levels : {0, 3, L, L + 1}) {
        SCOPED_TRACE(levels);
        t_object *r = jsonreader_new();
        ASSERT_NE(r, nullptr);
        t_atom out;
        const std::string text = json_tree(levels);
        ASSERT_EQ(jsonreader_parse(r, text.c_str(), &out), 0);
        jsonreader_free(r);
        auto *file = static_cast<t_object *>(atom_getobj(&out));
        t_object *top = nullptr;
        ASSERT_EQ(dictionary_getdictionary(reinterpret_cast<t_dictionary *>(file), S("patcher"), &top), 0);
        std::vector<t_object *> ds;
        dictionaries_of(file, &ds);
        const size_t compact = compact_count(ds);
        ASSERT_GT(compact, static_cast<size_t>(2 * levels));
        EXPECT_EQ(zam_jpatcher::dictionary_nesting(top), static_cast<t_atom_long>(levels));
        // The walk ends as soon as it has gone past the limit.
        EXPECT_EQ(zam_jpatcher::dictionary_nesting(file), std::min<t_atom_long>(levels + 1, L + 1));
        EXPECT_EQ(compact_count(ds), compact);
        object_free(file);
    }
}

// ---- Opening, saving and reopening at the limit. ----

TEST_F(Depth, TreeAtTheLimitOpensWalksSavesAndReopens) {
    const struct {
        const char *file;
        std::string text;
        t_fourcc type;
    } cases[] = {{"tree.zampat", json_tree(L), kJSON}, {"tree.txt", old_tree(L), kText}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        folder.write(c.file, c.text);
        t_object *p = open(c.file, c.type);
        ASSERT_NE(p, nullptr) << posts.dump();
        int levels = 0;
        t_object *bottom = deepest_subpatcher(p, &levels);
        EXPECT_EQ(levels, L);
        EXPECT_EQ(zam_jpatcher::nesting_depth(bottom), L);
        EXPECT_EQ(zam_jpatcher::tree_nesting(p), L);
        // Every level's box is walked.
        t_atom_long stop = 0;
        long seen = 0;
        jpatcher_iterate(p, [](void *n, t_object *) -> short { return ++*static_cast<long *>(n), 0; }, &seen,
                         JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_BOXES, &stop);
        EXPECT_EQ(seen, L + 1);
        // Saved, the file opens again as the same tree.
        ASSERT_EQ(jpatcher_saveto(p, "saved.zampat", folder.path()), 0) << posts.dump();
        t_object *q = open("saved.zampat", kJSON);
        ASSERT_NE(q, nullptr) << posts.dump();
        deepest_subpatcher(q, &levels);
        EXPECT_EQ(levels, L);
        // And so does the text kept in memory.
        t_handle h = nullptr;
        ASSERT_EQ(jpatcher_savetohandle(q, &h), 0);
        const std::string text(*h, static_cast<size_t>(sysmem_handlesize(h)));
        sysmem_freehandle(h);
        t_object *r = load(text);
        ASSERT_NE(r, nullptr) << posts.dump();
        deepest_subpatcher(r, &levels);
        EXPECT_EQ(levels, L);
    }
}

TEST_F(Depth, FileDeeperThanTheLimitIsRefusedAndMakesNothing) {
    const struct {
        const char *file;
        std::string text;
        t_fourcc type;
    } cases[] = {{"deep.zampat", json_tree(L + 1), kJSON},
                 {"deep.txt", old_tree(L + 1), kText},
                 // 660 KB of old text: refused before any of it is made.
                 {"deeper.txt", old_tree(10000), kText}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        posts.clear();
        folder.write(c.file, c.text);
        const size_t before = live_patchers();
        EXPECT_EQ(open(c.file, c.type), nullptr);
        EXPECT_TRUE(posts.has(refusal(c.file, "not opened"), 1)) << posts.dump();
        EXPECT_EQ(live_patchers(), before);
    }
}

// A patcher loaded as an abstraction counts from the box it stands in.
TEST_F(Depth, AbstractionCountsFromThePatcherItIsLoadedIn) {
    folder.write("leaf.zampat", json_tree(0));
    folder.write("two.zampat", json_tree(1));
    for (const char *name : {"leaf", "two"}) {
        SCOPED_TRACE(name);
        posts.clear();
        std::string inner = treetest::patcher_json({{"obj-1", name, ""}});
        for (int i = 0; i < L - 1; i++) inner = treetest::patcher_json({{"obj-1", "p sub", inner}});
        folder.write("host.zampat", treetest::file_json(inner));
        t_object *p = open("host.zampat", kJSON);
        ASSERT_NE(p, nullptr) << posts.dump();
        int levels = 0;
        t_object *bottom = deepest_subpatcher(p, &levels);
        if (std::string(name) == "leaf") {
            EXPECT_EQ(levels, L);
            EXPECT_EQ(zam_jpatcher::nesting_depth(bottom), L);
        } else {
            EXPECT_EQ(levels, L - 1);
            EXPECT_TRUE(posts.has(refusal("two.zampat", "not opened"), 1)) << posts.dump();
        }
    }
}

// A text that makes no patcher is evaluated whatever patcher "#P" names
// (as while a box of a patcher at the limit is made).
TEST_F(Depth, TextMakingNoPatcherLoadsInsideAPatcherAtTheLimit) {
    t_object *p = load(json_tree(L));
    ASSERT_NE(p, nullptr);
    int levels = 0;
    t_object *bottom = deepest_subpatcher(p, &levels);
    t_object *saved = S("#P")->s_thing;
    S("#P")->s_thing = bottom;
    void *b = oldtext_buffer("zam v2;\r");
    binbuf_loadeval(b, 0, nullptr, nullptr);
    freeobject(static_cast<t_object *>(b));
    S("#P")->s_thing = saved;
    EXPECT_FALSE(posts.contains("patchers nested deeper than the limit")) << posts.dump();
}

// ---- Nesting by editing. ----

// A patcher file's dictionary: pasted, its box holding `levels` patchers
// goes into the patcher pasted into.
t_object *pasted_boxes(int levels) {
    t_object *d = dictionary_new();
    EXPECT_EQ(dictionary_deserializeblob(d, 0, json_tree(levels).c_str()), 0);
    return d;
}


TEST_F(Depth, PasteGoesToTheLimitAndNoFurther) {
    t_object *p = load(json_tree(L - 2));
    ASSERT_NE(p, nullptr);
    int levels = 0;
    t_object *bottom = deepest_subpatcher(p, &levels); // at L - 2
    ASSERT_EQ(levels, L - 2);
    // A pasted box holding two levels of patchers fits; three would reach
    // L + 1.
    for (int extra : {2, 3}) {
        SCOPED_TRACE(extra);
        posts.clear();
        const size_t boxes = box_count(bottom);
        t_object *d = pasted_boxes(extra);
        const t_zam_err err = jpatcher_pastefromdictionary(bottom, d);
        object_free(d);
        if (extra == 2) {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(box_count(bottom), boxes + 1);
            EXPECT_EQ(zam_jpatcher::tree_nesting(p), L);
        } else {
            EXPECT_NE(err, 0);
            EXPECT_EQ(box_count(bottom), boxes);
            EXPECT_TRUE(posts.contains(": patchers nested deeper than the limit of 256 levels: not pasted"))
                << posts.dump();
        }
    }
    // Old text pasted the same way: its first patcher is the one pasted
    // into.
    const std::string one = "#N vpatcher 0 0 9 9;\r#N vpatcher 0 0 9 9;\r#P newex 1 1 50 196617 + 1;\r#P pop;\r"
                            "#P newobj 5 5 50 196617 p inner;\r#P pop;\r";
    const std::string two = "#N vpatcher 0 0 9 9;\r#N vpatcher 0 0 9 9;\r#P newex 1 1 50 196617 p;\r#P pop;\r"
                            "#P newobj 5 5 50 196617 p inner;\r#P pop;\r";
    t_object *at = first_subpatcher(bottom); // at L - 1
    ASSERT_NE(at, nullptr);
    for (const std::string *text : {&one, &two}) {
        posts.clear();
        const size_t boxes = box_count(at);
        void *b = oldtext_buffer(*text);
        const t_zam_err err = jpatcher_pastefrombinbuf(at, b, 1);
        freeobject(static_cast<t_object *>(b));
        if (text == &one) {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(box_count(at), boxes + 1);
        } else {
            EXPECT_NE(err, 0);
            EXPECT_EQ(box_count(at), boxes);
            EXPECT_TRUE(posts.contains("levels: not pasted")) << posts.dump();
        }
    }
    EXPECT_EQ(zam_jpatcher::tree_nesting(p), L);
}

TEST_F(Depth, ScriptingMakesNoSubpatcherBeyondTheLimit) {
    t_object *p = load(json_tree(L - 1));
    ASSERT_NE(p, nullptr);
    int levels = 0;
    t_object *bottom = deepest_subpatcher(p, &levels);
    ASSERT_EQ(levels, L - 1);
    const char *lines[] = {"newdefault a 10 10 p", "newobject newobj @text p", "new b newex 10 40 50 196617 p"};
    // At L - 1 each makes its box and the subpatcher at L; inside that one
    // none is made: no box, no placeholder.
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        const size_t boxes = box_count(bottom);
        scripttest::script(bottom, line);
        ASSERT_EQ(box_count(bottom), boxes + 1);
    }
    t_object *at = first_subpatcher(bottom);
    ASSERT_NE(at, nullptr);
    ASSERT_EQ(zam_jpatcher::nesting_depth(at), L);
    const size_t inside = box_count(at);
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        posts.clear();
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(atom_setparse(&ac, &av, line), 0);
        EXPECT_NE(jpatcher_script(at, S("script"), static_cast<long>(ac), av), 0);
        sysmem_freeptr(av);
        EXPECT_EQ(box_count(at), inside);
        EXPECT_TRUE(posts.contains("levels: not made")) << posts.dump();
    }
}

TEST_F(Depth, EncapsulateStopsAtTheLimit) {
    juce::MessageManager::getInstance();
    t_object *p = load(json_tree(L - 1));
    ASSERT_NE(p, nullptr);
    int levels = 0;
    t_object *bottom = deepest_subpatcher(p, &levels); // at L - 1, holding "+ 1"
    t_object *pbox = nullptr;
    // Encapsulating "+ 1" makes a subpatcher at L; encapsulating the new
    // box would put "+ 1" at L + 1.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        posts.clear();
        t_atom av[2];
        atom_setobj(av, bottom);
        atom_setsym(av + 1, S("depth_nowindow"));
        auto *v = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        zam_editor::PatcherComponent *pc = zam_editor::view_of(v)->component;
        t_atom sel;
        atom_setobj(&sel, jpatcher_get_firstobject(bottom));
        pc->setSelectedBoxes(1, &sel);
        pc->menu_encapsulate();
        object_free(v);
        ASSERT_EQ(box_count(bottom), 1u);
        pbox = jpatcher_get_firstobject(bottom);
        if (round == 0) {
            EXPECT_TRUE(jpatcher_is_patcher(jbox_get_object(pbox)));
            EXPECT_EQ(zam_jpatcher::tree_nesting(p), L);
        } else {
            EXPECT_TRUE(posts.has(refusal("encapsulate", "nothing encapsulated"), 1)) << posts.dump();
            EXPECT_EQ(zam_jpatcher::tree_nesting(p), L);
        }
    }
}

// ---- Saving. ----

// An object that keeps a patcher of its own and answers it as its
// subpatcher, so that a tree can hold more levels than any one file made.
struct Host {
    t_object ob;
    t_object *patcher;
};
t_class *s_host = nullptr;
t_object *s_hosted = nullptr;
void *host_new(t_symbol *, long, t_atom *) {
    auto *x = static_cast<Host *>(object_alloc(s_host));
    if (x) x->patcher = s_hosted;
    s_hosted = nullptr;
    return x;
}
void host_free(Host *x) {
    if (x->patcher) object_free(x->patcher);
}
void *host_subpatcher(Host *x, t_ptr_int index, void *) { return index == 0 ? x->patcher : nullptr; }

TEST_F(Depth, SaveRefusesATreeDeeperThanTheLimitAndKeepsTheFile) {
    if (!s_host) {
        s_host = class_new("depthhost", as_method(host_new), as_method(host_free), sizeof(Host), nullptr, A_GIMME, 0);
        class_addmethod(s_host, as_method(host_subpatcher), "subpatcher", A_CANT, 0);
        class_register(S("box"), s_host);
    }
    for (int held : {L - 1, L}) {
        SCOPED_TRACE(held);
        posts.clear();
        s_hosted = treetest::load_text(json_tree(held));
        ASSERT_NE(s_hosted, nullptr);
        t_object *p = load(treetest::file_json(treetest::patcher_json({{"obj-1", "depthhost", ""}})));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(zam_jpatcher::tree_nesting(p), held + 1);
        folder.write("kept.zampat", "the earlier file");
        t_handle h = nullptr;
        if (held + 1 <= L) {
            EXPECT_EQ(jpatcher_saveto(p, "kept.zampat", folder.path()), 0);
            EXPECT_NE(folder.read("kept.zampat"), "the earlier file");
            EXPECT_EQ(jpatcher_savetohandle(p, &h), 0);
        } else {
            EXPECT_NE(jpatcher_saveto(p, "kept.zampat", folder.path()), 0);
            EXPECT_EQ(folder.read("kept.zampat"), "the earlier file");
            EXPECT_TRUE(posts.has(refusal("kept.zampat", "not saved"), 1)) << posts.dump();
            EXPECT_NE(jpatcher_savetohandle(p, &h), 0);
        }
        if (h) sysmem_freehandle(h);
    }
}

} // namespace
