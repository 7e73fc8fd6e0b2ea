// The creation object "#N": its table of built-in names and argument
// codes, object-box text evaluated against it, the path of unknown names
// through newload, box classes named after its entries, and the
// most-recently-used list.
#include "zam_test_support.h"

#include "core/objects/creation_internal.h"
#include "zam/zam.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

t_messlist *entries() { return g_zam_qnewobj.o_messlist; }

// Walks the table up to the entry whose m_sym is null, which marks its end. Names compare as
// symbol pointers, since gensym gives one symbol for equal text. A name that is not in the table
// gives null, so callers must check before reading the entry.
t_messlist *entry(const char *name) {
    for (t_messlist *m = entries(); m->m_sym; m++)
        if (m->m_sym == gensym(name)) return m;
    return nullptr;
}

std::vector<int> codes(const t_messlist *m) {
    std::vector<int> out;
    // Codes end at the first zero, but an entry may fill each of the ZAM_MSG_TYPES slots and then
    // has no zero to stop at, so the index bound is needed too.
    for (int i = 0; i < ZAM_MSG_TYPES && m->m_type[i]; i++) out.push_back(m->m_type[i]);
    return out;
}

// Evaluates box text with the registry as the receiver, as an object box
// does; returns the newest object afterwards.
t_object *boxtext(const char *text) {
    void *b = binbuf_new();
    // The handle holds just the characters, without a terminating zero, so binbuf_text has to be
    // given the length.
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(std::strlen(text)));
    std::memcpy(*h, text, std::strlen(text));
    binbuf_text(b, h, static_cast<t_atom_long>(std::strlen(text)));
    sysmem_freehandle(h);
    // Without this reset, text that makes nothing would return the object left by an earlier call,
    // and the tests that expect null would fail.
    g_zam_newest = nullptr; // what an object box does before evaluating
    binbuf_eval(b, 0, nullptr, &g_zam_qnewobj);
    binbuf_free(b);
    return g_zam_newest;
}

} // namespace

TEST(CreationTable, HoldsEveryBuiltInNameInItsOrder) {
    const char *want[] = {
        "anything", "vpatcher", "vpreset", "picture", "comlet", "loadbang", "closebang", "freebang",
        "active", "print", "i", "int", "f", "float", "pack", "unpack", "swap", "fswap", "trigger", "t",
        "list", "change", "+", "-", "*", "/", ">", ">=", "<", "<=", "==", "!=", "&", "|", "&&", "||", "%",
        "<<", ">>", "gate", "random", "switch", "send", "s", "receive", "r", "value", "v", "abs",
        "bangbang", "b", "select", "sel", "expr", "pgmin", "pgmout", "bendin", "bendout", "touchin",
        "touchout", "ctlin", "ctlout", "notein", "noteout", "midiout", "midiin", "sysexin", "rtin",
        "tcin", "polyin", "polyout", "vtable", "key", "keyup", "midiformat", "midiparse", "accum", "seq",
        "follow", "stripnote", "bag", "setclock", "if", "opened", "grab", "pcontrol", "thispatcher",
        "messfilt", "route", "error", "pvar"};
    // Stops the test on a count mismatch. The comparison of the two vectors below then checks
    // spelling and order together.
    ASSERT_EQ(sizeof want / sizeof *want, static_cast<size_t>(ZAM_QNEW_ENTRIES));
    std::vector<std::string> got;
    for (t_messlist *m = entries(); m->m_sym; m++) got.push_back(m->m_sym->s_name);
    EXPECT_EQ(got, std::vector<std::string>(std::begin(want), std::end(want)));
    EXPECT_EQ(qnew_getclass() != nullptr && *qnew_getclass() != nullptr, true);
}

