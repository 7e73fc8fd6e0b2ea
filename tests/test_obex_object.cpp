// Object-extension objects: allocation and the obex record, creation by class
// name, retain and release (from several threads), the record's table and
// quick slots, instance methods and attributes, copies, and freeing.
#include "obex_test_support.h"

#include "zam/zam_dictionary.h"
#include "zam/zam_inletoutlet.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Follows objects from allocation to release: where the obex record lives, who owns the values in
// it, and when a free really happens. There are three cases: a slot at the offset the class gives,
// as in Slotted, a placeholder in the inlet word, as in Plain, and no record at all, as with the
// tiny class. The shared classes are built on first use and stay registered, while other tests
// declare classes under names of their own. Ownership is checked with two running counters,
// g_slotted_frees and tattr_frees, which tests read before an action and compare afterwards, since
// earlier tests have already raised them.
extern "C" char g_jnewobj_fresh_poundb;

using namespace obex_test;

namespace {

// ---- Classes used here ----

// An object with an obex slot right after its header.
struct Slotted {
    // The header must come first, since the object functions treat a pointer to the whole as a
    // pointer to t_object.
    t_object ob;
    // Filled in by object_alloc, which finds it through the offset given to class_obexoffset_set.
    t_hashtab *obex;
    t_atom_long data[4];
};

// Atomic because the reference counting tests may run the free function on any of several threads.
std::atomic<int> g_slotted_frees{0};
// Counts real frees. It does not release the memory; the object system does that after calling it.
void *slotted_free(Slotted *) {
    ++g_slotted_frees;
    return nullptr;
}

// The static makes the class once, since a second registration of the name would be refused as a
// duplicate. The offset is set before any object exists, because object_alloc uses it to create
// the record, and the "object_clone" method is what makes these objects clonable.
t_class *slotted_class() {
    static t_class *const c = [] {
        t_class *k = class_new("tob_slotted", nullptr, as_method(slotted_free), sizeof(Slotted), nullptr, 0);
        class_obexoffset_set(k, static_cast<t_atom_long>(offsetof(Slotted, obex)));
        class_addmethod(k, as_method(object_clone_generic), "object_clone", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// A plain full-header object without slot.
struct Plain {
    t_object ob;
    t_atom_long data[2];
};

// No offset is set, so objects of this class start without a record and get one when something is
// first stored or retained.
t_class *plain_class() {
    static t_class *const c = [] {
        t_class *k = class_new("tob_oplain", nullptr, nullptr, sizeof(Plain), nullptr, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// A short-header object without slot: it cannot have a record.
t_class *tiny_class() {
    static t_class *const c = [] {
        t_class *k = class_new("tob_tiny", nullptr, nullptr, 4 * sizeof(void *), nullptr, 0);
        // Has to be set before the first allocation. The size of four words matches the short
        // header, which leaves no place for a record.
        k->c_tiny = 1;
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// ---- Constructors reached by name ----

struct Made {
    // One layout shared by the constructors below. Each of them fills its own fields, and the
    // others stay zero because object_alloc clears the object.
    t_object ob;
    t_hashtab *obex;
    void *words[16];
    t_atom_long l;
    double f;
    t_symbol *s;
    t_atom_long argc;
    t_atom first;
};

// The class that made_alloc uses, set to the first one that make_ctor_class declares. The other
// constructor classes have the same size and slot offset, so its objects fit them too, but they
// report the first class's name whichever name was asked for.
t_class *s_made = nullptr;

Made *made_alloc() { return static_cast<Made *>(object_alloc(s_made)); }

// Takes sixteen pointer-sized words and stores them in order, so a test can see whether any was
// lost, swapped or cut on the way.
void *made_words(void *a0, void *a1, void *a2, void *a3, void *a4, void *a5, void *a6, void *a7, void *a8, void *a9,
                 void *a10, void *a11, void *a12, void *a13, void *a14, void *a15) {
    Made *x = made_alloc();
    void *w[16] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
    std::memcpy(x->words, w, sizeof w);
    return x;
}

// Takes real C types, a long, a double and a symbol, so the caller has to convert the atoms before
// the call.
void *made_typed(t_atom_long l, double f, t_symbol *s) {
    Made *x = made_alloc();
    x->l = l;
    x->f = f;
    x->s = s;
    return x;
}

void *made_gimme(t_symbol *, long argc, t_atom *argv) {
    Made *x = made_alloc();
    x->argc = argc;
    // Copied by value, so the atom can be read after the caller's array is gone; with no arguments
    // it stays zeroed.
    if (argc > 0) x->first = argv[0];
    return x;
}

// Adds its four arguments, so that 1, 2, 3 and 4 give 10 and a missing one changes the result.
void *made_menufun(void *a, void *b, void *c, void *d) {
    return reinterpret_cast<void *>(reinterpret_cast<t_ptr_int>(a) + reinterpret_cast<t_ptr_int>(b) +
                                    reinterpret_cast<t_ptr_int>(c) + reinterpret_cast<t_ptr_int>(d));
}

// The first 0 among t0, t1 and t2 ends the type list, so A_CANT, 0, 0 declares one type. s_made is
// filled with the first class made here, before any constructor can run.
t_class *make_ctor_class(const char *name, method ctor, int t0, int t1, int t2) {
    t_class *c = class_new(name, ctor, nullptr, sizeof(Made), as_method(made_menufun), t0, t1, t2, 0);
    class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(Made, obex)));
    if (!s_made) s_made = c;
    class_register(S("nobox"), c);
    return c;
}

// Runs its body once, however many tests call it, because registering the names again would fail.
// "tob_wrapped" has an untyped constructor like "tob_words", plus a typed wrapper named "new" for
// calls that bring atoms.
void ensure_ctor_classes() {
    static bool done = [] {
        make_ctor_class("tob_words", as_method(made_words), A_CANT, 0, 0);
        make_ctor_class("tob_typed", as_method(made_typed), A_LONG, A_FLOAT, A_SYM);
        make_ctor_class("tob_gimme", as_method(made_gimme), A_GIMME, 0, 0);
        t_class *w = make_ctor_class("tob_wrapped", as_method(made_words), A_CANT, 0, 0);
        class_addtypedwrapper(w, as_method(made_gimme), "new", A_GIMME, 0);
        return true;
    }();
    (void)done;
}

// ---- Allocation and the record ----

TEST(ObjectAlloc, WritesTheHeaderAndClearsTheRest) {
    t_class *c = plain_class();
    auto *x = static_cast<Plain *>(object_alloc(c));
    ASSERT_NE(x, nullptr);
    // The header points at the second entry, so the entry just before it is the one that holds the
    // class pointer. This is how an object finds its class.
    EXPECT_EQ(x->ob.o_messlist, c->c_messlist + 1);
    EXPECT_EQ(static_cast<t_ptr_uint>(x->ob.o_magic), ZAM_MAGIC);
    EXPECT_EQ(x->ob.o_inlet, nullptr);
    EXPECT_EQ(x->ob.o_outlet, nullptr);
    EXPECT_EQ(x->data[0], 0);
    EXPECT_EQ(x->data[1], 0);
    // No record until something is stored.
    EXPECT_EQ(object_obex_get(x), nullptr);
    EXPECT_EQ(object_mobex_get(x), nullptr);
    EXPECT_EQ(object_free(x), 0);
    EXPECT_EQ(object_alloc(nullptr), nullptr);
}

TEST(ObjectAlloc, ASmallerSizeThanTheHeaderStillGetsTheHeader) {
    // The class asks for 4 bytes, less than the header. The allocation is raised to at least
    // sizeof(t_object), or writing the header would run past the block.
    t_class *c = class_new("tob_small", nullptr, nullptr, 4, nullptr, 0);
    auto *x = static_cast<t_object *>(object_alloc(c));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->o_inlet, nullptr);
    EXPECT_EQ(x->o_outlet, nullptr);
    EXPECT_GE(sysmem_ptrsize(x), sizeof(t_object));
    object_free(x);
    class_free(c);
}

TEST(ObexRecord, ASlottedObjectHasItsRecordFromAllocation) {
    auto *x = static_cast<Slotted *>(object_alloc(slotted_class()));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->obex, nullptr);
    EXPECT_EQ(object_obex_get(x), x->obex);
    EXPECT_EQ(object_classname(x->obex), S("hashtab"));
    EXPECT_EQ(x->obex->slotcount, 7);
    t_mobex *m = object_mobex_get(x);
    ASSERT_NE(m, nullptr);
    // The count starts at 1 for whoever created the object, so a single object_free is enough to
    // free it.
    EXPECT_EQ(m->retain, 1);
    EXPECT_EQ(m->notify, OBEX_NOTIFY_NOT_LOOKED_UP);
    EXPECT_EQ(m->flags, 0);
    // With a record in place, enforce returns that one and does not make another.
    EXPECT_EQ(object_obex_enforce(x), x->obex);
    object_free(x);
}

TEST(ObexRecord, AnObjectWithoutInletsGetsAPlaceholder) {
    auto *x = static_cast<Plain *>(object_alloc(plain_class()));
    t_object *v = &static_cast<TAttr *>(tattr_new("v"))->ob;
    // The first store creates the record. As the class has no slot and the object no inlets, the
    // record hangs on a container put in the inlet word, which also points back to its owner.
    EXPECT_EQ(object_obex_store(x, S("k"), v), 0);
    ASSERT_NE(x->ob.o_inlet, nullptr);
    auto *holder = reinterpret_cast<t_obex_container *>(x->ob.o_inlet);
    EXPECT_EQ(object_classname(holder), S("obex_container"));
    EXPECT_EQ(holder->owner, &x->ob);
    EXPECT_EQ(holder->obex, object_obex_get(x));
    t_object *back = nullptr;
    EXPECT_EQ(object_obex_lookup(x, S("k"), &back), 0);
    EXPECT_EQ(back, v);

    // A second record is refused.
    t_hashtab *other = hashtab_new(7);
    PostCapture pc;
    EXPECT_EQ(object_obex_set(x, other), ZAM_ERR_GENERIC);
    EXPECT_TRUE(pc.has("object_obex_set_sneaky: already existing outlet object hashtab for tob_oplain",
                       POST_LEVEL_ERROR))
        << pc.dump();
    EXPECT_EQ(object_obex_get(x), holder->obex);
    object_free(other);

    // Freeing the object frees the record, its values and the placeholder.
    const int frees = tattr_frees();
    object_free(x);
    EXPECT_EQ(tattr_frees(), frees + 1);
}

TEST(ObexRecord, ObjectsThatCannotHoldARecord) {
    // The short header has no room, so storing, enforcing and retaining fail. The two canfree
    // questions answer 1 all the same: without a count there is no other holder to wait for.
    auto *x = static_cast<t_object *>(object_alloc(tiny_class()));
    ASSERT_NE(x, nullptr);
    TAttr *v = tattr_new("v");
    EXPECT_EQ(object_obex_store(x, S("k"), &v->ob), ZAM_ERR_GENERIC);
    EXPECT_EQ(object_obex_enforce(x), nullptr);
    EXPECT_EQ(object_obex_set(x, nullptr), ZAM_ERR_GENERIC);
    EXPECT_EQ(object_retain(x), ZAM_ERR_GENERIC);
    EXPECT_EQ(object_release(x), ZAM_ERR_GENERIC);
    EXPECT_EQ(object_release_canfree(x), 1);
    EXPECT_EQ(object_canfree(x), 1);
    // Starts as a valid pointer, so the null found afterwards proves that a failed lookup clears
    // its output.
    t_object *back = &v->ob;
    EXPECT_EQ(object_obex_lookup(x, S("k"), &back), ZAM_ERR_GENERIC);
    EXPECT_EQ(back, nullptr);
    // The store was refused, so the value was not taken over and is still the test's to free.
    object_free(&v->ob);
    object_free(x);

    // An offset inside the header is never used as a slot.
    t_class *bad = class_new("tob_badoffset", nullptr, nullptr, sizeof(Plain), nullptr, 0);
    // One word into the object lies inside the header. Used as a slot, it would have the record
    // pointer written over a header field; the object must end up without a record and with its
    // magic word whole.
    class_obexoffset_set(bad, sizeof(void *));
    auto *y = static_cast<t_object *>(object_alloc(bad));
    EXPECT_EQ(static_cast<t_ptr_uint>(y->o_magic), ZAM_MAGIC);
    EXPECT_EQ(object_obex_get(y), nullptr);
    EXPECT_EQ(object_obex_enforce(y), nullptr);
    object_free(y);
    class_free(bad);
}

TEST(ObexRecord, QuickKeysAndReferencesAreNotOwnedByTheTable) {
    auto *x = static_cast<Slotted *>(object_alloc(slotted_class()));
    // Four values, of which the record may free one. The patcher, the box and the outlet belong to
    // others, and freeing them with the record would free them twice.
    TAttr *patcher = tattr_new("patcher");
    TAttr *box = tattr_new("box");
    TAttr *out = tattr_new("out");
    TAttr *owned = tattr_new("owned");
    EXPECT_EQ(object_obex_store(x, S("#P"), &patcher->ob), 0);
    EXPECT_EQ(object_obex_store(x, S("#B"), &box->ob), 0);
    EXPECT_EQ(object_obex_store(x, S("dumpout"), &out->ob), 0);
    EXPECT_EQ(object_obex_store(x, S("owned"), &owned->ob), 0);

    t_mobex *m = object_mobex_get(x);
    EXPECT_EQ(m->patcher, &patcher->ob);
    EXPECT_EQ(m->box, &box->ob);
    // "#P" and "#B" live only in the quick slots.
    t_object *v = nullptr;
    EXPECT_NE(hashtab_lookup(x->obex, S("#P"), &v), 0);
    EXPECT_NE(hashtab_lookup(x->obex, S("#B"), &v), 0);
    EXPECT_EQ(object_obex_lookup(x, S("#B"), &v), 0);
    EXPECT_EQ(v, &box->ob);

    // chuck takes a key out without freeing.
    EXPECT_EQ(object_obex_chuck(x, S("owned")), 0);
    EXPECT_NE(object_obex_lookup(x, S("owned"), &v), 0);
    EXPECT_EQ(v, nullptr);
    // Put back so that the record owns it when the object is freed; left out, the count below
    // would not rise.
    object_obex_store(x, S("owned"), &owned->ob);

    const int frees = tattr_frees();
    object_free(x);
    // Only the owned value went with the record.
    EXPECT_EQ(tattr_frees(), frees + 1);
    // These three outlived the object, as their magic words show, and are freed here by the test.
    for (TAttr *a : {patcher, box, out}) {
        EXPECT_EQ(static_cast<t_ptr_uint>(a->ob.o_magic), ZAM_MAGIC);
        object_free(a);
    }
}

std::vector<std::string> g_heard;
// Writes down the selector and the first argument as a number, or -1 when there are no arguments,
// so "size" with 6 is heard as "size 6".
void *heard_anything(void *, t_symbol *s, long argc, t_atom *argv) {
    g_heard.push_back(std::string(s->s_name) + " " + std::to_string(argc > 0 ? atom_getlong(argv) : -1));
    return nullptr;
}

TEST(ObexRecord, DumpoutSendsThroughTheStoredOutletWhichStaysTheObjects) {
    t_class *rc = class_new("tob_listener", nullptr, nullptr, sizeof(Plain), nullptr, 0);
    // A handler for "anything" with A_GIMME receives the selector itself, which lets the listener
    // hear "size" without a method of that name.
    class_addmethod(rc, as_method(heard_anything), "anything", A_GIMME, 0);
    class_register(S("nobox"), rc);
    void *listener = object_alloc(rc);

    auto *x = static_cast<Slotted *>(object_alloc(slotted_class()));
    t_atom a;
    atom_setlong(&a, 6);
    EXPECT_NE(object_obex_dumpout(x, S("size"), 1, &a), 0); // no dumpout outlet yet
    void *out = outlet_new(x, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(outlet_add(out, listener), 0);
    // object_obex_dumpout finds the outlet under this key, so the call above had nothing to send
    // through and answered an error.
    object_obex_store(x, S("dumpout"), static_cast<t_object *>(out));
    g_heard.clear();
    EXPECT_EQ(object_obex_dumpout(x, S("size"), 1, &a), 0);
    EXPECT_EQ(g_heard, std::vector<std::string>{"size 6"});
    // The outlet goes with the object's outlets, not with its record.
    object_free(x);
    object_free(listener);
}

TEST(ObexRecord, ARecordWithoutTheMagicWordIsLeftAlone) {
    auto *x = static_cast<Plain *>(object_alloc(plain_class()));
    // A record that is not an object.
    auto *fake = static_cast<t_hashtab *>(sysmem_newptrclear(sizeof(t_hashtab)));
    ASSERT_EQ(object_obex_set(x, fake), 0);
    PostCapture pc;
    object_obex_free(x);
    char text[80];
    std::snprintf(text, sizeof text, "object_obex_free: %lx: bad obex object",
                  static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(fake)));
    EXPECT_TRUE(pc.has(text)) << pc.dump();
    EXPECT_EQ(object_obex_get(x), fake);
    // Takes the fake record off the object before its memory is released; otherwise object_free
    // would come across it again. Passing null is accepted although a record is set.
    object_obex_set(x, nullptr);
    sysmem_freeptr(fake);
    object_free(x);
}

TEST(ObexRecord, BoxObjectsTakeThePatcherAndTheBoxBeingBuilt) {
    t_class *c = class_new("tob_boxobj", nullptr, nullptr, sizeof(Plain), nullptr, 0);
    c->c_flags |= CLASS_FLAG_BOX;
    t_class *ui = class_new("tob_uiobj", nullptr, nullptr, sizeof(Plain), nullptr, 0);
    ui->c_flags |= CLASS_FLAG_BOX | CLASS_FLAG_UIOBJECT;

    // Plain zeroed locals will do as patcher and box, because the record notes them under "#P" and
    // "#B" without owning them and does not free them with the object.
    Plain patcher{}, box{};
    t_symbol *pp = S("#P"), *pb = S("#B");
    // The symbols are shared by the whole program, so what they were bound to is kept and put back
    // at the end, before the two locals go out of scope.
    t_object *oldp = pp->s_thing, *oldb = pb->s_thing;
    pp->s_thing = &patcher.ob;
    pb->s_thing = &box.ob;

    // The patcher is taken in all three cases. The box is taken when the flag is 1 and the class
    // is not a UI class: flag 0 gives none, flag 1 gives one, and a UI class gets none even with
    // flag 1.
    const struct {
        t_class *cls;
        char flag;
        bool gets_box;
    } cases[] = {{c, 0, false}, {c, 1, true}, {ui, 1, false}};
    for (const auto &k : cases) {
        g_jnewobj_fresh_poundb = k.flag;
        void *x = object_alloc(k.cls);
        // Allocating a box object uses the flag up, whether or not the box was taken, so the next
        // object made does not pick up the same box.
        EXPECT_EQ(g_jnewobj_fresh_poundb, 0);
        t_object *v = nullptr;
        EXPECT_EQ(object_obex_lookup(x, pp, &v), 0);
        EXPECT_EQ(v, &patcher.ob);
        EXPECT_EQ(object_obex_lookup(x, pb, &v), 0);
        EXPECT_EQ(v, k.gets_box ? &box.ob : nullptr);
        object_free(x);
    }
    // Not a box class: nothing is taken, the flag stays.
    g_jnewobj_fresh_poundb = 1;
    void *y = object_alloc(plain_class());
    EXPECT_EQ(object_obex_get(y), nullptr);
    EXPECT_EQ(g_jnewobj_fresh_poundb, 1);
    g_jnewobj_fresh_poundb = 0;
    object_free(y);

    pp->s_thing = oldp;
    pb->s_thing = oldb;
    class_free(c);
    class_free(ui);
}

// ---- Reference counting ----

TEST(Retain, ARetainedObjectSurvivesOneFree) {
    auto *x = static_cast<Slotted *>(object_alloc(slotted_class()));
    const int frees = g_slotted_frees;
    // The count goes from 1 to 2, the first free brings it back to 1 and leaves the object whole,
    // and the second one runs the free function. Both frees answer 0, so the answer does not tell
    // whether the object is gone.
    EXPECT_EQ(object_retain(x), 0);
    EXPECT_EQ(object_mobex_get(x)->retain, 2);
    EXPECT_EQ(object_canfree(x), 0);
    EXPECT_EQ(object_free(x), 0);
    EXPECT_EQ(g_slotted_frees, frees);
    EXPECT_EQ(static_cast<t_ptr_uint>(x->ob.o_magic), ZAM_MAGIC);
    EXPECT_EQ(object_mobex_get(x)->retain, 1);
    EXPECT_EQ(object_free(x), 0);
    EXPECT_EQ(g_slotted_frees, frees + 1);
}

TEST(Retain, ReleaseFreesWithTheLastHolder) {
    auto *x = static_cast<Slotted *>(object_alloc(slotted_class()));
    const int frees = g_slotted_frees;
    object_retain(x);
    EXPECT_EQ(object_release(x), 0);
    EXPECT_EQ(g_slotted_frees, frees);
    // The last release does the work of object_free: the count reaches 0, the free function runs
    // once and x must not be used again.
    EXPECT_EQ(object_release(x), 0);
    EXPECT_EQ(g_slotted_frees, frees + 1);
}

TEST(Retain, RetainMakesARecordWhereNoneWas) {
    auto *x = static_cast<Plain *>(object_alloc(plain_class()));
    EXPECT_EQ(object_release_canfree(x), 1); // no record: free at will
    EXPECT_EQ(object_retain(x), 0);
    ASSERT_NE(object_mobex_get(x), nullptr);
    // The new record starts at 1 for the creator and the retain adds one. From here the object
    // needs two frees, where a moment ago one was enough.
    EXPECT_EQ(object_mobex_get(x)->retain, 2);
    object_free(x);
    EXPECT_EQ(static_cast<t_ptr_uint>(x->ob.o_magic), ZAM_MAGIC);
    object_free(x);
    EXPECT_EQ(object_retain(nullptr), ZAM_ERR_GENERIC);
    EXPECT_EQ(object_release(nullptr), ZAM_ERR_GENERIC);
}

// Eight threads each do 20000 pairs of retain and release. The creator's own hold keeps the count
// at 1 or more, so no release may free the object; a lost update would leave the count other than
// 1 or free it early.
TEST(Retain, ConcurrentRetainsAndReleasesKeepTheCount) {
    auto *x = static_cast<Slotted *>(object_alloc(slotted_class()));
    const int frees = g_slotted_frees;
    constexpr int kThreads = 8, kRounds = 20000;
    // Holds the threads back until they have all been started, so that their loops overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kRounds; i++) {
                object_retain(x);
                object_release(x);
            }
        });
    }
    go = true;
    for (auto &t : threads) t.join();
    EXPECT_EQ(object_mobex_get(x)->retain, 1);
    EXPECT_EQ(g_slotted_frees, frees);
    object_free(x);
    EXPECT_EQ(g_slotted_frees, frees + 1);
}

TEST(Retain, ConcurrentLastReleasesFreeExactlyOnce) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 50; round++) {
        auto *x = static_cast<Slotted *>(object_alloc(slotted_class()));
        // Seven retains on top of the creator's hold make eight holders, one for each thread.
        for (int i = 1; i < kThreads; i++) object_retain(x);
        const int frees = g_slotted_frees;
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++) {
            threads.emplace_back([&] {
                // The threads wait for one another, so the eight releases fall as close together
                // as possible. Exactly one of them must see the count reach 0: none would leak the
                // object, and two would free it twice.
                ready++;
                while (ready < kThreads) std::this_thread::yield();
                object_release(x);
            });
        }
        // The lambdas hold references to locals of this round, so the threads have to be joined
        // before it ends.
        for (auto &t : threads) t.join();
        ASSERT_EQ(g_slotted_frees, frees + 1) << "round " << round;
    }
}

