// Method dispatch on objects: the untyped call and its 16 words, invalid
// receivers, "free", attributes as messages, decorators, the value
// protocol, the typed calls, lookup without call, large classes, old-style
// objects and object boxes, "sendbox" and the attribute dump messages.
#include "zam_test_support.h"

#include "zam/zam_attr.h"
#include "core/objects/obex_internal.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// ---- Notifications: recorded here, then handed on to the kernel. ----

namespace {
// The sender and data pointers are kept for comparison by address and are not followed, so a note
// may outlive the object it came from. The message is copied into a string.
struct Note {
    void *sender;
    std::string message;
    void *data;
};
// Held wherever g_notes is appended to, read or cleared, so a notification sent from another
// thread cannot disturb a reader.
std::mutex g_notes_lock;
std::vector<Note> g_notes;

// Returns a copy in order of arrival, so a test can go on making calls while it holds the result.
// Filtering by sender keeps notifications of other objects out of the counts that the tests check.
std::vector<Note> notes_from(void *sender) {
    std::lock_guard<std::mutex> g(g_notes_lock);
    std::vector<Note> out;
    for (auto &n : g_notes)
        if (n.sender == sender) out.push_back(n);
    return out;
}
} // namespace

// Defined with C linkage under the kernel's name, so calls bound through the dynamic linker arrive
// here first. The signature must stay identical to the kernel's, because callers are compiled
// against that one.
extern "C" t_zam_err object_notify(void *x, t_symbol *s, void *data) {
    {
        // The inner block releases the lock before the kernel's function runs. That function may
        // notify again on the same thread, and std::mutex is not recursive, so holding the lock
        // across the call would deadlock.
        std::lock_guard<std::mutex> g(g_notes_lock);
        // A std::string cannot be built from a null pointer, so a missing symbol or a symbol
        // without a name is recorded as empty text.
        g_notes.push_back(Note{x, s && s->s_name ? s->s_name : "", data});
    }
    using Fn = t_zam_err (*)(void *, t_symbol *, void *);
    // RTLD_NEXT asks for the next definition after this one in the search order; a plain lookup of
    // the name could return this function and recurse without end. The static is resolved once. If
    // there is no further definition, the call still records its note and answers 0.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "object_notify"));
    return real ? real(x, s, data) : 0;
}

// The object inside an object box, as the patcher model answers it.
namespace {
// The t_object header must stay first, because the same address is used as a t_object and as a
// Box. The box does not own inner: the test that makes the two frees both.
struct Box {
    t_object ob;
    t_object *inner;
};
} // namespace

// The cast is valid just for objects allocated with sizeof(Box), which here means those of the
// class made by box_setup. Giving another object to this function would read beyond its own
// fields.
extern "C" t_object *jbox_get_object(t_object *box) { return box ? reinterpret_cast<Box *>(box)->inner : nullptr; }

