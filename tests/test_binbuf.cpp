// Message buffers and atom buffers: storage, appending and symbol
// conversion, reading, editing, evaluation, text and files, saving boxes.
#include "zam_test_support.h"

#include "atom_builders.h"
#include "core/data/binbuf_internal.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace testatoms;
using testatoms::atoms_of;


// The using declaration above puts the helper of the same name from testatoms into one overload
// set with this function; without it, this declaration would hide that one inside the unnamed
// namespace. The atoms are copied out, so the vector stays usable after the buffer is freed, and a
// null buffer gives an empty vector.
std::vector<t_atom> atoms_of(const t_atombuf *a) {
    if (!a) return {};
    return std::vector<t_atom>(a->a_argv, a->a_argv + a->a_argc);
}

// A handle holding a copy of the text, freed at the end of the scope.
struct Text {
    // The handle is exactly as long as the text and has no closing zero byte, so code under test
    // has to go by len(). An empty string gives a handle of size 0 and skips the copy.
    t_handle h;
    explicit Text(const std::string &s) : h(sysmem_newhandle(s.size())) {
        if (!s.empty()) std::memcpy(*h, s.data(), s.size());
    }
    ~Text() { sysmem_freehandle(h); }
    t_atom_long len() const { return static_cast<t_atom_long>(sysmem_handlesize(h)); }
};

std::string totext(void *x) {
    t_handle h = sysmem_newhandle(0);
    // The length starts at -1, so a conversion that returns 0 without setting it cannot pass for
    // an empty text. The string is cut by this length, since nothing here relies on a zero byte in
    // the handle.
    t_atom_long len = -1;
    EXPECT_EQ(binbuf_totext(x, h, &len), 0);
    std::string s(*h, static_cast<size_t>(len));
    sysmem_freehandle(h);
    return s;
}

// ---- A stand-in receiver that logs every message it gets. ----

struct Rcv {
    // The object header has to stay the first member: bind() stores its address in the symbol's
    // s_thing, and rcv_anything receives that same address as an Rcv.
    t_object ob;
    t_symbol *name;
    // Returned by rcv_anything for each message. bind() sets it to the receiver itself; tests put
    // another pointer here to see which message's result an evaluation hands back.
    void *result;
    // Runs after the message is logged and before the method returns, so it can change state in
    // the middle of an evaluation. A plain function pointer takes only lambdas without captures,
    // which is why the tests pass data to their hooks through static variables.
    void (*hook)(Rcv *);
};

// One log serves all receivers, so a test can compare the order of messages across different
// receivers and not just within one.
std::vector<std::string> g_log;
t_messlist *s_rcv_class = nullptr;

// Builds one log line of receiver name, selector and arguments. A receiver r1 that gets the list 6
// 1.5 logs "r1: list 6 1.50", since atom_string shows floats with two decimals here.
void *rcv_anything(Rcv *x, t_symbol *s, long argc, t_atom *argv) {
    std::string m = std::string(x->name->s_name) + ": " + s->s_name;
    for (long i = 0; i < argc; i++) m += std::string(" ") + atom_string(argv + i);
    g_log.push_back(m);
    if (x->hook) x->hook(x);
    return x->result;
}

void rcv_setup(void *) {
    c_new(gensym("bb_test_receiver"), nullptr, sizeof(Rcv), 0, 0);
    // With a single catch-all method, bang, int, float and list arrive under their selector names
    // too, so the log shows which selector the evaluation chose.
    addanything(as_method(rcv_anything));
}

// Receivers bound to names for the test, unbound afterwards.
class Receivers : public ::testing::Test {
protected:
    // Makes a receiver and points the symbol at it, so that messages naming the symbol reach it.
    // The fixture keeps ownership: tests use the returned pointer but do not free it.
    Rcv *bind(const char *name) {
        auto *r = static_cast<Rcv *>(obj_new(&s_rcv_class, as_method(rcv_setup)));
        r->name = gensym(name);
        r->result = r;
        // The former binding has to be saved before the next line overwrites it, or TearDown would
        // have nothing to put back.
        m_bound.push_back({r->name, r->name->s_thing});
        r->name->s_thing = &r->ob;
        m_made.push_back(r);
        return r;
    }
    void SetUp() override { g_log.clear(); }
    void TearDown() override {
        // Bindings are undone newest first. If one name was bound twice, the second entry holds
        // the first receiver and the first entry holds the original value; going backwards ends on
        // the original. This comes before the objects are freed, so no symbol is left pointing at
        // a freed receiver.
        for (auto it = m_bound.rbegin(); it != m_bound.rend(); ++it) it->first->s_thing = it->second;
        for (Rcv *r : m_made) freeobject(&r->ob);
        g_log.clear();
    }
    std::vector<std::pair<t_symbol *, t_object *>> m_bound;
    std::vector<Rcv *> m_made;
};

// =====================================================================
// Storage layout
// =====================================================================

TEST(BinbufStorage, EmptyBufferHasTheEmptyLayout) {
    Bb x;
    ASSERT_NE(x.x, nullptr);
    // Even an empty buffer has a type area of 4 bytes, because the end byte needs a place and the
    // area grows in steps of 4. There are no value words, so the used size is the type area alone.
    EXPECT_EQ(x.b()->b_typesize, 4);
    EXPECT_EQ(x.b()->b_count, 0);
    EXPECT_EQ(x.b()->b_used, 4);
    EXPECT_EQ(sysmem_handlesize(x.b()->b_storage), 4u);
    EXPECT_EQ((*x.b()->b_storage)[0], 0);
    t_atom_long ti = 0, vo = 0;
    // Starting from a long makes the change visible: at the end, binbuf_getatom writes A_NOTHING
    // into the atom, returns 1 and leaves both positions where they were.
    t_atom a = L(5);
    EXPECT_EQ(binbuf_getatom(x.x, &ti, &vo, &a), 1);
    EXPECT_EQ(a.a_type, A_NOTHING);
    EXPECT_EQ(ti, 0);
    EXPECT_EQ(vo, 0);
}

// Checks the raw layout: one type byte for each atom, a zero byte as the end mark, padding to a
// multiple of 4, then one word for each atom that carries a value. Separators have a type byte
// only, so six atoms with one semicolon take five words.
TEST(BinbufStorage, TypesThenPackedWordsThatEvalWalks) {
    Bb x({L(-7), F(1.5), S("a"), SEMI(), D(3), DS("1x")});
    const t_binbuf *b = x.b();
    // 6 atoms and the end byte need 7 type bytes: the area grows to 8.
    EXPECT_EQ(b->b_typesize, 8);
    EXPECT_EQ(b->b_count, 6);
    EXPECT_EQ(b->b_used, 8 + 5 * ZAM_BINBUF_WORD);
    const char *p = *b->b_storage;
    const char types[] = {A_LONG, A_FLOAT, A_SYM, A_SEMI, A_DOLLAR, A_DOLLSYM, 0};
    EXPECT_EQ(std::memcmp(p, types, sizeof types), 0);
    t_ptr_int l;
    double d;
    t_symbol *s;
    // The words are copied out with memcpy because the storage is a char block; reading it through
    // a pointer of another type would break the language's aliasing rules.
    std::memcpy(&l, p + 8, sizeof l);
    std::memcpy(&d, p + 16, sizeof d);
    std::memcpy(&s, p + 24, sizeof s);
    EXPECT_EQ(l, -7);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(s, gensym("a"));
    // The semicolon after "a" has no value word, so the number of $3 follows directly at offset 32
    // and the text of $1x at offset 40.
    std::memcpy(&l, p + 32, sizeof l);
    std::memcpy(&s, p + 40, sizeof s);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(s, gensym("1x"));
    EXPECT_EQ(show(atoms_of(x.x)), "l:-7 f:1.5 s:a ; $3 $s:1x");
}

TEST(BinbufStorage, FloatKeepsItsValueThroughTheDouble) {
    for (double v : {0.1, -3.75, 1e-20, 3.4e38, 16777217.0}) {
        Bb x({F(v)});
        t_atom a;
        ASSERT_EQ(binbuf_firstatom(x.x, &a), 0);
        EXPECT_EQ(a.a_type, A_FLOAT);
        // The expected value is cast to the atom's own float type, so the comparison holds
        // whichever precision that type has. 16777217 is 2^24 + 1, the first whole number single
        // precision cannot hold.
        EXPECT_EQ(a.a_w.w_float, static_cast<t_atom_float>(v));
    }
}

