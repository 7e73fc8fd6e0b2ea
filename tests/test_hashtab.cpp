// Hash tables: slots, ownership of values, notifications, keys in order,
// walks that survive removals, several threads on one table.
#include "containers_test_support.h"
#include "notify_listener.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace ctest;

namespace {

// Carries a small number inside a pointer, and val() gets it back. Such a pointer must not be
// dereferenced, so a table that holds one is mostly flagged ZAM_ITEM_DATA before it is freed.
void *num(intptr_t n) { return reinterpret_cast<void *>(n); }
intptr_t val(const void *p) { return reinterpret_cast<intptr_t>(p); }
// Small numbers serve as keys too; their slot is the number modulo the slot
// count, which makes the slot order predictable.
t_symbol *nkey(intptr_t n) { return reinterpret_cast<t_symbol *>(n); }
t_object *obj(void *p) { return static_cast<t_object *>(p); }

// The recorder behind rec() is shared by the tests, so its records are dropped before each one.
// The callback is cleared on both sides because tests install lambdas that capture their locals by
// reference, and one left in place would be called after those locals are gone.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        rec().reset();
        rec().on_notify = nullptr;
    }
    void TearDown() override { rec().on_notify = nullptr; }
};

} // namespace

// ---------------------------------------------------------------------------
// A null table, missing keys.
// ---------------------------------------------------------------------------
TEST(HashtabNull, EveryCallOnANullTableAnswersItsFailureValueQuietly) {
    // Gathers what is posted to the console from here on; the last line of the test expects
    // nothing in it.
    PostCapture posts;
    // The out values start as recognisable non-null numbers, so a call that leaves them untouched
    // can be told from one that clears them.
    t_object *v = obj(num(5));
    t_hashtab_entry *e = reinterpret_cast<t_hashtab_entry *>(num(5));
    t_atom_long flags = 9, count = 3;
    t_symbol **keys = reinterpret_cast<t_symbol **>(num(8));
    void *found = num(5);
    t_symbol *k = gensym("k");
    auto yes = [](void *, void *) -> t_atom_long { return 1; };
    auto fn = as_method(+[](void *, void *) -> void * { return nullptr; });
    // Each call folds its return value and its out values into one number, so one comparison
    // checks both.
    struct Case {
        const char *name;
        std::function<intptr_t()> call;
        intptr_t expected;
    };
    // A lookup that fails and clears v gives -1 + 0 = -1; if v kept its 5 the sum would be 4. For
    // lookupflags an untouched pair would give -1 + 5 + 9 = 13. The functions without a result
    // return a fixed 0, so their cases check only that the call comes back.
    const std::vector<Case> cases = {
        {"store", [&] { return intptr_t(hashtab_store(nullptr, k, v)); }, -1},
        {"storeflags", [&] { return intptr_t(hashtab_storeflags(nullptr, k, v, 1)); }, -1},
        {"store_safe", [&] { return intptr_t(hashtab_store_safe(nullptr, k, v)); }, -1},
        {"lookup", [&] { return intptr_t(hashtab_lookup(nullptr, k, &v)) + val(v); }, -1},
        {"lookupentry", [&] { return intptr_t(hashtab_lookupentry(nullptr, k, &e)) + val(e); }, -1},
        {"lookupflags", [&] { return intptr_t(hashtab_lookupflags(nullptr, k, &v, &flags)) + val(v) + flags; }, -1},
        {"delete", [&] { return intptr_t(hashtab_delete(nullptr, k)); }, -1},
        {"chuckkey", [&] { return intptr_t(hashtab_chuckkey(nullptr, k)); }, -1},
        {"clear", [] { return intptr_t(hashtab_clear(nullptr)); }, -1},
        {"chuck", [] { return intptr_t(hashtab_chuck(nullptr)); }, -1},
        {"getsize", [] { return intptr_t(hashtab_getsize(nullptr)); }, 0},
        {"getkeys", [&] { return intptr_t(hashtab_getkeys(nullptr, &count, &keys)) + count; }, -1},
        {"getkeys without out-pointers", [] { return intptr_t(hashtab_getkeys(nullptr, nullptr, nullptr)); }, -1},
        {"tolinklist", [] { return val(hashtab_tolinklist(nullptr, nullptr)); }, 0},
        {"findfirst", [&] { return intptr_t(hashtab_findfirst(nullptr, &found, yes, nullptr)) + val(found); }, -1},
        {"methodall", [] { return intptr_t(hashtab_methodall(nullptr, gensym("bang"))); }, -1},
        {"objfunall", [&] { return intptr_t(hashtab_objfunall(nullptr, fn, nullptr)); }, -1},
        {"funall", [&] { return intptr_t(hashtab_funall(nullptr, fn, nullptr)); }, -1},
        {"funall_sorted", [&] { return intptr_t(hashtab_funall_sorted(nullptr, fn, nullptr, yes)); }, -1},
        {"merge_funall_sorted",
         [&] { return intptr_t(hashtab_merge_funall_sorted(nullptr, nullptr, fn, nullptr, yes)); }, -1},
        {"getflags", [] { return intptr_t(hashtab_getflags(nullptr)); }, 0},
        {"keyflags", [&] { return intptr_t(hashtab_keyflags(nullptr, k, 1)); }, -1},
        {"getkeyflags", [&] { return intptr_t(hashtab_getkeyflags(nullptr, k)); }, 0},
        {"entry_symcompare", [&] { return intptr_t(entry_symcompare(nullptr, k)); }, 0},
        {"free", [] { hashtab_free(nullptr); return intptr_t(0); }, 0},
        {"readonly", [] { hashtab_readonly(nullptr, 1); return intptr_t(0); }, 0},
        {"flags", [] { hashtab_flags(nullptr, 1); return intptr_t(0); }, 0},
        {"print", [] { hashtab_print(nullptr); return intptr_t(0); }, 0},
        {"entry_free", [] { hashtab_entry_free(nullptr); return intptr_t(0); }, 0},
    };
    // The cases share these variables, so they are set again before each call. Otherwise a value
    // cleared by one case would hide that a later one does not clear it.
    for (const auto &c : cases) {
        v = obj(num(5));
        e = reinterpret_cast<t_hashtab_entry *>(num(5));
        flags = 9;
        count = 3;
        found = num(5);
        EXPECT_EQ(c.call(), c.expected) << c.name;
    }
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
}