// ---- Creation by class name ----

TEST(ObjectNew, PassesSixteenWordsUnchanged) {
    ensure_ctor_classes();
    auto *x = static_cast<Made *>(object_new(S("nobox"), S("tob_words"), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                             14, 15, 16));
    ASSERT_NE(x, nullptr);
    // Word i must hold i + 1, from 1 in words[0] to 16 in words[15].
    for (int i = 0; i < 16; i++) EXPECT_EQ(x->words[i], reinterpret_cast<void *>(static_cast<t_ptr_int>(i + 1)));
    object_free(x);
    EXPECT_EQ(object_new(S("nobox"), S("tob_never_made")), nullptr);
    EXPECT_EQ(object_new(S("box"), S("tob_words")), nullptr); // another namespace
}

TEST(ObjectNew, TypedArgumentsAreConvertedForTheConstructor) {
    ensure_ctor_classes();
    t_atom av[3];
    atom_setfloat(&av[0], 7.9); // a long taken from a float
    atom_setlong(&av[1], 3);     // a float taken from a long
    atom_setsym(&av[2], S("x"));
    auto *x = static_cast<Made *>(object_new_typed(S("nobox"), S("tob_typed"), 3, av));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->l, 7);
    EXPECT_EQ(x->f, 3.0);
    EXPECT_EQ(x->s, S("x"));
    // g_zam_newest points at the object just created, which gives callers another way to reach it.
    EXPECT_EQ(g_zam_newest, &x->ob);
    object_free(x);

    auto *g = static_cast<Made *>(object_new_typed(S("nobox"), S("tob_gimme"), 3, av));
    ASSERT_NE(g, nullptr);
    // An A_GIMME constructor gets the atoms as they are: three of them, and the first still a
    // float holding 7.9, where the typed constructor above received 7.
    EXPECT_EQ(g->argc, 3);
    EXPECT_EQ(g->first.a_type, A_FLOAT);
    object_free(g);

    // A constructor only the untyped call may run uses its typed wrapper.
    auto *w = static_cast<Made *>(object_new_typed(S("nobox"), S("tob_wrapped"), 2, av));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->argc, 2);
    object_free(w);

    EXPECT_EQ(object_new_typed(S("nobox"), S("tob_never_made"), 0, nullptr), nullptr);
}

