// Introspection: the quick reference's exact lines, argument lists,
// attribute dumps, deferred console messages and the test class.
#include "zam_test_support.h"

#include "zam/zam_quickref.h"

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace {

// The object header comes first so that a Thing can be passed wherever an object is expected. No
// attribute is declared for mode, so the expected listings do not mention it.
struct Thing {
    t_object ob;
    void *obex;
    t_atom_long size;
    t_symbol *id;
    t_atom_long mode;
};

// The handlers do nothing; the tests need their names and argument types to be listed.
void *thing_bang(Thing *) { return nullptr; }
void *thing_int(Thing *, t_atom_long) { return nullptr; }

t_class *thing_class() {
    // Built once on first use and then shared, so the class is not registered again for each test.
    static t_class *c = [] {
        t_class *k = class_new("qr_thing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
        // Tells the object system where in a Thing its own pointer is kept.
        class_obexoffset_set(k, offsetof(Thing, obex));
        class_addmethod(k, as_method(thing_bang), "bang", 0);
        class_addmethod(k, as_method(thing_int), "int", A_LONG, 0);
        class_addattr(k, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, size)));
        // Closed to setting by users. That is why the listing shows this attribute only on request
        // and marks it as (get).
        class_addattr(k, attr_offset_new("id", gensym("symbol"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                         offsetof(Thing, id)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

Thing *thing() {
    auto *x = static_cast<Thing *>(object_alloc(thing_class()));
    // These two values reappear in the expected text of the listings and the dump.
    x->size = 3;
    x->id = gensym("foo");
    return x;
}

std::vector<std::string> quickref(void *x, t_atom_long flags) {
    t_symbol *lines[ZAM_QUICKREF_MAXLINES];
    // If the call left the count alone, -1 would give an empty list and the loop would not read
    // unset lines.
    t_atom_long n = -1;
    object_obex_quickref_extended(x, flags, &n, lines);
    std::vector<std::string> out;
    for (t_atom_long i = 0; i < n; i++) out.push_back(lines[i]->s_name);
    return out;
}

TEST(Quickref, ExactLines) {
    Thing *x = thing();
    // Flag 1 adds attributes that are closed to the user, here id; flag 2 puts an empty line
    // before each heading. Attributes come sorted by name, id before size although it was added
    // later. The message without arguments keeps its trailing space.
    EXPECT_EQ(quickref(x, 3), (std::vector<std::string>{"", "Attributes:", "    id [symbol] (val = foo) (get)",
                                                         "    size [int] (val = 3)", "", "Messages:", "    bang ",
                                                         "    int [int]"}));
    EXPECT_EQ(quickref(x, 2),
              (std::vector<std::string>{"", "Attributes:", "    size [int] (val = 3)", "", "Messages:", "    bang ",
                                        "    int [int]"}));
    EXPECT_EQ(quickref(x, 0),
              (std::vector<std::string>{"Attributes:", "    size [int] (val = 3)", "Messages:", "    bang ", "    int [int]"}));
    t_symbol *lines[ZAM_QUICKREF_MAXLINES];
    t_atom_long n = 0;
    object_obex_quickref(x, &n, lines);
    // The plain form gives as many lines as flags 3 does: two headings, two empty lines, two
    // attributes and two messages.
    EXPECT_EQ(n, 8);
    object_free(x);
}

// Codes are written out in order, separated by commas. A_OBJ has no text but keeps its place,
// hence "[int, ]". Number types with a default show it, while A_DEFSYM looks the same as A_SYM.
TEST(Quickref, ArgumentLists) {
    const struct {
        std::vector<char> codes;
        const char *text;
    } cases[] = {
        {{}, ""},
        {{A_LONG, A_FLOAT}, "[int, float]"},
        {{A_LONG, A_OBJ}, "[int, ]"},
        {{A_SYM, A_DEFSYM}, "[symbol, symbol]"},
        {{A_DEFLONG, A_DEFFLOAT, A_GIMME}, "[int [0], float [0.0], variable]"},
    };
    for (const auto &c : cases) {
        // Zero filled and one longer than the largest list, so the codes are followed by an end
        // mark.
        char types[ZAM_MSG_TYPES + 1] = {0};
        for (size_t i = 0; i < c.codes.size(); i++) types[i] = c.codes[i];
        EXPECT_STREQ(obex_messlist_argstring(types), c.text);
    }
    // Storage types are reduced to the names users see: both integer widths become int and both
    // float widths become float, while other names such as atom pass through.
    EXPECT_EQ(attr2maxtype(gensym("char")), gensym("int"));
    EXPECT_EQ(attr2maxtype(gensym("long")), gensym("int"));
    EXPECT_EQ(attr2maxtype(gensym("float32")), gensym("float"));
    EXPECT_EQ(attr2maxtype(gensym("float64")), gensym("float"));
    EXPECT_EQ(attr2maxtype(gensym("atom")), gensym("atom"));
}

// Sorts in place by name and keeps duplicates.
TEST(Quickref, SymbolArraysSortByName) {
    t_symbol *s[] = {gensym("pear"), gensym("apple"), gensym("fig"), gensym("apple")};
    EXPECT_EQ(symbolarray_sort(4, s), 0);
    EXPECT_EQ(s[0], gensym("apple"));
    EXPECT_EQ(s[1], gensym("apple"));
    EXPECT_EQ(s[2], gensym("fig"));
    EXPECT_EQ(s[3], gensym("pear"));
    // The comparison answers whether the two are in order, not which is larger: equal names give
    // 1, and b before a gives 0. It cannot stand in for a strcmp-style function.
    EXPECT_EQ(symbol_compare(gensym("a"), gensym("a")), 1);
    EXPECT_EQ(symbol_compare(gensym("b"), gensym("a")), 0);
}

TEST(Quickref, AttributeDumps) {
    testing::internal::CaptureStdout();
    // All fields are zero, so there is no name and the dump has to print a substitute.
    t_class nameless{};
    class_print_attrs(&nameless);
    Thing *x = thing();
    object_print_attrs(x);
    // Pushes buffered text out before the capture is read.
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CLASS: undefined\n"), std::string::npos) << out;
    EXPECT_NE(out.find("OBJECT: ptr="), std::string::npos) << out;
    EXPECT_NE(out.find("     CLASS ATTRIBUTES:\n"), std::string::npos) << out;
    // The dump gives the declared type, long, where the quick reference says int. It also includes
    // id, which is closed to user setting.
    EXPECT_NE(out.find("     attribute: name=size type=long value=3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("     attribute: name=id type=symbol value=foo\n"), std::string::npos) << out;
    object_free(x);
}

// Messages sent from another thread are queued, so none is visible after the join. They appear
// once the main queue is run by hand.
TEST(Quickref, DeferredConsoleMessagesPostOnTheMainThread) {
    Thing *x = thing();
    PostCapture posts;
    std::thread t([&] {
        error_sym(x, gensym("later error"));
        post_sym(x, gensym("later note"));
    });
    t.join();
    EXPECT_FALSE(posts.has("later error"));
    // Stops as soon as the later message is there; the limit of ten ticks turns a lost message
    // into a failure instead of an endless loop.
    for (int i = 0; i < 10 && !posts.has("later note"); i++) sched_dequeue();
    // The second argument tells the kinds apart: 1 for the error, 0 for the note.
    EXPECT_TRUE(posts.has("later error", 1)) << posts.dump();
    EXPECT_TRUE(posts.has("later note", 0)) << posts.dump();
    object_free(x);
}

// ---- The test class. ----

t_object *tester() {
    t_object *d = dictionary_new();
    dictionary_appendlong(d, gensym("attrint"), 9);
    t_atom a;
    atom_setobj(&a, d);
    auto *x = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("obex_tester"), 1, &a));
    // The values have been read by now, so the caller frees its dictionary and the object lives on
    // without it.
    object_free(d);
    return x;
}

TEST(ObexTester, IsMadeOnlyFromADictionary) {
    // The constructor itself refuses anything but a dictionary.
    t_class *c = class_findbyname(gensym("nobox"), gensym("obex_tester"));
    ASSERT_NE(c, nullptr);
    t_atom n;
    atom_setlong(&n, 3);
    // The stored pointer has a generic type. It has to be cast to the constructor's real signature
    // before the call, or the arguments would be passed wrongly.
    auto ctor = reinterpret_cast<void *(*)(t_symbol *, long, t_atom *)>(
        reinterpret_cast<void (*)(void)>(c->c_newmess->m_fun));
    EXPECT_EQ(ctor(gensym("obex_tester"), 1, &n), nullptr);
    EXPECT_EQ(ctor(gensym("obex_tester"), 0, nullptr), nullptr);
    // Made by name, the prototype's defaults come in with the dictionary.
    t_object *x = tester();
    ASSERT_NE(x, nullptr);
    // 9 comes from the dictionary; the values after it are class defaults.
    EXPECT_EQ(object_attr_getlong(x, gensym("attrint")), 9);
    EXPECT_EQ(object_attr_getlong(x, gensym("attrchar")), 5);
    EXPECT_FLOAT_EQ(object_attr_getfloat(x, gensym("attrfloat")), 27.f);
    EXPECT_EQ(object_attr_getsym(x, gensym("attrsym")), gensym(""));
    // Filled with -1, so an element that was not written cannot pass for the expected 0.
    t_atom_long arr[4] = {-1, -1, -1, -1};
    EXPECT_EQ(object_attr_getlong_array(x, gensym("attrintarray"), 4, arr), 4);
    EXPECT_EQ(arr[0], 0);
    EXPECT_EQ(arr[1], 10);
    EXPECT_EQ(arr[2], 20);
    EXPECT_EQ(arr[3], 30);
    // 300 does not fit in a char and comes back unchanged, so the value is held in something wider
    // than the attribute's name suggests.
    object_attr_setlong(x, gensym("attrchar"), 300);
    EXPECT_EQ(object_attr_getlong(x, gensym("attrchar")), 300);
    object_free(x);
}

TEST(ObexTester, MessagesPostWhatTheyGot) {
    t_object *x = tester();
    ASSERT_NE(x, nullptr);
    PostCapture posts;
    t_atom a[2];
    atom_setlong(a, 7);
    atom_setlong(a + 1, 8);
    typedmess(x, gensym("bang"), 0, nullptr);
    typedmess(x, gensym("int"), 1, a);
    typedmess(x, gensym("gimme"), 2, a);
    // The class has no method named foo, so the message lands in the catch-all, which reports the
    // selector.
    typedmess(x, gensym("foo"), 0, nullptr);
    t_atom s;
    atom_setsym(&s, gensym("hi"));
    typedmess(x, gensym("symbol"), 1, &s);
    object_method(x, gensym("cant"));
    EXPECT_TRUE(posts.has("obex tester bang")) << posts.dump();
    EXPECT_TRUE(posts.has("obex tester int 7")) << posts.dump();
    EXPECT_TRUE(posts.has("obex tester gimme: ac 2")) << posts.dump();
    EXPECT_TRUE(posts.has("obex tester anything: foo")) << posts.dump();
    EXPECT_TRUE(posts.has("obex tester symbol hi")) << posts.dump();
    EXPECT_TRUE(posts.has("obex tester CANT")) << posts.dump();
    t_atom rv;
    // The return value is the status, and the method's own result arrives in rv: 49 for the
    // argument 7, and -1 when there are no arguments.
    EXPECT_EQ(object_method_typed(x, gensym("gimmeback"), 1, a, &rv), 0);
    EXPECT_EQ(atom_getlong(&rv), 49);
    object_method_typed(x, gensym("gimmeback"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), -1);
    EXPECT_TRUE(posts.has("obex tester gimmeback av = 7")) << posts.dump();
    object_free(x);
}

std::string attrattr(t_class *c, const char *attr, const char *aa) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (class_attr_attr_getvalueof(c, gensym(attr), gensym(aa), &ac, &av) != 0 || !av) return "<none>";
    t_atom_long size = 0;
    // With a null pointer and size 0, atom_gettext allocates the buffer, which is why it is freed
    // below.
    char *text = nullptr;
    atom_gettext(ac, av, &size, &text, 0);
    std::string s = text ? text : "";
    if (text) sysmem_freeptr(text);
    // The atoms are handed over to the caller too, and are freed after the text has been made from
    // them.
    sysmem_freeptr(av);
    return s;
}

// A sticky value applies to the attributes declared while it is in force. category is group1 for
// attrint and attrchar, then group2 for attrfloat and attrsym, and has ended by attrintarray;
// anotherthing lasts through attrintarray and is gone for attratomarray.
TEST(ObexTester, StickyTemplatesAndAttributesOfAttributes) {
    t_class *c = class_findbyname(gensym("nobox"), gensym("obex_tester"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(attrattr(c, "attrchar", "category"), "group1");
    EXPECT_EQ(attrattr(c, "attrint", "category"), "group1");
    // The quotes belong to the text: a symbol containing spaces is quoted so that it reads back as
    // one atom.
    EXPECT_EQ(attrattr(c, "attrint", "anotherthing"), "\"so damn sticky\"");
    EXPECT_EQ(attrattr(c, "attrchar", "default"), "5");
    EXPECT_EQ(attrattr(c, "attrfloat", "category"), "group2");
    EXPECT_EQ(attrattr(c, "attrsym", "category"), "group2");
    EXPECT_EQ(attrattr(c, "attrintarray", "category"), "<none>");
    EXPECT_NE(attrattr(c, "attrintarray", "anotherthing"), "<none>");
    EXPECT_EQ(attrattr(c, "attratomarray", "anotherthing"), "<none>");
    // Four atoms of mixed type joined by spaces; the float keeps its point, as 39.
    EXPECT_EQ(attrattr(c, "attratomarray", "default"), "wacky 2 39. stuff");
    EXPECT_NE(attrattr(c, "attratomarray", "squigglestuff"), "<none>");
    t_object *hidden = class_getmethod_object(c, gensym("myhiddenmess"));
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(object_attr_getlong(hidden, gensym("undocumented")), 1);
    EXPECT_EQ(object_attr_getlong(hidden, gensym("obsolete")), 1);
    // Being documentable is not enough to be listed: the check below still expects this method to
    // be left out.
    EXPECT_EQ(object_attr_getlong(class_getmethod_object(c, gensym("cant")), gensym("documentable")), 1);
    // The quick reference leaves the undocumented and kernel-only methods out.
    t_object *x = tester();
    const std::vector<std::string> lines = quickref(x, 0);
    bool hidden_listed = false, bang_listed = false;
    for (const auto &l : lines) {
        if (l.find("myhiddenmess") != std::string::npos || l.find("cant") != std::string::npos) hidden_listed = true;
        // Compared whole, trailing space included, so that another line containing bang does not
        // count. It also proves that the list is not simply empty.
        if (l == "    bang ") bang_listed = true;
    }
    EXPECT_FALSE(hidden_listed);
    EXPECT_TRUE(bang_listed);
    object_free(x);
}

} // namespace