TEST(BinbufStorage, GrowthModesSizeTheAreas) {
    struct Case {
        int first, second;
        short grow, growonly;
        // Expected sizes in bytes: the type area, the type area plus value words, and the whole
        // block behind the handle.
        t_atom_long typesize, used, handle;
    };
    // Value words are 8 bytes.  The type area needs count + 1 bytes in
    // multiples of 4; grow mode adds a quarter of that (multiple of 4).
    const Case cases[] = {
        {3, 0, 0, 0, 4, 4 + 24, 4 + 24},
        {3, 20, 0, 0, 24, 24 + 184, 24 + 184},
        {3, 20, 1, 0, 28, 28 + 184, 28 + 184},
        {3, 2, 1, 0, 8, 8 + 40, 8 + 40},
    };
    // With 3 + 20 atoms the type area needs 24 bytes; grow mode adds a quarter, 6, cut down to 4,
    // which gives 28. With 3 + 2 atoms it needs 8, and the quarter, 2, is cut down to 0, so grow
    // mode changes nothing. The second insert must also move the first atoms' values when the type
    // area in front of them widens.
    for (const Case &c : cases) {
        Bb x;
        std::vector<t_atom> a(static_cast<size_t>(c.first), L(1)), b(static_cast<size_t>(c.second), L(2));
        ASSERT_EQ(binbuf_insq(x.x, static_cast<short>(a.size()), a.data(), 0, 0), 0);
        if (c.second) {
            ASSERT_EQ(binbuf_insq(x.x, static_cast<short>(b.size()), b.data(), c.grow, c.growonly), 0);
        }
        EXPECT_EQ(x.b()->b_typesize, c.typesize) << c.second << " grow " << c.grow;
        EXPECT_EQ(x.b()->b_used, c.used);
        EXPECT_EQ(static_cast<t_atom_long>(sysmem_handlesize(x.b()->b_storage)), c.handle);
        EXPECT_EQ(binbuf_countatoms(x.x), c.first + c.second);
        // Reading the atoms back walks the type bytes to the end mark, which shows that the spare
        // bytes of the grown area are not taken for atoms.
        EXPECT_EQ(atoms_of(x.x).size(), static_cast<size_t>(c.first + c.second));
    }
}

TEST(BinbufStorage, GrowOnlyKeepsLargerStorage) {
    Bb x;
    // The handle is enlarged behind the buffer's back to 100 bytes. The first insert then uses 4
    // type bytes and one 8-byte word, 12 in all, and grow-only leaves the block at 100.
    ASSERT_EQ(sysmem_resizehandle(x.b()->b_storage, 100), 0);
    t_atom a = L(1);
    ASSERT_EQ(binbuf_insq(x.x, 1, &a, 1, 1), 0);
    EXPECT_EQ(sysmem_handlesize(x.b()->b_storage), 100u);
    EXPECT_EQ(x.b()->b_used, 12);
    // Without grow-only the storage is cut to exactly what is used.
    ASSERT_EQ(binbuf_insq(x.x, 1, &a, 1, 0), 0);
    // Two atoms and the end mark still fit in 4 type bytes, and two words add 16, which makes 20.
    // The growth quarter of 4 is 1, cut down to 0, so grow mode adds nothing here.
    EXPECT_EQ(sysmem_handlesize(x.b()->b_storage), 20u);
    EXPECT_EQ(show(atoms_of(x.x)), "l:1 l:1");
}

TEST(BinbufStorage, ClearShrinksZeroKeepsTheBlock) {
    Bb x(std::vector<t_atom>(30, L(9)));
    // binbuf_zero resets the count and the used size but keeps the allocated block, so refilling
    // need not start from the smallest size. binbuf_clear, called next, also cuts the handle back
    // to the 4 bytes of an empty buffer.
    binbuf_zero(x.x);
    EXPECT_EQ(binbuf_countatoms(x.x), 0);
    EXPECT_EQ(x.b()->b_used, 4);
    EXPECT_GT(sysmem_handlesize(x.b()->b_storage), 4u);
    EXPECT_TRUE(atoms_of(x.x).empty());
    binbuf_clear(x.x);
    EXPECT_EQ(sysmem_handlesize(x.b()->b_storage), 4u);
    EXPECT_EQ(x.b()->b_typesize, 4);
    EXPECT_EQ((*x.b()->b_storage)[0], 0);
}

TEST(BinbufStorage, AtomsOfTypeZeroAreNotStored) {
    // A 0 type byte would end the stored atoms early and hide the rest.
    Bb x({L(1), T(A_NOTHING), L(2)});
    EXPECT_EQ(binbuf_countatoms(x.x), 2);
    EXPECT_EQ(show(atoms_of(x.x)), "l:1 l:2");
}

TEST(BinbufStorage, CallsOnThingsThatAreNotBuffersAreRefused) {
    // A zeroed object carries nothing that marks it as a buffer. Each call reports this in its own
    // way: an error code from insert, "end" from the reader, a count of 0, and a null result from
    // evaluation.
    t_object fake{};
    t_atom a = L(1);
    t_atom_long ti = 0, vo = 0;
    EXPECT_EQ(binbuf_insq(&fake, 1, &a, 0, 0), ZAM_ERR_GENERIC);
    EXPECT_EQ(binbuf_getatom(&fake, &ti, &vo, &a), 1);
    EXPECT_EQ(binbuf_getatom(nullptr, &ti, &vo, &a), 1);
    EXPECT_EQ(binbuf_countatoms(nullptr), 0);
    EXPECT_EQ(binbuf_eval(&fake, 0, nullptr, nullptr), nullptr);
    // The atom functions read buffers through binbuf_countatoms and
    // binbuf_getatom.
    Bb x({L(4), S("q"), SEMI()});
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // With a count of 0 and a null array passed in, atom_setbinbuf supplies the array itself, and
    // the caller has to release it with sysmem_freeptr.
    ASSERT_EQ(atom_setbinbuf(&ac, &av, x.x), 0);
    EXPECT_EQ(show(std::vector<t_atom>(av, av + ac)), "l:4 s:q ;");
    sysmem_freeptr(av);
}

// =====================================================================
// Appending and symbol conversion
// =====================================================================

TEST(BinbufAppend, SetConvertsSeparatorsDollarsAndEscapes) {
    struct Case {
        const char *in;
        const char *out;
    };
    // The expected texts use the notation of show(): "s:" is a symbol, "$s:" a dollar symbol, "$1"
    // a dollar argument. The first character alone decides a separator, so ",x" becomes a comma. A
    // backslash takes away the special meaning of the next character and disappears, even at the
    // end. $0 and $11 stay plain symbols, and #1 is left alone because only binbuf_insert converts
    // it.
    const Case cases[] = {
        {";", ";"},         {",x", ","},          {"a", "s:a"},        {"$1", "$1"},
        {"$1x", "$s:1x"},   {"\\$1", "s:$1"},     {"$0", "s:$0"},      {"$10", "$s:10"},
        {"$11", "s:$11"},   {"$", "s:$"},         {"a\\\\b", "s:a\\b"}, {"a\\", "s:a"},
        {"$1\\;", "$s:1;"}, {"#1", "s:#1"},
    };
    for (const Case &c : cases) {
        Bb x;
        t_atom a = S(c.in);
        binbuf_set(x.x, nullptr, 1, &a);
        EXPECT_EQ(show(atoms_of(x.x)), c.out) << c.in;
        // Conversion happens in the array that was passed in, so callers need writable atoms and
        // cannot count on the original symbols afterwards.
        EXPECT_EQ(show(a), c.out) << "converted in the caller's array: " << c.in;
    }
}

TEST(BinbufAppend, SetReplacesAppendAddsNeitherAddsASemicolon) {
    Bb x({L(1), L(2)});
    std::vector<t_atom> a = {S("x"), S(";"), S("y")};
    // The symbol ";" in the middle becomes a separator, but no semicolon is added after "y". The
    // later append therefore continues the same message, unlike binbuf_insert, which closes its
    // message.
    binbuf_set(x.x, nullptr, 3, a.data());
    EXPECT_EQ(show(atoms_of(x.x)), "s:x ; s:y");
    std::vector<t_atom> b = {S("$2"), F(0.5)};
    binbuf_append(x.x, nullptr, 2, b.data());
    EXPECT_EQ(show(atoms_of(x.x)), "s:x ; s:y $2 f:0.5");
    binbuf_addsym(x.x, gensym(","));
    EXPECT_EQ(show(atoms_of(x.x)), "s:x ; s:y $2 f:0.5 ,");
    // The class answers "set" and "append" too.
    std::vector<t_atom> c = {S("m"), S("$1")};
    // Going through typedmess checks that the methods are registered under these names with the
    // same conversion, which a direct function call would not show.
    typedmess(static_cast<t_object *>(x.x), gensym("set"), 2, c.data());
    EXPECT_EQ(show(atoms_of(x.x)), "s:m $1");
    std::vector<t_atom> d = {L(3)};
    typedmess(static_cast<t_object *>(x.x), gensym("append"), 1, d.data());
    EXPECT_EQ(show(atoms_of(x.x)), "s:m $1 l:3");
}

TEST(BinbufAppend, InsertEndsTheMessageAndBindsPoundArguments) {
    Bb x;
    // Only # followed by exactly one digit is bound: #1 becomes $1 and #1-x becomes a dollar
    // symbol, while #12 and #a stay symbols. "$1" and ";" also stay symbols here, so text that was
    // already escaped by the caller is not converted a second time.
    std::vector<t_atom> a = {S("#0"), S("#1"), S("#1-x"), S("#12"), S("#a"), S("$1"), S(";")};
    EXPECT_EQ(binbuf_insert(x.x, nullptr, static_cast<short>(a.size()), a.data()), 0);
    EXPECT_EQ(show(atoms_of(x.x)), "$0 $1 $s:1-x s:#12 s:#a s:$1 s:; ;");
    EXPECT_EQ(show(a[1]), "$1"); // converted in the caller's array
    // An insert of no atoms adds nothing, not even the closing semicolon, so the count stays at
    // seven atoms plus one semicolon.
    EXPECT_EQ(binbuf_insert(x.x, nullptr, 0, a.data()), 0);
    EXPECT_EQ(binbuf_countatoms(x.x), 8);
}

