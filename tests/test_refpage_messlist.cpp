// Which messages of a class are documented: selection by flags, the
// hiding of messages every box answers, undocumented method objects, the
// documented order and the names of mouse, drag and MIDI handlers.
#include "zam_test_support.h"

#include "zam/zam_refpage.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds one test class whose methods carry different markings, makes short-lived instances of it
// through DocObject, and runs hand-made message arrays through object_refpage_messlist. List lays
// out such an array, select passes it on with a set of flags, and names_of turns the resulting
// linked list into strings that can be compared. The linked lists hold pointers into the vector
// inside List, so that vector must outlive them and must not grow meanwhile. What an instance
// answers to nsiginlets and helpname decides whether signal and a method hidden for a named object
// appear.
struct Doc {
    t_object ob;
    void *obex;
    t_atom_long nsig;
    char help[32];
};

void *doc_any(Doc *) { return nullptr; }
// The count travels in a pointer-sized return value, going through t_ptr_int so that the integer
// has the width of a pointer before the cast.
void *doc_nsiginlets(Doc *x) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->nsig)); }
void doc_helpname(Doc *x, char *buf) { std::strcpy(buf, x->help); }

// Sets a marking on the method object the class keeps for sel, so the method must have been added
// first. ASSERT_NE leaves the function on failure, which Google Test permits only where the return
// type is void.
void mark(t_class *c, const char *sel, const char *attr, t_symbol *type, const char *value) {
    t_object *mob = class_getmethod_object(c, gensym(sel));
    ASSERT_NE(mob, nullptr) << sel;
    object_addattr(mob, attribute_new_parse(attr, type, 0, value));
}

t_class *doc_class() {
    // The initialiser runs once, on the first call, so the tests share one class and must not
    // change its markings.
    static t_class *c = [] {
        t_class *k = class_new("rp_doc", nullptr, nullptr, sizeof(Doc), nullptr, 0);
        class_obexoffset_set(k, offsetof(Doc, obex));
        class_addmethod(k, as_method(doc_nsiginlets), "nsiginlets", A_CANT, 0);
        class_addmethod(k, as_method(doc_helpname), "helpname", A_CANT, 0);
        class_addmethod(k, as_method(doc_any), "cantdoc", A_CANT, 0);
        class_addmethod(k, as_method(doc_any), "cantplain", A_CANT, 0);
        class_addmethod(k, as_method(doc_any), "mouseup", A_CANT, 0);
        class_addmethod(k, as_method(doc_any), "gone", 0);
        class_addmethod(k, as_method(doc_any), "old", 0);
        class_addmethod(k, as_method(doc_any), "notforfoo", 0);
        class_register(gensym("nobox"), k);
        // cantdoc and cantplain are both private (A_CANT) and differ only in this marking, so a
        // test can see its effect alone.
        mark(k, "cantdoc", "documentable", gensym("long"), "1");
        mark(k, "mouseup", "undocumented", gensym("long"), "1");
        mark(k, "gone", "undocumented", gensym("long"), "1");
        mark(k, "old", "obsolete", gensym("long"), "1");
        // The value holds two names parted by a space. An object answering foo to helpname matches
        // the second, which a comparison with the whole value would miss.
        mark(k, "notforfoo", "undocumentedfor", gensym("symbol"), "bar foo");
        return k;
    }();
    return c;
}

struct DocObject {
    Doc *x;
    DocObject(t_atom_long nsig, const char *help) {
        x = static_cast<Doc *>(object_alloc(doc_class()));
        x->nsig = nsig;
        // At most 31 characters and a NUL are stored, so the strcpy in doc_helpname finds an end.
        std::snprintf(x->help, sizeof x->help, "%s", help);
    }
    ~DocObject() { object_free(x); }
    t_object *ob() const { return &x->ob; }
};

void *fn_a(void *) { return nullptr; }
void *fn_b(void *) { return nullptr; }

