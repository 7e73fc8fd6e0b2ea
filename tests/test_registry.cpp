// Registration, attach and notify: reference-counted registration, taken
// names, renaming, unique names, attach and detach, notifications to the
// object itself, its clients and its box, clients that change the client
// table while being notified, several threads at once, namespace tables and
// global symbols.
#include "zam_test_support.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// gensym gives the same pointer for the same text, so the tests compare symbols by address, both
// in EXPECT_EQ and in hooks such as msg == S("go").
t_symbol *S(const char *s) { return gensym(s); }

// ---- What the test objects are told. ----

struct Note {
    // Kept as an address to compare, not to follow, so a note is still usable once its receiver
    // has been freed.
    void *receiver;
    t_symbol *name;
    // Copied out of the symbol as text, which lets count_of match on a plain string. A null
    // message is stored as the empty string.
    std::string message;
    void *sender;
    void *data;
};

// Guards both logs below. Objects are notified and freed from several threads in the threads test,
// and thing_notify and thing_free append from whichever thread calls them.
std::mutex g_lock;
std::vector<Note> g_notes;
std::vector<void *> g_freed;

// Hands back a copy made under the lock, so a caller can walk the result while further
// notifications are being logged. The notes stay in the order in which they arrived.
std::vector<Note> notes_of(void *receiver) {
    std::lock_guard<std::mutex> g(g_lock);
    std::vector<Note> out;
    for (auto &n : g_notes)
        if (n.receiver == receiver) out.push_back(n);
    return out;
}

// Takes no lock itself because notes_of does. g_lock is not recursive, so this must not be called
// by code that already holds it.
int count_of(void *receiver, const std::string &message) {
    int n = 0;
    for (auto &note : notes_of(receiver))
        if (note.message == message) ++n;
    return n;
}

// Looks for the address in the log that thing_free fills. An address may be handed out again by a
// later allocation, so an old entry could match a new object; forget_all between rounds keeps the
// answer meaningful.
bool was_freed(void *x) {
    std::lock_guard<std::mutex> g(g_lock);
    for (void *p : g_freed)
        if (p == x) return true;
    return false;
}

// Empties both logs under one lock. Tests that loop over cases call it each round, since counts
// such as "heard once" would otherwise include notes from an earlier object at the same address.
void forget_all() {
    std::lock_guard<std::mutex> g(g_lock);
    g_notes.clear();
    g_freed.clear();
}

// ---- The test classes. ----

struct Thing {
    // The header stands first, so the address of a Thing and of its ob are the same. The cast in
    // make() and the comparison of r->object with &x->ob rest on this.
    t_object ob;
    // The slot whose offset make_class passes to class_obexoffset_set. Moving it is harmless as
    // long as that offsetof still names it.
    t_hashtab *obex;
    // Hook run by thing_notify with the receiver, the message and the sender. It points to a
    // function owned by the test, which must outlive its use or be set back to null. No
    // constructor runs for a Thing and make() sets no field, so both this and counter count on
    // object_alloc handing out zeroed memory.
    std::function<void(Thing *, t_symbol *, void *)> *on_notify;
    std::atomic<int> *counter; // counts notifications without the log
};

// Records the notification first and runs the hook second. The order matters: whatever the hook
// sets off is logged after the receiver's own note, so the last note in the log can show who
// acted.
void *thing_notify(Thing *x, t_symbol *name, t_symbol *msg, void *sender, void *data) {
    // With a counter set, neither the lock nor the log is touched, so thousands of notifications
    // from several threads do not contend for g_lock or fill g_notes.
    if (x->counter) {
        x->counter->fetch_add(1);
    } else {
        std::lock_guard<std::mutex> g(g_lock);
        g_notes.push_back(Note{x, name, msg ? msg->s_name : "", sender, data});
    }
    // Runs after the lock guard's block has closed, because a hook may notify or free objects and
    // so come back to g_lock. A hook may also free x itself, so x must not be read after this
    // call.
    if (x->on_notify) (*x->on_notify)(x, msg, sender);
    return nullptr;
}

// Notes the address and does nothing else; the memory is not released here. It is the classes'
// free method, so an entry in g_freed means that object_free went through with the object rather
// than just dropping a reference.
void thing_free(Thing *x) {
    std::lock_guard<std::mutex> g(g_lock);
    g_freed.push_back(x);
}

// Declared ahead because the definitions form a ring: thing_class calls make_class, which names
// thing_newcopy, which calls make, whose default class comes from thing_class.
t_class *make_class(const char *name, bool with_newcopy);

void *thing_newcopy(Thing *x);

// The static local builds and registers the class once, on the first call; later calls return the
// same pointer. Tests that need "the same class" depend on that.
t_class *thing_class() {
    static t_class *c = make_class("rg_thing", true);
    return c;
}
// Built without "newcopy", so an object of this class cannot be copied when it is renamed while
// referenced. It also serves as the differing class in the taken-name tests.
t_class *other_class() {
    static t_class *c = make_class("rg_other", false);
    return c;
}
// A class whose global-symbol keys can clash with those of "rg_other".
t_class *short_class() {
    static t_class *c = make_class("other", false);
    return c;
}

// Sets up what the tests need from a class: thing_free to log the end of an object, thing_notify
// to log messages, and the obex offset so that instances can hold a registration record. The class
// is registered last, once its methods and offset are in place.
t_class *make_class(const char *name, bool with_newcopy) {
    t_class *c = class_new(name, nullptr, as_method(thing_free), sizeof(Thing), nullptr, 0);
    class_addmethod(c, as_method(thing_notify), "notify", A_CANT, 0);
    if (with_newcopy) class_addmethod(c, as_method(thing_newcopy), "newcopy", A_CANT, 0);
    class_obexoffset_set(c, offsetof(Thing, obex));
    class_register(S("nobox"), c);
    return c;
}

// Leaves out the class for the usual "rg_thing". The object starts unregistered, with no hook and
// no counter.
Thing *make(t_class *c = nullptr) { return static_cast<Thing *>(object_alloc(c ? c : thing_class())); }

// Ignores the source and returns a fresh Thing. That is enough for the renaming test, which checks
// that the new name holds a different object, not what the copy contains.
void *thing_newcopy(Thing *) { return make(); }

// A class of box objects (flags set by hand, not registered).
t_class *boxed_class(bool ui) {
    static t_class *plain = nullptr;
    static t_class *uic = nullptr;
    // The reference selects which of the two cached pointers is tested and filled, so the plain
    // and the UI class are each built on first use and reused afterwards.
    t_class *&c = ui ? uic : plain;
    if (!c) {
        c = class_new(ui ? "rg_boxed_ui" : "rg_boxed", nullptr, as_method(thing_free), sizeof(Thing), nullptr, 0);
        class_addmethod(c, as_method(thing_notify), "notify", A_CANT, 0);
        class_obexoffset_set(c, offsetof(Thing, obex));
        // Both variants get the box flag; the UI one gets CLASS_FLAG_UIOBJECT as well. That extra
        // flag is the single behavioural difference that BoxesHearTheNewsOfTheirObjects compares.
        c->c_flags |= CLASS_FLAG_BOX | (ui ? CLASS_FLAG_UIOBJECT : 0);
    }
    return c;
}