TEST_F(TableTest, MissingKeysAnswerMinusOneAndClearTheOutValues) {
    t_hashtab *x = hashtab_new(0);
    // The values here are numbers, and this flag keeps the table from freeing them as objects when
    // it goes.
    hashtab_flags(x, ZAM_ITEM_DATA);
    // One key is present, so the misses below come from a table that has contents, and the final
    // size of 1 shows that no failed call added or removed an entry.
    hashtab_store(x, gensym("here"), obj(num(1)));
    t_symbol *gone = gensym("not-here");
    t_object *v = obj(num(5));
    t_hashtab_entry *e = reinterpret_cast<t_hashtab_entry *>(num(5));
    t_atom_long flags = 9;
    EXPECT_EQ(hashtab_lookup(x, gone, &v), -1);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(hashtab_lookupentry(x, gone, &e), -1);
    EXPECT_EQ(e, nullptr);
    // The first lookup has already set v to null, so it needs a non-null value again for this
    // check to mean anything.
    v = obj(num(5));
    EXPECT_EQ(hashtab_lookupflags(x, gone, &v, &flags), -1);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(hashtab_delete(x, gone), -1);
    EXPECT_EQ(hashtab_chuckkey(x, gone), -1);
    EXPECT_EQ(hashtab_keyflags(x, gone, 1), -1);
    EXPECT_EQ(hashtab_getkeyflags(x, gone), 0);
    EXPECT_EQ(hashtab_getsize(x), 1);
    containers_object_free(x);
}

