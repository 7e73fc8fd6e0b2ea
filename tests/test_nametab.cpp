// The object name table.
#include "zam_test_support.h"

#include <string.h>

#include <string>

namespace {

// gensym gives one symbol per spelling, so the tests can compare symbols by pointer with
// EXPECT_EQ.
t_symbol *S(const char *s) { return gensym(s); }

TEST(NameTable, AnObjectNameLeadsToItsFileAndHelp) {
    nametab_add(S("+"), S("plus"), S(""));
    nametab_add(S("nt_obj"), S("nt_file"), S("nt_help"));
    // nametab_filename and nametab_helpname are passed no size, so the buffer must have room for
    // NAMETAB_NAME_CHARS characters.
    char dst[NAMETAB_NAME_CHARS];
    EXPECT_EQ(nametab_filename(dst, S("+")), 1);
    EXPECT_STREQ(dst, "plus");
    EXPECT_EQ(nametab_helpname(dst, S("+")), 1);
    EXPECT_STREQ(dst, "plus"); // no help name: the file's
    EXPECT_EQ(nametab_helpname(dst, S("nt_obj")), 1);
    EXPECT_STREQ(dst, "nt_help");
    // Names never added.
    EXPECT_EQ(nametab_filename(dst, S("nt_never")), 0);
    EXPECT_STREQ(dst, "nt_never");
    // Overwrites the name left by the call before, so that the next check sees what
    // nametab_helpname itself leaves there.
    strcpy(dst, "junk");
    EXPECT_EQ(nametab_helpname(dst, S("nt_never")), 0);
    EXPECT_STREQ(dst, "");
}

TEST(NameTable, AFileListsItsObjectNamesThenItsOwnName) {
    for (const char *n : {"nt_a", "nt_b", "nt_c"}) nametab_add(S(n), S("nt_abc"), S(""));
    // Three object names plus the file's own name make 4; a file with nothing recorded still
    // counts its own name, giving 1.
    EXPECT_EQ(nametab_objectcount("nt_abc"), 4);
    EXPECT_EQ(nametab_objectcount("nt_abc.zxo"), 4); // the file's suffix is removed
    EXPECT_EQ(nametab_objectcount("nt_none"), 1);
    struct Case {
        t_atom_long index;
        const char *name;
        short result;
    } cases[] = {{0, "nt_a", 1}, {1, "nt_b", 1}, {2, "nt_c", 1}, {3, "nt_abc", 1}, {4, "nt_abc", 0}, {-1, "nt_abc", 0}};
    // Index 3 is the file's own name and still succeeds. Indexes 4 and -1 are out of range: the
    // result is 0, yet the symbol is set to the file's own name.
    for (const Case &c : cases) {
        t_symbol *s = nullptr;
        EXPECT_EQ(nametab_objectname_index("nt_abc", c.index, &s), c.result) << c.index;
        EXPECT_EQ(s, S(c.name)) << c.index;
    }
    t_symbol *s = nullptr;
    EXPECT_EQ(nametab_objectname_index("nt_none.zxo", 0, &s), 0);
    EXPECT_EQ(s, S("nt_none"));
    EXPECT_EQ(nametab_objectname("nt_abc.pat", &s), 1);
    EXPECT_EQ(s, S("nt_a"));
    EXPECT_EQ(nametab_objectname("nt_none.zxo", &s), 0);
    EXPECT_EQ(s, S("nt_none"));
}

TEST(NameTable, ANameRecordedTwiceKeepsTheSecondFileWhileBothListIt) {
    nametab_add(S("nt_twice"), S("nt_first"), S(""));
    nametab_add(S("nt_twice"), S("nt_second"), S("nt_second_help"));
    char dst[NAMETAB_NAME_CHARS];
    EXPECT_EQ(nametab_filename(dst, S("nt_twice")), 1);
    EXPECT_STREQ(dst, "nt_second");
    t_symbol *s = nullptr;
    // The second nametab_add redirects the name to nt_second but does not take it off the list of
    // nt_first.
    EXPECT_EQ(nametab_objectname("nt_first", &s), 1);
    EXPECT_EQ(s, S("nt_twice"));
    EXPECT_EQ(nametab_objectname("nt_second", &s), 1);
    EXPECT_EQ(s, S("nt_twice"));
}

TEST(NameTable, LongNamesAreCutToTheBuffer) {
    std::string longname(NAMETAB_NAME_CHARS * 2, 'f');
    nametab_add(S("nt_long"), S(longname.c_str()), S(""));
    // The 8 extra bytes keep their 'X' unless the copy runs past NAMETAB_NAME_CHARS. The cut name
    // fills NAMETAB_NAME_CHARS - 1 characters and the terminator takes the last place.
    char dst[NAMETAB_NAME_CHARS + 8];
    memset(dst, 'X', sizeof dst);
    EXPECT_EQ(nametab_filename(dst, S("nt_long")), 1);
    EXPECT_EQ(strlen(dst), static_cast<size_t>(NAMETAB_NAME_CHARS - 1));
    EXPECT_EQ(dst[NAMETAB_NAME_CHARS], 'X');
}

// ---- Aliases of a class being built from a file. ----

t_messlist *s_built = nullptr;
void *built_setup(void *) {
    c_new(S("nt_builtclass"), nullptr, sizeof(t_object), 0, 0);
    // Ties the class to the file name under which the test records its aliases.
    class_setname("nt_builtclass", "nt_builtfile");
    return nullptr;
}

t_messlist *s_taken = nullptr;
void *taken_setup(void *) {
    c_new(S("NT_Taken"), nullptr, sizeof(t_object), 0, 0);
    return nullptr;
}

TEST(NameTable, TheFilesObjectNamesBecomeAliasesUnlessLoadedAsBoxes) {
    // This class must be loaded before obj_new builds the other one, since a name already loaded
    // as a box gets no alias. NT_Taken blocks nt_taken although the case differs.
    auto *taken = static_cast<t_object *>(box_obj_new(&s_taken, as_method(taken_setup)));
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(class_getifloaded(S("box"), S("NT_Taken")), nullptr);
    // Recorded before obj_new, because the aliases are made while the class is being built.
    nametab_add(S("nt_alias_one"), S("nt_builtfile"), S(""));
    nametab_add(S("nt_taken"), S("nt_builtfile"), S(""));
    auto *x = static_cast<t_object *>(obj_new(&s_built, as_method(built_setup)));
    ASSERT_NE(x, nullptr);
    t_class *alias = class_getifloaded(S("nobox"), S("nt_alias_one"));
    ASSERT_NE(alias, nullptr);
    EXPECT_TRUE(alias->c_flags & CLASS_FLAG_ALIAS);
    EXPECT_EQ(class_getifloaded(S("nobox"), S("nt_taken")), nullptr);
    EXPECT_EQ(nametab_makealiases("nt_nothing_recorded"), 0);
    freeobject(x);
    freeobject(taken);
}

} // namespace