TEST(ObjectNew, MenuFunctionAndDictionaryArgument) {
    ensure_ctor_classes();
    EXPECT_EQ(object_new_menufun(S("nobox"), S("tob_words"), reinterpret_cast<void *>(1), reinterpret_cast<void *>(2),
                                 reinterpret_cast<void *>(3), reinterpret_cast<void *>(4)),
              reinterpret_cast<void *>(10));
    // The class was declared without a menu function, so the answer is null.
    EXPECT_EQ(object_new_menufun(S("nobox"), S("tob_oplain"), nullptr, nullptr, nullptr, nullptr), nullptr);
    t_atom a;
    atom_setlong(&a, 1);
    // The atom holds a number and no object, so there is no dictionary to return; an empty list
    // answers null in the same way.
    EXPECT_EQ(object_dictionaryarg(1, &a), nullptr);
    EXPECT_EQ(object_dictionaryarg(0, nullptr), nullptr);
}

// A class whose constructor takes one dictionary.
struct DictMade {
    t_object ob;
    t_atom_long foo;
    t_atom_long had_foo;
    // Kept so that a test can compare it with the dictionary it passed in; the object does not own
    // it.
    t_object *dict;
};

struct StdargsCall {
    // Starts at -1, so a call with no arguments, which sets 0, can be told from no call at all.
    t_atom_long count = -1;
    t_symbol *classname = nullptr;
    t_atom_long first = 0;
};
StdargsCall g_stdargs;
t_class *s_dictclass = nullptr;