// Objects that cannot hold a record: a short header and no obex slot.
t_class *tiny_class() {
    // Instances are two pointers in size and the class sets no obex offset. It has no free method
    // either, so was_freed cannot tell anything about these objects.
    static t_class *c = [] {
        t_class *k = class_new("rg_tiny", nullptr, nullptr, 2 * sizeof(void *), nullptr, 0);
        k->c_tiny = 1;
        return k;
    }();
    return c;
}

// Writes an address in lower-case hexadecimal without a 0x prefix, the form in which the debug
// posts show a namespace symbol.
std::string hex(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

class Registry : public ::testing::Test {
protected:
    // The logs are shared by the whole program, so each test starts by emptying them.
    void SetUp() override { forget_all(); }
    // Turns debug posting off even when a failed ASSERT leaves a test early, so that the setting
    // does not leak into the next one.
    void TearDown() override { g_zam_debug = 0; }
};

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

TEST_F(Registry, RegisteringTwiceNeedsTwoUnregistrations) {
    Thing *x = make();
    // Success is the object itself. Repeating the call with the same name and object adds a
    // reference instead of failing, which the refcount of 2 below shows.
    EXPECT_EQ(object_register(S("nobox"), S("rg_foo"), x), x);
    EXPECT_EQ(object_register(S("nobox"), S("rg_foo"), x), x);
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_foo")), x);
    t_reg_object *r = object_findregistered_regob(S("nobox"), S("rg_foo"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->refcount, 2);
    EXPECT_EQ(object_classname(r), S("reg_object"));
    // The count is an attribute the user can neither read nor set.
    EXPECT_EQ(object_attr_getlong(r, S("refcount")), 2);
    EXPECT_EQ(object_attr_usercanget(r, S("refcount")), 0);
    EXPECT_EQ(object_attr_usercanset(r, S("refcount")), 0);
    // The record points at the object's header, and reg_object_findbyptr leads back from the
    // object to the same record.
    EXPECT_EQ(r->object, &x->ob);
    EXPECT_EQ(reg_object_findbyptr(x), r);

    t_symbol *ns = nullptr, *name = nullptr;
    EXPECT_EQ(object_findregisteredbyptr(&ns, &name, x), 0);
    EXPECT_EQ(ns, S("nobox"));
    EXPECT_EQ(name, S("rg_foo"));

    // The result tells whether the registration has ended: -1 while references remain (2 to 1
    // here), 0 when the last one goes (1 to 0). In between, the name still finds the object.
    EXPECT_EQ(object_unregister(x), -1);
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_foo")), x);
    EXPECT_EQ(object_unregister(x), 0);
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_foo")), nullptr);
    // A failed lookup also clears its outputs. ns and name still hold the values of the earlier
    // successful call, so the null checks show that they are overwritten.
    EXPECT_EQ(object_findregisteredbyptr(&ns, &name, x), -1);
    EXPECT_EQ(ns, nullptr);
    EXPECT_EQ(name, nullptr);
    EXPECT_FALSE(was_freed(x));

    // The name is free again.
    Thing *y = make();
    EXPECT_EQ(object_register(S("nobox"), S("rg_foo"), y), y);
    // y is freed while still registered with one reference; object_free ends that registration
    // itself, as the failed lookup at the end confirms.
    object_free(y);
    object_free(x);
    EXPECT_TRUE(was_freed(x));
    EXPECT_TRUE(was_freed(y));
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_foo")), nullptr);
}

TEST_F(Registry, FreeingRespectsRegistrationReferences) {
    Thing *x = make();
    object_register(S("nobox"), S("rg_freeref"), x);
    object_register(S("nobox"), S("rg_freeref"), x);
    // With two references the first object_free only gives one up: the object stays alive and can
    // still be found. The second drops the last reference and really frees it. Code holding a
    // shared object can thus call object_free without knowing of other holders.
    object_free(x);
    EXPECT_FALSE(was_freed(x));
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_freeref")), x);
    object_free(x);
    EXPECT_TRUE(was_freed(x));
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_freeref")), nullptr);
}

TEST_F(Registry, TakenNameHandsBackTheHolderOfTheSameClass) {
    struct Case {
        const char *name;
        // A function and not a class pointer, so the table can be written without building the
        // classes first.
        t_class *(*second)();
        bool handed_back;
    };
    const Case cases[] = {
        {"rg_taken_same", thing_class, true},
        {"rg_taken_other", other_class, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        forget_all();
        Thing *x = make();
        Thing *y = make(k.second());
        ASSERT_EQ(object_register(S("nobox"), S(k.name), x), x);
        // The newcomer y is freed in both cases, so a caller must carry on with the returned
        // pointer and forget the one it passed. With the same class that is x, now with two
        // references; with another class it is null and x keeps its one.
        void *got = object_register(S("nobox"), S(k.name), y);
        EXPECT_EQ(got, k.handed_back ? static_cast<void *>(x) : nullptr);
        EXPECT_TRUE(was_freed(y));
        EXPECT_EQ(object_findregistered(S("nobox"), S(k.name)), x);
        // A hand-back is one more registration reference.
        EXPECT_EQ(object_findregistered_regob(S("nobox"), S(k.name))->refcount, k.handed_back ? 2 : 1);
        // Drops however many references there are: a handed-back x has 2, so the calls answer -1
        // and then 0; otherwise the first call already answers 0. After that a single object_free
        // is enough.
        while (object_unregister(x) != 0) {
        }
        object_free(x);
        EXPECT_TRUE(was_freed(x));
    }
}

TEST_F(Registry, SecondNamespaceIsRefused) {
    PostCapture posts;
    Thing *x = make();
    ASSERT_EQ(object_register(S("nobox"), S("rg_ns_a"), x), x);
    // An object lives in one namespace at a time. The refusal returns null but leaves x alive
    // under its first name, unlike a clash of names, where the object passed in is freed.
    EXPECT_EQ(object_register(S("box"), S("rg_ns_b"), x), nullptr);
    EXPECT_TRUE(posts.has("object_register: object already registered in nobox, cannot reregister in box", 1))
        << posts.dump();
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_ns_a")), x);
    EXPECT_EQ(object_findregistered(S("box"), S("rg_ns_b")), nullptr);
    object_free(x);
    EXPECT_TRUE(was_freed(x));
}

TEST_F(Registry, DefaultsEmptyNameAndRenaming) {
    // No namespace is "nobox"; no name is a unique name.
    Thing *x = make();
    ASSERT_EQ(object_register(nullptr, nullptr, x), x);
    t_symbol *ns = nullptr, *name = nullptr;
    ASSERT_EQ(object_findregisteredbyptr(&ns, &name, x), 0);
    EXPECT_EQ(ns, S("nobox"));
    EXPECT_EQ(symbol_is_unique(name), 1) << name->s_name;
    EXPECT_EQ(object_findregistered(S("nobox"), name), x);

    // The empty symbol unregisters.
    EXPECT_EQ(object_register(S("nobox"), S(""), x), x);
    EXPECT_EQ(object_findregistered(S("nobox"), name), nullptr);
    EXPECT_EQ(object_findregisteredbyptr(nullptr, &name, x), -1);

    // A new name in the same namespace moves a single registration.
    ASSERT_EQ(object_register(S("nobox"), S("rg_old"), x), x);
    // Works on the same object because it holds just one reference; nobody else relies on the old
    // name. With two references a copy is registered instead, as the next test shows.
    EXPECT_EQ(object_register(S("nobox"), S("rg_new"), x), x);
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_old")), nullptr);
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_new")), x);
    object_free(x);
    EXPECT_TRUE(was_freed(x));
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_new")), nullptr);
}

TEST_F(Registry, RenamingWhileReferencedRegistersACopy) {
    Thing *x = make();
    object_register(S("nobox"), S("rg_keep"), x);
    object_register(S("nobox"), S("rg_keep"), x);
    // The second reference may belong to someone who counts on "rg_keep", so x stays there and a
    // copy made through "newcopy" takes the new name. One of the two references to x is given up
    // for it: 2 becomes 1, which is why a single object_free(x) below frees it.
    auto *copy = static_cast<Thing *>(object_register(S("nobox"), S("rg_copyname"), x));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, x);
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_keep")), x);
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_copyname")), copy);
    object_free(copy);
    EXPECT_TRUE(was_freed(copy));
    object_free(x);
    EXPECT_TRUE(was_freed(x));
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_keep")), nullptr);

    // Without a "newcopy" method nothing is registered, and the old
    // registration keeps both its references.
    forget_all();
    Thing *o = make(other_class());
    object_register(S("nobox"), S("rg_keep2"), o);
    object_register(S("nobox"), S("rg_keep2"), o);
    // The copy cannot be made, so null comes back. The reference must not be given up before the
    // copy is known to exist, hence the check that the count is still 2.
    EXPECT_EQ(object_register(S("nobox"), S("rg_copyname2"), o), nullptr);
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_copyname2")), nullptr);
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_keep2")), o);
    EXPECT_EQ(object_findregistered_regob(S("nobox"), S("rg_keep2"))->refcount, 2);
    // A new name held by another class refuses the move the same way.
    Thing *holder = make();
    ASSERT_EQ(object_register(S("nobox"), S("rg_held_by_thing"), holder), holder);
    // The holder is an "rg_thing" and o an "rg_other", so nothing can be handed back. o survives,
    // with both references to its old name, because others still use it.
    EXPECT_EQ(object_register(S("nobox"), S("rg_held_by_thing"), o), nullptr);
    EXPECT_FALSE(was_freed(o));
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_keep2")), o);
    EXPECT_EQ(object_findregistered_regob(S("nobox"), S("rg_keep2"))->refcount, 2);
    object_free(holder);

    // The count was left at 2, so the first call takes it to 1 and the second frees the object.
    // Had a refused rename cost a reference, o would already be gone after the first.
    object_free(o);
    EXPECT_FALSE(was_freed(o));
    object_free(o);
    EXPECT_TRUE(was_freed(o));
}

TEST_F(Registry, ObjectWithoutRecordIsNotRegistered) {
    void *x = object_alloc(tiny_class());
    ASSERT_NE(x, nullptr);
    // This message goes to standard output and not through post, so PostCapture would not do here.
    // The capture is closed right after the call to hold as little else as possible.
    testing::internal::CaptureStdout();
    void *got = object_register(S("nobox"), S("rg_tiny1"), x);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, nullptr);
    EXPECT_NE(out.find("trying to register object, but no obex pointer\n"), std::string::npos) << out;
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_tiny1")), nullptr);
    // The refusal does not free the object, so the test still owns it.
    object_free(x);
}

TEST_F(Registry, RegisterUniqueCountsFromTheBaseName) {
    struct Case {
        // Names to occupy beforehand, in this order; unused places are null and are skipped.
        const char *taken[3];
        const char *asked;
        const char *expected;
    };
    // The suffix is taken off before counting, so a clash does not pile up suffixes. With
    // "rgu_foo[1]" and "rgu_foo[2]" taken, asking for "rgu_foo[2]" gives "rgu_foo[3]", not
    // "rgu_foo[2][1]". With "rgu_bar" and "rgu_bar[1]" taken, "rgu_bar" gives "rgu_bar[2]". A free
    // name is used as it is.
    const Case cases[] = {
        {{"rgu_a", nullptr, nullptr}, "rgu_b", "rgu_b"},
        {{"rgu_foo[2]", "rgu_foo[1]", nullptr}, "rgu_foo[2]", "rgu_foo[3]"},
        {{"rgu_bar", "rgu_bar[1]", nullptr}, "rgu_bar", "rgu_bar[2]"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.asked);
        std::vector<Thing *> holders;
        for (const char *t : k.taken) {
            if (!t) continue;
            holders.push_back(make());
            ASSERT_EQ(object_register(S("nobox"), S(t), holders.back()), holders.back());
        }
        Thing *x = make();
        // The result is the symbol actually used, not the object as with object_register. The
        // caller needs it because it may differ from the name asked for.
        EXPECT_EQ(object_register_unique(S("nobox"), S(k.asked), x), S(k.expected));
        EXPECT_EQ(object_findregistered(S("nobox"), S(k.expected)), x);
        object_free(x);
        for (Thing *h : holders) object_free(h);
    }

    // Null arguments, and a registration that is refused.
    Thing *x = make();
    EXPECT_EQ(object_register_unique(nullptr, S("rgu_n"), x), nullptr);
    EXPECT_EQ(object_register_unique(S("nobox"), nullptr, x), nullptr);
    EXPECT_EQ(object_register_unique(S("nobox"), S("rgu_n"), nullptr), nullptr);
    ASSERT_EQ(object_register(S("nobox"), S("rgu_in_nobox"), x), x);
    {
        PostCapture posts;
        // x is already in "nobox", so another namespace is refused and the answer is null. The
        // capture keeps the resulting error post out of the test output.
        EXPECT_EQ(object_register_unique(S("rg_elsewhere"), S("rgu_n"), x), nullptr);
    }
    object_free(x);
}

TEST_F(Registry, UniqueNames) {
    struct Case {
        const char *text;
        t_atom_long unique;
    };
    // A unique name is a lower-case u and exactly nine digits. Eight or ten digits fail, as do a
    // capital U, a letter among the digits and a minus sign in place of one.
    const Case cases[] = {
        {"u123456789", 1}, {"u000000001", 1}, {"u12345678", 0},  {"u1234567890", 0}, {"x123456789", 0},
        {"u12345678a", 0}, {"U123456789", 0}, {"u", 0},          {"", 0},            {"u-12345678", 0},
    };
    for (const Case &k : cases) EXPECT_EQ(symbol_is_unique(S(k.text)), k.unique) << k.text;
    EXPECT_EQ(symbol_is_unique(nullptr), 0);

    t_symbol *a = symbol_unique();
    t_symbol *b = symbol_unique();
    EXPECT_EQ(symbol_is_unique(a), 1) << a->s_name;
    EXPECT_EQ(symbol_is_unique(b), 1) << b->s_name;
    EXPECT_NE(a, b);
    // The last six digits count up.
    EXPECT_EQ(std::stol(b->s_name + 4), std::stol(a->s_name + 4) + 1);
}

TEST_F(Registry, BadInputAnswersWithoutCrashing) {
    Thing *x = make();
    // A zeroed header, so it has the shape of an object without being one. Calls given its address
    // must recognise that from the header and refuse.
    t_object fake = {};
    t_symbol *ns = S("nobox"), *name = S("untouched");
    EXPECT_EQ(object_register(S("nobox"), S("rg_bad"), nullptr), nullptr);
    EXPECT_EQ(object_register(S("nobox"), S("rg_bad"), &fake), nullptr);
    EXPECT_EQ(object_register(S(""), S("rg_bad"), x), nullptr);
    // For unregistering, 0 means that no registration is left, so null, an unregistered object and
    // a repeated call all answer 0. Loops that wait for 0 therefore end.
    EXPECT_EQ(object_unregister(nullptr), 0);
    EXPECT_EQ(object_unregister(x), 0);
    EXPECT_EQ(object_unregister(x), 0);
    EXPECT_EQ(object_findregistered(S("nobox"), S("")), nullptr);
    EXPECT_EQ(object_findregistered(S("nobox"), nullptr), nullptr);
    // A lookup does not replace a null namespace by "nobox" the way object_register does; it just
    // finds nothing.
    EXPECT_EQ(object_findregistered(nullptr, S("rg_bad")), nullptr);
    EXPECT_EQ(object_findregistered(S("rg_nowhere"), S("rg_bad")), nullptr);
    EXPECT_EQ(object_findregistered_regob(S("nobox"), S("rg_bad")), nullptr);
    EXPECT_EQ(object_findregisteredbyptr(&ns, nullptr, x), -1);
    EXPECT_EQ(object_findregisteredbyptr(&ns, &name, nullptr), -1);
    EXPECT_EQ(reg_object_findbyptr(nullptr), nullptr);
    EXPECT_EQ(reg_object_findbyptr(x), nullptr);
    EXPECT_EQ(reg_object_symcompare(nullptr, S("a")), 0);
    EXPECT_EQ(reg_object_obcompare(nullptr, x), 0);
    EXPECT_EQ(object_attach(S("nobox"), S("rg_bad"), x), nullptr);
    EXPECT_EQ(object_detach(S("nobox"), S("rg_bad"), x), -1);
    EXPECT_EQ(object_notify(nullptr, S("hello"), nullptr), -1);
    EXPECT_EQ(object_notify(&fake, S("hello"), nullptr), -1);
    // A valid object that is not registered has nobody to tell, which counts as success. Only null
    // and the fake object above give -1.
    EXPECT_EQ(object_notify(x, S("hello"), nullptr), 0);
    EXPECT_EQ(reg_object_namespace_lookup(S("rg_never_used")), nullptr);
    EXPECT_EQ(reg_object_namespace_chuck(S("rg_never_used")), -1);
    EXPECT_EQ(reg_object_namespace_delete(S("rg_never_used")), -1);
    EXPECT_EQ(object_attach_byptr_register(x, nullptr, S("nobox")), -1);

    // From here on the name exists, so the failures below come from the client argument and not
    // from a lookup that finds nothing.
    ASSERT_EQ(object_register(S("nobox"), S("rg_bad"), x), x);
    EXPECT_EQ(object_attach(S("nobox"), S("rg_bad"), nullptr), nullptr);
    EXPECT_EQ(object_attach(S("nobox"), S("rg_bad"), &fake), nullptr);
    EXPECT_EQ(object_attach_byptr(nullptr, x), -1);
    EXPECT_EQ(object_detach(S("nobox"), S("rg_bad"), nullptr), -1);
    object_free(x);
    EXPECT_TRUE(was_freed(x));
}

TEST_F(Registry, DebugPosts) {
    Thing *x = make();
    PostCapture posts;
    // Switched on only after the object is made, and off again before the checks, so that the
    // captured posts come from the calls in between.
    g_zam_debug = 1;
    object_register(S("nobox"), S("rg_dbg"), x);
    object_unregister(x);
    object_register(S("nobox"), nullptr, x);
    t_symbol *name = nullptr;
    // The generated name has to be fetched while x is still registered; after the next line the
    // lookup would give null. It is needed to build the expected "slating unique sym" text.
    object_findregisteredbyptr(nullptr, &name, x);
    object_unregister(x);
    g_zam_debug = 0;
    const std::string ns = hex(S("nobox"));
    EXPECT_TRUE(posts.has("registering: rg_dbg in " + ns)) << posts.dump();
    EXPECT_TRUE(posts.has("unregistering: rg_dbg in " + ns + ". ref count now 0")) << posts.dump();
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(posts.has(std::string("object_unregister: slating unique sym ") + name->s_name + " for reuse"))
        << posts.dump();
    object_free(x);
}

// ---------------------------------------------------------------------------
// Attach, detach and notify
// ---------------------------------------------------------------------------

TEST_F(Registry, ClientsReceiveNotificationsWithTheirArguments) {
    Thing *x = make();
    Thing *c = make();
    Thing *d = make();
    ASSERT_EQ(object_register(S("nobox"), S("rg_src"), x), x);
    // Attaching by name returns the object found, whereas attaching by pointer returns 0 or -1.
    // The by-pointer calls take the client first and the registered object second.
    EXPECT_EQ(object_attach(S("nobox"), S("rg_src"), c), x);
    EXPECT_EQ(object_attach(S("nobox"), S("rg_src"), c), x); // once only
    EXPECT_EQ(object_attach_byptr(d, x), 0);
    EXPECT_TRUE(object_obex_flags_get(x) & OBEX_FLAG_HAS_CLIENTS);

    // Only its address matters: clients should get the very pointer given to object_notify.
    int data = 0;
    EXPECT_EQ(object_notify(x, S("hello"), &data), 0);
    for (Thing *client : {c, d}) {
        auto got = notes_of(client);
        ASSERT_EQ(got.size(), 1u);
        // Clients get the name under which the sender is registered as well as the sender itself,
        // so one client can tell several sources apart.
        EXPECT_EQ(got[0].name, S("rg_src"));
        EXPECT_EQ(got[0].message, "hello");
        EXPECT_EQ(got[0].sender, x);
        EXPECT_EQ(got[0].data, &data);
    }
    EXPECT_TRUE(notes_of(x).empty()); // not attached to itself

    EXPECT_EQ(object_detach(S("nobox"), S("rg_src"), c), 0);
    EXPECT_EQ(object_detach_byptr(d, x), 0);
    // The flag follows the client table: it is set while there are clients and goes off when the
    // last one, d, is detached.
    EXPECT_FALSE(object_obex_flags_get(x) & OBEX_FLAG_HAS_CLIENTS);
    forget_all();
    object_notify(x, S("again"), nullptr);
    EXPECT_TRUE(notes_of(c).empty());
    EXPECT_TRUE(notes_of(d).empty());
    object_free(c);
    object_free(d);
    object_free(x);
}

TEST_F(Registry, EveryClientHearsOnceHoweverManyThereAre) {
    // Around the number of clients a notification copies without
    // allocating, and well past it.
    for (size_t n : {0u, 1u, 31u, 32u, 33u, 64u, 200u}) {
        Thing *x = make();
        ASSERT_EQ(object_register(S("nobox"), S("rg_many"), x), x);
        std::vector<Thing *> clients;
        for (size_t i = 0; i < n; ++i) {
            clients.push_back(make());
            ASSERT_EQ(object_attach_byptr(clients.back(), x), 0);
        }
        object_notify(x, S("hello"), nullptr);
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(notes_of(clients[i]).size(), 1u) << n << " clients, #" << i;
        for (Thing *c : clients) {
            // Detaching comes before freeing, so no client is left in x's table when x itself is
            // freed below.
            object_detach_byptr(c, x);
            object_free(c);
        }
        object_free(x);
        forget_all();
    }
}

TEST_F(Registry, AnObjectAttachedToItselfHearsItsOwnNews) {
    Thing *x = make();
    ASSERT_EQ(object_register(S("nobox"), S("rg_self"), x), x);
    EXPECT_EQ(object_attach(S("nobox"), S("rg_self"), x), x);
    // Attaching an object to itself is marked by a flag of its own, separate from
    // OBEX_FLAG_HAS_CLIENTS, and detaching must clear it again.
    EXPECT_TRUE(object_obex_flags_get(x) & OBEX_FLAG_AUTOSTIMULATE);
    object_notify(x, S("mine"), nullptr);
    auto got = notes_of(x);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, S("rg_self"));
    EXPECT_EQ(got[0].sender, x);
    EXPECT_EQ(object_detach(S("nobox"), S("rg_self"), x), 0);
    EXPECT_FALSE(object_obex_flags_get(x) & OBEX_FLAG_AUTOSTIMULATE);
    forget_all();
    object_notify(x, S("mine"), nullptr);
    EXPECT_TRUE(notes_of(x).empty());
    object_free(x);
}