TEST(BinbufAppend, InsertOfAnOverlongMessageKeeps4096Atoms) {
    PostCapture pc;
    Bb x;
    std::vector<t_atom> a(5000, L(7));
    EXPECT_EQ(binbuf_insert(x.x, nullptr, 5000, a.data()), 0);
    EXPECT_TRUE(pc.has("message too long", POST_LEVEL_WARNING)) << pc.dump();
    auto v = atoms_of(x.x);
    // The limit applies to the message without its semicolon: 4096 of the 5000 atoms are kept and
    // the semicolon comes on top, so the message is still properly ended. The call returns 0 all
    // the same; the warning is the only sign of the cut.
    ASSERT_EQ(v.size(), 4097u);
    EXPECT_EQ(v[4095].a_type, A_LONG);
    EXPECT_EQ(v[4096].a_type, A_SEMI);
}

TEST(BinbufAppend, VinsertBuildsOneMessageOfAtMost32Atoms) {
    PostCapture pc;
    Bb x;
    t_object *o = static_cast<t_object *>(x.x);
    // Each letter of the type string takes the next argument, but the dash takes none and makes no
    // atom: five characters give four atoms, and the semicolon is the fifth.
    binbuf_vinsert(x.x, "s-lfo", gensym("#P"), static_cast<t_atom_long>(-3), 2.5, o);
    auto v = atoms_of(x.x);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(show(v), "s:#P l:-3 f:2.5 o ;");
    EXPECT_EQ(v[3].a_w.w_obj, o);

    binbuf_clear(x.x);
    std::string types(40, 'l');
    binbuf_vinsert(x.x, types.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                   23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40);
    v = atoms_of(x.x);
    ASSERT_EQ(v.size(), 33u);
    // The first 32 arguments are kept in order, so index 31 holds 32, and the semicolon again lies
    // outside the limit.
    EXPECT_EQ(v[31].a_w.w_long, 32);
    EXPECT_EQ(v[32].a_type, A_SEMI);
    EXPECT_TRUE(pc.has("binbuf_vinsert: more than 32 arguments, the rest are dropped", POST_LEVEL_ERROR))
        << pc.dump();
}

TEST(BinbufAppend, VersionAndHandleOfLongs) {
    Bb x;
    binbuf_version(x.x);
    EXPECT_EQ(show(atoms_of(x.x)), "s:zam s:v2 ;");
    binbuf_clear(x.x);
    const int n = 300; // more than one batch
    t_handle h = sysmem_newhandle(sizeof(t_atom_long) * n);
    // The handle is filled as a plain array of longs running from -5 to 294, so the first and last
    // values checked below show that neither end was lost or shifted across batches.
    for (int i = 0; i < n; i++) reinterpret_cast<t_atom_long *>(*h)[i] = i - 5;
    binbuf_inshandle(x.x, h, n + 50); // never more than the handle holds
    auto v = atoms_of(x.x);
    ASSERT_EQ(v.size(), static_cast<size_t>(n));
    EXPECT_EQ(v[0].a_w.w_long, -5);
    EXPECT_EQ(v[n - 1].a_w.w_long, n - 6);
    sysmem_freehandle(h);
}

// =====================================================================
// Reading
// =====================================================================

TEST(BinbufRead, GetlongAndGetsemiStepOverEveryAtom) {
    Bb x({L(4), S("a"), SEMI(), F(1)});
    t_atom_long ti = 0, vo = 0, v = 0;
    EXPECT_EQ(binbuf_getlong(x.x, &ti, &vo, &v), 0);
    EXPECT_EQ(v, 4);
    // The next atom is a symbol, so the call returns 1, yet the position has moved past it. A
    // caller that loops on this function therefore makes progress even over atoms of the wrong
    // kind.
    EXPECT_EQ(binbuf_getlong(x.x, &ti, &vo, &v), 1);
    EXPECT_EQ(ti, 2);
    EXPECT_EQ(binbuf_getsemi(x.x, &ti, &vo), 0);
    EXPECT_EQ(binbuf_getsemi(x.x, &ti, &vo), 1);
    EXPECT_EQ(ti, 4);
    // Four atoms were passed but only three value words, because the semicolon has none. The two
    // positions must be kept and moved together.
    EXPECT_EQ(vo, 3 * ZAM_BINBUF_WORD);
    EXPECT_EQ(binbuf_getsemi(x.x, &ti, &vo), 1); // the end
    EXPECT_EQ(ti, 4);
}

TEST(BinbufRead, PositionsOutsideTheBufferAreTheEnd) {
    Bb x({L(4), L(5)});
    t_atom a;
    // Two longs end at type index 2 and value offset 16, so that pair is the regular end. The
    // others are negative, or have a value offset or type index beyond the data; all are answered
    // like the end instead of being read.
    for (auto pos : {std::pair<t_atom_long, t_atom_long>{-1, 0}, {0, -8}, {2, 16}, {1, 4000}, {9, 0}}) {
        t_atom_long ti = pos.first, vo = pos.second;
        EXPECT_EQ(binbuf_getatom(x.x, &ti, &vo, &a), 1) << pos.first << "," << pos.second;
        EXPECT_EQ(a.a_type, A_NOTHING);
    }
}

TEST(BinbufRead, FirstAtomTests) {
    struct Case {
        std::vector<t_atom> atoms;
        t_atom_long misc, chkload;
    };
    // The expected misc values add up as two bits: 1 when the first symbol is "patcher" or "p", 2
    // when a separator is present, so "p ;" gives 3. A semicolon at the very end counts here, as
    // "zam v2 ;" shows. The load check looks at the first atom only and needs a symbol, so 5
    // followed by "zam" is refused.
    const Case cases[] = {
        {{}, 0, 0},
        {{S("patcher"), L(1)}, 1, 0},
        {{S("p"), SEMI()}, 3, 0},
        {{S("x"), COMMA(), L(2)}, 2, 0},
        {{S("zam"), S("v2"), SEMI()}, 2, 1},
        {{S("#N"), S("vpatcher")}, 0, 1},
        {{S("new")}, 0, 1},
        {{S("table"), L(1)}, 0, 1},
        {{L(5), S("zam")}, 0, 0},
    };
    for (const Case &c : cases) {
        Bb x(c.atoms);
        EXPECT_EQ(binbuf_misc(x.x), c.misc) << show(c.atoms);
        EXPECT_EQ(binbuf_chkload(x.x), c.chkload) << show(c.atoms);
    }
    Bb y({S("zam"), L(1)});
    EXPECT_EQ(binbuf_issym(y.x, gensym("zam")), 1);
    EXPECT_EQ(binbuf_issym(y.x, gensym("new")), 0);
    EXPECT_EQ(binbuf_issym(nullptr, gensym("zam")), 0);
    Bb empty;
    t_atom a;
    EXPECT_EQ(binbuf_firstatom(empty.x, &a), 1);
}

TEST(BinbufRead, SubsetFindsContiguousRuns) {
    Bb x({S("a"), L(1), F(2.5), SEMI(), S("b"), D(1), L(1), F(2.5)});
    struct Case {
        std::vector<t_atom> y;
        t_atom_long found;
    };
    // The run has to match without gaps. In the long case, 2.5 ; b $1 1 2.5 matches from index 2
    // up to the last atom, but then 9 has nothing left to meet and the answer is 0. An empty
    // pattern is not found either.
    const Case cases[] = {
        {{L(1), F(2.5)}, 1},
        {{F(2.5), SEMI(), S("b")}, 1},
        {{D(7), L(1)}, 1}, // dollars compare by type alone
        {{S("b"), L(1)}, 0},
        {{L(1), F(2.25)}, 0},
        {{F(2.5), SEMI(), S("b"), D(1), L(1), F(2.5), L(9)}, 0},
        {{S("a")}, 1},
        {{}, 0},
    };
    for (const Case &c : cases) {
        Bb y(c.y);
        EXPECT_EQ(binbuf_subset(x.x, y.x), c.found) << show(c.y);
    }
}

TEST(BinbufRead, GethandleCopiesTheLongsOfATable) {
    PostCapture pc;
    Bb x({S("table"), L(1), L(2), L(3), S("foo")});
    t_handle h = nullptr;
    t_atom_long n = 0;
    // Longs are collected after the leading name until the first atom of another kind. Here "foo"
    // stops the copy after three values and causes the warning; the handle then belongs to the
    // caller, who frees it.
    ASSERT_EQ(binbuf_gethandle(x.x, &h, &n, gensym("table")), 0);
    ASSERT_EQ(n, 3);
    ASSERT_EQ(sysmem_handlesize(h), 3 * sizeof(t_atom_long));
    const auto *v = reinterpret_cast<const t_atom_long *>(*h);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 3);
    EXPECT_TRUE(pc.has("extra baggage after table", POST_LEVEL_WARNING)) << pc.dump();
    sysmem_freehandle(h);

    pc.clear();
    Bb y({S("table"), L(8)});
    ASSERT_EQ(binbuf_gethandle(y.x, &h, &n, gensym("table")), 0);
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(pc.contains("extra baggage")) << pc.dump();
    sysmem_freehandle(h);
    EXPECT_EQ(binbuf_gethandle(y.x, &h, &n, gensym("other")), 1);
}

