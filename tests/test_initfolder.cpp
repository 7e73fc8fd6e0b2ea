// The program's start-up folder "init": its text file of statements to the
// "zam" object runs at start-up without a window or an error, fills the
// object list's categories with classes that an object box makes by name,
// and records the page and help names of the aliases and of the operators
// whose names cannot be file names.
//
// This program runs from a folder of its own (build/testapps/initfolder), beside
// which the build copies the shipped "init" folder, so that the real
// start-up (zam_startup) finds it as the program does.
#include "zam_test_support.h"
#include "externals_folder.h"

#include "zam/zam.h"

#include <string>
#include <vector>

namespace {

PostCapture *s_startup = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

std::vector<t_symbol *> take(t_atom_long n, t_symbol **a) {
    std::vector<t_symbol *> out(a, a + (a ? n : 0));
    if (a) sysmem_freeptr(a);
    return out;
}

std::vector<t_symbol *> categories() {
    t_atom_long n = 0;
    t_symbol **a = nullptr;
    EXPECT_EQ(finder_getcategories(&n, &a), 0);
    return take(n, a);
}

std::vector<t_symbol *> classes(t_symbol *category) {
    t_atom_long n = 0;
    t_symbol **a = nullptr;
    EXPECT_EQ(finder_getclasses(category, &n, &a), 0);
    return take(n, a);
}

bool is_error(long level) { return level == 1 || level == 3; }

} // namespace

TEST(InitFolder, StartUpRunsTheFileWithoutAnErrorOrAWindow) {
    ASSERT_NE(s_startup, nullptr);
    for (const auto &e : s_startup->entries()) {
        // This test's folder carries no MIDI drivers (the program's has).
        if (e.text == "No midi driver folder or default driver") continue;
        EXPECT_FALSE(is_error(e.level)) << "start-up posted: " << e.text;
    }
    EXPECT_FALSE(s_startup->contains("refused")) << s_startup->dump();
    // A file of statements makes no patcher, so nothing was brought to the
    // front.
    EXPECT_FALSE(s_startup->contains("front")) << s_startup->dump();
}

TEST(InitFolder, CategoriesGroupTheClassesAsAUserLooksForThem) {
    const std::vector<t_symbol *> cats = categories();
    for (const char *wanted : {"Arithmetic and Logic", "Numbers and Lists", "Routing", "Timing", "MIDI",
                               "Control and Patching", "Boxes and Interface", "Documentation and Debugging"}) {
        bool found = false;
        for (t_symbol *c : cats) found = found || c == S(wanted);
        EXPECT_TRUE(found) << wanted;
    }
    const auto in = [](const char *category, const char *name) {
        for (t_symbol *c : classes(S(category)))
            if (c == S(name)) return true;
        return false;
    };
    EXPECT_TRUE(in("Arithmetic and Logic", "/"));
    EXPECT_TRUE(in("Routing", "route"));
    EXPECT_TRUE(in("Timing", "setclock"));
    EXPECT_TRUE(in("MIDI", "notein"));
    EXPECT_TRUE(in("Documentation and Debugging", "print"));
    EXPECT_FALSE(in("Routing", "sel")) << "an alias is not listed beside its class";
}

// The box texts of the listed classes that need an argument to be made.
const struct {
    const char *name, *text;
} kTexts[] = {{"send", "send qqbus"},         {"value", "value qqbus"}, {"setclock", "setclock qqclock"},
              {"expr", "expr $i1 + 1"},       {"if", "if $i1 then 1"}};

const char *text_of(t_symbol *name) {
    for (const auto &t : kTexts)
        if (name == gensym(t.name)) return t.text;
    return name->s_name;
}

// A fresh subpatcher opens its window, which needs a display this test
// does not have.
bool expected_here(t_symbol *name, const std::string &text) {
    return name == gensym("patcher") && text.find("jwind: no window can be made here") == 0;
}

TEST(InitFolder, EveryListedClassIsMadeByName) {
    zamtest::use_externals();
    auto *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(p, nullptr);
    size_t listed = 0;
    for (t_symbol *cat : categories()) {
        for (t_symbol *name : classes(cat)) {
            SCOPED_TRACE(std::string(cat->s_name) + ": " + name->s_name);
            listed++;
            PostCapture posts;
            t_object *box = newobject_sprintf(p, "@zamclass newobj @text \"%s\"", text_of(name));
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(jbox_get_bogus(box), 0) << posts.dump();
            for (const auto &e : posts.entries())
                EXPECT_FALSE(is_error(e.level) && !expected_here(name, e.text)) << e.text;
        }
    }
    EXPECT_GT(listed, 80u);
    object_free(p);
    loadbang_clearqueue();
}

TEST(InitFolder, AliasesAndOperatorsShareTheirClassPage) {
    struct Case {
        const char *name, *page;
    } cases[] = {{"i", "int"},       {"f", "float"},   {"t", "trigger"}, {"s", "send"},
                 {"r", "receive"},   {"v", "value"},   {"b", "bangbang"}, {"sel", "select"},
                 {"list", "pack"},   {"p", "patcher"}, {"/", "div"},      {"+", "plus"},
                 {"||", "logor"},    {"route", "route"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(object_refpage_objname2objname(S(c.name)), S(c.page));
    }
    char file[NAMETAB_NAME_CHARS];
    EXPECT_EQ(nametab_filename(file, S("/")), 1);
    EXPECT_STREQ(file, "div");
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return zam_test_run_started(&s_startup);
}
