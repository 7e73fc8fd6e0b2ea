// Symbols: interning and identity, the static symbols and their globals,
// context substitution, over-long names, the table's blocks, concurrent
// interning, the symbol count and the hash statistics.
#include "zam_test_support.h"

#include "core/objects/symbol_internal.h"
#include "zam/zam.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// A symbol counts as static by address alone: its record must lie inside g_mess_sym_static, with
// the end excluded, so the last static record is at index ZAM_STATIC_SYMBOL_COUNT - 1.
bool is_static(const t_symbol *s) {
    return s >= g_mess_sym_static && s < g_mess_sym_static + ZAM_STATIC_SYMBOL_COUNT;
}

// A name no other test makes: the test's own prefix and a number.
std::string fresh(const char *prefix, int n) { return std::string(prefix) + "_" + std::to_string(n); }

// Makes count fresh names with the prefix; their texts and symbols.
void make_names(const char *prefix, int count, std::vector<std::string> &names, std::vector<t_symbol *> &made) {
    // Both vectors grow in step, so names[i] belongs to made[i] as long as the caller passes them
    // in with equal lengths. The strings may move when names grows, which does no harm because a
    // symbol keeps its own copy of the text.
    for (int i = 0; i < count; i++) {
        names.push_back(fresh(prefix, i));
        made.push_back(gensym(names.back().c_str()));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Interning and identity
// ---------------------------------------------------------------------------

TEST(SymbolIntern, EqualTextAtAnotherAddressGivesTheSameSymbol) {
    // The list mixes static names, the empty name, a name with a space and bytes above 0x7f, which
    // are negative where char is signed and must neither end nor alter the name.
    const char *names[] = {"int", "zam", "", "a brand new name", "#N", "poly~", "caf\xc3\xa9",
                           "\xff\xfe\x80 high bytes"};
    for (const char *name : names) {
        std::string copy(name); // another address, same text
        t_symbol *a = gensym(name);
        t_symbol *b = gensym(copy.c_str());
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a, b) << name;
        EXPECT_STREQ(a->s_name, name);
        EXPECT_NE(a->s_name, copy.c_str()) << "the symbol keeps its own copy of the text";
    }
}

TEST(SymbolIntern, NamesSharingTheirFirstEightBytesStayApart) {
    // Long common prefixes and names that are prefixes of one another: the
    // full comparison must tell them apart whatever buckets they share.
    const char *names[] = {"abcdefgh1", "abcdefgh2", "abcdefgh", "abcdefgh12", "abcdefgh1x"};
    // The set holds symbol addresses, so insert reports false as soon as two different names are
    // given the same record.
    std::set<t_symbol *> seen;
    for (const char *name : names) {
        t_symbol *s = gensym(name);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->s_name, name);
        EXPECT_TRUE(seen.insert(s).second) << name << " collided with another name";
    }
    // A second pass once all five names exist: each look-up now has to choose among the
    // near-identical neighbours instead of creating a symbol.
    for (const char *name : names) EXPECT_STREQ(gensym(name)->s_name, name);
    // A static name and a run-time name with the same first 8 bytes.
    t_symbol *stat = gensym("greaterthaneq");
    // The two names agree in their first 12 bytes and differ only in the 13th, so a shortened
    // comparison would hand back the static record here.
    t_symbol *dyn = gensym("greaterthanez");
    EXPECT_TRUE(is_static(stat));
    EXPECT_FALSE(is_static(dyn));
    EXPECT_STREQ(dyn->s_name, "greaterthanez");
}