// A message list: the header, then the entries, then the end.
struct List {
    // For N names there are N + 2 entries: a blank header at index 0, the names from index 1, and
    // a blank end. With int, bang, int the second int is therefore e[3].
    std::vector<t_messlist> e;
    explicit List(std::initializer_list<const char *> names) {
        e.push_back(t_messlist{});
        for (const char *n : names) add(n);
        e.push_back(t_messlist{});
    }
    void add(const char *name) {
        std::string s(name);
        t_messlist m{};
        // The tilde is only the notation of these tests and is cut off before gensym: ~mouseup
        // becomes the selector mouseup with A_CANT as its first argument type.
        if (s[0] == '~') { // private
            s = s.substr(1);
            m.m_type[0] = A_CANT;
        }
        m.m_sym = gensym(s.c_str());
        m.m_fun = as_method(fn_a);
        e.push_back(m);
    }
    t_atom_long count() const { return static_cast<t_atom_long>(e.size()); }
};

// The list may be null when nothing was selected, so this counts on linklist_getsize giving no
// positive size for null.
std::vector<std::string> names_of(t_linklist *l) {
    std::vector<std::string> out;
    for (t_atom_long i = 0; i < linklist_getsize(l); i++)
        out.push_back(static_cast<t_messlist *>(linklist_getindex(l, i))->m_sym->s_name);
    return out;
}

std::vector<std::string> select(List &list, t_class *c, t_object *x, t_atom_long flags) {
    t_linklist *l = nullptr;
    EXPECT_EQ(object_refpage_messlist(c, x, list.e.data(), list.count(), &l, flags), 0);
    std::vector<std::string> out = names_of(l);
    // The items are elements of list.e, not blocks of their own, so only the linked list itself
    // may be freed.
    if (l) linklist_chuck(l);
    return out;
}

using Names = std::vector<std::string>;

TEST(RefpageMesslist, QuickReferenceFlagsHideBoxMessagesAndPrivateHandlers) {
    DocObject o(0, "");
    // cantdoc is marked documentable and is still expected to be absent, because flag 4, which
    // admits private methods, is not set.
    List list{"bang", "assist", "help", "bfixwidth", "preset", "userconnect", "enable", "sendbox", "stdargs",
              "~mousedown", "~input1", "~cantdoc", "set", "importattrs", "exportattrs", "message", "signal"};
    EXPECT_EQ(select(list, doc_class(), o.ob(), 9), (Names{"bang", "set"}));
    // Without the user-interface flag the messages of a box stay.
    EXPECT_EQ(select(list, doc_class(), o.ob(), 8), (Names{"bang", "help", "bfixwidth", "set", "message"}));
    // Public messages need an instance to be judged.
    EXPECT_EQ(select(list, doc_class(), nullptr, 9), Names{});
}

// The class argument supplies the markings, not the class of the object: with a null class the
// same object gets mouseup back and loses cantdoc, since neither marking can be looked up.
TEST(RefpageMesslist, PrivateMethodsNeedMarkingExceptHandlers) {
    DocObject o(0, "");
    List list{"~mousedown", "~dropfiles", "~input1", "~cantdoc", "~cantplain", "~mouseup", "~acceptsdrag_locked"};
    // Handlers are kept unless marked undocumented; other private methods
    // only when marked documentable.
    EXPECT_EQ(select(list, doc_class(), o.ob(), 4),
              (Names{"mousedown", "dropfiles", "input1", "cantdoc", "acceptsdrag_locked"}));
    // A class without a table of method objects: handlers only.
    EXPECT_EQ(select(list, nullptr, o.ob(), 4), (Names{"mousedown", "dropfiles", "input1", "mouseup", "acceptsdrag_locked"}));
    EXPECT_EQ(select(list, doc_class(), o.ob(), 1 | 8), Names{});
    EXPECT_EQ(object_refpage_mess2sym(gensym("mousedown")), gensym("(mouse)"));
}

TEST(RefpageMesslist, FirstEntryOfASelectorWins) {
    DocObject o(0, "");
    List list{"int", "bang", "int"};
    // Entry 3 is the second int. Another function and argument type make it differ from entry 1 in
    // everything but the selector.
    list.e[3].m_fun = as_method(fn_b);
    list.e[3].m_type[0] = A_GIMME;
    t_linklist *l = nullptr;
    ASSERT_EQ(object_refpage_messlist(doc_class(), o.ob(), list.e.data(), list.count(), &l, 0), 0);
    EXPECT_EQ(names_of(l), (Names{"int", "bang"}));
    // Comparing addresses shows both that the first int was kept and that the list refers to the
    // caller's entry instead of a copy.
    EXPECT_EQ(linklist_getindex(l, 0), &list.e[1]);
    // Appending to an existing list skips what it already holds.
    List more{"bang", "set"};
    // bang sits at another address in this array, so it is recognised as a duplicate by its
    // selector.
    ASSERT_EQ(object_refpage_messlist(doc_class(), o.ob(), more.e.data(), more.count(), &l, 0), 0);
    EXPECT_EQ(names_of(l), (Names{"int", "bang", "set"}));
    linklist_chuck(l);
}

