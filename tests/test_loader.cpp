// The loader: JSON, old text and compiled patcher files read into a
// recording stand-in that replaces the patcher class here, the ten "#" arguments, the self-load refusal, the
// per-load JSON cache and the loadbang hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/loader_patcher_internal.h"
#include "core/files/loadhooks_internal.h"
#include "search_test_support.h"
#include "zam/zam.h"
#include "atom_builders.h"
#include "zam_test_support.h"

namespace {

// ---- Loadbang calls, recorded (these replace the kernel's minimal forms).
std::vector<std::string> g_bang;

} // namespace

extern "C" {
void loadbang_clearqueue(void) { g_bang.push_back("clear"); }
void loadbang_dequeue(void) { g_bang.push_back("dequeue"); }
// A null patcher gets its own entry, so a test that expects "patcher" fails if the loader sends
// the bang without an object.
void loadbang_patcher(void *p) { g_bang.push_back(p ? "patcher" : "patcher-null"); }
}

namespace {

// ---- The stand-in "jpatcher": records what it was made with. ----

struct Made {
    // For a patcher made from a dictionary these are the atoms of its "arguments" entry; otherwise
    // they are the creation atoms themselves.
    std::vector<t_atom> args;
    // Kept to compare identity between records; the record does not own the dictionary.
    t_object *dict = nullptr;
    std::string filename;
    // A kind of -1 means that no "filename" message reached the object.
    long path = 0, kind = -1;
    bool setclass = false;
    std::string title; // the patcher's "title", when it has one
};
std::vector<Made> g_made;

struct Standin {
    t_object ob;
    // An index and not a pointer: boxes made inside a patcher append to g_made, which may move the
    // records in memory.
    size_t index;
};
t_class *s_standin = nullptr;

// Takes two forms of call. A single A_OBJ atom is a parsed JSON patcher, whose dictionary is read
// and whose boxes are then loaded through newload, which may come back here. Other arguments are
// recorded as they come.
void *standin_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Standin *>(object_alloc(s_standin));
    if (!x) return nullptr;
    // The slot is taken before any box is made, so an outer patcher comes before its boxes: outer
    // at 0, its two abstractions at 1 and 2.
    x->index = g_made.size();
    g_made.emplace_back();
    Made m;
    if (argc == 1 && atom_gettype(argv) == A_OBJ) {
        auto *pd = static_cast<t_dictionary *>(atom_getobj(argv));
        m.dict = reinterpret_cast<t_object *>(pd);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        // The atoms are copied because abstractions can share one dictionary: two boxes with
        // arguments 7 and 8 must leave two different records.
        if (dictionary_getatoms(pd, gensym("arguments"), &ac, &av) == 0) m.args.assign(av, av + ac);
        t_symbol *title = nullptr;
        if (dictionary_getsym(pd, gensym("title"), &title) == 0 && title) m.title = title->s_name;
        // Stored before the boxes load, and looked up by index, since the nested calls below can
        // reallocate g_made.
        g_made[x->index] = m;
        // Boxes: each name made by class name, the i-th with the i-th
        // "boxargs" value as its one argument (and none when there is none).
        t_atom_long bc = 0, nc = 0;
        t_atom *bv = nullptr, *nv = nullptr;
        if (dictionary_getatoms_ext(pd, gensym("boxes"), 1, &bc, &bv) == 0) {
            std::vector<t_atom> boxes(bv, bv + bc);
            std::vector<t_atom> boxargs;
            if (dictionary_getatoms(pd, gensym("boxargs"), &nc, &nv) == 0) boxargs.assign(nv, nv + nc);
            for (size_t i = 0; i < boxes.size(); i++) {
                if (atom_gettype(&boxes[i]) != A_SYM) continue;
                // With "boxes" [abs, abs] and "boxargs" [7, 8], box 0 gets 7 and box 1 gets 8.
                // Past the end of "boxargs" the atom is empty and the count passed below is 0.
                t_atom a = i < boxargs.size() ? boxargs[i] : t_atom{};
                void *child = newload(atom_getsym(&boxes[i]), i < boxargs.size() ? 1 : 0, &a);
                // The child is freed at once, as its record is all the tests need. A refused or
                // failed box gives null and the remaining boxes still load.
                if (child) object_free(child);
            }
        }
    } else {
        m.args.assign(argv, argv + argc);
        g_made[x->index] = m;
    }
    return x;
}