TEST_F(Registry, AttachByPointerNeedsARegistration) {
    PostCapture posts;
    Thing *x = make();
    Thing *c = make(other_class());
    // Clients are kept with the registration, so an unregistered x has nowhere to put c. The post
    // names the classes of both objects, which is why c is of another class here.
    EXPECT_EQ(object_attach_byptr(c, x), -1);
    EXPECT_TRUE(posts.has("object_attach_byptr: rg_thing is not registered. trying to attach rg_other", 1))
        << posts.dump();
    EXPECT_EQ(object_detach_byptr(c, x), -1);

    // attach_byptr_register registers under a unique name first.
    EXPECT_EQ(object_attach_byptr_register(c, x, S("rg_space")), 0);
    t_symbol *ns = nullptr, *name = nullptr;
    ASSERT_EQ(object_findregisteredbyptr(&ns, &name, x), 0);
    EXPECT_EQ(ns, S("rg_space"));
    EXPECT_EQ(symbol_is_unique(name), 1);
    object_notify(x, S("ping"), nullptr);
    EXPECT_EQ(count_of(c, "ping"), 1);
    // Already registered: only attaches.
    Thing *d = make();
    // The namespace argument counts only when a registration has to be made. x stays in "rg_space"
    // although "nobox" is passed.
    EXPECT_EQ(object_attach_byptr_register(d, x, S("nobox")), 0);
    EXPECT_EQ(object_findregisteredbyptr(&ns, &name, x), 0);
    EXPECT_EQ(ns, S("rg_space"));
    object_notify(x, S("ping"), nullptr);
    EXPECT_EQ(count_of(d, "ping"), 1);
    // x goes first, while c and d are still attached, so its "free" message reaches live objects.
    object_free(x);
    object_free(c);
    object_free(d);
}