namespace {

// The untyped call passes pointer-sized words, so integers travel as pointers. W(2), for example,
// arrives as the count 2 in a method whose parameter is a long.
void *W(t_ptr_int v) { return reinterpret_cast<void *>(v); }

t_atom L(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom F(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}
// gensym gives the same symbol for the same text, which is why the tests compare symbols by
// pointer.
t_atom S(const char *s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

// ---- The test class "om_thing". ----

struct Thing {
    // The header has to be the first member, since the kernel handles a Thing through its t_object
    // address and the attributes reach their fields by byte offset from that address.
    t_object ob;
    t_atom_long value;     // the attribute "value"
    t_atom_long secret;    // the instance attribute "secret"
    t_object *decorated;   // what "decorator" answers (class "om_decorated")
    // Counts runs of the recording methods. thing_dumpout and thing_decorator leave it alone, so a
    // test that expects zero calls is not upset by a dump or by a question for the decorator.
    int calls;
    t_symbol *sel;
    void *words[16];
    // The three vectors are held by pointer because object_alloc runs no C++ constructors.
    // new_thing creates them and thing_free deletes them; a Thing made in another way would crash
    // in the first method that records.
    std::vector<t_atom> *atoms;
    std::vector<double> *doubles;
    std::vector<std::string> *dumps;
};

// Counts across all classes that use thing_free and is not reset between tests, so a test takes
// the value before it frees something and checks the difference.
int g_freed = 0;

// Releases what new_thing added and nothing else. The decorated object is left alone, because it
// belongs to the test that linked it.
void thing_free(Thing *x) {
    g_freed++;
    delete x->atoms;
    delete x->doubles;
    delete x->dumps;
}

// Sixteen separate parameters put each word in its own argument position, where a lost or swapped
// one shows. A call with fewer words leaves the rest unspecified, so tests read back just the ones
// they passed. The fixed result is what callers compare to see that this method ran.
void *thing_words(Thing *x, void *w0, void *w1, void *w2, void *w3, void *w4, void *w5, void *w6, void *w7,
                  void *w8, void *w9, void *w10, void *w11, void *w12, void *w13, void *w14, void *w15) {
    void *w[16] = {w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15};
    std::memcpy(x->words, w, sizeof w);
    x->calls++;
    return W(0x600D);
}

// assign replaces what an earlier call left, so sel and atoms describe the latest call while calls
// keeps adding up. A count of zero with null atoms gives an empty range and clears the vector.
void record(Thing *x, t_symbol *s, long argc, t_atom *argv) {
    x->calls++;
    x->sel = s;
    x->atoms->assign(argv, argv + argc);
}

void *thing_gimme(Thing *x, t_symbol *s, long argc, t_atom *argv) {
    record(x, s, argc, argv);
    return nullptr;
}

// Takes a plain long and a double instead of atoms, so what it records shows the conversion made
// by the typed call. The arguments 3 and 2.5 must arrive as exactly those values.
void *thing_pair(Thing *x, t_atom_long n, double f) {
    x->calls++;
    x->atoms->assign(1, L(n));
    x->doubles->assign(1, f);
    return nullptr;
}

// Gives two different results, 42 in the return atom and 7 as the function result, so a test can
// tell which one the caller passes on. It writes through rv unchecked and relies on the dispatcher
// not to run it without a return atom.
void *thing_back(Thing *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv) {
    record(x, s, argc, argv);
    atom_setlong(rv, 42);
    return W(7);
}

void *thing_cant(Thing *x) {
    x->calls++;
    return W(3);
}

// Joins the name and the values into one line of text: the name value with one atom of 23 becomes
// "value 23". Atoms are read as integers, which suits the long attributes used here.
void *thing_dumpout(Thing *x, t_symbol *name, long argc, t_atom *argv) {
    std::string d = name ? name->s_name : "?";
    for (long i = 0; i < argc; i++) d += " " + std::to_string(atom_getlong(argv + i));
    x->dumps->push_back(d);
    return nullptr;
}

void *thing_decorator(Thing *x, t_symbol *) { return x->decorated; }

// ---- A stand-in attribute: it answers "getname", "getmethod",
// "usercanget" and "usercanset", and reads and writes a long field of its
// object at a byte offset. ----

struct FakeAttr {
    t_object ob;
    t_symbol *name;
    size_t offset;
    int gets, sets;
};

t_class *g_fakeattr_class = nullptr;

// Follows the value protocol for memory: with a zero count or no array it allocates one atom,
// which the caller must release with sysmem_freeptr; otherwise it writes into the caller's array.
// If the allocation fails, the count is left as it was.
t_zam_err fakeattr_get(t_object *obj, FakeAttr *a, t_atom_long *ac, t_atom **av) {
    a->gets++;
    if (!*ac || !*av) {
        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!*av) return ZAM_ERR_OUT_OF_MEM;
    }
    *ac = 1;
    atom_setlong(*av, *reinterpret_cast<t_atom_long *>(reinterpret_cast<char *>(obj) + a->offset));
    return ZAM_ERR_NONE;
}

// Stores the sum of all the atoms, so the stored value proves that the whole list arrived: 30 and
// 12 give 42, whereas a setter that got just the first would leave 30. An empty list stores 0.
t_zam_err fakeattr_set(t_object *obj, FakeAttr *a, t_atom_long ac, t_atom *av) {
    a->sets++;
    t_atom_long v = 0;
    for (t_atom_long i = 0; i < ac; i++) v += atom_getlong(av + i);
    *reinterpret_cast<t_atom_long *>(reinterpret_cast<char *>(obj) + a->offset) = v;
    return ZAM_ERR_NONE;
}

void *fakeattr_getname(FakeAttr *a) { return a->name; }
// Hands out the accessors by role. The lookup tests expect exactly these two function pointers
// back when they ask for "getvalue" and "value".
void *fakeattr_getmethod(FakeAttr *a, t_symbol *which) {
    if (which == gensym("get")) return reinterpret_cast<void *>(as_method(fakeattr_get));
    if (which == gensym("set")) return reinterpret_cast<void *>(as_method(fakeattr_set));
    return nullptr;
}
void *fakeattr_yes(FakeAttr *) { return W(1); }

// Needs g_fakeattr_class, so init_classes must have made that class first. Attributes added to a
// class or an object are not freed by the tests; one that is never added has to be.
FakeAttr *fakeattr_new(const char *name, size_t offset) {
    auto *a = static_cast<FakeAttr *>(object_alloc(g_fakeattr_class));
    a->name = gensym(name);
    a->offset = offset;
    return a;
}

t_class *g_thing = nullptr;
t_class *g_noattr = nullptr;
t_class *g_decorated = nullptr;
FakeAttr *g_value_attr = nullptr;

// Returns the class unregistered, so a caller can still add methods, flags or attributes before
// class_register. The free function is thing_free, hence objects of these classes must come from
// new_thing.
t_class *make_thing_class(const char *name) {
    t_class *c = class_new(name, nullptr, as_method(thing_free), sizeof(Thing), nullptr, 0);
    class_addmethod(c, as_method(thing_words), "words", A_CANT, 0);
    class_addmethod(c, as_method(thing_gimme), "gimme", A_GIMME, 0);
    class_addmethod(c, as_method(thing_gimme), "b", A_GIMME, 0);
    class_addmethod(c, as_method(thing_gimme), "list", A_GIMME, 0);
    class_addmethod(c, as_method(thing_gimme), "anything", A_GIMME, 0);
    class_addmethod(c, as_method(thing_gimme), "m65", 65, 0);
    class_addmethod(c, as_method(thing_pair), "pair", A_LONG, A_FLOAT, 0);
    class_addmethod(c, as_method(thing_back), "back", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(thing_cant), "cant", A_CANT, 0);
    class_addmethod(c, as_method(thing_dumpout), "dumpout", A_CANT, 0);
    return c;
}

// The order matters: the attribute class is registered before fakeattr_new makes the first
// attribute from it, and each attribute is added before its class is registered. Later calls
// return at once, as registered classes last for the whole run.
void init_classes() {
    if (g_thing) return;
    ASSERT_EQ(obex_init(), 0);
    g_fakeattr_class = class_new("om_fakeattr", nullptr, nullptr, sizeof(FakeAttr), nullptr, 0);
    class_addmethod(g_fakeattr_class, as_method(fakeattr_getname), "getname", A_CANT, 0);
    class_addmethod(g_fakeattr_class, as_method(fakeattr_getmethod), "getmethod", A_CANT, 0);
    class_addmethod(g_fakeattr_class, as_method(fakeattr_yes), "usercanget", A_CANT, 0);
    class_addmethod(g_fakeattr_class, as_method(fakeattr_yes), "usercanset", A_CANT, 0);
    ASSERT_EQ(class_register(gensym("nobox"), g_fakeattr_class), 0);

    g_thing = make_thing_class("om_thing");
    g_value_attr = fakeattr_new("value", offsetof(Thing, value));
    ASSERT_EQ(class_addattr(g_thing, g_value_attr), 0);
    ASSERT_EQ(class_register(gensym("nobox"), g_thing), 0);

    g_noattr = make_thing_class("om_noattr");
    // The class still receives an attribute, and adding it must succeed. The flag alone has to
    // keep lookups from finding it, which ClassWithoutAttributesNeverResolvesThem checks.
    g_noattr->c_flags |= CLASS_FLAG_NOATTRIBUTES;
    ASSERT_EQ(class_addattr(g_noattr, fakeattr_new("value", offsetof(Thing, value))), 0);
    ASSERT_EQ(class_register(gensym("nobox"), g_noattr), 0);

    // Has no attribute "value", unlike om_thing. That gap is what lets the decorator tests see a
    // message pass from one object to the other.
    g_decorated = make_thing_class("om_decorated");
    class_addmethod(g_decorated, as_method(thing_decorator), "decorator", A_CANT, 0);
    ASSERT_EQ(class_register(gensym("nobox"), g_decorated), 0);
}

// Sets just the vectors. The tests count on calls, value and secret starting at zero, so they
// depend on object_alloc handing out cleared memory.
Thing *new_thing(t_class *c) {
    auto *x = static_cast<Thing *>(object_alloc(c));
    x->atoms = new std::vector<t_atom>;
    x->doubles = new std::vector<double>;
    x->dumps = new std::vector<std::string>;
    return x;
}

class ObjMethod : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_classes(); }
    void SetUp() override {
        {
            std::lock_guard<std::mutex> g(g_notes_lock);
            // A new object can get the address of one freed by an earlier test. Old notes under
            // that address would then count as its own, so the list is emptied before x is made.
            g_notes.clear();
        }
        // An ASSERT inside init_classes leaves just that function. If it failed before making the
        // class, this check stops the test before a null class is used.
        ASSERT_NE(g_thing, nullptr);
        x = new_thing(g_thing);
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override {
        if (x) object_free(x);
    }
    Thing *x = nullptr;
};

// ---- The untyped call. ----

TEST_F(ObjMethod, SixteenWordsReachTheMethodUnchangedAndItsResultComesBack) {
    void *w[16];
    // The words differ from each other and use the upper 32 bits, so a swap or a cut to 32 bits is
    // noticed. Word 0 is 0x11111110FFFFFFFD and word 1 is 0x11111111000000FE on a 64-bit build.
    for (int i = 0; i < 16; i++) w[i] = W(static_cast<t_ptr_int>(0x1111111100000000LL + i * 0x0101 - 3));
    void *r = object_method(x, gensym("words"), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                            w[11], w[12], w[13], w[14], w[15]);
    EXPECT_EQ(r, W(0x600D));
    EXPECT_EQ(x->calls, 1);
    for (int i = 0; i < 16; i++) EXPECT_EQ(x->words[i], w[i]) << "word " << i;
}

TEST_F(ObjMethod, UnknownSelectorReturnsZeroSilently) {
    PostCapture pc;
    EXPECT_EQ(object_method(x, gensym("om_nosuchmethod"), W(1), W(2)), nullptr);
    EXPECT_EQ(x->calls, 0);
    EXPECT_EQ(pc.count(), 0u) << pc.dump();
}

TEST_F(ObjMethod, InvalidReceiversAreRefusedWithAWarning) {
    t_object empty;
    std::memset(&empty, 0, sizeof empty);
    // Copies just the header, not the whole Thing. The call must be refused before the method
    // runs, because thing_words would write far past the end of this local variable.
    t_object nomagic = x->ob;
    nomagic.o_magic = 0;
    struct Case {
        const char *what;
        void *obj;
        t_symbol *sel;
        const char *text;
    } cases[] = {
        {"null selector", x, nullptr, "trying to call NULL method"},
        {"null object", nullptr, gensym("words"), "method words called on invalid object"},
        {"null first word", &empty, gensym("bang"), "method bang called on invalid object"},
        {"no magic word", &nomagic, gensym("words"), "method words called on invalid object"},
    };
    for (auto &c : cases) {
        PostCapture pc;
        EXPECT_EQ(object_method(c.obj, c.sel, W(1)), nullptr) << c.what;
        EXPECT_TRUE(pc.has(c.text, POST_LEVEL_WARNING)) << c.what << "\n" << pc.dump();
        EXPECT_EQ(x->calls, 0) << c.what;
        // The null selector is tested with the untyped call alone. For a typed call it is legal
        // and means that the selector comes from the atoms.
        if (c.sel) {
            PostCapture pt;
            // Starts as a long, so finding A_NOTHING afterwards proves that the refused call reset
            // the atom instead of leaving an old value in it.
            t_atom rv = L(99);
            EXPECT_EQ(object_method_typed(c.obj, c.sel, 0, nullptr, &rv), -1) << c.what;
            EXPECT_TRUE(pt.has(c.text, POST_LEVEL_WARNING)) << c.what << "\n" << pt.dump();
            EXPECT_EQ(rv.a_type, A_NOTHING) << c.what;
        }
    }
}

TEST_F(ObjMethod, FreeFreesAnyObexObject) {
    const int before = g_freed;
    EXPECT_EQ(object_method(x, gensym("free")), nullptr);
    // TearDown frees x unless it is null, so a test that frees it early has to clear the pointer.
    x = nullptr;
    EXPECT_EQ(g_freed, before + 1);

    // A class without a free function of its own is freed too (the leak
    // check of the sanitizer build sees it otherwise).
    auto *a = fakeattr_new("tmp", 0);
    EXPECT_EQ(object_method(a, gensym("free")), nullptr);

    // A method named "free" does not stand in for freeing: the object goes
    // and its class's free function runs.
    static t_class *freeish = nullptr;
    if (!freeish) {
        freeish = make_thing_class("om_freeish");
        class_addmethod(freeish, as_method(thing_cant), "free", A_CANT, 0);
        ASSERT_EQ(class_register(gensym("nobox"), freeish), 0);
    }
    Thing *y = new_thing(freeish);
    EXPECT_EQ(object_getmethod(y, gensym("free")), as_method(object_free));
    EXPECT_EQ(object_method(y, gensym("free")), nullptr);
    // Two more than at the start: x and y both went through thing_free. The attribute freed in
    // between does not count, since its class has no free function. Had the method named "free"
    // run instead, the total would be one short.
    EXPECT_EQ(g_freed, before + 2);
}

// ---- Attributes as messages. ----

TEST_F(ObjMethod, AttributeNameWithAtomsSetsItAndNotifies) {
    // Two atoms whose sum is 42 show that the count word and the array both reach the setter
    // intact.
    t_atom av[2] = {L(30), L(12)};
    object_method(x, gensym("value"), W(2), av);
    EXPECT_EQ(x->value, 42);
    auto n = notes_from(x);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].message, "attr_modified");
    EXPECT_EQ(n[0].data, g_value_attr);
}