void standin_filename(Standin *x, t_symbol *name, long path, long kind) {
    g_made[x->index].filename = name->s_name;
    g_made[x->index].path = path;
    g_made[x->index].kind = kind;
}

void standin_setclass(Standin *x) { g_made[x->index].setclass = true; }

// An old-style receiver bound to "#N" while old patchers are evaluated:
// every message makes a stand-in with the message's atoms.
struct Maker {
    // First member, so that the pointer bound to "#N" is also the address of the Maker that the
    // method receives.
    t_object ob;
};
t_messlist *s_maker_class = nullptr;
void *maker_anything(Maker *, t_symbol *s, long argc, t_atom *argv) {
    std::vector<t_atom> av(1 + static_cast<size_t>(argc));
    atom_setsym(&av[0], s);
    for (long i = 0; i < argc; i++) av[1 + i] = argv[i];
    // Looks up the class by the same namespace and name that SetUpTestSuite registers, so this
    // ends in standin_new with plain atoms.
    return object_new_typed(gensym("nobox"), gensym("jpatcher"), static_cast<t_atom_long>(av.size()), av.data());
}
void maker_setup(void *) {
    c_new(gensym("loader_test_maker"), nullptr, sizeof(Maker), 0, 0);
    addanything(as_method(maker_anything));
}

// Atoms that are neither integers nor symbols read as "?", so an unexpected type shows up as a
// mismatch in the compared lists.
std::string str(const t_atom &a) {
    switch (atom_gettype(&a)) {
    case A_LONG: return std::to_string(atom_getlong(&a));
    case A_SYM: return atom_getsym(&a)->s_name;
    default: return "?";
    }
}
std::vector<std::string> strs(const std::vector<t_atom> &v) {
    std::vector<std::string> out;
    for (const t_atom &a : v) out.push_back(str(a));
    return out;
}

class Loader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The class lasts for the whole program, so it is registered once even if the suite is set
        // up again.
        if (!s_standin) {
            // The loader is tested against a recording stand-in: the real
            // patcher class steps aside for this program.
            if (t_class *real = class_findbyname(gensym("nobox"), gensym("jpatcher"))) class_free(real);
            s_standin = class_new("jpatcher", as_method(standin_new), nullptr, sizeof(Standin),
                                  nullptr, A_GIMME, 0);
            // The argument types must match the parameters of standin_filename: the name, then
            // folder and kind as two integers.
            class_addmethod(s_standin, as_method(standin_filename), "filename", A_SYM, A_LONG,
                            A_LONG, 0);
            class_addmethod(s_standin, as_method(standin_setclass), "setclass", 0);
            class_register(gensym("nobox"), s_standin);
        }
    }
    void SetUp() override {
        g_made.clear();
        g_bang.clear();
    }
    // Objects go first, then "#N" gets its old binding back before the maker is freed, so the
    // symbol is not left pointing at freed memory.
    void TearDown() override {
        for (void *p : m_free) object_free(p);
        if (m_maker) {
            gensym("#N")->s_thing = m_oldN;
            freeobject(&m_maker->ob);
        }
        g_made.clear();
    }
    // Hands ownership to the fixture, which frees the object even when an ASSERT ends the test
    // early. Null passes through unrecorded, so a load can be wrapped directly and checked
    // afterwards.
    void *keep(void *p) {
        if (p) m_free.push_back(p);
        return p;
    }
    // Routes "#N" messages to a Maker for this test. Call it at most once per test: a second call
    // would save the first maker as the old binding and lose track of the real one.
    void bindmaker() {
        m_maker = static_cast<Maker *>(obj_new(&s_maker_class, as_method(maker_setup)));
        m_oldN = gensym("#N")->s_thing;
        gensym("#N")->s_thing = &m_maker->ob;
    }
    // Builds the JSON text of a minimal patcher. The inner text is raw JSON members without a
    // leading comma: passing "boxes" : [ "self" ] puts that member after "rect", while an empty
    // string adds neither member nor comma.
    static std::string patcher(const std::string &inner = "") {
        return "{ \"patcher\" : { \"rect\" : [ 0, 0, 100, 100 ]" + (inner.empty() ? "" : ", " + inner) +
               " } }";
    }
    TempTree tree;
    std::vector<void *> m_free;
    // Stays null unless bindmaker ran, which is how TearDown knows whether "#N" needs restoring.
    Maker *m_maker = nullptr;
    t_object *m_oldN = nullptr;
};