TEST_F(Registry, ClientsAreToldFreeOnceWhenTheRegistrationEnds) {
    Thing *x = make();
    Thing *c = make();
    object_register(S("nobox"), S("rg_dies"), x);
    object_register(S("nobox"), S("rg_dies"), x);
    object_attach(S("nobox"), S("rg_dies"), c);
    // x is attached to itself as well, so the test can follow what the object hears beside what
    // its client hears.
    object_attach(S("nobox"), S("rg_dies"), x);

    // The count falls from 2 to 1 and the registration lives on, so clients must not be told yet.
    // "free" means the end of the registration, not the loss of one reference.
    EXPECT_EQ(object_unregister(x), -1);
    EXPECT_EQ(count_of(c, "free"), 0);
    EXPECT_EQ(object_unregister(x), 0);
    EXPECT_EQ(count_of(c, "free"), 1);
    EXPECT_EQ(count_of(x, "free"), 1);
    auto got = notes_of(c);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, S("rg_dies"));
    EXPECT_EQ(got[0].sender, x);
    EXPECT_EQ(got[0].data, nullptr);

    // Freed later, an object attached to itself hears "free" once more.
    object_free(x);
    EXPECT_EQ(count_of(x, "free"), 2);
    // The client's attachment ended with the registration, so freeing x later does not tell it a
    // second time.
    EXPECT_EQ(count_of(c, "free"), 1);
    object_free(c);
}