void *dict_new(t_object *d) {
    auto *x = static_cast<DictMade *>(object_alloc(s_dictclass));
    x->dict = d;
    // Read inside the constructor, so the test does not depend on the dictionary after creation.
    // had_foo separates a missing key from a stored 0.
    x->had_foo = dictionary_getlong(d, S("foo"), &x->foo) == 0;
    return x;
}

// Notes what arrived. The first atom is read when there is one, since count may be 0.
void dict_stdargs(t_object *, t_symbol *classname, long count, t_atom *av) {
    g_stdargs.count = count;
    g_stdargs.classname = classname;
    g_stdargs.first = count > 0 ? atom_getlong(av) : 0;
}

// CLASS_FLAG_NEWDICTIONARY makes creation hand the constructor one dictionary instead of the
// atoms. The caller must put the result in s_dictclass before creating an object, because dict_new
// allocates from there.
t_class *dict_class(const char *name, t_atom_long extraflags) {
    t_class *c = class_new(name, as_method(dict_new), nullptr, sizeof(DictMade), nullptr, A_OBJ, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY | extraflags;
    class_addmethod(c, as_method(dict_stdargs), "stdargs", A_CANT, 0);
    class_register(S("nobox"), c);
    return c;
}

TEST(ObjectNewTyped, DictionaryConstructorsGetStdargsAndAttributeGroups) {
    // The arguments read 1 2 @foo 3. With normal parsing, stdargs sees the two atoms in front of
    // "@foo"; with the class flag or a call flag of 1 it sees all four.
    t_atom av[4];
    atom_setlong(&av[0], 1);
    atom_setlong(&av[1], 2);
    atom_setsym(&av[2], S("@foo"));
    atom_setlong(&av[3], 3);
    const struct {
        const char *name;
        t_atom_long classflags, callflags, stdargs_count;
    } cases[] = {
        {"tob_dict_cut", 0, 0, 2},
        {"tob_dict_all", CLASS_FLAG_DO_NOT_PARSE_ATTR_ARGS, 0, 4},
        {"tob_dict_callall", 0, 1, 4},
    };
    for (const auto &k : cases) {
        s_dictclass = dict_class(k.name, k.classflags);
        // Reset for each case, so that a count left from the one before cannot pass for a new
        // call.
        g_stdargs = StdargsCall{};
        auto *x = static_cast<DictMade *>(object_new_typed_flags(S("nobox"), S(k.name), 4, av, k.callflags));
        ASSERT_NE(x, nullptr) << k.name;
        EXPECT_EQ(g_stdargs.count, k.stdargs_count) << k.name;
        EXPECT_EQ(g_stdargs.classname, S(k.name));
        EXPECT_EQ(g_stdargs.first, 1);
        EXPECT_TRUE(x->had_foo) << k.name;
        // In all three cases "@foo 3" ends up in the dictionary as foo = 3, so the flags change
        // what stdargs sees and not what the constructor finds.
        EXPECT_EQ(x->foo, 3) << k.name;
        object_free(x);
    }
}

TEST(ObjectNewTyped, ADictionaryArgumentIsUsedAndStaysTheCallers) {
    s_dictclass = dict_class("tob_dict_given", 0);
    t_object *d = dictionary_new();
    ASSERT_NE(d, nullptr);
    dictionary_appendlong(d, S("foo"), 8);
    t_atom av[2];
    // An object atom in first place that holds a dictionary becomes the constructor's dictionary,
    // and no new one is made.
    atom_setobj(&av[0], d);
    atom_setlong(&av[1], 5);
    g_stdargs = StdargsCall{};
    auto *x = static_cast<DictMade *>(object_new_typed(S("nobox"), S("tob_dict_given"), 2, av));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->dict, d);
    EXPECT_EQ(x->foo, 8);
    // The dictionary itself is not one of the arguments stdargs sees.
    EXPECT_EQ(g_stdargs.count, 1);
    EXPECT_EQ(g_stdargs.first, 5);
    object_free(x);
    // Freeing the object must not free the dictionary it was given; the caller still holds it and
    // frees it next.
    EXPECT_EQ(static_cast<t_ptr_uint>(d->o_magic), ZAM_MAGIC);
    object_free(d);
}