TEST(SymbolIntern, NamesDifferingInAnyOneByteStayApart) {
    // Every length from 1 to 49 bytes (the comparison reads bytes, words
    // and groups of sixteen), every place of the one differing byte, and
    // names one byte longer or shorter.
    for (size_t len = 1; len < 50; len++) {
        // The seed is cut for short lengths and padded with letters for long ones: length 3 gives
        // "one", length 10 gives "onebyte_ij".
        std::string base = "onebyte_";
        while (base.size() < len) base += static_cast<char>('a' + base.size() % 26);
        base.resize(len);
        t_symbol *b = gensym(base.c_str());
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(std::string(b->s_name), base);
        for (size_t at = 0; at < len; at++) {
            std::string other = base;
            // The replacement must differ from the byte it replaces, or the test would compare a
            // name with itself; the '%' branch covers a byte that is already '#'.
            other[at] = other[at] == '#' ? '%' : '#';
            t_symbol *o = gensym(other.c_str());
            ASSERT_NE(o, nullptr);
            EXPECT_NE(o, b) << "length " << len << ", byte " << at;
            EXPECT_EQ(std::string(o->s_name), other);
            // The altered name is looked up again, so it is checked both when first met and when
            // it already exists.
            EXPECT_EQ(gensym(other.c_str()), o);
        }
        t_symbol *longer = gensym((base + "z").c_str());
        EXPECT_NE(longer, b);
        EXPECT_EQ(std::string(longer->s_name), base + "z");
        // At length 1 this shorter name is empty, so the empty symbol is covered as well.
        EXPECT_EQ(gensym(base.substr(0, len - 1).c_str())->s_name, base.substr(0, len - 1));
        // After all its near neighbours have been interned, the base name must still lead to its
        // first symbol.
        EXPECT_EQ(gensym(base.c_str()), b);
    }
}

TEST(SymbolIntern, ANameAnywhereInAPageGivesTheSameSymbol) {
    // The name is read in groups of sixteen bytes where that cannot reach
    // into the next page.  A name that ends on the last byte before an
    // unreadable page, one at every alignment, and one copied elsewhere
    // must all give the same symbol; so must the same text made through
    // the context digits, whose length is known beforehand.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Two pages are mapped and the second is then made inaccessible, so reading even one byte
    // beyond the first page faults at once instead of passing unnoticed.
    void *mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    char *base = static_cast<char *>(mem);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    // The call returns the former flag, which is kept for the end of the test; with the flag at 0,
    // the texts are interned exactly as written.
    const t_atom_long old = utils_usecontext(0);
    // Serial 7 gives the digits "007", the same three characters each longer text starts with, so
    // both routes must lead to one symbol.
    utils_setcontext(nullptr, 7);
    std::set<t_symbol *> seen;
    for (size_t len : {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 100, 255, 256,
                       257, 300, 1000}) {
        // Lengths below 3 keep only part of the digits, and longer ones are padded with a letter
        // pattern: length 4 gives "007v", length 7 gives "007vcjq".
        std::string text = "007";
        while (text.size() < len) text += static_cast<char>('a' + text.size() * 7 % 26);
        text.resize(len);
        t_symbol *s = gensym(text.c_str());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(std::string(s->s_name), text);
        EXPECT_TRUE(seen.insert(s).second) << "length " << len;
        // The extra 1 is for the terminator, which lands on the last readable byte. With a page of
        // 4096 bytes and length 15 the text starts at offset 4080 and its terminator is at 4095.
        char *at_end = base + page - len - 1;
        std::memcpy(at_end, text.c_str(), len + 1);
        EXPECT_EQ(gensym(at_end), s) << "length " << len << " ending before the unreadable page";
        // The page start is aligned, so shifts 0 to 15 give every position relative to a
        // sixteen-byte boundary. The second condition keeps text and terminator inside the
        // readable page.
        for (size_t shift = 0; shift < 16 && shift + len + 1 <= page; shift++) {
            // Filling the page with 'q' puts non-zero bytes right after the terminator, so code
            // that lets bytes behind the end take part in the hash or the comparison finds another
            // symbol.
            std::memset(base, 'q', page);
            std::memcpy(base + shift, text.c_str(), len + 1);
            EXPECT_EQ(gensym(base + shift), s) << "length " << len << " at offset " << shift;
        }
        // Shorter texts have no room for three digits. At length 3 the input is exactly "---",
        // which is not substituted, so the expected symbol is that of the dashes and not that of
        // "007".
        if (len >= 3) {
            utils_usecontext(1);
            EXPECT_EQ(gensym(("---" + text.substr(3)).c_str()), len > 3 ? s : gensym("---"))
                << "length " << len << " through the context";
            utils_usecontext(0);
        }
    }
    utils_usecontext(old);
    utils_setcontext(nullptr, 0);
    munmap(mem, 2 * page);
}