// =====================================================================
// Editing
// =====================================================================

TEST(BinbufEdit, DeleteCompactsBothAreas) {
    Bb x({S("a"), F(1.5), SEMI(), L(2), S("b")});
    // Positions of atoms 1 and 3 (a float, a semicolon, then a long).
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    binbuf_getatom(x.x, &ti, &vo, &a);
    // The float starts at type index 1 and value offset 8. The next two reads step over the float
    // and the semicolon, but only the float moves the value offset, so the range to delete is
    // types 1 to 3 and values 8 to 16, ends not included.
    const t_atom_long ft = ti, fv = vo;
    binbuf_getatom(x.x, &ti, &vo, &a);
    binbuf_getatom(x.x, &ti, &vo, &a);
    binbuf_delete(x.x, ft, ti, fv, vo);
    EXPECT_EQ(show(atoms_of(x.x)), "s:a l:2 s:b");
    // Closing the gap must move the values of 2 and "b" down by one word as well as their type
    // bytes. Three words remain, and the handle is cut to match.
    EXPECT_EQ(x.b()->b_used, x.b()->b_typesize + 3 * ZAM_BINBUF_WORD);
    EXPECT_EQ(static_cast<t_atom_long>(sysmem_handlesize(x.b()->b_storage)), x.b()->b_used);
}

TEST(BinbufEdit, DeleteOfEverythingLeavesAnEmptyBuffer) {
    Bb x({S("a"), L(1), F(2)});
    binbuf_delete(x.x, 0, 3, 0, 3 * ZAM_BINBUF_WORD);
    EXPECT_EQ(binbuf_countatoms(x.x), 0);
    // The end mark has to move to the front when all atoms go; a stale type byte there would make
    // readers see deleted atoms. The insert that follows shows the buffer is still usable.
    EXPECT_EQ((*x.b()->b_storage)[0], 0);
    EXPECT_TRUE(atoms_of(x.x).empty());
    t_atom b = L(5);
    binbuf_insq(x.x, 1, &b, 0, 0);
    EXPECT_EQ(show(atoms_of(x.x)), "l:5");
}

TEST(BinbufEdit, DeleteRefusesPositionsThatDoNotMatch) {
    PostCapture pc;
    Bb x({S("a"), SEMI(), L(1)});
    struct Case {
        t_atom_long ft, tt, fv, tv;
    };
    // The valid pairs here are 0/0, 1/8, 2/8 and 3/16. The cases break this in turn: 4 is no word
    // boundary, the end lies before the start, index 9 is past the atoms, the start is negative,
    // and index 2 is paired with 0 where 8 belongs.
    const Case cases[] = {{0, 1, 0, 4}, {1, 0, 8, 8}, {0, 9, 0, 16}, {-1, 1, 0, 8}, {2, 3, 0, 8}};
    for (const Case &c : cases) binbuf_delete(x.x, c.ft, c.tt, c.fv, c.tv);
    EXPECT_EQ(show(atoms_of(x.x)), "s:a ; l:1");
    EXPECT_TRUE(pc.has("binbuf_delete: positions do not match the buffer", POST_LEVEL_ERROR)) << pc.dump();
}

TEST(BinbufEdit, CopyfromTakesTheRest) {
    Bb x({S("r1"), F(0.25), SEMI(), S("r2"), L(5), SEMI()});
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    for (int i = 0; i < 3; i++) binbuf_getatom(x.x, &ti, &vo, &a);
    // After three reads the type index is 3 and the value offset 16. The last argument is the
    // number of atoms left out, which equals the type index.
    auto *c = static_cast<t_binbuf *>(binbuf_copyfrom(x.x, ti, vo, ti));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(show(atoms_of(c)), "s:r2 l:5 ;");
    EXPECT_EQ(c->b_count, 3);
    // The source type area is 8 bytes, so (8 - 3) / 4 * 4 + 4 gives 8 again. "r2" and 5 have a
    // word each and the semicolon none, so 16 bytes follow.
    EXPECT_EQ(c->b_typesize, (x.b()->b_typesize - ti) / 4 * 4 + 4);
    EXPECT_EQ(c->b_used, c->b_typesize + 2 * ZAM_BINBUF_WORD);
    freeobject(reinterpret_cast<t_object *>(c));

    PostCapture pc;
    // Type index 3 belongs with value offset 16, not 8. A copy from this pair would give "r2" the
    // value of the atom before it, so it is refused with a report.
    EXPECT_EQ(binbuf_copyfrom(x.x, 3, 8, 3), nullptr);
    EXPECT_TRUE(pc.has("binbuf_copyfrom: position does not match the buffer")) << pc.dump();
    auto *all = static_cast<t_binbuf *>(binbuf_copyfrom(x.x, 0, 0, 0));
    EXPECT_EQ(show(atoms_of(all)), show(atoms_of(x.x)));
    freeobject(reinterpret_cast<t_object *>(all));
}

// =====================================================================
// Evaluation
// =====================================================================

// The buffer's own evaluation, without the check that the patcher library
// puts on the receivers of loaded files (its tests are the old text
// format's).
class BinbufEval : public Receivers {
protected:
    void SetUp() override {
        Receivers::SetUp();
        // The check is global state. The call returns the former one, which TearDown puts back so
        // that tests outside this fixture still run with it.
        m_check = zam_binbuf_setloadcheck(nullptr);
    }
    void TearDown() override {
        zam_binbuf_setloadcheck(m_check);
        Receivers::TearDown();
    }

private:
    const ZamLoadCheck *m_check = nullptr;
};

TEST_F(BinbufEval, MessagesGoToTheReceiversTheyName) {
    bind("r1");
    bind("r2");
    // A semicolon ends the message and the next atom names a new receiver; a comma ends the
    // message but keeps the receiver, so "6 1.5" still goes to r1. A lone number is sent as int
    // and several numbers as a list.
    Bb x({S("r1"), L(5), SEMI(), S("r2"), S("bang"), SEMI(), S("r1"), L(5), COMMA(), L(6), F(1.5), SEMI()});
    binbuf_eval(x.x, 0, nullptr, nullptr);
    const std::vector<std::string> want = {"r1: int 5", "r2: bang", "r1: int 5", "r1: list 6 1.50"};
    EXPECT_EQ(g_log, want);
}

TEST_F(BinbufEval, TheGivenReceiverTakesTheFirstMessage) {
    Rcv *r1 = bind("r1");
    Rcv *r2 = bind("r2");
    r2->result = r1; // the result of the last message sent is returned
    // With a receiver passed in, "go" is a selector and not a name, and the comma keeps the same
    // receiver. Only after the semicolon is the first atom, r2, looked up as a receiver again.
    Bb x({S("go"), L(1), COMMA(), F(2), SEMI(), S("r2"), S("stop"), SEMI()});
    EXPECT_EQ(binbuf_eval(x.x, 0, nullptr, r1), r1);
    const std::vector<std::string> want = {"r1: go 1", "r1: float 2.00", "r2: stop"};
    EXPECT_EQ(g_log, want);
}

TEST_F(BinbufEval, DollarArgumentsComeFromThePaddedArguments) {
    bind("r1");
    bind("dest");
    // The counter is read before the evaluation, which uses this value for $0 and then leaves the
    // counter one higher.
    const t_atom_long first = g_zam_dollzerocount;
    Bb x({S("r1"), D(1), D(2), D(9), DS("0-foo"), DS("1-x"), SEMI(), D(1), S("hit"), SEMI()});
    // $1 is "dest" and $2 is 42, while $9 has no argument and reads as 0 from the padding. Dollars
    // are replaced before the receiver is looked up, so the second message, "$1 hit", goes to
    // dest.
    std::vector<t_atom> args = {S("dest"), L(42)};
    binbuf_eval(x.x, 2, args.data(), nullptr);
    const std::vector<std::string> want = {"r1: dest 42 0 " + std::to_string(first) + "-foo dest-x", "dest: hit"};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(g_zam_dollzerocount, first + 1);
}

TEST_F(BinbufEval, MakeUsesTheArgumentsAsGivenAndLocksOutput) {
    Rcv *r = bind("r1");
    static short s_lockout_seen = -1;
    r->hook = [](Rcv *) { s_lockout_seen = lockout_get(); };
    // Output lock is switched off first, so the 1 seen by the hook can only come from binbuf_make.
    // The former setting is put back at the end of the test.
    const short before = lockout_set(0);
    PostCapture pc;
    Bb x({S("r1"), D(1), D(2), D(3), SEMI()});
    std::vector<t_atom> args = {L(0), S("a"), S("b")}; // argv[0] is $0
    // The count 2 leaves out $0, so the array needs one atom more than the count. Nothing is
    // padded here: $3 is out of range, is reported, and stays in the message as the text "$3".
    binbuf_make(x.x, 2, args.data(), nullptr);
    const std::vector<std::string> want = {"r1: a b $3"};
    EXPECT_EQ(g_log, want);
    EXPECT_TRUE(pc.has("\"$\" variable out of range")) << pc.dump();
    EXPECT_EQ(s_lockout_seen, 1);
    EXPECT_EQ(lockout_get(), 0);
    lockout_set(before);
}