TEST_F(ObjMethod, GetFollowedByTheNameReadsWithoutNotifying) {
    x->value = 17;
    // The zero count and null pointer ask the getter to allocate the atom, which makes this test
    // the owner of av and the one to free it.
    t_atom_long n = 0;
    t_atom *av = nullptr;
    object_method(x, gensym("getvalue"), &n, &av);
    ASSERT_EQ(n, 1);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(atom_getlong(av), 17);
    sysmem_freeptr(av);
    EXPECT_TRUE(notes_from(x).empty());
}

TEST_F(ObjMethod, InstanceAttributesAnswerLikeClassAttributes) {
    // Added to this one object and not to its class. The note must carry this attribute as its
    // data, which separates it from the class attribute "value".
    FakeAttr *secret = fakeattr_new("secret", offsetof(Thing, secret));
    ASSERT_EQ(object_addattr(x, secret), 0);
    t_atom a = L(5);
    object_method(x, gensym("secret"), W(1), &a);
    EXPECT_EQ(x->secret, 5);
    auto n = notes_from(x);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].data, secret);

    void *attr = nullptr;
    long get = 0;
    // The "get" prefix is taken off to find the attribute "secret". The result is its reader, with
    // get set to 1 to say that the message reads.
    EXPECT_EQ(object_attr_method(x, gensym("getsecret"), &attr, &get), as_method(fakeattr_get));
    EXPECT_EQ(attr, secret);
    EXPECT_EQ(get, 1);
}

TEST_F(ObjMethod, AttributeMethodLookup) {
    struct Case {
        const char *sel;
        method fn;
        long get;
        bool found;
    } cases[] = {
        {"value", as_method(fakeattr_set), 0, true},
        {"getvalue", as_method(fakeattr_get), 1, true},
        {"getnothing", nullptr, 1, false},
        {"nothing", nullptr, 0, false},
    };
    for (auto &c : cases) {
        // Both outputs start with values that no correct answer has, so a lookup that forgets to
        // write one is caught. A failed lookup must reset attr to null; get is compared just when
        // an attribute was found.
        void *attr = W(1);
        long get = 7;
        EXPECT_EQ(object_attr_method(x, gensym(c.sel), &attr, &get), c.fn) << c.sel;
        EXPECT_EQ(attr, c.found ? static_cast<void *>(g_value_attr) : nullptr) << c.sel;
        if (c.found) {
            EXPECT_EQ(get, c.get) << c.sel;
        }
        attr = W(1);
        EXPECT_EQ(class_attr_method(g_thing, gensym(c.sel), &attr, &get), c.fn) << c.sel;
        EXPECT_EQ(attr, c.found ? static_cast<void *>(g_value_attr) : nullptr) << c.sel;
    }
}