// A new symbol has a null s_thing, and a later look-up of the same name must return the record
// with its binding untouched.
TEST(SymbolIntern, NewSymbolsStartUnboundAndKeepTheirBinding) {
    t_symbol *s = gensym("symbol_test_binding");
    EXPECT_EQ(s->s_thing, nullptr);
    t_object dummy{};
    s->s_thing = &dummy;
    EXPECT_EQ(gensym("symbol_test_binding")->s_thing, &dummy);
    // The symbol outlives this test while dummy is a local object, so the binding is cleared
    // before it would point at a dead object.
    s->s_thing = nullptr;
}

// Null is accepted as a name and gives ps_, the symbol of the empty text, so callers get a usable
// symbol and no null result.
TEST(SymbolIntern, NullNameGivesTheEmptySymbol) { EXPECT_EQ(gensym(nullptr), ps_); }

// ---------------------------------------------------------------------------
// Static symbols and the globals bound to them
// ---------------------------------------------------------------------------

TEST(StaticSymbols, EveryStaticNameResolvesToItsOwnRecord) {
    EXPECT_STREQ(g_mess_sym_static[0].s_name, "zam");
    // Together with the check before it, this pins both ends of the array: "zam" is the first
    // record and the empty name the last.
    EXPECT_STREQ(g_mess_sym_static[ZAM_STATIC_SYMBOL_COUNT - 1].s_name, "");
    std::set<std::string> names;
    for (t_symbol &s : g_mess_sym_static) {
        // The set compares texts, not pointers. Two static records with one text could not both be
        // found, because gensym returns a single symbol for a name.
        EXPECT_TRUE(names.insert(s.s_name).second) << "duplicate static name " << s.s_name;
        EXPECT_EQ(gensym(s.s_name), &s) << s.s_name;
    }
}