TEST_F(Registry, ANamespaceDeletedTellsTheClients) {
    Thing *x = make();
    Thing *c = make();
    // A namespace of its own, because deleting "nobox" would take away the registrations of
    // everything else that uses it.
    ASSERT_EQ(object_register(S("rg_ns_del"), S("a"), x), x);
    object_attach(S("rg_ns_del"), S("a"), c);
    ASSERT_NE(reg_object_namespace_lookup(S("rg_ns_del")), nullptr);
    // Removes the table and ends the registrations in it: the client hears "free" just as it would
    // after object_unregister.
    EXPECT_EQ(reg_object_namespace_delete(S("rg_ns_del")), 0);
    EXPECT_EQ(reg_object_namespace_lookup(S("rg_ns_del")), nullptr);
    EXPECT_EQ(count_of(c, "free"), 1);
    EXPECT_EQ(object_findregistered(S("rg_ns_del"), S("a")), nullptr);
    // The object itself is not freed, and later goes without trouble.
    EXPECT_FALSE(was_freed(x));
    object_free(x);
    EXPECT_TRUE(was_freed(x));

    Thing *y = make();
    ASSERT_EQ(object_register(S("rg_ns_chuck"), S("a"), y), y);
    EXPECT_EQ(reg_object_namespace_chuck(S("rg_ns_chuck")), 0);
    EXPECT_EQ(reg_object_namespace_lookup(S("rg_ns_chuck")), nullptr);
    EXPECT_EQ(object_findregistered(S("rg_ns_chuck"), S("a")), nullptr);
    object_free(y);
    EXPECT_TRUE(was_freed(y));
    object_free(c);
}

TEST_F(Registry, NamespaceTablesAreSizedByNamespace) {
    struct Case {
        const char *ns;
        t_atom_long slots;
    };
    const Case cases[] = {{"box", 1999}, {"nobox", 1999}, {"vortel", 1999}, {"rg_small_ns", 59}};
    for (const Case &k : cases) {
        // The lookup finds nothing, but it makes the namespace's table come into being, which
        // reg_object_namespace_lookup alone does not do. Without it the pointer could be null.
        object_findregistered(S(k.ns), S("rg_nothing"));
        t_hashtab *t = reg_object_namespace_lookup(S(k.ns));
        ASSERT_NE(t, nullptr) << k.ns;
        // The three namespaces listed first get large tables; another one, such as "rg_small_ns",
        // gets 59 slots.
        EXPECT_EQ(t->slotcount, k.slots) << k.ns;
    }
}