TEST_F(ObjMethod, ClassWithoutAttributesNeverResolvesThem) {
    Thing *y = new_thing(g_noattr);
    void *attr = W(1);
    long get = 1;
    EXPECT_EQ(object_attr_method(y, gensym("value"), &attr, &get), nullptr);
    EXPECT_EQ(attr, nullptr);
    EXPECT_EQ(get, 0);
    t_atom a = L(9);
    EXPECT_EQ(object_method(y, gensym("value"), W(1), &a), nullptr);
    EXPECT_EQ(y->value, 0);
    EXPECT_TRUE(notes_from(y).empty());
    object_free(y);
}

// ---- Decorators. ----

TEST_F(ObjMethod, DecoratorForwardsWhatTheClassDoesNotAnswer) {
    Thing *d = new_thing(g_decorated);
    // The link does not transfer ownership: d is freed at the end of the test and x later by
    // TearDown.
    d->decorated = &x->ob;
    void *w[16];
    for (int i = 0; i < 16; i++) w[i] = W(1000 + i);
    EXPECT_EQ(object_method(d, gensym("words_elsewhere")), nullptr); // x lacks it too
    // The decorated class has "words" itself; a selector only x answers:
    // x's attribute "value".
    t_atom a = L(8);
    // d has a value field of its own at the same offset. That it stays 0 while x holds 8 shows
    // that the setter was given x as its object, not the decorator it was sent to.
    object_method(d, gensym("value"), W(1), &a);
    EXPECT_EQ(x->value, 8);
    EXPECT_EQ(d->value, 0);
    // Its own methods run on itself.
    EXPECT_EQ(object_method(d, gensym("words"), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                            w[11], w[12], w[13], w[14], w[15]),
              W(0x600D));
    EXPECT_EQ(d->calls, 1);
    EXPECT_EQ(x->calls, 0);
    object_free(d);
}

TEST_F(ObjMethod, ReferenceForwardsAllSixteenWords) {
    t_object *ref = object_reference_new(&x->ob);
    ASSERT_NE(ref, nullptr);
    void *w[16];
    for (int i = 0; i < 16; i++) w[i] = W(0x7000 + i);
    EXPECT_EQ(object_method(ref, gensym("words"), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                            w[11], w[12], w[13], w[14], w[15]),
              W(0x600D));
    for (int i = 0; i < 16; i++) EXPECT_EQ(x->words[i], w[i]) << "word " << i;
    // x is still freed by TearDown afterwards, so freeing the reference must leave the object it
    // refers to alive.
    object_free(ref);
}

TEST_F(ObjMethod, DecoratorAnsweringNothingOrItselfEndsTheCall) {
    Thing *d = new_thing(g_decorated);
    PostCapture pc;
    d->decorated = nullptr;
    EXPECT_EQ(object_method(d, gensym("om_other")), nullptr);
    d->decorated = &d->ob;
    EXPECT_EQ(object_method(d, gensym("om_other")), nullptr);
    // Checked before the loop case below, because that one posts an error on purpose. Up to here,
    // a decorator that answers null or itself must end the call without a message.
    EXPECT_EQ(pc.count(), 0u) << pc.dump();

    // Two objects decorating each other form a loop that is cut.
    Thing *e = new_thing(g_decorated);
    d->decorated = &e->ob;
    e->decorated = &d->ob;
    EXPECT_EQ(object_method(d, gensym("om_other")), nullptr);
    EXPECT_TRUE(pc.has("method om_other: forwarding loop", POST_LEVEL_ERROR)) << pc.dump();
    object_free(e);
    object_free(d);
}

// ---- The value protocol. ----

TEST_F(ObjMethod, DefaultGetvalueofNamesTheClass) {
    t_atom_long n = 0;
    t_atom *av = nullptr;
    // The class has no method "getvalueof", so the kernel's default fills the outputs. The untyped
    // call returns null even though an atom was delivered; the count and the array carry the
    // answer.
    EXPECT_EQ(object_method(x, gensym("getvalueof"), &n, &av), nullptr);
    ASSERT_EQ(n, 1);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(atom_getsym(av), gensym("object (om_thing)"));
    sysmem_freeptr(av);

    // With the caller's array, it is filled in place.
    t_atom mine[3] = {L(1), L(2), L(3)};
    t_atom *p = mine;
    // Going in, the count is the room in the array; coming out, it is the number of atoms written.
    // It goes from 3 to 1 here, and p must still point at the local array, which must not be
    // freed.
    n = 3;
    EXPECT_EQ(object_getvalueof(x, &n, &p), 0);
    EXPECT_EQ(p, mine);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(atom_getsym(mine), gensym("object (om_thing)"));

    EXPECT_EQ(object_getvalueof_default(x, nullptr, &p), -2);
    EXPECT_EQ(object_getvalueof_default(x, &n, nullptr), -2);
    EXPECT_EQ(object_getvalueof(x, nullptr, &p), -2);
}

struct Valued {
    t_object ob;
    // One counter for each method shows which variant ran. The results 11, 12, 21 and 22 tell the
    // same story to the caller.
    int gets, sets, getexts, setexts;
    void *extra;
    t_atom_long lastcount;
};

void *valued_get(Valued *x, t_atom_long *n, t_atom **av) {
    x->gets++;
    *n = 0;
    return W(11);
}
void *valued_set(Valued *x, long n, t_atom *) {
    x->sets++;
    x->lastcount = static_cast<t_atom_long>(n);
    return W(12);
}
void *valued_getext(Valued *x, t_atom_long *, t_atom **, void *extra) {
    x->getexts++;
    x->extra = extra;
    return W(21);
}
void *valued_setext(Valued *x, long n, t_atom *, void *extra) {
    x->setexts++;
    x->extra = extra;
    x->lastcount = static_cast<t_atom_long>(n);
    return W(22);
}