TEST(HashtabObject, TablesAndEntriesAreObjectsOfTheirClasses) {
    t_hashtab *x = hashtab_new(0);
    t_hashtab_entry *e = hashtab_entry_new(gensym("k"), nullptr);
    struct Case {
        t_object *o;
        const char *name;
        std::vector<const char *> messages;
    };
    const std::vector<Case> cases = {
        {&x->ob, "hashtab",
         {"classname", "class_hashtab", "store", "lookup", "delete", "clear", "chuckkey", "chuck", "getsize", "print",
          "findfirst", "methodall", "funall", "funall_sorted", "objfunall", "getkeys", "readonly", "flags",
          "getflags", "storeflags", "lookupflags", "lookupentry", "keyflags", "getkeyflags", "tolinklist"}},
        {&e->ob, "hashtab_entry", {"classname", "forward", "objfun"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(static_cast<t_ptr_uint>(c.o->o_magic), ZAM_MAGIC);
        // The element before the message list is a header, not a message: its m_sym field holds
        // the class pointer, hence the cast, and its type bytes hold the class kind.
        const t_messlist &header = c.o->o_messlist[-1];
        auto *cls = reinterpret_cast<t_class *>(header.m_sym);
        ASSERT_NE(cls, nullptr);
        EXPECT_STREQ(cls->c_sym->s_name, c.name);
        t_ptr_uint kind;
        // The kind is stored across an array of type bytes. memcpy reads it as one word without
        // relying on the array's alignment.
        std::memcpy(&kind, header.m_type, sizeof kind);
        EXPECT_EQ(kind, ZAM_CLASS_KIND_OBEX);
        std::vector<std::string> names;
        // The list ends at the first entry without a symbol. The names are collected in order, so
        // a message that moved fails the comparison just as a missing one does.
        for (const t_messlist *m = c.o->o_messlist; m->m_sym; ++m) {
            names.push_back(m->m_sym->s_name);
            EXPECT_EQ(m->m_type[0], A_CANT) << m->m_sym->s_name;
        }
        EXPECT_EQ(names, std::vector<std::string>(c.messages.begin(), c.messages.end()));
        // The class counts two more than the named messages: 27 for the table's 25 names and 5 for
        // the entry's 3.
        EXPECT_EQ(cls->c_messcount, static_cast<t_atom_long>(c.messages.size() + 2));
    }
    // "class_hashtab" answers true.
    auto answer = reinterpret_cast<void *(*)(void *)>(reinterpret_cast<void (*)(void)>(x->ob.o_messlist[1].m_fun));
    EXPECT_EQ(answer(x), num(1));
    // The entry was not stored in the table, so it has no owner and is freed on its own.
    containers_object_free(e);
    containers_object_free(x);
}

TEST_F(TableTest, ARegisteredTableLeavesNoRegistrationBehind) {
    t_symbol *ns = gensym("containers_test_tables");
    struct Case {
        const char *name;
        bool chuck;
    };
    // Both ways of ending a table have to undo the registration. They differ in what happens to
    // the value: chuck leaves it alone, free takes it along.
    for (const Case &c : std::vector<Case>{{"chuck", true}, {"free", false}}) {
        t_symbol *name = gensym((std::string("table_") + c.name).c_str());
        t_hashtab *x = hashtab_new(0);
        Thing *t = new_thing(5);
        hashtab_store(x, gensym("v"), obj(t));
        // Getting x itself back shows that the name was free and the table was registered as it
        // is, not exchanged for another object.
        ASSERT_EQ(object_register(ns, name, x), x) << c.name;
        ASSERT_EQ(object_findregistered(ns, name), x) << c.name;
        if (c.chuck) {
            EXPECT_EQ(hashtab_chuck(x), 0);
        } else {
            containers_object_free(x);
        }
        EXPECT_EQ(object_findregistered(ns, name), nullptr) << c.name;
        EXPECT_EQ(freed(5), !c.chuck) << c.name;
        // After a chuck nobody owns the value any more, so the test releases it. After a free the
        // table has already done so.
        if (c.chuck) sysmem_freeptr(t);
        rec().reset();
    }
}

TEST(HashtabNew, SlotCountsAreOdd) {
    struct Case {
        t_atom_long asked, made;
    };
    // Zero and negative requests give the default of 59. An even request goes up to the next odd
    // number, 10 to 11 and 2 to 3, and an odd one is kept.
    for (const Case &c : std::vector<Case>{{0, 59}, {-3, 59}, {INT32_MIN, 59}, {10, 11}, {7, 7}, {1, 1}, {2, 3}}) {
        t_hashtab *x = hashtab_new(c.asked);
        ASSERT_NE(x, nullptr) << c.asked;
        EXPECT_EQ(x->slotcount, c.made) << c.asked;
        // Slot lists do not exist until something is stored in the slot, so code that walks the
        // slots must expect null here.
        for (t_atom_long i = 0; i < x->slotcount; ++i) EXPECT_EQ(x->slots[i], nullptr);
        EXPECT_EQ(hashtab_getsize(x), 0);
        containers_object_free(x);
    }
}

// ---------------------------------------------------------------------------
// Storing and looking up.
// ---------------------------------------------------------------------------
TEST_F(TableTest, StoreAndLookUpKeysThatShareASlot) {
    // With 3 slots the keys 1 to 12 fall four to a slot, so each lookup has to search a shared
    // list. Slot 0 holds 3, 6, 9 and 12.
    t_hashtab *x = hashtab_new(3);
    hashtab_flags(x, ZAM_ITEM_DATA);
    for (intptr_t k = 1; k <= 12; ++k) EXPECT_EQ(hashtab_store(x, nkey(k), obj(num(k * 10))), 0);
    EXPECT_EQ(hashtab_getsize(x), 12);
    for (intptr_t k = 1; k <= 12; ++k) {
        t_object *v = nullptr;
        ASSERT_EQ(hashtab_lookup(x, nkey(k), &v), 0) << k;
        EXPECT_EQ(v, obj(num(k * 10)));
    }
    EXPECT_EQ(linklist_getsize(x->slots[0]), 4);
    // Key 4 exists already, so this replaces both its value and its entry flags; 0x2 and 0x100 are
    // read back together as 0x102.
    EXPECT_EQ(hashtab_storeflags(x, nkey(4), obj(num(44)), 0x2 | 0x100), 0);
    t_object *v = nullptr;
    t_atom_long flags = 0;
    EXPECT_EQ(hashtab_lookupflags(x, nkey(4), &v, &flags), 0);
    EXPECT_EQ(v, obj(num(44)));
    EXPECT_EQ(flags, 0x102);
    EXPECT_EQ(hashtab_store_safe(x, nkey(4), obj(num(45))), 0);
    EXPECT_EQ(hashtab_getkeyflags(x, nkey(4)), 0x102) << "store_safe leaves the entry flags";
    t_hashtab_entry *e = nullptr;
    EXPECT_EQ(hashtab_lookupentry(x, nkey(4), &e), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, nkey(4));
    EXPECT_EQ(e->value, obj(num(45)));
    EXPECT_EQ(e->parent, x);
    // Sets the flags and does not add to them: 0x102 becomes 0x1, not 0x103.
    EXPECT_EQ(hashtab_keyflags(x, nkey(4), 0x1), 0);
    EXPECT_EQ(hashtab_getkeyflags(x, nkey(4)), 0x1);
    // Key 4 was stored three times in all and still counts as one entry.
    EXPECT_EQ(hashtab_getsize(x), 12);
    containers_object_free(x);
}

// ---------------------------------------------------------------------------
// Ownership: what becomes of a value when it is replaced, removed, cleared.
// ---------------------------------------------------------------------------
TEST_F(TableTest, ValuesAreFreedByTheOwnershipRules) {
    // KeyflagsDelete and KeyflagsClear first mark the stored entry as a reference and then remove
    // it, so ownership can still be given up after the store.
    enum Op { Replace, ReplaceSame, ReplaceSafe, Delete, ChuckKey, Clear, Free, Chuck, KeyflagsDelete,
              KeyflagsClear };
    // The freed field speaks of the first value stored, the one that is replaced, removed or left
    // behind. The fate of the second value is sorted out only in the cleanup.
    struct Case {
        const char *name;
        t_atom_long tableflags;
        t_atom_long entryflags;
        Op op;
        bool freed;
    };
    const std::vector<Case> cases = {
        {"replace frees the old object", 0, 0, Replace, true},
        {"replace in a 0x1 table keeps it", ZAM_ITEM_REF, 0, Replace, false},
        {"replace in a 0x2 table keeps it", ZAM_ITEM_DATA, 0, Replace, false},
        {"replace keeps a 0x1 entry's value", 0, ZAM_ITEM_REF, Replace, false},
        {"storing the same value again keeps it", 0, 0, ReplaceSame, false},
        {"store_safe keeps the old value", 0, 0, ReplaceSafe, false},
        {"delete frees", 0, 0, Delete, true},
        {"delete in a 0x1 table keeps", ZAM_ITEM_REF, 0, Delete, false},
        {"delete keeps a 0x2 entry's value", 0, ZAM_ITEM_DATA, Delete, false},
        {"chuckkey keeps", 0, 0, ChuckKey, false},
        {"clear frees", 0, 0, Clear, true},
        {"clear in a 0x1 table keeps", ZAM_ITEM_REF, 0, Clear, false},
        {"freeing the table frees", 0, 0, Free, true},
        {"chuck keeps", 0, 0, Chuck, false},
        {"keyflags 0x1 then delete keeps", 0, 0, KeyflagsDelete, false},
        {"keyflags 0x1 then clear keeps", 0, 0, KeyflagsClear, false},
        {"memory: replace frees", ZAM_ITEM_MEMORY, 0, Replace, true},
        {"memory: delete frees", ZAM_ITEM_MEMORY, 0, Delete, true},
        {"memory: clear frees", ZAM_ITEM_MEMORY, 0, Clear, true},
        {"memory: freeing the table frees", ZAM_ITEM_MEMORY, 0, Free, true},
        {"memory: chuckkey keeps", ZAM_ITEM_MEMORY, 0, ChuckKey, false},
        {"memory: chuck keeps", ZAM_ITEM_MEMORY, 0, Chuck, false},
        {"memory entry in an object table: delete", 0, ZAM_ITEM_MEMORY, Delete, true},
        {"memory entry in an object table: clear", 0, ZAM_ITEM_MEMORY, Clear, true},
        {"memory table, 0x1 entry: clear keeps", ZAM_ITEM_MEMORY, ZAM_ITEM_REF, Clear, false},
        {"memory table, 0x1 entry: delete keeps", ZAM_ITEM_MEMORY, ZAM_ITEM_REF, Delete, false},
        {"memory table, 0x1 entry: replace keeps", ZAM_ITEM_MEMORY, ZAM_ITEM_REF, Replace, false},
    };
    t_symbol *k = gensym("value");
    for (const auto &c : cases) {
        rec().reset();
        // The flag may sit on the table or on the entry, and either one means that the value has
        // to be a plain memory block instead of an object.
        const bool memory = ((c.tableflags | c.entryflags) & ZAM_ITEM_MEMORY) != 0;
        void *first = memory ? sysmem_newptr(40) : static_cast<void *>(new_thing(1));
        void *second = memory ? sysmem_newptr(40) : static_cast<void *>(new_thing(2));
        t_hashtab *x = hashtab_new(0);
        // Set before the store, so that the first value goes in under the ownership the case is
        // about.
        hashtab_flags(x, c.tableflags);
        hashtab_storeflags(x, k, obj(first), c.entryflags);
        // Drops what the preparation recorded, so the checks below see only the effect of the
        // operation.
        rec().reset();
        bool table_gone = false;
        switch (c.op) {
        case Replace: hashtab_store(x, k, obj(second)); break;
        case ReplaceSame: hashtab_storeflags(x, k, obj(first), c.entryflags); break;
        case ReplaceSafe: hashtab_store_safe(x, k, obj(second)); break;
        case Delete: EXPECT_EQ(hashtab_delete(x, k), 0); break;
        case ChuckKey: EXPECT_EQ(hashtab_chuckkey(x, k), 0); break;
        case Clear: EXPECT_EQ(hashtab_clear(x), 0); break;
        // After Free and Chuck the table pointer is dead, so table_gone keeps the cleanup from
        // touching it again.
        case Free: containers_object_free(x); table_gone = true; break;
        case Chuck: EXPECT_EQ(hashtab_chuck(x), 0); table_gone = true; break;
        case KeyflagsDelete: hashtab_keyflags(x, k, ZAM_ITEM_REF); hashtab_delete(x, k); break;
        case KeyflagsClear: hashtab_keyflags(x, k, ZAM_ITEM_REF); hashtab_clear(x); break;
        }
        const bool went = memory ? rec().block_freed(first) : freed(1);
        EXPECT_EQ(went, c.freed) << c.name;
        if (memory) {
            // A block has to go back through the memory routines. An object id in the records
            // would mean that it had been freed as an object.
            EXPECT_TRUE(rec().freed_ids().empty()) << c.name;
        } else {
            // Guards against a double free, which the yes-or-no check before it cannot see.
            EXPECT_LE(times_freed(1), 1) << c.name;
        }
        if (!table_gone) {
            // Whatever the table still holds is not owned by it any more.
            hashtab_flags(x, ZAM_ITEM_DATA);
            containers_object_free(x);
        }
        // Whatever the operation did not free still belongs to the test. The second value may
        // never have been stored, as with Delete, or may have been left in the table, as with
        // Replace.
        if (!went) sysmem_freeptr(first);
        if (!(memory ? rec().block_freed(second) : freed(2))) sysmem_freeptr(second);
    }
}

TEST_F(TableTest, ValuesThatAreNotObjectsAreNeverFreedAsObjects) {
    // Numbers and blocks without the object magic stored in an owning table.
    t_hashtab *x = hashtab_new(0);
    // A cleared block has zero bytes where an object would carry its magic, so the table can tell
    // that it is no object.
    void *block = sysmem_newptrclear(64);
    hashtab_store(x, gensym("n"), obj(num(3)));
    hashtab_store(x, gensym("b"), obj(block));
    // The second store under "n" runs the replace path in an owning table with 3 as the old value.
    // The delete and the clear then cover the other two paths on which a value could be freed.
    hashtab_store(x, gensym("n"), obj(num(4)));
    EXPECT_EQ(hashtab_delete(x, gensym("n")), 0);
    EXPECT_EQ(hashtab_clear(x), 0);
    EXPECT_FALSE(rec().block_freed(block));
    EXPECT_TRUE(rec().freed_ids().empty());
    containers_object_free(x);
    // The table has let go of the block without freeing it, so the block is still the test's to
    // free.
    sysmem_freeptr(block);
}

// ---------------------------------------------------------------------------
// Notifications to the table's clients.
// ---------------------------------------------------------------------------
TEST_F(TableTest, ClientsHearOfStoresRemovalsAndTheEnd) {
    using Notes = std::vector<std::string>;
    const std::string kNew = "hashtab_entry_new", kGone = "hashtab_entry_free", kFree = "hashtab_free";
    enum Op { Store, StoreAgain, StoreSafe, Delete, DeleteMissing, ChuckKey, Clear, Free, Chuck, StoreSilentEntry,
              DeleteSilentEntry };
    struct Case {
        const char *name;
        t_atom_long tableflags;
        Op op;
        Notes heard;
    };
    // A clear is announced once as a whole and not entry by entry, under the same message as a
    // free. A chuck gives that message twice, and deleting a missing key gives none.
    const std::vector<Case> cases = {
        {"store", 0, Store, {kNew}},
        {"store again", 0, StoreAgain, {kNew}},
        {"store_safe", 0, StoreSafe, {kNew}},
        {"delete", 0, Delete, {kGone}},
        {"delete a missing key", 0, DeleteMissing, {}},
        {"chuckkey", 0, ChuckKey, {kGone}},
        {"clear", 0, Clear, {kFree}},
        {"free", 0, Free, {kFree}},
        {"chuck", 0, Chuck, {kFree, kFree}},
        {"silent entry store", 0, StoreSilentEntry, {}},
        {"silent entry delete", 0, DeleteSilentEntry, {}},
        {"silent table store", ZAM_ITEM_SILENT, Store, {}},
        {"silent table delete", ZAM_ITEM_SILENT, Delete, {}},
        {"silent table clear", ZAM_ITEM_SILENT, Clear, {}},
        {"silent table chuck", ZAM_ITEM_SILENT, Chuck, {}},
        {"silent table free", ZAM_ITEM_SILENT, Free, {}},
    };
    t_symbol *k = gensym("watched"), *other = gensym("other");
    for (const auto &c : cases) {
        t_hashtab *x = hashtab_new(0);
        // The data flag is added in each case because the values are plain numbers. It does not
        // affect which messages are expected.
        hashtab_flags(x, c.tableflags | ZAM_ITEM_DATA);
        // Only the plain store and the silent store begin with an empty table. The other
        // operations need an entry to act on, and it is stored silent when the case is about
        // deleting a silent one.
        if (c.op != Store && c.op != StoreSilentEntry) {
            hashtab_storeflags(x, k, obj(num(1)), c.op == DeleteSilentEntry ? ZAM_ITEM_SILENT : 0);
        }
        // The store just made announces itself too, so its notes are dropped before the operation
        // under test.
        rec().reset();
        switch (c.op) {
        case Store: hashtab_store(x, k, obj(num(2))); break;
        case StoreAgain: hashtab_store(x, k, obj(num(2))); break;
        case StoreSafe: hashtab_store_safe(x, k, obj(num(2))); break;
        case Delete: hashtab_delete(x, k); break;
        case DeleteMissing: hashtab_delete(x, other); break;
        case ChuckKey: hashtab_chuckkey(x, k); break;
        case Clear: hashtab_clear(x); break;
        case Free: containers_object_free(x); break;
        case Chuck: hashtab_chuck(x); break;
        case StoreSilentEntry: hashtab_storeflags(x, k, obj(num(2)), ZAM_ITEM_SILENT); break;
        case DeleteSilentEntry: hashtab_delete(x, k); break;
        }
        // After Free and Chuck the table no longer exists; x then serves only to pick out the
        // notes it sent.
        const auto notes = rec().all_notes_from(x);
        Notes heard;
        for (const auto &n : notes) {
            heard.push_back(n.message);
            // Entry messages carry the key as their data, which lets a client find out what
            // changed. The message about the whole table carries null.
            EXPECT_EQ(n.data, n.message == kFree ? nullptr : static_cast<void *>(k)) << c.name;
        }
        EXPECT_EQ(heard, c.heard) << c.name;
        if (c.op != Free && c.op != Chuck) containers_object_free(x);
    }
}

// A real client, attached through the registry, with its own "notify"
// method: what it hears is what a plug-in watching a table hears.
using Listener = zamtest::NotifyListener;
using zamtest::notify_listener_class;

TEST_F(TableTest, AnAttachedClientHearsTheTableGo) {
    struct Case {
        const char *name;
        bool chuck;
        int frees; // "hashtab_free" notifications heard
    };
    for (const Case &c : {Case{"object_free", false, 1}, Case{"hashtab_chuck", true, 2}}) {
        // Declared before the listener and outliving it, because the listener writes through a
        // plain pointer to this vector.
        std::vector<std::string> heard;
        auto *l = static_cast<Listener *>(object_alloc(notify_listener_class()));
        ASSERT_NE(l, nullptr);
        l->heard = &heard;
        t_hashtab *x = hashtab_new(0);
        // Attaching by pointer needs no registered name for the table; it is registered and
        // attached in one call.
        ASSERT_EQ(object_attach_byptr_register(l, x, gensym("nobox")), 0) << c.name;
        hashtab_store(x, gensym("k"), obj(new_thing(30)));
        if (c.chuck) {
            EXPECT_EQ(hashtab_chuck(x), 0);
        } else {
            containers_object_free(x);
        }
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "hashtab_entry_new"), 1) << c.name;
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "hashtab_free"), c.frees) << c.name;
        // This message is expected once on both paths, in addition to the table's own
        // "hashtab_free".
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "free"), 1) << c.name;
        // The listener outlives the table on purpose, since it could not hear the end otherwise.
        object_free(l);
        rec().reset();
    }
}