const std::vector<std::string> kCrosshatch = {"#0", "#1", "#2", "#3", "#4", "#5", "#6", "#7", "#8", "#9"};

// ---- Argument vectors. ----

TEST_F(Loader, ArgpadNumbersPadsAndCutsToTen) {
    struct Case {
        std::vector<t_atom_long> in;
        std::vector<t_atom_long> tail; // atoms 1..9
    };
    // No input, a short one and one that is too long. Atom 0 holds the patcher's number, so of
    // twelve inputs the first nine fit and 10, 11 and 12 are dropped.
    const std::vector<Case> cases = {
        {{}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{5, 6}, {5, 6, 0, 0, 0, 0, 0, 0, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case &c : cases) {
        std::vector<t_atom> in(c.in.size());
        for (size_t i = 0; i < c.in.size(); i++) atom_setlong(&in[i], c.in[i]);
        // One atom longer than argpad may fill; the guard symbol in the extra place shows a write
        // past the tenth atom.
        t_atom out[LOADER_ARGCOUNT + 1];
        atom_setsym(out + LOADER_ARGCOUNT, gensym("guard"));
        short n = 0;
        // Read anew for each case because every argpad call uses up one number: atom 0 gets the
        // old count and the counter moves on by one.
        const t_atom_long before = g_zam_dollzerocount;
        argpad(static_cast<short>(in.size()), in.data(), &n, out);
        EXPECT_EQ(n, LOADER_ARGCOUNT);
        EXPECT_EQ(atom_getlong(out), before);
        EXPECT_EQ(g_zam_dollzerocount, before + 1);
        for (int i = 0; i < 9; i++) EXPECT_EQ(atom_getlong(out + 1 + i), c.tail[i]) << i;
        EXPECT_EQ(atom_getsym(out + LOADER_ARGCOUNT), gensym("guard"));
    }
    t_atom out[LOADER_ARGCOUNT];
    crosshatch(out);
    EXPECT_EQ(strs(std::vector<t_atom>(out, out + 10)), kCrosshatch);
}

// ---- JSON files. ----

TEST_F(Loader, TopLevelJsonPatcherGetsCrosshatchAndFilename) {
    tree.file("top.zampat", patcher());
    // stringload is given no folder, so the file has to be reachable through the default one.
    path_setdefault(tree.id(), 0);
    void *p = keep(stringload("top.zampat"));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(strs(g_made[0].args), kCrosshatch);
    EXPECT_EQ(g_made[0].filename, "top.zampat");
    EXPECT_EQ(g_made[0].path, tree.id());
    EXPECT_EQ(g_made[0].kind, 0);
    // Both counters must be back at 0 after a load, or the next one would be taken for a nested
    // load.
    EXPECT_EQ(g_loader_inlowload, 0);
    EXPECT_EQ(g_jpatcher_loaddepth, 0);
}

TEST_F(Loader, AbstractionsShareOneParseAndGetTheirOwnNumbers) {
    tree.file("abs.zampat", patcher());
    tree.file("outer.zampat", patcher("\"boxes\" : [ \"abs\", \"abs\" ], \"boxargs\" : [ 7, 8 ]"));
    void *p = keep(fileload("outer.zampat", tree.id()));
    ASSERT_NE(p, nullptr);
    // The outer patcher and its two boxes, in that order.
    ASSERT_EQ(g_made.size(), 3u);
    const Made &a = g_made[1], &b = g_made[2];
    // The same dictionary pointer in both records shows that the second box used the parse made
    // for the first.
    EXPECT_EQ(a.dict, b.dict) << "the abstraction file was parsed twice";
    ASSERT_EQ(a.args.size(), 10u);
    ASSERT_EQ(b.args.size(), 10u);
    // Each abstraction draws its own number for "#0", so if the first box gets 1000 the second
    // gets 1001, even though they share a dictionary.
    EXPECT_EQ(atom_getlong(&b.args[0]), atom_getlong(&a.args[0]) + 1);
    EXPECT_GE(atom_getlong(&a.args[0]), 1000);
    EXPECT_EQ(atom_getlong(&a.args[1]), 7);
    EXPECT_EQ(atom_getlong(&b.args[1]), 8);
    for (int i = 2; i < 10; i++) EXPECT_EQ(atom_getlong(&b.args[i]), 0);
    EXPECT_EQ(a.filename, "abs.zampat");
    EXPECT_EQ(g_jpatcher_loaddepth, 0);
}

TEST_F(Loader, NameloadPassesPaddedArguments) {
    tree.file("named.zampat", patcher());
    path_setdefault(tree.id(), 0);
    t_atom av[2];
    atom_setlong(av, 3);
    atom_setsym(av + 1, gensym("x"));
    // A starting value that is neither success nor the expected failure, so the check for 0 proves
    // that nameload wrote it.
    short err = 99;
    void *p = keep(nameload("named.zampat", 2, av, 0, &err));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(err, 0);
    // Holds all ten atoms, or nothing if there are too few. The comparison below starts at atom 1,
    // because atom 0 is a running number that depends on earlier loads.
    const std::vector<std::string> tail(g_made[0].args.size() > 1 ? strs(g_made[0].args) : std::vector<std::string>{});
    ASSERT_EQ(tail.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(tail.begin() + 1, tail.end()),
              (std::vector<std::string>{"3", "x", "0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(nameload("nowhere-to-be-found.zampat", 0, nullptr, 0, &err), nullptr);
    EXPECT_EQ(err, -1);
}

TEST_F(Loader, JsonFailuresPostTheirMessages) {
    struct Case {
        const char *file, *text, *post;
    };
    const std::vector<Case> cases = {
        {"bad.zampat", "{ \"patcher\" : ", "error parsing patcher file bad.zampat"},
        {"nopatch.zampat", "{ \"other\" : 1 }", "patcher file nopatch.zampat missing patcher!"},
    };
    for (const Case &c : cases) {
        tree.file(c.file, c.text);
        PostCapture pc;
        EXPECT_EQ(fileload(c.file, tree.id()), nullptr) << c.file;
        EXPECT_TRUE(pc.has(c.post, POST_LEVEL_ERROR)) << pc.dump();
        // A failed load must release its hold as well, or later loads would count as nested.
        EXPECT_EQ(g_loader_inlowload, 0);
    }
    PostCapture pc;
    // The error number is left out of the expected text, so the parts before and after it are
    // checked separately.
    EXPECT_EQ(jpatcher_load("absent.zampat", tree.id(), 0, nullptr), nullptr);
    EXPECT_TRUE(pc.contains("can't load patcher: error ")) << pc.dump();
    EXPECT_TRUE(pc.contains(" opening absent.zampat")) << pc.dump();
}

// A patcher file holding a byte that is not UTF-8 loads: the byte reads as
// its Mac Roman character and the file's valid UTF-8 stays as it is.
TEST_F(Loader, JsonPatcherWithAByteThatIsNotUtf8KeepsItsOtherCharacters) {
    // The lone E9 is followed by "t", which cannot continue a UTF-8 sequence, while both C3 A9
    // pairs are valid.
    tree.file("accents.zampat", patcher("\"title\" : \"caf\xC3\xA9 \xE9t\xC3\xA9\""));
    keep(fileload("accents.zampat", tree.id()));
    ASSERT_EQ(g_made.size(), 1u);
    // Mac Roman E9 is a capital E with grave accent, U+00C8, which is C3 88 in UTF-8. The pairs
    // around it are unchanged, so the file was not converted as a whole.
    EXPECT_EQ(g_made[0].title, "caf\xC3\xA9 \xC3\x88t\xC3\xA9");
}

TEST_F(Loader, UnknownTypeLoadsNothingAndPostsNothing) {
    tree.file("x.zampat", patcher());
    PostCapture pc;
    EXPECT_EQ(lowload_type("x.zampat", tree.id(), ZAM_FOURCC('W', 'A', 'V', 'E'), 0, nullptr, 1), nullptr);
    EXPECT_TRUE(g_made.empty());
    EXPECT_TRUE(pc.dump().empty()) << pc.dump();
}

TEST_F(Loader, TextTypedFileWithJsonSuffixIsReadAsJson) {
    tree.file("t.zampat", patcher());
    void *p = keep(fileload_type("t.zampat", tree.id(), ZAM_FOURCC('T', 'E', 'X', 'T')));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_made[0].kind, 0);
}

// ---- Self-loading. ----

TEST_F(Loader, PatcherContainingItselfIsRefusedAtThatBox) {
    // The box names the file without its suffix, and the refusal has to work on the file that name
    // resolves to.
    tree.file("self.zampat", patcher("\"boxes\" : [ \"self\" ]"));
    PostCapture pc;
    void *p = keep(fileload("self.zampat", tree.id()));
    ASSERT_NE(p, nullptr) << "the outer patcher still loads";
    // The refusal comes before an object is made, so the inner box leaves no record.
    EXPECT_EQ(g_made.size(), 1u);
    EXPECT_TRUE(pc.has("perhaps you have mistakenly named a patcher file the same name as an object it contains. "
                       "this is not permitted.",
                       POST_LEVEL_ERROR))
        << pc.dump();
    EXPECT_TRUE(pc.contains("patcher attempting to load itself: ")) << pc.dump();
    EXPECT_TRUE(pc.contains("self.zampat")) << pc.dump();
}

TEST_F(Loader, SameNameInAnotherFolderIsNotSelfLoading) {
    tree.dir("a");
    tree.dir("b");
    tree.file("b/same.zampat", patcher());
    // The box uses an absolute path so that it reaches the file in b, although the outer patcher
    // of the same name is in a.
    const std::string inner = tree.absolute("b/same.zampat");
    ASSERT_FALSE(inner.empty());
    tree.file("a/same.zampat", patcher("\"boxes\" : [ \"" + inner + "\" ]"));
    PostCapture pc;
    void *p = keep(fileload("same.zampat", tree.id("a")));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(pc.contains("attempting to load itself")) << pc.dump();
    ASSERT_EQ(g_made.size(), 2u);
    EXPECT_EQ(g_made[1].path, tree.id("b"));
    EXPECT_TRUE(g_made[1].setclass);
}

TEST_F(Loader, RecursionListComparesNameAndFolder) {
    loader_startrecursecheck();
    // A check that returns 0 also puts the name and folder on the list; the same pair then returns
    // 1, while the same name in folder -6 passes.
    EXPECT_EQ(loader_checkrecurse("f.zampat", -5), 0);
    EXPECT_EQ(loader_checkrecurse("f.zampat", -6), 0);
    EXPECT_EQ(loader_checkrecurse("f.zampat", -5), 1);
    loader_collapserecurse();
    loader_collapserecurse();
    // The two collapses took the -6 entry off again, so this pair passes as new and goes back on
    // the list.
    EXPECT_EQ(loader_checkrecurse("f.zampat", -6), 0);
    loader_collapserecurse();
    loader_collapserecurse();
    loader_collapserecurse(); // empty: nothing
    EXPECT_EQ(loader_checkrecurse("f.zampat", -5), 0);
    // The list is shared by the whole program, so the entry from the last check must not stay for
    // later tests.
    loader_startrecursecheck();
}

// ---- Old text and compiled files. ----

TEST_F(Loader, OldTextPatcherLoadsWithArguments) {
    // Old files are evaluated as messages to "#N", so the maker has to be bound before the load.
    bindmaker();
    tree.file("old.pat", "#N vpatcher $1 $2;\r");
    void *p = keep(fileload_type("old.pat", tree.id(), ZAM_FOURCC('T', 'E', 'X', 'T')));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(g_made[0].kind, 0);
    EXPECT_EQ(g_made[0].filename, "old.pat");
    t_atom av[1];
    atom_setlong(av, 42);
    void *q = keep(intload_type("old.pat", tree.id(), ZAM_FOURCC('T', 'E', 'X', 'T'), nullptr, 1, av, 0));
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(g_made.size(), 2u);
    const std::vector<std::string> got = strs(g_made[1].args);
    // The one argument replaces $1 with 42; $2 has no argument and becomes 0. The selector stands
    // first because maker_anything puts it there.
    EXPECT_EQ(got, (std::vector<std::string>{"vpatcher", "42", "0"}));
}

TEST_F(Loader, PlainTextFileIsNoPatcher) {
    tree.file("notes.txt", "just some words;\r");
    EXPECT_EQ(fileload_type("notes.txt", tree.id(), ZAM_FOURCC('T', 'E', 'X', 'T')), nullptr);
    EXPECT_TRUE(g_made.empty());
    EXPECT_EQ(g_loader_inlowload, 0);
}

TEST_F(Loader, CompiledPatcherLoadsThroughTheFastReader) {
    bindmaker();
    // Writes the compiled form of "#N vpatcher $1;" atom by atom. The writer is closed before the
    // load reads the file.
    ASSERT_EQ(bf_opentowrite("c.zamb", tree.id(), 1), 0);
    t_atom a;
    atom_setsym(&a, gensym("#N"));
    bf_putatom(&a);
    atom_setsym(&a, gensym("vpatcher"));
    bf_putatom(&a);
    // A dollar atom carries its argument number in w_long, so this is $1 and becomes 9 in the load
    // below.
    a.a_type = A_DOLLAR;
    a.a_w.w_long = 1;
    bf_putatom(&a);
    a.a_type = A_SEMI;
    a.a_w.w_long = 0;
    bf_putatom(&a);
    ASSERT_EQ(bf_closewrite(), 0);
    t_atom av[1];
    atom_setlong(av, 9);
    void *p = keep(intload_type("c.zamb", tree.id(), ZAM_FOURCC('z', 'a', 'm', 'b'), nullptr, 1, av, 0));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(g_made[0].kind, 2);
    EXPECT_EQ(strs(g_made[0].args), (std::vector<std::string>{"vpatcher", "9"}));
}

// ---- Loadbang hold. ----

TEST_F(Loader, OutermostLoadClearsThenBangsTheNewPatcher) {
    tree.file("lb.zampat", patcher());
    keep(fileload("lb.zampat", tree.id()));
    // One clear as the load begins, the bang for the finished patcher, then a second clear once it
    // has been sent.
    EXPECT_EQ(g_bang, (std::vector<std::string>{"clear", "patcher", "clear"}));
}

// A layer's hook, installed twice, hears each step of a load once: the
// drop as the load begins, the end, then the loaded patcher.
std::vector<std::string> g_steps;
void record_step(zam_loader::LoadStep step, void *patcher) {
    using S = zam_loader::LoadStep;
    const char *name = step == S::Drop ? "drop" : step == S::Serve ? "serve" : step == S::Ended ? "ended" : "patcher";
    g_steps.push_back(std::string(name) + (step == S::Patcher && !patcher ? "-null" : ""));
}

TEST_F(Loader, LoadHooksHearEachStepOnceInOrder) {
    ASSERT_TRUE(zam_loader::add_loadhook(record_step));
    // Adding the same hook again still reports success but must not register it twice, or the
    // steps below would appear in pairs.
    ASSERT_TRUE(zam_loader::add_loadhook(record_step));
    tree.file("lb.zampat", patcher());
    g_steps.clear();
    keep(fileload("lb.zampat", tree.id()));
    EXPECT_EQ(g_steps, (std::vector<std::string>{"drop", "ended", "patcher"}));
    g_steps.clear();
    // Outside a load, the first suspend reports a drop and the resume that ends it reports serve,
    // with no patcher step.
    loadbang_suspend();
    loadbang_resume();
    EXPECT_EQ(g_steps, (std::vector<std::string>{"drop", "serve"}));
}

TEST_F(Loader, SuspendedLoadbangWaitsForTheMatchingResume) {
    tree.file("lb.zampat", patcher());
    loadbang_suspend();
    loadbang_suspend();
    // Discards the "clear" that the first suspend recorded, so what follows shows the load alone.
    g_bang.clear();
    keep(fileload("lb.zampat", tree.id()));
    EXPECT_TRUE(g_bang.empty());
    loadbang_resume();
    EXPECT_TRUE(g_bang.empty());
    loadbang_resume();
    // The held patcher is served from the queue by the last resume, so there is a dequeue and no
    // direct "patcher" bang.
    EXPECT_EQ(g_bang, (std::vector<std::string>{"dequeue"}));
    g_bang.clear();
    loadbang_resume(); // unmatched: no effect, count stays 0
    EXPECT_TRUE(g_bang.empty());
    EXPECT_EQ(loadbang_suspendcount(), 0);
    // Acts as a first suspend again, which shows that the unmatched resume did not push the count
    // below 0.
    loadbang_suspend();
    EXPECT_EQ(g_bang, (std::vector<std::string>{"clear"}));
    loadbang_resume();
}

// A patcher made outside the loader between lowload_preload and
// lowload_postload: the outermost pair holds loadbang like a load; nested
// pairs and pairs inside a load leave the hold to the outer one.
TEST_F(Loader, PreloadAndPostloadHoldLoadbangLikeALoad) {
    int made = 0;
    // Any non-null address will do, as the recorders test the pointer for null and do not follow
    // it.
    void *p = &made;
    g_bang.clear();
    lowload_preload();
    EXPECT_EQ(g_loader_inlowload, 1);
    lowload_preload();
    lowload_postload(p); // the nested pair: the load goes on
    EXPECT_EQ(g_loader_inlowload, 1);
    EXPECT_EQ(g_bang, (std::vector<std::string>{"clear"}));
    lowload_postload(p);
    EXPECT_EQ(g_loader_inlowload, 0);
    EXPECT_EQ(g_bang, (std::vector<std::string>{"clear", "patcher", "clear"}));
    g_bang.clear();
    lowload_postload(p); // unmatched
    EXPECT_TRUE(g_bang.empty());

    // Suspended: nothing is sent and the queue keeps its patchers.
    loadbang_suspend();
    // Drops the "clear" from loadbang_suspend, so an empty list proves that the pair itself sent
    // nothing.
    g_bang.clear();
    lowload_preload();
    lowload_postload(p);
    EXPECT_EQ(g_loader_inlowload, 0);
    EXPECT_TRUE(g_bang.empty());
    loadbang_resume();
    EXPECT_EQ(g_bang, (std::vector<std::string>{"dequeue"}));

    // Inside a load's own hold the pair does nothing.
    g_bang.clear();
    // Set by hand to imitate a load in progress. The pair must leave it at 1, and it is reset
    // below so that later tests start outside a load.
    g_loader_inlowload = 1;
    lowload_preload();
    lowload_postload(p);
    EXPECT_EQ(g_loader_inlowload, 1);
    EXPECT_TRUE(g_bang.empty());
    g_loader_inlowload = 0;
}

// ---- Object creation by class name. ----

TEST_F(Loader, UnknownClassNameIsNoSuchObject) {
    PostCapture pc;
    EXPECT_EQ(newload(gensym("zz_no_such_class_here"), 0, nullptr), nullptr);
    EXPECT_TRUE(pc.has("zz_no_such_class_here: No such object", POST_LEVEL_ERROR)) << pc.dump();
}

TEST_F(Loader, SetpathIsUsedOnceWithoutSearching) {
    tree.file("hidden.zampat", patcher());
    // No default folder is set in this test, so the type and folder given here are what lets
    // newload find the file.
    loader_setpath(ZAM_FOURCC('J', 'S', 'O', 'N'), tree.id());
    void *p = keep(newload(gensym("hidden.zampat"), 0, nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_made[0].path, tree.id());
    PostCapture pc;
    // The first newload used up the stored path, so the same name now goes through the normal
    // search and fails.
    EXPECT_EQ(newload(gensym("hidden.zampat"), 0, nullptr), nullptr);
    EXPECT_TRUE(pc.has("hidden.zampat: No such object", POST_LEVEL_ERROR)) << pc.dump();
}

} // namespace