TEST(RefpageMesslist, StopsAtCountOrEmptySelector) {
    DocObject o(0, "");
    List list{"a", "b", "c"};
    t_linklist *l = nullptr;
    // The count includes the header: 3 covers the header, a and b, so c is not reached.
    ASSERT_EQ(object_refpage_messlist(nullptr, o.ob(), list.e.data(), 3, &l, 0), 0);
    EXPECT_EQ(names_of(l), (Names{"a", "b"}));
    linklist_chuck(l);
    // Entry 2 is b. Its null selector ends the walk although the count of 5 would still allow c.
    list.e[2].m_sym = nullptr;
    EXPECT_EQ(select(list, nullptr, o.ob(), 0), (Names{"a"}));
}

TEST(RefpageMesslist, SignalShownOnlyForSignalInlets) {
    List list{"signal"};
    DocObject none(0, ""), two(2, "");
    EXPECT_EQ(select(list, doc_class(), none.ob(), 0), Names{});
    EXPECT_EQ(select(list, doc_class(), two.ob(), 0), Names{"signal"});
    // The filter answers 1 for a message to hide and 0 for one to keep.
    EXPECT_EQ(object_refpage_filter_message(none.ob(), &list.e[1], 0), 1);
    EXPECT_EQ(object_refpage_filter_message(two.ob(), &list.e[1], 0), 0);
}

TEST(RefpageMesslist, UndocumentedMethodObjects) {
    List list{"gone", "old", "notforfoo", "set"};
    DocObject foo(0, "foo"), other(0, "other"), nameless(0, "");
    EXPECT_EQ(select(list, doc_class(), foo.ob(), 0), Names{"set"});
    EXPECT_EQ(select(list, doc_class(), other.ob(), 0), (Names{"notforfoo", "set"}));
    // An empty help name matches neither bar nor foo, so notforfoo stays.
    EXPECT_EQ(select(list, doc_class(), nameless.ob(), 0), (Names{"notforfoo", "set"}));
    // A method without a method object counts as documented.
    EXPECT_EQ(object_refpage_method_is_undocumented(foo.ob(), nullptr), 0);
    EXPECT_EQ(object_refpage_method_is_undocumented(other.ob(), class_getmethod_object(doc_class(), gensym("old"))), 1);
}

TEST(RefpageMesslist, VideoLibraryFilters) {
    DocObject o(0, "");
    List list{"bang", "clear", "draw", "vor_matrix", "outputmatrix", "getattributes", "getstate", "summary",
              "exportsummary", "register", "drawraw", "rebuild_geometry", "jit"};
    EXPECT_EQ(select(list, nullptr, o.ob(), 2), (Names{"bang", "clear", "draw", "drawraw", "rebuild_geometry", "jit"}));
    // 0x20 takes bang and clear from the six names that flag 2 leaves, while 0x10 takes bang and
    // the three drawing messages. With 8 added to both, the same six are back.
    EXPECT_EQ(select(list, nullptr, o.ob(), 2 | 0x20), (Names{"draw", "drawraw", "rebuild_geometry", "jit"}));
    EXPECT_EQ(select(list, nullptr, o.ob(), 2 | 0x10), (Names{"clear", "jit"}));
    EXPECT_EQ(select(list, nullptr, o.ob(), 2 | 0x10 | 0x20 | 8),
              (Names{"bang", "clear", "draw", "drawraw", "rebuild_geometry", "jit"}));
    // Without flag 2 the matrix flags do nothing.
    EXPECT_EQ(select(list, nullptr, o.ob(), 0x30).size(), list.e.size() - 2);
}