TEST(StaticSymbols, GlobalsPointAtTheirStaticSymbols) {
    struct Case {
        t_symbol *global;
        const char *name;
    } cases[] = {
        {ps_int, "int"},           {ps_bang, "bang"},         {ps_float, "float"},
        {ps_list, "list"},         {ps_set, "set"},           {ps_in1, "in1"},
        {ps_in2, "in2"},           {ps_ft1, "ft1"},           {ps_ft2, "ft2"},
        {ps_assist, "assist"},     {ps_anything, "anything"}, {ps_dblclick, "dblclick"},
        {ps_click, "click"},       {ps_enable, "enable"},     {ps_update, "update"},
        {ps_symbol, "symbol"},     {ps_monitor, "monitor"},   {ps_, ""},
        {g_zam_ports[0], "a"},     {g_zam_ports[1], "b"},     {g_zam_ports[2], "c"},
        {g_zam_ports[3], "d"},     {g_zam_ports[4], "e"},     {g_zam_ports[5], "f"},
    };
    // The link is checked both ways: the global points at a static record with the expected text,
    // and interning that text returns the very same pointer.
    for (const Case &c : cases) {
        ASSERT_NE(c.global, nullptr) << c.name;
        EXPECT_TRUE(is_static(c.global)) << c.name;
        EXPECT_STREQ(c.global->s_name, c.name);
        EXPECT_EQ(gensym(c.name), c.global) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Context substitution of a leading "---"
// ---------------------------------------------------------------------------

class SymbolContext : public ::testing::Test {
protected:
    // Each test starts with substitution off, whatever flag was in force before; that flag is kept
    // in m_old.
    void SetUp() override { m_old = utils_usecontext(0); }
    // This also runs when an ASSERT ends a test early, so no flag or serial leaks into later
    // tests. Only the flag is restored to its former value; the serial is simply set to 0.
    void TearDown() override {
        utils_usecontext(m_old);
        utils_setcontext(nullptr, 0);
    }
    t_atom_long m_old = 0;
};

// The digits are the last three of the serial's magnitude, padded with zeros, so the name keeps
// its length. Serials that agree in those digits give the same symbol: 345 and 12345 both turn
// "---z" into "345z".
TEST_F(SymbolContext, ThreeDashesBecomeTheSerialDigits) {
    struct Case {
        t_atom_long use;
        t_atom_long serial;
        const char *input;
        const char *interned;
    } cases[] = {
        {1, 7, "---x", "007x"},
        {1, 123, "---foo", "123foo"},
        {1, 7, "----x", "----x"},     // four dashes: unchanged
        {1, 7, "---", "---"},         // exactly three dashes: unchanged
        {1, 7, "--x", "--x"},         // two dashes: unchanged
        {1, 7, "x---y", "x---y"},     // not at the start
        {1, 7, "---x---y", "007x---y"},
        {1, 12345, "---z", "345z"},   // the last three digits
        {1, 1000, "---z", "000z"},
        {1, -42, "---z", "042z"},     // digits of the magnitude
        {0, 7, "---x", "---x"},       // context off: as written
        {5, 9, "---q", "009q"},       // any nonzero flag turns it on
    };
    for (const Case &c : cases) {
        utils_usecontext(c.use);
        utils_setcontext(nullptr, c.serial);
        t_symbol *s = gensym(c.input);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->s_name, c.interned) << c.input << " serial " << c.serial;
        // Substitution is switched off first so that the expected name is looked up literally, by
        // the ordinary route.
        utils_usecontext(0);
        EXPECT_EQ(s, gensym(c.interned)) << "the substituted name is an ordinary symbol";
    }
}

// The first expectation relies on SetUp having left the flag at 0. From there each call reports
// what the call before it set: 0, 1, 1, 0.
TEST_F(SymbolContext, UseContextReturnsThePreviousFlag) {
    EXPECT_EQ(utils_usecontext(1), 0);
    EXPECT_EQ(utils_usecontext(1), 1);
    EXPECT_EQ(utils_usecontext(0), 1);
    EXPECT_EQ(utils_usecontext(0), 0);
}

TEST_F(SymbolContext, SerialPersistsUntilChanged) {
    utils_usecontext(1);
    utils_setcontext(nullptr, 58);
    EXPECT_STREQ(gensym("---persist")->s_name, "058persist");
    // Turning the flag off and on must not touch the serial: 58 still supplies "058" although
    // utils_setcontext is not called again.
    utils_usecontext(0);
    utils_usecontext(1);
    EXPECT_STREQ(gensym("---persist2")->s_name, "058persist2");
}

// ---------------------------------------------------------------------------
// Over-long names
// ---------------------------------------------------------------------------

TEST(SymbolLongNames, LongNamesAreCutToTheLongestLengthAndStillIntern) {
    // The longest stored text is 32767 bytes without its terminator. The cases sit just below, on
    // and just above that limit, and well beyond it.
    struct Case {
        size_t length;
        size_t stored;
    } cases[] = {
        {32766, 32766},
        {32767, 32767},
        {32768, 32767},
        {40000, 32767},
    };
    char fill = 'A';
    for (const Case &c : cases) {
        // Each case has its own fill letter, A to D. With a shared letter the names of 32768 and
        // 40000 bytes would be cut to the same 32767 bytes as the second case, and would only find
        // its symbol.
        std::string name(c.length, fill);
        name[0] = 'L'; // differ from any other test's names
        t_symbol *s = gensym(name.c_str());
        ASSERT_NE(s, nullptr) << c.length;
        ASSERT_EQ(std::strlen(s->s_name), c.stored) << c.length;
        EXPECT_EQ(0, std::memcmp(s->s_name, name.data(), c.stored));
        // The same long name again, and its cut form, find the same symbol.
        EXPECT_EQ(gensym(name.c_str()), s) << c.length;
        // The cut form has to be the same symbol, which holds only if an over-long name is hashed
        // and compared by its cut text and not by its full length.
        EXPECT_EQ(gensym(name.substr(0, c.stored).c_str()), s) << c.length;
        fill++;
    }
}

TEST(SymbolLongNames, LongNameWithContextDigitsIsCutToo) {
    t_atom_long old = utils_usecontext(1);
    utils_setcontext(nullptr, 7);
    std::string name = "---" + std::string(40000, 'k');
    t_symbol *s = gensym(name.c_str());
    // The context is put back before the first ASSERT, because a failing ASSERT leaves the test at
    // once.
    utils_usecontext(old);
    utils_setcontext(nullptr, 0);
    ASSERT_NE(s, nullptr);
    // The limit applies to the name after substitution, digits included: 3 digits and 32764
    // letters make 32767 bytes.
    std::string expected = "007" + std::string(32767 - 3, 'k');
    EXPECT_EQ(std::string(s->s_name), expected);
    EXPECT_EQ(gensym(expected.c_str()), s);
}

TEST(SymbolLongNames, FullBlockNamesDoNotDisturbTheirNeighbours) {
    // Names that fill a whole text block, between ordinary names: every text
    // must stay intact afterwards.
    std::vector<std::pair<std::string, t_symbol *>> made;
    for (int i = 0; i < 6; i++) {
        std::string small = fresh("blockneighbour", i);
        std::string big(40000, static_cast<char>('a' + i));
        // The fill letter differs in each round, so all six big names stay distinct after the cut
        // and each one needs a text of its own.
        big[0] = 'B';
        made.emplace_back(small, gensym(small.c_str()));
        // The cut text is recorded as the expected one, since the stored name is shorter than the
        // 40000 bytes passed in.
        made.emplace_back(big.substr(0, 32767), gensym(big.c_str()));
    }
    // The texts are compared only after all twelve names exist, so a long text that overwrites an
    // earlier or later neighbour shows up here.
    for (auto &m : made) {
        ASSERT_NE(m.second, nullptr);
        EXPECT_EQ(std::string(m.second->s_name), m.first);
        EXPECT_EQ(gensym(m.first.c_str()), m.second);
    }
}

// ---------------------------------------------------------------------------
// Blocks of records and texts
// ---------------------------------------------------------------------------

TEST(SymbolBlocks, ManySymbolsAcrossBlocksKeepTheirNames) {
    // Well over one block of records and several blocks of text.
    std::vector<std::string> names;
    std::vector<t_symbol *> syms;
    for (int i = 0; i < 2000; i++) {
        // The filler runs from 0 to 299 letters and starts over, 289,000 bytes in all, so texts of
        // many sizes meet the block ends. The number ends where the letters begin, which keeps the
        // names distinct.
        names.push_back(fresh("manyblocks", i) + std::string(static_cast<size_t>(i % 300), 'q'));
        syms.push_back(gensym(names.back().c_str()));
        ASSERT_NE(syms.back(), nullptr);
    }
    // Equal sizes here mean that no two names were given the same record.
    std::set<t_symbol *> distinct(syms.begin(), syms.end());
    EXPECT_EQ(distinct.size(), names.size());
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_STREQ(syms[i]->s_name, names[i].c_str());
        EXPECT_EQ(gensym(names[i].c_str()), syms[i]);
        EXPECT_FALSE(is_static(syms[i]));
    }
}