TEST_F(ObjMethod, ValueProtocol) {
    static t_class *plain = nullptr, *ext = nullptr;
    if (!plain) {
        plain = class_new("om_valued", nullptr, nullptr, sizeof(Valued), nullptr, 0);
        class_addmethod(plain, as_method(valued_get), "getvalueof", A_CANT, 0);
        class_addmethod(plain, as_method(valued_set), "setvalueof", A_CANT, 0);
        class_register(gensym("nobox"), plain);
        ext = class_new("om_valued_ext", nullptr, nullptr, sizeof(Valued), nullptr, 0);
        class_addmethod(ext, as_method(valued_get), "getvalueof", A_CANT, 0);
        class_addmethod(ext, as_method(valued_set), "setvalueof", A_CANT, 0);
        class_addmethod(ext, as_method(valued_getext), "getvalueof_ext", A_CANT, 0);
        class_addmethod(ext, as_method(valued_setext), "setvalueof_ext", A_CANT, 0);
        class_register(gensym("nobox"), ext);
    }
    auto *p = static_cast<Valued *>(object_alloc(plain));
    auto *e = static_cast<Valued *>(object_alloc(ext));
    t_atom_long n = 0;
    t_atom *av = nullptr;
    t_atom two[2] = {L(1), L(2)};
    void *extra = W(0xE1);

    EXPECT_EQ(object_getvalueof(p, &n, &av), 11);
    EXPECT_EQ(object_setvalueof(p, 2, two), 12);
    EXPECT_EQ(p->lastcount, 2);
    // One get and one set have run by now, yet there is one note: reading is silent and setting
    // notifies, with no data word.
    auto notes = notes_from(p);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].message, "setvalueof");
    EXPECT_EQ(notes[0].data, nullptr);

    // Without the _ext methods, the plain ones run without the extra word.
    EXPECT_EQ(object_getvalueof_ext(p, &n, &av, extra), 11);
    EXPECT_EQ(object_setvalueof_ext(p, 2, two, extra), 12);
    EXPECT_EQ(p->gets, 2);
    EXPECT_EQ(p->sets, 2);
    // The second note comes from the set that fell back to the plain method, so the fallback
    // notifies just as a direct set does.
    EXPECT_EQ(notes_from(p).size(), 2u);

    // With them, they get the extra word.
    EXPECT_EQ(object_getvalueof_ext(e, &n, &av, extra), 21);
    EXPECT_EQ(object_setvalueof_ext(e, 1, two, extra), 22);
    EXPECT_EQ(e->getexts, 1);
    EXPECT_EQ(e->setexts, 1);
    // The plain methods of this class exist but must not run in addition to the extended ones.
    EXPECT_EQ(e->gets + e->sets, 0);
    EXPECT_EQ(e->extra, extra);
    EXPECT_EQ(e->lastcount, 1);
    notes = notes_from(e);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].message, "setvalueof");

    // Missing counts or atoms.
    EXPECT_EQ(object_setvalueof(p, 0, two), -2);
    EXPECT_EQ(object_setvalueof(p, 2, nullptr), -2);
    EXPECT_EQ(object_setvalueof_ext(e, 0, two, extra), -2);
    EXPECT_EQ(object_getvalueof_ext(e, nullptr, &av, extra), -2);
    // A refused call neither runs the method nor sends a notification, so both counts stay where
    // they were.
    EXPECT_EQ(p->sets, 2);
    EXPECT_EQ(notes_from(p).size(), 2u);
    object_free(p);
    object_free(e);
}

// ---- Typed calls. ----

TEST_F(ObjMethod, TypedCallWithoutSelectorTakesItFromTheAtoms) {
    // The leading symbol becomes the selector and is removed, which leaves two of the three atoms
    // as arguments.
    t_atom a[3] = {S("b"), L(1), L(2)};
    EXPECT_EQ(object_method_typed(x, nullptr, 3, a, nullptr), 0);
    EXPECT_EQ(x->sel, gensym("b"));
    ASSERT_EQ(x->atoms->size(), 2u);
    EXPECT_EQ(atom_getlong(&(*x->atoms)[0]), 1);
    EXPECT_EQ(atom_getlong(&(*x->atoms)[1]), 2);

    // With a number in front, the selector is "list" and nothing is removed. The symbol in the
    // middle stays an ordinary argument, although a method of that name exists.
    t_atom n[3] = {L(5), S("b"), L(2)};
    EXPECT_EQ(object_method_typed(x, nullptr, 3, n, nullptr), 0);
    EXPECT_EQ(x->sel, gensym("list"));
    ASSERT_EQ(x->atoms->size(), 3u);
    EXPECT_EQ(atom_getlong(&(*x->atoms)[0]), 5);
    EXPECT_EQ(atom_getsym(&(*x->atoms)[1]), gensym("b"));
}

TEST_F(ObjMethod, TypedCallResultsByMethodType) {
    t_atom args[2] = {L(3), F(2.5)};
    // A plain typed method gives 0 and empties the return atom. "back" passes on its own result 7
    // and its atom 42, but is refused with -1 when there is no return atom to write to. "cant" is
    // refused for typed calls and must not run.
    struct Case {
        const char *sel;
        bool with_rv;
        t_zam_err result;
        int calls;     // method runs
        short rv_type; // what the return atom holds afterwards
    } cases[] = {
        {"gimme", true, 0, 1, A_NOTHING}, {"m65", false, 0, 1, A_NOTHING},  {"pair", false, 0, 1, A_NOTHING},
        {"back", true, 7, 1, A_LONG},     {"back", false, -1, 0, A_NOTHING}, {"cant", true, -1, 0, A_NOTHING},
    };
    for (auto &c : cases) {
        x->calls = 0;
        // Filled with a symbol beforehand, so an untouched return atom cannot pass for A_NOTHING
        // or A_LONG.
        t_atom rv = S("stale");
        EXPECT_EQ(object_method_typed(x, gensym(c.sel), 2, args, c.with_rv ? &rv : nullptr), c.result) << c.sel;
        EXPECT_EQ(x->calls, c.calls) << c.sel;
        if (c.with_rv) {
            EXPECT_EQ(rv.a_type, c.rv_type) << c.sel;
            if (c.rv_type == A_LONG) {
                EXPECT_EQ(atom_getlong(&rv), 42) << c.sel;
            }
        }
    }
    // The typed method got its arguments converted.
    object_method_typed(x, gensym("pair"), 2, args, nullptr);
    EXPECT_EQ(atom_getlong(&(*x->atoms)[0]), 3);
    EXPECT_DOUBLE_EQ((*x->doubles)[0], 2.5);
}

TEST_F(ObjMethod, LongTypedCallsKeepTheCountThatFits) {
    static t_class *rest = nullptr;
    if (!rest) {
        rest = make_thing_class("om_rest");
        class_addmethod(rest, as_method(thing_gimme), "first_and_rest", A_LONG, A_GIMME, 0);
        ASSERT_EQ(class_register(gensym("nobox"), rest), 0);
    }
    Thing *y = new_thing(rest);
    std::vector<t_atom> many(40000, L(1));
    PostCapture pc;
    EXPECT_EQ(object_method_typed(y, gensym("first_and_rest"), 40000, many.data(), nullptr), 0);
    EXPECT_EQ(y->calls, 1) << pc.dump();
    // Of the 40000 atoms, 32766 arrive, one less than the largest signed 16-bit number. The
    // surplus is dropped and the call still succeeds; cutting 40000 to 16 bits would instead have
    // given the negative count -25536.
    EXPECT_EQ(y->atoms->size(), 32766u);
    object_free(y);
}

TEST_F(ObjMethod, TypedCallToUnknownSelectorReportsIt) {
    static t_class *bare = nullptr;
    if (!bare) {
        // This class has no "anything" method, unlike those from make_thing_class, so no catch-all
        // can take the selector and the error must be reported.
        bare = class_new("om_bare", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), bare);
    }
    void *y = object_alloc(bare);
    PostCapture pc;
    EXPECT_EQ(object_method_typed(y, gensym("om_what"), 0, nullptr, nullptr), -1);
    EXPECT_TRUE(pc.has("doesn't understand \"om_what\"", POST_LEVEL_ERROR)) << pc.dump();
    object_free(y);
}