TEST_F(TableTest, AClientStillFindsTheValueWhenTheRemovalIsAnnounced) {
    // One owning table and one that only refers to its values. The client must find the value in
    // both, while only the first frees it afterwards.
    for (t_atom_long flags : {t_atom_long(0), t_atom_long(ZAM_ITEM_REF)}) {
        t_hashtab *x = hashtab_new(0);
        hashtab_flags(x, flags);
        Thing *t = new_thing(7);
        t_symbol *k = gensym("param");
        hashtab_store(x, k, obj(t));
        t_object *seen = nullptr;
        // Looks the key up from inside the announcement. This works only if the table announces a
        // removal before it takes the entry out and frees the value; with the order reversed, seen
        // would stay null or point at a freed object.
        rec().on_notify = [&](void *sender, t_symbol *msg, void *data) {
            if (sender == x && std::string(msg->s_name) == "hashtab_entry_free")
                hashtab_lookup(x, static_cast<t_symbol *>(data), &seen);
        };
        EXPECT_EQ(hashtab_delete(x, k), 0);
        // The callback refers to x and seen, which belong to this pass of the loop, so it is taken
        // off before they go.
        rec().on_notify = nullptr;
        EXPECT_EQ(seen, obj(t)) << "flags " << flags;
        EXPECT_EQ(freed(7), flags == 0) << "flags " << flags;
        if (!freed(7)) sysmem_freeptr(t);
        rec().reset();
        containers_object_free(x);
    }
}