TEST(RefpageMesslist, BadArgumentsLeaveResultUntouched) {
    List list{"bang"};
    t_linklist *l = nullptr;
    EXPECT_EQ(object_refpage_messlist(nullptr, nullptr, nullptr, 3, &l, 0), -1);
    EXPECT_EQ(object_refpage_messlist(nullptr, nullptr, list.e.data(), 0, &l, 0), -1);
    EXPECT_EQ(l, nullptr);
    // Without a place for the result the call fails too, even though the array and count are
    // valid.
    EXPECT_EQ(object_refpage_messlist(nullptr, nullptr, list.e.data(), list.count(), nullptr, 0), -1);
    t_linklist *existing = linklist_new();
    t_linklist *keep = existing;
    EXPECT_EQ(object_refpage_messlist(nullptr, nullptr, nullptr, 2, &existing, 0), -1);
    EXPECT_EQ(existing, keep);
    EXPECT_EQ(linklist_getsize(existing), 0);
    linklist_chuck(existing);
    // Nothing selected: no list is made.
    DocObject o(0, "");
    List hidden{"assist"};
    // Success does not promise a list: the call returns 0 and l stays null, so callers must allow
    // for that.
    EXPECT_EQ(object_refpage_messlist(nullptr, o.ob(), hidden.e.data(), hidden.count(), &l, 0), 0);
    EXPECT_EQ(l, nullptr);
}

std::vector<std::string> sorted(std::initializer_list<const char *> names) {
    List list(names);
    t_linklist *l = linklist_new();
    linklist_flags(l, ZAM_ITEM_DATA);
    // Starts after the header and stops before the end entry, as neither has a selector to
    // compare.
    for (size_t i = 1; i + 1 < list.e.size(); i++) linklist_append(l, &list.e[i]);
    linklist_sort(l, object_refpage_messlist_sort);
    std::vector<std::string> out = names_of(l);
    linklist_chuck(l);
    return out;
}

TEST(RefpageMesslist, DocumentedOrder) {
    // Five basic types come first in a fixed order (bang, int, float, list, anything); the other
    // names follow by character code.
    EXPECT_EQ(sorted({"set", "list", "bang", "clear", "int"}), (Names{"bang", "int", "list", "clear", "set"}));
    EXPECT_EQ(sorted({"zz", "anything", "float", "aa", "list", "int", "bang"}),
              (Names{"bang", "int", "float", "list", "anything", "aa", "zz"}));
    // Adjacent character codes, both input orders.
    EXPECT_EQ(sorted({"ab", "aa"}), (Names{"aa", "ab"}));
    EXPECT_EQ(sorted({"aa", "ab"}), (Names{"aa", "ab"}));
    // Case counts: B has code 66 and a has code 97, so B comes first.
    EXPECT_EQ(sorted({"b", "B", "a"}), (Names{"B", "a", "b"}));
    EXPECT_EQ(sorted({"set", "setx", "se"}), (Names{"se", "set", "setx"}));
    t_messlist a{gensym("same"), nullptr, {0}}, b{gensym("same"), nullptr, {0}};
    // Equal selectors give 1 in both directions, so this function is not a strict ordering of the
    // kind std::sort requires.
    EXPECT_EQ(object_refpage_messlist_sort(&a, &b), 1);
    EXPECT_EQ(object_refpage_messlist_sort(&b, &a), 1);
}

TEST(RefpageMesslist, DocumentedNames) {
    const struct {
        const char *sel, *shown;
        t_atom_long args;
    } cases[] = {
        {"input1", "(MIDI)", 0},      {"dblclick", "(mouse)", 0},         {"mousedown", "(mouse)", 0},
        {"mousedrag", "(mouse)", 0},  {"mouseup", "(mouse)", 0},          {"mousedoubleclick", "(mouse)", 0},
        {"dropfiles", "(drag)", 0},   {"acceptsdrag_unlocked", "(drag)", 0}, {"acceptsdrag_locked", "(drag)", 0},
        {"set", "set", 1},            {"input2", "input2", 1},
    };
    for (const auto &t : cases) {
        t_symbol *shown = object_refpage_mess2sym(gensym(t.sel));
        EXPECT_EQ(shown, gensym(t.shown)) << t.sel;
        // The question is put for the displayed name, not the selector: (mouse) takes no
        // arguments, while set, shown unchanged, may.
        EXPECT_EQ(object_refpage_mess_can_have_args(shown), t.args) << t.sel;
    }
    t_messlist e{gensym("set"), nullptr, {0}};
    EXPECT_EQ(object_refpage_find_by_messlistsym(&e, gensym("set")), 1);
    // The whole selector has to match; sharing the first three letters is not enough.
    EXPECT_EQ(object_refpage_find_by_messlistsym(&e, gensym("sets")), 0);
}

} // namespace