TEST_F(ObjMethod, TypedfunWithoutEntryOrWithMissingAtoms) {
    t_atom rv = L(1);
    EXPECT_EQ(object_method_typedfun(x, nullptr, gensym("gimme"), 0, nullptr, &rv), -1);
    EXPECT_EQ(rv.a_type, A_NOTHING);
    // A count without atoms is no atoms.
    t_messlist *m = class_mess(g_thing, gensym("gimme"));
    ASSERT_NE(m, nullptr);
    // The count of 5 must become 0 before the method runs, because record would otherwise read
    // five atoms through a null pointer. A negative count, as in the call below, is treated the
    // same way.
    EXPECT_EQ(object_method_typedfun(x, m, gensym("gimme"), 5, nullptr, nullptr), 0);
    EXPECT_TRUE(x->atoms->empty());
    EXPECT_EQ(object_method_typed(x, gensym("gimme"), -3, nullptr, nullptr), 0);
    EXPECT_TRUE(x->atoms->empty());
}

// ---- Lookup without call. ----

TEST_F(ObjMethod, GetmethodAnswers) {
    // A miss gives method_false, a callable function, and not a null pointer. "getvalueof" counts
    // as a miss although object_method answers it, because that answer is a default and not an
    // entry of the class.
    struct Case {
        void *obj;
        const char *sel;
        method fn;
    } cases[] = {
        {x, "words", as_method(thing_words)},       {x, "value", as_method(fakeattr_set)},  {x, "getvalue", as_method(fakeattr_get)},
        {x, "om_nosuch", method_false},      {x, "free", as_method(object_free)},    {nullptr, "words", method_false},
        {x, "getvalueof", method_false},
    };
    for (auto &c : cases) EXPECT_EQ(object_getmethod(c.obj, gensym(c.sel)), c.fn) << c.sel;
    EXPECT_EQ(object_getmethod(nullptr, nullptr), method_false);

    // A decorated object's lookup does not follow the decorator.
    Thing *d = new_thing(g_decorated);
    d->decorated = &x->ob;
    EXPECT_EQ(object_getmethod(d, gensym("value")), method_false);
    object_free(d);
}

TEST_F(ObjMethod, ClassLevelLookup) {
    EXPECT_EQ(class_method(g_thing, gensym("cant")), as_method(thing_cant));
    EXPECT_EQ(class_method(g_thing, gensym("om_nosuch")), method_false);
    EXPECT_EQ(class_method(g_thing, gensym("free")), as_method(object_free));
    EXPECT_EQ(class_mess(g_thing, gensym("om_nosuch")), nullptr);
    // The two lookups differ for "free": class_fastmess reports just what the class holds and
    // finds nothing, while class_mess supplies an entry that leads to object_free.
    EXPECT_EQ(class_fastmess(g_thing, gensym("free")), nullptr);
    t_messlist *f = class_mess(g_thing, gensym("free"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_fun, as_method(object_free));
    EXPECT_EQ(class_fastmess(nullptr, gensym("cant")), nullptr);
    EXPECT_EQ(class_fastmess(g_thing, nullptr), nullptr);

    // A class record without message list answers the "nonmethod" entry.
    t_class bare;
    // A cleared record with nothing but a name has no list to search. It lives on the stack and is
    // not registered, so there is nothing to free.
    std::memset(&bare, 0, sizeof bare);
    bare.c_sym = gensym("om_listless");
    t_messlist *n = class_mess(&bare, gensym("anything"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->m_fun, method_false);
    EXPECT_EQ(class_method(&bare, gensym("anything")), method_false);
    EXPECT_EQ(method_false(nullptr), nullptr);
    EXPECT_EQ(method_true(nullptr), W(1));
}

// Each N yields a separate function whose result is N + 1. The result thus names the method that
// ran, and method 0 gives 1, which cannot be mistaken for the null of a failed call.
template <int N>
void *big_n(Thing *x) {
    x->calls++;
    return W(N + 1);
}

TEST_F(ObjMethod, LargeClassesAreSearchedThroughTheirMethodsTable) {
    static t_class *big = nullptr;
    using Fn = void *(*)(Thing *);
    // The instances are written out because a template argument must be a compile-time constant; a
    // loop over i could not name big_n<i>.
    static const Fn fns[] = {big_n<0>,  big_n<1>,  big_n<2>,  big_n<3>,  big_n<4>,  big_n<5>,  big_n<6>,
                             big_n<7>,  big_n<8>,  big_n<9>,  big_n<10>, big_n<11>, big_n<12>, big_n<13>,
                             big_n<14>, big_n<15>, big_n<16>, big_n<17>, big_n<18>, big_n<19>, big_n<20>,
                             big_n<21>, big_n<22>, big_n<23>, big_n<24>};
    if (!big) {
        big = class_new("om_big", nullptr, as_method(thing_free), sizeof(Thing), nullptr, 0);
        for (int i = 0; i < 25; i++) class_addmethod(big, as_method(fns[i]), ("m" + std::to_string(i)).c_str(), A_CANT, 0);
        ASSERT_EQ(class_register(gensym("nobox"), big), 0);
    }
    // These two checks make sure that the class is large enough to have the table. Without it, the
    // lookups below could succeed through the list and prove nothing about the table.
    ASSERT_GT(big->c_messcount, 20);
    ASSERT_NE(big->c_methods, nullptr);
    Thing *y = new_thing(big);
    for (int i = 0; i < 25; i++) {
        t_symbol *s = gensym(("m" + std::to_string(i)).c_str());
        EXPECT_EQ(object_method(y, s), W(i + 1)) << s->s_name;
        t_messlist *m = class_fastmess(big, s);
        ASSERT_NE(m, nullptr) << s->s_name;
        EXPECT_EQ(m->m_sym, s);
    }
    // The entry that class_new writes itself is found too.
    EXPECT_EQ(object_method(y, gensym("classname")), gensym("om_big"));
    // The highest method is m24, so this name is the first one past the end and must miss.
    EXPECT_EQ(object_method(y, gensym("m25")), nullptr);
    object_free(y);
}

// A long list's misses are remembered per thread: an entry added later
// (to the list alone, without a method object) is still found, and a class
// made where a freed one was is searched afresh.
TEST_F(ObjMethod, LongListAnswersFollowLaterEntriesAndNewClasses) {
    using Fn = void *(*)(Thing *);
    static const Fn fns[] = {big_n<0>,  big_n<1>,  big_n<2>,  big_n<3>,  big_n<4>,  big_n<5>,  big_n<6>,
                             big_n<7>,  big_n<8>,  big_n<9>,  big_n<10>, big_n<11>, big_n<12>, big_n<13>,
                             big_n<14>, big_n<15>, big_n<16>, big_n<17>, big_n<18>, big_n<19>, big_n<20>,
                             big_n<21>, big_n<22>, big_n<23>, big_n<24>};
    auto make = [&](const char *name, const char *last) {
        t_class *c = class_new(name, nullptr, as_method(thing_free), sizeof(Thing), nullptr, 0);
        for (int i = 0; i < 25; i++) class_addmethod(c, as_method(fns[i]), ("m" + std::to_string(i)).c_str(), A_CANT, 0);
        // The last entry goes to the list alone, with a function that none of the 25 methods
        // share, so a hit on it can be told from a hit on one of them.
        obex_class_addentry(c, as_method(big_n<99>), last, A_CANT, 0);
        // EXPECT is used because the lambda returns a value; a failing ASSERT needs a function
        // that returns void.
        EXPECT_EQ(class_register(gensym("nobox"), c), 0);
        return c;
    };
    t_symbol *late = gensym("om_late");
    t_class *c = make("om_grows", "om_own");
    EXPECT_EQ(class_fastmess(c, late), nullptr);
    // Asked twice on purpose: the first miss may be stored, and the second can then be answered
    // from the stored one.
    EXPECT_EQ(class_fastmess(c, late), nullptr);
    // The entry is added after its name has been remembered as missing. A memory that is not
    // renewed would go on answering null in the next lookup.
    ASSERT_EQ(obex_class_addentry(c, as_method(big_n<7>), "om_late", A_CANT, 0), 0);
    t_messlist *m = class_fastmess(c, late);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_fun, as_method(big_n<7>));
    EXPECT_EQ(class_fastmess(c, late), m);
    // "classname" has no method object: found in the list, again and again.
    for (int i = 0; i < 2; i++) {
        t_messlist *cn = class_fastmess(c, gensym("classname"));
        ASSERT_NE(cn, nullptr);
        EXPECT_EQ(cn->m_sym, gensym("classname"));
    }
    EXPECT_EQ(class_free(c), 0);

    // Two classes of the same shape made and freed in turn: the second
    // often takes the first one's blocks.
    t_symbol *only_second = gensym("om_second");
    t_class *first = make("om_shape_a", "om_first");
    // Leaves a remembered miss for a name that the next class does have. If that class lands at
    // the same address, the old miss must not be applied to it.
    EXPECT_EQ(class_fastmess(first, only_second), nullptr);
    EXPECT_EQ(class_fastmess(first, gensym("classname"))->m_sym, gensym("classname"));
    EXPECT_EQ(class_free(first), 0);
    t_class *second = make("om_shape_b", "om_second");
    t_messlist *found = class_fastmess(second, only_second);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_fun, as_method(big_n<99>));
    // The reverse direction: a name of the freed class must not be found in the class that follows
    // it.
    EXPECT_EQ(class_fastmess(second, gensym("om_first")), nullptr);
    EXPECT_EQ(class_free(second), 0);
}