TEST(ObjectFree, RefusesWhatIsNotAnObject) {
    EXPECT_EQ(object_free(nullptr), ZAM_ERR_INVALID_PTR);
    // A zeroed header lacks the magic word, and object_free checks that before touching anything,
    // so a local that was never allocated is refused.
    t_object blank{};
    EXPECT_EQ(object_free(&blank), ZAM_ERR_INVALID_PTR);
}

// ---- Templates, instance methods and attributes ----

void *im_one(void *) { return reinterpret_cast<void *>(1); }
void *im_two(void *) { return reinterpret_cast<void *>(2); }

TEST(InstanceMethods, AreFoundBeforeTheClassMethods) {
    t_class *c = class_new("tob_imeth", nullptr, nullptr, sizeof(Plain), nullptr, 0);
    class_addmethod(c, as_method(im_one), "m", 0);
    class_addmethod(c, as_method(im_one), "classonly", 0);
    class_register(S("nobox"), c);
    void *x = object_alloc(c);

    // The template goes in before the method, since it is copied when a method object is added;
    // here that gives "m" a "tag" of 9.
    object_sticky(x, S("sticky_method"), S("tag"), tattr_new("tag", 9));
    EXPECT_EQ(object_addmethod(x, as_method(im_two), "m", A_LONG, 0), 0);
    t_object *mob = object_getmethod_object(x, S("m"));
    ASSERT_NE(mob, nullptr);
    EXPECT_EQ(method_object_getmethod(mob), as_method(im_two));
    auto *entry = static_cast<t_messlist *>(object_method(mob, S("getmesslist")));
    EXPECT_EQ(entry->m_type[0], A_LONG);
    // The object's method templates were applied.
    ASSERT_NE(instance_attr(mob, "tag"), nullptr);
    EXPECT_EQ(instance_attr(mob, "tag")->value, 9);
    // "classonly" has no instance method, so the search goes on to the class's table.
    EXPECT_EQ(method_object_getmethod(object_getmethod_object(x, S("classonly"))), as_method(im_one));

    // chuck keeps the method object, delete frees it.
    EXPECT_EQ(object_chuckmethod(x, S("m")), 0);
    EXPECT_EQ(method_object_getmethod(object_getmethod_object(x, S("m"))), as_method(im_one));
    EXPECT_EQ(object_addmethod_object(x, mob), 0);
    EXPECT_EQ(object_getmethod_object(x, S("m")), mob);
    // This time the method object is freed. The next line compares mob as an address and does not
    // follow it.
    EXPECT_EQ(object_deletemethod(x, S("m")), 0);
    EXPECT_NE(object_getmethod_object(x, S("m")), mob);

    EXPECT_EQ(object_addmethod(nullptr, as_method(im_two), "m", 0), ZAM_ERR_INVALID_PTR);
    EXPECT_EQ(object_addmethod_object(x, nullptr), ZAM_ERR_INVALID_PTR);
    t_object *nameless = method_object_new_messlist(nullptr);
    EXPECT_EQ(object_addmethod_object(x, nameless), ZAM_ERR_INVALID_PTR);
    object_free(nameless);
    // A fresh object has no table of instance methods, so there is nothing to take a method from,
    // although its class does have "m".
    void *bare = object_alloc(c);
    EXPECT_EQ(object_chuckmethod(bare, S("m")), ZAM_ERR_GENERIC);
    EXPECT_EQ(object_deletemethod(bare, S("m")), ZAM_ERR_GENERIC);
    object_free(bare);
    object_free(x);
}

