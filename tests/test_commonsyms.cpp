// The common symbols table: its version word, its fixed order and offsets,
// the symbols it holds, and its making before start-up.
#include "zam_test_support.h"

#include "core/objects/symbol_internal.h"
#include "zam/zam.h"

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Asked for while the test program's globals are made, before the kernel
// starts: the table must be made then and stay the same afterwards.
t_common_symbols_table *const g_table_before_startup = common_symbols_gettable();
// Globals of one source file are made in the order they are written, so this is asked after the
// table was fetched. The 0 expected below therefore also shows that fetching the table does not
// start the kernel.
const long g_up_when_asked = zam_isup();

// Reads a symbol by counting pointer-sized words from the start of the table, without using field
// names. Word 0 is the version, so symbols begin at position 1; with 8-byte pointers, position 108
// is read from byte 864.
t_symbol *symbol_at(const t_common_symbols_table *t, size_t position) {
    t_symbol *s;
    std::memcpy(&s, reinterpret_cast<const char *>(t) + position * sizeof(void *), sizeof s);
    return s;
}

// Decides by address, not by name: a symbol is static when it lies inside the g_mess_sym_static
// array, whose end is excluded.
bool is_static(const t_symbol *s) {
    return s >= g_mess_sym_static && s < g_mess_sym_static + ZAM_STATIC_SYMBOL_COUNT;
}

} // namespace

TEST(CommonSymbolsTable, MadeBeforeStartupAndTheSameAfterwards) {
    EXPECT_EQ(g_up_when_asked, 0);
    ASSERT_NE(g_table_before_startup, nullptr);
    EXPECT_EQ(common_symbols_gettable(), g_table_before_startup);
    common_symbols_init(); // a second init keeps the table
    EXPECT_EQ(common_symbols_gettable(), g_table_before_startup);
    EXPECT_EQ(g_table_before_startup->version, 500);
}

TEST(CommonSymbolsTable, WordsAtFixedPositions) {
    const t_common_symbols_table *t = common_symbols_gettable();
    ASSERT_NE(t, nullptr);
    t_ptr_int version;
    // Copying from the table's own address shows that the version is the first word and has the
    // width of t_ptr_int.
    std::memcpy(&version, t, sizeof version);
    EXPECT_EQ(version, 500);
    // One version word and 1454 symbols make 1455 words, with no padding between them.
    EXPECT_EQ(sizeof(t_common_symbols_table), 1455 * sizeof(void *));

    // The position is a literal and the offset comes from the compiler, so a field that moves
    // makes the two disagree.
    struct Case {
        size_t position;
        size_t offset;
        t_symbol *field;
        const char *name;
    } cases[] = {
        {1, offsetof(t_common_symbols_table, s__preset), t->s__preset, "_preset"},
        {108, offsetof(t_common_symbols_table, s_box), t->s_box, "box"},
        {125, offsetof(t_common_symbols_table, s_default_bracketed), t->s_default_bracketed, "<default>"},
        {161, offsetof(t_common_symbols_table, s_comma), t->s_comma, ","},
        {164, offsetof(t_common_symbols_table, s_space), t->s_space, " "},
        {270, offsetof(t_common_symbols_table, s_delete2), t->s_delete2, "delete"},
        {598, offsetof(t_common_symbols_table, s_hashtab_entry_free), t->s_hashtab_entry_free, "hashtab_entry_free"},
        {599, offsetof(t_common_symbols_table, s_hashtab_entry_new), t->s_hashtab_entry_new, "hashtab_entry_new"},
        {600, offsetof(t_common_symbols_table, s_hashtab_free), t->s_hashtab_free, "hashtab_free"},
        {692, offsetof(t_common_symbols_table, s_iso_8859_1), t->s_iso_8859_1, "iso-8859-1"},
        {725, offsetof(t_common_symbols_table, s_JSON), t->s_JSON, "JSON"},
        {812, offsetof(t_common_symbols_table, s_zam), t->s_zam, "zam"},
        {903, offsetof(t_common_symbols_table, s_nobox), t->s_nobox, "nobox"},
        {921, offsetof(t_common_symbols_table, s_nothing), t->s_nothing, ""},
        {1045, offsetof(t_common_symbols_table, s_pound_N), t->s_pound_N, "#N"},
        {1404, offsetof(t_common_symbols_table, s_utf_8), t->s_utf_8, "utf-8"},
        {1454, offsetof(t_common_symbols_table, s_Sans_Serif), t->s_Sans_Serif, "Sans Serif"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.offset, c.position * sizeof(void *)) << c.name;
        ASSERT_NE(c.field, nullptr) << c.name;
        EXPECT_EQ(symbol_at(t, c.position), c.field) << c.name;
        EXPECT_STREQ(c.field->s_name, c.name);
        // gensym gives one symbol per name, so equal pointers prove that the field holds the
        // shared symbol and not a copy with the same text.
        EXPECT_EQ(c.field, gensym(c.name)) << c.name;
    }
    EXPECT_EQ(t->s_nothing, ps_);
    EXPECT_EQ(t->s_int, ps_int);
}