// ---- Old-style objects and object boxes. ----

struct Old {
    // As with Thing, the header comes first. There are no C++ members that need construction, so
    // objects can be used as obj_new returns them, with calls expected to start at zero.
    t_object ob;
    int calls;
    void *words[16];
};

// Does the same as thing_words but returns a different value, so the result also shows that the
// old-style method ran.
void *old_words(Old *x, void *w0, void *w1, void *w2, void *w3, void *w4, void *w5, void *w6, void *w7, void *w8,
                void *w9, void *w10, void *w11, void *w12, void *w13, void *w14, void *w15) {
    void *w[16] = {w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15};
    std::memcpy(x->words, w, sizeof w);
    x->calls++;
    return W(0x01D);
}

int g_old_freed = 0;
void old_free(Old *) { g_old_freed++; }

t_messlist *g_old_class = nullptr;
void old_setup() {
    // c_new has to come before addmess: addmess is given no class and adds to the one that is
    // being set up.
    c_new(gensym("om_old"), as_method(old_free), sizeof(Old), 0, 0);
    addmess(as_method(old_words), "words", A_CANT, 0);
}

// An old-style object box: a class named "newobj" whose objects hold
// another object.
t_messlist *g_box_class = nullptr;
// The size must be that of Box, or jbox_get_object would read inner outside the object. The class
// gets no methods here, so "words" sent to a box has to be looked for in the inner object.
void box_setup() { c_new(gensym("newobj"), nullptr, sizeof(Box), 0, 0); }

TEST(ObjMethodOldStyle, UntypedCallsReachOldStyleMethods) {
    auto *x = static_cast<Old *>(obj_new(&g_old_class, as_method(old_setup)));
    ASSERT_NE(x, nullptr);
    void *w[16];
    for (int i = 0; i < 16; i++) w[i] = W(0x50 + i);
    EXPECT_EQ(object_method(x, gensym("words"), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                            w[11], w[12], w[13], w[14], w[15]),
              W(0x01D));
    for (int i = 0; i < 16; i++) EXPECT_EQ(x->words[i], w[i]) << "word " << i;
    EXPECT_EQ(object_method(x, gensym("om_nosuch")), nullptr);
    EXPECT_EQ(object_getmethod(x, gensym("words")), as_method(old_words));
    // Old-style objects answer an unknown name with a null pointer, where objects of registered
    // classes answer method_false. Code that calls the result without testing it would crash here.
    EXPECT_EQ(object_getmethod(x, gensym("om_nosuch")), nullptr);
    EXPECT_EQ(object_getmethod(x, gensym("free")), as_method(freeobject));

    const int before = g_old_freed;
    EXPECT_EQ(object_method(x, gensym("free")), nullptr);
    EXPECT_EQ(g_old_freed, before + 1);
}

TEST(ObjMethodOldStyle, ObjectBoxPassesWhatItLacksToItsObject) {
    auto *inner = static_cast<Old *>(obj_new(&g_old_class, as_method(old_setup)));
    auto *box = static_cast<Box *>(obj_new(&g_box_class, as_method(box_setup)));
    ASSERT_NE(box, nullptr);
    box->inner = &inner->ob;
    EXPECT_EQ(object_method(box, gensym("words"), W(1), W(2)), W(0x01D));
    EXPECT_EQ(inner->calls, 1);
    EXPECT_EQ(inner->words[1], W(2));

    // A box with no object, or with itself as its object, must end the call with null instead of
    // recursing. The inner count staying at 1 shows that neither call reached the old target.
    box->inner = nullptr;
    EXPECT_EQ(object_method(box, gensym("words")), nullptr);
    box->inner = &box->ob;
    EXPECT_EQ(object_method(box, gensym("words")), nullptr);
    EXPECT_EQ(inner->calls, 1);
    // Breaks the link to itself before the box is freed. The class has no free function, so the
    // inner object is freed separately.
    box->inner = nullptr;
    freeobject(&box->ob);
    freeobject(&inner->ob);
}

// ---- "sendbox". ----