TEST(InstanceAttributes, AddReplaceChuckAndDelete) {
    auto *x = static_cast<Slotted *>(object_alloc(slotted_class()));
    TAttr *a = tattr_new("a", 1);
    EXPECT_EQ(object_addattr(x, a), 0);
    EXPECT_EQ(instance_attr(x, "a"), a);
    // The table is kept in the record and in the quick slot.
    t_object *table = nullptr;
    EXPECT_EQ(hashtab_lookup(x->obex, S("attributes"), &table), 0);
    // The quick slot saves a search in the record, so it has to name the same table at all times.
    EXPECT_EQ(object_mobex_get(x)->attributes, table);

    int frees = tattr_frees();
    TAttr *a2 = tattr_new("a", 2);
    EXPECT_EQ(object_addattr(x, a2), 0);
    // Adding an attribute under a name already in use frees the one stored before, so its pointer
    // is no longer valid.
    EXPECT_EQ(tattr_frees(), frees + 1);
    EXPECT_EQ(instance_attr(x, "a"), a2);

    TAttr *b = tattr_new("b", 3);
    object_addattr(x, b);
    frees = tattr_frees();
    // Takes the attribute out without freeing it: the count does not move, and the test frees it
    // itself. object_deleteattr below does both.
    EXPECT_EQ(object_chuckattr(x, S("b")), 0);
    EXPECT_EQ(tattr_frees(), frees);
    EXPECT_EQ(instance_attr(x, "b"), nullptr);
    object_free(b);
    frees = tattr_frees();
    EXPECT_EQ(object_deleteattr(x, S("a")), 0);
    EXPECT_EQ(tattr_frees(), frees + 1);
    EXPECT_EQ(instance_attr_count(x), 0);

    TAttr *nameless = tattr_new(nullptr);
    EXPECT_EQ(object_addattr(x, nameless), ZAM_ERR_INVALID_PTR);
    object_free(nameless);
    EXPECT_EQ(object_addattr(nullptr, a), ZAM_ERR_INVALID_PTR);
    EXPECT_EQ(object_chuckattr(x, nullptr), ZAM_ERR_INVALID_PTR);
    object_free(x);
}

TEST(InstanceAttributes, ApplyAddsACloneOfEachValue) {
    auto *x = static_cast<Slotted *>(object_alloc(slotted_class()));
    t_hashtab *t = hashtab_new(0);
    TAttr *p = tattr_new("p", 1), *q = tattr_new("q", 2);
    hashtab_store(t, S("p"), &p->ob);
    hashtab_store(t, S("q"), &q->ob);
    // The object gets clones, so the table and the object each own their attributes and both can
    // be freed without a double free.
    EXPECT_EQ(object_attrhash_apply(x, t), 0);
    EXPECT_EQ(instance_attr_count(x), 2);
    ASSERT_NE(instance_attr(x, "q"), nullptr);
    EXPECT_NE(instance_attr(x, "q"), q);
    EXPECT_EQ(instance_attr(x, "q")->value, 2);
    // A null table counts as nothing to add and answers 0, unlike the null arguments refused
    // elsewhere.
    EXPECT_EQ(object_attrhash_apply(x, nullptr), 0);
    object_free(t);
    object_free(x);
}