// ---------------------------------------------------------------------------
// Concurrent interning
// ---------------------------------------------------------------------------

TEST(SymbolThreads, EightThreadsInterningAtOnceAgree) {
    constexpr int kThreads = 8;
    constexpr int kShared = 3000;
    constexpr int kOwn = 1000;
    // The outer vectors get their full size before any thread starts and do not grow later. Each
    // thread touches only its own inner vectors, so the results need no lock.
    std::vector<std::vector<t_symbol *>> shared(kThreads), own(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, &shared, &own] {
            shared[t].resize(kShared);
            // Each thread walks the shared names from a different start so
            // that first creations happen on every thread.
            for (int k = 0; k < kShared; k++) {
                // The starts lie 375 names apart and wrap round: thread 3 begins at 1125, reaches
                // 2999 and goes on from 0. Storing under i, not k, makes the slots comparable
                // between threads.
                int i = (k + t * (kShared / kThreads)) % kShared;
                shared[t][i] = gensym(fresh("threadshared", i).c_str());
            }
            for (int i = 0; i < kOwn; i++)
                own[t].push_back(gensym(fresh(("threadown" + std::to_string(t)).c_str(), i).c_str()));
            // The static symbol is appended behind the shared names, at index kShared, where the
            // check after the join reads it.
            shared[t].push_back(gensym("int"));
        });
    }
    // The vectors may be read only after the join, which makes the threads' writes visible to this
    // one.
    for (auto &th : threads) th.join();

    for (int i = 0; i < kShared; i++) {
        ASSERT_NE(shared[0][i], nullptr);
        EXPECT_EQ(std::string(shared[0][i]->s_name), fresh("threadshared", i));
        for (int t = 1; t < kThreads; t++) EXPECT_EQ(shared[t][i], shared[0][i]) << i;
    }
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(shared[t][kShared], ps_int);
    std::set<t_symbol *> all;
    for (int t = 0; t < kThreads; t++) {
        for (int i = 0; i < kOwn; i++) {
            ASSERT_NE(own[t][i], nullptr);
            EXPECT_EQ(std::string(own[t][i]->s_name),
                      fresh(("threadown" + std::to_string(t)).c_str(), i));
            all.insert(own[t][i]);
        }
    }
    // Names made by one thread alone must neither merge nor get lost: 8 times 1000 distinct
    // symbols are expected.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kOwn));
}