TEST_F(TableTest, AClientThatRemovesTheEntryItselfDuringTheAnnouncement) {
    t_hashtab *x = hashtab_new(0);
    Thing *t = new_thing(8);
    t_symbol *k = gensym("twice");
    hashtab_store(x, k, obj(t));
    int depth = 0;
    rec().on_notify = [&](void *sender, t_symbol *msg, void *data) {
        // The inner chuckkey announces a removal of its own and comes back into this callback. The
        // counter lets only the first announcement act, so the callback does not call itself again
        // and again.
        if (sender == x && std::string(msg->s_name) == "hashtab_entry_free" && depth++ == 0) {
            EXPECT_EQ(hashtab_chuckkey(x, static_cast<t_symbol *>(data)), 0);
        }
    };
    // The call still reports success, although the client has already taken out the entry by the
    // time the announcement returns.
    EXPECT_EQ(hashtab_delete(x, k), 0);
    rec().on_notify = nullptr;
    t_object *v = nullptr;
    EXPECT_EQ(hashtab_lookup(x, k, &v), -1);
    EXPECT_EQ(times_freed(8), 0) << "the client chucked the value; the delete must not free it after";
    EXPECT_EQ(hashtab_getsize(x), 0);
    // Chucking left the value without an owner, so the test frees it.
    sysmem_freeptr(t);
    containers_object_free(x);
}