TEST_F(BinbufEval, NumberEvaluatorsFillTheFirstArguments) {
    bind("r1");
    // Dollars without a value stay as text instead of becoming 0 as in binbuf_eval: the bang fills
    // none, int and float fill $1, and fixfix fills both.
    Bb x({S("r1"), S("v"), D(1), D(2), SEMI()});
    binbuf_bang(x.x); // no arguments at all
    binbuf_int(x.x, 7);
    binbuf_float(x.x, 0.5);
    binbuf_fixfix(x.x, 3, 4);
    ASSERT_EQ(g_log.size(), 4u);
    EXPECT_EQ(g_log[0], "r1: v $1 $2");
    EXPECT_EQ(g_log[1], "r1: v 7 $2");
    EXPECT_EQ(g_log[2], "r1: v 0.50 $2");
    EXPECT_EQ(g_log[3], "r1: v 3 4");
}

TEST_F(BinbufEval, DynamicStackSizes) {
    bind("r1");
    std::vector<t_atom> msg = {S("r1"), S("m")};
    for (int i = 0; i < 600; i++) msg.push_back(L(i));
    msg.push_back(SEMI());
    Bb x(msg);
    // 0: the used size plus 20, more than 600 atoms and taken from memory.
    binbuf_eval_dynamic(x.x, 0, nullptr, nullptr, 0);
    ASSERT_EQ(g_log.size(), 1u);
    // The last " 599" lies four characters before the end, so the message ends with the last
    // number and was not cut.
    EXPECT_EQ(g_log[0].rfind(" 599"), g_log[0].size() - 4);
    g_log.clear();
    PostCapture pc;
    // A message that does not fit its stack is dropped whole and reported, not sent in a shortened
    // form.
    binbuf_eval_dynamic(x.x, 0, nullptr, nullptr, 100);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(pc.has("Message stack overflow")) << pc.dump();
    Bb small({S("r1"), L(1), L(2), SEMI()});
    // Three places are just enough for r1, 1 and 2; the semicolon needs none.
    binbuf_eval_dynamic(small.x, 0, nullptr, nullptr, 3);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "r1: list 1 2");
}

TEST_F(BinbufEval, AMessageThatGrowsItsOwnBufferDoesNotDisturbTheWalk) {
    static void *s_buffer = nullptr;
    Rcv *r = bind("r1");
    r->hook = [](Rcv *) {
        std::vector<t_atom> more(200, L(3));
        // Adds 200 atoms from inside the message, which enlarges the type area, moves the value
        // words and may move the whole block while the evaluation is still reading. The second
        // message must still arrive with its own argument.
        binbuf_insq(s_buffer, static_cast<short>(more.size()), more.data(), 1, 0);
    };
    Bb x({S("r1"), L(1), SEMI(), S("r1"), L(2), SEMI()});
    s_buffer = x.x;
    binbuf_eval(x.x, 0, nullptr, nullptr);
    // Only the first two entries are checked, since the atoms added by the hook also lie in the
    // buffer and the test leaves open what becomes of them.
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], "r1: int 1");
    EXPECT_EQ(g_log[1], "r1: int 2");
}

TEST_F(BinbufEval, AMessageThatReplacesItsOwnBufferLeavesTheWalkIntact) {
    // Like a message box whose output sets its own contents.
    static void *s_buffer = nullptr;
    Rcv *r = bind("r1");
    r->hook = [](Rcv *) {
        std::vector<t_atom> fresh = {S("r1"), S("new"), S(";")};
        // The hook turns the buffer into "r1 new ;" and then deletes the first atom. The
        // evaluation must go on reading the old contents, so "b 2" is still sent. As the set
        // replaces everything, running the hook twice ends in the same "new ;".
        binbuf_set(s_buffer, nullptr, 3, fresh.data());
        binbuf_delete(s_buffer, 0, 1, 0, ZAM_BINBUF_WORD);
    };
    Bb x({S("r1"), S("a"), F(1.5), SEMI(), S("r1"), S("b"), L(2), SEMI()});
    s_buffer = x.x;
    binbuf_eval(x.x, 0, nullptr, nullptr);
    const std::vector<std::string> want = {"r1: a 1.50", "r1: b 2"};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(show(atoms_of(x.x)), "s:new ;");
    r->hook = nullptr;
    binbuf_clear(x.x);
    // Once no evaluation is running, a clear must leave nothing behind in b_retired.
    EXPECT_EQ(x.b()->b_retired, nullptr);
}

TEST_F(BinbufEval, EvaluationErrorsSkipOnlyTheirMessage) {
    bind("r1");
    PostCapture pc;
    // The first message names no bound object and the second starts with a number. Each is
    // reported and skipped up to its semicolon, and the walk then goes on to r1.
    Bb x({S("nobody_here"), L(1), SEMI(), L(3), SEMI(), S("r1"), S("ok"), SEMI()});
    binbuf_eval(x.x, 0, nullptr, nullptr);
    const std::vector<std::string> want = {"r1: ok"};
    EXPECT_EQ(g_log, want);
    EXPECT_TRUE(pc.has("nobody_here: no such object", POST_LEVEL_ERROR)) << pc.dump();
    EXPECT_TRUE(pc.has("3: not a symbol", POST_LEVEL_ERROR)) << pc.dump();
}

TEST_F(BinbufEval, LoadevalMakesTablesOrEvaluates) {
    bind("r1");
    Bb table({S("table"), L(1), L(2)});
    EXPECT_EQ(binbuf_loadeval(table.x, 0, nullptr, nullptr), nullptr); // no table objects yet
    Bb msgs({S("r1"), S("hello"), SEMI()});
    // The result is not null because r1 returns itself, as bind() set it up.
    EXPECT_NE(binbuf_loadeval(msgs.x, 0, nullptr, nullptr), nullptr);
    const std::vector<std::string> want = {"r1: hello"};
    EXPECT_EQ(g_log, want);
}

// An old text patcher read into a buffer and evaluated: "zam v2;" goes to
// the global object, "#N" messages to the registry, "#P" messages to the
// patcher being built.
TEST_F(BinbufEval, BinloadEvaluatesAnOldTextPatcherAndFreesTheBuffer) {
    Rcv *zam = bind("zam");
    Rcv *n = bind("#N");
    Rcv *p = bind("#P");
    static void *s_made = nullptr;
    s_made = binbuf_new(); // the "patcher" the last message returns
    p->result = s_made;
    static char s_inload = 0;
    // The flag is only raised during the load, so it is recorded while the #N message is handled;
    // after the call it must be 0 again.
    n->hook = [](Rcv *) { s_inload = g_loader_inlowload; };
    (void)zam;
    const std::string text = "zam v2;\r#N vpatcher 10 20 300 400;\r#P newex 5 6 50 196617 metro 100;\r#P pop;\r";
    Text t(text);
    // Made with binbuf_new and not as a Bb, because binbuf_binload frees the buffer and a Bb would
    // free it again at the end of the scope. The returned object belongs to the caller, so the
    // test frees s_made itself.
    void *x = binbuf_new();
    ASSERT_EQ(binbuf_text(x, t.h, t.len()), 0);
    ASSERT_EQ(binbuf_chkload(x), 1);
    EXPECT_EQ(binbuf_binload(x, "old.pat", 0, nullptr), s_made);
    const std::vector<std::string> want = {"zam: v2", "#N: vpatcher 10 20 300 400",
                                           "#P: newex 5 6 50 196617 metro 100", "#P: pop"};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(s_inload, 1);
    EXPECT_EQ(g_loader_inlowload, 0);
    freeobject(static_cast<t_object *>(s_made));
}

TEST_F(BinbufEval, BinloadUnderLowMemoryFreesTheResult) {
    Rcv *p = bind("#P");
    p->result = binbuf_new();
    // The flag goes up while the last message is being handled, so evaluation has already begun
    // and has a result. binbuf_binload then has to free that result and return null, which is why
    // the test does not free it.
    p->hook = [](Rcv *) { __atomic_store_n(&g_zam_memislow, static_cast<short>(1), __ATOMIC_RELAXED); };
    PostCapture pc;
    Bb src({S("#P"), S("pop"), SEMI()});
    void *x = binbuf_copyfrom(src.x, 0, 0, 0);
    EXPECT_EQ(binbuf_binload(x, "big.pat", 0, nullptr), nullptr);
    EXPECT_TRUE(pc.has("big.pat: can't load, out of memory", POST_LEVEL_ERROR)) << pc.dump();
    // The flag is global and has to be lowered again, or later loads in the same run would fail
    // too.
    __atomic_store_n(&g_zam_memislow, static_cast<short>(0), __ATOMIC_RELAXED);
}

// =====================================================================
// Text
// =====================================================================