TEST(SymbolThreads, ExistingNamesStayFoundWhileTheTableGrows) {
    // Readers look up names made before they start while another thread
    // makes enough new names to replace the table several times over.
    std::vector<std::string> names;
    std::vector<t_symbol *> made;
    make_names("growth_existing", 200, names, made);
    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++) {
        // The thread number is captured by value because the loop variable changes; everything
        // else is shared by reference. That requires names and made to stay unchanged until the
        // readers are joined.
        readers.emplace_back([&, t] {
            // Each reader starts at a different name and cycles through all 200 until told to
            // stop, so the look-ups overlap the whole growth of the table.
            for (size_t k = static_cast<size_t>(t); !stop.load(); k++) {
                const size_t i = k % names.size();
                if (gensym(names[i].c_str()) != made[i]) wrong++;
                if (gensym("int") != ps_int) wrong++;
            }
        });
    }
    std::vector<t_symbol *> grown;
    for (int i = 0; i < 40000; i++) grown.push_back(gensym(fresh("growth_new", i).c_str()));
    // Stop is set only after the last new name is in, and the joins follow before wrong is judged,
    // so the count is final.
    stop = true;
    for (auto &r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    // A step of 997 samples 41 of the new names, from 0 to 39880, while the 200 older ones are all
    // checked again.
    for (int i = 0; i < 40000; i += 997) EXPECT_EQ(gensym(fresh("growth_new", i).c_str()), grown[static_cast<size_t>(i)]);
    for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(gensym(names[i].c_str()), made[i]);
}

// ---------------------------------------------------------------------------
// The symbol count and the hash statistics
// ---------------------------------------------------------------------------

TEST(SymbolCount, TotalCountsStaticAndNewSymbols) {
    PostCapture posts;
    // The call returns the total and also posts a line with the number of static symbols, so the
    // capture has to exist before it.
    t_atom_long before = symtab_total();
    EXPECT_TRUE(posts.has("532 static symbols", 0)) << posts.dump();
    EXPECT_GT(before, 532); // the common symbols table alone adds many

    // The increase of exactly 25 depends on these names being new to the process; a prefix used
    // elsewhere would make the count come out lower.
    for (int i = 0; i < 25; i++) gensym(fresh("countnew", i).c_str());
    EXPECT_EQ(symtab_total(), before + 25);
    // Existing names, static or not, add nothing.
    for (int i = 0; i < 25; i++) gensym(fresh("countnew", i).c_str());
    gensym("int");
    gensym("");
    EXPECT_EQ(symtab_total(), before + 25);
}