TEST(ObjectSticky, SubTablesOfTheRecord) {
    auto *x = static_cast<Slotted *>(object_alloc(slotted_class()));
    EXPECT_EQ(object_sticky_clear(x, S("tob_kind"), nullptr), ZAM_ERR_GENERIC);
    EXPECT_EQ(object_sticky(x, S("tob_kind"), S("a"), tattr_new("a")), 0);
    EXPECT_EQ(object_sticky(x, S("tob_kind"), S("b"), tattr_new("b")), 0);
    t_object *sub = nullptr;
    // The kind is a key in the object's record, with the templates in a table below it. The
    // pointer stays good while single templates are removed, but not after "all", which takes the
    // table out and frees the last template.
    ASSERT_EQ(object_obex_lookup(x, S("tob_kind"), &sub), 0);
    EXPECT_EQ(hashtab_getsize(reinterpret_cast<t_hashtab *>(sub)), 2);
    const int frees = tattr_frees();
    EXPECT_EQ(object_sticky_clear(x, S("tob_kind"), S("a")), 0);
    EXPECT_EQ(hashtab_getsize(reinterpret_cast<t_hashtab *>(sub)), 1);
    EXPECT_EQ(object_sticky_clear(x, S("tob_kind"), S("all")), 0);
    EXPECT_NE(object_obex_lookup(x, S("tob_kind"), &sub), 0);
    EXPECT_EQ(tattr_frees(), frees + 2);
    EXPECT_EQ(object_sticky(x, nullptr, S("a"), x), ZAM_ERR_INVALID_PTR);
    EXPECT_EQ(object_sticky(x, S("k"), S("a"), nullptr), ZAM_ERR_INVALID_PTR);
    object_free(x);
}

// ---- Copies ----

TEST(ObjectClone, CopiesTheInstanceWithARecordOfItsOwn) {
    auto *x = static_cast<Slotted *>(object_alloc(slotted_class()));
    x->data[0] = 11;
    x->data[3] = 44;
    object_addattr(x, tattr_new("one", 1));
    object_addattr(x, tattr_new("two", 2));
    // A made-up address that nothing may follow. It is in place only during the copy and is
    // cleared straight after, before either object is freed.
    x->ob.o_outlet = reinterpret_cast<struct outlet *>(0x1234); // must not be copied

    auto *y = static_cast<Slotted *>(object_clone(x));
    x->ob.o_outlet = nullptr;
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(object_classname(y), S("tob_slotted"));
    EXPECT_EQ(y->data[0], 11);
    EXPECT_EQ(y->data[3], 44);
    EXPECT_EQ(y->ob.o_inlet, nullptr);
    EXPECT_EQ(y->ob.o_outlet, nullptr);
    ASSERT_NE(y->obex, nullptr);
    // The slot is part of the bytes copied, so the clone must have its own table written there;
    // sharing one would free it twice.
    EXPECT_NE(y->obex, x->obex);
    EXPECT_EQ(object_mobex_get(y)->retain, 1);

    EXPECT_EQ(instance_attr_count(y), 2);
    TAttr *copy = instance_attr(y, "two");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, instance_attr(x, "two"));
    // Changes the clone's attribute and finds the original still at 2, which shows that the values
    // were copied and not just the table.
    copy->value = 99;
    EXPECT_EQ(instance_attr(x, "two")->value, 2);

    EXPECT_EQ(object_clonable(x), 1);
    void *plain = object_alloc(plain_class());
    EXPECT_EQ(object_clonable(plain), 0);
    object_free(plain);
    object_free(y);
    object_free(x);
}

TEST(ObjectClone, ARecordInTheInletWordIsNeverShared) {
    // A box class without slot: made while "#P" is bound, each object keeps
    // its record in a placeholder of its own.
    t_class *c = class_new("tob_clonebox", nullptr, nullptr, sizeof(Plain), nullptr, 0);
    c->c_flags |= CLASS_FLAG_BOX;
    Plain patcher{};
    t_object *old = S("#P")->s_thing;
    // Stays bound until both objects are made, so that each has a record from the start.
    S("#P")->s_thing = &patcher.ob;
    auto *x = static_cast<Plain *>(object_alloc(c));
    object_addattr(x, tattr_new("a", 5));
    auto *y = static_cast<Plain *>(object_clone_generic(x));
    S("#P")->s_thing = old;
    ASSERT_NE(y, nullptr);
    ASSERT_NE(y->ob.o_inlet, nullptr);
    EXPECT_NE(y->ob.o_inlet, x->ob.o_inlet);
    EXPECT_NE(object_obex_get(y), object_obex_get(x));
    t_object *p = nullptr;
    object_obex_lookup(y, S("#P"), &p);
    EXPECT_EQ(p, &patcher.ob);
    ASSERT_NE(instance_attr(y, "a"), nullptr);
    EXPECT_NE(instance_attr(y, "a"), instance_attr(x, "a"));
    // The clone is freed first on purpose of the checks below: had the two shared a record, the
    // original's attribute would have gone with it.
    object_free(y);
    ASSERT_NE(instance_attr(x, "a"), nullptr);
    EXPECT_EQ(instance_attr(x, "a")->value, 5);
    object_free(x);
    class_free(c);
}

// ---- Flags and registration fields ----

TEST(ObexFlags, SettersGettersAndTheirRecords) {
    auto *x = static_cast<Plain *>(object_alloc(plain_class()));
    // Only autostimulate makes a record.
    EXPECT_EQ(object_obex_has_clients_set(x, 1), ZAM_ERR_GENERIC);
    EXPECT_EQ(object_obex_registered_set(x, 1), ZAM_ERR_GENERIC);
    EXPECT_EQ(object_obex_regname_set(x, S("nobox"), S("n")), ZAM_ERR_GENERIC);
    t_symbol *ns = nullptr, *name = nullptr;
    EXPECT_EQ(object_obex_regname_get(x, &ns, &name), ZAM_ERR_GENERIC);
    EXPECT_EQ(object_obex_flags_get(x), 0);
    EXPECT_EQ(object_obex_autostimulate_set(x, 1), 0);
    ASSERT_NE(object_mobex_get(x), nullptr);

    const struct {
        t_zam_err (*set)(void *, t_atom_long);
        t_atom_long bit;
    } cases[] = {{object_obex_autostimulate_set, OBEX_FLAG_AUTOSTIMULATE},
                 {object_obex_registered_set, OBEX_FLAG_REGISTERED},
                 {object_obex_has_clients_set, OBEX_FLAG_HAS_CLIENTS}};
    // Now that autostimulate has made the record, each setter works, and each is checked to set
    // and clear its own bit.
    for (const auto &k : cases) {
        EXPECT_EQ(k.set(x, 1), 0);
        EXPECT_TRUE(object_obex_flags_get(x) & k.bit);
        EXPECT_EQ(k.set(x, 0), 0);
        EXPECT_FALSE(object_obex_flags_get(x) & k.bit);
    }
    object_obex_registered_set(x, 1);
    // The getter answers the bit itself and not 1, so test the result for being other than 0.
    EXPECT_EQ(object_obex_registered_get(x), OBEX_FLAG_REGISTERED);
    object_obex_registered_set(x, 0);
    EXPECT_EQ(object_obex_regname_set(x, S("nobox"), S("n")), 0);
    EXPECT_EQ(object_obex_regname_get(x, &ns, &name), 0);
    EXPECT_EQ(ns, S("nobox"));
    EXPECT_EQ(name, S("n"));
    // The flag and the names are cleared before the free, so the object no longer claims to be
    // registered when it goes.
    object_obex_regname_set(x, nullptr, nullptr);
    object_free(x);
}