// ---------------------------------------------------------------------------
// Keys, values and lists.
// ---------------------------------------------------------------------------
TEST_F(TableTest, GetKeysInSlotOrderThenInsertionOrder) {
    t_hashtab *x = hashtab_new(5);
    hashtab_flags(x, ZAM_ITEM_DATA);
    // Slots: 7 -> 2, 2 -> 2, 5 -> 0, 1 -> 1, 12 -> 2.
    for (intptr_t k : {7, 2, 5, 1, 12}) hashtab_store(x, nkey(k), obj(num(k * 10)));
    // Slot 0 holds 5, slot 1 holds 1, and slot 2 holds 7, 2 and 12 in the order they were stored.
    // The order within a slot is not by number.
    const std::vector<intptr_t> order{5, 1, 7, 2, 12};

    // With a count of 0 and a null array the function allocates the array itself, and the caller
    // has to free it, as done after the comparison.
    t_atom_long count = 0;
    t_symbol **keys = nullptr;
    ASSERT_EQ(hashtab_getkeys(x, &count, &keys), 0);
    ASSERT_EQ(count, 5);
    ASSERT_NE(keys, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(val(keys[i]), order[i]) << i;
    sysmem_freeptr(keys);

    struct Case {
        t_atom_long capacity;
        t_atom_long written;
    };
    // Here the caller brings the array. The count goes in as its capacity and comes out as the
    // number of keys written: 3 of the 5 keys fit a capacity of 3, and a capacity of 8 still gives
    // 5.
    for (const Case &c : std::vector<Case>{{3, 3}, {5, 5}, {8, 5}, {1, 1}}) {
        t_symbol *mine[9];
        // The value -1 is not among the keys, so an element that still holds it was not written.
        for (auto &s : mine) s = nkey(-1);
        t_symbol **p = mine;
        count = c.capacity;
        ASSERT_EQ(hashtab_getkeys(x, &count, &p), 0);
        EXPECT_EQ(p, mine);
        EXPECT_EQ(count, c.written) << c.capacity;
        for (t_atom_long i = 0; i < c.written; ++i) EXPECT_EQ(val(mine[i]), order[i]);
        // Looks at the first element after the written ones. With a capacity of 3 that is mine[3],
        // which a write past the limit would have changed.
        EXPECT_EQ(val(mine[c.written]), -1) << "written past the capacity " << c.capacity;
    }

    // Without a list to fill, the function makes one. It holds the values in the same order as the
    // keys above, each ten times its key.
    t_linklist *values = hashtab_tolinklist(x, nullptr);
    ASSERT_NE(values, nullptr);
    std::vector<intptr_t> got;
    for (t_atom_long i = 0; i < linklist_getsize(values); ++i) got.push_back(val(linklist_getindex(values, i)));
    EXPECT_EQ(got, (std::vector<intptr_t>{50, 10, 70, 20, 120}));
    // A list that is passed in is added to, not emptied first, so the second call takes it from 5
    // items to 10.
    EXPECT_EQ(hashtab_tolinklist(x, values), values);
    EXPECT_EQ(linklist_getsize(values), 10);
    // The list holds numbers, so it is chucked, which drops it without freeing its items.
    linklist_chuck(values);

    t_hashtab *empty = hashtab_new(0);
    count = 4;
    // Starts non-null, so the null expected below shows that the call cleared it when there was
    // nothing to list.
    keys = reinterpret_cast<t_symbol **>(num(8));
    count = 0;
    EXPECT_EQ(hashtab_getkeys(empty, &count, &keys), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(keys, nullptr);
    // An empty table makes no list of its own, so callers must expect null here. A list that was
    // passed in comes back as it was.
    EXPECT_EQ(hashtab_tolinklist(empty, nullptr), nullptr);
    t_linklist *given = linklist_new();
    EXPECT_EQ(hashtab_tolinklist(empty, given), given);
    EXPECT_EQ(linklist_getsize(given), 0);
    linklist_chuck(given);
    containers_object_free(empty);
    containers_object_free(x);
}

TEST_F(TableTest, FindFirstTestsValuesInSlotOrder) {
    t_hashtab *x = hashtab_new(5);
    hashtab_flags(x, ZAM_ITEM_DATA);
    // In slot order the values are 50, 10, 70, 20. A limit of 15 stops at 50 at once, a limit of
    // 60 passes 50 and 10 to reach 70, and a limit of 100 finds nothing and clears the out value.
    for (intptr_t k : {7, 2, 5, 1}) hashtab_store(x, nkey(k), obj(num(k * 10)));
    auto above = [](void *v, void *limit) -> t_atom_long { return val(v) > val(limit); };
    void *found = nullptr;
    EXPECT_EQ(hashtab_findfirst(x, &found, above, num(15)), 0);
    EXPECT_EQ(found, num(50)) << "slot 0 comes first";
    EXPECT_EQ(hashtab_findfirst(x, &found, above, num(60)), 0);
    EXPECT_EQ(found, num(70));
    EXPECT_EQ(hashtab_findfirst(x, &found, above, num(100)), -1);
    EXPECT_EQ(found, nullptr);
    containers_object_free(x);
}

// ---------------------------------------------------------------------------
// Messages and walks.
// ---------------------------------------------------------------------------
TEST_F(TableTest, MethodallReachesObjectValuesThatMayReceiveMessages) {
    t_symbol *ping = gensym("ping");
    struct Case {
        const char *name;
        t_atom_long tableflags;
        std::vector<int> reached;
    };
    // Items 1 and 3 are stored without flags. Item 2 is flagged as data on its own entry, so no
    // table setting lets it be reached.
    const std::vector<Case> cases = {
        {"object table", 0, {1, 3}},
        {"0x1 table", ZAM_ITEM_REF, {1, 3}},
        {"0x2 table", ZAM_ITEM_DATA, {}},
        {"0x4 table", ZAM_ITEM_MEMORY, {}},
    };
    for (const auto &c : cases) {
        rec().reset();
        Thing *t1 = new_thing(1), *t2 = new_thing(2), *t3 = new_thing(3);
        t_hashtab *x = hashtab_new(0);
        hashtab_store(x, gensym("one"), obj(t1));
        hashtab_storeflags(x, gensym("two"), obj(t2), ZAM_ITEM_DATA); // this entry takes no messages
        hashtab_store(x, gensym("three"), obj(t3));
        hashtab_store(x, gensym("number"), obj(num(12)));             // not an object
        // Set after the stores, so each case fills the table in the same way and only the sending
        // of the message sees the different flags.
        hashtab_flags(x, c.tableflags);
        // The number 12 is in the table too. It must be recognised as no object and skipped, since
        // sending it a message would mean reading from address 12.
        EXPECT_EQ(hashtab_methodall(x, ping, num(5)), 0);
        std::vector<int> reached;
        for (const auto &call : rec().method_calls()) {
            reached.push_back(static_cast<Thing *>(call.receiver)->id);
            EXPECT_EQ(call.selector, ping);
            EXPECT_EQ(call.first, num(5));
        }
        // The order of visits depends on the slots the symbols fall into, which the test does not
        // control, so the ids are sorted before they are compared.
        std::sort(reached.begin(), reached.end());
        EXPECT_EQ(reached, c.reached) << c.name;
        // Takes ownership away from the table in each case, so the three objects survive it and
        // can be freed by hand exactly once.
        hashtab_flags(x, ZAM_ITEM_DATA);
        containers_object_free(x);
        for (Thing *t : {t1, t2, t3}) sysmem_freeptr(t);
    }
}

TEST_F(TableTest, FunallAndObjfunallWalkEntriesAndObjectValues) {
    t_hashtab *x = hashtab_new(0);
    Thing *t = new_thing(4);
    hashtab_store(x, gensym("obj"), obj(t));
    hashtab_storeflags(x, gensym("num"), obj(num(9)), ZAM_ITEM_DATA);
    std::vector<void *> entries, values;
    // Serves both walks: it only notes the pointer it is given, which is an entry in the first
    // walk and a value in the second.
    auto on_entry = [](void *e, void *data) -> void * {
        static_cast<std::vector<void *> *>(data)->push_back(e);
        return nullptr;
    };
    EXPECT_EQ(hashtab_funall(x, as_method(+on_entry), &entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    for (void *e : entries) EXPECT_EQ(static_cast<t_hashtab_entry *>(e)->parent, x);
    EXPECT_EQ(hashtab_objfunall(x, as_method(+on_entry), &values), 0);
    // Only the object is visited; the number is flagged as data on its entry and is left out.
    EXPECT_EQ(values, (std::vector<void *>{t}));
    containers_object_free(x);
    // The table was given no flags, so it owns the object and takes it along. The number is not
    // freed, thanks to its entry flag.
    EXPECT_TRUE(freed(4));
}

TEST_F(TableTest, WalksSurviveRemovalsMadeByTheirCallbacks) {
    struct Ctx {
        t_hashtab *x;
        int calls;
        int mode; // 0 delete the current key, 1 delete every key, 2 clear
    };
    auto fn = [](void *e, void *data) -> void * {
        auto *c = static_cast<Ctx *>(data);
        ++c->calls;
        auto *entry = static_cast<t_hashtab_entry *>(e);
        if (c->mode == 0) {
            // Removes the very entry the walk is standing on, so the walk must not need it to find
            // the next one.
            hashtab_delete(c->x, entry->key);
        } else if (c->mode == 1) {
            // Deletes keys before and after the current one, in other slots as well. On a later
            // call the keys would be missing, but there must be no later call.
            for (intptr_t k = 1; k <= 20; ++k) hashtab_delete(c->x, nkey(k));
        } else {
            hashtab_clear(c->x);
        }
        return nullptr;
    };
    struct Case {
        int mode;
        int calls;
    };
    // Deleting just the current key still leads to all 20 keys. When the first callback empties
    // the table, nothing is left to visit and the count stays at 1.
    for (const Case &c : std::vector<Case>{{0, 20}, {1, 1}, {2, 1}}) {
        // Three slots for 20 keys put 6 or 7 entries in each list, so the removals change the list
        // that is being walked.
        t_hashtab *x = hashtab_new(3);
        hashtab_flags(x, ZAM_ITEM_DATA);
        for (intptr_t k = 1; k <= 20; ++k) hashtab_store(x, nkey(k), obj(num(k)));
        Ctx ctx{x, 0, c.mode};
        EXPECT_EQ(hashtab_funall(x, as_method(+fn), &ctx), 0);
        EXPECT_EQ(ctx.calls, c.calls) << "mode " << c.mode;
        EXPECT_EQ(hashtab_getsize(x), 0) << "mode " << c.mode;
        containers_object_free(x);
    }
}

TEST_F(TableTest, SortedWalksFollowTheComparisonAndSkipRemovedEntries) {
    // The comparison answers true when the first entry belongs before the second or has an equal
    // name. It gets entries, not values, so it can order them by key.
    auto by_name = [](void *a, void *b) -> t_atom_long {
        return std::strcmp(static_cast<t_hashtab_entry *>(a)->key->s_name,
                           static_cast<t_hashtab_entry *>(b)->key->s_name) <= 0;
    };
    struct Ctx {
        t_hashtab *x;
        std::vector<std::string> seen;
        const char *remove_at;
        const char *remove;
    };
    auto fn = [](void *e, void *data) -> void * {
        auto *c = static_cast<Ctx *>(data);
        const char *name = static_cast<t_hashtab_entry *>(e)->key->s_name;
        c->seen.push_back(name);
        // Removes a different key from the one being visited, one whose turn in the sorted order
        // is still to come.
        if (c->remove_at && std::strcmp(name, c->remove_at) == 0) hashtab_delete(c->x, gensym(c->remove));
        return nullptr;
    };
    t_hashtab *x = hashtab_new(0);
    hashtab_flags(x, ZAM_ITEM_DATA);
    for (const char *k : {"delta", "alpha", "charlie", "bravo"}) hashtab_store(x, gensym(k), obj(num(1)));
    Ctx all{x, {}, nullptr, nullptr};
    EXPECT_EQ(hashtab_funall_sorted(x, as_method(+fn), &all, by_name), 0);
    EXPECT_EQ(all.seen, (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));

    // When alpha is visited, charlie is deleted. A walk that had sorted the entries beforehand and
    // did not check them again would still visit it, through a pointer to a removed entry.
    Ctx removing{x, {}, "alpha", "charlie"};
    EXPECT_EQ(hashtab_funall_sorted(x, as_method(+fn), &removing, by_name), 0);
    EXPECT_EQ(removing.seen, (std::vector<std::string>{"alpha", "bravo", "delta"}));

    t_hashtab *y = hashtab_new(0);
    hashtab_flags(y, ZAM_ITEM_DATA);
    for (const char *k : {"echo", "aardvark"}) hashtab_store(y, gensym(k), obj(num(2)));
    Ctx merged{x, {}, nullptr, nullptr};
    // The two tables are walked in one common order, not one after the other: aardvark and echo
    // from y enclose the names from x. Charlie is missing because the walk before deleted it.
    EXPECT_EQ(hashtab_merge_funall_sorted(x, y, as_method(+fn), &merged, by_name), 0);
    EXPECT_EQ(merged.seen, (std::vector<std::string>{"aardvark", "alpha", "bravo", "delta", "echo"}));
    containers_object_free(x);
    containers_object_free(y);
}

// ---------------------------------------------------------------------------
// Read-only tables, entries, the console.
// ---------------------------------------------------------------------------
TEST_F(TableTest, ReadOnlyReachesEverySlotListNowAndLater) {
    t_hashtab *x = hashtab_new(5);
    hashtab_flags(x, ZAM_ITEM_DATA);
    // Five slots, so key 1 makes the list of slot 1. Slot 2 has no list yet when the table is set
    // read-only.
    hashtab_store(x, nkey(1), obj(num(1)));
    hashtab_readonly(x, 1);
    EXPECT_EQ(x->slots[1]->l_readonly, 1);
    // The state does not refuse stores: this one goes in and can be looked up afterwards. It is
    // passed on to the slot lists and read from there.
    hashtab_store(x, nkey(2), obj(num(2)));
    EXPECT_EQ(x->slots[2]->l_readonly, 1) << "a slot list made later inherits the state";
    t_object *v = nullptr;
    EXPECT_EQ(hashtab_lookup(x, nkey(2), &v), 0);
    EXPECT_EQ(v, obj(num(2)));
    hashtab_readonly(x, 0);
    EXPECT_EQ(x->slots[1]->l_readonly, 0);
    EXPECT_EQ(x->slots[2]->l_readonly, 0);
    containers_object_free(x);
}

TEST(HashtabEntry, NewEntriesAndKeyComparison) {
    t_symbol *k = gensym("entry-key");
    t_hashtab_entry *e = hashtab_entry_new(k, obj(num(3)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, k);
    EXPECT_EQ(e->value, obj(num(3)));
    EXPECT_EQ(e->flags, 0);
    EXPECT_EQ(e->parent, nullptr);
    struct Case {
        t_hashtab_entry *entry;
        t_symbol *key;
        t_atom_long answer;
    };
    t_hashtab_entry *nokey = hashtab_entry_new(nullptr, nullptr);
    // A null key matches nothing, not even an entry whose own key is null, so two missing keys do
    // not count as equal.
    for (const Case &c : std::vector<Case>{{e, k, 1}, {e, gensym("other"), 0}, {e, nullptr, 0}, {nokey, nullptr, 0},
                                           {nullptr, k, 0}})
        EXPECT_EQ(entry_symcompare(c.entry, c.key), c.answer);
    // The value is only a number, so it is taken out before the entry is freed.
    e->value = nullptr;
    containers_object_free(e);
    containers_object_free(nokey);
}

TEST_F(TableTest, PrintPostsTheSlotStatistics) {
    t_hashtab *x = hashtab_new(5);
    hashtab_flags(x, ZAM_ITEM_DATA);
    // Keys 7 and 2 share slot 2 and key 5 is alone in slot 0. That makes 3 entries in 2 used
    // slots, an average of 1.5 and a maximum of 2.
    for (intptr_t k : {7, 2, 5}) hashtab_store(x, nkey(k), obj(num(k)));
    {
        PostCapture posts;
        hashtab_print(x);
        for (const char *line : {"slot[0] contains 1 entries", "slot[2] contains 2 entries", "total size is 3 entries",
                                 "using 2 out of 5 slots", "average entries per non-empty slot is 1.500000",
                                 "maximum entries in a slot is 2"})
            EXPECT_TRUE(posts.has(line)) << line << "\n" << posts.dump();
        // Empty slots are not listed, so a large table with few entries gives a short report.
        EXPECT_FALSE(posts.contains("slot[1]"));
    }
    hashtab_clear(x);
    {
        PostCapture posts;
        hashtab_print(x);
        EXPECT_TRUE(posts.has("total size is 0 entries")) << posts.dump();
        // With no slot in use there is nothing to divide by, and the average is printed as 0.
        EXPECT_TRUE(posts.has("average entries per non-empty slot is 0.000000")) << posts.dump();
    }
    containers_object_free(x);
}

// ---------------------------------------------------------------------------
// Several threads on one table, each with its own keys.
// ---------------------------------------------------------------------------
TEST_F(TableTest, ThreadsStoringAndLookingUpTheirOwnKeys) {
    // 12000 different keys share 101 slots, so the threads keep meeting in the same slot lists
    // although they do not share a key.
    t_hashtab *x = hashtab_new(101);
    hashtab_flags(x, ZAM_ITEM_DATA);
    constexpr int kThreads = 4, kKeys = 3000;
    std::vector<std::vector<t_symbol *>> keys(kThreads);
    // The keys are made before any thread starts, so the threads work on the table alone. The
    // ranges begin 100000 apart and are 3000 long, so they cannot overlap.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kKeys; ++i) keys[t].push_back(key(t * 100000 + i));
    // Atomic because the threads add to it at the same time. They count their failures here, and
    // the test checks the sum once they are done.
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop variable changes while the
        // thread is running. The rest is captured by reference and stays alive until the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kKeys; ++i) {
                hashtab_store(x, keys[t][i], obj(num(i + 1)));
                t_object *v = nullptr;
                // No other thread uses this key, so a value stored a moment ago must be found
                // unchanged, whatever the others do to the same slot.
                if (hashtab_lookup(x, keys[t][i], &v) != 0 || v != obj(num(i + 1))) ++misses;
                // Odd positions are deleted again, so removals run alongside the other threads'
                // stores and lookups, and half the keys remain.
                if (i % 2) hashtab_delete(x, keys[t][i]);
            }
        });
    }
    // The joins come before the count and the size are read, so nothing is still changing them.
    for (auto &th : threads) th.join();
    EXPECT_EQ(misses.load(), 0);
    // Each thread leaves 1500 of its 3000 keys, which makes 6000 for the four. A lost store or
    // removal would show up here.
    EXPECT_EQ(hashtab_getsize(x), kThreads * kKeys / 2);
    containers_object_free(x);
}