namespace {

std::string stats_output(t_atom_long small, t_atom_long large, t_atom_long verbose) {
    // Text still buffered from earlier output is flushed before the capture begins, or it could
    // end up in front of the statistics and upset checks on where the header stands.
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    sym_hash_stats(small, large, verbose);
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// The newline fixes the right end, so "total symbols:12" does not match "total symbols:123". The
// left end is open: the text may begin in the middle of a line.
bool has_line(const std::string &out, const std::string &line) {
    return out.find(line + "\n") != std::string::npos;
}

} // namespace

TEST(SymbolHashStats, ReportsTheDynamicTable) {
    PostCapture quiet;
    // The statistics cover only symbols made at run time, so the 532 static ones are taken off the
    // total. Nothing may be interned between this line and the report, or the two numbers would
    // differ.
    long dynamic = symtab_total() - 532;
    std::string out = stats_output(0, 0, 0);
    const std::string header = "____________SYS_HASH_STATS____________";
    EXPECT_EQ(out.find(header + "\n"), 0u) << out;
    // The search from position 1 skips the header at the very start, so a second one must follow
    // further down.
    EXPECT_NE(out.find(header + "\n", 1), std::string::npos) << out;
    EXPECT_TRUE(has_line(out, "total symbols:" + std::to_string(dynamic))) << out;
    EXPECT_EQ(out.find("sym_hash["), std::string::npos) << "not verbose";
    // Zero for both limits selects 16 and 256, as the printed labels show. The leading newline
    // ties each label to the start of a line.
    EXPECT_NE(out.find("\ntotal small (<16) slots:"), std::string::npos) << out;
    EXPECT_NE(out.find("\ntotal medium (>16,<256) slots:"), std::string::npos) << out;
    EXPECT_NE(out.find("\ntotal large (>256) slots:"), std::string::npos) << out;
    EXPECT_NE(out.find("\npercent: empty="), std::string::npos) << out;
    char avg[64];
    // The average is taken over all 32749 buckets, empty ones included, and printed with six
    // decimals: 65498 symbols would give 2.000000.
    std::snprintf(avg, sizeof avg, "average slot len:%f", dynamic / 32749.0);
    EXPECT_TRUE(has_line(out, avg)) << out;
}

TEST(SymbolHashStats, LargeBelowSmallBecomesSmallPlusOne) {
    // A large limit of 5 below the small limit of 20 is raised to 21, so the ranges stay in order
    // and the medium label reads from 20 to 21.
    std::string out = stats_output(20, 5, 0);
    EXPECT_NE(out.find("\ntotal small (<20) slots:"), std::string::npos) << out;
    EXPECT_NE(out.find("\ntotal medium (>20,<21) slots:"), std::string::npos) << out;
    EXPECT_NE(out.find("\ntotal large (>21) slots:"), std::string::npos) << out;
}

TEST(SymbolHashStats, VerboseListsEveryUsedBucket) {
    std::string out = stats_output(0, 0, 1);
    long sum = 0;
    size_t lines = 0;
    for (size_t p = out.find("sym_hash["); p != std::string::npos; p = out.find("sym_hash[", p + 1)) {
        int bucket = -1, len = -1;
        ASSERT_EQ(std::sscanf(out.c_str() + p, "sym_hash[%d] len:%d", &bucket, &len), 2);
        // The bucket number must equal the count of lines so far, so the listing runs 0, 1, 2 and
        // on without a gap or a repeat, whatever the length of a bucket.
        EXPECT_EQ(bucket, static_cast<int>(lines));
        sum += len;
        lines++;
    }
    EXPECT_EQ(lines, 32749u) << "buckets 0 to 32748";
    // The lengths of the single buckets must add up to the total in the same report, which ties
    // the listing to the summary.
    EXPECT_TRUE(has_line(out, "total symbols:" + std::to_string(sum)));
}

// ---------------------------------------------------------------------------
// The hash reads the whole name
// ---------------------------------------------------------------------------

namespace {

// The figure is read from the printed report: atol starts right after the label and stops at the
// first character that is no digit. A missing label gives -1, which the caller's lower bound of 1
// catches.
long longest_chain() {
    PostCapture quiet;
    std::string out = stats_output(0, 0, 0);
    size_t p = out.find("rez slot len:");
    if (p == std::string::npos) return -1;
    return std::atol(out.c_str() + p + std::strlen("rez slot len:"));
}

} // namespace

TEST(SymbolHash, NamesSharingALongPrefixSpreadOverTheBuckets) {
    // Parameter-like names differ only after their first 12 bytes; a hash of
    // the first bytes alone would chain all 1,024 in one bucket.
    const char *prefixes[] = {"voice_param_", "/project/patchers/long/common/path/segment_"};
    for (const char *prefix : prefixes) {
        for (int i = 0; i < 1024; i++) ASSERT_NE(gensym(fresh(prefix, i).c_str()), nullptr);
    }
    long longest = longest_chain();
    ASSERT_GE(longest, 1);
    // The bound applies to the whole table, including names the process interned earlier. These
    // 2048 names alone average about 0.06 per bucket, so a chain beyond 12 points to poor
    // spreading and not to a full table.
    EXPECT_LE(longest, 12) << "names with a shared prefix pile up in a few buckets";
}

// ---------------------------------------------------------------------------
// Look-up of existing names takes no lock
// ---------------------------------------------------------------------------

TEST(SymbolThreads, ExistingNamesAreFoundWhileTheMutexIsHeld) {
    std::vector<std::string> names;
    std::vector<t_symbol *> made;
    // The names are made before the mutex is taken, so the reader meets only names that already
    // exist. The static "int" and the empty name are added to cover both kinds of symbol.
    make_names("lockfree_existing", 64, names, made);
    names.push_back("int");
    made.push_back(ps_int);
    names.push_back("");
    made.push_back(ps_);

    ASSERT_EQ(systhread_mutex_lock(g_symtab_critical), 0);
    std::atomic<bool> done{false};
    // One slot per name exists beforehand, so the reader only fills slots, and this thread reads
    // them after the join.
    std::vector<t_symbol *> found(names.size(), nullptr);
    std::thread reader([&] {
        for (size_t i = 0; i < names.size(); i++) found[i] = gensym(names[i].c_str());
        done = true;
    });
    // A reader that waits for the mutex would never finish while it is held.
    for (int i = 0; i < 5000 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The result is noted before the mutex is released; afterwards a reader that had been waiting
    // could finish too, and done would prove nothing.
    const bool finished_while_held = done;
    systhread_mutex_unlock(g_symtab_critical);
    // The join comes after the unlock, so a reader that did wait can still finish and the test
    // fails instead of hanging.
    reader.join();
    EXPECT_TRUE(finished_while_held) << "a look-up of an existing name waited for the symbol mutex";
    for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(found[i], made[i]) << names[i];
}

// ---------------------------------------------------------------------------
// Taking the table down
// ---------------------------------------------------------------------------

TEST(SymbolFree, TableCanBeBuiltAgainAfterMessFree) {
    // In this style the child process runs the test binary afresh, so it does not inherit a state
    // forked from a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The table is freed only in the child process, so symbols held by the parent stay valid. The
    // exit codes 1 to 5 tell which check failed, and 0 means that static, new and common symbols
    // all work after the rebuild.
    EXPECT_EXIT(
        {
            gensym("made_before_free");
            mess_free();
            // Static symbols are initial data and stay; the rest is rebuilt.
            if (gensym("int") != ps_int) std::exit(1);
            t_symbol *s = gensym("made_after_free");
            if (!s || std::strcmp(s->s_name, "made_after_free") != 0) std::exit(2);
            if (gensym("made_after_free") != s) std::exit(3);
            t_common_symbols_table *t = common_symbols_gettable();
            if (!t || t->version != 500 || std::strcmp(t->s_box->s_name, "box") != 0) std::exit(4);
            if (t->s_box != gensym("box")) std::exit(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