// ---- The service classes ----

void *target_hello(void *) { return reinterpret_cast<void *>(77); }

TEST(ServiceClasses, MethodObjectsAnswerTheirMessages) {
    // Eight types are given and seven kept, as with class_addmethod: the last A_LONG gives way to
    // the closing 0.
    t_object *mob = method_object_new(as_method(im_one), "sel", A_LONG, A_SYM, A_FLOAT, A_LONG, A_LONG, A_LONG, A_LONG,
                                      A_LONG, 0);
    ASSERT_NE(mob, nullptr);
    EXPECT_EQ(object_method(mob, S("getname")), S("sel"));
    auto *e = static_cast<t_messlist *>(object_method(mob, S("getmesslist")));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_fun, as_method(im_one));
    const char want[8] = {A_LONG, A_SYM, A_FLOAT, A_LONG, A_LONG, A_LONG, A_LONG, 0};
    EXPECT_EQ(std::memcmp(e->m_type, want, 8), 0);

    object_method(mob, S("setname"), S("other"));
    EXPECT_EQ(object_method(mob, S("getname")), S("other"));
    t_messlist replacement{};
    replacement.m_sym = S("r");
    replacement.m_fun = as_method(im_two);
    // Replaces selector, function and types together, which is why the name becomes "r" without a
    // call to setname.
    object_method(mob, S("setmesslist"), &replacement);
    EXPECT_EQ(object_method(mob, S("getname")), S("r"));
    EXPECT_EQ(method_object_getmethod(mob), as_method(im_two));
    method_object_setmethod(mob, as_method(im_one));
    EXPECT_EQ(method_object_getmethod(mob), as_method(im_one));

    // The clone carries the entry as it stands now, with the name "r", and is freed separately
    // from the original.
    t_object *copy = static_cast<t_object *>(object_clone(mob));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(object_method(copy, S("getname")), S("r"));
    object_free(copy);
    object_free(mob);

    t_object *empty = method_object_new_messlist(nullptr);
    EXPECT_EQ(object_method(empty, S("getname")), nullptr);
    object_free(empty);
    EXPECT_EQ(method_object_getmethod(nullptr), nullptr);
}

// The direct functions read and write the same entry the messages do, and
// refuse anything that is not a method object.
TEST(ServiceClasses, MethodObjectFunctionsWorkOnTheEntry) {
    t_object *mob = method_object_new(as_method(im_one), "sel", A_LONG, 0);
    ASSERT_NE(mob, nullptr);
    EXPECT_EQ(method_object_getname(mob), S("sel"));
    method_object_setname(mob, S("renamed"));
    EXPECT_EQ(object_method(mob, S("getname")), S("renamed"));

    t_messlist *e = method_object_getmesslist(mob);
    ASSERT_NE(e, nullptr);
    // Both ways return the address of the object's own entry, not a copy, so a write through it
    // would change the method object.
    EXPECT_EQ(e, object_method(mob, S("getmesslist")));
    EXPECT_EQ(e->m_type[0], A_LONG);

    t_messlist replacement{};
    replacement.m_sym = S("r");
    replacement.m_fun = as_method(im_two);
    replacement.m_type[0] = A_FLOAT;
    method_object_setmesslist(mob, &replacement);
    // Changing the source after the call has no effect on the method object, because setmesslist
    // copied the entry; the caller's may be a local.
    replacement.m_sym = S("changed after");
    EXPECT_EQ(method_object_getname(mob), S("r"));
    EXPECT_EQ(method_object_getmethod(mob), as_method(im_two));
    EXPECT_EQ(method_object_getmesslist(mob)->m_type[0], A_FLOAT);
    // Null empties the entry, so the name and the function both read back as null.
    method_object_setmesslist(mob, nullptr);
    EXPECT_EQ(method_object_getname(mob), nullptr);
    EXPECT_EQ(method_object_getmethod(mob), nullptr);

    // The free function leaves the object alone; object_free frees it.
    method_object_free(mob);
    EXPECT_EQ(static_cast<t_ptr_uint>(mob->o_magic), ZAM_MAGIC);
    object_free(mob);

    t_class *c = class_new("tob_notmethod", nullptr, nullptr, sizeof(Plain), nullptr, 0);
    class_register(S("nobox"), c);
    // A real object of another class. The getters answer null and the setters do nothing, because
    // writing an entry into an object of another layout would damage it; the magic word is checked
    // at the end.
    auto *other = static_cast<t_object *>(object_alloc(c));
    EXPECT_EQ(method_object_getname(other), nullptr);
    EXPECT_EQ(method_object_getmesslist(other), nullptr);
    method_object_setname(other, S("x"));
    method_object_setmesslist(other, &replacement);
    method_object_free(nullptr);
    EXPECT_EQ(method_object_getname(nullptr), nullptr);
    EXPECT_EQ(static_cast<t_ptr_uint>(other->o_magic), ZAM_MAGIC);
    object_free(other);
}

TEST(ServiceClasses, AReferenceCarriesOutWhatItDoesNotUnderstand) {
    t_class *c = class_new("tob_target", nullptr, nullptr, sizeof(Plain), nullptr, 0);
    class_addmethod(c, as_method(target_hello), "hello", A_CANT, 0);
    class_register(S("nobox"), c);
    void *target = object_alloc(c);
    t_object *ref = object_reference_new(static_cast<t_object *>(target));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(object_classname(ref), S("object_reference"));
    // "decorator" is answered by the reference itself with its target, while "hello", which it has
    // no method for, is passed on and returns the target's 77.
    EXPECT_EQ(object_method(ref, S("decorator")), target);
    EXPECT_EQ(object_method(ref, S("hello")), reinterpret_cast<void *>(77));
    object_free(ref);
    // The referenced object is not the reference's to free.
    EXPECT_EQ(static_cast<t_ptr_uint>(static_cast<t_object *>(target)->o_magic), ZAM_MAGIC);
    object_free(target);
}

} // namespace