TEST(BinbufText, TextKeepsSeparatorsAddtextMakesThemSymbols) {
    Bb x;
    Text t("a 1, 2.5; \"q r\"");
    ASSERT_EQ(binbuf_text(x.x, t.h, t.len()), 0);
    EXPECT_EQ(show(atoms_of(x.x)), "s:a l:1 , f:2.5 ; s:q r");
    // binbuf_text replaces the contents, while binbuf_addtext adds to them and stores ";" and ","
    // as plain symbols, so the added text cannot end or split a message. The buffer now holds
    // twelve atoms.
    ASSERT_EQ(binbuf_addtext(x.x, t.h, t.len()), 0);
    EXPECT_EQ(show(atoms_of(x.x)), "s:a l:1 , f:2.5 ; s:q r s:a l:1 s:, f:2.5 s:; s:q r");
    ASSERT_EQ(binbuf_text(x.x, t.h, 3), 0); // only the first len bytes
    EXPECT_EQ(show(atoms_of(x.x)), "s:a l:1");
    ASSERT_EQ(binbuf_text(x.x, t.h, 10000), 0); // never past the handle
    EXPECT_EQ(binbuf_countatoms(x.x), 6);
    ASSERT_EQ(binbuf_text(x.x, t.h, 0), 0);
    EXPECT_EQ(binbuf_countatoms(x.x), 0);
}

TEST(BinbufText, TextThatIsNotUtf8IsReadAsMacRoman) {
    struct Case {
        std::string text;
        std::string atoms;
    };
    // Read as Mac Roman, the curly quotation marks act as quotes, so "hi there" stays one symbol,
    // and 0x8E becomes an accented e in UTF-8. In text that is already valid UTF-8 the same mark
    // is an ordinary character and the space splits. The second literal is written in two pieces
    // because the hex escape would otherwise swallow the "a" after it.
    const Case cases[] = {
        // 0xD5 and 0xD4 are the right and left single quotation marks.
        {"\xD5hi there\xD5 x", "s:hi there s:x"},
        {"\xD4" "a b\xD5", "s:a b"},
        {"caf\x8E", "s:caf\xC3\xA9"},
        // Valid UTF-8 is read as it is.
        {"\xE2\x80\x99hi there", "s:\xE2\x80\x99hi s:there"},
    };
    for (const Case &c : cases) {
        Bb x;
        Text t(c.text);
        ASSERT_EQ(binbuf_text(x.x, t.h, t.len()), 0);
        EXPECT_EQ(show(atoms_of(x.x)), c.atoms) << c.text;
    }
}

TEST(BinbufText, TotextWritesTheTextForm) {
    Bb x({S("r1"), L(1), SEMI(), L(2), COMMA(), F(2), F(0.5), S("a b"), S("12"), D(1), DS("0-x"), SEMI()});
    // The form keeps what a reader needs to get the same atoms back: 2 as a float is written "2.",
    // a symbol with a space is quoted, and so is the symbol 12, which would otherwise come back as
    // a number. Each semicolon is followed by a carriage return.
    EXPECT_EQ(totext(x.x), "r1 1;\r2, 2. 0.5 \"a b\" \"12\" $1 $0-x;\r");
    Bb empty;
    EXPECT_EQ(totext(empty.x), "");
    // Text written and read back gives the same atoms.
    Text t(totext(x.x));
    Bb y;
    ASSERT_EQ(binbuf_text(y.x, t.h, t.len()), 0);
    EXPECT_EQ(show(atoms_of(y.x)), show(atoms_of(x.x)));
}

TEST(BinbufText, PrintPostsEightAtomsALine) {
    PostCapture pc;
    std::vector<t_atom> v;
    for (int i = 0; i < 9; i++) v.push_back(L(i));
    v.push_back(S("s"));
    v.push_back(SEMI());
    Bb x(v);
    binbuf_print(x.x);
    auto e = pc.entries();
    // Eleven atoms make a heading, one full line of eight and a second line with the remaining
    // three.
    ASSERT_EQ(e.size(), 3u) << pc.dump();
    EXPECT_EQ(e[0].text, "prbuf:");
    EXPECT_EQ(e[1].text, " 0 1 2 3 4 5 6 7");
    EXPECT_EQ(e[2].text, " 8 s ;");
}

// =====================================================================
// Files
// =====================================================================

class BinbufFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to be a writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/zam_binbuf_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The path is resolved because the temporary directory may be reached through a symbolic
        // link. realpath allocates its result when given null, so it is freed here.
        char *real = realpath(tmpl, nullptr);
        m_dir = real;
        free(real);
        t_fsref ref;
        std::strcpy(ref.fsr_name, m_dir.c_str());
        m_path = path_fromfsref(&ref);
        ASSERT_NE(m_path, 0);
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    std::string file(const std::string &name) const {
        // Binary mode keeps the bytes as they are on disk, so line breaks can be compared exactly;
        // put() writes the same way.
        std::ifstream in(m_dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void put(const std::string &name, const std::string &text) const {
        std::ofstream out(m_dir + "/" + name, std::ios::binary);
        out << text;
    }
    std::string m_dir;
    short m_path = 0;
};

TEST_F(BinbufFiles, WriteThenReadGivesTheSameAtoms) {
    Bb x;
    binbuf_version(x.x);
    binbuf_vinsert(x.x, "ssllll", gensym("#N"), gensym("vpatcher"), 10, 20, 300, 400);
    std::vector<t_atom> box = {S("#P"), S("message"), L(1), S("a b"), S("$1"), F(0.25)};
    binbuf_insert(x.x, nullptr, static_cast<short>(box.size()), box.data());
    ASSERT_EQ(binbuf_write(x.x, "w.txt", m_path, 0), 0);
    // Native line breaks on disk.
    EXPECT_EQ(file("w.txt"), "zam v2;\n#N vpatcher 10 20 300 400;\n#P message 1 \"a b\" \\$1 0.25;\n");
    // The 99 must be gone afterwards, which shows that reading replaces the contents instead of
    // adding to them.
    Bb y({L(99)});
    ASSERT_EQ(binbuf_read(y.x, "w.txt", m_path, 0), 0);
    EXPECT_EQ(show(atoms_of(y.x)), show(atoms_of(x.x)));
}

TEST_F(BinbufFiles, ReadErrorsAreReported) {
    PostCapture pc;
    Bb x({L(1)});
    const t_atom_long e = binbuf_read(x.x, "missing.txt", m_path, 0);
    EXPECT_NE(e, 0);
    EXPECT_TRUE(pc.has("missing.txt: can't load, error " + std::to_string(e), POST_LEVEL_ERROR)) << pc.dump();
    // A failed read still empties the buffer, so the old atom is not mistaken for file contents.
    EXPECT_EQ(binbuf_countatoms(x.x), 0);
}

TEST_F(BinbufFiles, WriteErrorsAreReported) {
    PostCapture pc;
    Bb x({L(1)});
    EXPECT_EQ(binbuf_write(x.x, "no_such_dir/f.txt", m_path, 0), 1);
    EXPECT_TRUE(pc.contains("no_such_dir/f.txt: error ")) << pc.dump();
    EXPECT_TRUE(pc.contains(" creating file")) << pc.dump();
}

TEST_F(BinbufFiles, ReadtohandleReadsTextWithNativeLineBreaks) {
    // Both the two-byte break and the single carriage return become one newline: six bytes in the
    // file give five in the handle.
    put("t.txt", "a\r\nb\rc");
    t_handle h = nullptr;
    t_atom_long size = 0;
    ASSERT_EQ(readtohandle("t.txt", m_path, &h, &size), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(*h, static_cast<size_t>(size)), "a\nb\nc");
    read_dispose(h);
    PostCapture pc;
    EXPECT_EQ(readtohandle("none.txt", m_path, &h, &size), 1);
    // On failure the handle is set to null, not left at the block disposed of just above, so there
    // is nothing for the caller to release.
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(pc.has("none.txt: can't open", POST_LEVEL_ERROR)) << pc.dump();
}

TEST_F(BinbufFiles, CompiledFilesWrittenThroughBinbufWriteReadBackTheSameAtoms) {
    Bb x({S("foo"), L(1), F(2.5), SEMI(), S("bar"), S("baz"), SEMI()});
    ASSERT_EQ(binbuf_write(x.x, "a.pat", m_path, 1), 0);
    Bb y;
    ASSERT_EQ(binbuf_read(y.x, "a.pat", m_path, 1), 0);
    EXPECT_EQ(show(atoms_of(y.x)), show(atoms_of(x.x)));
}

// =====================================================================
// Saving boxes
// =====================================================================

TEST(BinbufSavebox, BoxTextIsMadeReadyForSaving) {
    Bb src({S("metro"), L(100), SEMI(), COMMA(), D(2), DS("0-x"), S("a;b"), S("$1"), F(1.5), S("plain")});
    Bb dst;
    ASSERT_EQ(binbuf_savebox(src.x, dst.x, gensym("newex"), 1, 2, 3, 70000, 1, 0), 0);
    // Separators and dollars of the box become plain symbols, so they cannot end the saved message
    // early. Symbols that already contained ";" or "$" get a backslash, which keeps the symbol
    // "$1" apart from the dollar argument $2. Only the last semicolon is a real separator.
    EXPECT_EQ(show(atoms_of(dst.x)),
              "s:#P s:hidden s:newex l:1 l:2 l:3 l:70000 s:metro l:100 s:; s:, s:$2 s:$0-x s:a\\;b s:\\$1 f:1.5 "
              "s:plain ;");
    // The saved text reads back into the same box text.
    t_atombuf *a = atombuf_new(0, nullptr);
    auto saved = atoms_of(dst.x);
    // Seven atoms come before the box text (#P, hidden, newex and four numbers) and one semicolon
    // follows it. Of the 18 saved atoms, 18 - 8 = 10 are therefore the box text, starting at index
    // 7.
    atombuf_replace(&a, nullptr, static_cast<t_atom_long>(saved.size() - 8), saved.data() + 7);
    EXPECT_EQ(show(atoms_of(a)), "s:metro l:100 ; , $2 s:$0-x s:a;b s:$1 f:1.5 s:plain");
    atombuf_free(a);

    binbuf_clear(dst.x);
    // The temporary vector is gone after this statement, which works because atombuf_new copies
    // the atoms.
    t_atombuf *box = atombuf_new(2, std::vector<t_atom>{S("p"), S("sub")}.data());
    ASSERT_EQ(atombuf_savebox(box, dst.x, gensym("newobj"), 4, 5, 6, 7, 0, 1), 0);
    EXPECT_EQ(show(atoms_of(dst.x)), "s:#P s:user s:newobj l:4 l:5 l:6 l:7 s:p s:sub ;");
    atombuf_free(box);
}

TEST(BinbufSavebox, OverlongBoxTextIsTruncated) {
    PostCapture pc;
    Bb src(std::vector<t_atom>(5000, L(1)));
    Bb dst;
    binbuf_savebox(src.x, dst.x, gensym("newex"), 0, 0, 0, 0, 0, 0);
    // Two limits report here: the box text is cut first, and with #P, newex and the four numbers
    // in front the message is again too long for the insert. What remains is 4096 atoms and the
    // semicolon.
    EXPECT_TRUE(pc.has("binbuf_savebox: buffer truncated", POST_LEVEL_WARNING)) << pc.dump();
    EXPECT_TRUE(pc.has("message too long", POST_LEVEL_WARNING)) << pc.dump();
    EXPECT_EQ(binbuf_countatoms(dst.x), 4097);
    pc.clear();
    t_atombuf *a = atombuf_new(5000, std::vector<t_atom>(5000, L(2)).data());
    binbuf_clear(dst.x);
    atombuf_savebox(a, dst.x, gensym("newex"), 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(pc.has("atombuf_savebox: buffer truncated", POST_LEVEL_WARNING)) << pc.dump();
    atombuf_free(a);
}

TEST(BinbufSavebox, ObjectAtomsAreLeftOutWithAReport) {
    PostCapture pc;
    Bb other;
    t_atom o;
    atom_setobj(&o, other.x);
    // An object pointer has no text form that could be read back, so the atom is dropped and
    // posted as a bug, while its neighbours are still saved.
    Bb src({S("a"), o, S("b")});
    Bb dst;
    binbuf_savebox(src.x, dst.x, gensym("newex"), 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(show(atoms_of(dst.x)), "s:#P s:newex l:0 l:0 l:0 l:0 s:a s:b ;");
    EXPECT_TRUE(pc.has("binbuf_dump", POST_LEVEL_BUG)) << pc.dump();
}

// =====================================================================
// Atom buffers
// =====================================================================

struct Ab {
    t_atombuf *a;
    explicit Ab(std::vector<t_atom> v) : a(atombuf_new(static_cast<t_atom_long>(v.size()), v.data())) {}
    ~Ab() { atombuf_free(a); }
};

t_atombuf *from_text(const std::string &s) {
    // The one-atom buffer only gives atombuf_text something to replace. The call gets the address
    // of the pointer and may put another buffer there, so the pointer must be read again
    // afterwards.
    t_atombuf *a = atombuf_new(1, nullptr);
    Text t(s);
    atombuf_text(&a, t.h, t.len());
    return a;
}

TEST(Atombuf, NewCopiesOrClears) {
    Ab a({S("x"), L(2)});
    EXPECT_EQ(atombuf_count(a.a), 2);
    EXPECT_EQ(show(atoms_of(a.a)), "s:x l:2");
    Ab z(std::vector<t_atom>{});
    EXPECT_EQ(atombuf_count(z.a), 0);
    t_atombuf *neg = atombuf_new(-5, nullptr);
    ASSERT_NE(neg, nullptr);
    EXPECT_EQ(atombuf_count(neg), 0);
    atombuf_free(neg);
    t_atombuf *blank = atombuf_new(3, nullptr);
    // With a count but no atoms, the new ones are cleared to type 0, shown as "?0". A negative
    // count is treated as 0.
    EXPECT_EQ(show(atoms_of(blank)), "?0 ?0 ?0");
    atombuf_free(blank);
}

TEST(Atombuf, FromBinbufTakesTheRest) {
    Bb x({S("a"), F(2.5), SEMI(), S("b")});
    t_atom_long ti = 0, vo = 0;
    t_atom at;
    binbuf_getatom(x.x, &ti, &vo, &at);
    t_atombuf *a = atombuf_frombinbuf(x.x, ti, vo, ti);
    EXPECT_EQ(show(atoms_of(a)), "f:2.5 ; s:b");
    atombuf_free(a);
    // A skip that does not match the position still never reads past.
    a = atombuf_frombinbuf(x.x, 3, 2 * ZAM_BINBUF_WORD, 0);
    EXPECT_EQ(show(atoms_of(a)), "s:b");
    atombuf_free(a);
}

TEST(Atombuf, TextKeepsSeparatorsAndDollars) {
    t_atombuf *a = from_text("metro $1 $2-x; a, \"b c\"");
    EXPECT_EQ(show(atoms_of(a)), "s:metro $1 $s:2-x ; s:a , s:b c");
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    ASSERT_EQ(atombuf_totext(a, h, &len), 0);
    EXPECT_EQ(std::string(*h, static_cast<size_t>(len)), "metro $1 $2-x;\ra, \"b c\"");
    // The handle is resized to the text exactly, without a closing zero byte.
    EXPECT_EQ(sysmem_handlesize(h), static_cast<t_ptr_size>(len));
    atombuf_free(a);
    // A locked handle is locked again afterwards.
    Ab b({S("x")});
    sysmem_lockhandle(h, 1);
    ASSERT_EQ(atombuf_totext(b.a, h, &len), 0);
    EXPECT_EQ(std::string(*h, static_cast<size_t>(len)), "x");
    // sysmem_lockhandle returns the former state, so the 1 proves that the lock was put back after
    // the resize. The same call unlocks the handle before it is freed.
    EXPECT_EQ(sysmem_lockhandle(h, 0), 1);
    sysmem_freehandle(h);
    t_atombuf *e = from_text("");
    EXPECT_EQ(atombuf_count(e), 0);
    atombuf_free(e);
}

TEST(Atombuf, TextOfMoreThan4096AtomsKeepsTheFirst4096) {
    PostCapture pc;
    std::string s;
    for (int i = 0; i < 4100; i++) s += std::to_string(i) + " ";
    t_atombuf *a = from_text(s);
    ASSERT_EQ(a->a_argc, 4096);
    EXPECT_EQ(a->a_argv[4095].a_w.w_long, 4095);
    EXPECT_TRUE(pc.has("atombuf_text", POST_LEVEL_BUG)) << pc.dump();
    atombuf_free(a);
}

TEST(Atombuf, SetAppendPrependReplaceConvertOnlyNewAtoms) {
    // atombuf_new copies without converting, so "$1" and ";" stay symbols. Append and prepend
    // convert just the atoms they add, and the old ones change only when atombuf_set is pointed at
    // them.
    t_atombuf *a = atombuf_new(2, std::vector<t_atom>{S("$1"), S(";")}.data());
    std::vector<t_atom> more = {S("$2"), S("x")};
    atombuf_append(&a, nullptr, 2, more.data());
    EXPECT_EQ(show(atoms_of(a)), "s:$1 s:; $2 s:x");
    std::vector<t_atom> front = {S(","), S("\\$3")};
    atombuf_prepend(&a, nullptr, 2, front.data());
    EXPECT_EQ(show(atoms_of(a)), ", s:$3 s:$1 s:; $2 s:x");
    // Converts one atom from index 2 on. The "$3" at index 1 stays a symbol: its backslash was
    // already removed, so converting it again would turn it into an argument.
    atombuf_set(a, 2, 1);
    EXPECT_EQ(show(atoms_of(a)), ", s:$3 $1 s:; $2 s:x");
    atombuf_set(a, 3, 100); // cut to the atoms there are
    EXPECT_EQ(show(atoms_of(a)), ", s:$3 $1 ; $2 s:x");
    std::vector<t_atom> all = {S("$9"), S("y")};
    atombuf_replace(&a, nullptr, 2, all.data());
    EXPECT_EQ(show(atoms_of(a)), "$9 s:y");
    atombuf_free(a);
    t_atombuf *b = atombuf_new(3, std::vector<t_atom>{S("$1"), S(","), S("a\\;")}.data());
    // A count of 0 means all atoms from the start index on, not none.
    atombuf_set(b, 0, 0);
    EXPECT_EQ(show(atoms_of(b)), "$1 , s:a;");
    atombuf_free(b);
}

using AtombufEval = Receivers;

TEST_F(AtombufEval, ArgumentsStartAtDollarOne) {
    bind("r1");
    Ab a({S("r1"), D(1), D(2), D(21), SEMI(), S("r1"), S("bare"), SEMI()});
    std::vector<t_atom> args;
    for (int i = 0; i < 25; i++) args.push_back(L(100 + i));
    PostCapture pc;
    // The first argument is $1, so 100 and 101 fill $1 and $2. $21 stays as text although 25
    // arguments were passed, because those past the twentieth are not used. Without arguments,
    // dollars are not padded with 0 but stay as text too.
    atombuf_eval(a.a, 25, args.data(), nullptr);
    const std::vector<std::string> want = {"r1: list 100 101 $21", "r1: bare"}; // at most 20 arguments
    EXPECT_EQ(g_log, want);
    EXPECT_TRUE(pc.has("\"$\" variable out of range (21)")) << pc.dump();
    g_log.clear();
    atombuf_eval(a.a, 0, nullptr, nullptr);
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], "r1: $1 $2 $21");
}

TEST(Atombuf, Iteration) {
    Ab a({S("a"), S("b"), SEMI(), L(4)});
    t_atom_long i = 0;
    t_symbol *s = nullptr;
    t_atom_long v = 0;
    // Returns the number of atoms before the next semicolon and moves the index past it, from 0 to
    // 3. Without a semicolon the rest is counted and the index stays, so the caller has to move on
    // by itself.
    EXPECT_EQ(atombuf_moveargc(a.a, &i), 2);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(atombuf_moveargc(a.a, &i), 1); // no semicolon: what is left
    EXPECT_EQ(i, 3);
    EXPECT_EQ(atombuf_nextint(a.a, &i, &v), 0);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(atombuf_moveargc(a.a, &i), 0);
    i = 0;
    EXPECT_EQ(atombuf_nextsymbol(a.a, &i, &s), 0);
    EXPECT_EQ(s, gensym("a"));
    EXPECT_EQ(atombuf_nextint(a.a, &i, &v), 1); // another kind, still advances
    EXPECT_EQ(i, 2);
    t_atom at;
    EXPECT_EQ(atombuf_next(a.a, &i, &at), 0);
    EXPECT_EQ(at.a_type, A_SEMI);
    // Counts what is left from an index, here 4 - 1, without looking for semicolons; an index at
    // or past the end gives 0.
    EXPECT_EQ(atombuf_nextargc(a.a, 1), 3);
    EXPECT_EQ(atombuf_nextargc(a.a, 4), 0);
    EXPECT_EQ(atombuf_nextargc(a.a, 40), 0);
    // The result points into the buffer itself and not to a copy, so it is valid only as long as
    // the buffer is.
    EXPECT_EQ(atombuf_nextargv(a.a, 3), a.a->a_argv + 3);
    EXPECT_EQ(atombuf_nextargv(a.a, 4), nullptr);
    EXPECT_EQ(atombuf_nextargv(a.a, -1), nullptr);
    i = 4;
    EXPECT_EQ(atombuf_next(a.a, &i, &at), 1);
    i = -2;
    EXPECT_EQ(atombuf_next(a.a, &i, &at), 1);
    EXPECT_EQ(atombuf_firstatom(a.a, &at), 0);
    EXPECT_EQ(show(at), "s:a");
}

TEST(Atombuf, TestsOnContents) {
    Ab a({S("p"), L(1), COMMA(), F(0.5)});
    EXPECT_EQ(atombuf_issym(a.a, gensym("p")), 1);
    EXPECT_EQ(atombuf_misc(a.a), 3);
    Ab last({S("patcher"), SEMI()});
    // Here atombuf_misc differs from binbuf_misc: a semicolon that is the last atom is not
    // counted, so only the bit for "patcher" remains.
    EXPECT_EQ(atombuf_misc(last.a), 1); // a separator only at the end
    Ab none(std::vector<t_atom>{});
    EXPECT_EQ(atombuf_misc(none.a), 0);
    EXPECT_EQ(atombuf_match(a.a, 4, std::vector<t_atom>{S("p"), L(1), COMMA(), F(0.5)}.data()), 1);
    EXPECT_EQ(atombuf_match(a.a, 4, std::vector<t_atom>{S("p"), L(2), COMMA(), F(0.5)}.data()), 0);
    // The lengths have to be equal, so a matching beginning is not enough. Types count as well:
    // the long 1 does not match the float 1 in the next check.
    EXPECT_EQ(atombuf_match(a.a, 3, std::vector<t_atom>{S("p"), L(1), COMMA()}.data()), 0);
    EXPECT_EQ(atombuf_match(a.a, 4, std::vector<t_atom>{S("p"), F(1), COMMA(), F(0.5)}.data()), 0);
    t_atom z = S("q");
    atombuf_subst(a.a, &z, 0);
    atombuf_subst(a.a, &z, 4); // past the end: nothing
    EXPECT_EQ(show(atoms_of(a.a)), "s:q l:1 , f:0.5");
}

TEST(Atombuf, SubsetMatchesInOrder) {
    Ab a({S("a"), L(1), S("x"), L(2), F(3), L(1), L(2)});
    struct Case {
        std::vector<t_atom> b;
        t_atom_long found;
    };
    // Unlike binbuf_subset, gaps are allowed as long as the order holds: a, x and 3 are found at
    // indexes 0, 2 and 4. For 2, 1, 9 the search gets through indexes 3 and 5, and then finds no
    // 9.
    const Case cases[] = {
        {{S("a"), L(1)}, 1},
        {{L(1), L(2)}, 1},   // atoms of other kinds in between change nothing
        {{S("a"), S("x"), F(3)}, 1},
        {{L(2), L(1), L(9)}, 0},
        {{F(4)}, 0},
        {{}, 0},
    };
    for (const Case &c : cases) {
        Ab b(c.b);
        EXPECT_EQ(atombuf_subset(a.a, b.a), c.found) << show(c.b);
    }
}

TEST(Atombuf, SaveAndGethandle) {
    Ab a({SEMI(), D(3), DS("1-x"), S("a,b"), L(5), S("$2")});
    t_atom out[4];
    // Writes at most as many atoms as the caller has room for, here four of six, and returns the
    // number written. Separators and dollars turn into symbols and special characters in symbols
    // get a backslash, as in a saved box.
    EXPECT_EQ(atombuf_save(a.a, out, 4), 4);
    EXPECT_EQ(show(std::vector<t_atom>(out, out + 4)), "s:; s:$3 s:$1-x s:a\\,b");
    t_atom all[6];
    EXPECT_EQ(atombuf_save(a.a, all, 6), 6);
    EXPECT_EQ(show(all[5]), "s:\\$2");

    PostCapture pc;
    std::vector<t_atom> t = {S("table"), L(5), L(6), S("x")};
    t_handle h = nullptr;
    t_atom_long n = 0;
    ASSERT_EQ(atombuf_gethandle(4, t.data(), &h, &n, gensym("table")), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(reinterpret_cast<t_atom_long *>(*h)[1], 6);
    EXPECT_TRUE(pc.has("extra baggage after table", POST_LEVEL_WARNING)) << pc.dump();
    sysmem_freehandle(h);
    // No atoms at all, or a first atom that differs from the name, gives 1. That "x" occurs later
    // in the array does not help.
    EXPECT_EQ(atombuf_gethandle(0, t.data(), &h, &n, gensym("table")), 1);
    EXPECT_EQ(atombuf_gethandle(4, t.data(), &h, &n, gensym("x")), 1);
}

TEST(Atombuf, ReplacePoundArguments) {
    Ab a({S("#1"), S("#2-name"), S("plain"), S("#7")});
    std::vector<t_atom> args = {L(1000), S("first"), S("second")};
    // Index 0 of the arguments belongs to #0, so #1 is "first" and #2 is "second". #7 has no
    // argument and becomes the long 0. The result tells whether anything was replaced, which is
    // why the buffer without # symbols gives 0.
    EXPECT_EQ(atombuf_replacepoundargs(a.a, 3, args.data()), 1);
    EXPECT_EQ(show(atoms_of(a.a)), "s:first s:second-name s:plain l:0");
    Ab b({S("plain")});
    EXPECT_EQ(atombuf_replacepoundargs(b.a, 3, args.data()), 0);
}

TEST(Atombuf, TextConversionsRespectTheCallersSpace) {
    t_atom out[2];
    t_atom_long count = 0;
    text_converttoatoms("a 1 2.5; b", &count, out, 2);
    // The count covers all five atoms of the text although only two were stored, so a caller has
    // to compare it with its own space before using the array.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(show(std::vector<t_atom>(out, out + 2)), "s:a l:1");
    text_converttoatoms("", &count, out, 2);
    EXPECT_EQ(count, 0);

    std::vector<t_atom> atoms = {S("hello"), L(12), SEMI(), S("a b")};
    char text[64];
    atoms_converttotext(text, 4, atoms.data(), sizeof text);
    EXPECT_STREQ(text, "hello 12;\r\"a b\"");
    char small[8];
    std::memset(small, 'X', sizeof small);
    // Of the 8 bytes only 6 are offered: five letters and the closing zero fill them, and the X at
    // index 6 shows that nothing was written beyond.
    atoms_converttotext(small, 4, atoms.data(), 6);
    EXPECT_STREQ(small, "hello");
    EXPECT_EQ(small[6], 'X');
}

} // namespace