TEST(CreationTable, ArgumentCodesAndSharedConstructors) {
    const struct {
        const char *name;
        std::vector<int> codes;
    } cases[] = {
        {"anything", {A_GIMME}},       {"vpatcher", {1, 1, 1, 1, 5}}, {"vpreset", {5}},
        {"loadbang", {}},              {"i", {5}},                    {"f", {6}},
        {"gate", {5, 5}},              {"send", {3}},                 {"receive", {7}},
        {"opened", {7, 7}},            {"grab", {5, 7}},              {"midiformat", {5}},
        {"+", {A_GIMME}},              {"bag", {7}},                  {"error", {5}},
    };
    for (const auto &c : cases) {
        // An empty expected list, as for "loadbang", means that the first code is already zero.
        // The null check has to be an ASSERT because codes() reads through the pointer.
        t_messlist *m = entry(c.name);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(codes(m), c.codes) << c.name;
    }
    const std::pair<const char *, const char *> same[] = {
        {"i", "int"}, {"f", "float"}, {"t", "trigger"}, {"s", "send"}, {"r", "receive"},
        {"v", "value"}, {"b", "bangbang"}, {"sel", "select"}, {"list", "pack"}};
    // The results of entry() are read without a null check here, so each name in these pairs must
    // be in the table.
    for (const auto &p : same) EXPECT_EQ(entry(p.first)->m_fun, entry(p.second)->m_fun) << p.first;
    EXPECT_EQ(entry("anything")->m_fun, as_method(newload));
    EXPECT_NE(entry("route")->m_fun, entry("messfilt")->m_fun);
}

TEST(CreationText, UnknownNamePostsNoSuchObjectOnceOnTheBox) {
    t_object *box = static_cast<t_object *>(object_new(gensym("nobox"), gensym("dictionary")));
    ASSERT_NE(box, nullptr);
    t_object *oldB = gensym("#B")->s_thing;
    gensym("#B")->s_thing = box;
    PostCapture cap;
    // This has to stay an EXPECT: an ASSERT that failed would leave the test before "#B" gets its
    // old binding back, and later tests would post on a freed or forgotten box.
    EXPECT_EQ(boxtext("zz_no_such_class_here 1 2"), nullptr);
    gensym("#B")->s_thing = oldB;
    size_t n = 0;
    // Counts exact matches, so the same complaint posted twice gives n == 2 and fails. The box is
    // freed after this loop because its address is still compared here.
    for (const auto &e : cap.entries())
        if (e.text == "zz_no_such_class_here: No such object") {
            n++;
            EXPECT_EQ(e.object, box);
            EXPECT_EQ(e.level, 1);
        }
    EXPECT_EQ(n, 1u) << cap.dump();
    object_free(box);
}

TEST(CreationText, BoxTextMakesBuiltInObjectsAndThePlaceholder) {
    const struct {
        const char *text, *classname;
    } cases[] = {{"+ 5", "+"}, {"t b i", "t"}, {"trigger b i", "t"}, {"jbogus", "jbogus"}};
    for (const auto &c : cases) {
        PostCapture cap;
        t_object *o = boxtext(c.text);
        ASSERT_NE(o, nullptr) << c.text << "\n" << cap.dump();
        // Classes of one constructor share one record: either name may show.
        if (std::string(c.classname) == "t")
            EXPECT_TRUE(object_classname(o) == gensym("t") || object_classname(o) == gensym("trigger")) << c.text;
        else
            EXPECT_EQ(object_classname(o), gensym(c.classname)) << c.text;
        EXPECT_FALSE(cap.contains("No such object")) << cap.dump();
        object_free(o);
    }
}

// The post must carry the name "table". Since "vtable: No such object" also ends with the expected
// words, the last check rules out posts that mention "vtable" at all.
TEST(CreationText, VtableIsWhatTableMakes) {
    PostCapture cap;
    EXPECT_EQ(boxtext("vtable 10 x"), nullptr);
    EXPECT_TRUE(cap.has("table: No such object")) << cap.dump();
    EXPECT_FALSE(cap.contains("vtable")) << cap.dump();
}