TEST(CommonSymbolsTable, EveryFieldHoldsTheSymbolOfItsName) {
    struct Field {
        size_t offset;
        const char *name;
    };
// Turns each entry of the symbol list into an offset and name pair; a field given as box becomes
// s_box.
#define FIELD_ENTRY(field, name) {offsetof(t_common_symbols_table, s_##field), name},
    static const Field fields[] = {ZAM_COMMON_SYMBOLS(FIELD_ENTRY)};
#undef FIELD_ENTRY
    // The loop below runs to a literal 1454, so a list of another length must stop the test first.
    ASSERT_EQ(sizeof(fields) / sizeof(fields[0]), 1454u);
    const t_common_symbols_table *t = common_symbols_gettable();
    for (size_t i = 0; i < 1454; i++) {
        const size_t position = i + 1;
        EXPECT_EQ(fields[i].offset, position * sizeof(void *)) << fields[i].name;
        EXPECT_EQ(symbol_at(t, position), gensym(fields[i].name)) << fields[i].name;
    }
}

TEST(CommonSymbolsTable, OrderIsFrozen) {
    // A plug-in reads symbols by position: the names, their order and their
    // count may never change.  FNV-1a over every name followed by 0x01.
    const t_common_symbols_table *t = common_symbols_gettable();
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 1; i <= ZAM_COMMON_SYMBOLS_COUNT; i++) {
        const t_symbol *s = symbol_at(t, i);
        ASSERT_NE(s, nullptr) << i;
        // The loop has no end condition because the closing zero must be hashed too, as 0x01.
        // Without that separator the names "ab", "c" would give the same hash as "a", "bc".
        for (const char *p = s->s_name;; p++) {
            // The cast keeps bytes above 0x7F from being sign-extended into the upper bits of the
            // hash.
            unsigned char c = *p ? static_cast<unsigned char>(*p) : 0x01;
            h = (h ^ c) * 0x100000001b3ull;
            if (!*p) break;
        }
    }
    EXPECT_EQ(h, 0xf84ff515f0038b43ull);
}

TEST(CommonSymbolsTable, StaticAndRepeatedNames) {
    const t_common_symbols_table *t = common_symbols_gettable();
    size_t statics = 0;
    std::set<const t_symbol *> distinct;
    std::vector<std::string> repeated;
    for (size_t i = 1; i <= ZAM_COMMON_SYMBOLS_COUNT; i++) {
        const t_symbol *s = symbol_at(t, i);
        if (is_static(s)) statics++;
        // insert reports false for a symbol already seen, so a name is recorded at its second
        // position, in table order. A third occurrence would add it again, so the list below also
        // proves that each of the three names occurs exactly twice.
        if (!distinct.insert(s).second) repeated.push_back(s->s_name);
    }
    // Counts positions, not distinct symbols: a static symbol held by two fields counts twice.
    EXPECT_EQ(statics, 176u);
    EXPECT_EQ(repeated, (std::vector<std::string>{"delete", "insert", "lines"}));
    EXPECT_EQ(t->s_delete, t->s_delete2);
    EXPECT_EQ(t->s_insert, t->s_insert2);
    EXPECT_EQ(t->s_lines, t->s_lines2);
}