TEST_F(Registry, BoxesHearTheNewsOfTheirObjects) {
    struct Case {
        bool ui;
        int expected;
    };
    for (const Case &k : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(k.ui ? "ui" : "plain");
        forget_all();
        Thing *box = make();
        Thing *watcher = make();
        auto *inner = static_cast<Thing *>(object_alloc(boxed_class(k.ui)));
        // The box is stored in the object's record under "#B", and this is the way from the inner
        // object to its box. The inner object is not registered and has no clients of its own.
        ASSERT_EQ(object_obex_store(inner, S("#B"), &box->ob), 0);
        object_attach_byptr_register(watcher, box, S("nobox"));
        // The watcher is attached to the box, so it can hear this only if the message is passed
        // on. For the plain class it is, with the box as sender in place of inner; for a UI object
        // it is not.
        object_notify(inner, S("changed"), inner);
        EXPECT_EQ(count_of(watcher, "changed"), k.expected);
        if (k.expected) {
            EXPECT_EQ(notes_of(watcher)[0].sender, box);
        }
        object_free(inner);
        object_free(watcher);
        object_free(box);
    }
}

// ---------------------------------------------------------------------------
// Clients that change the client table while they are notified
// ---------------------------------------------------------------------------

TEST_F(Registry, ClientsMayDetachDuringNotification) {
    Thing *x = make();
    ASSERT_EQ(object_register(S("nobox"), S("rg_reent"), x), x);
    Thing *self_detacher = make();
    Thing *killer = make();
    Thing *victim = make();
    Thing *plain = make();
    // The hooks are locals whose addresses the clients keep, so they are cleared below before x is
    // freed. Freeing x sends "free" to the remaining clients, and that would run them again.
    std::function<void(Thing *, t_symbol *, void *)> detach_self = [](Thing *me, t_symbol *, void *) {
        object_detach(S("nobox"), S("rg_reent"), me);
    };
    std::function<void(Thing *, t_symbol *, void *)> detach_victim = [&](Thing *, t_symbol *, void *) {
        object_detach(S("nobox"), S("rg_reent"), victim);
    };
    self_detacher->on_notify = &detach_self;
    killer->on_notify = &detach_victim;
    for (Thing *c : {self_detacher, killer, victim, plain}) object_attach(S("nobox"), S("rg_reent"), c);

    object_notify(x, S("first"), nullptr);
    EXPECT_EQ(count_of(self_detacher, "first"), 1);
    EXPECT_EQ(count_of(killer, "first"), 1);
    EXPECT_EQ(count_of(plain, "first"), 1);
    // The order in which clients are told is not promised, so the victim may come before or after
    // the killer. Both 0 and 1 are right; the second notification has exact counts because the
    // detaching is over by then.
    EXPECT_LE(count_of(victim, "first"), 1); // heard it only when its turn came first

    object_notify(x, S("second"), nullptr);
    EXPECT_EQ(count_of(self_detacher, "second"), 0);
    EXPECT_EQ(count_of(victim, "second"), 0);
    EXPECT_EQ(count_of(killer, "second"), 1);
    EXPECT_EQ(count_of(plain, "second"), 1);

    self_detacher->on_notify = nullptr;
    killer->on_notify = nullptr;
    object_free(x);
    for (Thing *c : {self_detacher, killer, victim, plain}) object_free(c);
}

// A client that detaches the others while it hears a notification: none of
// them hears it after that, whichever turn the detaching client has.
TEST_F(Registry, ClientsDetachedByAnEarlierClientMissTheNotification) {
    Thing *x = make();
    ASSERT_EQ(object_register(S("nobox"), S("rg_detach_rest"), x), x);
    std::vector<Thing *> clients;
    for (int i = 0; i < 5; ++i) clients.push_back(make());
    std::function<void(Thing *, t_symbol *, void *)> detach_rest = [&](Thing *me, t_symbol *, void *) {
        for (Thing *c : clients)
            if (c != me) object_detach(S("nobox"), S("rg_detach_rest"), c);
    };
    // Each client takes the detaching role once, so the outcome is tested for every place in the
    // order without knowing that order.
    for (Thing *detacher : clients) {
        SCOPED_TRACE(hex(detacher));
        for (Thing *c : clients) object_attach(S("nobox"), S("rg_detach_rest"), c);
        detacher->on_notify = &detach_rest;
        forget_all();
        object_notify(x, S("news"), nullptr);
        detacher->on_notify = nullptr;
        std::vector<void *> heard;
        {
            std::lock_guard<std::mutex> g(g_lock);
            for (auto &n : g_notes) heard.push_back(n.receiver);
        }
        ASSERT_FALSE(heard.empty());
        // Holds because thing_notify logs before it runs the hook. If the detacher is third of
        // five, the log holds two earlier receivers and then the detacher, and the other two are
        // missing. A client told after being detached would appear behind it.
        EXPECT_EQ(heard.back(), detacher);
        EXPECT_EQ(std::count(heard.begin(), heard.end(), detacher), 1);
        // The others were detached by the hook, so this empties the table and the next round
        // starts from the same state.
        object_detach(S("nobox"), S("rg_detach_rest"), detacher);
    }
    object_free(x);
    for (Thing *c : clients) object_free(c);
}