// The table gives "vpatcher" the codes 1 1 1 1 5, so two numbers are too few. "send" has the
// single code 3, which the number 5 does not satisfy. Neither may be reported as an unknown name.
TEST(CreationText, ArgumentMismatchesAreRefusedBeforeTheConstructor) {
    const struct {
        const char *text, *post;
    } cases[] = {
        {"vpatcher 1 2", "missing arguments for message \"vpatcher\""},
        {"send", "missing arguments for message \"send\""},
        {"send 5", "#N: bad arguments for message \"send\""},
    };
    for (const auto &c : cases) {
        PostCapture cap;
        EXPECT_EQ(boxtext(c.text), nullptr) << c.text;
        EXPECT_TRUE(cap.has(c.post)) << c.text << "\n" << cap.dump();
        EXPECT_FALSE(cap.contains("No such object")) << c.text << "\n" << cap.dump();
    }
}

// ---- Classes named after an entry. ----

namespace {
// These start null. obj_new receives the address of the pointer along with the setup function, and
// the test reads the class through the pointer afterwards.
t_messlist *s_picture_class = nullptr;
t_messlist *s_vpreset_class = nullptr;
void picture_setup() { c_new(gensym("picture"), nullptr, sizeof(t_object), 0, 0); }
void vpreset_setup() { c_new(gensym("vpreset"), nullptr, sizeof(t_object), 0, 0); }
} // namespace

// The table begins "anything", "vpatcher", "vpreset", "picture". "picture" is therefore the fourth
// entry and gets the box flag, while "vpreset", the third, does not: the two cases lie on either
// side of the boundary.
TEST(CreationClasses, FromTheFourthEntryOnAClassBecomesABoxClass) {
    auto *p = static_cast<t_object *>(obj_new(&s_picture_class, as_method(picture_setup)));
    auto *v = static_cast<t_object *>(obj_new(&s_vpreset_class, as_method(vpreset_setup)));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(v, nullptr);
    // In a class's message list the m_sym of the first slot holds the class record and not a
    // symbol, hence the cast.
    auto *pc = reinterpret_cast<t_class *>(s_picture_class[0].m_sym);
    auto *vc = reinterpret_cast<t_class *>(s_vpreset_class[0].m_sym);
    EXPECT_TRUE(pc->c_flags & CLASS_FLAG_BOX);
    EXPECT_EQ(pc->c_newmess, entry("picture"));
    EXPECT_FALSE(vc->c_flags & CLASS_FLAG_BOX);
    freeobject(p);
    freeobject(v);
}

// ---- The most-recently-used list. ----

namespace {
std::vector<long> keys(t_symlist *head) {
    std::vector<long> out;
    // Reading stops at the first null, so a key of 0 would look like the end of the list. The
    // cases use nonzero keys for that reason.
    for (t_atom_long i = 0; symlist_get(head, i); i++)
        out.push_back(static_cast<long>(reinterpret_cast<t_ptr_int>(symlist_get(head, i))));
    return out;
}
void *K(long k) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(k)); }
} // namespace

// Inserting 1, 2, 3, 1 gives 3, 2, 1 after three steps, and the repeat then moves 1 to the front:
// 1, 3, 2. With a limit of 1, inserting 7 twice keeps 7, as a repeat does not count as a second
// entry.
TEST(SymList, NewestFirstMovesRepeatsAndDropsTheOldest) {
    const struct {
        std::vector<long> inserts;
        t_atom_long limit;
        std::vector<long> want;
    } cases[] = {
        {{1, 2, 3}, 5, {3, 2, 1}},
        {{1, 2, 3, 4}, 3, {4, 3, 2}},
        {{1, 2, 3, 1}, 5, {1, 3, 2}},
        {{1, 2, 2}, 5, {2, 1}},
        {{7, 8}, 1, {8}},
        {{7, 7}, 1, {7}},
    };
    for (const auto &c : cases) {
        t_symlist *head = nullptr;
        for (long k : c.inserts) symlist_insert(&head, K(k), c.limit);
        EXPECT_EQ(keys(head), c.want);
        // One past the last entry and a negative index must both give null; keys() relies on the
        // first of these to end its loop.
        EXPECT_EQ(symlist_get(head, static_cast<t_atom_long>(c.want.size())), nullptr);
        EXPECT_EQ(symlist_get(head, -1), nullptr);
        symlist_free(&head);
        EXPECT_EQ(head, nullptr);
    }
}