TEST_F(ObjMethod, SendboxSendsToTheBox) {
    Thing *box = new_thing(g_thing);
    // The box is found under the name "#B" in the object's own store. Without that entry the call
    // is refused, as the object nobox shows below.
    ASSERT_EQ(object_obex_store(x, gensym("#B"), &box->ob), 0);
    t_atom a[3] = {S("gimme"), L(4), L(5)};
    // The first atom is the selector and the rest are its arguments, so the box gets "gimme" with
    // 4 and 5, and x itself runs nothing.
    EXPECT_EQ(object_sendbox(x, gensym("sendbox"), 3, a), nullptr);
    EXPECT_EQ(box->sel, gensym("gimme"));
    ASSERT_EQ(box->atoms->size(), 2u);
    EXPECT_EQ(atom_getlong(&(*box->atoms)[1]), 5);
    EXPECT_EQ(x->calls, 0);

    // A refusal is -1 as a pointer, which keeps it apart from the null that a method such as
    // thing_gimme returns after a successful call.
    void *const refused = W(-1);
    t_atom num = L(1), empty = S("");
    EXPECT_EQ(object_sendbox(x, gensym("sendbox"), 0, a), refused);
    EXPECT_EQ(object_sendbox(x, gensym("sendbox"), 1, &num), refused);
    EXPECT_EQ(object_sendbox(x, gensym("sendbox"), 1, &empty), refused);
    EXPECT_EQ(object_sendbox(x, gensym("sendbox"), 1, nullptr), refused);
    Thing *nobox = new_thing(g_thing);
    EXPECT_EQ(object_sendbox(nobox, gensym("sendbox"), 3, a), refused);
    EXPECT_EQ(box->calls, 1);
    // The entry is taken out before the box is freed, so x does not hold a dangling pointer when
    // TearDown frees it.
    object_obex_chuck(x, gensym("#B"));
    object_free(nobox);
    object_free(box);
}

// ---- Attribute dump messages. ----

TEST_F(ObjMethod, AttributeDumpSendsNameAndValueToDumpout) {
    x->value = 23;
    // The selector carries the "get" prefix, but dumpout receives the bare attribute name, hence
    // "value 23".
    object_attr_getdump(x, gensym("getvalue"), 0, nullptr);
    ASSERT_EQ(x->dumps->size(), 1u);
    EXPECT_EQ((*x->dumps)[0], "value 23");

    EXPECT_EQ(object_attr_dumpout(x, gensym("getvalue"), 0, nullptr), 0);
    ASSERT_EQ(x->dumps->size(), 2u);
    EXPECT_EQ((*x->dumps)[1], "value 23");

    // Four ways to fail: the prefix with nothing after it, a text shorter than the prefix, a name
    // without the prefix, and a prefix followed by an unknown attribute. None of them may reach
    // dumpout, so the count below stays at 2.
    const char *refused[] = {"get", "ge", "valuex", "getnothing"};
    for (const char *s : refused) EXPECT_EQ(object_attr_dumpout(x, gensym(s), 0, nullptr), -1) << s;
    EXPECT_EQ(object_attr_dumpout(x, nullptr, 0, nullptr), -1);
    EXPECT_EQ(x->dumps->size(), 2u);
}

TEST_F(ObjMethod, TypedGetMessageOfAnAttributeDumpsIt) {
    x->value = 31;
    // Unlike the untyped form, which fills the caller's count and array, the typed get message
    // returns just a status and sends the value to the object's dumpout method.
    EXPECT_EQ(object_method_typed(x, gensym("getvalue"), 0, nullptr, nullptr), 0);
    ASSERT_EQ(x->dumps->size(), 1u);
    EXPECT_EQ((*x->dumps)[0], "value 31");
    t_atom a = L(4);
    EXPECT_EQ(object_method_typed(x, gensym("value"), 1, &a, nullptr), 0);
    EXPECT_EQ(x->value, 4);
}

// ---- The same through the kernel's own attribute classes. ----

struct Real {
    t_object ob;
    t_atom_long level;
    t_atom_long hidden;
    std::vector<std::string> *dumps;
};

void *real_dumpout(Real *x, t_symbol *name, long argc, t_atom *argv) {
    std::string d = name ? name->s_name : "?";
    for (long i = 0; i < argc; i++) d += " " + std::to_string(atom_getlong(argv + i));
    x->dumps->push_back(d);
    return nullptr;
}

void real_free(Real *x) { delete x->dumps; }

TEST(ObjMethodAttributes, KernelAttributesAnswerAsMessages) {
    static t_class *c = nullptr;
    if (!c) {
        // Called here as well because this test does not use the ObjMethod fixture and may run
        // alone. When the fixture ran earlier, the repeated call must still return 0.
        ASSERT_EQ(obex_init(), 0);
        c = class_new("om_real", nullptr, as_method(real_free), sizeof(Real), nullptr, 0);
        class_addmethod(c, as_method(real_dumpout), "dumpout", A_CANT, 0);
        class_addattr(c, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, offsetof(Real, level)));
        // The flags close the attribute to the user for both reading and writing. It exists in the
        // class, but typed messages must treat its name as unknown.
        class_addattr(c, attr_offset_new("hidden", gensym("long"), ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER,
                                         nullptr, nullptr, offsetof(Real, hidden)));
        ASSERT_EQ(class_register(gensym("nobox"), c), 0);
    }
    auto *x = static_cast<Real *>(object_alloc(c));
    x->dumps = new std::vector<std::string>;
    // Fetched so that the data word of the notification can be compared with the attribute object
    // itself.
    t_object *level = static_cast<t_object *>(object_attr_get(x, gensym("level")));
    ASSERT_NE(level, nullptr);
    {
        std::lock_guard<std::mutex> g(g_notes_lock);
        // There is no fixture to do this here, and earlier notes could carry the same address as
        // x.
        g_notes.clear();
    }

    // Untyped: set with (argc, argv), read with (&argc, &argv).
    t_atom a = L(5);
    object_method(x, gensym("level"), W(1), &a);
    EXPECT_EQ(x->level, 5);
    auto n = notes_from(x);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].message, "attr_modified");
    EXPECT_EQ(n[0].data, level);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    object_method(x, gensym("getlevel"), &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 5);
    sysmem_freeptr(av);
    // Still the one note from the set: reading through the kernel's own attribute adds none.
    EXPECT_EQ(notes_from(x).size(), 1u);

    // Typed: "get" + name answers through the dumpout, the name sets.
    EXPECT_EQ(object_method_typed(x, gensym("getlevel"), 0, nullptr, nullptr), 0);
    ASSERT_EQ(x->dumps->size(), 1u);
    EXPECT_EQ((*x->dumps)[0], "level 5");
    t_atom b = L(9);
    EXPECT_EQ(object_method_typed(x, gensym("level"), 1, &b, nullptr), 0);
    EXPECT_EQ(x->level, 9);

    // An attribute the user may not touch is not a message.
    PostCapture pc;
    EXPECT_EQ(object_method_typed(x, gensym("gethidden"), 0, nullptr, nullptr), -1);
    EXPECT_EQ(object_method_typed(x, gensym("hidden"), 1, &b, nullptr), -1);
    EXPECT_TRUE(pc.has("doesn't understand \"gethidden\"", POST_LEVEL_ERROR)) << pc.dump();
    EXPECT_TRUE(pc.has("doesn't understand \"hidden\"", POST_LEVEL_ERROR)) << pc.dump();
    // b holds 9 at this point, so a set that slipped through would show here. The unchanged dump
    // count shows the same for the refused read.
    EXPECT_EQ(x->hidden, 0);
    EXPECT_EQ(x->dumps->size(), 1u);
    object_free(x);
}

} // namespace