// Each notification reaches the clients attached at that moment under the
// object's registration at that moment, whatever the registry did since the
// previous one (a notification may reuse what it found the time before).
TEST_F(Registry, NotificationsFollowTheRegistryBetweenThem) {
    struct Case {
        const char *what;
        // Changes the registry after the first notification; answers the
        // client expected to hear the second (null: none).
        std::function<Thing *(Thing *x, Thing *first)> change;
        const char *name; // the name the second is sent under
    };
    const char *ns = "rg_memo";
    // Holds each object made during a case, including x and clients that should stay silent, so
    // the check below can also catch a message sent to the wrong one.
    std::vector<Thing *> made;
    auto fresh = [&] {
        made.push_back(make());
        return made.back();
    };
    const Case cases[] = {
        {"another client replaces the first",
         [&](Thing *x, Thing *first) {
             // One client goes and another comes, so the table has the same size at both
             // notifications. A remembered client list checked by size alone would still reach the
             // first client.
             object_detach_byptr(first, x);
             Thing *c = fresh();
             object_attach_byptr(c, x);
             return c;
         },
         "rg_memo_a"},
        {"renamed, a client of the new name",
         [&](Thing *x, Thing *) {
             // x holds a single reference and is therefore moved, not copied. The client of the
             // old name does not follow: only c is expected to hear the next message, under the
             // new name.
             EXPECT_EQ(object_register(S(ns), S("rg_memo_b"), x), x);
             Thing *c = fresh();
             object_attach(S(ns), S("rg_memo_b"), c);
             return c;
         },
         "rg_memo_b"},
        {"unregistered",
         [&](Thing *x, Thing *) {
             // With the registration gone no client may hear the second message. The name in this
             // row is empty because it is not compared when nobody hears.
             object_unregister(x);
             return static_cast<Thing *>(nullptr);
         },
         ""},
        {"its namespace dropped",
         [&](Thing *, Thing *) {
             reg_object_namespace_chuck(S(ns));
             return static_cast<Thing *>(nullptr);
         },
         ""},
        {"another object registered and notified between",
         [&](Thing *, Thing *first) {
             // Notifying y in between replaces anything remembered about x by facts about another
             // object in the same namespace. x must still reach its own client afterwards.
             Thing *y = fresh();
             object_register(S(ns), S("rg_memo_other"), y);
             object_attach_byptr(fresh(), y);
             object_notify(y, S("between"), nullptr);
             object_unregister(y);
             return first;
         },
         "rg_memo_a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        forget_all();
        Thing *x = fresh();
        Thing *first = fresh();
        ASSERT_EQ(object_register(S(ns), S("rg_memo_a"), x), x);
        ASSERT_EQ(object_attach_byptr(first, x), 0);
        object_notify(x, S("one"), nullptr);
        ASSERT_EQ(count_of(first, "one"), 1);
        Thing *hearer = c.change(x, first);
        object_notify(x, S("two"), nullptr);
        // Goes through each object of the case: the expected hearer must have exactly one "two"
        // and the others none. When hearer is null, no object matches it and all must have none.
        for (Thing *t : made) {
            const auto got = notes_of(t);
            int twos = 0;
            for (const Note &n : got)
                if (n.message == "two") {
                    ++twos;
                    EXPECT_EQ(n.name, S(c.name));
                    EXPECT_EQ(n.sender, x);
                }
            EXPECT_EQ(twos, t == hearer ? 1 : 0);
        }
        // Registrations are ended before anything is freed, so any "free" messages reach objects
        // that still exist. Calling this for objects that were not registered does no harm; it
        // answers 0.
        for (Thing *t : made) object_unregister(t);
        for (Thing *t : made) object_free(t);
        made.clear();
    }
}

TEST_F(Registry, AClientMayFreeTheSenderOrItselfDuringNotification) {
    // A client that frees the registered object: the others hear "free" and
    // nothing touches the freed object afterwards.
    Thing *x = make();
    ASSERT_EQ(object_register(S("nobox"), S("rg_freed_in_notify"), x), x);
    // Acts on "go" alone. Freeing the sender makes the clients hear "free", which runs this same
    // hook again while the first call is still going on; without the test it would free the sender
    // twice.
    std::function<void(Thing *, t_symbol *, void *)> free_sender = [](Thing *, t_symbol *msg, void *sender) {
        if (msg == S("go")) object_free(sender);
    };
    Thing *a = make();
    Thing *b = make();
    Thing *c = make();
    // All three carry the hook, so whichever is told first frees x and the order does not matter.
    a->on_notify = b->on_notify = c->on_notify = &free_sender;
    for (Thing *k : {a, b, c}) object_attach(S("nobox"), S("rg_freed_in_notify"), k);
    object_notify(x, S("go"), nullptr);
    EXPECT_TRUE(was_freed(x));
    EXPECT_EQ(object_findregistered(S("nobox"), S("rg_freed_in_notify")), nullptr);
    int go = 0;
    for (Thing *k : {a, b, c}) {
        EXPECT_EQ(count_of(k, "free"), 1);
        go += count_of(k, "go");
    }
    // The first client frees x and so ends the registration; the other two must then miss "go".
    // Each client, including the one still inside its "go" call, hears "free" once.
    EXPECT_EQ(go, 1);
    for (Thing *k : {a, b, c}) {
        k->on_notify = nullptr;
        object_free(k);
    }

    // A client that frees itself (detaching in the process).
    forget_all();
    Thing *y = make();
    ASSERT_EQ(object_register(S("nobox"), S("rg_selffree"), y), y);
    Thing *p = make();
    Thing *q = make();
    // The hook is cleared first so that nothing sent during the teardown runs it again. Detaching
    // comes before freeing, so the table keeps no pointer to a freed client. thing_notify does not
    // read the object after the hook returns.
    std::function<void(Thing *, t_symbol *, void *)> free_me = [](Thing *me, t_symbol *, void *) {
        me->on_notify = nullptr;
        object_detach(S("nobox"), S("rg_selffree"), me);
        object_free(me);
    };
    p->on_notify = &free_me;
    object_attach(S("nobox"), S("rg_selffree"), p);
    object_attach(S("nobox"), S("rg_selffree"), q);
    object_notify(y, S("bye"), nullptr);
    EXPECT_TRUE(was_freed(p));
    // Holds whether q's turn comes before or after p's: a client that disappears must not cut the
    // round short for the rest.
    EXPECT_EQ(count_of(q, "bye"), 1);
    object_free(y);
    EXPECT_EQ(count_of(q, "free"), 1);
    object_free(q);
}

TEST_F(Registry, AClientMayUnregisterTheSenderWhileToldFree) {
    Thing *x = make();
    ASSERT_EQ(object_register(S("nobox"), S("rg_refree"), x), x);
    Thing *c = make();
    // Unregisters the sender from within the message that its unregistration sends. The inner call
    // must find the registration already ending, or the two would call each other without end.
    std::function<void(Thing *, t_symbol *, void *)> again = [](Thing *, t_symbol *msg, void *sender) {
        if (msg == S("free")) object_unregister(sender);
    };
    c->on_notify = &again;
    object_attach(S("nobox"), S("rg_refree"), c);
    EXPECT_EQ(object_unregister(x), 0);
    EXPECT_EQ(count_of(c, "free"), 1);
    c->on_notify = nullptr;
    object_free(x);
    object_free(c);
    EXPECT_TRUE(was_freed(x));
}

// ---------------------------------------------------------------------------
// Several threads
// ---------------------------------------------------------------------------

TEST_F(Registry, ThreadsAttachDetachNotifyAndRegisterTogether) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    Thing *x = make();
    ASSERT_EQ(object_register(S("nobox"), S("rg_shared"), x), x);
    std::atomic<int> counters[kThreads];
    Thing *clients[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        counters[i] = 0;
        clients[i] = make();
        // Set before the threads start, so each notification to this client is counted without
        // using the log.
        clients[i]->counter = &counters[i];
    }
    // Threads add to an atomic count instead of using test macros, and the total is checked once
    // after they have been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is copied because the loop goes on changing it; the rest is captured by reference and
        // lives until the threads are joined.
        threads.emplace_back([&, i] {
            char name[64];
            for (int r = 0; r < kRounds; ++r) {
                if (object_attach(S("nobox"), S("rg_shared"), clients[i]) != x) ++failures;
                // Reaches each client attached at this moment, so the other threads' clients may
                // be told too. At least this thread's own client is attached.
                object_notify(x, S("tick"), nullptr);
                if (object_detach(S("nobox"), S("rg_shared"), clients[i]) != 0) ++failures;
                // A registration of its own, found and taken down again.
                std::snprintf(name, sizeof name, "rg_thr_%d_%d", i, r);
                // The thread and round numbers make each name different, for example
                // "rg_thr_2_17", so no registration here meets a taken name.
                Thing *y = make();
                if (object_register(S("nobox"), S(name), y) != y) ++failures;
                if (object_findregistered(S("nobox"), S(name)) != y) ++failures;
                if (object_attach_byptr(clients[i], y) != 0) ++failures;
                // Freeing y ends its registration and sends "free" to the client, the second sure
                // count of the round.
                object_free(y);
                if (object_findregistered(S("nobox"), S(name)) != nullptr) ++failures;
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kThreads; ++i) {
        // Its own notification each round while attached, plus "free" of
        // each of its own registrations.
        EXPECT_GE(counters[i].load(), 2 * kRounds) << i;
        // The counters are locals of this test, so the object lets go of its pointer before it is
        // freed.
        clients[i]->counter = nullptr;
        object_free(clients[i]);
    }
    EXPECT_EQ(hashtab_getsize(object_findregistered_regob(S("nobox"), S("rg_shared"))->clients), 0);
    EXPECT_FALSE(object_obex_flags_get(x) & OBEX_FLAG_HAS_CLIENTS);
    object_free(x);
}

// ---------------------------------------------------------------------------
// Global symbols
// ---------------------------------------------------------------------------

TEST_F(Registry, GlobalSymbolsBindReferenceAndUnbind) {
    Thing *a = make();
    Thing *c = make();
    ASSERT_EQ(globalsymbol_bind(&a->ob, "rg_gx"), 0);
    // The client names the symbol and the class it expects, and gets the object bound at that
    // moment, or null if there is none.
    EXPECT_EQ(globalsymbol_reference(&c->ob, "rg_gx", "rg_thing"), a);
    globalsymbol_unbind(&a->ob, "rg_gx");
    auto got = notes_of(c);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "globalsymbol_unbinding");
    EXPECT_EQ(got[0].data, a);
    // The entry behind a global symbol is registered under a generated name, so clients see that
    // and not "rg_gx". The bound object comes in the data argument.
    EXPECT_EQ(symbol_is_unique(got[0].name), 1);

    // Still referenced: binding again tells the client.
    Thing *b = make();
    EXPECT_EQ(globalsymbol_bind(&b->ob, "rg_gx"), 0);
    EXPECT_EQ(count_of(c, "globalsymbol_binding"), 1);
    EXPECT_EQ(notes_of(c).back().data, b);

    int data = 0;
    // Sends any message to those who reference the symbol, with the caller's data pointer passed
    // through unchanged.
    globalsymbol_notify(&b->ob, "rg_gx", S("custom"), &data);
    EXPECT_EQ(count_of(c, "custom"), 1);
    EXPECT_EQ(notes_of(c).back().data, &data);

    globalsymbol_unbind(&b->ob, "rg_gx");
    globalsymbol_dereference(&c->ob, "rg_gx", "rg_thing");
    forget_all();
    // Null shows that nothing is bound after b was unbound. The call still counts as a reference,
    // so the next line takes it back.
    EXPECT_EQ(globalsymbol_reference(&c->ob, "rg_gx", "rg_thing"), nullptr);
    globalsymbol_dereference(&c->ob, "rg_gx", "rg_thing");
    for (Thing *t : {a, b, c}) object_free(t);
}

TEST_F(Registry, GlobalSymbolsComeAndGoWithTheirUsers) {
    object_findregistered(S("nobox"), S("rg_make_the_table"));
    t_hashtab *nobox = reg_object_namespace_lookup(S("nobox"));
    ASSERT_NE(nobox, nullptr);
    // Sizes are compared with this starting value because other tests share "nobox" and may have
    // left entries in it.
    const t_atom_long before = hashtab_getsize(nobox);
    Thing *c = make();
    Thing *d = make();
    EXPECT_EQ(globalsymbol_reference(&c->ob, "rg_gy", "rg_thing"), nullptr);
    EXPECT_EQ(globalsymbol_reference(&d->ob, "rg_gy", "rg_thing"), nullptr);
    // Two references to the same symbol and class share one entry, which exists even though
    // nothing is bound yet.
    EXPECT_EQ(hashtab_getsize(nobox), before + 1);

    // A reference made before the binding hears of it.
    Thing *a = make();
    EXPECT_EQ(globalsymbol_bind(&a->ob, "rg_gy"), 0);
    EXPECT_EQ(count_of(c, "globalsymbol_binding"), 1);
    EXPECT_EQ(count_of(d, "globalsymbol_binding"), 1);

    globalsymbol_dereference(&c->ob, "rg_gy", "rg_thing");
    globalsymbol_dereference(&d->ob, "rg_gy", "rg_thing");
    // A stray dereference does not take the count below zero.
    globalsymbol_dereference(&d->ob, "rg_gy", "rg_thing");
    EXPECT_EQ(hashtab_getsize(nobox), before + 1); // still bound
    globalsymbol_unbind(&a->ob, "rg_gy");
    // The entry goes when there is neither a binding nor a reference. The references were dropped
    // first, so here it is the unbinding that removes it; with nothing bound, the last dereference
    // does.
    EXPECT_EQ(hashtab_getsize(nobox), before);
    // c had already given up its reference, so it is not told of the unbinding.
    EXPECT_EQ(count_of(c, "globalsymbol_unbinding"), 0);

    // Bound without references, unbinding ends it too.
    EXPECT_EQ(globalsymbol_bind(&a->ob, "rg_gz"), 0);
    EXPECT_EQ(hashtab_getsize(nobox), before + 1);
    globalsymbol_unbind(&a->ob, "rg_gz");
    EXPECT_EQ(hashtab_getsize(nobox), before);

    // A reference and a dereference with nothing bound leave nothing.
    EXPECT_EQ(globalsymbol_reference(&c->ob, "rg_gw", "rg_thing"), nullptr);
    globalsymbol_dereference(&c->ob, "rg_gw", "rg_thing");
    EXPECT_EQ(hashtab_getsize(nobox), before);
    for (Thing *t : {a, c, d}) object_free(t);
}

TEST_F(Registry, GlobalSymbolBadInputAndClashes) {
    PostCapture posts;
    Thing *a = make(other_class()); // key "n_rg" + "_" + "rg_other" ...
    Thing *b = make(short_class()); // ... is also "n_rg_rg" + "_" + "other"
    ASSERT_EQ(globalsymbol_bind(&a->ob, "n_rg"), 0);
    // The two keys join to the same text, "n_rg_rg_other", though both symbol and class differ.
    // The second binding must be refused, not replace the first.
    EXPECT_EQ(globalsymbol_bind(&b->ob, "n_rg_rg"), -1);
    EXPECT_TRUE(posts.has("n_rg_rg: already bound to a rg_other", 1)) << posts.dump();
    ASSERT_FALSE(posts.entries().empty());
    // The error is posted on behalf of b, the object that asked, while its text names the class of
    // the one that holds the key.
    EXPECT_EQ(posts.entries().back().object, &b->ob);
    globalsymbol_unbind(&a->ob, "n_rg");

    EXPECT_EQ(globalsymbol_bind(&a->ob, ""), -1);
    EXPECT_EQ(globalsymbol_bind(&a->ob, nullptr), -1);
    EXPECT_EQ(globalsymbol_bind(nullptr, "rg_x"), -1);
    EXPECT_EQ(globalsymbol_reference(&a->ob, "", "rg_other"), nullptr);
    EXPECT_EQ(globalsymbol_reference(&a->ob, nullptr, "rg_other"), nullptr);
    // These three return nothing, so for a symbol nobody has used the test can only show that they
    // come back and leave a usable in place.
    globalsymbol_dereference(&a->ob, "rg_never", "rg_other");
    globalsymbol_unbind(&a->ob, "rg_never");
    globalsymbol_notify(&a->ob, "rg_never", S("x"), nullptr);
    object_free(a);
    object_free(b);
}

} // namespace
